// What the user sees of a selection in the device tree of the program as it ships: a device that
// connects clears an earlier device's failure from the status bar; a terminal that restarted (its
// simulator started again on the same port) is connected on a new link by the first selection after;
// and while a silent terminal's connect is waited for the window takes the user's clicks: a menu
// opens, another device selected overtakes it, and a command chosen meanwhile runs once the connect
// has ended, on the device then selected.
#include "ProgramDriver.h"

#include "../frame/RegistryTestSupport.h"

#include "core/GlobalMaps.h"
#include "core/app/PortaviaApp.h"
#include "devconfig/ui/TalonisInfoView.h"
#include "frame/CommandOutcome.h"
#include "frame/DeviceCommands.h"
#include "frame/DeviceTree.h"
#include "frame/FrameIds.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/MainFrame.h"
#include "terminal/TerminalSimulator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace selectionoutcometest {

using e2e::ProgramDriver;
using portavia::sim::TerminalSimulator;

constexpr uint32_t kSilentId = 42;
constexpr uint32_t kAnsweringId = 12;

// A program whose earlier run stored a silent terminal (unless withSilent is false: the start-up's
// walk then waits for none) and one the simulator answers for, started and logged in, its device
// pane shown.
struct SelectionSetup {
    explicit SelectionSetup(bool withSilent = true)
        : silent(withSilent ? std::vector<uint32_t>{kSilentId} : std::vector<uint32_t>{}) {}
    std::unique_ptr<TerminalSimulator> sim =
        std::make_unique<TerminalSimulator>(registrytest::SimConfigWithSdkKeys());
    e2e::SilentTerminals silent;
    uint16_t port = 0;
    ProgramDriver driver;

    bool Start() {
        sim->addTerminal(kAnsweringId, 8);
        port = sim->listenTcp();
        bool stored = false;
        if (!driver.PrepareEarlierRun([&] {
                stored = silent.Store() && e2e::StoreLoopbackDevice(kAnsweringId, kFamilyTalonis, 8, port,
                                                                    kImageTerminalConnected);
            }) ||
            !stored || !driver.Start() ||
            !ProgramDriver::WaitUntil([&] { return driver.Frame().StartupLoadDone(); }, 30000)) {
            return false;
        }
        return driver.ClickShortcut(ID_SHORTCUT_DEVICES);
    }
};

TEST(ProgramSelectionOutcome, ADeviceThatConnectsClearsAnEarlierDevicesFailureFromTheStatusBar) {
    SelectionSetup setup;
    ASSERT_TRUE(setup.Start());
    CMainFrame& frame = setup.driver.Frame();

    ASSERT_TRUE(e2e::ClickNode(frame, kSilentId)) << kSilentId;
    ASSERT_TRUE(frame.StatusText().startsWith(e2e::NotConnectedText(kSilentId)))
        << frame.StatusText().toStdString();

    ASSERT_TRUE(e2e::ClickNode(frame, kAnsweringId)) << kAnsweringId;
    ASSERT_TRUE(ProgramDriver::WaitUntil([] { return theApp.WindowCurrentDevice().bConnected; }));
    ProgramDriver::Pump(100);
    EXPECT_EQ(e2e::DeviceNode(frame, kAnsweringId)->image, kImageTerminalConnected);
    EXPECT_FALSE(frame.StatusText().startsWith(e2e::NotConnectedText(kSilentId)))
        << "the bar still blames the other device: " << frame.StatusText().toStdString();
    setup.driver.Screenshot(&frame, QStringLiteral("selection-connected-after-a-failure"));

    // A failure of the device itself is still shown.
    ASSERT_TRUE(e2e::ClickNode(frame, kSilentId)) << kSilentId;
    EXPECT_TRUE(frame.StatusText().startsWith(e2e::NotConnectedText(kSilentId)));
    EXPECT_EQ(setup.driver.ExitThroughMenu(), 0);
}

