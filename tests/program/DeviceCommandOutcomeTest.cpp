// What the device tree's commands leave for the user to see, in the program as it ships: on a
// Quillet Plus reader that does not answer, "모든 로그 삭제" names the connect that failed (not a call
// on a link that is not there), and the three commands that act on the device itself are offered by
// one rule; "시간 설정" marks each terminal's node with what it found, as the status walk does; and a
// "시간 설정" cancelled from its pop-up says so in its last line, whatever was done by then.
#include "ProgramDriver.h"

#include "../frame/RegistryTestSupport.h"

#include "core/ErrorStrings.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "frame/CommandOutcome.h"
#include "frame/DeviceCommands.h"
#include "frame/DeviceTree.h"
#include "frame/FrameIds.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/PopupController.h"
#include "frame/ui/PopupDialogs.h"
#include "platform/Prompter.h"
#include "portavia_sdk.h"
#include "terminal/TerminalSimulator.h"
#include "tests/common/SilentPeer.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

namespace devicecommandoutcometest {

using e2e::ProgramDriver;
using portavia::sim::SimTerminal;
using portavia::sim::TerminalSimulator;

TEST(ProgramDeviceCommandOutcome, LogDeletionOnASilentReaderNamesTheFailedConnectAndTheMenuHasOneRule) {
    constexpr uint32_t kReaderId = 33;
    // Switched on once the program is up (the start-up walk is refused at once).
    const SilentPeer silentReader(SilentPeer::Power::Off);
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kReaderId, kFamilyQL2Reader, 16, silentReader.Port(),
                                             kImagePlusConnected));
    }));
    silentReader.SwitchOn();
    CMainFrame& frame = driver.Frame();
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_DEVICES));
    ASSERT_TRUE(e2e::ClickNode(frame, kReaderId));
    ASSERT_FALSE(theApp.WindowCurrentDevice().bConnected);

    // The tree's menu on the reader that is not connected: restart, factory settings and log
    // deletion are offered alike.
    QMenu* menu =
        frame.DevicePane()->DeviceContextMenu(const_cast<CTreeNode*>(e2e::DeviceNode(frame, kReaderId)));
    ASSERT_NE(menu, nullptr);
    std::map<int, bool> enabled;
    for (QAction* action : menu->actions()) {
        enabled[action->data().toInt()] = action->isEnabled();
    }
    delete menu;
    ASSERT_EQ(enabled.count(ID_DEVICE_RESTART), 1u);
    ASSERT_EQ(enabled.count(ID_READER_FACTORY_DEFAULT), 1u);
    ASSERT_EQ(enabled.count(ID_DELETE_ALL_LOGS), 1u);
    EXPECT_FALSE(enabled[ID_DEVICE_RESTART]);
    EXPECT_EQ(enabled[ID_READER_FACTORY_DEFAULT], enabled[ID_DEVICE_RESTART]);
    EXPECT_EQ(enabled[ID_DELETE_ALL_LOGS], enabled[ID_DEVICE_RESTART]);

    // The command reached anyway (as from a page): the connect in its step fails, and the bar says why.
    driver.ForgetStatus();
    driver.prompter.AnswerMessage(IDYES);
    frame.DevicePane()->Logic().OnCommand(ID_DELETE_ALL_LOGS);
    ASSERT_TRUE(driver.WaitForModalSteps());
    ProgramDriver::Pump(50);
    const QString line = frame.StatusText();
    EXPECT_TRUE(line.startsWith(e2e::NotConnectedText(kReaderId) + QStringLiteral(": ")))
        << line.toStdString();
    EXPECT_FALSE(line.contains(LoadString(GetTQErrorStringId(TQ_ERR_INVALID_HANDLE, false))))
        << line.toStdString();
    driver.Screenshot(&frame, QStringLiteral("log-deletion-on-a-silent-reader"));
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// Terminals on links of their own behind one simulator, one that stops answering after the
// start-up walk and one that starts answering after it, and two silent ones. So that the start-up
// walk does not wait for them, the one that starts answering later refuses every request until the
// program is up and then falls silent, and the silent ones are switched on then.
struct TimeSetSetup {
    static constexpr uint32_t kFallsSilentId = 51;
    static constexpr uint32_t kWakesId = 52;
    TerminalSimulator sim{registrytest::SimConfigWithSdkKeys()};
    e2e::SilentTerminals silent{{61, 62}, SilentPeer::Power::Off};
    ProgramDriver driver;

    bool Start() {
        sim.addTerminal(kFallsSilentId, 8);
        sim.addTerminal(kWakesId, 8);
        sim.with(kWakesId, [](SimTerminal& t) {
            for (int command = 0; command <= 0xFFFF; ++command) {
                t.replyCodeFor[uint16_t(command)] = 100;
            }
            return 0;
        });
        const uint16_t port = sim.listenTcp();
        bool stored = false;
        if (!driver.PrepareEarlierRun([&] {
                stored =
                    e2e::StoreLoopbackDevice(kFallsSilentId, kFamilyTalonis, 8, port,
                                             kImageTerminalConnected) &&
                    e2e::StoreLoopbackDevice(kWakesId, kFamilyTalonis, 8, port, kImageTerminalConnected) &&
                    silent.Store();
            }) ||
            !stored || !driver.Start()) {
            return false;
        }
        sim.with(kWakesId, [](SimTerminal& t) {
            t.replyCodeFor.clear();
            return t.answersLeft = 0;
        });
        silent.SwitchOn();
        return driver.ClickShortcut(ID_SHORTCUT_DEVICES) &&
               driver.ClickDeviceNode(driver.Frame().DevicePane()->Logic().DeviceTree().Root()->text);
    }
};

TEST(ProgramDeviceCommandOutcome, TheTimeSetMarksEachTerminalsNodeWithWhatItFound) {
    TimeSetSetup setup;
    ASSERT_TRUE(setup.Start());
    CMainFrame& frame = setup.driver.Frame();
    ASSERT_EQ(e2e::DeviceNode(frame, TimeSetSetup::kFallsSilentId)->image, kImageTerminalConnected);
    ASSERT_EQ(e2e::DeviceNode(frame, TimeSetSetup::kWakesId)->image, kImageTerminalOffline);

    setup.sim.with(TimeSetSetup::kFallsSilentId, [](SimTerminal& t) { t.answersLeft = 0; });
    setup.sim.with(TimeSetSetup::kWakesId, [](SimTerminal& t) { t.answersLeft = -1; });
    frame.DevicePane()->OnMenuCommand(ID_TIME_OF_SELECTED);
    ASSERT_TRUE(setup.driver.WaitForModalSteps());

    EXPECT_EQ(e2e::DeviceNode(frame, TimeSetSetup::kFallsSilentId)->image, kImageTerminalOffline)
        << "the terminal found unreachable still shows connected";
    EXPECT_EQ(e2e::DeviceNode(frame, TimeSetSetup::kWakesId)->image, kImageTerminalConnected)
        << "the terminal found reachable still shows not connected";
    setup.driver.Screenshot(&frame, QStringLiteral("time-set-marks-the-nodes"));
    EXPECT_EQ(setup.driver.ExitThroughMenu(), 0);
}

TEST(ProgramDeviceCommandOutcome, ATimeSetCancelledFromItsPopupSaysSoInItsLastLine) {
    TimeSetSetup setup;
    ASSERT_TRUE(setup.Start());
    CMainFrame& frame = setup.driver.Frame();

    // Every terminal is asked at once; 취소 is pressed while the silent ones are waited for.
    CProgressPopupDlg* popup = frame.Popups()->ProgressPopup();
    bool pressed = false;
    QTimer::singleShot(700, [&] {
        if (popup->isVisible() && popup->CancelButton() != nullptr && popup->CancelButton()->isVisible()) {
            QTest::mouseClick(popup->CancelButton(), Qt::LeftButton);
            pressed = true;
        }
    });
    frame.DevicePane()->OnMenuCommand(ID_TIME_OF_SELECTED);
    ASSERT_TRUE(setup.driver.WaitForModalSteps());
    ASSERT_TRUE(pressed) << "no cancel button was shown";

    const QString last = LastCommandOutcome();
    EXPECT_TRUE(last.contains(QStringLiteral("취소"))) << last.toStdString();
    EXPECT_EQ(frame.StatusText(), last);
    setup.driver.Screenshot(&frame, QStringLiteral("time-set-cancelled"));
    EXPECT_EQ(setup.driver.ExitThroughMenu(), 0);
}

} // namespace devicecommandoutcometest
