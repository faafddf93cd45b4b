// Writing users to a module-protocol reader and marking its users, against the module simulator.
#include "tests/users/ConnectedDeviceTestSupport.h"

#include "users/UserTransfer.h"

namespace {

using portavia::sim::RulesModule;
using portavia::sim::UsersModule;
using registrytest::RegistryFixture;

// Command byte of an enrolment, used to pick enrolments out of the requests the simulator has
// recorded.
constexpr uint8_t kReaderSimEnrol = 135;

// Each test begins with an empty g_UserList, which is global and would otherwise carry users over
// from the test before. Simulator state is seeded and read through Rules and Users.
class ReaderSendTest : public UsersModuleReaderFixture {
  protected:
    void SetUp() override {
        UsersModuleReaderFixture::SetUp();
        g_UserList.RemoveAll();
        // Gives each template a first byte of slot + 1, so slot 0 starts with 1 and slot 1 with 2.
        // A test can then tell from that byte which slot reached the reader.
        m_transfer.loadTemplates = [](CUserData* user) {
            for (int s = 0; s < user->nTemplateNum; ++s) {
                user->AllocTemplate(s)[0] = uint8_t(s + 1);
            }
            return 1;
        };
    }
    void TearDown() override {
        g_UserList.RemoveAll();
        UsersModuleReaderFixture::TearDown();
    }
    // f's result comes back by value, so a test holds a copy and not a reference into the
    // simulator's state.
    template <class F> auto Rules(F f) {
        return m_rules->With([&](portavia::sim::ModuleRulesSim& r) { return f(r.State(1)); });
    }
    template <class F> auto Users(F f) {
        return m_users->With([&](portavia::sim::ModuleUsersSim& u) { return f(u.State(1)); });
    }
    // The user is reached later through g_UserList, and no test deletes the returned pointer. The
    // template count also sets how many slots the loader from SetUp fills.
    static CUserData* AddUser(uint32_t id, int templates) {
        auto* u = new CUserData;
        u->nUserID = id;
        u->nTemplateNum = templates;
        u->bChecked = 1;
        g_UserList.AddTail(u);
        return u;
    }

