// Clicks in the device tree of the program as it ships, delivered through the window system as a
// user's clicks arrive: the last device clicked is the one highlighted, shown and acted on, also when
// it was clicked while an earlier device's connect waited for a silent terminal (until its page shows,
// the page of the device shown before takes no command); a click on the selected terminal whose
// connect failed connects it again; and a selection takes the previous device's outcome out of the
// status bar.
#include "ProgramDriver.h"
#include "TerminalConfigReads.h"

#include "../frame/RegistryTestSupport.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "devconfig/ui/TalonisInfoView.h"
#include "devconfig/ui/TalonisSetupView.h"
#include "frame/CommandOutcome.h"
#include "frame/DeviceCommands.h"
#include "frame/FrameIds.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/DeviceTreeModel.h"
#include "frame/ui/MainFrame.h"
#include "terminal/TerminalSimulator.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace selectionclicktest {

using e2e::ConfigWritesTo;
using e2e::ProgramDriver;
using portavia::sim::TerminalSimulator;

constexpr uint32_t kFirstId = 13;
constexpr uint32_t kSilentId = 14;
constexpr uint32_t kLastId = 12;

// Clicks the widget's middle through its window.
void ClickThroughWindow(QWidget* widget) {
    QWidget* top = widget->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, widget->mapTo(top, widget->rect().center()));
}

// Terminals 12 and 13 that the simulator answers for and, with a silent one, terminal 14 that takes
// the link and never answers, stored by an earlier run; the program started, its device pane shown.
struct Installation {
    explicit Installation(bool withSilent)
        : silent(withSilent ? std::vector<uint32_t>{kSilentId} : std::vector<uint32_t>{}) {}

    bool Start() {
        for (uint32_t id : {kLastId, kFirstId}) {
            sim->addTerminal(id, 8);
        }
        port = sim->listenTcp();
        bool stored = false;
        if (!driver.PrepareEarlierRun([&] {
                stored =
                    silent.Store() &&
                    e2e::StoreLoopbackDevice(kLastId, kFamilyTalonis, 8, port, kImageTerminalConnected) &&
                    e2e::StoreLoopbackDevice(kFirstId, kFamilyTalonis, 8, port, kImageTerminalConnected);
            }) ||
            !stored || !driver.Start() ||
            !ProgramDriver::WaitUntil([&] { return driver.Frame().StartupLoadDone(); }, 30000)) {
            return false;
        }
        return driver.ClickShortcut(ID_SHORTCUT_DEVICES);
    }

    // The terminal clicked through the window system; true once its connect has ended with it the
    // window's connected device.
    bool SelectConnected(uint32_t id) {
        return e2e::ClickNodeThroughWindow(driver.Frame(), id) && ProgramDriver::WaitUntil([id] {
                   const CAppConnection::WindowDevice current = theApp.WindowCurrentDevice();
                   return !ConnectStepRunning() && current.nDeviceID == id && current.bConnected;
               });
    }

    // The node highlighted in the tree, or null when not exactly one is.
    const CTreeNode* Highlighted() const {
        const QModelIndexList rows =
            driver.Frame().DevicePane()->DeviceTreeView()->selectionModel()->selectedRows();
        return rows.size() == 1 ? CDeviceTreeModel::NodeOf(rows.front()) : nullptr;
    }

    // The terminal the terminal view shows (its ID field).
    QString Shown() const {
        auto* view = dynamic_cast<CTalonisInfoView*>(driver.Frame().View(kTalonisInfoView));
        return view ? view->TextEdit(1102)->text() : QString();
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

    std::unique_ptr<TerminalSimulator> sim =
        std::make_unique<TerminalSimulator>(registrytest::SimConfigWithSdkKeys());
    e2e::SilentTerminals silent;
    uint16_t port = 0;
    ProgramDriver driver;
};

TEST(ProgramSelectionClick, TheLastClickWinsWhileAnEarlierConnectWaitsAndApplyWritesTheHighlightedTerminal) {
    Installation site(true);
    ASSERT_TRUE(site.Start());
    CMainFrame& frame = site.driver.Frame();
    ASSERT_TRUE(site.SelectConnected(kFirstId));

    // The silent terminal clicked; 0.4 s into its connect, terminal 12.
    bool lastClicked = false;
    QTimer::singleShot(400, &frame, [&] { lastClicked = e2e::ClickNodeThroughWindow(frame, kLastId); });
    ASSERT_TRUE(e2e::ClickNodeThroughWindow(frame, kSilentId));
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return lastClicked; }, 5000));
    // Both connects over: the silent terminal's has timed out.
    ASSERT_TRUE(ProgramDriver::WaitUntil(
        [&] {
            return !ConnectStepRunning() && e2e::DeviceNode(frame, kSilentId)->image == kImageTerminalOffline;
        },
        20000));
    ProgramDriver::Pump(300);
    site.driver.Screenshot(&frame, QStringLiteral("last-click-wins"));

    const CTreeNode* last = e2e::DeviceNode(frame, kLastId);
    EXPECT_EQ(site.Highlighted(), last) << "the highlight went back to the terminal clicked before";
    EXPECT_EQ(frame.DevicePane()->SelectedNode(), last->handle);
    EXPECT_EQ(theApp.WindowCurrentDevice().nDeviceID, kLastId);
    EXPECT_EQ(site.Shown().toStdString(), std::to_string(kLastId));
    EXPECT_FALSE(frame.StatusText().startsWith(e2e::NotConnectedText(kSilentId))) << "the overtaken terminal";

    // "적용" with nothing edited writes the terminal highlighted and shown, and only it.
    QPushButton* apply = site.ApplyOfSetupPage();
    ASSERT_NE(apply, nullptr);
    const int firstWrites = ConfigWritesTo(*site.sim, kFirstId);
    const int lastWrites = ConfigWritesTo(*site.sim, kLastId);
    ClickThroughWindow(apply);
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return LastCommandOutcome() == LoadString(4509); }, 20000))
        << LastCommandOutcome().toStdString();
    EXPECT_GT(ConfigWritesTo(*site.sim, kLastId), lastWrites);
    EXPECT_EQ(ConfigWritesTo(*site.sim, kFirstId), firstWrites);
    EXPECT_EQ(site.Highlighted(), last);
    EXPECT_EQ(theApp.WindowCurrentDevice().nDeviceID, kLastId);
    EXPECT_EQ(site.driver.ExitThroughMenu(), 0);
}

