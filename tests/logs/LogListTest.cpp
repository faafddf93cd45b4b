// The loaded list: the period query with its filters and limits, the page, the cell texts and the
// deletions.
#include "LogTestSupport.h"

#include "core/StringTable.h"
#include "users/UserData.h"

#include <sqlite3.h>

using namespace logtest;

namespace {

// Each test stores rows in tb_reportslist, runs the logic on them and then looks at g_LogDataList,
// at the fake host or at the table itself. The stored rows and the loaded list are checked
// separately, because a deletion has to change both or neither.
class LogList : public LogFixture {
  protected:
    // n logs on days of March 2024, device 1 unless said, users 1 to n.
    void Fill(int n, uint32_t device = 1, uint32_t source = 11, int firstUser = 1) {
        std::vector<LogEntry> entries;
        for (int i = 0; i < n; ++i) {
            LogEntry e;
            e.nEvent = 55;
            e.nTNAEvent = 3;
            // Days run from 1 to 28 and then start again, one second later each round, so that any
            // n stays inside March. With n = 30, entry 28 is March 1 at 10:00:01. The loaded order
            // therefore differs from the user order once n passes 28: the first rows are users 1,
            // 29, 2, 30.
            e.nTime = int32_t(DeviceTimeOfFields(24, 3, 1 + i % 28, 10, 0, 0) + i / 28);
            e.nUserID = uint32_t(firstUser + i);
            e.nSource = source;
            e.nDeviceID = device;
            entries.push_back(e);
        }
        // The first argument is the two-digit year and matches the one given to
        // DeviceTimeOfFields.
        ASSERT_EQ(DbInsertReportRow(24, entries.data(), int(entries.size()), device), 0);
    }
};

TEST_F(LogList, PeriodAndFiltersInTheirOrder) {
    Fill(30);
    Fill(5, 2, 12, 100);
    LogEntry april;
    april.nEvent = 55;
    // Midnight of April 1 is the first moment after the last day of the period that the fixture
    // sets, so this row must stay out of the 35.
    april.nTime = int32_t(DeviceTimeOfFields(24, 4, 1, 0, 0, 0));
    april.nDeviceID = 1;
    april.nUserID = 1;
    april.nSource = 11;
    DbInsertReportRow(24, &april, 1, 1);
    EXPECT_EQ(logic->QueryLogs(1), 1);
    EXPECT_EQ(g_LogDataList.size(), 35u);
    EXPECT_EQ(host.statusText, QStringLiteral("로그: 35"));
    EXPECT_EQ(g_LogDataList[0].nDay, 1); // date, time, index order
    // nPosition counts from 0 over the loaded list, so the last of 35 logs has 34.
    EXPECT_EQ(g_LogDataList[34].nPosition, 34);
    logic->Filter().bDevice = 1;
    logic->Filter().nDeviceID = 2;
    EXPECT_EQ(logic->QueryLogs(1), 1);
    EXPECT_EQ(g_LogDataList.size(), 5u);
    // The device filter is still on here, so the two conditions combine. Every stored log has
    // event 55, and a query that finds nothing still returns 1 with an empty list.
    logic->Filter().bEvent = 1;
    logic->Filter().nEventIndex = 16; // code 39: none
    EXPECT_EQ(logic->QueryLogs(1), 1);
    EXPECT_EQ(g_LogDataList.size(), 0u);
    // Clears the device and event conditions so that the user filter is tested alone; only the
    // first Fill made a log for user 3 in March.
    logic->Filter() = LogFilter{};
    logic->Filter().bUser = 1;
    logic->Filter().nUserID = 3;
    logic->QueryLogs(1);
    EXPECT_EQ(g_LogDataList.size(), 1u);
}

TEST_F(LogList, AUserAccountSeesOnlyItsOwnLogs) {
    Fill(10);
    // These two values replace the full rights from SetUp and make the account an ordinary user.
    // Its own ID then comes from strUserID, here "4", and overrides the filter.
    theApp.m_nViewAuthority = 0x70000;
    theApp.m_nManageAuthority = 0;
    theApp.m_AdminData.strUserID = QStringLiteral("4");
    logic->Filter().bUser = 0; // whatever the pane says
    EXPECT_EQ(logic->QueryLogs(1), 1);
    ASSERT_EQ(g_LogDataList.size(), 1u);
    EXPECT_EQ(g_LogDataList[0].nUserID, 4u);

    // Nor can it delete them, with the Delete key or otherwise.
    host.selected = {0};
    // No answer is scripted, so a question would fail the test through onUnexpected. The call
    // still returns 1 although nothing is deleted.
    EXPECT_EQ(logic->DeleteSelectedLogs(), 1);
    EXPECT_EQ(StoredCount(), 10);
}

TEST_F(LogList, CountLimit) {
    Fill(3);
    int64_t announced = 1000000;
    // Replaces the counted number of logs, so the limit can be tested with three stored rows. The
    // lambda reads announced by reference, which lets the test change the count between queries.
    logic->countOverride = [&](int64_t& count) {
        count = announced;
        return true;
    };
    // Exactly 1000000 is still accepted; one more is refused with a message, a result of 0 and an
    // emptied list.
    EXPECT_EQ(logic->QueryLogs(1), 1);
    announced = 1000001;
    prompter.AnswerMessage(IDOK);
    EXPECT_EQ(logic->QueryLogs(1), 0);
    EXPECT_EQ(prompter.Messages().back(),
              QStringLiteral("한번에 너무 많은 데이터를 받아올 수 없습니다. ( 결과 : 1000001 )"));
    EXPECT_TRUE(g_LogDataList.empty());
}

TEST_F(LogList, Paging) {
    Fill(20000);
    ASSERT_EQ(logic->QueryLogs(1), 1);
    host.top = 10000;
    // The page starts 3000 rows above the top row: 10000 - 3000 = 7000. It holds 7000 logs, rows
    // 7000 to 13999, so row 10000 is at index 3000 of g_LogPageList.
    EXPECT_EQ(logic->EnsurePage(), 7000);
    EXPECT_EQ(g_LogPageList.size(), 7000u);
    const CLogData* row = logic->RecordAt(10000);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row, &g_LogPageList[3000]);
    EXPECT_EQ(row->nPosition, 10000);
    EXPECT_EQ(logic->RecordAt(6999), nullptr); // before the page
    host.top = 19990;                          // limited to the number of logs - 3500
    // 19990 - 3000 would be 16990, but the start is capped at 20000 - 3500 = 16500, which leaves
    // 3500 logs up to the end.
    EXPECT_EQ(logic->EnsurePage(), 16500);
    EXPECT_EQ(g_LogPageList.size(), 3500u);

