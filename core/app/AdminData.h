// One administrator account with the name and rights of its profile, as the account list and the
// application object hold it. The password is never kept here.
#pragma once

#include "core/IdMap.h"

#include <QString>

class CAdminData {
  public:
    CAdminData() = default;
    CAdminData(const CAdminData&) = default;
    CAdminData& operator=(const CAdminData&) = default;
    virtual ~CAdminData() = default;

    CAdminData& CopyFrom(const CAdminData& source) {
        *this = source;
        return *this;
    }
    int MapKeyId() const { return nIndex; }
    int MatchId() const { return nIndex; }
    QString MapName() const { return strUserID; }

    int nIndex = 0; // tb_admin
    QString strUserID;
    int bAdmin = 0;
    int bActive = 0;
    int nAuthority = 0;      // nIndex of the profile
    QString strAdminProfile; // tb_adminprofile
    int nViewAuthority = 0;
    int nManageAuthority = 0;
};

// The accounts of the last loading of the account list, keyed by nIndex.
extern CIdMap<CAdminData> g_AdminMap;
