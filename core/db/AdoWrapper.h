// The per-PC database "Client.mdb": a thin connection or result wrapper that keeps a text of the
// outcome of its last call.
#pragma once

#include "core/db/DbTypes.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

class CAdoWrapper {
  public:
    static constexpr size_t kStatusSize = 500;

    CAdoWrapper();
    ~CAdoWrapper();
    CAdoWrapper(const CAdoWrapper&) = delete;
    CAdoWrapper& operator=(const CAdoWrapper&) = delete;

    // Connection wrapper: opens the existing file named by the connection string.
    bool OpenConnection(const QString& user, const QString& password, const QString& connectionString);
    // The same with the file's path itself (any character of it names the file; the program's own
    // opens use this, never a connection string made from a path).
    bool OpenConnectionPath(const QString& path);
    // Runs a query on this connection; the target takes its rows, positioned on the first.
    bool OpenRecordset(std::string_view sql, CAdoWrapper& target, const DbParams& params = {});
    // Runs one statement on this connection.
    bool Execute(std::string_view sql, const DbParams& params = {});

    // Result wrapper: -1 at the end of the rows (or with no rows held), 0 on a row, -2 after an error.
    int IsEOF();
    int MoveNext(); // 0, or -2 on an error (the rows are then released)
    // A NULL value leaves the output as it is and gives false.
    bool GetFieldString(const char* fieldName, QString& value);
    bool GetFieldString(const char* fieldName, char* buffer, size_t size);
    bool GetFieldInt(const char* fieldName, int32_t& value);

    void Detach();
    void Release();

    const char* GetStatusText() const { return m_status; }
    void SetStatus(const QString& text); // cut to 499 bytes at a character boundary
    // Null, and no connection, on a thread the connection is not lent to while it is lent
    // (dbutil::ConnectionLend).
    sqlite3* Handle() const;
    bool IsConnection() const;

    // "Error:\nCode = ...\nCode meaning = ...\nSource = ...\nDescription = ..."
    static QString FormatComError(int code, const QString& meaning, const QString& source,
                                  const QString& description);

  private:
    void SetSqliteError(sqlite3* db, int code);
    int FieldIndex(const char* fieldName);

    sqlite3* m_db = nullptr;
    bool m_ownsConnection = false;
    sqlite3_stmt* m_stmt = nullptr;
    bool m_eof = true;
    char m_status[kStatusSize];
};

// Holder of database objects kept by the main frame; nothing in the program opens it.
class CAdoSession {
  public:
    CAdoSession();
    ~CAdoSession();
    void Init();
    bool Close();
    void Release();

  private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    void* m_buffer = nullptr;
    int m_count = 0;
};

extern CAdoWrapper g_LocalDatabase;
extern QString g_LocalConnectionString;
// The local database's file, as OpenLocalDatabase opened it.
extern QString g_LocalDatabasePath;

// Opens, creates or upgrades Client.mdb in the data folder. On a second failed connection attempt,
// or a file of a newer schema, showError (when given) receives the status text.
bool OpenLocalDatabase(const std::function<void(const QString&)>& showError = {});
// Whether the open local database can only be read (its file's mode, a read-only mount).
bool LocalDatabaseIsReadOnly();
// Whether an existing database file opens for reading only. False for a file that opens for writing
// and for one that does not open at all (that failure is told where the file is used).
bool DatabaseFileIsReadOnly(const QString& path);
int32_t ReadLocalVersion();
bool UpgradeLocalDatabase(int32_t version);