    // With 7000 or fewer the page is not used.
    RawDb(MainPath(), false).Exec("DELETE FROM tb_reportslist WHERE nUserID > 7000");
    // Users run from 1 to 20000, so the deletion leaves 7000 logs, the largest number that is
    // served straight from g_LogDataList. The list has to be loaded again because the rows were
    // removed behind the logic's back.
    logic->QueryLogs(1);
    host.top = 5000;
    EXPECT_EQ(logic->RecordAt(6999), &g_LogDataList[6999]);
}

TEST_F(LogList, CellTexts) {
    // Both logs have the same time, so the order of storing decides the rows: device 1 is row 0
    // and device 77 is row 1.
    Fill(1, 1, 11);
    Fill(1, 77, 12, 2);
    CDeviceRecord named;
    named.nDeviceID = 1;
    named.nKeyID = 1;
    named.strName = QStringLiteral("현관");
    g_DeviceMap.AddCopy(named);
    CUserEventData event;
    // Index 3 matches the nTNAEvent that Fill gives to every log. Row 1 has the same value, yet
    // its cell stays empty because its source is 12.
    event.nIndex = 3;
    event.strName = QStringLiteral("출근");
    g_UserEventMap.AddCopy(event);
    logic->QueryLogs(1);
    ASSERT_EQ(logic->RowCount(), 2);
    EXPECT_EQ(logic->CellText(0, 1), QStringLiteral("현관"));
    EXPECT_EQ(logic->CellText(1, 1), QStringLiteral("77")); // no name: the ID
    EXPECT_EQ(logic->CellText(0, 2), QStringLiteral("1:N인증 성공"));
    EXPECT_EQ(logic->CellText(0, 3), QStringLiteral("출근")); // only for terminal logs
    EXPECT_EQ(logic->CellText(1, 3), QString());
    EXPECT_EQ(logic->CellText(0, 4), QStringLiteral("1"));
    EXPECT_EQ(logic->CellText(0, 5), QString()); // no such user
    EXPECT_EQ(logic->CellText(1, 6), QStringLiteral("Quillet Plus"));
    // The fixture's ClearMaps does not cover this map, so the test empties it for the tests that
    // follow.
    g_UserEventMap.RemoveAll();
}

