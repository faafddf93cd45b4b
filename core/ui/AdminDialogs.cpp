/*
 * Puts functions into AppDialogs() that run the login, registration and account dialogs modally
 * over the active window and return their result codes.
 */
#include "core/app/AppDialogs.h"
#include "core/app/PortaviaApp.h"
#include "core/ui/AdminAccountsDlg.h"
#include "core/ui/CoreDialogs.h"
#include "core/ui/LoginDlg.h"
#include "core/ui/RegisterAdminDlg.h"
#include "platform/Prompter.h"

#include <QApplication>

void InstallAdminDialogs() {
    CAppDialogs& dialogs = AppDialogs();
    dialogs.login = [] {
        CLoginDlg dialog(theApp, QApplication::activeWindow());
        return dialog.exec();
    };
    dialogs.registerAdmin = [](QString& userId, QString& storedPassword) {
        CRegisterAdminDlg dialog(userId, QApplication::activeWindow());
        const int result = dialog.exec();
        // Both strings are changed only on IDOK; after any other result the caller still has the
        // userId it passed in.
        if (result == IDOK) {
            userId = dialog.m_strUserID;
            storedPassword = dialog.m_strPassword;
        }
        return result;
    };
    dialogs.adminAccounts = [] {
        CAdminAccountsDlg dialog(QApplication::activeWindow());
        return dialog.exec();
    };
}
