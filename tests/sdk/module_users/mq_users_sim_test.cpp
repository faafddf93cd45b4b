// Module users, templates, the user-database file, enrolment and firmware upgrade against the
// simulated readers.
#include <fstream>
#include <iterator>
#include <vector>

#include "module/ModuleStatus.h"
#include "users_test_support.h"

using namespace mqtest;
using namespace userstest;
using portavia::sim::ModuleUsersSim;
using portavia::sim::RulesModule;
using portavia::sim::SimModule;
using portavia::sim::UsersModule;

namespace {

// Judges each call by the state it leaves in a simulated reader and by the requests that reader
// recorded. Tests usually prepare a reader through With, connect to it, make the calls and look
// again through With. The calls take no reader argument and go to the one connected last, which is
// how a file saved from a is loaded into b. Firmware differences come from oldFirmware and from
// parameter 110, whose value this function packs with the version digit in the second lowest byte,
// so '5' gives 0x53003545.
int32_t Identity(char digit) {
    return 'S' << 24 | digit << 8 | 'E';
}

// A file that cannot be opened yields no bytes. Binary mode keeps the content unchanged on
// platforms that translate line ends.
Bytes ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// The temporary stream is destroyed at the end of the statement, which closes the file before the
// SDK opens it. Opening also empties an existing file, so a shortened copy leaves no old tail.
void WriteFile(const std::string& path, const Bytes& b) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// There is no range check: at + 4 must not exceed the size, which is why the layout test asserts
// the file size first.
uint32_t Le32(const Bytes& b, size_t at) {
    return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
}

std::vector<uint8_t> Commands(portavia::sim::ModuleSim& sim) {
    std::vector<uint8_t> out;
    for (const auto& r : sim.Requests()) {
        out.push_back(r.command);
    }
    return out;
}

class MqUsersSimTest : public UsersFixture {
  protected:
    // Reader a holds users 5 (two templates, admin 1, security 3) and 9 (one template, admin 2);
    // reader b holds user 77 and keeps parameter 117 at "1".
    void SetUp() override {
        UsersFixture::SetUp();
        a.AddUser(5, 2, 1, 3);
        a.AddUser(9, 1, 2, 0);
        b.AddUser(77, 1, 0, 0);
        // Parameter values are character codes, so this is 0x31 and not the number 1.
        b.With([](UsersModule&, RulesModule&, SimModule& m) { m.params[117] = '1'; });
    }

    // Saves reader a into the file.
    void Save() {
        // Leaves the session on reader a, so a test that goes on with b has to connect to it
        // afterwards.
        ASSERT_EQ(a.Connect(), 0);
        ASSERT_EQ(MQ_SaveDB(file.c_str()), 0);
    }

    SimReader a;
    SimReader b;
    // Declared before file, because members are initialised in this order and file is built from
    // dir.
    TempDir dir;
    std::string file = dir.File("users.db");
};

TEST_F(MqUsersSimTest, SavedFileLayout) {
    Save();
    Bytes f = ReadFile(file);
    // A header of 20 bytes, 16 for each user and 384 for each template: 20 + 32 + 1152 = 1204. The
    // last header word, 0x4A0, is 1184, the bytes after the header.
    ASSERT_EQ(f.size(), 20u + 2 * 16 + 3 * 384);
    EXPECT_EQ(Hex(Bytes(f.begin(), f.begin() + 20)),
              "4F 3F 2F 1F 02 00 00 00 03 00 00 00 80 01 00 00 A0 04 00 00");
    // User 5: admin 1, security 3, two templates and their sum.
    EXPECT_EQ(Le32(f, 20), 5u);
    // Both levels share one word: admin in the low half, security in the high half.
    EXPECT_EQ(Le32(f, 24), 0x00030001u);
    EXPECT_EQ(Le32(f, 28), 2u);
    Bytes t = Cat(Pattern(384, 5 * 16), Pattern(384, 5 * 16 + 1));
    EXPECT_EQ(Bytes(f.begin() + 36, f.begin() + 36 + 768), t);
    // One sum covers the user's templates together and stands in front of them, at offset 12 of
    // the user record.
    EXPECT_EQ(Bytes(f.begin() + 32, f.begin() + 36), Sum32(t));
    EXPECT_EQ(Le32(f, 36 + 768), 9u);
}

struct RestoreCase {
    const char* name;
    char digit;       // firmware version digit of reader b
    bool oldFirmware; // reader b answers 135 with 'u'
    uint8_t enrolCommand;
    // Reader a holds 3 templates in 2 users, so 3 means a request for each template and 2 a
    // request for each user.
    size_t enrolCount; // requests of that command
    int packetKind = 0;
};

void PrintTo(const RestoreCase& c, std::ostream* os) {
    *os << c.name;
}

class MqRestore : public MqUsersSimTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(MqRestore, SaveOnOneReaderLoadOntoAnother) {
    const RestoreCase& c = GetParam();
    Save();
    b.With([&](UsersModule& u, RulesModule&, SimModule& m) {
        m.params[110] = Identity(c.digit);
        u.oldFirmware = c.oldFirmware;
    });
    ASSERT_EQ(b.Connect(c.packetKind), 0);
    // Drops what connecting recorded, so the counts and the guard sequence below belong to the
    // load alone.
    b.sim->ClearRequests();
    ASSERT_EQ(MQ_LoadDB(file.c_str()), 0);

