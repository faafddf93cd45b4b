// Copies of the program's three databases, taken while they may be in use: each through the
// SQLite backup API into a temporary file in the target folder, renamed over the old copy only
// when complete, so that a failed backup leaves the earlier copy whole.
#pragma once

#include <QString>
#include <QStringList>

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
};

// "Client.mdb", "PortaviaData.mdb" and "PortaviaUserImage.MDB".
QStringList BackupDatabaseNames();

// Copies the databases of the data folder into the existing target folder, overwriting copies
// of the same names; a database that does not exist (the photos before their first use) is
// skipped. Stops at the first failure.
BackupResult BackupDatabases(const QString& targetFolder);

// One database file into a target path, as above; error tells why when it fails.
bool BackupDatabaseFile(const QString& sourcePath, const QString& targetPath, QString* error);
