// Menu command 32838: the firmware upgrade of the current device and what it leaves outdated.
#include "core/app/ConnectionManager.h"

#include "core/ConfigStore.h"
#include "core/GlobalMaps.h"
#include "core/Utilities.h"
#include "core/app/AppDialogs.h"
#include "core/app/DeviceStep.h"
#include "core/app/DeviceViewHooks.h"
#include "core/app/PortaviaApp.h"
#include "platform/Clock.h"

namespace {

constexpr int kNoDeviceSelectedText = 2113;
constexpr int kCacheSettleMs = 50;
constexpr int kNotConnectedMs = 3000;

// Device-tree node kinds that stand for one device.
bool IsDeviceNode(int kind) {
    return kind == 3 || kind == 8 || kind == 9 || kind == 10;
}

} // namespace

void CAppConnection::UpgradeFirmware() {
    if (!IsDeviceNode(theApp.m_nSelectedTreeNodeKind)) {
        ShowStatusMessageById(kNoDeviceSelectedText, 2000);
        return;
    }
    // The device the window shows: a worker may have another one current meanwhile.
    WindowDevice shown = WindowCurrentDevice();
    if (!shown.bConnected) {
        // Not connected now (an upgrade closes the handle while the device restarts, a connect may
        // have failed): the device is connected again, or the user is told why it cannot be.
        CDeviceRecord* device = g_DeviceMap.Lookup(static_cast<int>(shown.nDeviceID));
        if (device == nullptr) {
            ShowStatusMessageById(kNoDeviceSelectedText, 2000);
            return;
        }
        const int connected = ConnectDeviceInStep(device);
        shown = WindowCurrentDevice();
        if (connected != kConnectOk || !shown.bConnected) {
            ShowStatusMessage(ConnectFailureText(static_cast<uint32_t>(device->nDeviceID), device->nProtocol,
                                                 connected != kConnectOk ? connected : kConnectFailed),
                              kNotConnectedMs);
            return;
        }
    }
    CallRequiredHook("AppDialogs.firmwareUpgrade", AppDialogs().firmwareUpgrade, 2);
    CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(shown.nDeviceID));
    if (record == nullptr) {
        return;
    }
    const int deviceId = static_cast<int>(record->nDeviceID);
    switch (shown.nFamily) {
    case kFamilyTalonis:
    case kFamilyQL2Reader: {
        // The new firmware may report other information and keep other settings: everything is
        // read again on the next connect.
        CConfigStore::Forget(deviceId);
        SleepMilliseconds(kCacheSettleMs);
        if (record->nDeviceType != 6) {
            // The handle is shared with the workers: it is closed inside a session.
            const CStepDevice none(0);
            RunDeviceStep([this, record] { CloseDeviceHandle(record); });
        }
        break;
    }
    case kFamilyModuleReader:
        CConfigStore::Forget(deviceId);
        ConnectDeviceInStep(record);
        if (RefreshReaderInfoViewHook()) {
            RefreshReaderInfoViewHook()();
        }
        break;
    default:
        break;
    }
}