TEST(ProgramSelectionClick, ThePageOfTheTerminalClickedBeforeTakesNoApplyWhileTheLastClickedWaits) {
    Installation site(true);
    ASSERT_TRUE(site.Start());
    CMainFrame& frame = site.driver.Frame();
    ASSERT_TRUE(site.SelectConnected(kFirstId));
    QPushButton* apply = site.ApplyOfSetupPage();
    ASSERT_NE(apply, nullptr);
    const int firstWrites = ConfigWritesTo(*site.sim, kFirstId);
    const int lastWrites = ConfigWritesTo(*site.sim, kLastId);

    // The silent terminal clicked; 0.4 s into its connect, terminal 12; 1.4 s in, while the silent
    // one is still waited for, "적용" on the page that still shows terminal 13.
    bool lastClicked = false;
    bool applied = false;
    bool waiting = false;
    QString shownThen;
    QString barThen;
    bool applyEnabledThen = true;
    bool applyEnabledBeforeLast = true; // the silent terminal highlighted, the page still terminal 13's
    QTimer::singleShot(400, &frame, [&] {
        applyEnabledBeforeLast = apply->isEnabled();
        lastClicked = e2e::ClickNodeThroughWindow(frame, kLastId);
    });
    QTimer::singleShot(1400, &frame, [&] {
        waiting = ConnectStepRunning(); // terminal 12's connect waits for the silent one's
        shownThen = site.Shown();
        barThen = frame.StatusText();
        applyEnabledThen = apply->isEnabled();
        site.driver.Screenshot(&frame, QStringLiteral("apply-while-last-click-waits"));
        ClickThroughWindow(apply);
        applied = true;
    });
    ASSERT_TRUE(e2e::ClickNodeThroughWindow(frame, kSilentId));
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return lastClicked && applied; }, 20000));
    ASSERT_TRUE(ProgramDriver::WaitUntil(
        [&] { return !ConnectStepRunning() && site.Shown() == QString::number(kLastId); }, 20000))
        << site.Shown().toStdString();
    ProgramDriver::Pump(500); // anything the click started has ended
    ASSERT_TRUE(waiting) << "the silent terminal's time-out ended before the click";
    EXPECT_EQ(shownThen.toStdString(), std::to_string(kFirstId));
    EXPECT_FALSE(applyEnabledBeforeLast) << "the page of terminal 13 took commands while 14 was highlighted";
    EXPECT_FALSE(applyEnabledThen) << "the page of terminal 13 took commands while 12 was highlighted";
    EXPECT_EQ(barThen.toStdString(),
              QString::asprintf(LoadString(72000).toUtf8().constData(), kLastId).toStdString());
    EXPECT_EQ(ConfigWritesTo(*site.sim, kFirstId), firstWrites) << "the terminal not highlighted was written";
    EXPECT_EQ(ConfigWritesTo(*site.sim, kLastId), lastWrites);
    EXPECT_NE(LastCommandOutcome().toStdString(), LoadString(4509).toStdString());
    EXPECT_NE(frame.StatusText().toStdString(), LoadString(4509).toStdString());

    // Its page shown, terminal 12 is the one "적용" writes, and only it.
    const CTreeNode* last = e2e::DeviceNode(frame, kLastId);
    EXPECT_EQ(site.Highlighted(), last);
    apply = site.ApplyOfSetupPage();
    ASSERT_NE(apply, nullptr);
    ClickThroughWindow(apply);
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return LastCommandOutcome() == LoadString(4509); }, 20000))
        << LastCommandOutcome().toStdString();
    EXPECT_GT(ConfigWritesTo(*site.sim, kLastId), lastWrites);
    EXPECT_EQ(ConfigWritesTo(*site.sim, kFirstId), firstWrites);
    EXPECT_EQ(site.Highlighted(), last);
    EXPECT_EQ(site.driver.ExitThroughMenu(), 0);
}

TEST(ProgramSelectionClick, AClickOnTheSelectedTerminalWhoseConnectFailedConnectsItAgain) {
    Installation site(false);
    ASSERT_TRUE(site.Start());
    CMainFrame& frame = site.driver.Frame();
    ASSERT_TRUE(site.SelectConnected(kFirstId));

    // The simulator goes; terminal 12 is selected and its connect fails.
    site.sim.reset();
    ASSERT_TRUE(e2e::ClickNodeThroughWindow(frame, kLastId));
    ASSERT_TRUE(ProgramDriver::WaitUntil(
        [&] {
            return !ConnectStepRunning() && frame.StatusText().startsWith(e2e::NotConnectedText(kLastId));
        },
        20000))
        << frame.StatusText().toStdString();
    const CTreeNode* node = e2e::DeviceNode(frame, kLastId);
    ASSERT_EQ(node->image, kImageTerminalOffline);
    ASSERT_EQ(frame.DevicePane()->SelectedNode(), node->handle);

    // The terminal is back on its port: one click on it connects it.
    site.sim = std::make_unique<TerminalSimulator>(registrytest::SimConfigWithSdkKeys());
    site.sim->addTerminal(kLastId, 8);
    site.sim->addTerminal(kFirstId, 8);
    ASSERT_EQ(site.sim->listenTcp(site.port), site.port);
    ASSERT_TRUE(e2e::ClickNodeThroughWindow(frame, kLastId));
    EXPECT_TRUE(ProgramDriver::WaitUntil([&] { return node->image == kImageTerminalConnected; }, 20000))
        << "the click on the selected terminal opened no connection";
    EXPECT_EQ(theApp.WindowCurrentDevice().nDeviceID, kLastId);
    EXPECT_TRUE(theApp.WindowCurrentDevice().bConnected);
    EXPECT_FALSE(frame.StatusText().startsWith(e2e::NotConnectedText(kLastId))) << "the old failure stayed";
    EXPECT_EQ(site.Shown().toStdString(), std::to_string(kLastId));
    site.driver.Screenshot(&frame, QStringLiteral("selected-terminal-connected-again"));
    EXPECT_EQ(site.driver.ExitThroughMenu(), 0);
}

// A device's outcome in the status bar, then another device selected: the bar no longer holds it.
struct OutcomeCase {
    const char* name;
    // Leaves the outcome of a command on terminal 12 (or of a status check of every device) in the bar.
    std::function<void(Installation&)> leaveOutcome;
};

class SelectionClearsOutcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(SelectionClearsOutcome, ThePreviousDevicesOutcomeLeavesTheStatusBar) {
    Installation site(false);
    ASSERT_TRUE(site.Start());
    CMainFrame& frame = site.driver.Frame();
    ASSERT_NO_FATAL_FAILURE(GetParam().leaveOutcome(site));
    const QString outcome = frame.StatusText();
    ASSERT_FALSE(outcome.isEmpty());
    ASSERT_EQ(outcome, LastCommandOutcome());

    ASSERT_TRUE(site.SelectConnected(kFirstId));
    ProgramDriver::Pump(200);
    EXPECT_NE(frame.StatusText().toStdString(), outcome.toStdString());
    EXPECT_EQ(site.Highlighted(), e2e::DeviceNode(frame, kFirstId));
    EXPECT_EQ(site.driver.ExitThroughMenu(), 0);
}

const OutcomeCase kOutcomes[] = {
    {"apply",
     [](Installation& site) {
         ASSERT_TRUE(site.SelectConnected(kLastId));
         QPushButton* apply = site.ApplyOfSetupPage();
         ASSERT_NE(apply, nullptr);
         ClickThroughWindow(apply);
         ASSERT_TRUE(
             ProgramDriver::WaitUntil([] { return LastCommandOutcome() == LoadString(4509); }, 20000));
         ProgramDriver::Pump(200);
     }},
    {"status_check",
     [](Installation& site) {
         CMainFrame& frame = site.driver.Frame();
         ASSERT_TRUE(site.driver.ClickDeviceNode(frame.DevicePane()->Logic().DeviceTree().Root()->text));
         ASSERT_TRUE(ProgramDriver::WaitUntil([] { return !ConnectStepRunning(); }));
         frame.DevicePane()->OnMenuCommand(ID_STATUS_ALL); // as the menu's action does
         ASSERT_TRUE(ProgramDriver::WaitUntil(
             [] { return LastCommandOutcome() == CommandCount(kStatusCheckCommandText, 2, 2); }, 20000))
             << LastCommandOutcome().toStdString();
         ProgramDriver::Pump(200);
     }},
};

INSTANTIATE_TEST_SUITE_P(ProgramSelectionClick, SelectionClearsOutcome, ::testing::ValuesIn(kOutcomes),
                         [](const ::testing::TestParamInfo<OutcomeCase>& info) { return info.param.name; });

} // namespace selectionclicktest
