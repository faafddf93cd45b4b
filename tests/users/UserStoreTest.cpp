// The user store on a real database file: the load and its normalisations, insert, update, the
// deletes and the card step.
#include "UsersTestSupport.h"

#include "core/StringTable.h"

#include <algorithm>
#include <cstring>

namespace {

// Checks the user operations behind Ops() against a real SQLite file. A test usually puts records
// in with Store, InsertUser or a RawUserDb, runs one operation, and compares three places: the
// table rows read through RawUserDb, the records in g_UserList, and the calls noted by the grid,
// card, status and prompter doubles. Triggers created through RawUserDb make a chosen statement
// fail, which shows what is undone. Message box answers have to be queued in m_prompter before the
// operation that asks.
QDateTime At(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0) {
    return QDateTime(QDate(y, m, d), QTime(hh, mm, ss));
}

// Counts the statements run on the main database that start with a text.
class StatementCounter {
  public:
    // SQLite keeps one trace callback per connection, so a second counter alive at the same time
    // would replace the first. The object's address is registered as the context, so it must stay
    // in place until the destructor has run.
    explicit StatementCounter(std::string prefix) : m_prefix(std::move(prefix)) {
        sqlite3_trace_v2(g_MainDatabase.Handle(), SQLITE_TRACE_STMT, &StatementCounter::Trace, this);
    }
    // An empty mask and a null callback end the tracing before the object that the callback writes
    // to is gone.
    ~StatementCounter() { sqlite3_trace_v2(g_MainDatabase.Handle(), 0, nullptr, nullptr); }
    int count = 0;

  private:
    // SQLite calls this when a statement starts to run, so a prepared statement that runs twice
    // counts twice. It may also call it when a trigger starts, so counts are exact only on tables
    // without triggers.
    static int Trace(unsigned, void* context, void* statement, void*) {
        auto* self = static_cast<StatementCounter*>(context);
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        // sqlite3_sql can return null. The comparison is case-sensitive and covers the start of
        // the text only, so the prefix must be spelled as the store writes it.
        if (sql && std::strncmp(sql, self->m_prefix.c_str(), self->m_prefix.size()) == 0) {
            ++self->count;
        }
        return 0;
    }
    std::string m_prefix;
};

} // namespace

class UserStoreTest : public UsersTest {};

TEST_F(UserStoreTest, LoadAppliesTheNormalisationsToEveryRow) {
    // Rows stored with group 0 receive this group on load, which is why user 7 is expected with 4.
    g_DefaultRuleGroup = 4;
    {
        RawUserDb raw(MainPath());
        const char* insert =
            "INSERT INTO tb_userinfo (nUserID, nAdminLevel, nSecurityLevel, nTQSecurityLevel, "
            "nTNAGroup, dtIssuingdate, dtExpiredate, bUseWiegandStr, strWiegandStr) VALUES ";
        // The rows go in as 7, 2, 5, so the ascending order expected after the load cannot come
        // from the order of insertion.
        raw.Exec(std::string(insert) +
                 "(7, 0, 3, 0, 0, '2024-01-01 00:00:00', '2040-01-01 00:00:00', 1, '0102030405060708'),"
                 "(2, 240, 3, 263, 2, '2024-05-01 00:00:00', '2024-04-01 00:00:00', 0, '0102030405060708'),"
                 "(5, 17, 12, 0, 3, '2024-01-01 00:00:00', '2031-12-31 00:00:00', 0, '')");
        // Only user 5 gets a template row; the other two show what a load does without one.
        raw.Exec("INSERT INTO tb_template (nUserID, template1cs, template2cs, template2duress) VALUES "
                 "(5, 1234, 70000, 1)");
    }
    Ops().LoadUsers(1);
    ASSERT_EQ(3u, g_UserList.GetCount());
    std::vector<uint32_t> order;
    for (CUserData* user : g_UserList) {
        order.push_back(user->nUserID);
        EXPECT_EQ(1, user->bChecked);
        EXPECT_NE(0, user->nIndex);
    }
    EXPECT_EQ((std::vector<uint32_t>{2, 5, 7}), order);

    struct Expected {
        uint32_t id;
        int admin, tqLevel, tnaGroup;
        QDateTime expiry;
        bool wiegand;
    };
    // Admin levels 0 and 17 both become 241, while 240 stays. Terminal level 0 is filled in as 261
    // for reader 3, but the 263 already stored for user 2 is kept. An expiry of 2040 or one before
    // the issue date becomes 2030-12-31, whereas 2031-12-31 is still accepted.
    const Expected table[] = {
        {7, 241, 261, 4, At(2030, 12, 31), true},  // admin 0, level 0 from reader 3, group 0, expiry 2040
        {2, 240, 263, 2, At(2030, 12, 31), false}, // expiry before the issue date; flag 0: no block
        {5, 241, 0, 3, At(2031, 12, 31), false},   // reader 12 has no terminal level; the last expiry kept
    };
    for (const Expected& e : table) {
        CUserData* user = g_UserList.FindUserByID(e.id);
        ASSERT_NE(nullptr, user) << e.id;
        EXPECT_EQ(e.admin, user->nAdminLevel) << e.id;
        EXPECT_EQ(e.tqLevel, user->nTQSecurityLevel) << e.id;
        EXPECT_EQ(e.tnaGroup, user->nTNAGroup) << e.id;
        EXPECT_EQ(e.expiry, user->dtExpiredate) << e.id;
        // The block depends on the flag and not on the text: users 7 and 2 hold the same string,
        // and only user 7 has the flag set.
        EXPECT_EQ(e.wiegand, bool(user->pWiegandData)) << e.id;
    }
    const CUserData* wiegand = g_UserList.FindUserByID(7);
    for (int i = 0; i < kWiegandBytes; ++i) {
        // Two hex digits make one byte, so 0102030405060708 gives byte 0 the value 1 and byte 7
        // the value 8.
        EXPECT_EQ(i + 1, wiegand->pWiegandData[i]);
    }
    const CUserData* withTemplates = g_UserList.FindUserByID(5);
    EXPECT_EQ(1234, withTemplates->nChecksum[0]);
    // Only the low 16 bits of the stored checksum are kept: 70000 becomes 4464.
    EXPECT_EQ(70000 - 65536, withTemplates->nChecksum[1]);
    // The columns count from 1 and the arrays from 0, so template2duress belongs to slot 1.
    EXPECT_EQ(1, withTemplates->bDuress[1]);
    const CUserData* without = g_UserList.FindUserByID(2);
    for (int k = 0; k < kTemplateSlots; ++k) {
        // A user without a template row is still loaded, with zero checksums and no template
        // blocks.
        EXPECT_EQ(0, without->nChecksum[k]);
        EXPECT_EQ(0, without->bDuress[k]);
        EXPECT_FALSE(without->pTemplate[k]);
    }

    // A second load with the clear flag replaces the list and clears the grid.
    Ops().LoadUsers(1);
    EXPECT_EQ(3u, g_UserList.GetCount());
    EXPECT_EQ("clear", m_grid.calls.back());
}

TEST_F(UserStoreTest, EmptyTableLoadsAnEmptyList) {
    Ops().LoadUsers(1);
    EXPECT_TRUE(g_UserList.IsEmpty());
}

TEST_F(UserStoreTest, ALoadOfManyPagesListsEveryRowOnceInIdOrder) {
    {
        // 9,000 users (more than one page), a third with IDs above 2,147,483,647 (stored as
        // negative values).
        RawUserDb raw(MainPath());
        // Every third i is moved into the negative range: i = 3 is stored as -2147483645, which
        // reads back as the unsigned ID 2147483651.
        raw.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 9000) "
                 "INSERT INTO tb_userinfo (nUserID, strUserName) SELECT CASE WHEN i % 3 = 0 THEN "
                 "i - 2147483648 ELSE i END, 'u' || i FROM n");
    }
    Ops().LoadUsers(1);
    ASSERT_EQ(g_UserList.GetCount(), 9000u);
    std::vector<std::pair<int32_t, int32_t>> keys;
    for (const CUserData* user : g_UserList) {
        // The ID is turned back into the signed value of the column, because the list follows the
        // table's order, in which IDs above 2147483647 come first. Sorted as unsigned numbers they
        // would come last.
        keys.emplace_back(int32_t(user->nUserID), user->nIndex);
    }
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    // A row read twice at a page border would give the same ID and nIndex again. As the keys are
    // sorted, such a pair would be adjacent and be found here.
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
}

