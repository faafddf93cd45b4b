// The monitoring view's door page in the program as it ships, logged in with the built-in profiles:
// "열람 사용자" sees the doors but may not open them (its buttons are off and the command itself
// refuses), while the master administrator's click reaches the terminal.
#include "ProgramDriver.h"
#include "TerminalConfigReads.h"

#include "../frame/RegistryTestSupport.h"

#include "core/ConfigCaches.h"
#include "core/GlobalMaps.h"
#include "core/app/PasswordHash.h"
#include "core/db/AdoDatabase.h"
#include "core/db/AdoWrapper.h"
#include "frame/DeviceTree.h"
#include "frame/FrameIds.h"
#include "frame/ui/MainFrame.h"
#include "logs/monitor/MonitorData.h"
#include "logs/monitor/ui/MonitoringListView.h"
#include "terminal/TerminalConfigCommands.h"
#include "terminal/TerminalSimulator.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace doorrightstest {

using e2e::ProgramDriver;
using portavia::sim::TerminalSimulator;

constexpr uint32_t kDoorTerminalId = 12;
constexpr uint16_t kDoorControlCommand = 40;
const QString kViewerId = QStringLiteral("viewer");
const QString kViewerPassword = QStringLiteral("Viewer-123");

int DoorCommands(const TerminalSimulator& terminal) {
    int count = 0;
    for (const auto& frame : terminal.frames()) {
        count += frame.header.terminalId == kDoorTerminalId && frame.header.command == kDoorControlCommand;
    }
    return count;
}


// An administrator bound to the read-only profile, as the account dialog stores him.
bool StoreViewer() {
    int32_t profile = 0;
    if (DbQueryFirstInt(
            TABLE_ADMINPROFILE,
            "SELECT MIN(nIndex) FROM tb_adminprofile WHERE nViewAuthority=-1 AND nManageAuthority=0", {},
            &profile) < 0 ||
        profile <= 0) {
        return false;
    }
    static const char kInsert[] =
        "INSERT INTO tb_admin (strUserID, strPassword, bAdmin, bActive, nAuthority) VALUES (?, ?, 1, 1, ?)";
    return DbExecute(TABLE_ADMIN, kInsert, int(sizeof kInsert - 1),
                     {kViewerId, MakeStoredPassword(kViewerPassword), profile}) == kDbOk;
}

struct DoorClick {
    bool buttonsEnabled = false;
    int commandsAfterClick = 0;  // the click on the button as a person makes it
    int commandsAfterSignal = 0; // the button's signal itself, whatever its state
    bool alarmReleaseEnabled = false;
};

// Starts the program with the terminal stored by an earlier run, logs in as the administrator,
// checks the terminal's door on the door page and presses "문 열기".
void ClickOpenDoor(bool asViewer, DoorClick& seen) {
    TerminalSimulator terminal(registrytest::SimConfigWithSdkKeys());
    terminal.addTerminal(kDoorTerminalId, 8);
    e2e::GiveOneDoor(terminal, kDoorTerminalId);
    const uint16_t port = terminal.listenTcp();

    ProgramDriver driver;
    ASSERT_TRUE(driver.PrepareEarlierRun([&] {
        ASSERT_TRUE(
            e2e::StoreLoopbackDevice(kDoorTerminalId, kFamilyTalonis, 8, port, kImageTerminalOffline));
        ASSERT_TRUE(StoreViewer());
    }));
    if (asViewer) {
        ASSERT_TRUE(driver.Start(kViewerId, kViewerPassword));
    } else {
        ASSERT_TRUE(driver.Start());
    }
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return driver.Frame().StartupLoadDone(); }, 30000));
    CMainFrame& frame = driver.Frame();
    CMonitoringDoor* doors = e2e::OpenDoorPage(driver, 1);
    ASSERT_NE(doors, nullptr) << "the terminal's door is listed";
    ASSERT_EQ(g_DoorList.GetAt(0)->nDeviceID, int(kDoorTerminalId));
    doors->OnGridClick(0, 0);
    ASSERT_TRUE(g_DoorList.GetAt(0)->bChecked);
    driver.Screenshot(&frame,
                      asViewer ? QStringLiteral("door-page-viewer") : QStringLiteral("door-page-master"));

    terminal.clearFrames();
    seen.buttonsEnabled = doors->OpenButton()->isEnabled() && doors->CloseButton()->isEnabled();
    seen.alarmReleaseEnabled = doors->ReleaseButton()->isEnabled();
    QTest::mouseClick(doors->OpenButton(), Qt::LeftButton);
    ProgramDriver::Pump(300);
    seen.commandsAfterClick = DoorCommands(terminal);
    emit doors->OpenButton()->clicked();
    ProgramDriver::Pump(300);
    seen.commandsAfterSignal = DoorCommands(terminal);
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

TEST(ProgramDoorRights, AViewerSeesTheDoorsButCannotOpenThem) {
    DoorClick seen;
    ASSERT_NO_FATAL_FAILURE(ClickOpenDoor(true, seen));
    EXPECT_FALSE(seen.buttonsEnabled);
    EXPECT_FALSE(seen.alarmReleaseEnabled);
    EXPECT_EQ(seen.commandsAfterClick, 0);
    EXPECT_EQ(seen.commandsAfterSignal, 0) << "the door command itself checks the right";
}

TEST(ProgramDoorRights, TheMasterAdministratorOpensTheDoor) {
    DoorClick seen;
    ASSERT_NO_FATAL_FAILURE(ClickOpenDoor(false, seen));
    EXPECT_TRUE(seen.buttonsEnabled);
    EXPECT_TRUE(seen.alarmReleaseEnabled);
    EXPECT_EQ(seen.commandsAfterClick, 1);
    EXPECT_EQ(seen.commandsAfterSignal, 2);
}

} // namespace doorrightstest
