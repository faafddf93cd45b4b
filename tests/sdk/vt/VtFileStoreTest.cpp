/*
 * Checks the file layer under a terminal's folder: paths, encrypted and plain files, pairs of
 * copies, deleting, and the refusal of links and FIFOs. Encrypted files pass between the SDK
 * functions and the vtfix helpers, which encrypt on their own with the same key, so neither side
 * is merely tested against itself. Writes are expected to build a temporary file that then takes
 * over the old name. The link tests use a second temporary folder as the outside, whose files must
 * survive.
 */
#include "vt/VtFileStore.h"

#include "cipher/SdkCipher.h"

#include "VtFixture.h"
#include "../support/FifoGuard.h"
#include "portavia_sdk.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {
namespace fs = std::filesystem;
using vtfix::Bytes;

class VtFileStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TQ_InitSDK();
        vtfix::InstallTestKeys();
        stick.addTerminal(3);
    }
    // The hook lives outside the fixture object and would otherwise go on interrupting writes in
    // later tests.
    void TearDown() override { SetVtReplaceInterruptHook({}); }
    vtfix::Stick stick;
    VtTarget target() const { return VtTarget{0, 1, stick.root(), 3}; }
};

TEST(VtPathTest, BothSeparatorsAndNoDriveLetter) {
    EXPECT_EQ(VtJoinPath("/media/stick", "db\\ql_user0.db"), "/media/stick/db/ql_user0.db");
    EXPECT_EQ(VtJoinPath("/media/stick/", "default/Vever\\Scan.wav"), "/media/stick/default/Vever/Scan.wav");
    EXPECT_EQ(VtPath(VtTarget{0, 0, "e", 12}, "log\\logfile"), "e/talonis_vt_12/log/logfile");
}

