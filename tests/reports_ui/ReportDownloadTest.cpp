// The report view's "로그 가져오기" as the program wires it: the log view's download of new logs from
// a simulated terminal, the status word at its end, and the report rows worked out again.
#include "tests/frame/RegistryTestSupport.h"
#include "tests/common/ConfigCacheElements.h"

#include "app/ProgramSetup.h"
#include "core/GlobalMaps.h"
#include "frame/FrameIds.h"
#include "frame/ui/DeviceSelectDlg.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/ShortcutBar.h"
#include "logs/reports/ui/ReportsListView.h"
#include "logs/ui/LogListView.h"
#include "platform/SettingsFile.h"
#include "terminal/TerminalLogCommands.h"
#include "users/TnaTables.h"
#include "users/UserData.h"

#include <QApplication>
#include <QDateEdit>
#include <QDialog>
#include <QPushButton>
#include <QTimer>

#include <arpa/inet.h>

namespace {

// Gives a moment of March 2024 in the terminal's own time form: At(18, 8, 50) is 2024-03-18
// 08:50:00. The same month is used for the log range and the report period further down.
int32_t At(int day, int hour, int minute) {
    return int32_t(DeviceTimeOfFields(24, 3, day, hour, minute, 0));
}

class ReportDownload : public registrytest::RegistryFixture {
  protected:
    void SetUp() override {
        RegistryFixture::SetUp();
        ASSERT_TRUE(OpenMain());
        SetSettingsFilePath(m_dir.filePath(QStringLiteral("profile.ini")));
        theApp.m_nManageAuthority = 0x7FFFFFFF;
        theApp.m_nViewAuthority = 0x7FFFFFFF;
        // SetUp runs for every test of the fixture, but the program's wiring is to be installed
        // once in a process, so the flag outlives the fixture object.
        static bool installed = false;
        if (!installed) {
            InstallProgram();
            installed = true;
        }
    }
    void TearDown() override {
        if (m_frame) {
            // The answer is queued before close(), because the question comes while the window is
            // closing. A test that ended before it made the window has nothing to close.
            m_prompter.AnswerMessage(IDYES);
            m_frame->close();
            m_frame.reset();
        }
        // These tables are global and would carry user 7 and his rules into the next test. They
        // are emptied after the window is gone, so no view is left that shows them.
        g_UserList.RemoveAll();
        g_RuleCodeMap.RemoveAll();
        g_RuleGroupMap.RemoveAll();
        g_MonthlyScheduleMap.RemoveAll();
        g_DefaultRuleGroup = 0;
        theApp.m_nManageAuthority = 0;
        theApp.m_nViewAuthority = 0;
        SetSettingsFilePath(QString());
        RegistryFixture::TearDown();
    }
    // The attendance rules and user 7, set after the main window's start-up load.
    static void RulesAndUser() {
        // One rule on every day: work from 09:00 to 18:00.
        CTnaRuleData rule;
        rule.nIndex = 1;
        rule.strName = QStringLiteral("A");
        rule.nDayStart = 600;
        rule.nCheckIn = {900, 1200, 0, 0, 0};
        rule.nCheckOut = {1800, 1300, 0, 0, 0};
        rule.nOTStart = 1800;
        rule.nOTEnd = 2200;
        rule.nMinOT = 2;
        g_RuleCodeMap.AddCopy(rule);
        CTnaRuleGroupData group;
        group.nIndex = 1;
        group.strName = QStringLiteral("G1");
        // All seven weekdays and the holiday name rule 1, so the kind of day makes no difference
        // to the rows.
        group.nSunRuleCode = group.nMonRuleCode = group.nTueRuleCode = group.nWedRuleCode =
            group.nThuRuleCode = group.nFriRuleCode = group.nSatRuleCode = group.nHolRuleCode = 1;
        g_RuleGroupMap.AddCopy(group);
        // User 7 is given no group of his own below; the default group is what leads to rule 1.
        g_DefaultRuleGroup = 1;
        CMonthlyScheduleData schedule;
        schedule.nIndex = 1;
        g_MonthlyScheduleMap.AddCopy(schedule);
        auto* user = new CUserData(QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
        user->nUserID = 7;
        user->strUserName = QStringLiteral("김하나");
        g_UserList.AddTail(user);
    }
    std::unique_ptr<CMainFrame> m_frame;
};

// The terminal holds three days of user 7's logs; the report shows nothing until the button fetches them.
TEST_F(ReportDownload, ButtonFetchesTheTerminalsLogsAndTheRowsAppear) {
    portavia::sim::TerminalSimulator sim(registrytest::SimConfigWithSdkKeys());
    // The port is known only after listening, so the device record below takes it from here.
    const uint16_t port = sim.listenTcp();
    sim.addTerminal(3);
    sim.with(3, [](portavia::sim::SimTerminal& t) {
        auto& log = t.state<portavia::sim::LogStore>();
        // The morning minute grows with the day: 50 + 18 - 18 gives 08:50, then 08:51 and 08:52.
        // This lets the check at the end tell the three days apart. Two logs a day make six in
        // all.
        for (int day = 18; day <= 20; ++day) {
            log.records.push_back(
                portavia::sim::makeLogRecord(55, uint32_t(At(day, 8, 50 + day - 18)), 7, 0));
            log.records.push_back(portavia::sim::makeLogRecord(55, uint32_t(At(day, 18, 10)), 7, 1));
        }
        return 0;
    });
    m_frame = std::make_unique<CMainFrame>();
    m_frame->resize(1280, 860);
    RulesAndUser();
    CDeviceRecord record;
    record.nDeviceID = 3;
    record.nKeyID = 3;
    record.nProtocol = kFamilyTalonis;
    record.nCommType = kLinkTcp;
    record.nIPAddr = inet_addr("127.0.0.1");
    record.nIPPort = port;
    record.nDeviceType = 7;
    g_DeviceMap.AddCopy(record);
    AddBlankConfigElement(3, kFamilyTalonis);

    auto* view = dynamic_cast<CReportsListView*>(m_frame->View(kReportsListView));
    ASSERT_NE(view, nullptr);
    theApp.LogStart = QDateTime(QDate(2024, 3, 1), QTime(0, 0));
    theApp.LogEnd = QDateTime(QDate(2024, 3, 31), QTime(0, 0));
    m_frame->show();
    m_frame->ShortcutBar()->SelectItem(ID_SHORTCUT_REPORTS);
    QApplication::processEvents();
    // The period is narrowed to exactly the three days that have logs, inside the wider log range
    // of the whole month.
    view->m_periodStart->setDate(QDate(2024, 3, 18));
    view->m_periodEnd->setDate(QDate(2024, 3, 20));
    // The rows must be missing before the download, or their presence afterwards would prove
    // nothing.
    EXPECT_TRUE(view->VisibleRows(CReportsListView::kDay).empty());

    // The device choice of the log view's download: the user ticks "all devices" and presses OK.
    int dialogs = 0;
    // The click on the download button does not return while the device dialog is open, so the
    // answer has to come from a timer that runs in the dialog's own event loop. It must be started
    // before the click.
    QTimer accept;
    accept.setInterval(20);
    QObject::connect(&accept, &QTimer::timeout, [&dialogs] {
        // The test holds no pointer to the dialog, so it looks for it among the top-level windows.
        // Once accepted, the dialog is no longer visible and later ticks pass it over; the count
        // stays at 1 if it was opened once.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<CDeviceSelectDlg*>(w);
            if (dialog && dialog->isVisible()) {
                ++dialogs;
                dialog->Tree().Click(dialog->Tree().RootIndex());
                dialog->accept();
            }
        }
    });
    accept.start();
    view->m_downloadButton->click();
    accept.stop();
    QApplication::processEvents();
    EXPECT_EQ(dialogs, 1);

