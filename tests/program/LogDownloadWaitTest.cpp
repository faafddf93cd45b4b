// Log downloads that wait for devices, in the program as it ships: the progress pop-up names the
// device waited for with its place among those chosen, in both modes, and stays up while a silent
// terminal is waited for; a click that comes through the window system meanwhile is taken (the
// command runs once the download has ended), never dropped. A scheduled run shows no box and asks
// nothing: its result goes to the status bar and the log view's own line, and the next tick runs.
#include "ProgramDriver.h"

#include "../frame/RegistryTestSupport.h"

#include "core/StringTable.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "frame/FrameIds.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/DeviceSelectDlg.h"
#include "frame/ui/DeviceTreeModel.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/PopupDialogs.h"
#include "logs/loglist/LogList.h"
#include "logs/ui/LogListView.h"
#include "platform/Prompter.h"
#include "terminal/TerminalLogCommands.h"
#include "terminal/TerminalSimulator.h"
#include "tests/common/RawDb.h"
#include "tests/common/SessionHelpers.h"
#include "tests/common/SilentPeer.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace logwaittest {

using e2e::ProgramDriver;
using portavia::sim::LogStore;
using portavia::sim::SimTerminal;
using portavia::sim::TerminalSimulator;

constexpr int kNewLogsTask = 169; // "최근 로그 가져오기"
constexpr int kAllLogsTask = 237; // "모든 로그를 다시 가져오기"
constexpr int kExportTask = 172;
constexpr uint16_t kReadLogCommand = 18;

// One log a second from a day of March 2024, users first, first + 1, ...
void PutLogs(TerminalSimulator& sim, uint32_t id, uint32_t count, int day, uint32_t firstUser = 1) {
    sim.with(id, [&](SimTerminal& t) {
        auto& records = t.state<LogStore>().records;
        const auto first = uint32_t(DeviceTimeOfFields(24, 3, day, 0, 0, 0));
        for (uint32_t i = 0; i < count; ++i) {
            records.push_back(portavia::sim::makeLogRecord(55, first + i, firstUser + i));
        }
        return 0;
    });
}

int LogReads(const TerminalSimulator& sim, uint32_t id) {
    int reads = 0;
    for (const auto& frame : sim.frames()) {
        reads += frame.header.terminalId == id && frame.header.command == kReadLogCommand ? 1 : 0;
    }
    return reads;
}

// Ticks the devices in the device choice as the user does; with a period, its button too; then OK.
void ChooseDevices(QWidget* dialog, std::initializer_list<uint32_t> ids, int period = -1) {
    auto* select = qobject_cast<CDeviceSelectDlg*>(dialog);
    ASSERT_NE(select, nullptr);
    QTreeView* view = select->TreeView();
    for (uint32_t id : ids) {
        const QModelIndex index = select->Tree().FindDevice(id);
        ASSERT_TRUE(index.isValid()) << id;
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    }
    if (period >= 0) {
        ASSERT_TRUE(select->AutoDownloadButton(period)->isVisible());
        select->AutoDownloadButton(period)->click();
    }
    select->OkButton()->click();
}

// The text of the progress pop-up while it is shown, else empty.
QString ShownProgressLine() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* progress = qobject_cast<CProgressPopupDlg*>(top); progress && progress->isVisible()) {
            return progress->TextControl()->text();
        }
    }
    return QString();
}

// The whole screen as it stands (the pop-ups where the window system put them) into
// PORTAVIA_E2E_SCREENSHOTS (nothing when unset).
void ScreenShot(const QString& name) {
    const QString folder = qEnvironmentVariable("PORTAVIA_E2E_SCREENSHOTS");
    if (folder.isEmpty() || QGuiApplication::primaryScreen() == nullptr) {
        return;
    }
    QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

QString DeviceLine(int id, uint32_t deviceId, int index, int total) {
    return QString::asprintf(LoadString(id).toUtf8().constData(), deviceId) +
           QStringLiteral(" (%1/%2)").arg(index).arg(total);
}

// Watches the progress pop-up every few milliseconds while the window's loop runs (inside the
// download's steps too): whether a line was shown, and whether the pop-up went while that line was
// the last one shown (the wait it names not over). onFirstSight runs once, when the line shows.
struct ProgressWatch {
    QString line;
    std::function<void()> onFirstSight;
    bool seen = false;
    bool over = false; // a later line has replaced it
    int hiddenTicks = 0;
    QTimer timer;

    explicit ProgressWatch(QString watched) : line(std::move(watched)) {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const QString shown = ShownProgressLine();
            if (!seen) {
                if (shown == line) {
                    seen = true;
                    if (onFirstSight) {
                        onFirstSight();
                    }
                }
                return;
            }
            if (over) {
                return;
            }
            if (shown.isEmpty()) {
                ++hiddenTicks;
            } else if (shown != line) {
                over = true;
            }
        });
        timer.start();
    }
};