TEST_F(VtFileStoreTest, EncryptedFilesMatchTheTerminalsCipher) {
    // 20 bytes: stored as two blocks; the terminal's side reads the SDK's file and the reverse.
    Bytes plain(20);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<uint8_t>(i * 7 + 1);
    const std::string path = VtPath(target(), "db\\notice.db");
    ASSERT_EQ(WriteEncryptedFile(path, plain.data(), plain.size()), 0);
    Bytes expected = plain;
    expected.resize(32, 0);
    EXPECT_EQ(vtfix::ReadRaw(path).size(), 32u);
    EXPECT_EQ(vtfix::ReadEncrypted(path), expected);

    vtfix::WriteEncrypted(path, Bytes(5000, 0x5A));
    std::vector<uint8_t> read;
    ASSERT_EQ(ReadEncryptedFile(path, 1 << 20, &read), 0);
    // The file keeps no record of the real length, so the zero padding comes back too: 5000 bytes
    // fill 313 blocks of 16, or 5008.
    ASSERT_EQ(read.size(), 5008u);
    EXPECT_EQ(Bytes(read.begin(), read.begin() + 5000), Bytes(5000, 0x5A));
    EXPECT_EQ(ReadEncryptedFile(path, 4096, &read), -1) << "longer than allowed";
    EXPECT_EQ(ReadEncryptedFile(VtPath(target(), "db\\missing"), 4096, &read), -1);
    // Nothing but the file itself is left in the folder.
    int entries = 0;
    // The folder started empty, so a temporary file left behind by a write would raise the count
    // above 1.
    for (auto& e : fs::directory_iterator(VtPath(target(), "db"))) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST_F(VtFileStoreTest, SameBytesAsTheSdksFileCipher) {
    // 9000 bytes end in the middle of a block, so the comparison covers the padding as well as the
    // full blocks.
    Bytes plain(9000);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<uint8_t>(i * 31 + 7);
    const std::string source = VtPath(target(), "plain"), viaFiles = VtPath(target(), "files"),
                      inMemory = VtPath(target(), "memory");
    vtfix::WriteRaw(source, plain);
    ASSERT_EQ(EncryptFileWithBuiltInKey(source.c_str(), viaFiles.c_str()), 0);
    ASSERT_EQ(WriteEncryptedFile(inMemory, plain.data(), plain.size()), 0);
    EXPECT_EQ(vtfix::ReadRaw(inMemory), vtfix::ReadRaw(viaFiles));
}

TEST_F(VtFileStoreTest, InterruptedReplacementKeepsTheOldFile) {
    const std::string path = VtPath(target(), "db\\sysinfo");
    const Bytes old(168, 1);
    vtfix::WriteRaw(path, old);
    // Returning false stops the replacement after the new bytes went into a temporary file and
    // before that file takes the name sysinfo, so the old content stays and the leftover remains
    // beside it.
    SetVtReplaceInterruptHook([](const std::string&) { return false; });
    const Bytes fresh(168, 2);
    EXPECT_EQ(WritePlainFile(path, fresh.data(), fresh.size()), TQ_ERR_FILE_IO);
    EXPECT_EQ(vtfix::ReadRaw(path), old);
    bool leftBeside = false;
    for (auto& e : fs::directory_iterator(VtPath(target(), "db")))
        leftBeside |= IsVtTemporaryName(e.path().filename().string());
    EXPECT_TRUE(leftBeside);
}

// The higher sequence is current, a tie goes to copy 1, and a copy that is missing or has the
// wrong magic doesn't count. The write then goes to the other copy with the current sequence plus
// 1: for 7/7, copy 1 is current and copy 0 gets 8.
TEST_F(VtFileStoreTest, DoubleFileSequenceCases) {
    const std::string p0 = VtPath(target(), "db\\config0.db"), p1 = VtPath(target(), "db\\config1.db");
    constexpr uint32_t kMagic = 0x1F1F1F1F;
    auto copy = [&](uint32_t seq, uint8_t mark) {
        Bytes b(32, mark);
        vtfix::Put32(b, 0, kMagic);
        vtfix::Put32(b, 4, seq);
        return b;
    };
    struct Case {
        int64_t seq0, seq1; // -1: missing, -2: wrong magic
        int current;
    } cases[] = {{7, 7, 1},  {8, 7, 0},  {7, 8, 1},    {-1, 0, 1},        {0, -1, 0},
                 {-2, 3, 1}, {5, -2, 0}, {-1, -1, -1}, {0xFFFFFFFF, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.seq0 << "/" << c.seq1);
        // Copies left by the round before would stand in for the ones this case wants missing.
        fs::remove(p0);
        fs::remove(p1);
        const int64_t seqs[2] = {c.seq0, c.seq1};
        const std::string* paths[2] = {&p0, &p1};
        for (int i = 0; i < 2; ++i) {
            // All 32 bytes are 9, so the magic reads 0x09090909; a -1 gets no file at all.
            if (seqs[i] == -2)
                vtfix::WriteEncrypted(*paths[i], Bytes(32, 9));
            else if (seqs[i] >= 0)
                vtfix::WriteEncrypted(*paths[i],
                                      copy(static_cast<uint32_t>(seqs[i]), static_cast<uint8_t>(i)));
        }
        DoubleFileRead d = ReadDoubleFile(p0, p1, kMagic, 32, 1 << 16);
        ASSERT_EQ(d.current, c.current);
        if (c.current < 0)
            continue;
        // The mark is the copy's own index, so byte 8 tells which file the content came from.
        EXPECT_EQ(d.plain[8], c.current);
        // Sequence 0 is only a filler: WriteDoubleFileCopy has to put in the new number.
        Bytes next = copy(0, 0x44);
        ASSERT_EQ(WriteDoubleFileCopy(p0, p1, d, next.data(), next.size()), 0);
        const Bytes written = vtfix::ReadEncrypted(d.other() == 0 ? p0 : p1);
        EXPECT_EQ(vtfix::Get32(written, 4), static_cast<uint32_t>(seqs[c.current] + 1));
        EXPECT_EQ(written[8], 0x44);
        // The current copy is untouched.
        EXPECT_EQ(vtfix::ReadEncrypted(c.current == 0 ? p0 : p1)[8], c.current);
    }
}

TEST_F(VtFileStoreTest, DeleteFolderTreeNeverFollowsLinks) {
    vtfix::Stick outside(false);
    vtfix::WriteRaw(outside.root() + "/keep", {1});
    const std::string folder = VtFolderPath(target());
    vtfix::WriteRaw(folder + "/db/0000000001.dat", {1});
    fs::create_directory_symlink(outside.root(), folder + "/db/link");
    fs::create_symlink(outside.root() + "/keep", folder + "/log/filelink");
    // Both links must go as links: deleting through them would lose keep, and leaving them would
    // stop the folder from being removed.
    EXPECT_EQ(DeleteFolderTree(folder), 0);
    EXPECT_FALSE(vtfix::Exists(folder));
    EXPECT_TRUE(vtfix::Exists(outside.root() + "/keep"));
    EXPECT_EQ(DeleteFolderTree(folder), 0) << "a folder that is gone is no error";

    // A link standing for the folder is removed as a link.
    fs::create_directory_symlink(outside.root(), folder);
    EXPECT_EQ(DeleteFolderTree(folder), 0);
    EXPECT_TRUE(vtfix::Exists(outside.root() + "/keep"));
}

// A folder of the stick (or the terminal's folder itself) replaced by a link to a folder outside:
// nothing outside is read, written or deleted through it.
TEST_F(VtFileStoreTest, LinksOnTheStickAreNeverFollowed) {
    vtfix::Stick outside(false);
    // These are names that the calls below reach for through db, so a followed link would return
    // content from here, or change or lose a file.
    vtfix::WriteRaw(outside.root() + "/sysinfo", {1, 2, 3});
    vtfix::WriteRaw(outside.root() + "/BG01.png", {1});
    vtfix::WriteRaw(outside.root() + "/0000000001.dat", {1});
    vtfix::WriteRaw(outside.root() + "/notice.db", {7});
    const std::string folder = VtFolderPath(target());
    fs::remove_all(folder + "/db");
    fs::create_directory_symlink(outside.root(), folder + "/db");
    std::vector<uint8_t> got;

    EXPECT_EQ(ReadPlainFile(VtPath(target(), "db\\sysinfo"), 100, &got), -1);
    EXPECT_TRUE(got.empty());
    const uint8_t bytes[] = {9, 9};
    EXPECT_EQ(WritePlainFile(VtPath(target(), "db\\notice.db"), bytes, 2), TQ_ERR_FILE_IO);
    EXPECT_EQ(WritePlainFile(VtPath(target(), "db\\new"), bytes, 2), TQ_ERR_FILE_IO);
    EXPECT_FALSE(VtFolderExists(VtPath(target(), "db")));
    DeleteFilesInFolder(VtPath(target(), "db"), nullptr, false);
    EXPECT_EQ(RemoveVtFile(VtPath(target(), "db\\BG01.png")), TQ_ERR_FILE_IO);
    // The refusal comes from the link above sub; a folder that is merely gone from a real parent
    // gives 0.
    EXPECT_EQ(DeleteFolderTree(VtPath(target(), "db\\sub")), TQ_ERR_FILE_IO);
    EXPECT_EQ(vtfix::ReadRaw(outside.root() + "/notice.db"), (Bytes{7}));
    EXPECT_FALSE(vtfix::Exists(outside.root() + "/new"));
    for (const char* name : {"sysinfo", "BG01.png", "0000000001.dat"})
        EXPECT_TRUE(vtfix::Exists(outside.root() + "/" + name)) << name;

    // A link in the place of a file is neither read nor followed by a write: the write replaces it.
    fs::create_symlink(outside.root() + "/sysinfo", folder + "/log/sysinfo");
    EXPECT_EQ(ReadPlainFile(folder + "/log/sysinfo", 100, &got), -1);
    EXPECT_EQ(WritePlainFile(folder + "/log/sysinfo", bytes, 2), 0);
    EXPECT_FALSE(fs::is_symlink(folder + "/log/sysinfo"));
    EXPECT_EQ(vtfix::ReadRaw(outside.root() + "/sysinfo"), (Bytes{1, 2, 3}));
    // A file the caller names on the PC may be reached through a link.
    EXPECT_EQ(ReadSourceFile(folder + "/db/sysinfo", 100, &got), 0);
    EXPECT_EQ(got, (Bytes{1, 2, 3}));
}

TEST_F(VtFileStoreTest, FifosInPlaceOfFilesAreRefusedWithoutWaiting) {
    const std::string fifo = VtPath(target(), "db\\sysinfo");
    ASSERT_TRUE(sdktest::MakeFifo(fifo));
    std::vector<uint8_t> got;
    // These start at 0, so a call that is never reached can't pass for the expected -1.
    int plain = 0, encrypted = 0, source = 0, ring = 0;
    // Opening a FIFO for reading normally blocks until a writer opens it too, so the calls run
    // under a time limit.
    EXPECT_TRUE(sdktest::ReturnsWithin(2000, {fifo}, [&] {
        plain = ReadPlainFile(fifo, 100, &got);
        encrypted = ReadEncryptedFile(fifo, 100, &got);
        source = ReadSourceFile(fifo, 100, &got);
        ring = OpenVtFileForReading(fifo);
    }));
    EXPECT_EQ(plain, -1);
    EXPECT_EQ(encrypted, -1);
    EXPECT_EQ(source, -1);
    EXPECT_EQ(ring, -1);
}

} // namespace