TEST_F(UserStoreTest, EveryColumnRoundTrips) {
    // Every member that is a column gets a value of its own; `u` keeps them for the comparison.
    auto fill = [](CUserData& u) {
        u.nUserID = 3000000000u;
        // Apostrophes, here and in other texts below, would break a statement that puts values
        // into SQL without quoting them; the Korean letter checks the text encoding.
        u.strUserName = QStringLiteral("O'Brien 김");
        u.bUseWiegandStr = 1;
        u.strWiegandStr = QStringLiteral("0a0b0c0d0e0f1011");
        u.nCompany = 2;
        u.nDepartment = 3;
        u.nTitle = 4;
        u.dtBirthday = At(1980, 6, 7);
        u.bGender = 1;
        u.strEMail = QStringLiteral("o'b@example.org");
        u.strPhone = QStringLiteral("02-123");
        u.strMobile = QStringLiteral("010-456");
        u.dtIssuingdate = At(2024, 1, 2);
        // Values that the load would normalise are avoided: this expiry lies after the issue date
        // and before the 2031 limit, and the admin level, terminal level and attendance group
        // below are ones a load leaves alone.
        u.dtExpiredate = At(2029, 3, 4, 13, 45, 10);
        u.bAutoDelete = 1;
        u.nAccessGroup = 0x04030201u;
        u.nCardNo = 4000000000u;
        u.nTemplateNum = 2;
        u.nSecurityLevel = 5;
        QString* customs[] = {&u.strCustom1, &u.strCustom2, &u.strCustom3, &u.strCustom4,
                              &u.strCustom5, &u.strCustom6, &u.strCustom7, &u.strCustom8};
        for (int i = 0; i < 8; ++i) {
            *customs[i] = QStringLiteral("it's %1").arg(i + 1);
        }
        u.nCustom1 = 11, u.nCustom2 = -12, u.nCustom3 = 13, u.nCustom4 = 14;
        u.dtCustom1 = At(2001, 1, 1), u.dtCustom2 = At(2002, 2, 2), u.dtCustom3 = At(2003, 3, 3);
        u.dtCustom4 = At(2004, 4, 4);
        u.bCustom1 = 1, u.bCustom2 = 0, u.bCustom3 = 1, u.bCustom4 = 1;
        u.bActive = 0;
        u.strTNACode = QStringLiteral("T'1");
        u.strUserPassword = QStringLiteral("1234");
        u.nAdminLevel = 240;
        u.nAuthLimit = 21, u.nAuthMinTerm = 22, u.nTQSecurityLevel = 264, u.nRFID = 23, u.nBypassID = 24;
        u.strUserMessage = QStringLiteral("안녕 'hi'");
        u.nMsgDuration = 31, u.nCountPerDay = 32, u.nImgChecksum = 33, u.bUseImage = 1, u.nTNAGroup = 34;
        u.nCardCustomID = 35, u.nCardVersion = 36;
    };
    CUserData u;
    fill(u);
    // A second record is filled because the list takes this one over and the load below replaces
    // it; u stays with the test for the comparison.
    auto user = std::make_unique<CUserData>();
    fill(*user);
    ASSERT_EQ(1, Ops().InsertUser(user.get()));
    // The insert succeeded and the list now holds the record, so the test gives up ownership.
    // Keeping it in the unique_ptr would delete it twice.
    CUserData* stored = user.release();
    EXPECT_EQ(stored, g_UserList.FindUserByID(3000000000u));
    {
        RawUserDb raw(MainPath());
        // Unsigned values are stored as the signed number with the same 32 bits: 3000000000 -
        // 4294967296 = -1294967296, and the card number 4000000000 gives -294967296 in the same
        // way.
        EXPECT_EQ("-1294967296", raw.Value("SELECT nUserID FROM tb_userinfo"));
        EXPECT_EQ("-294967296", raw.Value("SELECT nCardNo FROM tb_userinfo"));
        // A column that fill sets no value for is written as NULL.
        EXPECT_EQ("NULL", raw.Value("SELECT strAddress FROM tb_userinfo"));
    }

    Ops().LoadUsers(1);
    ASSERT_EQ(1u, g_UserList.GetCount());
    const CUserData& l = *g_UserList.GetHead();
    EXPECT_EQ(3000000000u, l.nUserID);
    EXPECT_EQ(u.strUserName, l.strUserName);
    EXPECT_EQ(1, l.bUseWiegandStr);
    EXPECT_EQ(u.strWiegandStr, l.strWiegandStr);
    ASSERT_TRUE(l.pWiegandData);
    EXPECT_EQ(0x0a, l.pWiegandData[0]);
    EXPECT_EQ(2, l.nCompany);
    EXPECT_EQ(3, l.nDepartment);
    EXPECT_EQ(4, l.nTitle);
    EXPECT_EQ(u.dtBirthday, l.dtBirthday);
    EXPECT_EQ(1, l.bGender);
    EXPECT_EQ(u.strEMail, l.strEMail);
    EXPECT_EQ(u.strPhone, l.strPhone);
    EXPECT_EQ(u.strMobile, l.strMobile);
    EXPECT_EQ(u.dtIssuingdate, l.dtIssuingdate);
    EXPECT_EQ(u.dtExpiredate, l.dtExpiredate);
    EXPECT_EQ(1, l.bAutoDelete);
    EXPECT_EQ(0x04030201u, l.nAccessGroup);
    EXPECT_EQ(4000000000u, l.nCardNo);
    EXPECT_EQ(2, l.nTemplateNum);
    EXPECT_EQ(5, l.nSecurityLevel);
    const QString* loadedCustoms[] = {&l.strCustom1, &l.strCustom2, &l.strCustom3, &l.strCustom4,
                                      &l.strCustom5, &l.strCustom6, &l.strCustom7, &l.strCustom8};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(QStringLiteral("it's %1").arg(i + 1), *loadedCustoms[i]);
    }
    EXPECT_EQ(11, l.nCustom1);
    EXPECT_EQ(-12, l.nCustom2);
    EXPECT_EQ(13, l.nCustom3);
    EXPECT_EQ(14, l.nCustom4);
    EXPECT_EQ(u.dtCustom1, l.dtCustom1);
    EXPECT_EQ(u.dtCustom2, l.dtCustom2);
    EXPECT_EQ(u.dtCustom3, l.dtCustom3);
    EXPECT_EQ(u.dtCustom4, l.dtCustom4);
    EXPECT_EQ(1, l.bCustom1);
    EXPECT_EQ(0, l.bCustom2);
    EXPECT_EQ(1, l.bCustom3);
    EXPECT_EQ(1, l.bCustom4);
    EXPECT_EQ(0, l.bActive);
    EXPECT_EQ(u.strTNACode, l.strTNACode);
    EXPECT_EQ(u.strUserPassword, l.strUserPassword);
    EXPECT_EQ(240, l.nAdminLevel);
    EXPECT_EQ(21, l.nAuthLimit);
    EXPECT_EQ(22, l.nAuthMinTerm);
    EXPECT_EQ(264, l.nTQSecurityLevel);
    EXPECT_EQ(23, l.nRFID);
    EXPECT_EQ(24, l.nBypassID);
    EXPECT_EQ(u.strUserMessage, l.strUserMessage);
    EXPECT_EQ(31, l.nMsgDuration);
    EXPECT_EQ(32, l.nCountPerDay);
    EXPECT_EQ(33, l.nImgChecksum);
    EXPECT_EQ(1, l.bUseImage);
    EXPECT_EQ(34, l.nTNAGroup);
    EXPECT_EQ(35, l.nCardCustomID);
    EXPECT_EQ(36, l.nCardVersion);
}

