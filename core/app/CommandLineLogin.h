// The login given on the command line (portavia --login ID --password-stdin).
#pragma once

#include <QString>

// Puts a check of the ID and password in front of the installed login dialog: the first login of
// the run succeeds without the dialog when the check passes; otherwise the dialog runs as usual.
void UseCommandLineLogin(const QString& userId, const QString& password);