struct DownloadDevices {
    static constexpr uint32_t kFirst = 12;
    static constexpr uint32_t kSilent = 21;
    static constexpr uint32_t kLast = 31;
};

// Every device with one silent terminal among them: while the silent one is connected, the pop-up
// names it with its place ("(2/3)") and stays up throughout; a pane task (the export) clicked through
// the window system meanwhile is taken and runs once the download has ended; a reload of the list
// clicked meanwhile is refused with a word.
TEST(ProgramLogDownloadWait, TheSilentDeviceIsNamedWhileWaitedForAndAClickMeanwhileRunsAfter) {
    TerminalSimulator terminals(registrytest::SimConfigWithSdkKeys());
    terminals.addTerminal(DownloadDevices::kFirst, 8);
    terminals.addTerminal(DownloadDevices::kLast, 8);
    PutLogs(terminals, DownloadDevices::kFirst, 30, 4);
    PutLogs(terminals, DownloadDevices::kLast, 40, 5);
    const uint16_t port = terminals.listenTcp();
    // Switched on once the program is up (the start-up walk is refused at once).
    SilentPeer silent(SilentPeer::Power::Off);

    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(e2e::StoreLoopbackDevice(DownloadDevices::kFirst, kFamilyTalonis, 8, port,
                                             kImageTerminalConnected));
        ASSERT_TRUE(e2e::StoreLoopbackDevice(DownloadDevices::kSilent, kFamilyTalonis, 8, silent.Port(),
                                             kImageTerminalConnected));
        ASSERT_TRUE(e2e::StoreLoopbackDevice(DownloadDevices::kLast, kFamilyTalonis, 8, port,
                                             kImageTerminalConnected));
    }));
    silent.SwitchOn();
    CMainFrame& frame = driver.Frame();
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_LOGS));
    auto* logView = dynamic_cast<CLogListView*>(frame.View(kLogListView));
    ASSERT_NE(logView, nullptr);

    driver.OnNextModal([](QWidget* dialog) {
        ChooseDevices(dialog, {DownloadDevices::kFirst, DownloadDevices::kSilent, DownloadDevices::kLast});
    });

    ProgressWatch watch(DeviceLine(72000, DownloadDevices::kSilent, 2, 3));
    watch.onFirstSight = [] { ScreenShot(QStringLiteral("log-download-silent-device")); };
    // Clicks through the window once the program's link to the silent terminal is up (its connect
    // waits for an answer that never comes): the export task, then the filter pane's "다시 표시",
    // which would load the list anew under the download.
    bool clicked = false;
    QTimer clickWhenLinked;
    clickWhenLinked.setInterval(10);
    QObject::connect(&clickWhenLinked, &QTimer::timeout, [&] {
        if (!clicked && silent.Links() > 0 && logView->Logic().IsDownloading() != 0) {
            clicked = true;
            EXPECT_TRUE(driver.ClickTaskThroughWindow(kExportTask));
            QPushButton* reload = nullptr;
            for (auto* button : frame.findChildren<QPushButton*>()) {
                if (button->isVisible() && button->text() == LoadString(62153)) {
                    reload = button;
                }
            }
            ASSERT_NE(reload, nullptr);
            ProgramDriver::ClickThroughWindow(reload);
        }
    });
    clickWhenLinked.start();

    ASSERT_TRUE(driver.ClickTask(kNewLogsTask));
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return logView->Logic().IsDownloading() == 0; }, 60000));
    clickWhenLinked.stop();
    ASSERT_TRUE(driver.WaitForModalSteps(20000));
    // The export that the click started says it has nothing to export (the logs are not of the
    // period shown): after the download's own last word.
    const QString exportWord = QStringLiteral("status:") + LoadString(2582);
    ProgramDriver::WaitUntil([&] { return driver.trace.contains(exportWord); }, 5000);
    const qsizetype exportAt = driver.trace.indexOf(exportWord);
    const qsizetype downloadEndAt = driver.trace.indexOf(QStringLiteral("status:") + LoadString(2543));

    EXPECT_TRUE(watch.seen) << "the pop-up never named the silent device with its place";
    EXPECT_TRUE(watch.over) << "the line of the silent device was not followed by the next device's";
    EXPECT_EQ(watch.hiddenTicks, 0) << "the pop-up went while the silent device was waited for";
    ASSERT_TRUE(clicked) << "the program never linked to the silent terminal";
    EXPECT_GE(exportAt, 0) << "the task clicked while the silent device was waited for was dropped\n"
                           << driver.trace.join(u'\n').toStdString();
    EXPECT_GT(exportAt, downloadEndAt) << "the task ran in the middle of the download";
    // The reload was refused while the download ran, and said so.
    const qsizetype refusedAt = driver.trace.indexOf(QStringLiteral("status:") + LoadString(60122));
    EXPECT_GE(refusedAt, 0) << "the reload clicked during the download was dropped without a word";
    EXPECT_LT(refusedAt, downloadEndAt);

    // The download itself went on past the silent device.
    RawDb db(GetProgramFilePath(QStringLiteral("PortaviaData.mdb")), false);
    EXPECT_EQ(db.Value("SELECT COUNT(*) FROM tb_reportslist"), "70");
    ASSERT_EQ(logView->Logic().LastFailures().size(), 1u);
    EXPECT_TRUE(
        logView->Logic().LastFailures()[0].startsWith(e2e::NotConnectedText(DownloadDevices::kSilent)));
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// Clicks a point of a widget (in its own coordinates) through its window's QWindow.
void ClickThroughWindow(QWidget* widget, const QPoint& at) {
    QWidget* window = widget->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window, at));
}

