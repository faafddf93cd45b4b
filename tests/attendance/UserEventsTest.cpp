// Loading the T&A event kinds: the defaults seeded into an empty table, the map reloaded.
#include "tests/attendance/AttendanceTestSupport.h"

namespace {

// Each call opens the database file for that one statement, so the tests change and read the table
// apart from the code under test.
class UserEvents : public AttendanceTest {
  protected:
    void Exec(const std::string& sql) { RawDb(MainPath(), false).Exec(sql); }
    std::string Value(const std::string& sql) { return RawDb(MainPath(), false).Value(sql); }
};

TEST_F(UserEvents, NewDatabaseGetsTheFourDefaults) {
    ASSERT_TRUE(TnaCalculation::LoadTNAUserEvents(1));
    ASSERT_EQ(g_UserEventMap.GetCount(), 4);
    struct Expected {
        int index;
        const char* name;
        int tna, noWork, lateEarly, workTime;
    } expected[] = {
        {0, "출근", 1, 1, 0, 1}, {1, "퇴근", 2, 1, 0, 0}, {2, "외근", 3, 1, 1, 1}, {3, "복귀", 4, 1, 1, 0}};
    for (const Expected& e : expected) {
        const CUserEventData* kind = g_UserEventMap.Lookup(e.index);
        ASSERT_NE(kind, nullptr) << e.index;
        EXPECT_EQ(kind->strName, QString::fromUtf8(e.name));
        EXPECT_EQ(kind->nTNAEvent, e.tna);
        EXPECT_EQ(kind->bNoWork, e.noWork);
        EXPECT_EQ(kind->bUseLateEarly, e.lateEarly);
        EXPECT_EQ(kind->bUseCalculateWorkTime, e.workTime);
        EXPECT_EQ(GetUserEventName(e.index), QString::fromUtf8(e.name));
    }
    EXPECT_EQ(GetUserEventName(255), QString());
    // The map was checked above and this checks the table itself: each T&A event is its index plus
    // one.
    EXPECT_EQ(Value("SELECT group_concat(nIndex || ':' || nTNAEvent) FROM tb_userevent"), "0:1,1:2,2:3,3:4");
    // Loading again inserts nothing more.
    ASSERT_TRUE(TnaCalculation::LoadTNAUserEvents(1));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM tb_userevent"), "4");
}

// Seeding depends on the table being empty, not the map: the row with index 20 is skipped on
// loading but still keeps the defaults away.
TEST_F(UserEvents, StoredKindsAreLoadedAsTheyAre) {
    Exec("INSERT INTO tb_userevent (nIndex, strName, nTNAEvent, bNoWork, bUseLateEarly, "
         "bUseCalculateWorkTime) "
         "VALUES (20, 'far', 1, 0, 0, 0)");
    ASSERT_TRUE(TnaCalculation::LoadTNAUserEvents(1));
    EXPECT_EQ(g_UserEventMap.GetCount(), 0); // not seeded, and index 20 is not loaded
    Exec("INSERT INTO tb_userevent (nIndex, strName, nTNAEvent, bNoWork, bUseLateEarly, "
         "bUseCalculateWorkTime) "
         "VALUES (5, 'O''Brien''s key', 300, 0, 1, 0)");
    ASSERT_TRUE(TnaCalculation::LoadTNAUserEvents(1));
    ASSERT_EQ(g_UserEventMap.GetCount(), 1);
    // The stored 300 is not taken over; the loaded kind has 0 instead.
    EXPECT_EQ(g_UserEventMap.Lookup(5)->nTNAEvent, 0);
    EXPECT_EQ(g_UserEventMap.Lookup(5)->strName, QStringLiteral("O'Brien's key"));
    // A reload drops kinds that are gone from the table.
    Exec("DELETE FROM tb_userevent WHERE nIndex = 5");
    ASSERT_TRUE(TnaCalculation::LoadTNAUserEvents(1));
    // The row with index 20 is still stored, so the table is not empty and no defaults come back.
    EXPECT_EQ(g_UserEventMap.GetCount(), 0);
}

TEST_F(UserEvents, FailedSeedStoresNoDefaultAndTheNextLoadStoresAll) {
    // The trigger lets kinds 0 and 1 pass and aborts on kind 2, so the count of 0 below shows that
    // the seed is stored as a whole or not at all.
    Exec("CREATE TRIGGER fail_third_kind BEFORE INSERT ON tb_userevent WHEN NEW.nIndex = 2 BEGIN "
         "SELECT RAISE(ABORT, 'injected'); END");
    // The answer has to be ready before the load, which puts up its message while it runs.
    m_prompter.AnswerMessage(IDOK);
    EXPECT_FALSE(TnaCalculation::LoadTNAUserEvents(1));
    EXPECT_EQ(m_prompter.Messages(),
              QStringList{QStringLiteral("자료를 DB에 저장하는데 실패하였습니다: injected")});
    EXPECT_EQ(Value("SELECT COUNT(*) FROM tb_userevent"), "0");
    Exec("DROP TRIGGER fail_third_kind");
    ASSERT_TRUE(TnaCalculation::LoadTNAUserEvents(1));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM tb_userevent"), "4");
    EXPECT_EQ(g_UserEventMap.GetCount(), 4);
}

TEST_F(UserEvents, FailedReloadKeepsTheKindsLoadedBefore) {
    ASSERT_TRUE(TnaCalculation::LoadTNAUserEvents(1));
    // Without strName the reload fails. The four kinds must stay usable, so the map may be
    // replaced only after a successful read.
    Exec("ALTER TABLE tb_userevent RENAME COLUMN strName TO strOther");
    m_prompter.AnswerMessage(IDOK);
    EXPECT_FALSE(TnaCalculation::LoadTNAUserEvents(1));
    EXPECT_EQ(g_UserEventMap.GetCount(), 4);
    EXPECT_EQ(GetUserEventName(1), QStringLiteral("퇴근"));
}

} // namespace
