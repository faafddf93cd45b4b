// Reading the reader's user flags and deleting one user on the current device, against the terminal
// and module simulators.
#include "tests/frame/RegistryTestSupport.h"
#include "tests/users/ConnectedDeviceTestSupport.h"

#include "frame/DeviceRegistry.h"
#include "terminal/TerminalUserStore.h"
#include "users/UserData.h"
#include "users/UserTransfer.h"

namespace {

using namespace registrytest;
using portavia::sim::TerminalSimulator;

// Command number as it stands in a received frame's header. The retry test uses it both to force
// the reply code and to count the frames, so both must mean the same command.
constexpr uint16_t kSimDeleteUser = 33;
constexpr uint16_t kSimEnable = 7;

// Goes through the simulator's whole frame list, whichever terminal was addressed. A test that
// wants the effect of one call alone takes the count before it and compares the difference.
int CountFrames(const TerminalSimulator& sim, uint16_t command) {
    int n = 0;
    for (const auto& f : sim.frames()) {
        n += f.header.command == command ? 1 : 0;
    }
    return n;
}

class DeviceUsersTerminalTest : public UsersTerminalLoopFixture {
  protected:
    void SetUp() override {
        UsersTerminalLoopFixture::SetUp();
        // A fatal failure in the base set-up only returns from that function, so it has to be
        // checked here before the simulator is touched.
        if (HasFatalFailure()) {
            return;
        }
        m_sim.with(1, [](portavia::sim::SimTerminal& t) {
            // The subscript alone creates the entry. A default user is enough, since these tests
            // ask only whether the ID is present.
            t.state<portavia::sim::UserStore>().users[5];
            return 0;
        });
    }
    bool Holds(uint32_t id) {
        return m_sim.with(1, [id](portavia::sim::SimTerminal& t) {
            // Uses count and not the subscript, which would insert the very user being looked for.
            return t.state<portavia::sim::UserStore>().users.count(id) != 0;
        });
    }

    CUserTransfer m_transfer;
};

TEST_F(DeviceUsersTerminalTest, DeletesPresentAndAbsentUsersWithoutABox) {
    EXPECT_EQ(m_transfer.DeleteUserOnDevice(5), 0);
    EXPECT_FALSE(Holds(5));
    // The terminal no longer holds it: -306 counts as deleted.
    EXPECT_EQ(m_transfer.DeleteUserOnDevice(5), 0);
    EXPECT_TRUE(m_prompter.asked.empty());
}

TEST_F(DeviceUsersTerminalTest, RetriesOnceSilentlyThenAsks) {
    portavia::sim::Faults faults;
    // The fault stays set for the whole test, so each delete command gets code 100 and only the
    // program's retries and the scripted answers decide how often it is sent.
    faults.replyCodeFor[kSimDeleteUser] = 100;
    m_sim.setFaults(faults);
    m_prompter.AnswerMessage(IDRETRY);
    m_prompter.AnswerMessage(IDIGNORE);
    // The 5 returned is IDIGNORE, the answer to the last box; that it equals the user ID is a
    // coincidence.
    EXPECT_EQ(m_transfer.DeleteUserOnDevice(5), 5);
    // First try and silent retry, then box one; Retry sends the third frame, which brings box two,
    // and Ignore ends it. That makes three frames and two boxes.
    EXPECT_EQ(CountFrames(m_sim, kSimDeleteUser), 3);
    ASSERT_EQ(m_prompter.asked.size(), 2u);
    EXPECT_TRUE(m_prompter.asked[0].text.startsWith(
        QStringLiteral("선택된 사용자를 제거할 수 없습니다 (ID : 5)\r\n")));
    EXPECT_EQ(m_prompter.asked[0].style, unsigned(MB_ABORTRETRYIGNORE | MB_ICONERROR));

    // Abort enables the terminal again.
    const int enables = CountFrames(m_sim, kSimEnable);
    m_prompter.AnswerMessage(IDABORT);
    // 3 is IDABORT, handed back as the result.
    EXPECT_EQ(m_transfer.DeleteUserOnDevice(5), 3);
    EXPECT_EQ(CountFrames(m_sim, kSimEnable), enables + 1);
    EXPECT_TRUE(Holds(5));
}

// Marking on a terminal before the extended header: device users 1 (equal), 2 (equal, inactive on
// the PC), 3 (differs), 4 (not on the PC); PC user 5 is not on the device. Every PC user is checked.
TEST_F(DeviceUsersTerminalTest, MarkingDeletesOnlyCopiesNotSentAgain) {
    struct Row {
        const char* mode;
        bool sync, overwrite;
        int marks[4]; // users 1, 2, 3, 5
        bool held[4]; // users 1, 2, 3, 4 still on the device
    };
    // User 2 is inactive on the PC and goes in each mode. User 3 differs, so it is marked in sync
    // and with overwrite, but plain "checked" leaves it alone. User 4 is unknown to the PC and is
    // deleted only in sync. User 5 is missing on the device and is marked in each mode.
    const Row rows[] = {
        {"sync", true, false, {0, 0, 1, 1}, {true, false, true, false}},
        {"checked", false, false, {0, 0, 0, 1}, {true, false, true, true}},
        {"checked+overwrite", false, true, {0, 0, 1, 1}, {true, false, true, true}},
    };
    for (const Row& row : rows) {
        m_sim.with(1, [](portavia::sim::SimTerminal& t) {
            auto& store = t.state<portavia::sim::UserStore>();
            // The previous row's run has deleted users, so each row builds the device and the PC
            // list anew.
            store.users.clear();
            for (uint32_t id : {1u, 2u, 3u, 4u}) {
                TQUserHeader h{};
                h.userId = id;
                h.adminLevel = 241;
                // 264 against 260 is the one difference given to user 3. The PC records below keep
                // their defaults for these fields, so the other values must agree with those
                // defaults or user 1 would count as changed too.
                h.securityLevel = id == 3 ? 264 : 260;
                h.accessGroups = kDefaultAccessGroups;
                std::memcpy(store.users[id].header.data(), &h, sizeof h);
            }
            return 0;
        });
        g_UserList.RemoveAll();
        for (uint32_t id : {1u, 2u, 3u, 5u}) {
            auto* u = new CUserData;
            u->nUserID = id;
            u->bChecked = 1;
            u->bActive = id == 2 ? 0 : 1;
            g_UserList.AddTail(u);
        }
        m_transfer.m_bSyncAll = row.sync;
        // The two modes exclude each other here: a row that does not sync sends the checked users.
        m_transfer.m_bSendChecked = !row.sync;
        m_transfer.m_bOverwrite = row.overwrite;
        ASSERT_EQ(m_transfer.MarkTalonisUsers(), 1) << row.mode;
        int i = 0;
        for (uint32_t id : {1u, 2u, 3u, 5u}) {
            EXPECT_EQ(g_UserList.FindUserByID(id)->nSendMark, row.marks[i++]) << row.mode << " user " << id;
        }
        i = 0;
        for (uint32_t id : {1u, 2u, 3u, 4u}) {
            EXPECT_EQ(Holds(id), row.held[i++]) << row.mode << " user " << id;
        }
        // The list keeps the four users read from the device, also in the rows where some of them
        // were deleted from it.
        EXPECT_EQ(m_transfer.m_talonisUsers.size(), 4u);
    }
    g_UserList.RemoveAll();
}

class DeviceUsersReaderTest : public UsersModuleReaderFixture {
  protected:
    // Lets a test state only its change to module 1; the 0 returned inside is just a result for
    // With to pass on.
    void Rules(const std::function<void(portavia::sim::RulesModule&)>& f) {
        m_rules->With([&](portavia::sim::ModuleRulesSim& r) {
            f(r.State(1));
            return 0;
        });
    }

