// The refresh through SQLite: stored logs converted into T&A rows and marked, the rebuild of a period,
// failures, the filters and the empty days.
#include "tests/attendance/AttendanceTestSupport.h"

#include <QSettings>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <random>

namespace {

int64_t CacheSize() {
    sqlite3_stmt* stmt = nullptr;
    int64_t size = 0;
    if (sqlite3_prepare_v2(g_MainDatabase.Handle(), "PRAGMA cache_size", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        size = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
    return size;
}

class Conversion : public AttendanceTest {
  protected:
    void SetUp() override {
        AttendanceTest::SetUp();
        g_RuleCodeMap.AddCopy(RuleA(1));
        g_RuleGroupMap.AddCopy(GroupOf(1, 1));
        g_DefaultRuleGroup = 1;
        AddDefaultEvents();
        SetPeriod(2008, 3, 3, 2008, 3, 7);
    }

    std::string Value(const std::string& sql) { return RawDb(MainPath(), false).Value(sql); }
    int Count(const std::string& sql) { return std::stoi(Value(sql)); }
    int Rows() { return Count("SELECT COUNT(*) FROM tb_logrowdata"); }
    int Marked() { return Count("SELECT COUNT(*) FROM tb_reportslist WHERE bAdminCheck = 1"); }

    // The day records and summaries as text, for comparing two refreshes; with rowKeys, each log entry
    // also names the T&A row it came from.
    std::string Dump(bool rowKeys = false) const { return DumpOf(calc, rowKeys); }
    static std::string DumpOf(const TnaCalculation& calc, bool rowKeys = false) {
        std::string out;
        calc.DayRecordMap.ForEach([&out, rowKeys](const QString& key, const CTnaDayData& d) {
            out += key.toStdString() + " " + TnaTimeText(d.dtInTime).toStdString() + " " +
                   TnaTimeText(d.dtOutTime).toStdString() + " " + std::to_string(d.nInCode) + "/" +
                   std::to_string(d.nOutCode) + " " + std::to_string(d.nWorkTime) + " " +
                   std::to_string(d.nOverTime) + " entries";
            std::vector<std::string> entries;
            d.logs.ForEach([&entries, rowKeys](const QString& entryKey, const CTnaLogData& e) {
                entries.push_back((rowKeys ? entryKey.toStdString() + ":" : std::string()) +
                                  TnaTimeText(e.dtLogTime).toStdString() + "@" + std::to_string(e.nDeviceID));
            });
            std::sort(entries.begin(), entries.end());
            for (const auto& e : entries) {
                out += " " + e;
            }
            out += "\n";
        });
        for (const auto* map : {&calc.DateSummaryMap, &calc.UserSummaryMap}) {
            map->ForEach([&out](const QString& key, const CTnaEventData& s) {
                out += key.toStdString() + " " + std::to_string(s.nLateDays) + " " +
                       std::to_string(s.nEarlyLeaveDays) + " " + std::to_string(s.nAbsentDays) + " " +
                       std::to_string(s.nWorkDays) + " " + std::to_string(s.nWorkTotal) + " " +
                       std::to_string(s.nLateTotal) + "\n";
            });
        }
        return out;
    }
};

TEST_F(Conversion, RefreshConvertsEachAttendanceLogOnceAndFillsTheGrids) {
    AddUser(1);
    AddUser(2);
    StoreLog(1, 2, 2008, 3, 5, 8, 55, 0, 55);
    StoreLog(1, 2, 2008, 3, 5, 18, 30, 0, 39);
    StoreLog(1, 2, 2008, 3, 5, 12, 0, 0, 1);         // not an attendance event
    StoreLog(2, 3, 2008, 3, 5, 9, 10, 0, 98, 11, 2); // a terminal's log with its T&A key
    calc.RefreshReports();

    EXPECT_EQ(Rows(), 3);
    EXPECT_EQ(Marked(), 3);
    EXPECT_EQ(Value("SELECT bAdminCheck FROM tb_reportslist WHERE nEvent = 1"), "0");
    RawDb db(MainPath(), false);
    const auto rows = db.Rows("SELECT r.nLogIndex = l.nIndex, r.nUserID, r.strUserName, r.nCompany, "
                              "r.nDepartment, r.nTitle, r.nDeviceID, "
                              "r.dtLogDateTime, r.dtTNADate, r.dtTNATime, r.nEvent, r.nUserEvent, "
                              "r.nUserEvent2, r.bAdminCheck FROM "
                              "tb_logrowdata r JOIN tb_reportslist l ON l.nIndex = r.nLogIndex ORDER BY "
                              "r.nUserID, r.dtLogDateTime");
    ASSERT_EQ(rows.size(), 3u);
    const std::vector<std::string> first = {"1",
                                            "1",
                                            "User 1",
                                            "3",
                                            "4",
                                            "5",
                                            "2",
                                            "2008-03-05 08:55:00",
                                            "2008-03-05 08:55:00",
                                            "2008-03-05 08:55:00",
                                            "0",
                                            "255",
                                            "0",
                                            "0"};
    EXPECT_EQ(rows[0], first);
    EXPECT_EQ(rows[2][11], "2"); // nUserEvent from the terminal's key

    const CTnaDayData* day = Day("20080305", 1);
    ASSERT_NE(day, nullptr);
    EXPECT_EQ(day->dtInTime, MakeTnaTime(2008, 3, 5, 8, 55));
    EXPECT_EQ(day->nWorkTime, 835);
    EXPECT_EQ(calc.DayRecordMap.GetCount(), 10); // two users, five days
    const std::vector<std::string> calls = {"take controls", "fill day",    "fill daily summary",
                                            "fill summary",  "report kind", "write controls"};
    EXPECT_EQ(sink.calls, calls);
    ASSERT_FALSE(popups.progress.empty());
    EXPECT_EQ(popups.progressIds.front(), 9014);
    EXPECT_EQ(popups.progress.front(), 0);
    EXPECT_EQ(slept, 100);
    EXPECT_GE(popups.hides, 1);
    EXPECT_TRUE(popups.statuses.empty());
    EXPECT_EQ(theApp.ReportStart, calc.m_dtPeriodStart);

    // Nothing new: nothing converted again.
    calc.RefreshReports();
    EXPECT_EQ(Rows(), 3);
}

TEST_F(Conversion, ReaderTypesDecideTheRowOrTheSkip) {
    AddUser(1);
    struct Case {
        int type;
        const char* in;
        const char* out;
        uint32_t device;
        uint32_t source;
        uint16_t key;
        bool row;
        int event, userEvent;
    } cases[] = {
        {0, "5", "", 5, 1, 255, true, 0, 255}, {0, "5", "", 9, 1, 255, false, 0, 0},
        {0, "", "", 9, 11, 1, true, 0, 1},     {1, "5", "6", 5, 1, 255, true, 1, 255},
        {1, "5", "6", 6, 11, 3, true, 2, 3},   {1, "5", "6", 7, 1, 255, false, 0, 0},
        {2, "", "", 8, 11, 3, true, 3, 3},     {2, "0x5", "", 6, 11, 3, false, 0, 0},
        {4, "5", "6", 9, 11, 3, true, 0, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " device " << c.device);
        RawDb(MainPath(), false).Exec("DELETE FROM tb_logrowdata; DELETE FROM tb_reportslist;");
        CTnaRuleData rule = RuleA(1);
        rule.nReaderType = c.type;
        rule.strReaderSet1 = QString::fromLatin1(c.in);
        rule.strReaderSet2 = QString::fromLatin1(c.out);
        g_RuleCodeMap.AddCopy(rule);
        StoreLog(1, c.device, 2008, 3, 5, 9, 0, 0, 55, c.source, c.key);
        calc.RefreshReports();
        EXPECT_EQ(Marked(), 1); // a skipped log is taken over too
        ASSERT_EQ(Rows(), c.row ? 1 : 0);
        if (c.row) {
            EXPECT_EQ(Value("SELECT nEvent FROM tb_logrowdata"), std::to_string(c.event));
            EXPECT_EQ(Value("SELECT nUserEvent FROM tb_logrowdata"), std::to_string(c.userEvent));
        }
    }
}

TEST_F(Conversion, LogOfAnUnknownUserStaysUnconverted) {
    AddUser(1);
    StoreLog(999, 2, 2008, 3, 5, 9, 0);
    calc.RefreshReports();
    calc.RefreshReports();
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(Marked(), 0);
    EXPECT_TRUE(popups.statuses.empty());
    // Without a log there is nothing to convert: a failure is shown.
    EXPECT_FALSE(calc.InsertTNARow(nullptr));
    EXPECT_EQ(popups.statuses, (std::vector<std::pair<int, int>>{{2188, 2000}}));
}

TEST_F(Conversion, RestrictedAccountConvertsAndSeesItsOwnLogsOnly) {
    theApp.m_nViewAuthority = 0x20000;
    for (uint32_t id : {1u, 2u, 3u}) {
        AddUser(id);
        StoreLog(id, 2, 2008, 3, 5, 9, 0);
    }
    calc.m_strUserIDFilter = QStringLiteral("2");
    calc.RefreshReports();
    EXPECT_EQ(calc.m_nUserIDFilter, 2u);
    EXPECT_EQ(Value("SELECT group_concat(nUserID) FROM tb_reportslist WHERE bAdminCheck = 1"), "2");
    EXPECT_EQ(calc.DayRecordMap.GetCount(), 5);
    EXPECT_NE(Day("20080305", 2), nullptr);
}

TEST_F(Conversion, UsersAreConvertedInBatchesUpToTheLastOne) {
    for (int users : {21, 22, 43}) {
        SCOPED_TRACE(users);
        RawDb(MainPath(), false).Exec("DELETE FROM tb_logrowdata; DELETE FROM tb_reportslist;");
        g_UserList.RemoveAll();
        for (int id = 1; id <= users; ++id) {
            AddUser(uint32_t(id));
            StoreLog(uint32_t(id), 2, 2008, 3, 4, 9, 0);
        }
        calc.RefreshReports();
        EXPECT_EQ(Rows(), users);
        EXPECT_EQ(Marked(), users);
        EXPECT_EQ(Count("SELECT COUNT(DISTINCT nUserID) FROM tb_logrowdata"), users);
    }
}

TEST_F(Conversion, LogOfTheDayAfterTheEndIsConvertedButNotReported) {
    AddUser(1);
    StoreLog(1, 2, 2008, 3, 8, 23, 30);
    StoreLog(1, 2, 2008, 3, 9, 0, 30); // after the day after the end: left for a later period
    calc.RefreshReports();
    EXPECT_EQ(Marked(), 1);
    EXPECT_EQ(Value("SELECT dtLogDateTime FROM tb_logrowdata"), "2008-03-08 23:30:00");
    EXPECT_EQ(Day("20080308", 1), nullptr);
    EXPECT_EQ(calc.DayRecordMap.GetCount(), 5);
}

TEST_F(Conversion, NameFilterSelectsRowsAndEmptyDays) {
    AddUser(1, 0, QStringLiteral("Kim Minsu"));
    AddUser(2, 0, QStringLiteral("Lee Jaeho"));
    StoreLog(1, 2, 2008, 3, 5, 9, 0);
    StoreLog(2, 2, 2008, 3, 5, 9, 0);
    calc.m_strUserNameFilter = QStringLiteral("Min");
    calc.RefreshReports();
    EXPECT_EQ(Rows(), 2); // the filter does not limit the conversion
    EXPECT_EQ(calc.DayRecordMap.GetCount(), 5);
    calc.DayRecordMap.ForEach([](const QString& key, const CTnaDayData&) {
        EXPECT_TRUE(key.endsWith(QStringLiteral("-0000000001")));
    });
    // The users' names are compared with their letter case.
    calc.m_strUserNameFilter = QStringLiteral("min");
    ASSERT_TRUE(calc.QueryTNARows());
    EXPECT_EQ(calc.DayRecordMap.GetCount(), 1); // the day of the row the LIKE of the rows matched
}

TEST_F(Conversion, ActiveUsersGetEveryDayOfThePeriod) {
    SetPeriod(2008, 3, 3, 2008, 3, 9);
    CHolidayData holiday;
    holiday.nIndex = 1;
    holiday.dtDate = 3 << 8 | 5;
    g_HolidayMap.AddCopy(holiday);
    g_RuleGroupMap.Lookup(1)->nMonthlyScheduleCode = 1;
    g_MonthlyScheduleMap.Lookup(1)->field[13] = 1; // second week, Saturday: 2008-03-08
    AddUser(1);
    AddUser(2)->bActive = 0;
    calc.RefreshReports();
    ASSERT_EQ(calc.DayRecordMap.GetCount(), 7);
    for (int d = 3; d <= 9; ++d) {
        const QString date = QStringLiteral("200803%1").arg(d, 2, 10, QLatin1Char('0'));
        const CTnaDayData* day = Day(date.toLatin1().constData(), 1);
        ASSERT_NE(day, nullptr);
        const int expected = d == 5 || d == 8 ? 250 : 200;
        EXPECT_EQ(day->nInCode, expected) << d;
        EXPECT_EQ(day->nOutCode, expected) << d;
        EXPECT_EQ(day->dtDayStart, MakeTnaTime(2008, 3, d, 6, 0));
    }
    EXPECT_EQ(UserSummary(1)->nAbsentDays, 5);
}

TEST_F(Conversion, PeriodAndRuleChecksStopBeforeAnything) {
    AddUser(1);
    StoreLog(1, 2, 2008, 1, 15, 9, 0);
    SetPeriod(2008, 1, 1, 2008, 4, 1); // 91 days
    calc.RefreshReports();
    ASSERT_EQ(popups.statuses.size(), 1u);
    EXPECT_EQ(popups.statuses[0], std::make_pair(9012, 2000));
    EXPECT_EQ(Marked(), 0);
    EXPECT_NE(theApp.ReportStart, calc.m_dtPeriodStart);

    SetPeriod(2008, 1, 1, 2008, 3, 31); // 90 days
    calc.RefreshReports();
    EXPECT_EQ(Marked(), 1);
    EXPECT_EQ(theApp.ReportStart, calc.m_dtPeriodStart);
    EXPECT_EQ(theApp.ReportEnd, calc.m_dtPeriodEnd);

    SetPeriod(2008, 3, 5, 2008, 3, 4);
    m_prompter.AnswerMessage(IDOK);
    calc.RefreshReports();
    g_MonthlyScheduleMap.RemoveAll();
    SetPeriod(2008, 3, 3, 2008, 3, 7);
    m_prompter.AnswerMessage(IDOK);
    calc.RefreshReports();
    const QStringList asked = m_prompter.Messages();
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0], QStringLiteral("종료 시점은 시작 시점보다 나중이어야 합니다"));
    EXPECT_EQ(asked[1], QStringLiteral("근태 관리 규칙이 올바르지 않습니다.."));
}

TEST_F(Conversion, RebuildAllTwiceKeepsTheRowsOfOneRebuild) {
    AddUser(1);
    StoreLog(1, 2, 2008, 3, 3, 3, 0); // before the first date's day start: the day before the period
    StoreLog(1, 2, 2008, 3, 5, 8, 55);
    StoreLog(1, 3, 2008, 3, 5, 18, 30);
    StoreLog(1, 2, 2008, 3, 8, 23, 0); // the day after the end, after its day start
    calc.RefreshReports();
    ASSERT_EQ(Rows(), 4);
    StoreRow(1, 2, MakeTnaTime(2008, 3, 6, 10, 0), 255, 0, 1); // an administrator's row
    const std::string once = Dump();

    for (int rebuild = 1; rebuild <= 2; ++rebuild) {
        SCOPED_TRACE(rebuild);
        calc.m_bRebuildAll = 1;
        calc.RefreshReports();
        EXPECT_EQ(calc.m_bRebuildAll, 0);
        EXPECT_EQ(Rows(), 4);
        EXPECT_EQ(Marked(), 4);
        EXPECT_EQ(Count("SELECT COUNT(DISTINCT nLogIndex) FROM tb_logrowdata"), 4);
        EXPECT_EQ(Count("SELECT COUNT(*) FROM tb_logrowdata WHERE bAdminCheck = 1"), 0);
        EXPECT_EQ(Dump(), once);
    }
}

// A refresh may let the connection's page cache grow to the file's size while it runs (a larger file's
// rows would otherwise be read again and changed pages spilled before the commit), and gives the earlier
// limit back when it ends, also when it ends on a failure.
TEST_F(Conversion, RefreshGrowsThePageCacheOnlyWhileItRuns) {
    struct CacheWatch : TnaPopupRecorder {
        void ShowProgressById(int stringId, int percentage) override {
            TnaPopupRecorder::ShowProgressById(stringId, percentage);
            sizes.push_back(CacheSize());
        }
        std::vector<int64_t> sizes;
    } watch;
    SetMainFrameSink(&watch);
    AddUser(1);
    for (int day = 3; day <= 7; ++day) {
        StoreLog(1, 2, 2008, 3, day, 8, 55);
        StoreLog(1, 3, 2008, 3, day, 18, 30);
    }
    ASSERT_EQ(sqlite3_exec(g_MainDatabase.Handle(), "PRAGMA cache_size=5", nullptr, nullptr, nullptr),
              SQLITE_OK);
    const int64_t fileKiB =
        std::stoll(Value("PRAGMA page_count")) * std::stoll(Value("PRAGMA page_size")) / 1024;
    ASSERT_GT(fileKiB, 5 * 4);

    for (int rebuild = 0; rebuild <= 1; ++rebuild) {
        SCOPED_TRACE(rebuild);
        watch.sizes.clear();
        calc.m_bRebuildAll = rebuild;
        calc.RefreshReports();
        ASSERT_EQ(Rows(), 10);
        ASSERT_FALSE(watch.sizes.empty());
        for (const int64_t size : watch.sizes) {
            EXPECT_LE(size, -fileKiB); // KiB, at least the file
        }
        EXPECT_EQ(CacheSize(), 5);
    }

    // A refresh that ends on a failing statement.
    RawDb(MainPath(), false)
        .Exec("CREATE TRIGGER refuse_marks BEFORE UPDATE OF bAdminCheck ON tb_reportslist "
              "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    StoreLog(1, 2, 2008, 3, 6, 12, 0);
    watch.sizes.clear();
    calc.RefreshReports();
    EXPECT_EQ(Rows(), 10);
    ASSERT_FALSE(watch.sizes.empty());
    EXPECT_LE(watch.sizes.back(), -fileKiB);
    EXPECT_EQ(CacheSize(), 5);
    SetMainFrameSink(&popups);
}

TEST_F(Conversion, RebuildTakesSkippedLogsAgainAndReleasesTheOnesItCannotStore) {
    AddUser(1);
    CTnaRuleData rule = RuleA(1);
    rule.strReaderSet1 = QStringLiteral("5");
    g_RuleCodeMap.AddCopy(rule);
    StoreLog(1, 9, 2008, 3, 5, 9, 0);
    calc.RefreshReports();
    EXPECT_EQ(Marked(), 1);
    EXPECT_EQ(Rows(), 0);
    rule.strReaderSet1.clear();
    g_RuleCodeMap.AddCopy(rule);
    calc.RefreshReports(); // only a rebuild converts a log taken over already
    EXPECT_EQ(Rows(), 0);
    RawDb(MainPath(), false)
        .Exec("CREATE TRIGGER fail_row BEFORE INSERT ON tb_logrowdata BEGIN SELECT RAISE(ABORT, 'injected'); "
              "END");
    calc.m_bRebuildAll = 1;
    calc.RefreshReports();
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(Marked(), 0); // unconverted again, for the next refresh
    EXPECT_EQ(calc.m_bRebuildAll, 0);
    RawDb(MainPath(), false).Exec("DROP TRIGGER fail_row");
    calc.RefreshReports();
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(Marked(), 1);
}

TEST_F(Conversion, FailureAtAMarkUndoesTheWholeConversion) {
    AddUser(1);
    for (int h = 8; h <= 12; ++h) {
        StoreLog(1, 2, 2008, 3, 5, h, 0);
    }
    RawDb(MainPath(), false)
        .Exec("CREATE TRIGGER fail_third BEFORE UPDATE OF bAdminCheck ON tb_reportslist WHEN NEW.bAdminCheck "
              "= 1 "
              "AND OLD.nIndex = 3 BEGIN SELECT RAISE(ABORT, 'injected'); END");
    calc.m_bRebuildAll = 1;
    calc.RefreshReports();
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(Marked(), 0);
    ASSERT_EQ(popups.statuses.size(), 1u);
    EXPECT_EQ(popups.statuses[0], std::make_pair(2188, 2000));
    EXPECT_EQ(calc.m_bRebuildAll, 1); // kept: the refresh ended on a database failure
    EXPECT_EQ(sink.calls, std::vector<std::string>{"take controls"});

    RawDb(MainPath(), false).Exec("DROP TRIGGER fail_third");
    calc.m_bRebuildAll = 0;
    calc.RefreshReports();
    EXPECT_EQ(Rows(), 5);
    EXPECT_EQ(Marked(), 5);
    EXPECT_EQ(Count("SELECT COUNT(DISTINCT nLogIndex) FROM tb_logrowdata"), 5);

    // A rebuild that fails at the mark of a new log keeps what was stored before it, deleted rows included.
    const std::string rowsBefore = Value("SELECT group_concat(nIndex) FROM tb_logrowdata");
    StoreLog(1, 2, 2008, 3, 6, 9, 0);
    RawDb(MainPath(), false)
        .Exec("CREATE TRIGGER fail_again BEFORE UPDATE OF bAdminCheck ON tb_reportslist WHEN NEW.bAdminCheck "
              "= 1 "
              "AND OLD.nIndex = 6 BEGIN SELECT RAISE(ABORT, 'injected'); END");
    calc.m_bRebuildAll = 1;
    calc.RefreshReports();
    EXPECT_EQ(Value("SELECT group_concat(nIndex) FROM tb_logrowdata"), rowsBefore);
    EXPECT_EQ(Marked(), 5);
    EXPECT_EQ(calc.m_bRebuildAll, 1);
}

TEST_F(Conversion, FailedInsertLeavesOnlyThatLogForTheNextRefresh) {
    AddUser(1);
    StoreLog(1, 2, 2008, 3, 5, 8, 0);
    StoreLog(1, 2, 2008, 3, 5, 9, 0);
    RawDb(MainPath(), false)
        .Exec("CREATE TRIGGER fail_nine BEFORE INSERT ON tb_logrowdata WHEN NEW.dtLogDateTime = "
              "'2008-03-05 09:00:00' BEGIN SELECT RAISE(ABORT, 'injected'); END");
    calc.RefreshReports();
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(Marked(), 1);
    EXPECT_EQ(popups.statuses.front(), std::make_pair(2188, 2000));
    RawDb(MainPath(), false).Exec("DROP TRIGGER fail_nine");
    calc.RefreshReports();
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(Marked(), 2);
}

TEST_F(Conversion, LogsStoredInEitherOrderGiveTheSameDays) {
    struct Log {
        uint32_t user, device;
        int day, hour, minute;
    };
    const std::vector<Log> logs = {{1, 2, 5, 8, 55}, {1, 3, 5, 8, 55}, {1, 3, 5, 18, 0}, {1, 2, 5, 18, 0},
                                   {2, 4, 6, 9, 5},  {2, 2, 6, 9, 5},  {2, 3, 6, 17, 0}, {1, 2, 7, 9, 30}};
    std::string dumps[2];
    for (int order = 0; order < 2; ++order) {
        QTemporaryDir dir;
        qputenv("PORTAVIA_HOME", dir.path().toUtf8());
        CAdoDatabase::ResetProcessFlags();
        g_MainDatabase.Release();
        ASSERT_TRUE(g_MainDatabase.Open(
            MakeConnectionString(GetProgramFilePath(QStringLiteral("PortaviaData.mdb")))));
        g_UserList.RemoveAll();
        AddUser(1);
        AddUser(2);
        for (size_t i = 0; i < logs.size(); ++i) {
            const Log& l = logs[order == 0 ? i : logs.size() - 1 - i];
            StoreLog(l.user, l.device, 2008, 3, l.day, l.hour, l.minute);
        }
        calc.RefreshReports();
        dumps[order] = Dump(true);
        g_MainDatabase.Release();
    }
    EXPECT_EQ(dumps[0], dumps[1]);
    EXPECT_NE(dumps[0].find("4:2008-03-05 08:55:00@2"), std::string::npos);
    qputenv("PORTAVIA_HOME", m_dir.path().toUtf8());
}

// The rows are read in the order of their moment texts. A moment stored in another form (a "T" between
// date and time) falls out of that order, so a user's rows can go back to a day they already made: each row
// still lands in its own day, as with the texts the program writes.
TEST_F(Conversion, RowsReadOutOfDayOrderLandInTheirOwnDays) {
    AddUser(1);
    SetPeriod(2008, 3, 1, 2008, 3, 31);
    StoreLog(1, 2, 2008, 3, 5, 8, 55);
    StoreLog(1, 2, 2008, 3, 6, 2, 0); // before the day start: the 5th's
    StoreLog(1, 2, 2008, 3, 6, 9, 0);
    StoreLog(1, 2, 2008, 3, 6, 17, 30);
    calc.RefreshReports();
    const std::string expected = Dump(true);
    ASSERT_NE(expected.find("2008-03-05 08:55:00 2008-03-06 02:00:00"), std::string::npos);

    // Read now as: the 5th, the 6th twice, then the 5th's last row.
    RawDb(MainPath(), false)
        .Exec("UPDATE tb_logrowdata SET dtLogDateTime = replace(dtLogDateTime, ' ', 'T'), dtTNADate = "
              "replace(dtTNADate, ' ', 'T'), dtTNATime = replace(dtTNATime, ' ', 'T') WHERE dtLogDateTime = "
              "'2008-03-06 02:00:00'");
    TnaCalculation again;
    again.m_dtPeriodStart = calc.m_dtPeriodStart;
    again.m_dtPeriodEnd = calc.m_dtPeriodEnd;
    ASSERT_TRUE(again.QueryTNARows());
    again.BuildSummaries();
    EXPECT_EQ(DumpOf(again, true), expected);
}

// A refresh keeps the day records of users whose rows did not change and evaluates again only the users of
// new logs; any other change (an administrator's row from another connection, an edit through the
// program's connection, a rule changed in memory) evaluates everything. After each round the records and
// summaries are those of a full evaluation of the same rows. A randomised month of a dozen users.
TEST_F(Conversion, RefreshAfterChangesAgreesWithAFullEvaluation) {
    std::mt19937 random(20080301);
    auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    constexpr int kUsers = 12;
    g_RuleCodeMap.AddCopy(RuleA(2));
    g_RuleGroupMap.AddCopy(GroupOf(2, 2));
    for (uint32_t u = 1; u <= kUsers; ++u) {
        AddUser(u, u % 3 == 0 ? 2 : 0);
    }
    SetPeriod(2008, 3, 1, 2008, 3, 31);
    auto storeLogs = [&](uint32_t user, int count) {
        for (int i = 0; i < count; ++i) {
            StoreLog(user, uint32_t(pick(2, 4)), 2008, 3, pick(1, 31), pick(0, 23), pick(0, 59), pick(0, 59),
                     pick(0, 5) == 0 ? 39 : 55);
        }
    };
    for (uint32_t u = 1; u <= kUsers; ++u) {
        storeLogs(u, pick(20, 60));
    }
    calc.RefreshReports();
    ASSERT_EQ(calc.LastEvaluatedRows(), Rows());

    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        const int kind = round % 4;
        if (kind == 1) {
            StoreRow(uint32_t(pick(1, kUsers)), 2,
                     MakeTnaTime(2008, 3, pick(1, 31), pick(0, 23), pick(0, 59)), 255, 0, 1);
        } else if (kind == 2) {
            const std::string edit = "UPDATE tb_logrowdata SET nUserEvent2 = 9930 WHERE nIndex = ?";
            ASSERT_EQ(DbExecute(22, edit.data(), int(edit.size()), {pick(1, Rows())}), 0);
        } else if (kind == 3) {
            CTnaRuleData rule = RuleA(2);
            rule.nCheckIn[0] = 800 + round;
            g_RuleCodeMap.AddCopy(rule);
        }
        const uint32_t changed = uint32_t(pick(1, kUsers));
        storeLogs(changed, pick(1, 6));
        calc.RefreshReports();
        const int changedRows =
            Count("SELECT COUNT(*) FROM tb_logrowdata WHERE nUserID = " + std::to_string(changed));
        if (kind == 0) {
            EXPECT_LE(calc.LastEvaluatedRows(), changedRows) << "only the rows of the user with new logs";
        } else {
            EXPECT_EQ(calc.LastEvaluatedRows(), Rows()) << "everything evaluated again";
        }

        TnaCalculation full;
        full.m_dtPeriodStart = calc.m_dtPeriodStart;
        full.m_dtPeriodEnd = calc.m_dtPeriodEnd;
        ASSERT_TRUE(full.QueryTNARows());
        full.BuildSummaries();
        EXPECT_EQ(DumpOf(calc, true), DumpOf(full, true));
    }
}

// The evaluation of all users applies the rows of many users interleaved: each user's day records and
// their log entries are exactly those of the user evaluated alone. A randomised month in which the night
// rule's days take the early hours of the next date, users listed out of ID order, and several rows at
// one moment.
TEST_F(Conversion, EachUsersDaysAreThoseOfTheUserEvaluatedAlone) {
    std::mt19937 random(20080317);
    auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    g_RuleCodeMap.AddCopy(RuleN(2));
    g_RuleGroupMap.AddCopy(GroupOf(2, 2));
    const std::vector<uint32_t> users = {7, 3, 12, 1, 9, 5, 10, 2};
    for (const uint32_t u : users) {
        AddUser(u, u % 2 == 0 ? 2 : 0);
    }
    SetPeriod(2008, 3, 1, 2008, 3, 31);
    for (const uint32_t u : users) {
        for (int i = pick(30, 70); i > 0; --i) {
            const int day = pick(1, 31);
            const int hour = pick(0, 23);
            const int minute = pick(0, 59);
            for (int same = pick(0, 4) == 0 ? 2 : 1; same > 0; --same) {
                StoreLog(u, uint32_t(pick(2, 4)), 2008, 3, day, hour, minute, 0, pick(0, 5) == 0 ? 39 : 55);
            }
        }
    }
    calc.RefreshReports();
    const std::string all = Dump(true);
    ASSERT_GT(calc.LastEvaluatedRows(), 400);

    std::string alone;
    std::vector<uint32_t> sorted = users;
    std::sort(sorted.begin(), sorted.end());
    for (const uint32_t u : sorted) {
        TnaCalculation one;
        one.m_dtPeriodStart = calc.m_dtPeriodStart;
        one.m_dtPeriodEnd = calc.m_dtPeriodEnd;
        one.m_nUserIDFilter = u;
        ASSERT_TRUE(one.QueryTNARows());
        EXPECT_EQ(one.DayRecordMap.GetCount(), 31);
        alone += DumpOf(one, true);
    }
    // The day records' lines of every user, in the order of their keys either way.
    auto dayLines = [](const std::string& dump, uint32_t user) {
        char id[16];
        std::snprintf(id, sizeof id, "-%010u ", user);
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < dump.size()) {
            const size_t end = dump.find('\n', start);
            const std::string line = dump.substr(start, end - start);
            if (line.size() > 20 && line.compare(8, 12, id) == 0) {
                lines.push_back(line);
            }
            start = end == std::string::npos ? dump.size() : end + 1;
        }
        return lines;
    };
    for (const uint32_t u : sorted) {
        SCOPED_TRACE(u);
        const auto expected = dayLines(alone, u);
        EXPECT_EQ(expected.size(), 31u);
        EXPECT_EQ(dayLines(all, u), expected);
    }
}

