// A selection in the device tree of the program as it ships names its device: a click whose work is
// still queued when the tree is filled anew lands on the device clicked, or on nothing when that
// device has gone, never on the node that took its place. And a device whose link failed under a
// command shows as not connected, so that a click on it connects it again once it is back.
#include "ProgramDriver.h"

#include "../frame/RegistryTestSupport.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "devconfig/ui/TalonisSetupView.h"
#include "frame/CommandOutcome.h"
#include "frame/DeviceRegistry.h"
#include "frame/FrameIds.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/DeviceTreeModel.h"
#include "frame/ui/FrameView.h"
#include "frame/ui/MainFrame.h"
#include "terminal/TerminalSimulator.h"

#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace selectiondevicetest {

using e2e::ProgramDriver;
using portavia::sim::TerminalSimulator;

constexpr uint32_t kFirstId = 12;
constexpr uint32_t kSecondId = 13;
constexpr uint32_t kAddedId = 14; // stored while the program runs

// Terminals 12 and 13 stored by an earlier run, and 14 that the simulator answers for too; the
// program started, its device pane shown.
struct Installation {
    bool Start() {
        StartSimulator();
        port = sim->listenTcp();
        bool stored = false;
        if (!driver.PrepareEarlierRun([&] {
                stored =
                    e2e::StoreLoopbackDevice(kFirstId, kFamilyTalonis, 8, port, kImageTerminalConnected) &&
                    e2e::StoreLoopbackDevice(kSecondId, kFamilyTalonis, 8, port, kImageTerminalConnected);
            }) ||
            !stored || !driver.Start() ||
            !ProgramDriver::WaitUntil([&] { return driver.Frame().StartupLoadDone(); }, 30000)) {
            return false;
        }
        return driver.ClickShortcut(ID_SHORTCUT_DEVICES);
    }

    void StartSimulator() {
        sim = std::make_unique<TerminalSimulator>(registrytest::SimConfigWithSdkKeys());
        for (uint32_t id : {kFirstId, kSecondId, kAddedId}) {
            sim->addTerminal(id, 8);
        }
    }

    // The terminal clicked through the window system; true once its connect has ended with it the
    // window's connected device.
    bool SelectConnected(uint32_t id) {
        return e2e::ClickNodeThroughWindow(driver.Frame(), id) && ProgramDriver::WaitUntil([id] {
                   const CAppConnection::WindowDevice current = theApp.WindowCurrentDevice();
                   return !ConnectStepRunning() && current.nDeviceID == id && current.bConnected;
               });
    }

    CDevicePane& Pane() const { return *driver.Frame().DevicePane(); }

    // The node highlighted in the tree, or null when none or several are.
    const CTreeNode* Highlighted() const {
        const QModelIndexList rows = Pane().DeviceTreeView()->selectionModel()->selectedRows();
        return rows.size() == 1 ? CDeviceTreeModel::NodeOf(rows.front()) : nullptr;
    }

    // The set-up page's "적용" of the terminal view, its tab shown, once the page has read.
    QPushButton* ApplyOfSetupPage() {
        QWidget* view = driver.Frame().View(kTalonisInfoView);
        auto* page = view ? view->findChild<CTalonisSetupView*>() : nullptr;
        auto* tabs = view ? view->findChild<QTabWidget*>() : nullptr;
        if (!page || !tabs) {
            return nullptr;
        }
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->widget(i) == page || tabs->widget(i)->isAncestorOf(page)) {
                tabs->setCurrentIndex(i);
            }
        }
        auto* apply = ProgramDriver::Find<QPushButton>(page, QStringLiteral("ctl1050"));
        if (!apply || !ProgramDriver::WaitUntil([&] { return apply->isEnabled() && page->isEnabled(); })) {
            return nullptr;
        }
        ProgramDriver::Pump(100); // its first paint
        return apply;
    }

    std::unique_ptr<TerminalSimulator> sim;
    uint16_t port = 0;
    ProgramDriver driver;
};

// A click on a terminal whose work waits in the queue while the tree is filled anew from a device
// list loaded again with one terminal removed and terminal 14 added. Terminal 14's node is where the
// clicked one's was, with the number the clicked one had if numbers started again at each filling.
struct RebuildCase {
    const char* name;
    uint32_t clicked;
    uint32_t removed;
    bool clickedStays; // the clicked terminal is still there: the click selects it
};

class QueuedSelectionAcrossRebuild : public ::testing::TestWithParam<RebuildCase> {};

