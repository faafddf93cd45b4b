/*
 * Checks that assigning or withdrawing a day's result keeps tb_logrowdata and the day object in
 * step. The fixture stores log rows for user 7 and mirrors them as entries of a CTnaDayData; a
 * test then calls AssignDayResult and reads the table back. A day with entries has its rows
 * updated, a day without entries gets one inserted row to carry the result. Failures are forced
 * with SQLite triggers, after which table and day must both look as before.
 */
#include "logs/reports/ReportResultAssign.h"
#include "tests/attendance/AttendanceTestSupport.h"

namespace {

class AssignResultTest : public AttendanceTest {
  protected:
    // A day of user 7 on 2008-04-07 whose log entries are the stored rows.
    std::unique_ptr<CTnaDayData> DayWithRows(int rows) {
        auto day = std::make_unique<CTnaDayData>();
        day->nUserID = 7;
        day->dtDayStart = MakeTnaTime(2008, 4, 7, 6);
        day->nInCode = 200;
        day->nOutCode = 200;
        for (int i = 0; i < rows; ++i) {
            StoreRow(7, 2, MakeTnaTime(2008, 4, 7, 8 + i));
        }
        RawDb db(MainPath(), false);
        // The indexes are read back from the table rather than assumed, so that the entries point
        // at rows that exist.
        for (const auto& row : db.Rows("SELECT nIndex FROM tb_logrowdata ORDER BY nIndex")) {
            auto entry = std::make_unique<CTnaLogData>();
            entry->nRowIndex = std::stoi(row[0]);
            entry->strKey = QString::number(entry->nRowIndex);
            entry->bInUse = 1;
            // The key is copied first: reading entry->strKey in the call that also moves entry
            // would depend on the order in which the arguments are evaluated.
            const QString key = entry->strKey;
            day->logs.SetAt(key, std::move(entry));
        }
        return day;
    }
    std::vector<std::vector<std::string>> Stored() {
        RawDb db(MainPath(), false);
        return db.Rows("SELECT nIndex, nUserEvent2, nUserID, strUserName, nCompany, nDeviceID, nUserEvent, "
                       "dtLogDateTime FROM tb_logrowdata ORDER BY nIndex");
    }
};

} // namespace

TEST_F(AssignResultTest, EveryRowOfTheDayCarriesTheResult) {
    auto day = DayWithRows(3);
    ASSERT_TRUE(AssignDayResult(*day, 9930, nullptr));
    EXPECT_EQ(day->nResult, 9930);
    EXPECT_EQ(day->nFlags, CTnaDayData::kFlagResultAssigned);
    const auto rows = Stored();
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& row : rows) {
        EXPECT_EQ(row[1], "9930");
    }
    // Withdrawn: zero everywhere, the admin-change bit stays.
    day->nFlags |= CTnaDayData::kFlagAdminChanged;
    ASSERT_TRUE(AssignDayResult(*day, 0, nullptr));
    EXPECT_EQ(day->nFlags, CTnaDayData::kFlagAdminChanged);
    EXPECT_EQ(day->nResult, 0);
    for (const auto& row : Stored()) {
        EXPECT_EQ(row[1], "0");
    }
}

TEST_F(AssignResultTest, DayWithoutRowsGetsOneRowThenUpdatesIt) {
    CUserData* user = AddUser(7, 0, QStringLiteral("O'Neil"));
    auto day = DayWithRows(0);
    ASSERT_TRUE(AssignDayResult(*day, 9932, user));
    auto rows = Stored();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][1], "9932");
    EXPECT_EQ(rows[0][3], "O'Neil"); // stored unchanged
    EXPECT_EQ(rows[0][4], "3");
    EXPECT_EQ(rows[0][5], "1");
    EXPECT_EQ(rows[0][6], "255");
    ASSERT_EQ(day->logs.GetCount(), 1);
    const CTnaLogData* entry = day->logs.Lookup(QString::fromStdString(rows[0][0]));
    ASSERT_NE(entry, nullptr);
    // The entry is keyed by the index of the inserted row but is not in use: it carries the result
    // and is no real log event.
    EXPECT_EQ(entry->bInUse, 0);
    EXPECT_EQ(entry->nDeviceID, 1);
    EXPECT_EQ(entry->dtLogTime, day->dtDayStart);

    // The first call left an entry in day->logs, so this one has a row to update and must not
    // insert again.
    ASSERT_TRUE(AssignDayResult(*day, 9920, user));
    rows = Stored();
    ASSERT_EQ(rows.size(), 1u); // no second row
    EXPECT_EQ(rows[0][1], "9920");
}

TEST_F(AssignResultTest, RemovedUserGetsAnEmptyNameAndNoCodes) {
    auto day = DayWithRows(0);
    ASSERT_TRUE(AssignDayResult(*day, 9926, nullptr));
    const auto rows = Stored();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][2], "7");
    EXPECT_EQ(rows[0][3], "");
    // Without a user record the company column holds 65535 instead of a code such as the 3 above.
    EXPECT_EQ(rows[0][4], "65535");
}

TEST_F(AssignResultTest, FailureAtTheSecondUpdateStoresNothing) {
    auto day = DayWithRows(3);
    // The trigger is tied to the second of three rows, so another row may already be updated when
    // the failure comes. The zeros checked below show that such an update is undone too.
    const std::string second = Stored()[1][0];
    {
        RawDb db(MainPath(), false);
        db.Exec("CREATE TRIGGER fail_second BEFORE UPDATE ON tb_logrowdata WHEN old.nIndex = " + second +
                " BEGIN SELECT RAISE(ABORT, 'injected'); END");
    }
    day->nFlags = CTnaDayData::kFlagAdminChanged;
    EXPECT_FALSE(AssignDayResult(*day, 9930, nullptr));
    EXPECT_EQ(day->nResult, 0);
    EXPECT_EQ(day->nFlags, CTnaDayData::kFlagAdminChanged);
    for (const auto& row : Stored()) {
        EXPECT_EQ(row[1], "0");
    }
    // An insert whose row cannot be stored leaves the day without a new entry.
    auto empty = std::make_unique<CTnaDayData>();
    empty->nUserID = 9;
    empty->dtDayStart = MakeTnaTime(2008, 4, 8, 6);
    {
        RawDb db(MainPath(), false);
        db.Exec(
            "CREATE TRIGGER fail_insert BEFORE INSERT ON tb_logrowdata BEGIN SELECT RAISE(ABORT, 'x'); END");
    }
    // The trigger on updates still exists but does not matter here, because a day without entries
    // leads to an insert.
    EXPECT_FALSE(AssignDayResult(*empty, 9930, nullptr));
    EXPECT_EQ(empty->logs.GetCount(), 0);
    EXPECT_EQ(Stored().size(), 3u);
}