TEST_F(UserStoreTest, InsertingAnExistingIdReplacesBothRowsAndAddsNoRecord) {
    CUserData* first = Store(42, QStringLiteral("old"));
    // With a single non-zero byte in the slot, the checksum column holds just that byte's value,
    // 9, which makes the expected rows easy to follow.
    first->AllocTemplate(0)[0] = 9;
    ASSERT_EQ(1, Ops().SaveTemplates(first));

    auto again = MakeUser(42, QStringLiteral("new"));
    again->AllocTemplate(1)[0] = 3;
    // ID 42 is already listed, so the list keeps its first record and does not take this one. The
    // test must not release it here, unlike after an insert of a new ID.
    ASSERT_EQ(1, Ops().InsertUser(again.get()));
    EXPECT_EQ(1u, g_UserList.GetCount());
    EXPECT_EQ(first, g_UserList.FindUserByID(42));

    RawUserDb raw(MainPath());
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"new"}}),
              raw.Rows("SELECT strUserName FROM tb_userinfo"));
    // The old template in slot 0 is gone and not merged with the new one: its checksum is 0, and
    // only the new record's slot 1 has data.
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"", "0", "3"}}),
              raw.Rows("SELECT template1, template1cs, template2cs FROM tb_template"));
    // The record passed in receives the index of the new row, even though it is not the one in the
    // list.
    EXPECT_EQ(std::to_string(again->nIndex), raw.Value("SELECT nIndex FROM tb_userinfo"));
}

