/*
 * Registers the access controller view with the main window and sets the device operations hook
 * that runs the reader network dialog and returns its result.
 */
#include "devconfig/ui/QlacInstall.h"

#include "devconfig/ui/QlacInfoView.h"
#include "devconfig/ui/UdpNetworkDlg.h"
#include "frame/DeviceOps.h"
#include "frame/FrameIds.h"

void InstallQlacViews() {
    RegisterFrameView(kQLAConInfoView, [](QWidget* parent) { return new CQLAConInfoView(parent); });
    DeviceOpsHooks().editReaderNetwork = [](int udpHandle, uint32_t deviceId, uint32_t address) {
        return RunQLPlusNetworkDlg(udpHandle, deviceId, address);
    };
}
