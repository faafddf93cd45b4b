// Files a caller names to the SDK (firmware images, pictures, sounds, language and agreement files,
// challenge and reset codes, configuration and user-database files, files to encipher): a FIFO in
// a file's place is refused at once with the call's "cannot open the file" code, whether the call
// reads the file or writes it, instead of blocking until somebody opens the other end. Regular
// files still are read, and written files still are created or replaced.
#include "../module_users/users_test_support.h"
#include "../packet/PacketTestSupport.h"
#include "../support/FifoGuard.h"
#include "cipher/SdkCipher.h"
#include "module/ModuleStatus.h"
#include "portavia_sdk.h"
#include "terminal/TerminalSimulator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace callerfiles {

namespace fs = std::filesystem;

// What a call is given: a terminal link, a connected module reader, and a regular file of the
// folder for the calls that take two paths.
struct Links {
    int terminal = -1;
    std::string regularFile;
    std::string newFile;
};

struct CallCase {
    const char* name;
    bool writes; // the call writes the file it is given
    int cannotOpen;
    std::function<int(const Links&, const char* path)> call;
};

const std::vector<CallCase>& Cases() {
    static const std::vector<CallCase> cases = {
        {"TQ_UpgradeEx", false, TQ_ERR_FILE_IO,
         [](const Links& l, const char* p) { return TQ_UpgradeEx(l.terminal, p); }},
        {"TQ_SetChallengeCode", false, TQ_ERR_FILE_IO,
         [](const Links& l, const char* p) { return TQ_SetChallengeCode(l.terminal, p); }},
        {"TQ_GetChallengeCode", true, TQ_ERR_FILE_IO,
         [](const Links& l, const char* p) { return TQ_GetChallengeCode(l.terminal, p); }},
        {"TQ_SetBackground", false, TQ_ERR_FILE_IO,
         [](const Links& l, const char* p) { return TQ_SetBackground(l.terminal, 0, p); }},
        {"TQ_SetSlideShow", false, TQ_ERR_FILE_IO,
         [](const Links& l, const char* p) { return TQ_SetSlideShow(l.terminal, 1, 0, p); }},
        {"TQ_SetSound", false, TQ_ERR_FILE_IO,
         [](const Links& l, const char* p) { return TQ_SetSound(l.terminal, 0, p); }},
        {"TQ_SetLanguageFile", false, TQ_ERR_FILE_IO,
         [](const Links& l, const char* p) { return TQ_SetLanguageFile(l.terminal, 0, p); }},
        {"TQ_SendAgreementArticle", false, TQ_ERR_FILE_IO,
         [](const Links& l, const char* p) { return TQ_SendAgreementArticle(l.terminal, p); }},
        {"TQ_SetPrivateImage", false, TQ_ERR_FILE_IO,
         [](const Links& l, const char* p) { return TQ_SetPrivateImage(l.terminal, 7, p); }},
        {"EncryptFileWithBuiltInKey_source", false, TQ_ERR_FILE_IO,
         [](const Links& l, const char* p) { return EncryptFileWithBuiltInKey(p, l.newFile.c_str()); }},
        {"EncryptFileWithBuiltInKey_destination", true, TQ_ERR_FILE_IO,
         [](const Links& l, const char* p) { return EncryptFileWithBuiltInKey(l.regularFile.c_str(), p); }},
        {"DecryptFileWithBuiltInKey_source", false, TQ_ERR_FILE_IO,
         [](const Links& l, const char* p) { return DecryptFileWithBuiltInKey(p, l.newFile.c_str()); }},
        {"DecryptFileWithBuiltInKey_destination", true, TQ_ERR_FILE_IO,
         [](const Links& l, const char* p) { return DecryptFileWithBuiltInKey(l.regularFile.c_str(), p); }},
        {"MQ_SaveConfiguration", true, mq::kFileIo,
         [](const Links&, const char* p) { return MQ_SaveConfiguration(p, "fifo", 0, nullptr, nullptr); }},
        {"MQ_ReadConfigurationHeader", false, mq::kFileIo,
         [](const Links&, const char* p) {
             MQConfigFileHeader header{};
             return MQ_ReadConfigurationHeader(p, &header);
         }},
        {"MQ_LoadConfiguration", false, mq::kFileIo,
         [](const Links&, const char* p) { return MQ_LoadConfiguration(p, 0, nullptr); }},
        {"MQ_SaveDB", true, mq::kFileIo, [](const Links&, const char* p) { return MQ_SaveDB(p); }},
        {"MQ_LoadDB", false, mq::kFileIo, [](const Links&, const char* p) { return MQ_LoadDB(p); }},
        {"MQ_Upgrade", false, mq::kFileIo, [](const Links&, const char* p) { return MQ_Upgrade(p, 512); }},
    };
    return cases;
}

class CallerFiles : public userstest::UsersFixture {
  protected:
    void SetUp() override {
        UsersFixture::SetUp();
        portavia::test::StartSdk();
        char pattern[] = "/tmp/portavia-caller-files-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        terminals.addTerminal(1);
        ASSERT_EQ(TQ_OpenSocket("127.0.0.1", terminals.listenTcp(), &links.terminal), TQ_OK);
        ASSERT_EQ(TQ_SetDeviceID(links.terminal, 1, 0), TQ_OK);
        reader.AddUser(5, 1, 0, 0);
        ASSERT_EQ(reader.Connect(), 0);
        links.regularFile = (dir / "regular.bin").string();
        std::ofstream(links.regularFile, std::ios::binary) << std::string(100, 'x');
        links.newFile = (dir / "new.bin").string();
    }
    void TearDown() override {
        TQ_CloseSocket(links.terminal);
        MQ_CloseSocket();
        std::error_code ec;
        fs::remove_all(dir, ec);
        UsersFixture::TearDown();
    }

    fs::path dir;
    portavia::sim::TerminalSimulator terminals{portavia::test::TestSimConfig()};
    userstest::SimReader reader;
    Links links;
};

TEST_F(CallerFiles, AFifoInPlaceOfTheFileIsRefusedWithoutWaiting) {
    for (const CallCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::string fifo = (dir / (std::string(c.name) + ".fifo")).string();
        ASSERT_TRUE(sdktest::MakeFifo(fifo));
        int result = 0;
        EXPECT_TRUE(sdktest::ReturnsWithin(2000, {fifo}, [&] { result = c.call(links, fifo.c_str()); }))
            << "waited for the other end of the FIFO";
        EXPECT_EQ(result, c.cannotOpen);
        struct stat st {};
        EXPECT_TRUE(::lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
        fs::remove(dir / "new.bin");
    }
}

TEST_F(CallerFiles, WrittenFilesAreStillCreatedAndReplaced) {
    const std::string challenge = (dir / "challenge.dat").string();
    ASSERT_EQ(TQ_GetChallengeCode(links.terminal, challenge.c_str()), TQ_OK); // created
    EXPECT_EQ(fs::file_size(challenge), 32u);
    std::ofstream(challenge, std::ios::binary) << std::string(100, 'y');
    ASSERT_EQ(TQ_GetChallengeCode(links.terminal, challenge.c_str()), TQ_OK); // replaced, not appended to
    EXPECT_EQ(fs::file_size(challenge), 32u);

    const std::string users = (dir / "users.db").string();
    std::ofstream(users, std::ios::binary) << std::string(100000, 'z');
    ASSERT_EQ(MQ_SaveDB(users.c_str()), 0);
    // One user with one 384-byte template: the header, the user's record and the template.
    EXPECT_EQ(fs::file_size(users), 20u + 16u + 384u) << "the old content was kept";
}

} // namespace callerfiles
