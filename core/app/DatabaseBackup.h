// Copies of the program's three databases, taken while they may be in use: each through the
// SQLite backup API into a temporary file in the target folder. Only when every copy of the set is
// complete do they replace the old copies, followed by the set's manifest ("PortaviaBackup.set":
// each member's name, size and SHA-256), so that a failed backup leaves the earlier set whole and a
// set whose files do not belong together is recognised.
#pragma once

#include <QString>
#include <QStringList>

// Why a backup failed, in the words a user acts on.
enum class BackupFailure {
    None,
    Folder, // the target folder is missing or is no folder (it could not be made)
    Full,   // the disk (or the file-size limit) has no room for the copy
    Denied, // the folder or a file in it may not be written
    Other,
};

struct BackupResult {
    // False when nothing was attempted (no right, automatic backup off).
    bool performed = false;
    // True when every database present was copied.
    bool ok = false;
    QString targetFolder;
    // The file names copied, in order.
    QStringList copied;
    // The file whose copy failed (empty when the folder itself failed), and why.
    QString failedFile;
    QString error;
    BackupFailure failure = BackupFailure::None;
};

// The reason of a failed backup for its message box: the failure's text from the string table, with
// the system's own words in brackets where they add to it.
QString BackupFailureText(const BackupResult& result);

// "Client.mdb", "PortaviaData.mdb" and "PortaviaUserImage.MDB".
QStringList BackupDatabaseNames();

// Copies the databases of the data folder into the existing target folder, replacing copies of
// the same names only once every copy succeeded, then writes the manifest; a database that does not
// exist (the photos before their first use) is skipped. Stops at the first failure; `copied` then
// holds the copies that had already replaced their old ones (none unless a rename failed).
BackupResult BackupDatabases(const QString& targetFolder);

// A backup as a new set inside `parentFolder` (made first when makeParent is set): the set's folder
// is `setName` (the date), or when anything of that name is there already (an earlier set of the
// same day) the first free "setName_2", "setName_3", ...; an earlier set is never written into.
// The folder is made here and removed again when the backup fails; `targetFolder` names it (the
// one that could not be made when that failed).
BackupResult BackupDatabasesToNewSet(const QString& parentFolder, const QString& setName, bool makeParent);

// The automatic backup of a period (a day or a month) inside `parentFolder`: one folder a period,
// named `periodName`, that holds the marker file of the automatic backup. The copy is made whole in a
// new temporary folder beside it and synced (files, marker and folder) before it takes the place of
// the period's earlier automatic folder by a rename; the earlier folder is removed only once the new
// one is in place. Anything else of that name (a manual set, a file, a link) is never touched: the
// period's automatic folder is then "periodName_2", "periodName_3", ..., the first that holds the
// marker or, when none does, the first free name. A failure leaves the earlier folder as it was and
// removes the temporary one; `targetFolder` names the period's automatic folder.
BackupResult BackupDatabasesToPeriodFolder(const QString& parentFolder, const QString& periodName);

// The marker file inside a folder the automatic backup made, and whether a folder is such a folder
// (a folder, not a link, holding the marker as a regular file).
QString AutomaticBackupMarkerName();
bool IsAutomaticBackupFolder(const QString& folder);

// The manifest's file name.
QString BackupManifestName();

// Whether the copies in `folder` belong to one set: every member the manifest names is there with
// its size and digest. A folder without a manifest (a backup made before manifests) passes; `why`
// says what does not match.
bool CheckBackupSet(const QString& folder, QString* why = nullptr);

// One database file into a target path, as above; error tells why when it fails.
bool BackupDatabaseFile(const QString& sourcePath, const QString& targetPath, QString* error);