TEST_F(UserStoreTest, AFailedInsertKeepsTheOldRows) {
    CUserData* old = Store(42, QStringLiteral("old"));
    old->AllocTemplate(0)[0] = 9;
    ASSERT_EQ(1, Ops().SaveTemplates(old));
    {
        RawUserDb raw(MainPath());
        // Refuses the new user row. Anything InsertUser did to the old user and template rows
        // before that point has to be undone as well.
        raw.Exec(
            "CREATE TRIGGER no_new BEFORE INSERT ON tb_userinfo BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    auto again = MakeUser(42, QStringLiteral("new"));
    again->AllocTemplate(1)[0] = 3;
    m_prompter.AnswerMessage(IDOK);
    EXPECT_EQ(0, Ops().InsertUser(again.get()));
    // The message is the text of string 2204 followed by the error text from SQLite, here the one
    // given to RAISE.
    EXPECT_EQ(QStringList{LoadString(2204) + QStringLiteral(": refused")}, m_prompter.Messages());
    // No row was stored, so the record keeps index 0 and does not look like a stored one.
    EXPECT_EQ(0, again->nIndex);

    RawUserDb raw(MainPath());
    EXPECT_EQ("old", raw.Value("SELECT strUserName FROM tb_userinfo"));
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"9", "0"}}),
              raw.Rows("SELECT template1cs, template2cs FROM tb_template"));
}

TEST_F(UserStoreTest, UpdateStoresTheIssueDayAndTheExpiryTimeWithTheTemplates) {
    CUserData* user = Store(10);
    // The issue date is cut to the day, so 15:16:17 is stored as 00:00:00, while the expiry below
    // keeps its 07:08:09.
    user->dtIssuingdate = At(2024, 3, 1, 15, 16, 17);
    user->dtExpiredate = At(2028, 5, 6, 7, 8, 9);
    user->strUserName = QStringLiteral("it's me");
    // Slot 2 is column template3. The value 200 also shows that bytes are summed as unsigned; a
    // signed char would count it as -56.
    user->AllocTemplate(2)[5] = 200;
    ASSERT_EQ(1, Ops().UpdateUser(user));

    RawUserDb raw(MainPath());
    EXPECT_EQ(
        (std::vector<std::vector<std::string>>{{"2024-03-01 00:00:00", "2028-05-06 07:08:09", "it's me"}}),
        raw.Rows("SELECT dtIssuingdate, dtExpiredate, strUserName FROM tb_userinfo"));
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"10", "200"}}),
              raw.Rows("SELECT nUserID, template3cs FROM tb_template"));
    QString name;
    EXPECT_TRUE(g_UserList.CopyUserName(10, &name));
    EXPECT_EQ(QStringLiteral("it's me"), name);
}

