// The database layer: one connection per database file, statements, queries into row buffers,
// logs, photos and the user message. Callers reach the two global databases through the Db*
// functions; the layer never shows a message, it returns codes and keeps a text of the last error.
#pragma once

#include "core/db/DbSchema.h"
#include "core/db/DbTypes.h"
#include "core/db/RowReader.h"
#include "core/db/SqliteUtil.h"

#include <QString>

#include "portavia_sdk.h"

#include <cstdint>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

// Connection strings are lists of "name=value" items separated by ";"; only "Data Source" (the
// file's full path) is read. These build them the way the program always has.
QString MakeConnectionString(const QString& path); // "...;Data Source=<path>;Persist Security Info=False"
QString MakeCreateConnectionString(const QString& path); // "...;Data Source=<path>"

class CAdoDatabase {
  public:
    CAdoDatabase();
    ~CAdoDatabase();
    CAdoDatabase(const CAdoDatabase&) = delete;
    CAdoDatabase& operator=(const CAdoDatabase&) = delete;

    bool CreateInstances();
    // Opens the file named by the connection string (creating it when missing) and, once per
    // process, brings it to the program's schema. A file of a newer schema is refused.
    bool Open(const QString& connectionString, const QString& user = QString(),
              const QString& password = QString());
    // The same for the user-image database; its schema step runs at every opening.
    bool OpenForImages(const QString& connectionString, const QString& user = QString(),
                       const QString& password = QString());
    bool CreateDatabaseFile(const QString& connectionString, const QString& user = QString(),
                            const QString& password = QString());
    // Open, OpenForImages and Compact with the file's path itself. The program opens its databases
    // with these: a path put into a connection string and parsed again would end at its first ";".
    bool OpenPath(const QString& path);
    bool OpenPathForImages(const QString& path);
    bool CompactPath(const QString& path);
    bool Close();
    bool Release();

    // Runs one statement and keeps it as the current result.
    bool ExecuteQuery(std::string_view sql, const DbParams& params = {});
    // Runs one statement that changes data; a failing statement changes nothing.
    bool ExecuteInTransaction(std::string_view sql, const DbParams& params = {});

    int Execute(int tableId, const char* sql, int length, const DbParams& params = {});
    // DELETE FROM <table of tableId> WHERE <condition>.
    int Delete(int tableId, const char* condition, int length, const DbParams& params = {});
    int Query(int tableId, const char* sql, int length, RowBuffer** buffer, int* rows, int* bytes,
              const DbParams& params = {});
    int QueryImage(int tableId, const char* sql, int length, RowBuffer** buffer, int* rows, int* bytes,
                   const DbParams& params = {});

    int TableExists(const char* name); // 1, 0, or 99 for a missing name
    int32_t ReadSchemaVersion();
    bool UpgradeSchema();

    // Stores log rows in one transaction; a row whose key is stored already is skipped. Returns 0,
    // or 302 when a row could not be stored (their number goes to failedRows).
    int InsertReportRows(const LogEntry* entries, int count, int* failedRows = nullptr);

    // Rebuilds the file in place (VACUUM); only the first call of a process does anything.
    bool Compact(const QString& connectionString);
    static int GetDataSource(const char* connectionString, char path[260]);
    static bool GetDataSource(const QString& connectionString, QString* path);

    int ReadUserMessage(uint32_t userId, TQPrivateInfo* record);
    // Replaces the user's photo in one transaction: on failure the old photo stays.
    bool SaveUserImage(uint32_t userId, const void* bytes, uint32_t size);

    bool IsOpen() const { return m_open; }
    int SchemaVersion() const { return m_schemaVersion; }
    SchemaResult LastSchemaResult() const { return m_schemaResult; }
    const QString& LastError() const { return m_lastError; }
    const QString& FilePath() const { return m_path; }
    // Null on a thread the connection is not lent to while it is lent (dbutil::ConnectionLend).
    sqlite3* Handle() const { return dbutil::UsableHere(m_db) ? m_db : nullptr; }

    // Rows changed through this object's connection since it was opened, by table: the attendance logs
    // (tb_reportslist) and every other table, triggers' changes included. The serial tells connections
    // apart, so that counts of a closed connection are never compared with a later one's.
    struct RowChanges {
        uint64_t connection = 0;
        int64_t logs = 0;
        int64_t other = 0;
    };
    const RowChanges& TableChanges() const { return m_changes; }

    // The process-wide schema-ready and compacted flags; tests start each case afresh.
    static void ResetProcessFlags();

  private:
    bool OpenFile(const QString& connectionString, bool forImages);
    bool OpenFileAtPath(const QString& path, bool forImages);
    // Opens (or with `create`, creates) the file at `path` as this object's database.
    bool AttachFile(const QString& path, bool create);
    void CloseCurrent();
    bool EnsureCapacity(size_t n);
    void FreeBuffer();
    int RunQuery(int tableId, const char* sql, int length, RowBuffer** buffer, int* rows, int* bytes,
                 const DbParams& params, bool image);
    bool Fail(const QString& error);

    int m_schemaVersion = 0;
    bool m_open = false;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_current = nullptr;
    sqlite3_stmt* m_insertReport = nullptr; // the log row insert, prepared once per connection
    int m_recordsAffected = 0;
    RowChanges m_changes;
    unsigned char* m_buffer = nullptr;
    size_t m_capacity = 0;
    size_t m_used = 0;
    dbutil::GrowingBytes m_texts; // texts of the query being read
    bool m_created = false;
    SchemaResult m_schemaResult = SchemaResult::Current;
    QString m_path;
    QString m_lastError;

    static bool s_schemaReady;
    static bool s_compacted;
};

// "PortaviaData.mdb" and "PortaviaUserImage.MDB" in the data folder.
extern CAdoDatabase g_MainDatabase;
extern CAdoDatabase g_ImageDatabase;

// The functions every other part of the program uses; all but DbQueryImage act on g_MainDatabase.
// The text is the first length bytes of sql (the buffer is never written). Values from outside go in
// params, one for each '?' of the text.
int DbDelete(int tableId, const char* condition, int length, const DbParams& params = {});
int DbExecute(int tableId, const char* sql, int length, const DbParams& params = {});
int DbQuery(int tableId, const char* sql, int length, RowBuffer** buffer, int* rows, int* bytes,
            const DbParams& params = {});
int DbQueryImage(int tableId, const char* sql, int length, RowBuffer** buffer, int* rows, int* bytes,
                 const DbParams& params = {});
// Runs a query and reads the first column of its first row as an integer: 1 with the value, 0 when
// no row came back (value untouched), -1 when the statement failed.
int DbQueryFirstInt(int tableId, std::string_view sql, const DbParams& params, int32_t* value);
// tableId and deviceId are not used (each entry names its device). 0, or 302 when rows failed.
int DbInsertReportRow(int tableId, const LogEntry* entries, int count, uint32_t deviceId,
                      int* failedRows = nullptr);
