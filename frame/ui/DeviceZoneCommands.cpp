/*
 * Fills the hook tables of other modules with lambdas that open this layer's dialogs and refresh
 * the device pane, so that code behind the hooks needs no widget headers. The lambdas look up the
 * main frame at each call instead of keeping a pointer, so they may be installed before the window
 * exists. Without a window, pane requests do nothing and dialogs open without a parent.
 */
#include "frame/ui/DeviceZoneCommands.h"

#include "core/app/AppDialogs.h"
#include "core/app/LockingHooks.h"
#include "frame/DeviceLocking.h"
#include "frame/FrameHooks.h"
#include "frame/ZoneCommands.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/FirmwareUpgradeDlg.h"
#include "frame/ui/KeyEntryDlg.h"
#include "frame/ui/LockPasswordDlg.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/TransferResultDlg.h"

#include <QCoreApplication>

namespace {

CDevicePane* Pane() {
    CMainFrame* frame = GetMainFrameWindow();
    return frame ? frame->DevicePane() : nullptr;
}

QWidget* DialogParent() {
    return GetMainFrameWindow();
}

} // namespace

void InstallDeviceZoneCommands() {
    InstallDeviceLocking();
    InstallZoneCommands([]() -> CDevicePaneLogic* {
        CDevicePane* pane = Pane();
        return pane ? &pane->Logic() : nullptr;
    });

    CDeviceLockingHooks& locking = DeviceLockingHooks();
    locking.keyEntry = [](const QString& caption, QString& text) {
        CKeyEntryDlg dialog(caption, false, DialogParent());
        // The hook answers 1 for OK and 2 for any other way out; the caller's text is written only
        // on 1, so a cancelled entry leaves it as it was.
        const int result = dialog.exec() == QDialog::Accepted ? 1 : 2;
        if (result == 1) {
            text = dialog.Text();
        }
        return result;
    };
    locking.showResults = [](const QString& text) {
        CTransferResultDlg dialog(DialogParent());
        dialog.m_strResult = text;
        dialog.exec();
    };
    locking.refreshTree = [] {
        if (CDevicePane* pane = Pane()) {
            pane->RefreshDeviceTree();
        }
    };
    locking.refreshSelectedNode = [] {
        if (CDevicePane* pane = Pane()) {
            pane->Logic().CheckSelectedStatus();
        }
    };

    LockingHooks().LockPasswordDialog = [] { return CLockPasswordDlg(DialogParent()).exec(); };
    CFrameHooks& frame = FrameHooks();
    frame.resetCodeDialog = [] { return CResetCodeDlg(DialogParent()).exec(); };
    frame.passwordResetDialog = [] { return CPasswordResetDlg(DialogParent()).exec(); };
    // The answer is 2 however the dialog ended, so a caller can't tell an upgrade from a plain
    // close.
    AppDialogs().firmwareUpgrade = [] {
        CFirmwareUpgradeDlg(DialogParent()).exec();
        return 2;
    };

    // The remembered lock password leaves memory with the program.
    qAddPostRoutine([] { DeviceLocking().Reset(); });
}