TEST_F(UserStoreTest, UpdateWithANewIdMovesTheTemplateRowAndAFailureKeepsBoth) {
    CUserData* user = Store(10);
    user->AllocTemplate(0)[0] = 1;
    ASSERT_EQ(1, Ops().SaveTemplates(user));
    // With pRow set, the update is expected to reach the grid as a refresh of this user's row.
    user->pRow = user;

    // The record already carries the new ID when UpdateUser runs, so the old one is passed
    // separately; the stored rows can only be found under 10.
    user->nUserID = 11;
    ASSERT_EQ(1, Ops().UpdateUser(user, 10));
    EXPECT_EQ(user, g_UserList.FindUserByID(11));
    EXPECT_EQ(nullptr, g_UserList.FindUserByID(10));
    EXPECT_EQ("refresh 11", m_grid.calls.back());
    {
        RawUserDb raw(MainPath());
        EXPECT_EQ((std::vector<std::vector<std::string>>{{"11"}}),
                  raw.Rows("SELECT nUserID FROM tb_template"));
        // This time the user row is accepted and the template row refused, so a user row that was
        // already written has to be rolled back.
        raw.Exec(
            "CREATE TRIGGER no_templates BEFORE UPDATE ON tb_template BEGIN SELECT RAISE(ABORT, 'x'); END");
    }

    // The template write fails: the user row keeps its stored name and the templates their bytes.
    user->strUserName = QStringLiteral("changed");
    user->pTemplate[0][0] = 2;
    m_prompter.AnswerMessage(IDOK);
    EXPECT_EQ(0, Ops().UpdateUser(user, 11));
    EXPECT_EQ(QStringList{LoadString(2204) + QStringLiteral(": x")}, m_prompter.Messages());
    RawUserDb raw(MainPath());
    EXPECT_EQ("user 10", raw.Value("SELECT strUserName FROM tb_userinfo"));
    EXPECT_EQ("1", raw.Value("SELECT template1cs FROM tb_template"));
    // The checksum in memory follows the stored template and not the edited bytes: slot 0 now
    // holds 2, but nChecksum stays 1 because the write failed.
    EXPECT_EQ(1, user->nChecksum[0]);
}

TEST_F(UserStoreTest, CardStepFollowsTheUser) {
    // No card: the card list is untouched.
    Store(1);
    EXPECT_EQ(0, m_cards.saves);

    // A new card carries the user's number, dates, name and active flag.
    auto user = MakeUser(2, QStringLiteral("card holder"));
    user->nCardNo = 3000000001u;
    user->dtIssuingdate = At(2024, 1, 5);
    user->dtExpiredate = At(2027, 2, 3, 4, 5, 6);
    user->bActive = 0;
    ASSERT_EQ(1, Ops().InsertUser(user.get()));
    CUserData* holder = user.release();
    ASSERT_EQ(1, m_cards.saves);
    EXPECT_TRUE(m_cards.lastSavedNew);
    // The pointer is used again after the update below, which relies on the update changing this
    // card object and not replacing it.
    const CCardData* card = m_cards.FindCard(3000000001u);
    ASSERT_NE(nullptr, card);
    EXPECT_EQ(2u, card->nUserID);
    EXPECT_EQ(At(2024, 1, 5), card->dtIssuingDate);
    EXPECT_EQ(At(2027, 2, 3, 4, 5, 6), card->dtExpireDate);
    EXPECT_EQ(QStringLiteral("card holder"), card->strUserName);
    EXPECT_EQ(0, card->bActive);

    // A found card with a pending command is issued today and its command cleared.
    m_cards.cards[3000000001u]->nCommand = 3;
    m_cards.cards[3000000001u]->strCommandName = QStringLiteral("pending");
    ASSERT_EQ(1, Ops().UpdateUser(holder));
    EXPECT_FALSE(m_cards.lastSavedNew);
    // The user's issue date of 2024-01-05 is not used here, since the pending command makes the
    // card count as issued now. The comparison is exact, so it needs CurrentDateTime to give the
    // same value in both places.
    EXPECT_EQ(CurrentDateTime(), card->dtIssuingDate);
    EXPECT_EQ(0, card->nCommand);
    EXPECT_TRUE(card->strCommandName.isEmpty());
}