TEST(ProgramSelectionOutcome, TheFirstSelectionAfterATerminalRestartedConnectsItOnANewLink) {
    SelectionSetup setup(false);
    ASSERT_TRUE(setup.Start());
    CMainFrame& frame = setup.driver.Frame();
    ASSERT_TRUE(e2e::ClickNode(frame, kAnsweringId)) << kAnsweringId;
    ASSERT_EQ(e2e::DeviceNode(frame, kAnsweringId)->image, kImageTerminalConnected);
    ASSERT_NE(g_DeviceMap.Lookup(static_cast<int>(kAnsweringId))->hSdk, -1) << "the selection keeps its link";

    // The terminal restarts: the links it held are gone, and it listens on the same port again.
    ASSERT_TRUE(setup.driver.ClickDeviceNode(frame.DevicePane()->Logic().DeviceTree().Root()->text));
    setup.sim.reset();
    setup.sim = std::make_unique<TerminalSimulator>(registrytest::SimConfigWithSdkKeys());
    setup.sim->addTerminal(kAnsweringId, 8);
    ASSERT_EQ(setup.sim->listenTcp(setup.port), setup.port);
    setup.driver.ForgetStatus();
    const int traced = int(setup.driver.trace.size());

    ASSERT_TRUE(e2e::ClickNode(frame, kAnsweringId)) << kAnsweringId;
    for (const QString& entry : setup.driver.trace.mid(traced)) {
        EXPECT_FALSE(entry.startsWith(QStringLiteral("status:") + e2e::NotConnectedText(kAnsweringId)))
            << entry.toStdString();
    }
    EXPECT_EQ(e2e::DeviceNode(frame, kAnsweringId)->image, kImageTerminalConnected);
    EXPECT_TRUE(theApp.WindowCurrentDevice().bConnected);
    auto* view = dynamic_cast<CTalonisInfoView*>(frame.View(kTalonisInfoView));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->TextEdit(1102)->text(), QString::number(kAnsweringId));
    setup.driver.Screenshot(&frame, QStringLiteral("selection-after-terminal-restart"));
    EXPECT_EQ(setup.driver.ExitThroughMenu(), 0);
}

TEST(ProgramSelectionOutcome, WhileASilentTerminalConnectsTheWindowTakesClicksAndACommandWaitsForTheConnect) {
    SelectionSetup setup;
    ASSERT_TRUE(setup.Start());
    CMainFrame& frame = setup.driver.Frame();
    setup.driver.ForgetStatus();

    // While the silent terminal's connect is waited for: a click on the menu bar's first menu, then a
    // click on the answering terminal's node, then (while that waits for the first connect) "시간
    // 설정" chosen from the tree's menu.
    bool menuOpened = false;
    bool commandReturned = false;
    QString outcomeWhenChosen;
    QTimer::singleShot(400, [&] {
        QMenuBar* bar = frame.menuBar();
        const QRect first = bar->actionGeometry(bar->actions().front());
        QTest::mouseClick(bar, Qt::LeftButton, {}, first.center());
        ProgramDriver::Pump(50);
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        menuOpened = popup != nullptr && popup->isVisible();
        if (menuOpened) {
            setup.driver.Screenshot(&frame, QStringLiteral("menu-open-while-a-silent-terminal-connects"));
            popup->close();
        }
    });
    QTimer::singleShot(700, [&] { e2e::ClickNode(frame, kAnsweringId); });
    QTimer::singleShot(1000, [&] {
        outcomeWhenChosen = LastCommandOutcome();
        frame.DevicePane()->OnMenuCommand(ID_TIME_OF_SELECTED); // as the menu's action does
        commandReturned = true;
    });
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(e2e::ClickNode(frame, kSilentId)) << kSilentId;
    ASSERT_TRUE(commandReturned);
    EXPECT_TRUE(menuOpened) << "the click on the menu bar was thrown away";
    EXPECT_EQ(frame.DevicePane()->SelectedNode(), e2e::DeviceNode(frame, kAnsweringId)->handle)
        << "the click on the other device was thrown away";

    // The command ran once the connects had ended, on the device selected then.
    const QString done = CommandDone(kTimeSetCommandText, kAnsweringId);
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return LastCommandOutcome() == done; }, 10000))
        << LastCommandOutcome().toStdString();
    EXPECT_NE(outcomeWhenChosen, done);
    EXPECT_EQ(theApp.WindowCurrentDevice().nDeviceID, kAnsweringId);
    EXPECT_EQ(e2e::DeviceNode(frame, kAnsweringId)->image, kImageTerminalConnected);
    auto* view = dynamic_cast<CTalonisInfoView*>(frame.View(kTalonisInfoView));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->TextEdit(1102)->text(), QString::number(kAnsweringId));
    for (const QString& entry : setup.driver.trace) {
        EXPECT_FALSE(entry.startsWith(QStringLiteral("status:") + e2e::NotConnectedText(kSilentId)))
            << "the overtaken device's failure was shown: " << entry.toStdString();
    }
    setup.driver.Screenshot(&frame, QStringLiteral("command-ran-after-the-connect"));
    EXPECT_EQ(setup.driver.ExitThroughMenu(), 0);
}

} // namespace selectionoutcometest
