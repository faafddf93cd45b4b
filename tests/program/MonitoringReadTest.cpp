// Live monitoring as a user reads it, in the program as it ships with a terminal an earlier run
// stored: events of one minute show their seconds (as the log list shows the same events), and the
// status bar's count follows the rows the event page holds while the view is shown.
#include "ProgramDriver.h"

#include "../frame/RegistryTestSupport.h"

#include "core/app/PortaviaApp.h"
#include "frame/FrameIds.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/ReportGrid.h"
#include "logs/LogData.h"
#include "logs/monitor/MonitorEngine.h"
#include "logs/monitor/ui/MonitoringListView.h"
#include "terminal/TerminalLogCommands.h"
#include "terminal/TerminalSimulator.h"

#include <QAbstractItemModel>
#include <QSet>

#include <gtest/gtest.h>

namespace {

using e2e::ProgramDriver;
using portavia::sim::LogStore;
using portavia::sim::SimTerminal;
using portavia::sim::TerminalSimulator;

constexpr uint32_t kTerminal = 21;
constexpr uint8_t kVerified = 55;

// An event the terminal records at 2:21 and the given second of a day in 2026.
void Record(TerminalSimulator& sim, int second, uint32_t user) {
    const auto time = uint32_t(DeviceTimeOfFields(26, 12, 17, 2, 21, second));
    sim.with(kTerminal, [&](SimTerminal& t) {
        t.state<LogStore>().record(portavia::sim::makeLogRecord(kVerified, time, user));
        return 0;
    });
}

// The event page's date cells, in row order.
QStringList DateCells(CMonitoringView& page) {
    QStringList cells;
    const QAbstractItemModel* model = page.Grid()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        cells << model->index(row, 0).data().toString();
    }
    return cells;
}

TEST(ProgramMonitoringRead, EventTimesShowSecondsAndTheCountFollowsTheRows) {
    TerminalSimulator sim(registrytest::SimConfigWithSdkKeys());
    sim.addTerminal(kTerminal, 8);
    const uint16_t port = sim.listenTcp();
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kTerminal, kFamilyTalonis, 8, port, kImageTerminalConnected));
    }));
    CMainFrame& frame = driver.Frame();
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return frame.StartupLoadDone(); }, 30000));

    // The monitoring view, which starts monitoring (the worker clears the terminal's cache before
    // its first poll).
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_MONITORING));
    ASSERT_TRUE(ProgramDriver::WaitUntil(
        [] { return theApp.m_bMonitoring.load() == 1 && !MonitorEngine().StartClearsOwed(); }, 30000));
    auto* view = dynamic_cast<CMonitoringListView*>(frame.View(kMonitoringListView));
    ASSERT_NE(view, nullptr);
    CMonitoringView& page = *view->EventPage();
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return frame.StatusText() == QStringLiteral("로그: 0"); }))
        << frame.StatusText().toStdString();

    // One event: one row, and the bar counts it.
    Record(sim, 5, 1);
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return page.GetRowCount() == 1; }, 30000));
    ProgramDriver::Pump(50);
    EXPECT_EQ(frame.StatusText().toStdString(), "로그: 1");

    // Three more in the same minute: four rows, counted, each time with its seconds.
    Record(sim, 35, 2);
    Record(sim, 36, 3);
    Record(sim, 59, 4);
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return page.GetRowCount() == 4; }, 30000))
        << page.GetRowCount();
    ProgramDriver::Pump(50);
    EXPECT_EQ(frame.StatusText().toStdString(), "로그: 4");
    const QStringList dates = DateCells(page);
    ASSERT_EQ(dates.size(), 4);
    const char* seconds[4] = {"2:21:05", "2:21:35", "2:21:36", "2:21:59"};
    for (int row = 0; row < 4; ++row) {
        EXPECT_TRUE(dates[row].contains(QLatin1String(seconds[row])))
            << row << ": " << dates[row].toStdString();
    }
    EXPECT_EQ(QSet<QString>(dates.begin(), dates.end()).size(), 4) << "events of one minute tell apart";
    driver.Screenshot(&frame, QStringLiteral("monitoring-seconds"));

    EXPECT_TRUE(driver.ClickTask(168)); // "실시간 감시 멈춤"
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace
