// Stand-ins for the administrator login functions that core/app/AdminAccounts.h is to provide
// (owner: the administrator-accounts work, CAppAdmin). They are replaced by those at merge.
#pragma once

#include <QString>

// The login check without a dialog or a message box: 1 when the ID and password name an active
// administrator, whose rights are then set in theApp; 0 otherwise.
int TryLogin(const QString& userId, const QString& password);
// The text stored in tb_admin.strPassword for a password (salted, slow hash).
QString MakeStoredPassword(const QString& password);