    RawDb db(MainPath(), false);
    // Three days with two logs each: the table and the status text must both say 6.
    EXPECT_EQ(db.Value("SELECT COUNT(*) FROM tb_reportslist WHERE nDeviceID=3 AND nUserID=7"), "6");
    EXPECT_EQ(m_frame->StatusText(), QStringLiteral("새 로그 6건을 저장했습니다"));
    const std::vector<QStringList> rows = view->VisibleRows(CReportsListView::kDay);
    // The six logs fold into one row a day, the morning and the evening log sharing it.
    ASSERT_EQ(rows.size(), 3u);
    QStringList firstIns;
    for (const QStringList& row : rows) {
        EXPECT_TRUE(row.contains(QStringLiteral("김하나")));
        // Picks the cells that hold "08:5", which the check-in times do and 18:10 does not. A
        // second matching cell would be joined with a bar and fail the comparison.
        firstIns << row.filter(QStringLiteral("08:5")).join(QLatin1Char('|'));
    }
    // The order of the rows is not part of this test, so the times are sorted before they are
    // compared.
    firstIns.sort();
    EXPECT_EQ(firstIns, (QStringList{QStringLiteral("08:50:00"), QStringLiteral("08:51:00"),
                                     QStringLiteral("08:52:00")}));
    const QString shots = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        m_frame->grab().save(shots + QStringLiteral("/report_view_after_download.png"));
        m_frame->ShortcutBar()->SelectItem(ID_SHORTCUT_LOGS);
        QApplication::processEvents();
        m_frame->grab().save(shots + QStringLiteral("/log_view_after_download.png"));
    }
}

} // namespace