    // Returns a copy, so the With on a has ended before the one on b begins.
    auto want = a.With([](UsersModule& u, RulesModule&, SimModule&) { return u.users; });
    b.With([&](UsersModule& u, RulesModule& r, SimModule& m) {
        ASSERT_EQ(u.users.size(), 2u); // user 77 is gone
        for (uint32_t id : {5u, 9u}) {
            ASSERT_EQ(u.users[id].size(), want[id].size());
            for (size_t i = 0; i < want[id].size(); ++i) {
                EXPECT_EQ(u.users[id][i].bytes, want[id][i].bytes);
            }
        }
        EXPECT_EQ(r.adminLevel[5], 1);
        EXPECT_EQ(r.securityLevel[5], 3);
        EXPECT_EQ(r.adminLevel[9], 2);
        EXPECT_EQ(m.params[117], '1');
    });
    auto cmds = Commands(*b.sim);
    EXPECT_EQ(static_cast<size_t>(std::count(cmds.begin(), cmds.end(), c.enrolCommand)), c.enrolCount);
    // The guard parameter goes to "0" after the delete and back at the end.
    auto reqs = b.sim->Requests();
    std::vector<int32_t> guard;
    for (const auto& r : reqs) {
        EXPECT_EQ(r.network, c.packetKind == 1);
        // The new value of the parameter travels in the size field. Comparing the whole list at
        // the end also fails on an extra or a missing write.
        if (r.command == 1 && r.flag == 117) {
            guard.push_back(r.size);
        }
    }
    EXPECT_EQ(guard, (std::vector<int32_t>{'0', '1'}));
}

// With digit '3' user 5 takes two requests and user 9 one; with digit '5' each user takes one.
// When 135 is answered with 'u', the SDK turns to command 7, which again carries one template at a
// time.
INSTANTIATE_TEST_SUITE_P(Firmware, MqRestore,
                         ::testing::Values(RestoreCase{"one_template_at_a_time", '3', false, 135, 3},
                                           RestoreCase{"all_templates_at_once", '5', false, 135, 2},
                                           RestoreCase{"raw_templates_on_old_firmware", '3', true, 7, 3},
                                           RestoreCase{"network_packets", '5', false, 135, 2, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A damaged file changes nothing on the reader: it is checked whole before the first command.
struct DamageCase {
    const char* name;
    // Edits a correctly saved file in memory, so the parts it does not touch stay valid.
    std::function<void(Bytes&)> damage;
    int expected;
};

void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

class MqDamagedFile : public MqUsersSimTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(MqDamagedFile, IsRefusedBeforeAnythingIsDeleted) {
    Save();
    Bytes f = ReadFile(file);
    GetParam().damage(f);
    WriteFile(file, f);
    ASSERT_EQ(b.Connect(), 0);
    b.sim->ClearRequests();
    EXPECT_EQ(MQ_LoadDB(file.c_str()), GetParam().expected);
    // Stronger than unchanged state: an empty list also rules out a delete followed by a restore.
    EXPECT_TRUE(b.sim->Requests().empty());
    b.With([](UsersModule& u, RulesModule&, SimModule& m) {
        EXPECT_EQ(u.users.size(), 1u);
        EXPECT_EQ(u.users.count(77), 1u);
        EXPECT_EQ(m.params[117], '1');
    });
}

// Comes to 804, past the header and user 5 with two templates. From here the template count is at
// + 8 and the first template at + 16.
constexpr size_t kUser9 = 20 + 16 + 768; // record of the last user

// Flipping the lowest bit of a template byte changes the sum of user 9 by one while user 5 is
// still good, so the check has to reach the end before loading starts. Byte 16 is the low byte of
// the total, A0 turned into A1. Files that end early, at 1194 bytes or at 12 inside the header,
// give a file error, while one byte too many gives a format error.
INSTANTIATE_TEST_SUITE_P(
    Files, MqDamagedFile,
    ::testing::Values(
        DamageCase{"last_template_altered", [](Bytes& f) { f[kUser9 + 16 + 100] ^= 0x01; }, mq::kChecksum},
        DamageCase{"truncated", [](Bytes& f) { f.resize(f.size() - 10); }, mq::kFileIo},
        DamageCase{"incomplete_magic_0", [](Bytes& f) { std::fill(f.begin(), f.begin() + 4, 0); },
                   mq::kFileFormat},
        DamageCase{"byte_total_wrong", [](Bytes& f) { f[16] ^= 0x01; }, mq::kFileFormat},
        DamageCase{"eleven_templates", [](Bytes& f) { f[kUser9 + 8] = 11; }, mq::kFileFormat},
        DamageCase{"bytes_after_the_last_user", [](Bytes& f) { f.push_back(0); }, mq::kFileFormat},
        DamageCase{"header_only", [](Bytes& f) { f.resize(12); }, mq::kFileIo}),
    [](const auto& info) { return std::string(info.param.name); });

// At namespace scope because the callback lambda captures nothing.
int g_chunks = 0;

TEST_F(MqUsersSimTest, FirmwareUpgradeWaitsBeforeTheFinalReply) {
    Bytes image = Pattern(10000, 9);
    std::string path = dir.File("fw.bin");
    WriteFile(path, image);
    a.With([](UsersModule& u, RulesModule&, SimModule&) { u.flashDelayMs = 100; });
    ASSERT_EQ(a.Connect(), 0);
    g_chunks = 0;
    MQ_SetSendDataPacketCallback([](int, int) { ++g_chunks; });
    ASSERT_EQ(MQ_Upgrade(path.c_str(), 4096), 0);
    // Taken straight after the call and from the simulator's clock, so it can be compared with the
    // times the reader stored.
    int64_t returned = ModuleUsersSim::NowMs();
    MQ_SetSendDataPacketCallback(nullptr);
    // 10000 bytes in packets of 4096 make 4096 + 4096 + 1808, with one callback for each.
    EXPECT_EQ(g_chunks, 3);
    a.With([&](UsersModule& u, RulesModule&, SimModule&) {
        EXPECT_EQ(u.firmware, image);
        // The reader answered 100 ms after the last packet; the SDK read the answer 1500 ms after it.
        EXPECT_LT(u.firmwareFinalReplyMs - u.firmwareLastChunkMs, 1000);
        // A call that returned as soon as the answer arrived, about 100 ms after the last packet,
        // would fail here.
        EXPECT_GE(returned - u.firmwareLastChunkMs, 1500);
    });
}

// The parameter is true for old firmware.
class MqFirmwareGeneration : public MqUsersSimTest, public ::testing::WithParamInterface<bool> {};

// Old firmware answers 137 with 'u': the templates come one per reply through command 20.
TEST_P(MqFirmwareGeneration, ReadTemplatesAndListUsers) {
    bool old = GetParam();
    a.With([&](UsersModule& u, RulesModule&, SimModule&) { u.oldFirmware = old; });
    ASSERT_EQ(a.Connect(), 0);
    Bytes t(MQ_USER_TEMPLATES_MAX_BYTES);
    int count = 0;
    ASSERT_EQ(MQ_ReadTemplate(5, &count, t.data()), 0);
    EXPECT_EQ(count, 2);
    t.resize(768);
    EXPECT_EQ(t, Cat(Pattern(384, 5 * 16), Pattern(384, 5 * 16 + 1)));
    EXPECT_EQ(MQ_ReadTemplate(6, &count, t.data()), mq::kNotFound);

    MQUserInfo users[3] = {};
    int userCount = 0;
    int entryCount = 0;
    ASSERT_EQ(MQ_GetAllUserInfo(users, &userCount, &entryCount), 0);
    EXPECT_EQ(userCount, 2);
    // Two users hold 2 + 1 = 3 templates, which is the entry count.
    EXPECT_EQ(entryCount, 3);
    EXPECT_EQ(users[0].adminLevel, 1);
    EXPECT_EQ(users[1].adminLevel, 2);
    // The old list, fetched through command 24, leaves this level at 0 although the reader holds
    // 3.
    EXPECT_EQ(users[0].securityLevel, old ? 0 : 3);
    auto cmds = Commands(*a.sim);
    // One command 20 for each of user 5's two templates; the missing user 6 adds none.
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), 20), old ? 2 : 0);
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), 24), old ? 1 : 0);
}

