// Small helpers over the sqlite3 C API, used inside core/db only.
#pragma once

#include "core/db/DbTypes.h"

#include <QString>

#include <cstdint>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace dbutil {

// Whether what stands at path may be opened as a database: nothing yet, a regular file, or a link to
// one. Anything else (a FIFO, which would hold the open for ever, a device, a folder) and a link to
// nothing (the open would create a file wherever it points) are refused with the reason in error.
bool DatabasePathUsable(const QString& path, QString* error);

// Opens a database file; create makes a missing file (never through a link). Sets the busy
// time-out. What DatabasePathUsable refuses is not opened.
bool OpenFile(const QString& path, bool create, sqlite3** db, QString* error);
void CloseFile(sqlite3*& db);

QString LastError(sqlite3* db);

// A connection lent to the thread that makes this object, for a span of work that runs off the
// window's thread while the window waits: until it ends, the database layer refuses the connection on
// every other thread (Handle() gives null, statements fail), so that a connection that serves one
// thread at a time is never used by two, and nothing else writes into the work's open transaction.
class ConnectionLend {
  public:
    explicit ConnectionLend(sqlite3* db);
    ~ConnectionLend();
    ConnectionLend(const ConnectionLend&) = delete;
    ConnectionLend& operator=(const ConnectionLend&) = delete;

  private:
    sqlite3* m_db;
};
// Whether the calling thread may use the connection: true unless it is lent to another thread.
bool UsableHere(sqlite3* db);

// Prepares exactly one statement; text after it other than blanks and ';' is refused.
bool Prepare(sqlite3* db, std::string_view sql, sqlite3_stmt** stmt, QString* error);
bool Bind(sqlite3_stmt* stmt, const DbParams& params, QString* error);

// Runs one statement to its end.
bool Run(sqlite3* db, std::string_view sql, const DbParams& params = {}, QString* error = nullptr);
// Runs statements without parameters (several may be given).
bool RunScript(sqlite3* db, const char* sql, QString* error = nullptr);

// First column of the first row: found is false when there is no row or the value is NULL.
bool QueryInt(sqlite3* db, std::string_view sql, const DbParams& params, bool* found, int64_t* value,
              QString* error);
bool QueryText(sqlite3* db, std::string_view sql, const DbParams& params, bool* found, QString* value,
               QString* error);

bool TableExists(sqlite3* db, const char* table, bool* exists, QString* error);
bool ColumnExists(sqlite3* db, const char* table, const char* column, bool* exists, QString* error);

// Rolls back unless committed.
class Transaction {
  public:
    explicit Transaction(sqlite3* db) : m_db(db) {}
    ~Transaction();
    bool Begin(QString* error);
    bool Commit(QString* error);
    void Rollback();

  private:
    sqlite3* m_db;
    bool m_active = false;
};

// For its lifetime lets the connection's page cache of the main file grow to the file's size (a quarter
// more for pages that the work adds), at most maxBytes, and then puts the earlier limit back. SQLite
// takes memory for cached pages only as it reads them and gives back what lies above the limit when the
// limit is lowered; a large transaction whose pages fit keeps them instead of reading them again and
// spilling changed pages into the file before its commit.
class ScopedPageCache {
  public:
    ScopedPageCache(sqlite3* db, int64_t maxBytes);
    ~ScopedPageCache();
    ScopedPageCache(const ScopedPageCache&) = delete;
    ScopedPageCache& operator=(const ScopedPageCache&) = delete;

  private:
    sqlite3* m_db;
    int64_t m_previous = 0; // the earlier value of cache_size (pages, or KiB when negative)
    bool m_raised = false;
};

// Length of the longest prefix of a UTF-8 text that ends on a character boundary and takes at most
// maxBytes bytes.
size_t Utf8Prefix(const char* text, size_t length, size_t maxBytes);
// The same, limited also to maxUnits units (one per ASCII character, two per other character).
size_t Utf8PrefixUnits(const char* text, size_t length, size_t maxUnits, size_t maxBytes);

// Asks for huge pages for a large block that is about to be written once, page by page.
void AdviseHugePages(void* data, size_t size);

// Makes room for at least needed bytes in a block from the C heap that holds used bytes, doubling it.
// A block that outgrows 1 MB moves to a large reservation of its own (only pages that are written take
// memory), so that later growth moves no bytes and touches each page once. False when the heap refuses;
// the block is then unchanged.
bool GrowBlock(unsigned char*& data, size_t& capacity, size_t used, size_t needed);

// A growing byte area; doubles as it grows.
class GrowingBytes {
  public:
    GrowingBytes() = default;
    GrowingBytes(const GrowingBytes&) = delete;
    GrowingBytes& operator=(const GrowingBytes&) = delete;
    ~GrowingBytes() { Release(); }

    bool Append(const char* data, size_t n);
    void Clear() { m_size = 0; }
    void Release();
    const unsigned char* Data() const { return m_data; }
    size_t Size() const { return m_size; }
    size_t Capacity() const { return m_capacity; }
    bool Empty() const { return m_size == 0; }

  private:
    unsigned char* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

} // namespace dbutil
