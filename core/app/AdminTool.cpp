/*
 * Creates a master administrator, or turns an existing account into one with a new password,
 * without asking through the registration dialog. AddMasterAdministrator checks its input,
 * prepares the data folder, opens the local and then the main database, and lets
 * EnsureAdministrators run with a registration handler of its own. If that handler was not called,
 * it writes tb_admin itself. It returns 0 on success and 1 on failure, with the reason in *error
 * when error is not null.
 */
#include "core/app/AdminTool.h"

#include "core/Utilities.h"
#include "core/app/AppDialogs.h"
#include "core/app/AdminAccounts.h"
#include "core/app/PortaviaApp.h"
#include "core/db/AdoDatabase.h"
#include "core/db/AdoWrapper.h"

#include <cstdlib>

bool IsValidAdministratorId(const QString& userId) {
    if (userId.isEmpty()) {
        return false;
    }
    for (const QChar c : userId) {
        if (!c.isLetterOrNumber()) {
            return false;
        }
    }
    return true;
}

int AddMasterAdministrator(const QString& userId, const QString& password, QString* error) {
    // Returns 1 so that each check can report and leave in one statement.
    auto fail = [error](const QString& text) {
        if (error) {
            *error = text;
        }
        return 1;
    };
    if (!IsValidAdministratorId(userId)) {
        return fail(QStringLiteral("the administrator ID takes letters and digits only"));
    }
    if (password.isEmpty()) {
        return fail(QStringLiteral("the password is empty"));
    }
    theApp.BuildDataPaths();
    if (MakeDataFolderPrivate(GetProgramFilePath()) != DataFolderProblem::None) {
        return fail(QStringLiteral("the data folder %1 is not a folder of this user that can be made "
                                   "readable by its owner only")
                        .arg(GetProgramFilePath()));
    }
    QString localError;
    if (!OpenLocalDatabase([&localError](const QString& text) { localError = text; })) {
        return fail(QStringLiteral("cannot open Client.mdb: %1").arg(localError));
    }
    if (!theApp.OpenMainDatabase()) {
        return fail(QStringLiteral("cannot open PortaviaData.mdb: %1").arg(g_MainDatabase.LastError()));
    }
    // A database without administrators gets this one as its first, as the registration would do.
    const QString storedPassword = MakeStoredPassword(password);
    bool registered = false;
    auto& registerAdmin = AppDialogs().registerAdmin;
    // The handler is shared and its replacement refers to locals of this function, so the old one
    // is put back right after the call, before any return.
    const auto previous = registerAdmin;
    registerAdmin = [&](QString& id, QString& stored) {
        id = userId;
        stored = storedPassword;
        registered = true;
        return 1;
    };
    const int ready = theApp.EnsureAdministrators();
    registerAdmin = previous;
    if (!ready) {
        return fail(
            QStringLiteral("cannot set up the administrator profiles: %1").arg(g_MainDatabase.LastError()));
    }
    // The registration has taken the ID and the stored password, so there is nothing left to write
    // here.
    if (registered) {
        return 0;
    }

    static const char kMaster[] = "SELECT MIN(nIndex) FROM tb_adminprofile WHERE nViewAuthority=-1 AND "
                                  "nManageAuthority=-1";
    int32_t master = 0;
    DbQueryFirstInt(TABLE_ADMINPROFILE, kMaster, {}, &master);
    static const char kUpdate[] =
        "UPDATE tb_admin SET strPassword=?, bAdmin=1, bActive=1, nAuthority=? WHERE strUserID=?";
    static const char kInsert[] =
        "INSERT INTO tb_admin (strUserID, strPassword, bAdmin, bActive, nAuthority) VALUES (?, ?, 1, 1, ?)";
    static const char kExists[] = "SELECT COUNT(*) FROM tb_admin WHERE strUserID=?";
    int32_t exists = 0;
    DbQueryFirstInt(TABLE_ADMIN, kExists, {userId}, &exists);
    // An existing ID keeps its row and gets the new password, the active state and the master
    // profile. The values follow the placeholders, whose order differs: the ID comes last in the
    // UPDATE and first in the INSERT. sizeof counts the terminating zero, hence the - 1.
    const int result =
        exists ? DbExecute(TABLE_ADMIN, kUpdate, int(sizeof(kUpdate) - 1), {storedPassword, master, userId})
               : DbExecute(TABLE_ADMIN, kInsert, int(sizeof(kInsert) - 1), {userId, storedPassword, master});
    if (result != kDbOk) {
        return fail(QStringLiteral("cannot store the administrator: %1").arg(g_MainDatabase.LastError()));
    }
    return 0;
}
