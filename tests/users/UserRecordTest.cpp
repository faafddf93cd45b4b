// The user record, the hexadecimal rule, the user list and its index, the terminal level table.
#include "users/SecurityLevels.h"
#include "users/UserData.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

// Pins down the plain data rules of the user code: defaults and byte packing of a record,
// hexadecimal decoding, lookup in the user list, and conversion of reader security levels. The
// list finds records by ID through an index that does not see edits made directly to a record, so
// Refresh has to follow such an edit. Names are copied out to the caller, which lets another
// thread read them while records are being deleted.
TEST(UserRecord, NewRecordHasTheDefaults) {
    // The constructor takes the current time for the birthday and the custom dates, so the clock
    // is fixed just while the record is built and released before any check can fail.
    SetClock([] { return QDateTime(QDate(2024, 2, 15), QTime(10, 30)); });
    CUserData user;
    SetClock({});
    EXPECT_EQ(254, user.AccessGroup(1));
    for (int k = 2; k <= 4; ++k) {
        EXPECT_EQ(255, user.AccessGroup(k));
    }
    EXPECT_EQ(241, user.nAdminLevel);
    EXPECT_EQ(260, user.nTQSecurityLevel);
    EXPECT_EQ(1, user.bActive);
    EXPECT_EQ(1, user.bSendPrivateInfo);
    EXPECT_EQ(0xFFFF, user.nCompany);
    EXPECT_EQ(0xFFFF, user.nDepartment);
    EXPECT_EQ(0xFFFF, user.nTitle);
    EXPECT_EQ(QDateTime(QDate(2024, 2, 15), QTime(10, 30)), user.dtBirthday);
    EXPECT_EQ(user.dtBirthday, user.dtCustom4);
    EXPECT_EQ(QDateTime(QDate(1970, 1, 1), QTime(0, 0)), user.dtIssuingdate);
    EXPECT_EQ(QDateTime(QDate(2030, 12, 31), QTime(0, 0)), user.dtExpiredate);
    for (int k = 0; k < kTemplateSlots; ++k) {
        EXPECT_FALSE(user.pTemplate[k]);
    }
    EXPECT_FALSE(user.pWiegandData);
    EXPECT_EQ(nullptr, user.pRow);
}

TEST(UserRecord, AccessGroupsPackOneBytePerGroup) {
    CUserData user;
    user.SetAccessGroup(3, 7);
    // Group k occupies the byte at bit 8 * (k - 1). The default is 0xFFFFFFFE, and putting 7 in
    // group 3 replaces bits 16 to 23, giving 0xFF07FFFE.
    EXPECT_EQ(0xFF07FFFEu, user.nAccessGroup);
    // Without the cut to 0xFF, the ninth bit would spill into the byte of group 2.
    user.SetAccessGroup(1, 0x1FF); // kept to a byte
    EXPECT_EQ(0xFF, user.AccessGroup(1));
}

TEST(UserRecord, EncryptTemplateOfAnEmptySlotLeavesTheBuffer) {
    CUserData user;
    char out[kTemplateBytes];
    // The pattern makes any write visible. An empty slot still returns 1, so the result does not
    // tell a caller whether the buffer was filled.
    std::memset(out, 0x5A, sizeof out);
    EXPECT_EQ(1, user.EncryptTemplate(out, 2));
    for (char c : out) {
        ASSERT_EQ(0x5A, c);
    }
}

TEST(HexToBytes, DecodesEveryCharacterWithoutRejectingAny) {
    struct Case {
        const char* text;
        size_t length;
        std::vector<uint8_t> bytes;
    };
    // Each pair gives high * 16 + low, kept to 8 bits, and the low value is not limited to 15.
    // "G0" is 23 * 16 = 368, less 256 is 112, or 0x70. The length is passed separately because a
    // text may contain NUL.
    const Case cases[] = {
        {"0102030405060708", 16, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"ABCDEF", 6, {0xAB, 0xCD, 0xEF}},
        {"abcdef", 6, {0xAB, 0xCD, 0xEF}},
        {"\0"
         "1\0\0",
         4,
         {0x01, 0x00}},         // NUL counts as 0
        {"G0", 2, {0x70}},      // 'G' - '0' = 23, 23 * 16 kept to 8 bits
        {"0z", 2, {0x4A}},      // 'z' - '0' = 74
        {" 0", 2, {0x00}},      // ' ' - '0' = -16 kept to 8 bits, times 16 kept to 8 bits
        {"1", 1, {0x10, 0x00}}, // shorter text reads as padded with 0
    };
    for (const Case& c : cases) {
        // The 0xEE filling exposes bytes left unwritten. The output size decides how many bytes
        // are produced: "1" has to fill two.
        std::vector<uint8_t> out(c.bytes.size(), 0xEE);
        HexToBytes(c.text, c.length, out.data(), out.size());
        EXPECT_EQ(c.bytes, out) << c.text;
    }
}

