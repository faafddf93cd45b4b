// The start-up of the program as it ships with devices that an earlier run stored: a terminal that
// answers and three silent peers (they take the link and never say a word). The main window shows
// before any device is asked and serves its events while the silent peers time out; a click on the
// shortcut bar is answered during the walk; at its end every device shows its state.
#include "ProgramDriver.h"

#include "../frame/RegistryTestSupport.h"

#include "core/GlobalMaps.h"
#include "frame/DeviceCommands.h"
#include "frame/DeviceRegistry.h"
#include "frame/DeviceTree.h"
#include "frame/DeviceWalk.h"
#include "frame/FrameIds.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/PopupController.h"
#include "frame/ui/PopupDialogs.h"
#include "sim/module/ModuleSim.h"
#include "sim/module/QlacSim.h"
#include "terminal/TerminalSimulator.h"
#include "tests/common/LoopGapWatch.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QScreen>
#include <QElapsedTimer>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using e2e::ProgramDriver;
using portavia::sim::TerminalSimulator;

constexpr uint32_t kAnsweringId = 12;
constexpr uint32_t kSilentIds[] = {21, 22, 23};

TEST(ProgramStartup, TheWindowShowsAndAnswersWhileStoredSilentDevicesTimeOut) {
    TerminalSimulator terminal(registrytest::SimConfigWithSdkKeys());
    terminal.addTerminal(kAnsweringId, 8);
    const uint16_t port = terminal.listenTcp();
    const e2e::SilentTerminals silent({std::begin(kSilentIds), std::end(kSilentIds)});

    ProgramDriver driver;
    ASSERT_TRUE(driver.PrepareEarlierRun([&] {
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kAnsweringId, kFamilyTalonis, 8, port, kImageTerminalOffline));
        ASSERT_TRUE(silent.Store());
    }));

    // In whatever loop serves the window thread's events: whether a device walk ran before the
    // window showed, and the longest pause while the walk runs (past the window's first paint).
    bool walkBeforeShown = false;
    bool shownWhileWalking = false;
    bool clickedWhileWalking = false;
    bool shown = false;
    LoopGapWatch watch([] { return e2e::ShownMainWindow() != nullptr && CDeviceWalk::Running(); }, 2, [&] {
        if (e2e::ShownMainWindow() == nullptr) {
            walkBeforeShown = walkBeforeShown || CDeviceWalk::Running();
            return;
        }
        shown = true;
        shownWhileWalking = shownWhileWalking || CDeviceWalk::Running();
    });
    // During the walk a click on the shortcut bar switches to the users' view.
    QTimer click;
    click.setInterval(20);
    QObject::connect(&click, &QTimer::timeout, [&] {
        if (CDeviceWalk::Running() && !clickedWhileWalking) {
            clickedWhileWalking = true;
            EXPECT_TRUE(driver.ClickShortcut(ID_SHORTCUT_USERS));
            EXPECT_TRUE(CDeviceWalk::Running()) << "the click waited for the walk";
        }
    });
    click.start();
    ASSERT_TRUE(driver.Start());
    click.stop();
    const qint64 longestGap = watch.LongestGapMs();

    EXPECT_TRUE(shown);
    EXPECT_FALSE(walkBeforeShown) << "devices were asked before the window showed";
    EXPECT_TRUE(shownWhileWalking);
    EXPECT_TRUE(clickedWhileWalking);
    EXPECT_LT(longestGap, kLoopGapLimitMs);

    // At the end every device shows what it answered.
    const CDeviceRecord* answering = g_DeviceMap.Lookup(static_cast<int>(kAnsweringId));
    ASSERT_NE(answering, nullptr);
    EXPECT_EQ(answering->nStatus, kImageTerminalConnected);
    for (uint32_t id : kSilentIds) {
        const CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(id));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->nStatus, kImageTerminalOffline) << id;
    }

    // A walk that writes: the time of every device. The progress pop-up and the
    // busy cursor show while the silent peers time out; the message at the end names them.
    CMainFrame& frame = driver.Frame();
    bool progressShown = false;
    bool busyCursor = false;
    QTimer during;
    during.setInterval(50);
    QElapsedTimer sinceShown;
    bool grabbed = false;
    QObject::connect(&during, &QTimer::timeout, [&] {
        QWidget* popup = frame.Popups()->ProgressPopup();
        if (!CDeviceWalk::Running() || popup == nullptr || !popup->isVisible()) {
            return;
        }
        if (!progressShown) {
            progressShown = true;
            sinceShown.start();
            const QCursor* cursor = QApplication::overrideCursor();
            busyCursor = cursor != nullptr && cursor->shape() == Qt::WaitCursor;
        }
        const QString folder = qEnvironmentVariable("PORTAVIA_E2E_SCREENSHOTS");
        if (!grabbed && !folder.isEmpty() && sinceShown.elapsed() > 600) {
            // The pop-up is a window of its own: the screen as the user sees it.
            grabbed = true;
            QGuiApplication::primaryScreen()->grabWindow(0).save(
                QDir(folder).filePath("time-of-all-devices.png"));
        }
    });
    during.start();
    driver.prompter.messages.clear();
    // "시간 설정" of the context menu of the tree's root: every device.
    ASSERT_TRUE(driver.ClickDeviceNode(frame.DevicePane()->Logic().DeviceTree().Root()->text));
    frame.DevicePane()->OnMenuCommand(ID_TIME_OF_SELECTED);
    ASSERT_TRUE(ProgramDriver::WaitUntil([] { return !CDeviceWalk::Running(); }, 20000));
    during.stop();
    EXPECT_TRUE(progressShown);
    EXPECT_TRUE(busyCursor);
    ASSERT_EQ(driver.prompter.messages.size(), 1);
    for (uint32_t id : kSilentIds) {
        EXPECT_TRUE(driver.prompter.messages.front().contains(QStringLiteral("장치[ID:%1]").arg(id)));
    }
    EXPECT_FALSE(driver.prompter.messages.front().contains(QStringLiteral("장치[ID:%1]").arg(kAnsweringId)));
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