// A device selected in the device pane while the download waits for the silent terminal: the
// selection connects it, and it is the device current once the download has ended (not the one
// current before the download, which the download puts back otherwise).
TEST(ProgramLogDownloadWait, ADeviceSelectedDuringTheDownloadIsTheCurrentOneAfterIt) {
    TerminalSimulator terminals(registrytest::SimConfigWithSdkKeys());
    terminals.addTerminal(DownloadDevices::kFirst, 8);
    terminals.addTerminal(DownloadDevices::kLast, 8);
    PutLogs(terminals, DownloadDevices::kFirst, 10, 4);
    PutLogs(terminals, DownloadDevices::kLast, 10, 5);
    const uint16_t port = terminals.listenTcp();
    SilentPeer silent(SilentPeer::Power::Off);

    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(e2e::StoreLoopbackDevice(DownloadDevices::kFirst, kFamilyTalonis, 8, port,
                                             kImageTerminalConnected));
        ASSERT_TRUE(e2e::StoreLoopbackDevice(DownloadDevices::kSilent, kFamilyTalonis, 8, silent.Port(),
                                             kImageTerminalConnected));
        ASSERT_TRUE(e2e::StoreLoopbackDevice(DownloadDevices::kLast, kFamilyTalonis, 8, port,
                                             kImageTerminalConnected));
    }));
    silent.SwitchOn();
    CMainFrame& frame = driver.Frame();
    // The device current before the download.
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_DEVICES));
    ASSERT_TRUE(e2e::ClickNode(frame, DownloadDevices::kLast));
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] {
        return frame.DevicePane()->SelectedNode() == e2e::DeviceNode(frame, DownloadDevices::kLast)->handle;
    }));
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_LOGS));
    auto* logView = dynamic_cast<CLogListView*>(frame.View(kLogListView));
    ASSERT_NE(logView, nullptr);
    driver.OnNextModal([](QWidget* dialog) {
        ChooseDevices(dialog, {DownloadDevices::kFirst, DownloadDevices::kSilent, DownloadDevices::kLast});
    });

    // Clicked through the window: the device pane's shortcut while the first device is downloaded,
    // then that device's node while the silent terminal is connected.
    int stage = 0;
    QTimer clicks;
    clicks.setInterval(10);
    QObject::connect(&clicks, &QTimer::timeout, [&] {
        if (stage == 0 && logView->Logic().IsDownloading() != 0 &&
            ShownProgressLine().startsWith(QStringLiteral("장치[ID:%1]").arg(DownloadDevices::kFirst))) {
            auto* shortcut = ProgramDriver::Find<QAbstractButton>(
                &frame, QStringLiteral("ShortcutItem%1").arg(ID_SHORTCUT_DEVICES));
            ASSERT_NE(shortcut, nullptr);
            ProgramDriver::ClickThroughWindow(shortcut);
            stage = 1;
        } else if (stage == 1 && silent.Links() > 0 && frame.DevicePane()->DeviceTreeView()->isVisible()) {
            QTreeView* view = frame.DevicePane()->DeviceTreeView();
            view->expandAll();
            const QModelIndex index = static_cast<CDeviceTreeModel*>(view->model())
                                          ->IndexOf(e2e::DeviceNode(frame, DownloadDevices::kFirst));
            ASSERT_TRUE(index.isValid());
            view->scrollTo(index);
            ClickThroughWindow(view->viewport(), view->visualRect(index).center());
            stage = logView->Logic().IsDownloading() != 0 ? 2 : 3;
        }
    });
    clicks.start();

    ASSERT_TRUE(driver.ClickTask(kNewLogsTask));
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return logView->Logic().IsDownloading() == 0; }, 60000));
    clicks.stop();
    ASSERT_TRUE(driver.WaitForModalSteps(20000));
    ProgramDriver::Pump(200);

    ASSERT_EQ(stage, 2) << "the clicks were not made while the download ran";
    EXPECT_EQ(frame.DevicePane()->SelectedNode(), e2e::DeviceNode(frame, DownloadDevices::kFirst)->handle);
    EXPECT_EQ(InSession([] { return theApp.m_Connection->nDeviceID; }), DownloadDevices::kFirst)
        << "the device selected during the download is not the current one after it";
    EXPECT_EQ(InSession([] { return int(theApp.m_bConnected); }), 1);
    RawDb db(GetProgramFilePath(QStringLiteral("PortaviaData.mdb")), false);
    EXPECT_EQ(db.Value("SELECT COUNT(*) FROM tb_reportslist"), "20");
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// "모든 로그를 다시 가져오기" from a slow terminal: the pop-up names the device while its block is
// read, and a second click on the task through the window meanwhile is taken: the task runs again
// (its device choice opens) once the first download has ended.
TEST(ProgramLogDownloadWait, AllLogsShowTheReadAndASecondClickOnTheTaskIsTaken) {
    constexpr uint32_t kSlowId = 12;
    constexpr uint32_t kLogs = 40000; // two blocks
    TerminalSimulator slow(registrytest::SimConfigWithSdkKeys());
    slow.addTerminal(kSlowId, 8);
    PutLogs(slow, kSlowId, kLogs, 4);
    const uint16_t port = slow.listenTcp();

    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kSlowId, kFamilyTalonis, 8, port, kImageTerminalConnected));
    }));
    CMainFrame& frame = driver.Frame();
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_LOGS));
    auto* logView = dynamic_cast<CLogListView*>(frame.View(kLogListView));
    ASSERT_NE(logView, nullptr);
    portavia::sim::Faults faults;
    faults.packetIntervalMs = 15; // a block of 128 packets takes about two seconds
    slow.setFaults(faults);

    driver.OnNextModal([](QWidget* dialog) { ChooseDevices(dialog, {kSlowId}); });
    bool secondChoice = false;
    bool secondDuringDownload = false;
    driver.OnNextModal([&](QWidget* dialog) {
        secondChoice = true;
        secondDuringDownload = logView->Logic().IsDownloading() != 0;
        qobject_cast<QDialog*>(dialog)->reject();
    });
    ProgressWatch watch(DeviceLine(2125, kSlowId, 1, 1));
    bool clickedDuringRead = false;
    watch.onFirstSight = [&] {
        ScreenShot(QStringLiteral("log-download-all-reading"));
        clickedDuringRead = logView->Logic().IsDownloading() != 0;
        EXPECT_TRUE(driver.ClickTaskThroughWindow(kAllLogsTask));
    };

    ASSERT_TRUE(driver.ClickTask(kAllLogsTask));
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return logView->Logic().IsDownloading() == 0; }, 120000));
    ASSERT_TRUE(driver.WaitForModalSteps(20000));

    EXPECT_TRUE(watch.seen) << "re-reading every log showed no progress while the block was read";
    EXPECT_EQ(watch.hiddenTicks, 0) << "the pop-up went while the block was read";
    EXPECT_TRUE(clickedDuringRead);
    EXPECT_TRUE(secondChoice) << "the second click on the task was dropped";
    EXPECT_FALSE(secondDuringDownload);
    EXPECT_EQ(LogReads(slow, kSlowId), 2);
    RawDb db(GetProgramFilePath(QStringLiteral("PortaviaData.mdb")), false);
    EXPECT_EQ(db.Value("SELECT COUNT(*) FROM tb_reportslist"), std::to_string(kLogs));
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// Ports where no terminal listens: each connect is refused at once.
std::vector<uint16_t> ClosedPorts(int count) {
    std::vector<std::unique_ptr<QTcpServer>> servers;
    std::vector<uint16_t> ports;
    for (int i = 0; i < count; ++i) {
        auto server = std::make_unique<QTcpServer>();
        EXPECT_TRUE(server->listen(QHostAddress::LocalHost));
        ports.push_back(server->serverPort());
        servers.push_back(std::move(server));
    }
    return ports; // the servers close here
}