TEST_P(MqFirmwareGeneration, EnrollImage) {
    bool old = GetParam();
    a.With([&](UsersModule& u, RulesModule&, SimModule&) { u.oldFirmware = old; });
    ASSERT_EQ(a.Connect(), 0);
    Bytes image = Pattern(10000, 4);
    uint32_t id = 0;
    int size = 0;
    ASSERT_EQ(MQ_EnrollImage(30, 0, static_cast<int>(image.size()), image.data(), &id, &size), 0);
    EXPECT_EQ(id, 30u);
    EXPECT_EQ(size, 384);
    a.With([&](UsersModule& u, RulesModule&, SimModule&) {
        ASSERT_EQ(u.images.size(), 1u);
        EXPECT_EQ(u.images[0], image);
        EXPECT_EQ(u.users[30].size(), 1u);
    });
    auto cmds = Commands(*a.sim);
    // Old firmware gets the image through a single command 6, newer firmware without it.
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), 6), old ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Old, MqFirmwareGeneration, ::testing::Bool());

// Shared by the scan and delete callbacks, so a test clears it first or it would see flags of
// earlier calls.
std::vector<int> g_flags;

class MqScan : public MqUsersSimTest, public ::testing::WithParamInterface<char> {};

// Version digits above "4" follow the template with its sum.
TEST_P(MqScan, TemplateOfTheFingerOnTheSensor) {
    Bytes finger = Pattern(384, 0x33);
    a.With([&](UsersModule& u, RulesModule&, SimModule& m) {
        u.scanTemplate = finger;
        u.scanParam = 77;
        m.params[110] = Identity(GetParam());
    });
    ASSERT_EQ(a.Connect(), 0);
    g_flags.clear();
    MQ_SetScanCallback([](int flag) { g_flags.push_back(flag); });
    Bytes t(MQ_TEMPLATE_MAX_SIZE);
    int size = 0;
    int param = 0;
    ASSERT_EQ(MQ_ScanTemplate(t.data(), &size, &param), 0);
    EXPECT_EQ(size, 384);
    EXPECT_EQ(param, 77);
    // Vector comparison includes the length, so this also needs MQ_TEMPLATE_MAX_SIZE to be 384.
    EXPECT_EQ(t, finger);
    EXPECT_EQ(g_flags, std::vector<int>{0x62});
    // No finger: the reader asks to try again.
    a.With([&](UsersModule& u, RulesModule&, SimModule&) { u.scanTemplate.clear(); });
    EXPECT_EQ(MQ_ScanTemplate(t.data(), &size, &param), mq::kTryAgain);
}