    CUserTransfer m_transfer;
};

TEST_F(ReaderSendTest, TemplatesGoWithTheirDuressOptionAndOnlyTheFirstTwo) {
    CUserData* user = AddUser(21, 3);
    user->bDuress[1] = 1;
    // An older copy on the reader goes first.
    Users([](UsersModule& m) {
        // The old copy's bytes are 9, a value the loader does not produce for three slots, so a
        // leftover would show in the check of the first bytes below.
        m.users[21].push_back({0, std::vector<uint8_t>(384, 9)});
        return 0;
    });
    // Requests recorded up to here must not count as part of this send.
    m_sim->ClearRequests();
    EXPECT_EQ(InSession([&] { return m_transfer.SendUserToReader(user); }), 1);
    std::vector<uint8_t> options;
    for (const auto& r : m_sim->Requests()) {
        if (r.command == kReaderSimEnrol) {
            options.push_back(r.flag);
        }
    }
    // Two enrolments for three templates: the third slot sends nothing. The second carries another
    // option than the first because its duress flag was set above.
    EXPECT_EQ(options, (std::vector<uint8_t>{0x71, 0x92}));
    EXPECT_EQ(Users([](UsersModule& m) {
                  const auto& list = m.users.at(21);
                  return std::vector<uint8_t>{uint8_t(list.size()), list[0].bytes[0], list[1].bytes[0]};
              }),
              (std::vector<uint8_t>{2, 1, 2}));

    // A user without templates: nothing to send.
    EXPECT_EQ(InSession([&] { return m_transfer.SendUserToReader(AddUser(22, 0)); }), 0);
}

TEST_F(ReaderSendTest, OptionsLevelsLimitsAndBlacklist) {
    CUserData* user = AddUser(30, 1);
    user->nAuthLimit = 12;
    EXPECT_EQ(InSession([&] { return m_transfer.SetReaderEntranceLimit(user); }), 1);
    // The reader holds a code and not the PC's number: a limit of 12 is expected there as 7.
    EXPECT_EQ(Rules([](RulesModule& m) { return m.entranceLimit.at(30); }), 7);

    struct Level {
        int pc;
        int code;
    };
    // The codes do not follow the order of the PC's levels: 1 gives 3, 10 gives 0 and 11 gives 1.
    // An offset could not replace the mapping.
    for (const Level& level : {Level{1, 3}, Level{10, 0}, Level{11, 1}}) {
        user->nSecurityLevel = level.pc;
        EXPECT_EQ(InSession([&] { return m_transfer.SetReaderSecurityLevel(user); }), 1);
        EXPECT_EQ(Rules([](RulesModule& m) { return m.securityLevel.at(30); }), level.code) << level.pc;
    }

    // An inactive user goes on the blacklist by its ID; an active one gets its type.
    user->nBypassID = 1;
    EXPECT_EQ(InSession([&] { return m_transfer.SetReaderUserAuthType(user); }), 1);
    EXPECT_EQ(Rules([](RulesModule& m) { return m.authType.at(30); }), 1);
    user->bActive = 0;
    EXPECT_EQ(InSession([&] { return m_transfer.SetReaderUserAuthType(user); }), 1);
    EXPECT_EQ(Rules([](RulesModule& m) { return m.blacklist; }), std::vector<uint32_t>{30});
    EXPECT_EQ(InSession([&] { return m_transfer.DeleteAllReaderBlacklist(); }), 1);
    EXPECT_TRUE(Rules([](RulesModule& m) { return m.blacklist.empty(); }));
}

TEST_F(ReaderSendTest, FullMemoryShowsItsBoxAndFailuresAsk) {
    Users([](UsersModule& m) {
        // With no capacity the first enrolment already meets a full memory.
        m.templateCapacity = 0;
        return 0;
    });
    // Answers are queued before the call because the box opens, and is answered, while the call
    // runs.
    m_prompter.AnswerMessage(IDOK);
    EXPECT_EQ(InSession([&] { return m_transfer.SendUserToReader(AddUser(40, 1)); }), -106);
    ASSERT_EQ(m_prompter.asked.size(), 1u);
    EXPECT_TRUE(m_prompter.asked[0].text.startsWith(
        QStringLiteral("현재 장치의 사용자 지문 데이터가 가득 찼습니다")));

    // A reader that refuses the enrolment: five attempts, then Abort/Retry/Ignore.
    Users([](UsersModule& m) {
        // Room is given back, so the failures below come from the refused enrolment and not from a
        // full memory.
        m.templateCapacity = 1000;
        m.oldFirmware = true;
        return 0;
    });
    m_sim->ClearRequests();
    m_prompter.AnswerMessage(IDRETRY);
    m_prompter.AnswerMessage(IDABORT);
    // User 40 is still in g_UserList from the first send, so it is looked up and not added again.
    EXPECT_EQ(InSession([&] { return m_transfer.SendUserToReader(g_UserList.FindUserByID(40)); }), 3);
    int enrols = 0;
    for (const auto& r : m_sim->Requests()) {
        enrols += r.command == kReaderSimEnrol ? 1 : 0;
    }
    // Five attempts come before the first box. Retry leads to one more, its failure opens the
    // second box, and Abort ends the send: 5 + 1 = 6.
    EXPECT_EQ(enrols, 6);
    // Index 0 is the full-memory box from the first half of the test; the prompter keeps earlier
    // questions.
    EXPECT_TRUE(m_prompter.asked[1].text.startsWith(
        QStringLiteral("사용자[ID:40]의 데이터 등록에 실패하였습니다\r\n")));
    m_prompter.AnswerMessage(IDIGNORE);
    EXPECT_EQ(InSession([&] { return m_transfer.SendUserToReader(g_UserList.FindUserByID(40)); }), 1);
    // Ignore counts as success for the caller, but the skipped user is remembered in m_ignored.
    EXPECT_EQ(m_transfer.m_ignored.size(), 1u);
}

// Marking a reader in synchronise mode: user 1 equal and active, user 2 equal and inactive, user 3
// on the reader only, user 4 on the PC only.
TEST_F(ReaderSendTest, MarkingByModuleVersion) {
    struct Row {
        int moduleVersion;
        int marks[3]; // users 1, 2, 4
        bool held[3]; // users 1, 2, 3 still on the reader
    };
    // The versions differ in user 2 alone: with version 6 the inactive user is taken off the
    // reader, with version 7 it stays. In both, user 3 is removed and user 4 is marked for
    // sending.
    const Row rows[] = {
        {6, {0, 0, 1}, {true, false, false}},
        {7, {0, 0, 1}, {true, true, false}},
    };
    for (const Row& row : rows) {
        g_MQReaderConfigCache.Lookup(9)->nModuleVersion = row.moduleVersion;
        // List and reader are both rebuilt for each row, since marking changes them.
        g_UserList.RemoveAll();
        for (uint32_t id : {1u, 2u, 4u}) {
            CUserData* u = AddUser(id, 1);
            u->nChecksum[0] = 0x55;
            u->bActive = id == 2 ? 0 : 1;
            u->nAuthLimit = 0;
            // The access group has to match the one given to the reader below, or users 1 and 2
            // would not count as equal.
            u->nAccessGroup = 0xFFFFFF01u;
        }
        Users([](UsersModule& m) {
            m.users.clear();
            for (uint32_t id : {1u, 2u, 3u}) {
                std::vector<uint8_t> t(384, 0);
                t[0] = 0x55; // checksum 0x55
                m.users[id].push_back({0, t});
            }
            return 0;
        });
        Rules([](RulesModule& m) {
            m.blacklist = {2}; // the inactive user is barred, as the PC has it
            m.userGroups[1] = 0xFFFFFF01u;
            m.userGroups[2] = 0xFFFFFF01u;
            return 0;
        });
        m_transfer.m_bSyncAll = true;
        m_transfer.m_bSendChecked = false;
        ASSERT_EQ(InSession([&] { return m_transfer.MarkReaderUsers(); }), 1) << row.moduleVersion;
        int i = 0;
        for (uint32_t id : {1u, 2u, 4u}) {
            EXPECT_EQ(g_UserList.FindUserByID(id)->nSendMark, row.marks[i++])
                << row.moduleVersion << " user " << id;
        }
        i = 0;
        for (uint32_t id : {1u, 2u, 3u}) {
            EXPECT_EQ(Users([id](UsersModule& m) { return m.users.count(id) != 0; }), row.held[i++])
                << row.moduleVersion << " user " << id;
        }
    }
}

} // namespace