TEST_P(QueuedSelectionAcrossRebuild, LandsOnTheClickedDeviceOrOnNothing) {
    const RebuildCase& c = GetParam();
    Installation site;
    ASSERT_TRUE(site.Start());
    CMainFrame& frame = site.driver.Frame();
    ASSERT_TRUE(site.SelectConnected(kFirstId));
    CNodeTree& tree = site.Pane().Logic().DeviceTree();

    // The device list as a reload finds it: one terminal gone, terminal 14 new.
    ASSERT_EQ(DeleteLocalDeviceRow(static_cast<int>(c.removed)), 1);
    ASSERT_TRUE(e2e::StoreLoopbackDevice(kAddedId, kFamilyTalonis, 8, site.port, kImageTerminalConnected));
    ASSERT_TRUE(ReloadDevices(0, false));
    ProgramDriver::Pump(200); // anything the load started has ended
    ASSERT_TRUE(ProgramDriver::WaitUntil([] { return !ConnectStepRunning() && !DeviceStepRunning(); }));

    // The tree is filled anew from an event already waiting when the click comes: after the click's
    // own handling, before the work it queued.
    const int clickedHandle = e2e::DeviceNode(frame, c.clicked)->handle;
    bool filled = false;
    QMetaObject::invokeMethod(
        &frame,
        [&] {
            site.Pane().FillDeviceTree();
            filled = true;
        },
        Qt::QueuedConnection);
    ASSERT_TRUE(e2e::ClickNodeThroughWindow(frame, c.clicked));
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return filled; }));
    const CTreeNode* added = e2e::DeviceNode(frame, kAddedId);
    ASSERT_NE(added, nullptr);
    ASSERT_EQ(e2e::DeviceNode(frame, c.removed), nullptr);
    EXPECT_NE(added->handle, clickedHandle) << "the new node answers for the node clicked";
    ProgramDriver::Pump(300);
    ASSERT_TRUE(ProgramDriver::WaitUntil([] { return !ConnectStepRunning(); }, 20000));
    ProgramDriver::Pump(200);

    EXPECT_NE(tree.Selected(), added) << "the click landed on the terminal that took the clicked one's place";
    EXPECT_NE(site.Highlighted(), added);
    EXPECT_NE(theApp.WindowCurrentDevice().nDeviceID, kAddedId);
    if (c.clickedStays) {
        const CTreeNode* clicked = e2e::DeviceNode(frame, c.clicked);
        EXPECT_EQ(tree.Selected(), clicked);
        EXPECT_EQ(site.Highlighted(), clicked);
        EXPECT_EQ(theApp.WindowCurrentDevice().nDeviceID, c.clicked);
        EXPECT_TRUE(theApp.WindowCurrentDevice().bConnected);
    } else {
        EXPECT_EQ(tree.Selected(), nullptr) << "a device was selected for a click on a device that went";
        EXPECT_EQ(site.Highlighted(), nullptr);
    }
    EXPECT_EQ(site.driver.ExitThroughMenu(), 0);
}

const RebuildCase kRebuilds[] = {
    {"clicked_terminal_removed", kSecondId, kSecondId, false},
    {"other_terminal_removed", kSecondId, kFirstId, true},
};

INSTANTIATE_TEST_SUITE_P(ProgramSelection, QueuedSelectionAcrossRebuild, ::testing::ValuesIn(kRebuilds),
                         [](const ::testing::TestParamInfo<RebuildCase>& info) { return info.param.name; });

// The selected terminal shows connected; its simulator stops and "적용" fails on the dead link: the
// terminal then shows as not connected, and once it is back one click on it connects it.
TEST(ProgramSelection, AFailedApplyOnADeadLinkShowsTheTerminalNotConnectedAndAClickConnectsIt) {
    Installation site;
    ASSERT_TRUE(site.Start());
    CMainFrame& frame = site.driver.Frame();
    ASSERT_TRUE(site.SelectConnected(kFirstId));
    const CTreeNode* node = e2e::DeviceNode(frame, kFirstId);
    ASSERT_EQ(node->image, kImageTerminalConnected);
    QPushButton* apply = site.ApplyOfSetupPage();
    ASSERT_NE(apply, nullptr);

    site.sim.reset();
    const int asked = static_cast<int>(site.driver.prompter.messages.size());
    e2e::ProgramDriver::ClickThroughWindow(apply);
    // The failure box (Abort/Retry/Ignore, answered Abort), and the command over.
    ASSERT_TRUE(ProgramDriver::WaitUntil(
        [&] { return site.driver.prompter.messages.size() > asked && !DeviceStepRunning(); }, 30000));
    ProgramDriver::Pump(300);
    ASSERT_TRUE(site.driver.prompter.messages.last().contains(LoadString(60162)))
        << site.driver.prompter.messages.last().toStdString();
    EXPECT_EQ(node->image, kImageTerminalOffline) << "the terminal whose link failed shows connected";
    const CDeviceRecord* record = g_DeviceMap.FindById(static_cast<int>(kFirstId));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->nStatus, kImageTerminalOffline);
    EXPECT_EQ(site.Pane().Logic().DeviceTree().Selected(), node);

    // The terminal is back on its port: one click on it connects it.
    site.StartSimulator();
    ASSERT_EQ(site.sim->listenTcp(site.port), site.port);
    ASSERT_TRUE(e2e::ClickNodeThroughWindow(frame, kFirstId));
    EXPECT_TRUE(ProgramDriver::WaitUntil([&] { return node->image == kImageTerminalConnected; }, 20000))
        << "the click on the terminal opened no connection";
    ASSERT_TRUE(ProgramDriver::WaitUntil([] { return !ConnectStepRunning(); }));
    EXPECT_EQ(theApp.WindowCurrentDevice().nDeviceID, kFirstId);
    EXPECT_TRUE(theApp.WindowCurrentDevice().bConnected);
    site.driver.Screenshot(&frame, QStringLiteral("dead-link-terminal-connected-again"));
    EXPECT_EQ(site.driver.ExitThroughMenu(), 0);
}

} // namespace selectiondevicetest
