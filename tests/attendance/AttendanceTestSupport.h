// Shared set-up of the attendance tests: a private data folder with the main database and a profile
// file, a fixed clock and a sleeper that only counts, a scripted prompter that fails the test on an
// unexpected question, recorders of the main window's pop-ups and of the report grids, and the
// program-wide maps emptied before and after each test.
#pragma once

#include "core/GlobalMaps.h"
#include "core/Utilities.h"
#include "core/app/PortaviaApp.h"
#include "core/db/AdoDatabase.h"
#include "core/db/DbDate.h"
#include "logs/LogData.h"
#include "logs/attendance/TnaCalculation.h"
#include "platform/Clock.h"
#include "platform/MainFrameSink.h"
#include "platform/Prompter.h"
#include "platform/SettingsFile.h"
#include "tests/common/RawDb.h"
#include "users/TnaTables.h"
#include "users/UserData.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

// Pop-ups of the main window as the calculation shows them.
class TnaPopupRecorder : public IMainFrameSink {
  public:
    void ShowStatusMessageById(int stringId, int milliseconds) override {
        statuses.emplace_back(stringId, milliseconds);
    }
    void ShowStatusMessage(const QString&, int) override {}
    void ShowProgressById(int stringId, int percentage) override {
        progressIds.push_back(stringId);
        progress.push_back(percentage);
    }
    void ShowProgress(const QString&, int) override {}
    void HidePopups() override { ++hides; }
    void HideSplash(int) override {}

    std::vector<std::pair<int, int>> statuses; // string id, milliseconds
    std::vector<int> progressIds;
    std::vector<int> progress;
    int hides = 0;
};

// The report view's side: what the calculation asked of its grids and controls.
class RecordingReportSink : public ITnaReportSink {
  public:
    void UpdateData(bool save) override { calls.push_back(save ? "take controls" : "write controls"); }
    void FillDayGrid() override { calls.push_back("fill day"); }
    void FillDailySummaryGrid() override { calls.push_back("fill daily summary"); }
    void FillSummaryGrid() override { calls.push_back("fill summary"); }
    void ClearGrids() override { calls.push_back("clear"); }
    void OnReportKind() override { calls.push_back("report kind"); }
    std::vector<std::string> calls;
};

// The two rules of the day tables, the index under which each is stored and a day-shift variant.
inline CTnaRuleData RuleA(int index = 1) {
    CTnaRuleData r;
    r.nIndex = index;
    r.strName = QStringLiteral("A");
    r.nReaderType = 0;
    r.nDayStart = 600;
    r.nCheckIn = {900, 1200, 0, 0, 0};
    r.nCheckOut = {1800, 1300, 0, 0, 0};
    r.nOTStart = 1800;
    r.nOTEnd = 2200;
    r.nMinOT = 2;
    r.nMinWT = 0;
    return r;
}

inline CTnaRuleData RuleN(int index = 2) {
    CTnaRuleData r;
    r.nIndex = index;
    r.strName = QStringLiteral("N");
    r.nReaderType = 0;
    r.nDayStart = 1800;
    r.nCheckIn = {2200, 200, 0, 0, 0};
    r.nCheckOut = {600, 300, 0, 0, 0};
    r.nOTStart = 600;
    r.nOTEnd = 800;
    r.nMinOT = 1;
    r.nMinWT = 0;
    return r;
}

// A rule group with one rule on every day and on holidays.
inline CTnaRuleGroupData GroupOf(int index, int rule, int holidayRule = -1) {
    CTnaRuleGroupData g;
    g.nIndex = index;
    g.strName = QStringLiteral("G%1").arg(index);
    g.nSunRuleCode = g.nMonRuleCode = g.nTueRuleCode = g.nWedRuleCode = g.nThuRuleCode = g.nFriRuleCode =
        g.nSatRuleCode = rule;
    g.nHolRuleCode = holidayRule < 0 ? rule : holidayRule;
    return g;
}

// The four default T&A event kinds.
inline void AddDefaultEvents() {
    struct Kind {
        int index;
        const char* name;
        int tna, lateEarly, workTime;
    };
    for (const Kind& k : {Kind{0, "출근", 1, 0, 1}, Kind{1, "퇴근", 2, 0, 0}, Kind{2, "외근", 3, 1, 1},
                          Kind{3, "복귀", 4, 1, 0}}) {
        CUserEventData e;
        e.nIndex = k.index;
        e.strName = QString::fromUtf8(k.name);
        e.nTNAEvent = k.tna;
        e.bNoWork = 1;
        e.bUseLateEarly = k.lateEarly;
        e.bUseCalculateWorkTime = k.workTime;
        g_UserEventMap.AddCopy(e);
    }
}

inline void ClearAttendanceMaps() {
    g_UserList.RemoveAll();
    g_RuleCodeMap.RemoveAll();
    g_RuleGroupMap.RemoveAll();
    g_MonthlyScheduleMap.RemoveAll();
    g_UserEventMap.RemoveAll();
    g_HolidayMap.RemoveAll();
    g_HolidayGroupMapEx.RemoveAll();
    g_DefaultRuleGroup = 0;
    theApp.UseAccessGroupEx = 0;
}

class AttendanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("PORTAVIA_HOME", m_dir.path().toUtf8());
        CAdoDatabase::ResetProcessFlags();
        ASSERT_TRUE(g_MainDatabase.Open(MakeConnectionString(MainPath())));
        SetSettingsFilePath(m_dir.filePath(QStringLiteral("Portavia.ini")));
        SetClock([] { return QDateTime(QDate(2008, 4, 10), QTime(9, 0)); });
        SetSleeper([this](int ms) { slept += ms; });
        m_prompter.onUnexpected = [](const QString& question) {
            ADD_FAILURE() << "unexpected question: " << question.toStdString();
        };
        m_scope = std::make_unique<CScopedPrompter>(&m_prompter);
        SetMainFrameSink(&popups);
        ClearAttendanceMaps();
        theApp.m_nViewAuthority = 0x7FFFFFFF;
        theApp.m_nManageAuthority = 0x7FFFFFFF;
        // One monthly schedule exists (the rule check asks for one); groups name it only when they say so.
        CMonthlyScheduleData schedule;
        schedule.nIndex = 1;
        g_MonthlyScheduleMap.AddCopy(schedule);
        calc.SetSink(&sink);
    }
    void TearDown() override {
        EXPECT_TRUE(m_prompter.Exhausted()) << "answers left unused";
        ClearAttendanceMaps();
        theApp.m_nViewAuthority = 0;
        theApp.m_nManageAuthority = 0;
        SetMainFrameSink(nullptr);
        m_scope.reset();
        SetSettingsFilePath(QString());
        SetSleeper({});
        SetClock({});
        g_MainDatabase.Release();
        qunsetenv("PORTAVIA_HOME");
    }

    static QString MainPath() { return GetProgramFilePath(QStringLiteral("PortaviaData.mdb")); }

    // A user of the list; group 0 follows the default group.
    CUserData* AddUser(uint32_t id, int group = 0, const QString& name = QString()) {
        auto* user = new CUserData(QDateTime(QDate(2008, 1, 1), QTime(0, 0)));
        user->nUserID = id;
        user->strUserName = name.isEmpty() ? QStringLiteral("User %1").arg(id) : name;
        user->nTNAGroup = group;
        user->nCompany = 3;
        user->nDepartment = 4;
        user->nTitle = 5;
        g_UserList.AddTail(user);
        return user;
    }

    void SetPeriod(int y1, int m1, int d1, int y2, int m2, int d2) {
        calc.m_dtPeriodStart = QDateTime(QDate(y1, m1, d1), QTime(0, 0));
        calc.m_dtPeriodEnd = QDateTime(QDate(y2, m2, d2), QTime(0, 0));
    }

    // A downloaded log, stored as the log download stores it.
    static void StoreLog(uint32_t user, uint32_t device, int y, int mo, int d, int h, int mi, int s = 0,
                         uint8_t event = 55, uint32_t source = 1, uint16_t tnaEvent = 255) {
        LogEntry e;
        e.nEvent = event;
        e.nTNAEvent = tnaEvent;
        e.nTime = int32_t(DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s);
        e.nUserID = user;
        e.nSource = source;
        e.nDeviceID = device;
        ASSERT_EQ(DbInsertReportRow(24, &e, 1, device), 0);
    }

    // A T&A row as conversion writes it (or an administrator, with adminCheck 1).
    void StoreRow(uint32_t user, int device, TnaTime at, int userEvent = 255, int result = 0,
                  int adminCheck = 0, int event = 0) {
        const std::string text = TnaTimeText(at).toStdString();
        RawDb db(MainPath(), false);
        db.Exec(
            "INSERT INTO tb_logrowdata (nLogIndex, nUserID, strUserName, nCompany, nDepartment, nTitle, "
            "nDeviceID, dtLogDateTime, dtTNADate, dtTNATime, nEvent, nUserEvent, nUserEvent2, bAdminCheck) "
            "VALUES (0, " +
            std::to_string(int32_t(user)) + ", 'User', 3, 4, 5, " + std::to_string(device) + ", '" + text +
            "', '" + text + "', '" + text + "', " + std::to_string(event) + ", " + std::to_string(userEvent) +
            ", " + std::to_string(result) + ", " + std::to_string(adminCheck) + ")");
    }

    const CTnaDayData* Day(const char* date, uint32_t user) const {
        char key[40];
        std::snprintf(key, sizeof key, "%s-%010u", date, user);
        return calc.DayRecordMap.Lookup(QString::fromLatin1(key));
    }
    const CTnaEventData* UserSummary(uint32_t user) const {
        char key[16];
        std::snprintf(key, sizeof key, "%010u", user);
        return calc.UserSummaryMap.Lookup(QString::fromLatin1(key));
    }
    const CTnaEventData* DateSummary(const char* date) const {
        return calc.DateSummaryMap.Lookup(QString::fromLatin1(date));
    }

    QTemporaryDir m_dir;
    CScriptedPrompter m_prompter;
    std::unique_ptr<CScopedPrompter> m_scope;
    TnaPopupRecorder popups;
    RecordingReportSink sink;
    TnaCalculation calc;
    int slept = 0;
};

// Runs a body once under each of the two time zones the calculation is checked in.
template <typename F> void InBothZones(F&& body) {
    const QByteArray previous = qgetenv("TZ");
    for (const char* zone : {"Europe/Berlin", "Asia/Seoul"}) {
        qputenv("TZ", zone);
        tzset();
        SCOPED_TRACE(zone);
        body();
    }
    if (previous.isEmpty()) {
        qunsetenv("TZ");
    } else {
        qputenv("TZ", previous);
    }
    tzset();
}
