// Writing users to terminals and Quillet Plus readers, read back from the simulator's store: the
// records worked by hand from the field tables, the template data, and the senders' retries.
#include "tests/common/ConfigStoreTestAccess.h"
#include "tests/frame/RegistryTestSupport.h"
#include "tests/users/ConnectedDeviceTestSupport.h"

#include "core/ConfigCaches.h"
#include "core/app/TemplateOptions.h"
#include "frame/DeviceRegistry.h"
#include "terminal/TerminalUserStore.h"
#include "users/UserData.h"
#include "users/UserSend.h"
#include "users/UserTransfer.h"

#include <array>

namespace {

using portavia::sim::SimTerminal;
using portavia::sim::TerminalSimulator;
using registrytest::RegistryFixture;

// Sends users from the PC's list to a simulated terminal and checks byte by byte what the
// simulator stored. A hand-built user goes out through the fixture's transfer object, singly by
// pointer or in a batch by ID looked up in the shared user list, and the stored record is compared
// with one laid out by offset. Templates come from a loader hook that gives each slot its own
// pattern, so swapped slots would show. Reply faults and queued answers drive the retry paths. The
// user list, template options and cached firmware text are shared state, so tests set them before
// sending.
constexpr uint16_t kSendSimEnrolEx = 36;
constexpr uint16_t kSendSimEnrolQLPlus = 41;

// A template whose bytes tell the slot: slot s holds s+1 at every byte, then its position.
std::unique_ptr<uint8_t[]> SendTestTemplate(int slot) {
    auto t = std::make_unique<uint8_t[]>(kTemplateBytes);
    for (int i = 0; i < kTemplateBytes; ++i) {
        // Even bytes carry slot + 1 and odd bytes half the index: slot 1 begins 2, 0, 2, 1, 2, 2.
        // Two slots thus differ at every even byte, and a shifted copy differs at the odd ones.
        t[size_t(i)] = uint8_t(i % 2 == 0 ? slot + 1 : i / 2);
    }
    return t;
}

// Writes little-endian and drops everything above bit 15. Put32 relies on that when it passes the
// whole value for the low half: 4660 (0x1234) becomes 34 12 00 00.
void Put16(uint8_t* at, uint32_t v) {
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* at, uint32_t v) {
    Put16(at, v);
    Put16(at + 2, v >> 16);
}

// The user of the worked records: two templates, the second under duress.
std::unique_ptr<CUserData> SendTestUser() {
    // The caller owns the user. The tests release it into g_UserList and leave its removal to
    // RemoveAll, keeping the raw pointer only while the list holds it.
    auto u = std::make_unique<CUserData>();
    u->nUserID = 4660;
    u->strUserName = QStringLiteral("Kim");
    u->nDepartment = 77; // no such code
    u->strUserPassword = QStringLiteral("1234");
    u->nAdminLevel = 240;
    u->nTQSecurityLevel = 262;
    u->nAccessGroup = 0xFFFF0201u;
    u->nAuthLimit = 3;
    u->nAuthMinTerm = 5;
    u->nRFID = 0xABCDEF;
    u->nBypassID = 1;
    u->bActive = 1;
    u->nCardCustomID = 5;
    u->nCardVersion = 0;
    u->dtIssuingdate = QDateTime(QDate(2024, 3, 1), QTime(0, 0, 0));
    u->dtExpiredate = QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5));
    u->nTemplateNum = 2;
    u->bDuress[1] = 1;
    u->nChecksum[0] = 0x1111;
    u->nChecksum[1] = 0x2222;
    return u;
}

// 2025-01-02 03:04:05 and 2024-03-01 00:00:00 counted from 1970-01-01 00:00.
constexpr uint32_t kSendExpiry = 1735787045u;
// Exactly 19783 days of 86400 seconds. The dates are counted as they read on the clock, with no
// time zone offset applied.
constexpr uint32_t kSendStart = 1709251200u;

