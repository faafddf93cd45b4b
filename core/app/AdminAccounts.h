// Administrator accounts, the login and the rights of the logged-in administrator.
#pragma once

#include "core/app/AdminData.h"
#include "core/app/AdminRights.h"
#include "core/app/PasswordHash.h"

#include <QString>

class CAppAdmin {
  public:
    // The logged-in administrator, set once by the login.
    CAdminData m_AdminData;
    // Rights of the logged-in administrator.
    int m_nViewAuthority = 0;
    int m_nManageAuthority = 0;

    // 1 when every bit of the mask is set in the view (manage) rights; a mask of 0 is granted.
    int HasViewAuthority(int mask) const { return (m_nViewAuthority & mask) == mask ? 1 : 0; }
    int HasManageAuthority(int mask) const { return (m_nManageAuthority & mask) == mask ? 1 : 0; }

    // Makes the account the logged-in administrator, with the rights of its profile.
    void SetLoggedInAdmin(const CAdminData& admin);

    // The login check without a dialog or message box: 1 when the ID and password open an active
    // account, which then becomes the logged-in administrator; else 0 and nothing changes.
    int TryLogin(const QString& userId, const QString& password);
};

// TryLogin on the application object (theApp), for `portavia --login ID --password-stdin`.
int TryLogin(const QString& userId, const QString& password);

// The profile a first administrator gets (see core/app/AdminQueries.h): its nIndex, 0 when no
// profile has both masks -1, -1 when the query failed.
int FindMasterProfileIndex();