TEST(UserRecord, WiegandTextDecodesIntoEightBytes) {
    CUserData user;
    // Nine pairs of digits, one more than the record keeps; the final FF must not disturb the
    // first eight bytes.
    user.strWiegandStr = QStringLiteral("0102030405060708FF");
    user.DecodeWiegand();
    ASSERT_TRUE(user.pWiegandData);
    for (int i = 0; i < kWiegandBytes; ++i) {
        EXPECT_EQ(i + 1, user.pWiegandData[i]);
    }
}

TEST(UserList, FindsTheRecordNearestTheHeadAndFollowsChanges) {
    CUserList list;
    auto* first = new CUserData;
    first->nUserID = 5;
    first->strUserName = QStringLiteral("first");
    auto* second = new CUserData;
    second->nUserID = 5;
    second->strUserName = QStringLiteral("second");
    auto* other = new CUserData;
    other->nUserID = 9;
    list.AddTail(first);
    // A second record with the same ID is accepted. Lookups give the one nearer the head until
    // that is removed.
    list.AddTail(second);
    list.AddTail(other);

    EXPECT_EQ(first, list.FindUserByID(5));
    EXPECT_EQ(nullptr, list.FindUserByID(6));
    QString name;
    EXPECT_TRUE(list.CopyUserName(5, &name));
    EXPECT_EQ(QStringLiteral("first"), name);

    // The pointer first is dead after this call, so the index must have moved on to second, the
    // remaining record with ID 5.
    EXPECT_TRUE(list.RemoveAndDelete(first));
    EXPECT_EQ(second, list.FindUserByID(5));
    EXPECT_TRUE(list.CopyUserName(5, &name));
    EXPECT_EQ(QStringLiteral("second"), name);

    // An edited ID and name follow once the list is told.
    other->nUserID = 4;
    other->strUserName = QStringLiteral("renamed");
    // Refresh has to drop the old key as well as add the new one: ID 9 must stop matching and ID 4
    // must start.
    list.Refresh(other);
    EXPECT_EQ(nullptr, list.FindUserByID(9));
    EXPECT_EQ(other, list.FindUserByID(4));
    EXPECT_TRUE(list.CopyUserName(4, &name));
    EXPECT_EQ(QStringLiteral("renamed"), name);
    EXPECT_EQ(2u, list.GetCount());

    // This record is on the stack and was never added. The list must refuse it without deleting
    // it.
    CUserData stranger;
    EXPECT_FALSE(list.RemoveAndDelete(&stranger));
}

TEST(UserList, NamesAreReadOnAnotherThreadWhileTheListChanges) {
    CUserList list;
    for (uint32_t id = 1; id <= 200; ++id) {
        auto* user = new CUserData;
        user->nUserID = id;
        user->strUserName = QStringLiteral("user %1").arg(id);
        list.AddTail(user);
    }
    std::thread reader([&list] {
        QString name;
        for (int round = 0; round < 2000; ++round) {
            const uint32_t id = uint32_t(round % 200) + 1;
            // A miss is fine, since the user may already be gone. A hit must give the complete
            // name belonging to that ID.
            if (list.CopyUserName(id, &name)) {
                ASSERT_EQ(QStringLiteral("user %1").arg(id), name);
            }
        }
    });
    // GetHead returns a bare pointer, which stays valid here because this thread alone removes
    // records.
    while (!list.IsEmpty()) {
        list.RemoveAndDelete(list.GetHead());
    }
    // The reader uses list by reference, so it must end before list is destroyed; destroying a
    // thread that was not joined would also terminate the program.
    reader.join();
}

TEST(SecurityLevels, ReaderLevelsConvertAsTheTableShows) {
    // Levels 0 and 10 share code 260, so the mapping is not a simple threshold: 9 and 11 on either
    // side of 10 give 261, and 12 gives 0.
    const std::pair<int, int> cases[] = {{0, 260}, {1, 261}, {2, 261},  {3, 261},  {5, 261}, {7, 261},
                                         {8, 261}, {9, 261}, {11, 261}, {10, 260}, {12, 0}};
    for (auto [level, code] : cases) {
        EXPECT_EQ(code, ReaderToTQSecurityLevel(level)) << level;
    }
}