// The extended record of SendTestUser by the field table.
std::array<uint8_t, 148> ExpectedHeaderEx(bool expiryAndCard, uint32_t cardVersion, bool start) {
    // Starts zeroed, and the tests compare all 148 bytes, so a field not written here is expected
    // to be zero on the terminal too.
    std::array<uint8_t, 148> h{};
    Put32(&h[0], 4660);
    Put16(&h[6], 240);
    Put16(&h[8], 262);
    Put32(&h[12], 0xFFFF0201u);
    std::memcpy(&h[16], "Kim", 3);
    // 49: the unknown department stays empty.
    std::memcpy(&h[82], "1234", 4);
    Put16(&h[100], 2);
    Put16(&h[102], 2);
    Put16(&h[104], 0x1111);
    Put16(&h[106], 0x2222);
    Put32(&h[116], 3);
    Put32(&h[120], 5);
    Put32(&h[124], 0xABCDEF);
    h[128] = 1;
    h[129] = 0;
    // Covers bytes 132 to 143 as one block: firmware 1.3 and 1.4 get it, 1.21 does not. The start
    // date at 144 is a separate step that only 1.4 takes.
    if (expiryAndCard) {
        Put32(&h[132], kSendExpiry);
        Put32(&h[136], 5);
        Put32(&h[140], cardVersion);
    }
    if (start) {
        Put32(&h[144], kSendStart);
    }
    return h;
}

class UserSendTerminalTest : public UsersTerminalLoopFixture {
  protected:
    void SetUp() override {
        UsersTerminalLoopFixture::SetUp();
        g_UserList.RemoveAll();
        // Stands in for the template load and fills as many slots as nTemplateNum says. The
        // senders drop the templates afterwards, so a second send of the same user needs this hook
        // again.
        m_transfer.loadTemplates = [](CUserData* user) {
            for (int s = 0; s < user->nTemplateNum; ++s) {
                user->pTemplate[s] = SendTestTemplate(s);
            }
            return 1;
        };
    }
    void TearDown() override {
        g_UserList.RemoveAll();
        // Template encryption is a process-wide option; without this reset a test that switches it
        // on would change what later tests send.
        TemplateOptions() = CTemplateOptions();
        UsersTerminalLoopFixture::TearDown();
    }
    void SetFirmware(const char* text) {
        CTalonisConfig* config = g_TalonisConfigCache.FindById(1);
        ASSERT_NE(config, nullptr);
        // The text is copied without its terminator, so the zero fill both ends the string and
        // removes a longer one left by an earlier call, as when "1.21" is followed by "1.3".
        config->sysInfo.fill(0);
        std::memcpy(config->sysInfo.data() + kSysInfoFirmwareOffset, text, std::strlen(text));
        ConfigStoreTestAccess::SetLoaded(config->bSysInfoLoaded, 1);
    }
    portavia::sim::StoredUser Stored(uint32_t id) {
        // Returns a copy, so the result stays as it was when a later send overwrites the user.
        // at() throws for an ID the terminal lacks; Holds asks the same question without throwing.
        return m_sim.with(1,
                          [id](SimTerminal& t) { return t.state<portavia::sim::UserStore>().users.at(id); });
    }
    bool Holds(uint32_t id) {
        return m_sim.with(
            1, [id](SimTerminal& t) { return t.state<portavia::sim::UserStore>().users.count(id) != 0; });
    }
    int Frames(uint16_t command) {
        int n = 0;
        for (const auto& f : m_sim.frames()) {
            // Counts only frames without data, so frames of the same command that carry a payload
            // do not add to the number of attempts.
            n += f.header.command == command && f.data.empty() ? 1 : 0;
        }
        return n;
    }

    CUserTransfer m_transfer;
};

TEST_F(UserSendTerminalTest, SingleAndBatchRecordsFollowTheFirmware) {
    struct Row {
        const char* firmware;
        bool batch;
        std::array<uint8_t, 148> expected;
    };
    const Row rows[] = {
        // A card without a version goes as version 21 alone, as 0 in a batch.
        {"1.3", false, ExpectedHeaderEx(true, 21, false)},
        {"1.4", false, ExpectedHeaderEx(true, 21, true)},
        {"1.4", true, ExpectedHeaderEx(true, 0, true)},
        {"1.21", false, ExpectedHeaderEx(false, 0, false)},
    };
    // The simulator keeps user 4660 from row to row. Neighbouring rows expect different records,
    // so a send that stored nothing would be caught by the previous row's header.
    for (const Row& row : rows) {
        SetFirmware(row.firmware);
        // Each row adds a new user with the same ID, and the batch finds its user by ID, so the
        // old one has to go first.
        g_UserList.RemoveAll();
        CUserData* user = SendTestUser().release();
        g_UserList.AddTail(user);
        if (row.batch) {
            const uint32_t ids[] = {4660, 999}; // the unknown ID is skipped
            ASSERT_EQ(m_transfer.SendUsersToTalonisBatch(ids, 2), 0);
        } else {
            ASSERT_EQ(m_transfer.SendUserToTalonisEx(user), 0);
        }
        const auto stored = Stored(4660);
        EXPECT_EQ(stored.header, row.expected) << row.firmware << (row.batch ? " batch" : "");
        // Two fingers: 1536 bytes, each template twice, and no template left in memory.
        ASSERT_EQ(stored.templates.size(), 1536u);
        for (int s = 0; s < 2; ++s) {
            const auto t = SendTestTemplate(s);
            for (int copy = 0; copy < 2; ++copy) {
                // Each finger takes 768 bytes, two copies of 384: the second copy of slot 1 starts
                // at 768 + 384 = 1152.
                EXPECT_EQ(std::memcmp(stored.templates.data() + s * 768 + copy * 384, t.get(), 384), 0);
            }
        }
        EXPECT_FALSE(user->pTemplate[0]);
    }
}