TEST_F(UserStoreTest, CheckedUsersGoInStatementsOfAtMostTwentyIds) {
    for (uint32_t id = 1; id <= 46; ++id) {
        // 45 of the 46 users are checked, which takes three statements of 20, 20 and 5 IDs.
        Store(id)->bChecked = id != 46;
    }
    {
        // The block ends this counter before the next one is created. If they overlapped, the
        // destructor of the first would switch off the trace of the second.
        StatementCounter deletes("DELETE FROM tb_userinfo");
        m_prompter.AnswerMessage(IDOK);
        EXPECT_EQ(1, Ops().DeleteCheckedUsers());
        EXPECT_EQ(3, deletes.count);
    }
    EXPECT_EQ(1u, g_UserList.GetCount());
    EXPECT_EQ("1", RawUserDb(MainPath()).Value("SELECT count(*) FROM tb_userinfo"));
    // With no checked user left, the text shows the total alone.
    EXPECT_EQ(QStringLiteral("전체 사용자: 1"), m_grid.statusText);

    g_UserList.GetHead()->bChecked = 1;
    StatementCounter deletes("DELETE FROM tb_userinfo");
    m_prompter.AnswerMessage(IDOK);
    EXPECT_EQ(1, Ops().DeleteCheckedUsers());
    EXPECT_EQ(1, deletes.count);
    EXPECT_TRUE(g_UserList.IsEmpty());
}

TEST_F(UserStoreTest, NothingCheckedOrCancelDeletesNothing) {
    Store(1)->bChecked = 0;
    EXPECT_EQ(0, Ops().DeleteCheckedUsers());
    EXPECT_EQ((std::vector<int>{2200}), m_status.ids);
    EXPECT_EQ(2000, m_status.lastMilliseconds);

    g_UserList.GetHead()->bChecked = 1;
    m_prompter.AnswerMessage(IDCANCEL);
    // The result is 1 although nothing was deleted: 0 is returned when no user is checked, so 1
    // does not prove that a user is gone.
    EXPECT_EQ(1, Ops().DeleteCheckedUsers());
    EXPECT_EQ(1u, g_UserList.GetCount());
}

TEST_F(UserStoreTest, AFailedDeleteStatementReloadsWhatTheDatabaseHolds) {
    // 25 checked users make two statements, IDs 1 to 20 and 21 to 25. User 3 has a template row,
    // so the cleanup after the successful first statement can be checked.
    for (uint32_t id = 1; id <= 25; ++id) {
        CUserData* user = Store(id);
        user->bChecked = 1;
        if (id == 3) {
            user->AllocTemplate(0)[0] = 1;
            Ops().SaveTemplates(user);
        }
    }
    {
        RawUserDb raw(MainPath());
        // The second statement (users 21-25) fails.
        raw.Exec("CREATE TRIGGER keep_22 BEFORE DELETE ON tb_userinfo WHEN old.nUserID=22 "
                 "BEGIN SELECT RAISE(ABORT, 'kept'); END");
        raw.Exec("INSERT INTO tb_template (nUserID, template1cs) VALUES (999, 5)");
    }
    // Two boxes appear, the question before the delete and the error after it, and each needs its
    // own answer.
    m_prompter.AnswerMessage(IDOK);
    m_prompter.AnswerMessage(IDOK);
    EXPECT_EQ(1, Ops().DeleteCheckedUsers());
    EXPECT_EQ((QStringList{LoadString(2018), LoadString(2229)}), m_prompter.Messages());
    EXPECT_EQ((std::vector<int>{2230}), m_status.ids);
    std::vector<uint32_t> left;
    for (CUserData* user : g_UserList) {
        left.push_back(user->nUserID);
    }
    // ABORT undoes the failing statement as a whole, so 21, 23, 24 and 25 stay along with 22. The
    // first statement's deletes remain in force.
    EXPECT_EQ((std::vector<uint32_t>{21, 22, 23, 24, 25}), left);
    // Orphan templates went (user 3's and the stray row).
    EXPECT_EQ("0", RawUserDb(MainPath()).Value("SELECT count(*) FROM tb_template"));
    EXPECT_NE(m_grid.calls.end(), std::find(m_grid.calls.begin(), m_grid.calls.end(), "refresh all"));
    // The wait state has to end on the failure path too, as the last call after the refresh.
    EXPECT_EQ("wait off", m_grid.calls.back());
}