    CUserTransfer m_transfer;
};

TEST_F(DeviceUsersReaderTest, FlagTableJoinsTheBlacklistAndTypes) {
    Rules([](portavia::sim::RulesModule& m) {
        // The four IDs cover the combinations: 11 is only blacklisted, 12 is blacklisted and has a
        // type, 13 has only a type, and 14 has type 0.
        m.blacklist = {11, 12};
        m.authType[12] = 3;
        m.authType[13] = 1;
        m.authType[14] = 0;
    });
    // Three entries and not four, because type 0 without a blacklist mark gives none. It is an
    // ASSERT because entries 0 to 2 are indexed below.
    ASSERT_EQ(InSession([&] { return m_transfer.ReadReaderUserFlags(); }), 3);
    const auto& f = m_transfer.m_readerFlags;
    EXPECT_EQ(f[0].nUserID, 11u);
    EXPECT_EQ(f[0].bBlacklisted, 1);
    EXPECT_EQ(f[0].nAuthType, 0);
    EXPECT_EQ(f[1].nUserID, 12u); // one entry carries both
    EXPECT_EQ(f[1].bBlacklisted, 1);
    EXPECT_EQ(f[1].nAuthType, 3);
    EXPECT_EQ(f[2].nUserID, 13u);
    EXPECT_EQ(f[2].nAuthType, 1);

    EXPECT_EQ(m_transfer.GetReaderUserAuthState(12), 3);
    EXPECT_EQ(m_transfer.GetReaderUserAuthState(13), 1);
    // User 14 has no entry in the table and still answers with 0.
    EXPECT_EQ(m_transfer.GetReaderUserAuthState(14), 0);

    // Module version 6 keeps no table.
    g_MQReaderConfigCache.Lookup(9)->nModuleVersion = 6;
    EXPECT_EQ(InSession([&] { return m_transfer.ReadReaderUserFlags(); }), 0);
    // The three entries of the first read must be gone; a version without a table may not leave
    // old flags behind.
    EXPECT_TRUE(m_transfer.m_readerFlags.empty());
}

TEST_F(DeviceUsersReaderTest, AbsentReaderUserCountsAsDeleted) {
    // User 40 was never put on the reader, so the 0 comes from the absent user being taken as
    // already deleted.
    EXPECT_EQ(InSession([&] { return m_transfer.DeleteUserOnDevice(40); }), 0);
    EXPECT_TRUE(m_prompter.asked.empty());
}

} // namespace
