// Closing the USB-memory terminals at shut-down: every drive that held one is ejected once.
#include "core/GlobalMaps.h"
#include "frame/FrameHooks.h"
#include "frame/UsbRemoval.h"

#include <gtest/gtest.h>

namespace {

// Every record with a mount point gets the letter 'E', so different drives can be told apart here
// only by their mount path.
void AddDevice(uint32_t id, int link, const QString& mount) {
    CDeviceRecord record;
    record.nDeviceID = id;
    record.nCommType = link;
    record.strMountPoint = mount;
    record.chDriveLetter = mount.isEmpty() ? 0 : 'E';
    g_DeviceMap.AddCopy(record);
}

TEST(UsbRemoval, EachDriveIsEjectedOnceAndEveryTerminalClosed) {
    // Devices 1 and 2 share a mount point, so three USB terminals must lead to two ejections.
    AddDevice(1, 5, "/media/a");
    AddDevice(2, 5, "/media/a");
    AddDevice(3, 5, "/media/b");
    AddDevice(4, 1, QString()); // a TCP device stays
    EXPECT_TRUE(HasUsbMemoryTerminals());
    QStringList deleted;
    FrameHooks().deleteLocalDeviceRow = [&](unsigned id) { deleted << QString::number(id); };
    QStringList ejected;
    const QStringList drives = SafelyRemoveUsbMemory([&](const QString& mount) {
        ejected << mount;
        return 1;
    });
    EXPECT_EQ(ejected, (QStringList{"/media/a", "/media/b"}));
    EXPECT_EQ(drives, ejected);
    // The row of device 2 goes too, though its drive was already ejected for device 1; device 4 on
    // TCP keeps its row.
    EXPECT_EQ(deleted, (QStringList{"1", "2", "3"}));
    g_DeviceMap.ForEach([](int, const CDeviceRecord& record) { EXPECT_EQ(record.chDriveLetter, 0); });
    // The hook holds a reference to the local list, so it must be emptied before the test returns.
    FrameHooks().deleteLocalDeviceRow = {};
    g_DeviceMap.RemoveAll();
}

TEST(UsbRemoval, NothingToAskWithoutAUsbTerminal) {
    AddDevice(4, 1, QString());
    // Link type 5 alone does not count: without a mount point there is no drive to eject.
    AddDevice(5, 5, QString()); // a USB terminal whose drive is not known
    EXPECT_FALSE(HasUsbMemoryTerminals());
    g_DeviceMap.RemoveAll();
}

} // namespace