// Counts the DELETE statements and their keys as the engine runs them.
struct DeleteTrace {
    std::vector<int> keysPerStatement;
    // SQLite calls this with the pointer given at registration as the second argument and the
    // prepared statement as the third. It has to be static to serve as a plain function pointer.
    static int OnStatement(unsigned, void* self, void* stmt, void*) {
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
        // Other statements of the deletion, such as those that open or close a transaction, are
        // left out of the count.
        if (sql && std::strncmp(sql, "DELETE", 6) == 0) {
            static_cast<DeleteTrace*>(self)->keysPerStatement.push_back(
                sqlite3_bind_parameter_count(static_cast<sqlite3_stmt*>(stmt)));
        }
        return 0;
    }
};

TEST_F(LogList, DeletingSelectedLogs) {
    Fill(100);
    logic->QueryLogs(1);
    // Picks the even rows 0 to 88. The 45 keys must go out as statements of 20, 20 and 5.
    for (int i = 0; i < 45; ++i) {
        host.selected.push_back(i * 2);
    }
    // The loaded order is not the user order, so the users are noted by row before the deletion
    // and serve as the reference afterwards.
    std::vector<uint32_t> users;
    for (const CLogData& log : g_LogDataList) {
        users.push_back(log.nUserID);
    }
    DeleteTrace trace;
    sqlite3_trace_v2(g_MainDatabase.Handle(), SQLITE_TRACE_STMT, &DeleteTrace::OnStatement, &trace);
    prompter.AnswerMessage(IDYES);
    EXPECT_EQ(logic->DeleteSelectedLogs(), 1);
    // The trace points at a local object and must be off before that object goes; it also keeps
    // the second deletion out of the counts.
    sqlite3_trace_v2(g_MainDatabase.Handle(), 0, nullptr, nullptr);
    EXPECT_EQ(trace.keysPerStatement, (std::vector<int>{20, 20, 5}));
    EXPECT_EQ(StoredCount(), 55);
    ASSERT_EQ(g_LogDataList.size(), 55u);
    EXPECT_EQ(g_LogDataList[0].nUserID, users[1]);
    // The odd rows 1 to 89 survive as rows 0 to 44, followed by rows 90 to 99, which makes 55.
    EXPECT_EQ(g_LogDataList[44].nUserID, users[89]);

    // A second deletion removes the records now in those rows, whatever their load positions.
    host.selected = {0, 1};
    prompter.AnswerMessage(IDYES);
    logic->DeleteSelectedLogs();
    // Rows 0 and 1 now held the former rows 1 and 3, so the former row 5 moves to the top. Using
    // the old load positions would have removed other logs.
    EXPECT_EQ(g_LogDataList[0].nUserID, users[5]);
    RawDb db(MainPath(), false);
    EXPECT_EQ(db.Value("SELECT COUNT(*) FROM tb_reportslist WHERE nUserID IN (" + std::to_string(users[1]) +
                       ", " + std::to_string(users[3]) + ")"),
              "0");
    EXPECT_EQ(StoredCount(), 53);
}

TEST_F(LogList, AFailedDeletionDeletesNothing) {
    Fill(30);
    logic->QueryLogs(1);
    for (int i = 0; i < 30; ++i) {
        host.selected.push_back(i);
    }
    RawDb(MainPath(), false)
        .Exec("CREATE TRIGGER keep_25 BEFORE DELETE ON tb_reportslist WHEN old.nUserID = 25 BEGIN "
              "SELECT RAISE(ABORT, 'kept'); END");
    // Two answers are needed: Yes to the question and OK to the error message.
    prompter.AnswerMessage(IDYES);
    prompter.AnswerMessage(IDOK);
    EXPECT_EQ(logic->DeleteSelectedLogs(), 1);
    EXPECT_EQ(prompter.Messages().back(), QStringLiteral("로그 정보를 삭제하는데 실패하였습니다"));
    // User 25 is row 26 of the sorted list, beyond the first 20 keys. All 30 rows must still be
    // there, so a failure in a later statement also has to undo the earlier ones.
    EXPECT_EQ(StoredCount(), 30);
    EXPECT_EQ(g_LogDataList.size(), 30u);
}

TEST_F(LogList, DeletionQuestions) {
    Fill(3);
    logic->QueryLogs(1);
    // With nothing selected there is only a message to confirm, not a question.
    prompter.AnswerMessage(IDOK);
    logic->DeleteSelectedLogs();
    EXPECT_EQ(prompter.Messages().back(), QStringLiteral("선택된 항목 없음"));
    host.selected = {1};
    prompter.AnswerMessage(IDNO);
    logic->DeleteSelectedLogs();
    EXPECT_EQ(StoredCount(), 3);
}

