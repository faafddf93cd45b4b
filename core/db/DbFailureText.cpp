#include "core/db/DbFailureText.h"

#include "core/StringTable.h"
#include "core/db/AdoDatabase.h"

#include <sqlite3.h>

namespace {
constexpr int kIdsReadFailed = 62774;
constexpr int kIdsSaveFailed = 2204;
} // namespace

QString DbReadFailureText(const QString& reason) {
    return LoadString(kIdsReadFailed).arg(reason.isEmpty() ? g_MainDatabase.LastError() : reason);
}

QString DbWriteFailureText(const QString& reason) {
    const QString why = reason.isEmpty() ? g_MainDatabase.LastError() : reason;
    return LoadString(kIdsSaveFailed) + (why.isEmpty() ? QString() : QStringLiteral(": ") + why);
}

bool IsStorageFailure(const QString& error) {
    for (const int code : {SQLITE_FULL, SQLITE_READONLY, SQLITE_BUSY, SQLITE_LOCKED, SQLITE_IOERR,
                           SQLITE_NOMEM, SQLITE_CORRUPT, SQLITE_CANTOPEN}) {
        if (error == QString::fromUtf8(sqlite3_errstr(code))) {
            return true;
        }
    }
    return false;
}