TEST_F(UserStoreTest, DeleteUserRemovesRowsRecordAndGridRow) {
    CUserData* user = Store(8);
    user->AllocTemplate(0)[0] = 1;
    Ops().SaveTemplates(user);
    // A null user is refused with 0 before anything is touched.
    EXPECT_EQ(0, Ops().DeleteUser(nullptr));
    EXPECT_EQ(1, Ops().DeleteUser(user));
    EXPECT_TRUE(g_UserList.IsEmpty());
    EXPECT_EQ("remove 8", m_grid.calls.back());
    RawUserDb raw(MainPath());
    EXPECT_EQ("0", raw.Value("SELECT count(*) FROM tb_userinfo"));
    EXPECT_EQ("0", raw.Value("SELECT count(*) FROM tb_template"));
}

TEST_F(UserStoreTest, UserCountShowsOnlyWithTheUserView) {
    Store(1)->bChecked = 1;
    Store(2);
    Store(3)->bChecked = 1;
    Ops().ShowUserCount();
    EXPECT_EQ(QStringLiteral("체크된 사용자: 2 / 전체 사용자: 3"), m_grid.statusText);
    // Cleared first, so that text left over from the call above cannot hide or imitate a new one.
    m_grid.statusText.clear();
    m_grid.userViewShown = false;
    Ops().ShowUserCount();
    EXPECT_TRUE(m_grid.statusText.isEmpty());
}

namespace {

// Plays the part of the edit dialog. With answer true, Run fills in the record as a person
// pressing OK would; with false it leaves the record alone. SetUser has to come before Run, which
// writes through the stored pointer, and the editor does not own that record.
class ScriptedEditor : public IUserEditor {
  public:
    void SetUser(CUserData* u) override { user = u; }
    void ClearPendingCardWords() override { cleared = true; }
    void SetCustomFieldSettings(const void*) override {}
    bool Run() override {
        if (answer) {
            user->nUserID = 77;
            user->strUserName = QStringLiteral("added");
        }
        return answer;
    }
    bool AppliedToAll() const override { return false; }
    CUserData* user = nullptr;
    bool cleared = false;
    bool answer = true;
};

} // namespace

TEST_F(UserStoreTest, AddUserStoresTheEditedRecordOrDropsIt) {
    ScriptedEditor editor;
    // Only the address is handed over, so the editor must live through both AddUser calls.
    Ops().SetUserEditor(&editor);
    int customFieldLoads = 0;
    Ops().loadCustomFieldsHook = [&] { ++customFieldLoads; };

    editor.answer = false;
    Ops().AddUser();
    EXPECT_TRUE(g_UserList.IsEmpty());
    // After a cancel the new record is dropped and the custom fields are not loaded again.
    EXPECT_EQ(0, customFieldLoads);

    editor.answer = true;
    Ops().AddUser();
    EXPECT_TRUE(editor.cleared);
    ASSERT_EQ(1u, g_UserList.GetCount());
    EXPECT_EQ(QStringLiteral("added"), g_UserList.FindUserByID(77)->strUserName);
    EXPECT_EQ(1, customFieldLoads);
    // The grid's record is not cleared between the two runs, so this is the complete sequence of
    // both. The new row is added before the grid is repopulated, and the scroll position is set
    // last.
    EXPECT_EQ((std::vector<std::string>{"top 7", "custom columns", "add 77", "repopulate", "top 7"}),
              m_grid.calls);
}

TEST_F(UserStoreTest, TheAccessModelSwitchClearsEveryListedUsersGroups) {
    Store(1);
    // Gives one user a non-zero group value, so that the zeros checked below are the work of the
    // hook for at least this record.
    Store(2)->SetAccessGroup(2, 9);
    // Sets the hook that the option code calls. The ASSERT_TRUE after it ends the test if the hook
    // is still empty, before the call is made.
    InstallUserListHooks();
    ASSERT_TRUE(TemplateOptions().ClearClassicAccessGroups);
    TemplateOptions().ClearClassicAccessGroups();
    for (const CUserData* user : g_UserList) {
        EXPECT_EQ(0u, user->nAccessGroup);
    }
}
