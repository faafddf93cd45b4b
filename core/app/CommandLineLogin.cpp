/*
 * Wraps the installed login in a check that is tried once, so the real dialog must be installed
 * before this runs.
 */
#include "core/app/CommandLineLogin.h"

#include "core/app/AppDialogs.h"
#include "core/app/AdminAccounts.h"
#include "platform/Prompter.h"

void UseCommandLineLogin(const QString& userId, const QString& password) {
    // Copied before the slot is overwritten; otherwise the fallback would call the wrapper itself.
    auto dialog = AppDialogs().login;
    AppDialogs().login = [userId, pw = QString(password), dialog, tried = false]() mutable {
        if (!tried) {
            tried = true;
            const bool loggedIn = TryLogin(userId, pw) == 1;
            pw.fill(QLatin1Char('\0'));
            if (loggedIn) {
                return int(IDOK);
            }
        }
        return RunAppDialog(dialog);
    };
}
