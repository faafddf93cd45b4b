// The frame's file work: the program's private temporary folder, compaction of the local
// database, the data backup command and the T&A event setting.
#pragma once

#include <QString>
#include <array>

// The program's temporary folder for this run: a folder "Portavia40-XXXXXX" made under the
// system's temporary folder with mode 0700 on first use. Empty when it cannot be made.
QString ProgramTempFolder();
// Empties a folder (the program's temporary folder for an empty path) without following symbolic
// links, and removes the program's temporary folder itself. Entries that cannot be deleted are
// left. Returns 1.
int EmptyTempFolder(const QString& path = QString());

// Rebuilds a database file in place (VACUUM): the file of the source connection string, else the
// target path; nothing when both are empty. Errors are swallowed; true when it ran.
bool CompactDatabase(const QString& targetPath, const QString& sourceConnectionString);

// Data backup (command 32852): the databases into a new set inside UserBackupDir named "yyyymmdd" of
// today ("yyyymmdd_2", ... beside an earlier set of the day). A failure is shown in a box, success
// in the status bar.
bool RunDataBackup();

// One event of the T&A function-key dialog.
struct TnaFunctionKey {
    bool active = false;
    QString name;
    int eventCode = 0; // 0 unused, 1 in, 2 out, 3 back in, 4 going out
    int lateEarly = 0;
    int workTime = 0;
};
using TnaFunctionKeys = std::array<TnaFunctionKey, 16>;

// Replaces tb_userevent with the active events, in one transaction: on any failure the old rows
// stay and 2204 is shown for 2000 ms. True when stored.
bool SaveTnaUserEvents(const TnaFunctionKeys& keys);