// A refresh after which nothing changed converts and evaluates nothing and keeps the days of a full
// evaluation; a rule changed in memory, or a new log, makes the next refresh work again.
TEST_F(Conversion, RefreshWithNothingChangedKeepsTheDaysUntilSomethingChanges) {
    AddUser(1);
    AddUser(2);
    StoreLog(1, 2, 2008, 3, 4, 8, 55);
    StoreLog(1, 2, 2008, 3, 4, 18, 5);
    StoreLog(2, 2, 2008, 3, 5, 9, 30);
    auto expectFullEvaluation = [this] {
        TnaCalculation full;
        full.m_dtPeriodStart = calc.m_dtPeriodStart;
        full.m_dtPeriodEnd = calc.m_dtPeriodEnd;
        ASSERT_TRUE(full.QueryTNARows());
        full.BuildSummaries();
        EXPECT_EQ(Dump(true), DumpOf(full, true));
    };
    calc.RefreshReports();
    ASSERT_EQ(Rows(), 3);
    const std::string first = Dump(true);

    calc.RefreshReports();
    EXPECT_EQ(calc.LastEvaluatedRows(), 0);
    EXPECT_EQ(Rows(), 3);
    EXPECT_EQ(Dump(true), first);
    expectFullEvaluation();

    CTnaRuleData later = RuleA(1);
    later.nCheckIn[0] = 1000; // 09:30 is on time now
    g_RuleCodeMap.AddCopy(later);
    calc.RefreshReports();
    EXPECT_EQ(calc.LastEvaluatedRows(), 3);
    EXPECT_NE(Dump(true), first);
    expectFullEvaluation();

    StoreLog(1, 2, 2008, 3, 6, 9, 0);
    calc.RefreshReports();
    EXPECT_EQ(Rows(), 4);
    EXPECT_EQ(Marked(), 4);
    expectFullEvaluation();
}

TEST_F(Conversion, RebuildAllAsksFirstAndCopyFollowsTheLayout) {
    calc.m_bRebuildAll = 1;
    m_prompter.AnswerMessage(IDNO);
    calc.OnRebuildAllClicked();
    EXPECT_EQ(calc.m_bRebuildAll, 0);
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"take controls", "write controls"}));
    calc.m_bRebuildAll = 1;
    m_prompter.AnswerMessage(IDYES);
    calc.OnRebuildAllClicked();
    EXPECT_EQ(calc.m_bRebuildAll, 1);
    ASSERT_EQ(m_prompter.asked.size(), 2u);
    EXPECT_EQ(m_prompter.asked[0].style & MB_BUTTONMASK, unsigned(MB_YESNO));
    calc.m_bRebuildAll = 0;
    calc.OnRebuildAllClicked(); // unchecking asks nothing

    const std::pair<int, int> grids[] = {{0, 1381}, {1, 1381}, {2, 1382}, {3, 1383},
                                         {4, 1381}, {5, 0},    {-1, 0}};
    for (const auto& [layout, grid] : grids) {
        calc.m_nReportKind = layout;
        EXPECT_EQ(calc.OnEditCopy(), grid) << layout;
    }
}

} // namespace