TEST_F(LogList, FilterPaneDateRules) {
    Fill(10);
    const QDate start(2024, 3, 1);
    prompter.AnswerMessage(IDOK);
    EXPECT_EQ(logic->ApplyFilter(start, QDate(2024, 2, 28), {}, false),
              CLogListLogic::FilterResult::DatesRestored);
    EXPECT_EQ(prompter.Messages().back(), QStringLiteral("종료 시점은 시작 시점보다 나중이어야 합니다"));
    // A span of 94 days brings up a question, and No restores the dates without loading anything.
    // A span of 93 days, from March 1 to June 2, loads without asking.
    prompter.AnswerMessage(IDNO);
    EXPECT_EQ(logic->ApplyFilter(start, start.addDays(94), {}, false),
              CLogListLogic::FilterResult::DatesRestored);
    EXPECT_TRUE(g_LogDataList.empty());
    EXPECT_EQ(logic->ApplyFilter(start, start.addDays(93), {}, false), CLogListLogic::FilterResult::Loaded);
    EXPECT_EQ(g_LogDataList.size(), 10u);
    EXPECT_EQ(theApp.LogEnd.date(), start.addDays(93));
    EXPECT_TRUE(popups.Shown(2027));

    // The event pane always filters by the account's own user.
    theApp.m_AdminData.strUserID = QStringLiteral("7");
    // The same day as start and end is accepted. The filter passed in is empty, so bUser and the
    // ID 7 can only come from the account.
    EXPECT_EQ(logic->ApplyFilter(start, start, {}, true), CLogListLogic::FilterResult::Loaded);
    EXPECT_EQ(logic->Filter().bUser, 1);
    EXPECT_EQ(logic->Filter().nUserID, 7u);
}

} // namespace

namespace {

// Popup menu 166 belongs to group rows; the grid carries out its two commands.
TEST_F(LogList, GroupRowMenu) {
    EXPECT_TRUE(CLogListLogic::RowMenu(false).empty());
    const std::vector<int> menu = CLogListLogic::RowMenu(true);
    ASSERT_EQ(menu, (std::vector<int>{32826, 32827}));
    EXPECT_EQ(LoadString(menu[0]), QStringLiteral("모든 그룹 접기"));
    EXPECT_EQ(LoadString(menu[1]), QStringLiteral("모든 그룹 펼치기"));
    // Run in the opposite order to the menu, so that the recorded commands show which ID expands
    // and which collapses.
    EXPECT_TRUE(logic->RunRowMenuCommand(32827));
    EXPECT_TRUE(logic->RunRowMenuCommand(32826));
    EXPECT_FALSE(logic->RunRowMenuCommand(184)); // not a command of this menu
    EXPECT_EQ(host.groupCommands, (std::vector<std::string>{"expand", "collapse"}));
}

} // namespace

namespace {

// The list is in date, time and table order, however the rows were stored.
TEST_F(LogList, RowsComeInDateTimeAndTableOrder) {
    struct Row {
        int day, hour;
        uint32_t user;
    };
    // Stored in this order: the later day first, then two logs of one moment.
    const Row rows[] = {{9, 8, 1}, {3, 8, 2}, {3, 7, 3}, {3, 8, 4}};
    for (const Row& r : rows) {
        LogEntry e;
        e.nEvent = 55;
        e.nTNAEvent = 0;
        e.nTime = int32_t(DeviceTimeOfFields(24, 3, r.day, r.hour, 0, 0));
        e.nUserID = r.user;
        e.nSource = 11;
        e.nDeviceID = 1;
        // Stored one call at a time to fix the table order of the two logs at 8:00 on day 3.
        ASSERT_EQ(DbInsertReportRow(24, &e, 1, 1), 0);
    }
    ASSERT_EQ(logic->QueryLogs(1), 1);
    std::vector<uint32_t> users;
    std::vector<int32_t> positions;
    for (const CLogData& log : g_LogDataList) {
        users.push_back(log.nUserID);
        positions.push_back(log.nPosition);
    }
    // User 3 is earliest at 7:00, users 2 and 4 tie at 8:00 and keep their stored order, and user
    // 1 on day 9 comes last.
    EXPECT_EQ(users, (std::vector<uint32_t>{3, 2, 4, 1}));
    // Positions are given after sorting: user 1 was stored first but has position 3.
    EXPECT_EQ(positions, (std::vector<int32_t>{0, 1, 2, 3}));
}

} // namespace