INSTANTIATE_TEST_SUITE_P(Version, MqScan, ::testing::Values('3', '5'));

TEST_F(MqUsersSimTest, EnrolByScanThenCountAndDelete) {
    a.With([](UsersModule& u, RulesModule&, SimModule& m) {
        u.enrolScript = {'b', 'a', 'b', 'a'};
        // The first two letters reach the delete callback below as 0x62 and 0x74; the closing 'a'
        // ends the call with 0 and is not passed on.
        u.deleteScript = {'b', 't', 'a'};
        m.params[101] = '1';
    });
    ASSERT_EQ(a.Connect(), 0);
    uint32_t id = 0;
    int size = 0;
    ASSERT_EQ(MQ_Enroll(40, 0, &id, &size), 0);
    EXPECT_EQ(id, 40u);
    ASSERT_EQ(MQ_EnrollAfterVerification(41, 0, &id, &size), 0);
    EXPECT_EQ(id, 41u);
    EXPECT_EQ(size, 384);
    Bytes one(MQ_TEMPLATE_MAX_SIZE);
    ASSERT_EQ(MQ_ReadOneTemplate(5, 1, one.data()), 0);
    // The template index counts from 0, so 1 is user 5's second template.
    EXPECT_EQ(one, Pattern(384, 5 * 16 + 1));
    int count = 0;
    EXPECT_EQ(MQ_CheckTemplate(40, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(MQ_GetNumOfTemplate(&count), 0);
    // Three at the start and one each for users 40 and 41.
    EXPECT_EQ(count, 5);
    EXPECT_EQ(MQ_GetMaxNumOfTemplate(&count), 0);
    EXPECT_EQ(count, 1000);

    int deleted = 0;
    EXPECT_EQ(MQ_DeleteMultipleTemplates(6, 41, &deleted), 0);
    // The upper end 41 belongs to the range, while user 5 lies below 6 and keeps both templates
    // for the next call.
    EXPECT_EQ(deleted, 3); // users 9, 40 and 41
    EXPECT_EQ(MQ_DeleteOneTemplate(5, 1), 0);
    EXPECT_EQ(MQ_CheckTemplate(5, &count), 0);
    EXPECT_EQ(count, 1);
    g_flags.clear();
    MQ_SetDeleteCallback([](int flag) { g_flags.push_back(flag); });
    EXPECT_EQ(MQ_DeleteAllAfterVerification(), 0);
    EXPECT_EQ(g_flags, (std::vector<int>{0x62, 0x74}));
    EXPECT_EQ(MQ_GetNumOfTemplate(&count), 0);
    EXPECT_EQ(count, 0);
}

TEST_F(MqUsersSimTest, EnrollTemplatesExCarriesTheExtraByte) {
    ASSERT_EQ(a.Connect(), 0);
    a.sim->ClearRequests();
    Bytes t = Pattern(384, 8);
    uint32_t id = 0;
    ASSERT_EQ(MQ_EnrollMultipleTemplatesEx(60, 0x71, 1, 2, 384, t.data(), &id), 0);
    EXPECT_EQ(id, 60u);
    auto reqs = a.sim->Requests();
    ASSERT_FALSE(reqs.empty());
    // The low half is the size 384, the fourth argument 2 sits in the third byte and the third
    // argument 1 in the top byte. The list was cleared after connecting, so the first request is
    // the enrolment.
    EXPECT_EQ(static_cast<uint32_t>(reqs[0].size), 0x01020180u);
    EXPECT_EQ(reqs[0].flag, 0x71);
    a.With([&](UsersModule& u, RulesModule&, SimModule&) { EXPECT_EQ(u.users[60].at(0).bytes, t); });
}

TEST_F(MqUsersSimTest, FullReaderRefusesTheTemplate) {
    // Users 5 and 9 already hold 2 + 1 = 3 templates, so there is no room for one more.
    a.With([](UsersModule& u, RulesModule&, SimModule&) { u.templateCapacity = 3; });
    ASSERT_EQ(a.Connect(), 0);
    Bytes t = Pattern(384, 1);
    uint32_t id = 0;
    EXPECT_EQ(MQ_EnrollTemplate(50, 0, 384, t.data(), &id), mq::kModuleMemory);
    // Uses count because indexing would itself create user 50.
    a.With([](UsersModule& u, RulesModule&, SimModule&) { EXPECT_EQ(u.users.count(50), 0u); });
}

} // namespace
