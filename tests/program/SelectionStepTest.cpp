// Selecting a device in the device tree of the program as it ships: the connect runs in a device step,
// so the window keeps answering while a device that is switched on but silent (a terminal or Quillet
// Plus reader that takes the link and never answers, a controller or module reader whose simulator
// answers nothing) is waited for, a line says which device is being connected, and its failure is
// named once the reply time-out has ended. A selection made while a connect still waits takes over: the views
// and the current device follow it, and the first device's failure is not shown for it.
#include "ProgramDriver.h"

#include "../frame/RegistryTestSupport.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/PortaviaApp.h"
#include "devconfig/ui/TalonisInfoView.h"
#include "frame/DeviceTree.h"
#include "frame/FrameIds.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/MainFrame.h"
#include "sim/module/ModuleSim.h"
#include "sim/module/QlacSim.h"
#include "terminal/TerminalSimulator.h"
#include "tests/common/LoopGapWatch.h"
#include "tests/common/SessionHelpers.h"
#include "tests/common/SilentPeer.h"

#include <QElapsedTimer>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <cstdio>

namespace selectionsteptest {

using e2e::ProgramDriver;
using portavia::sim::TerminalSimulator;

constexpr qint64 kReplyTimeoutMs = 4000; // the SDK's reply time-out of a TCP link
constexpr uint32_t kSilentId = 31;
constexpr uint32_t kAnsweringId = 32;
constexpr uint32_t kPlusId = 33;
constexpr uint32_t kControllerId = 5;
constexpr uint32_t kReaderId = 40;

QString ConnectingText(uint32_t id) {
    return QString::asprintf(LoadString(72000).toUtf8().constData(), id);
}

TEST(ProgramSelection, ASilentDeviceSelectedKeepsTheWindowAnsweringAndIsNamedWhenItsTimeOutEnds) {
    // Devices an earlier run stored, each switched on but silent: a terminal and a Quillet Plus
    // reader that take the TCP link and never answer, a controller and a module reader whose
    // simulators answer nothing.
    const e2e::SilentTerminals silentTerminal({kSilentId});
    SilentPeer silentPlus;
    auto controller = portavia::sim::QlacSim::Create();
    controller->With([](auto&, auto& faults) { return faults.silent = true; });
    auto readers = portavia::sim::ModuleSim::CreateTcp(false);
    readers->AddModule(kReaderId, true);
    readers->With([](auto&, auto& faults) { return faults.silent = true; });
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(silentTerminal.Store());
        ASSERT_TRUE(
            e2e::StoreLoopbackDevice(kPlusId, kFamilyQL2Reader, 16, silentPlus.Port(), kImagePlusConnected));
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kControllerId, kFamilyQLACon, 6, uint16_t(controller->Port()),
                                             kImageControllerConnected));
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kReaderId, kFamilyModuleReader, 2, uint16_t(readers->Port()),
                                             kImageReaderConnected));
    }));
    CMainFrame& frame = driver.Frame();
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_DEVICES));
    // The pane's and the device views' first paints (their fonts loaded), which are no device's.
    for (int view : {kDeviceInfoView, kQLAConInfoView, kQL2InfoView, kTalonisInfoView}) {
        frame.SwitchView(view);
        ProgramDriver::Pump(100);
    }

    struct Case {
        uint32_t id;
        int view;           // the family's view, shown after the selection
        qint64 leastWaitMs; // the selection waited this long at least (the device was asked)
    };
    const Case cases[] = {
        {kSilentId, kTalonisInfoView, kReplyTimeoutMs / 2},
        {kPlusId, kQL2InfoView, kReplyTimeoutMs / 2},
        {kControllerId, kQLAConInfoView, 500},
        {kReaderId, kDeviceInfoView, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const CTreeNode* node = e2e::DeviceNode(frame, c.id);
        ASSERT_NE(node, nullptr);
        driver.ForgetStatus();
        const int traced = int(driver.trace.size());

        // While the device is waited for: what the status bar says, and a picture of the window.
        bool selecting = false;
        QString busyShown;
        QElapsedTimer clock;
        LoopGapWatch watch([&] { return selecting; }, 2,
                           [&] {
                               if (!selecting || frame.StatusText() != ConnectingText(c.id)) {
                                   return;
                               }
                               if (busyShown.isEmpty() && c.id == kSilentId) {
                                   driver.Screenshot(&frame, QStringLiteral("select-silent-terminal-busy"));
                               }
                               busyShown = frame.StatusText();
                           });
        selecting = true;
        ProgramDriver::Pump(30); // past the ticks the watch leaves out
        clock.start();
        ASSERT_TRUE(e2e::ClickNode(frame, node));
        const qint64 selectMs = clock.elapsed();
        ProgramDriver::Pump(30); // a window that stood still until now shows it at the next tick
        selecting = false;
        const qint64 gapMs = watch.LongestGapMs();
        std::fprintf(stderr, "select silent device %u: %lld ms, longest pause %lld ms\n", c.id,
                     static_cast<long long>(selectMs), static_cast<long long>(gapMs));

        EXPECT_GT(selectMs, c.leastWaitMs) << "the device was asked";
        EXPECT_LT(gapMs, kLoopGapLimitMs) << "the window thread stood still while the device was waited for";
        if (selectMs > 300) {
            EXPECT_EQ(busyShown, ConnectingText(c.id)) << "no line said which device is being connected";
        }
        // The failure names the device and, after it, what the link gave.
        QString failure;
        for (const QString& entry : driver.trace.mid(traced)) {
            if (entry.startsWith(QStringLiteral("status:") + e2e::NotConnectedText(c.id) +
                                 QStringLiteral(": "))) {
                failure = entry.mid(7);
            }
        }
        EXPECT_GT(failure.size(), e2e::NotConnectedText(c.id).size() + 2)
            << driver.trace.join(u'|').toStdString();
        EXPECT_EQ(frame.StatusText(), failure) << "the status bar keeps the failure";
        if (c.id == kSilentId) {
            driver.Screenshot(&frame, QStringLiteral("select-silent-terminal-failed"));
        }
        EXPECT_EQ(frame.CurrentView(), c.view);
    }
    EXPECT_EQ(e2e::DeviceNode(frame, kSilentId)->image, kImageTerminalOffline);
    EXPECT_EQ(g_DeviceMap.Lookup(static_cast<int>(kSilentId))->nStatus, kImageTerminalOffline);
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

TEST(ProgramSelection, ASelectionMadeWhileAConnectWaitsTakesOverTheViewsAndTheCurrentDevice) {
    TerminalSimulator sim(registrytest::SimConfigWithSdkKeys());
    sim.addTerminal(kAnsweringId, 8);
    const uint16_t port = sim.listenTcp();
    const e2e::SilentTerminals silent({kSilentId});
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(silent.Store());
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kAnsweringId, kFamilyTalonis, 8, port, kImageTerminalConnected));
    }));
    CMainFrame& frame = driver.Frame();
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_DEVICES));
    ASSERT_NE(e2e::DeviceNode(frame, kSilentId), nullptr);
    ASSERT_NE(e2e::DeviceNode(frame, kAnsweringId), nullptr);
    const int answeringNode = e2e::DeviceNode(frame, kAnsweringId)->handle;
    driver.ForgetStatus();

    // Half a second into the silent terminal's connect, the selection moves to the answering one (as
    // the frame moves it after a removal or a reload).
    bool moved = false;
    QElapsedTimer clock;
    LoopGapWatch watch({}, 0, [&] {
        if (!moved && clock.isValid() && clock.elapsed() > 500) {
            moved = true;
            frame.DevicePane()->SelectNode(answeringNode);
        }
    });
    clock.start();
    ASSERT_TRUE(e2e::ClickNode(frame, kSilentId));
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return moved; }, 1000));
    ProgramDriver::Pump(300);
    watch.Stop();

    EXPECT_EQ(frame.DevicePane()->SelectedNode(), answeringNode);
    EXPECT_EQ(InSession([] { return theApp.m_Connection->nDeviceID; }), kAnsweringId)
        << "the current device is the one selected last";
    EXPECT_EQ(InSession([] { return int(theApp.m_bConnected); }), 1);
    auto* view = dynamic_cast<CTalonisInfoView*>(frame.View(kTalonisInfoView));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->TextEdit(1102)->text(), QString::number(kAnsweringId)) << "the view shows the last one";
    for (const QString& entry : driver.trace) {
        EXPECT_FALSE(entry.startsWith(QStringLiteral("status:") + e2e::NotConnectedText(kSilentId)))
            << "the first device's failure was shown for the second: " << entry.toStdString();
    }
    EXPECT_FALSE(frame.StatusText().startsWith(e2e::NotConnectedText(kSilentId)));
    EXPECT_NE(frame.StatusText(), ConnectingText(kSilentId)) << "the first connect's line stayed";
    // Each device's own answer marks its own node.
    EXPECT_EQ(e2e::DeviceNode(frame, kSilentId)->image, kImageTerminalOffline);
    EXPECT_EQ(e2e::DeviceNode(frame, kAnsweringId)->image, kImageTerminalConnected);
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace selectionsteptest
