/*
 * Walks the device map to find USB-memory terminals, close them and collect their drives. Ejecting
 * waits until the walk is over, because several terminals may share a drive and each has to be
 * closed first.
 */
#include "frame/UsbRemoval.h"

#include "core/GlobalMaps.h"
#include "core/Utilities.h"
#include "core/app/ConnectionInfo.h"
#include "frame/FrameHooks.h"

#include "portavia_sdk.h"

bool HasUsbMemoryTerminals() {
    bool found = false;
    g_DeviceMap.ForEach([&](int, const CDeviceRecord& record) {
        if (record.nCommType == kLinkUsbMemory && !record.strMountPoint.isEmpty()) {
            found = true;
        }
    });
    return found;
}

QStringList SafelyRemoveUsbMemory(const std::function<int(const QString&)>& eject) {
    QStringList drives;
    g_DeviceMap.ForEach([&](int, CDeviceRecord& record) {
        if (record.nCommType != kLinkUsbMemory) {
            return;
        }
        if (record.hSdk >= 0) {
            TQ_CloseUSBMemory(record.hSdk);
            // Marks the link closed, so a second run does not close it again.
            record.hSdk = -1;
        }
        CallRequiredHook("FrameHooks.deleteLocalDeviceRow", FrameHooks().deleteLocalDeviceRow, unsigned(record.nDeviceID));
        // A terminal without a mount point is still closed and loses its row, but adds no drive.
        if (!record.strMountPoint.isEmpty() && !drives.contains(record.strMountPoint)) {
            drives << record.strMountPoint;
        }
        record.chDriveLetter = 0;
    });
    for (const QString& drive : drives) {
        if (eject) {
            eject(drive);
        } else {
            EjectUsbDrive(drive);
        }
    }
    return drives;
}