TEST_F(UserSendTerminalTest, EncryptedTemplatesAndAnAllUnknownBatch) {
    SetFirmware("1.4");
    std::array<uint8_t, 32> key{};
    key.fill(0x5A);
    TQ_SetKey(key.data());
    TemplateOptions().bTemplateEncryption = 1;
    CUserData* user = SendTestUser().release();
    g_UserList.AddTail(user);
    ASSERT_EQ(m_transfer.SendUserToTalonisEx(user), 0);
    const auto stored = Stored(4660);
    ASSERT_EQ(stored.templates.size(), 1536u);
    for (int s = 0; s < 2; ++s) {
        uint8_t plain[384];
        // The two copies of a finger are checked differently: the second must decrypt to the plain
        // template, the first must merely not be the plain bytes.
        TQ_DecryptTemplate(stored.templates.data() + s * 768 + 384, plain, 384);
        EXPECT_EQ(std::memcmp(plain, SendTestTemplate(s).get(), 384), 0);
        EXPECT_NE(std::memcmp(stored.templates.data() + s * 768, SendTestTemplate(s).get(), 384), 0);
    }
    // TearDown resets the template options but not this key, so the test replaces it itself. The
    // temporary array lives until the call returns.
    TQ_SetKey(std::array<uint8_t, 32>{}.data());

    // IDs the PC does not know send nothing at all.
    const int before = Frames(kSendSimEnrolEx);
    const uint32_t unknown[] = {7, 8};
    // A batch with nobody left to send still returns 0, so only the frame count shows that the
    // terminal was not contacted for an enrolment.
    EXPECT_EQ(m_transfer.SendUsersToTalonisBatch(unknown, 2), 0);
    EXPECT_EQ(Frames(kSendSimEnrolEx), before);
}

TEST_F(UserSendTerminalTest, SingleSendRetriesOnceThenAsksAndFullDatabaseEndsWithoutABox) {
    SetFirmware("1.4");
    CUserData* user = SendTestUser().release();
    g_UserList.AddTail(user);
    portavia::sim::Faults faults;
    faults.replyCodeFor[kSendSimEnrolEx] = 100;
    m_sim.setFaults(faults);
    // Answers are queued before the send because the boxes are answered while it runs. The order
    // is: send, silent retry, box answered Retry, send, box answered Ignore. That makes three
    // frames and two boxes.
    m_prompter.AnswerMessage(IDRETRY);
    m_prompter.AnswerMessage(IDIGNORE);
    EXPECT_EQ(m_transfer.SendUserToTalonisEx(user), 0);
    EXPECT_EQ(Frames(kSendSimEnrolEx), 3);
    ASSERT_EQ(m_prompter.asked.size(), 2u);
    EXPECT_TRUE(m_prompter.asked[0].text.startsWith(
        QStringLiteral("사용자[ID:4660]의 데이터 등록에 실패하였습니다\r\n")));
    // Ignore makes the send return 0 although the user was not stored; the ID kept in m_ignored is
    // what tells this from a real success.
    ASSERT_EQ(m_transfer.m_ignored.size(), 1u);
    EXPECT_EQ(m_transfer.m_ignored[0].first, 4660u);

    // The full user database: no box, the code itself.
    faults.replyCodeFor[kSendSimEnrolEx] = 108;
    m_sim.setFaults(faults);
    EXPECT_EQ(m_transfer.SendUserToTalonisEx(user), -310);
    // Still the two boxes from the first part, since the count runs over the whole test.
    EXPECT_EQ(m_prompter.asked.size(), 2u);

    // Abort gives the SDK code.
    faults.replyCodeFor[kSendSimEnrolEx] = 100;
    m_sim.setFaults(faults);
    m_prompter.AnswerMessage(IDABORT);
    EXPECT_LT(m_transfer.SendUserToTalonisEx(user), 0);
    // Every enrolment in this test was refused, so the user must not have reached the store by any
    // of the sends.
    EXPECT_FALSE(Holds(4660));
}

