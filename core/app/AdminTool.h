// What the portavia-admin tool does: makes the databases as the start-up does and adds an active
// master administrator (or, for an ID that exists, makes it one with the new password).
#pragma once

#include <QString>

// 0 on success; otherwise 1 with a text for the user in *error.
int AddMasterAdministrator(const QString& userId, const QString& password, QString* error);

// Whether an administrator ID is acceptable: letters and digits only, not empty.
bool IsValidAdministratorId(const QString& userId);
