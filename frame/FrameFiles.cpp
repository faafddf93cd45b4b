/*
 * Handles files and database rows for the frame's commands. ProgramTempFolder and EmptyTempFolder
 * share one remembered path: the first creates the folder and records it, the second deletes it
 * and forgets it. Compaction, backup and the event rewrite keep no state here and report success
 * as a bool; the last two also tell the user when they fail.
 */
#include "frame/FrameFiles.h"

#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/DatabaseBackup.h"
#include "core/app/PortaviaApp.h"
#include "core/db/AdoDatabase.h"
#include "frame/CommandOutcome.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFileInfo>
#include <ftw.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>

namespace {

constexpr int kIdsBackupDone = 72865; // "자료를 백업했습니다: %1"

QString& TempFolderPath() {
    static QString path;
    return path;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW* ftw) {
    // Depth-first and physical: links are removed, never followed. The top folder stays.
    if (ftw->level > 0) {
        ::remove(path);
    }
    // Returning 0 keeps nftw walking, so one entry that cannot be removed does not stop the rest.
    return 0;
}

} // namespace

QString ProgramTempFolder() {
    QString& path = TempFolderPath();
    if (path.isEmpty() || !QFileInfo(path).isDir()) {
        QByteArray pattern =
            QDir(QDir::tempPath()).filePath(QStringLiteral("Portavia40-XXXXXX")).toLocal8Bit();
        // mkdtemp writes the chosen name over the X's in pattern, which is why path is read back
        // from it.
        if (::mkdtemp(pattern.data())) {
            path = QString::fromLocal8Bit(pattern);
        } else {
            path.clear();
        }
    }
    return path;
}

int EmptyTempFolder(const QString& path) {
    const bool own = path.isEmpty();
    // Takes the remembered path rather than calling ProgramTempFolder, which would create a folder
    // just to delete it.
    const QString folder = own ? TempFolderPath() : path;
    if (folder.isEmpty()) {
        return 1;
    }
    const QByteArray native = QFile::encodeName(folder);
    struct stat info {};
    // lstat does not follow a link, so a link to a folder is turned away here.
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return 1;
    }
    ::nftw(native.constData(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    if (own) {
        ::rmdir(native.constData());
        // Forgotten even if rmdir failed on leftovers; the next ProgramTempFolder then makes a
        // fresh folder.
        TempFolderPath().clear();
    }
    return 1;
}

bool CompactDatabase(const QString& targetPath, const QString& sourceConnectionString) {
    QString path;
    if (!sourceConnectionString.isEmpty()) {
        CAdoDatabase::GetDataSource(sourceConnectionString, &path);
    }
    if (path.isEmpty()) {
        path = targetPath;
    }
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        return false;
    }
    sqlite3* db = nullptr;
    const QByteArray name = path.toUtf8();
    // Without the CREATE flag a missing file is an error, not a new empty database.
    bool ok = sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    if (ok) {
        sqlite3_busy_timeout(db, 2000);
        ok = sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // sqlite3_open_v2 can leave a handle even when it fails, so the close is unconditional.
    sqlite3_close(db);
    return ok;
}

bool RunDataBackup() {
    if (!theApp.HasManageAuthority(8192)) {
        return false;
    }
    const QDate today = CurrentDateTime().date();
    // The day's set goes inside the backup folder (stored with or without a trailing separator),
    // beside an earlier set of the same day.
    const BackupResult result = BackupDatabasesToNewSet(
        theApp.UserBackupDir, QString::asprintf("%04d%02d%02d", today.year(), today.month(), today.day()),
        true);
    const QString& folder = result.targetFolder;
    if (!result.ok) {
        const QString where = result.failedFile.isEmpty() ? folder : QDir(folder).filePath(result.failedFile);
        AfxMessageBox(LoadString(65043).arg(where, BackupFailureText(result)), MB_OK | MB_ICONERROR);
        return false;
    }
    // The status bar says where the set went.
    ShowCommandOutcome(
        LoadString(kIdsBackupDone).arg(QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath())));
    return true;
}

bool SaveTnaUserEvents(const TnaFunctionKeys& keys) {
    auto run = [](const char* sql, const DbParams& params = {}) {
        return DbExecute(TABLE_USEREVENT, sql, int(qstrlen(sql)), params) == kDbOk;
    };
    // IMMEDIATE takes the write lock now, so a busy database fails here, before any row is
    // deleted.
    bool ok = run("BEGIN IMMEDIATE");
    if (ok) {
        static const char kAll[] = "1=1";
        ok = DbDelete(TABLE_USEREVENT, kAll, int(sizeof kAll - 1)) == kDbOk;
        for (int i = 0; ok && i < int(keys.size()); ++i) {
            const TnaFunctionKey& key = keys[size_t(i)];
            if (!key.active) {
                continue;
            }
            // nIndex is the key's slot, not a running count: with only slots 0 and 3 active, rows
            // 0 and 3 are stored.
            ok = run("insert into tb_userevent (nIndex, strName, nTNAEvent, bUseLateEarly, "
                     "bUseCalculateWorkTime, bNoWork) values (?, ?, ?, ?, ?, ?)",
                     {i, key.name, key.eventCode, key.lateEarly > 0 ? 1 : 0, key.workTime > 0 ? 1 : 0,
                      key.eventCode > 0 ? 1 : 0});
        }
        if (ok) {
            ok = run("COMMIT");
        }
        // A failed COMMIT comes here too, since it can leave the transaction open.
        if (!ok) {
            run("ROLLBACK");
        }
    }
    if (!ok) {
        ShowStatusMessageById(2204, 2000);
    }
    return ok;
}