TEST(ProgramStartup, AStoredControllerThatIsSilentIsWaitedForWhileTheWindowAnswers) {
    // An earlier run stored an answering controller, an answering module reader and a controller
    // that has gone silent. They share the program's one module link, so they are connected one
    // after the other, off the window's thread: the window answers a click meanwhile.
    auto controller = portavia::sim::QlacSim::Create();
    auto silentController = portavia::sim::QlacSim::Create();
    silentController->With([](auto&, auto& faults) { return faults.silent = true; });
    auto reader = portavia::sim::ModuleSim::CreateTcp(false);
    reader->AddModule(31);
    const int controllerOffline = StateImageFor(StateFamily::Controller, kLinkTcp, kConnectFailed);
    const int controllerOnline = StateImageFor(StateFamily::Controller, kLinkTcp, kConnectOk);
    const int readerOffline = StateImageFor(StateFamily::ModuleReader, kLinkTcp, kConnectFailed);

    ProgramDriver driver;
    ASSERT_TRUE(driver.PrepareEarlierRun([&] {
        ASSERT_TRUE(
            e2e::StoreLoopbackDevice(1, kFamilyQLACon, 6, uint16_t(controller->Port()), controllerOffline));
        ASSERT_TRUE(e2e::StoreLoopbackDevice(2, kFamilyQLACon, 6, uint16_t(silentController->Port()),
                                             controllerOnline));
        ASSERT_TRUE(
            e2e::StoreLoopbackDevice(31, kFamilyModuleReader, 2, uint16_t(reader->Port()), readerOffline));
    }));

    // From the window's first paint until the start-up walk has ended; a click on the shortcut bar
    // meanwhile.
    bool clickedWhileWalking = false;
    const auto loading = [] {
        CMainFrame* frame = e2e::ShownMainWindow();
        return frame != nullptr && !frame->StartupLoadDone();
    };
    std::unique_ptr<LoopGapWatch> watch;
    watch = std::make_unique<LoopGapWatch>(loading, 2, [&] {
        if (loading() && !clickedWhileWalking && watch && watch->MeasuredTicks() > 20) {
            clickedWhileWalking = true;
            EXPECT_TRUE(driver.ClickShortcut(ID_SHORTCUT_USERS));
            EXPECT_TRUE(loading()) << "the click waited for the walk";
        }
    });
    ASSERT_TRUE(driver.Start());
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return driver.Frame().StartupLoadDone(); }, 30000));
    const qint64 longestGap = watch->LongestGapMs();

    EXPECT_TRUE(clickedWhileWalking);
    EXPECT_LT(longestGap, kLoopGapLimitMs);
    EXPECT_EQ(g_DeviceMap.Lookup(1)->nStatus, controllerOnline);
    EXPECT_EQ(g_DeviceMap.Lookup(2)->nStatus, controllerOffline);
    EXPECT_EQ(g_DeviceMap.Lookup(31)->nStatus,
              StateImageFor(StateFamily::ModuleReader, kLinkTcp, kConnectOk));
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace
