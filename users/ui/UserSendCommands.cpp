/*
 * Gives the transfer engine its dialogs and wait cursor, and the frame the hooks for a transfer.
 * The device dialog's hook leaves the run's mode in the engine, and sendUsersToDevices works with
 * it, so the dialog has to come first.
 */
#include "users/ui/UserSendCommands.h"

#include "frame/FrameHooks.h"
#include "frame/ui/DeviceSelectDlg.h"
#include "frame/ui/TransferResultDlg.h"
#include "users/UserData.h"
#include "users/UserSendEngine.h"

#include <QApplication>

namespace {

// Qt stacks override cursors, so each "on" needs its own "off".
void SendWaitCursor(bool on) {
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

} // namespace

void InstallUserSendCommands() {
    CUserSendEngine& engine = UserSendEngine();
    engine.waitCursor = SendWaitCursor;
    engine.showTransferResult = [](const QString& text) {
        CTransferResultDlg dialog(QApplication::activeWindow());
        dialog.m_strResult = text;
        dialog.exec();
    };
    engine.runDeleteDeviceSelect = [] {
        CDeviceSelectDlg dialog(0, QApplication::activeWindow());
        dialog.m_bShowDeleteWarning = 1;
        return dialog.exec() == QDialog::Accepted;
    };

    CFrameHooks& hooks = FrameHooks();
    // Stops at the first checked user; an empty list gives false.
    hooks.anyUserChecked = [] {
        for (const CUserData* user : g_UserList) {
            if (user->bChecked != 0) {
                return true;
            }
        }
        return false;
    };
    // The device choice also fixes the run's mode and, on OK, its overwrite choice.
    hooks.deviceSelectDialog = [](bool sendChecked, bool synchronise, int& option) {
        CUserSendEngine& e = UserSendEngine();
        e.m_bSendChecked = sendChecked;
        e.m_bSyncAll = synchronise;
        const int result =
            RunUserTransferDeviceSelect(sendChecked, synchronise, option, QApplication::activeWindow());
        // Any other result leaves the overwrite choice in the engine and in g_TransferOverwrite as
        // it was.
        if (result == 1) {
            e.m_bOverwrite = option != 0;
            g_TransferOverwrite = option;
        }
        return result;
    };
    hooks.sendUsersToDevices = [] {
        CUserSendEngine& e = UserSendEngine();
        e.SendUsersToDevices();
        e.FreeDeviceUserLists();
        // Sets the mode back to checked users without synchronising, so this run's choice does not
        // carry over.
        e.m_bSendChecked = true;
        e.m_bSyncAll = false;
    };
}

void DeleteCheckedUsersFromDevices() {
    UserSendEngine().DeleteCheckedUsersFromDevices();
}