// The schedule's timer of the log view (its 15-minute period), or null.
QTimer* ScheduleTimer(CLogListView& view) {
    for (QTimer* timer : view.findChildren<QTimer*>()) {
        if (timer->isActive() && timer->interval() == 900000) {
            return timer;
        }
    }
    return nullptr;
}

// A schedule chosen in the device choice; each run's result is longer than the status bar (two
// devices refused). The user's own download shows it whole in a box; a tick of the schedule shows no
// box and asks nothing (not even of a read that fails), the result on the status bar and the view's
// own line, and the schedule goes on: the next tick downloads what came in since.
TEST(ProgramLogDownloadWait, AScheduledRunShowsNoBoxAndTheNextTickRuns) {
    constexpr uint32_t kAnsweringId = 12;
    const uint32_t refusedIds[] = {21, 22};
    constexpr uint32_t kFailingId = 31; // its reads are refused at the first tick
    TerminalSimulator answering(registrytest::SimConfigWithSdkKeys());
    answering.addTerminal(kAnsweringId, 8);
    PutLogs(answering, kAnsweringId, 20, 4);
    const uint16_t answeringPort = answering.listenTcp();
    TerminalSimulator failing(registrytest::SimConfigWithSdkKeys());
    failing.addTerminal(kFailingId, 8);
    PutLogs(failing, kFailingId, 10, 4);
    const uint16_t failingPort = failing.listenTcp();
    const std::vector<uint16_t> closed = ClosedPorts(2);

    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kAnsweringId, kFamilyTalonis, 8, answeringPort,
                                             kImageTerminalConnected));
        for (size_t i = 0; i < closed.size(); ++i) {
            ASSERT_TRUE(e2e::StoreLoopbackDevice(refusedIds[i], kFamilyTalonis, 8, closed[i],
                                                 kImageTerminalConnected));
        }
        ASSERT_TRUE(
            e2e::StoreLoopbackDevice(kFailingId, kFamilyTalonis, 8, failingPort, kImageTerminalConnected));
    }));
    CMainFrame& frame = driver.Frame();
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_LOGS));
    auto* logView = dynamic_cast<CLogListView*>(frame.View(kLogListView));
    ASSERT_NE(logView, nullptr);

    // The user's download with the 15-minute period chosen.
    driver.OnNextModal([&](QWidget* dialog) {
        ChooseDevices(dialog, {kAnsweringId, refusedIds[0], refusedIds[1], kFailingId}, 1);
    });
    ASSERT_TRUE(driver.ClickTask(kNewLogsTask));
    ASSERT_TRUE(driver.WaitForModalSteps(60000));
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return logView->Logic().IsDownloading() == 0; }, 30000));
    ASSERT_EQ(logView->Logic().IsScheduled(), 1);
    ASSERT_EQ(logView->Logic().LastStoredCount(), 30);
    ASSERT_FALSE(frame.StatusTextFits(frame.StatusText())) << "the line fits the bar: nothing to show";
    ASSERT_EQ(driver.prompter.messages.size(), 1) << "the user's download shows its result whole";
    EXPECT_EQ(driver.prompter.messages[0], logView->Logic().LastResultParts().join(u'\n'));

    // From now on nothing may ask or show a box: the ticks run with nobody at the window.
    const qsizetype messagesBefore = driver.prompter.messages.size();
    const auto modalsShown = [&driver] {
        return std::count_if(driver.trace.begin(), driver.trace.end(),
                             [](const QString& entry) { return entry.startsWith(QStringLiteral("modal:")); });
    };
    const auto modalsBefore = modalsShown();
    PutLogs(answering, kAnsweringId, 5, 6, 100);
    portavia::sim::Faults faults;
    faults.replyCodeFor[kReadLogCommand] = 1;
    failing.setFaults(faults); // its read is refused: the question of a failed read is not asked

    // The tick, from the schedule's own timer.
    QTimer* timer = ScheduleTimer(*logView);
    ASSERT_NE(timer, nullptr) << "the schedule's timer is not armed";
    const int readsBefore = LogReads(failing, kFailingId);
    timer->start(0);
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return LogReads(failing, kFailingId) > readsBefore; }, 30000));
    ASSERT_TRUE(ProgramDriver::WaitUntil(
        [&] { return logView->Logic().IsDownloading() == 0 && ScheduleTimer(*logView) != nullptr; }, 30000))
        << "the schedule was not armed again after the tick";

    EXPECT_EQ(driver.prompter.messages.size(), messagesBefore)
        << driver.prompter.messages.mid(messagesBefore).join(u'|').toStdString();
    EXPECT_EQ(modalsShown(), modalsBefore);
    EXPECT_EQ(logView->Logic().LastStoredCount(), 5);
    const QString result = logView->Logic().LastResultText();
    EXPECT_TRUE(
        result.contains(QStringLiteral("장치[ID:%1]에서 로그 정보를 읽는데 실패하였습니다").arg(kFailingId)))
        << result.toStdString();
    EXPECT_EQ(frame.StatusText(), result);
    EXPECT_FALSE(frame.StatusTextFits(result));
    QLabel* line = logView->findChild<QLabel*>(QStringLiteral("DownloadResultLine"));
    ASSERT_NE(line, nullptr) << "the log view has no line of its own for the result";
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->text(), result);
    driver.Screenshot(&frame, QStringLiteral("log-scheduled-result"));

    // The next tick downloads what came in since, the failing terminal's logs too.
    PutLogs(answering, kAnsweringId, 7, 7, 200);
    PutLogs(failing, kFailingId, 3, 7, 300);
    failing.setFaults(portavia::sim::Faults{});
    ScheduleTimer(*logView)->start(0);
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return logView->Logic().LastStoredCount() == 10; }, 30000))
        << logView->Logic().LastResultText().toStdString();
    ASSERT_TRUE(ProgramDriver::WaitUntil(
        [&] { return logView->Logic().IsDownloading() == 0 && ScheduleTimer(*logView) != nullptr; }, 30000));
    EXPECT_EQ(driver.prompter.messages.size(), messagesBefore);
    EXPECT_EQ(modalsShown(), modalsBefore);
    EXPECT_EQ(line->text(), logView->Logic().LastResultText());
    RawDb db(GetProgramFilePath(QStringLiteral("PortaviaData.mdb")), false);
    EXPECT_EQ(db.Value("SELECT COUNT(*) FROM tb_reportslist WHERE nDeviceID=12"), "32");
    EXPECT_EQ(db.Value("SELECT COUNT(*) FROM tb_reportslist WHERE nDeviceID=31"), "13");
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace logwaittest
