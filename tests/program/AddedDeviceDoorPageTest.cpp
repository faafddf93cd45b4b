// The monitoring view's door page in the program as it ships, for a terminal with a door added
// through "새 장치 추가" in this run: its door is listed at once, as after a restart.
#include "ProgramDriver.h"
#include "TerminalConfigReads.h"

#include "../frame/RegistryTestSupport.h"

#include "core/GlobalMaps.h"
#include "frame/ui/MainFrame.h"
#include "logs/monitor/MonitorData.h"
#include "logs/monitor/ui/MonitoringListView.h"
#include "terminal/TerminalSimulator.h"

#include <gtest/gtest.h>

namespace addeddevicedoorpagetest {

using e2e::ProgramDriver;
using portavia::sim::TerminalSimulator;

constexpr uint32_t kDoorTerminalId = 14;

TEST(ProgramAddedDeviceDoorPage, ADoorOfADeviceAddedInThisRunIsListed) {
    TerminalSimulator terminal(registrytest::SimConfigWithSdkKeys());
    terminal.addTerminal(kDoorTerminalId, 0);
    e2e::GiveOneDoor(terminal, kDoorTerminalId);
    const uint16_t port = terminal.listenTcp();

    ProgramDriver driver;
    ASSERT_TRUE(driver.Start());
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return driver.Frame().StartupLoadDone(); }, 30000));
    ASSERT_TRUE(driver.AddDevicesOverTcp(QStringLiteral("1039"), port)); // Talonis
    ASSERT_NE(g_DeviceMap.Lookup(int(kDoorTerminalId)), nullptr);

    CMonitoringDoor* doors = e2e::OpenDoorPage(driver, 1);
    ASSERT_NE(doors, nullptr) << "the added terminal's door is not listed";
    EXPECT_EQ(g_DoorList.GetAt(0)->nDeviceID, int(kDoorTerminalId));
    driver.Screenshot(&driver.Frame(), QStringLiteral("door-page-after-adding"));
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace addeddevicedoorpagetest
