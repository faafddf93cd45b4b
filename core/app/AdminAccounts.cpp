/*
 * Logs an administrator in: a granted check puts the account and its rights masks into the
 * application object.
 */
#include "core/app/AdminAccounts.h"

#include "core/app/AdminQueries.h"
#include "core/app/PortaviaApp.h"

void CAppAdmin::SetLoggedInAdmin(const CAdminData& admin) {
    m_AdminData.CopyFrom(admin);
    // HasViewAuthority and HasManageAuthority test these two copies, not m_AdminData.
    m_nViewAuthority = admin.nViewAuthority;
    m_nManageAuthority = admin.nManageAuthority;
}

int CAppAdmin::TryLogin(const QString& userId, const QString& password) {
    if (userId.isEmpty() || password.isEmpty()) {
        return 0;
    }
    // Filled as a local, so a refused check leaves the current administrator untouched.
    CAdminData account;
    if (CheckLogin(userId, password, &account) != LoginCheck::Granted) {
        return 0;
    }
    SetLoggedInAdmin(account);
    return 1;
}

int TryLogin(const QString& userId, const QString& password) {
    return theApp.TryLogin(userId, password);
}