TEST_F(UserSendTerminalTest, QuilletPlusRecordsSingleAndBatch) {
    m_sim.with(1, [](SimTerminal& t) {
        t.setDeviceType(16);
        return 0;
    });
    auto expected = [](uint8_t cardVersion) {
        std::array<uint8_t, 128> h{};
        Put32(&h[4], 4660);
        Put32(&h[8], kSendStart);
        Put32(&h[12], kSendExpiry);
        Put32(&h[16], 0xABCDEF);
        h[20] = 5;
        h[22] = 1;
        h[23] = cardVersion;
        Put16(&h[24], 1);
        Put16(&h[26], 2);
        Put32(&h[28], 0xFFFF0201u);
        Put16(&h[32], 2);
        Put16(&h[34], 0x1111);
        Put16(&h[36], 0x2222);
        h[38] = 0;
        h[39] = 1;
        return h;
    };
    auto stored = [this] {
        return m_sim.with(
            1, [](SimTerminal& t) { return t.state<portavia::sim::QLPlusUserStore>().users.at(4660); });
    };
    CUserData* user = SendTestUser().release();
    user->nTemplateNum = 3; // a third slot never goes to a Quillet Plus reader
    g_UserList.AddTail(user);
    ASSERT_EQ(m_transfer.SendUserToQLPlus(user), 0);
    auto first = stored();
    // The loader filled three slots, yet the record says 2 at offset 32 and carries 2 * 768 = 1536
    // template bytes.
    EXPECT_EQ(0, std::memcmp(first.header.data(), expected(21).data(), 128));
    EXPECT_EQ(first.templates.size(), 1536u);

    // In a batch the custom ID alone does not give 21, the card number does.
    const uint32_t ids[] = {4660};
    // The card number 0xABCDEF stays set, so version 21 is still expected; only the custom ID byte
    // at offset 20 turns to 0.
    user->nCardCustomID = 0;
    ASSERT_EQ(m_transfer.SendUsersToQLPlusBatch(ids, 1), 0);
    auto second = stored();
    auto batchExpected = expected(21);
    batchExpected[20] = 0;
    EXPECT_EQ(0, std::memcmp(second.header.data(), batchExpected.data(), 128));
    EXPECT_GE(Frames(kSendSimEnrolQLPlus), 2);
}

} // namespace

namespace {

// What a terminal holds after a send compares equal to the PC's record; synchronise resends an
// equal inactive user in place on an extended-header terminal and deletes only users the PC lacks.
TEST_F(UserSendTerminalTest, SentUsersCompareEqualAndInactiveOnesAreResentInPlace) {
    // The terminal's record can differ from the PC's user and still count as equal: 1.21 stores no
    // dates or card fields, and 1.3 and 1.4 store card version 21 where the PC has 0.
    for (const char* firmware : {"1.21", "1.3", "1.4"}) {
        SetFirmware(firmware);
        g_UserList.RemoveAll();
        CUserData* active = SendTestUser().release();
        CUserData* inactive = SendTestUser().release();
        inactive->nUserID = 4661;
        inactive->bActive = 0;
        for (CUserData* user : {active, inactive}) {
            g_UserList.AddTail(user);
            ASSERT_EQ(m_transfer.SendUserToTalonisEx(user), 0) << firmware;
        }
        m_sim.with(1, [](SimTerminal& t) {
            // Indexing creates the entry. The ID is little-endian at the start of the header, and
            // 77 fits its first byte.
            t.state<portavia::sim::UserStore>().users[77].header[0] = 77; // only on the device
            return 0;
        });
        m_transfer.m_bSyncAll = true;
        m_transfer.m_bSendChecked = false;
        // No send follows, so the deletion of user 77 happens during the marking itself. User 4661
        // is marked although equal, and must still be on the terminal because it is not deleted
        // first.
        ASSERT_EQ(m_transfer.MarkTalonisUsersEx(), 1) << firmware;
        EXPECT_EQ(active->nSendMark, 0) << firmware;
        EXPECT_EQ(inactive->nSendMark, 1) << firmware;
        EXPECT_TRUE(Holds(4661)) << firmware;
        EXPECT_FALSE(Holds(77)) << firmware;
    }
}

} // namespace
