/*
 * Fills the hooks through which the device code opens dialogs and reaches the main window.
 * Installing only stores callables; each one looks up the window or pane when it runs, so it can
 * be installed before they exist and finds nothing to do while they are missing.
 */
#include "frame/ui/DeviceManagementInstall.h"

#include "frame/AddDeviceRules.h"
#include "frame/CommandOutcome.h"
#include "frame/DeviceOps.h"
#include "frame/DeviceRegistry.h"
#include "frame/DevicePaneHooks.h"
#include "frame/DeviceTreePane.h"
#include "frame/FrameHooks.h"
#include "frame/ui/AddDeviceDlg.h"
#include "frame/ui/DeviceNodeIcons.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/DeviceSelectDlg.h"
#include "frame/ui/FindControllerDlg.h"
#include "frame/ui/FoundDevicesDlg.h"
#include "frame/ui/MainFrame.h"
#include "platform/Prompter.h"

#include <QApplication>

namespace {

// Dialogs open over the window in front (the add-device dialog while its found list shows).
QWidget* DialogParent() {
    if (QWidget* active = QApplication::activeWindow()) {
        return active;
    }
    return GetMainFrameWindow();
}

// Runs the action on the pane's logic, or skips it silently when there is no pane.
template <typename F> void WithPane(F&& f) {
    if (CDevicePaneLogic* pane = InstalledDevicePane()) {
        f(*pane);
    }
}

} // namespace

CDevicePaneLogic* InstalledDevicePane() {
    CMainFrame* frame = GetMainFrameWindow();
    CDevicePane* pane = frame ? frame->DevicePane() : nullptr;
    // The pointer belongs to the pane, so fetch it anew for each use and don't keep it.
    return pane ? &pane->Logic() : nullptr;
}

void InstallDeviceManagement() {
    CDevicePaneHooks& pane = DevicePaneHooks();
    pane.addDeviceDialog = [] { return RunAddDeviceDialog(DialogParent()); };
    pane.findControllerDialog = [] {
        CFindControllerDlg dialog(DialogParent());
        // exec() gives 1 or 0, while the callers expect IDOK or IDCANCEL (1 or 2), so a plain 0
        // would match neither.
        return dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
    };
    SetFoundDevicesRunner([] {
        CFoundDevicesDlg dialog(DialogParent());
        return dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
    });
    CDeviceSelectDlg::SetImageProvider(DeviceNodeIcon);
    // The word after every device command goes to the main window's status bar.
    StatusBarTextHook() = [](const QString& text) { SetFrameStatusText(text); };

    // The safe removal of the USB memories at closing forgets their virtual terminals' rows.
    FrameHooks().deleteLocalDeviceRow = [](unsigned deviceId) {
        DeleteLocalDeviceRow(static_cast<int>(deviceId));
    };

    CDeviceOpsHooks& ops = DeviceOpsHooks();
    ops.reloadAndWalk = [] { WithPane([](CDevicePaneLogic& p) { p.ReloadAndWalk(0, false); }); };
    ops.reactToSelection = [] { WithPane([](CDevicePaneLogic& p) { p.OnDeviceSelected(); }); };
    ops.waitCursor = [](bool on) {
        if (on) {
            // Qt stacks override cursors, so every call with true needs its own call with false,
            // or the wait cursor stays.
            QApplication::setOverrideCursor(Qt::WaitCursor);
        } else {
            QApplication::restoreOverrideCursor();
        }
    };
    ops.reloadAll = [] {
        if (CMainFrame* frame = GetMainFrameWindow()) {
            frame->ReloadAll();
        }
    };
}
