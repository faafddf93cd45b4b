/*
 * Wraps the sqlite3 C API for opening, querying and closing databases, and adds UTF-8 and memory
 * helpers. Statements with values go through Prepare, Bind, step and finalize, while scripts
 * without values go straight to sqlite3_exec. SQL failures come back as false, with the reason
 * written through error when the caller passes a pointer. Transaction and ScopedPageCache undo
 * their effect on the connection when they end. The state shared between threads is the record of
 * lent connections, which changes under one lock.
 */
#include "core/db/SqliteUtil.h"

#include "core/Utilities.h"

#include <QFile>

#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace dbutil {

namespace {

void SetError(QString* error, const QString& text) {
    if (error) {
        *error = text;
    }
}

// An empty range counts as blank, so a statement that ends exactly at the end of its text passes.
bool OnlyBlanks(const char* p, const char* end) {
    for (; p < end; ++p) {
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != ';') {
            return false;
        }
    }
    return true;
}

// Bytes of the UTF-8 sequence starting with lead byte c (1 for a stray byte).
size_t SequenceLength(unsigned char c) {
    // Continuation bytes (0x80 to 0xBF) land here too, so a walk over broken text still moves
    // ahead by one byte.
    if (c < 0xC0) {
        return 1;
    }
    if (c < 0xE0) {
        return 2;
    }
    if (c < 0xF0) {
        return 3;
    }
    return 4;
}

} // namespace

bool DatabasePathUsable(const QString& path, QString* error) {
    const QByteArray name = QFile::encodeName(path);
    struct stat entry {};
    // lstat looks at the link itself, so a link to nothing is not mistaken for a free path. Any
    // other failure of lstat also ends here and is left for the open to report.
    if (::lstat(name.constData(), &entry) != 0) {
        return true; // nothing there: made by an open that creates
    }
    struct stat target = entry;
    // A plain entry keeps the copy made above; a link is followed, so that the type check below
    // judges what it points to.
    if (S_ISLNK(entry.st_mode) && ::stat(name.constData(), &target) != 0) {
        SetError(error, QStringLiteral("cannot open %1: a link to a file that does not exist").arg(path));
        return false;
    }
    if (!S_ISREG(target.st_mode)) {
        SetError(error, QStringLiteral("cannot open %1: not a regular file").arg(path));
        return false;
    }
    return true;
}

bool OpenFile(const QString& path, bool create, sqlite3** db, QString* error) {
    *db = nullptr;
    if (!DatabasePathUsable(path, error)) {
        return false;
    }
    const QByteArray name = QFile::encodeName(path);
    // Each connection is used by one thread at a time.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    // The databases hold password hashes and templates: a file made here is its owner's alone, and
    // SQLite gives its journals the mode of their database file.
    int rc = SQLITE_OK;
    {
        // The inner block ends this object's life as soon as the open returns, so it covers no
        // later work.
        COwnerOnlyFiles ownerOnly;
        rc = sqlite3_open_v2(name.constData(), db, flags, nullptr);
    }
    if (rc != SQLITE_OK) {
        SetError(error,
                 QStringLiteral("cannot open %1: %2").arg(path, QString::fromUtf8(sqlite3_errstr(rc))));
        // SQLite can hand back a handle even when the open fails, and it must still be closed. The
        // error text comes from rc, so it does not depend on that handle.
        sqlite3_close(*db);
        *db = nullptr;
        return false;
    }
    sqlite3_extended_result_codes(*db, 1);
    // Set before the first read, so that the schema query below also waits up to 5 seconds for
    // another connection's lock instead of failing at once.
    sqlite3_busy_timeout(*db, 5000);
    // A 32 MB page cache keeps repeated list loads off the file reads.
    sqlite3_exec(*db, "PRAGMA cache_size=-32768", nullptr, nullptr, nullptr);
    // Reading the schema proves that the file is a database at all.
    if (!RunScript(*db, "SELECT count(*) FROM sqlite_master", error)) {
        sqlite3_close(*db);
        *db = nullptr;
        return false;
    }
    return true;
}

// Clears the caller's own pointer, so a second call does nothing. With sqlite3_close_v2 a
// connection that still has unfinalized statements lives on until the last of them is finalized.
void CloseFile(sqlite3*& db) {
    if (db) {
        sqlite3_close_v2(db);
        db = nullptr;
    }
}

namespace {

// Lets UsableHere answer without the lock while nothing is lent. It moves together with
// g_borrowers under g_lendLock.
std::atomic<int> g_lentConnections{0};
std::mutex g_lendLock;
std::unordered_map<sqlite3*, std::thread::id> g_borrowers;

} // namespace

ConnectionLend::ConnectionLend(sqlite3* db) : m_db(db) {
    // A null connection is not recorded, and the destructor makes the same test, so the count
    // stays balanced.
    if (m_db == nullptr) {
        return;
    }
    std::lock_guard guard(g_lendLock);
    g_borrowers[m_db] = std::this_thread::get_id();
    ++g_lentConnections;
}

ConnectionLend::~ConnectionLend() {
    if (m_db == nullptr) {
        return;
    }
    std::lock_guard guard(g_lendLock);
    g_borrowers.erase(m_db);
    --g_lentConnections;
}

bool UsableHere(sqlite3* db) {
    if (g_lentConnections.load(std::memory_order_acquire) == 0 || db == nullptr) {
        return true;
    }
    std::lock_guard guard(g_lendLock);
    const auto lent = g_borrowers.find(db);
    // A connection that is not in the map is free to all threads, even while others are lent.
    return lent == g_borrowers.end() || lent->second == std::this_thread::get_id();
}

QString LastError(sqlite3* db) {
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("no database");
}

// On success the caller owns the statement and must finalize it; on failure *stmt is null and
// there is nothing to release.
bool Prepare(sqlite3* db, std::string_view sql, sqlite3_stmt** stmt, QString* error) {
    *stmt = nullptr;
    if (!db) {
        SetError(error, QStringLiteral("database not open"));
        return false;
    }
    const char* tail = nullptr;
    // The length is passed because a string_view need not end in a zero byte.
    const int rc = sqlite3_prepare_v2(db, sql.data(), int(sql.size()), stmt, &tail);
    if (rc != SQLITE_OK) {
        SetError(error, LastError(db));
        return false;
    }
    // SQLite reports success with a null statement when the text holds just blanks or a comment.
    if (!*stmt) {
        SetError(error, QStringLiteral("empty statement"));
        return false;
    }
    // tail points behind the first statement: "SELECT 1; " leaves a blank and passes, "SELECT 1;
    // SELECT 2" is refused. A comment after the semicolon is refused as well.
    if (tail && !OnlyBlanks(tail, sql.data() + sql.size())) {
        sqlite3_finalize(*stmt);
        *stmt = nullptr;
        SetError(error, QStringLiteral("more than one statement"));
        return false;
    }
    return true;
}

bool Bind(sqlite3_stmt* stmt, const DbParams& params, QString* error) {
    // The count is the highest parameter number, so a statement that uses ?1 twice takes one
    // value. Without this check SQLite would read parameters left unbound as NULL.
    if (int(params.size()) != sqlite3_bind_parameter_count(stmt)) {
        SetError(error, QStringLiteral("statement takes %1 values, %2 given")
                            .arg(sqlite3_bind_parameter_count(stmt))
                            .arg(params.size()));
        return false;
    }
    for (size_t i = 0; i < params.size(); ++i) {
        const DbValue& v = params[i];
        // SQLite numbers parameters from 1, so params[0] goes to parameter 1.
        const int index = int(i) + 1;
        int rc = SQLITE_OK;
        switch (v.kind()) {
        case DbValue::Kind::Null:
            rc = sqlite3_bind_null(stmt, index);
            break;
        case DbValue::Kind::Int:
            rc = sqlite3_bind_int64(stmt, index, v.toInt());
            break;
        case DbValue::Kind::Double:
            rc = sqlite3_bind_double(stmt, index, v.toDouble());
            break;
        case DbValue::Kind::Text:
            // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so params need not
            // outlive Bind.
            rc = sqlite3_bind_text(stmt, index, v.bytes().constData(), int(v.bytes().size()),
                                   SQLITE_TRANSIENT);
            break;
        case DbValue::Kind::Blob:
            rc = sqlite3_bind_blob(stmt, index, v.bytes().constData(), int(v.bytes().size()),
                                   SQLITE_TRANSIENT);
            break;
        }
        if (rc != SQLITE_OK) {
            SetError(error, QString::fromUtf8(sqlite3_errstr(rc)));
            return false;
        }
    }
    return true;
}

bool Run(sqlite3* db, std::string_view sql, const DbParams& params, QString* error) {
    sqlite3_stmt* stmt = nullptr;
    if (!Prepare(db, sql, &stmt, error)) {
        return false;
    }
    bool ok = Bind(stmt, params, error);
    // Rows are stepped over and dropped. A failed Bind skips the loop but still reaches the
    // finalize below.
    while (ok) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) {
            break;
        }
        if (rc != SQLITE_ROW) {
            // Read before sqlite3_finalize, while the connection still holds the message of the
            // failed step.
            SetError(error, LastError(db));
            ok = false;
        }
    }
    sqlite3_finalize(stmt);
    return ok;
}

// Execution stops at the first statement that fails; what earlier ones did stays, unless an open
// transaction is rolled back.
bool RunScript(sqlite3* db, const char* sql, QString* error) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        SetError(error, message ? QString::fromUtf8(message) : LastError(db));
        // The message comes from SQLite's allocator and has to go back through sqlite3_free, which
        // accepts null.
        sqlite3_free(message);
        return false;
    }
    return true;
}

namespace {

// Runs a query expected to give at most one row and hands its first column, when not NULL, to readFirst.
template <typename ReadFirst>
bool QueryFirstColumn(sqlite3* db, std::string_view sql, const DbParams& params, bool* found, QString* error,
                      ReadFirst readFirst) {
    sqlite3_stmt* stmt = nullptr;
    if (!Prepare(db, sql, &stmt, error)) {
        return false;
    }
    bool ok = Bind(stmt, params, error);
    if (ok) {
        // One step is enough, as further rows are not looked at. No row and a NULL both return
        // true and leave *found alone, so callers set it to false first.
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            if (sqlite3_column_type(stmt, 0) != SQLITE_NULL) {
                *found = true;
                readFirst(stmt);
            }
        } else if (rc != SQLITE_DONE) {
            SetError(error, LastError(db));
            ok = false;
        }
    }
    sqlite3_finalize(stmt);
    return ok;
}

} // namespace

bool QueryInt(sqlite3* db, std::string_view sql, const DbParams& params, bool* found, int64_t* value,
              QString* error) {
    *found = false;
    *value = 0;
    // SQLite converts other types: a text such as "abc" gives 0 with found true.
    return QueryFirstColumn(db, sql, params, found, error,
                            [value](sqlite3_stmt* stmt) { *value = sqlite3_column_int64(stmt, 0); });
}

bool QueryText(sqlite3* db, std::string_view sql, const DbParams& params, bool* found, QString* value,
               QString* error) {
    *found = false;
    value->clear();
    // The text is copied into the QString before the finalize, which frees SQLite's buffer. The
    // explicit length keeps zero bytes inside the text.
    return QueryFirstColumn(db, sql, params, found, error, [value](sqlite3_stmt* stmt) {
        *value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                                   sqlite3_column_bytes(stmt, 0));
    });
}

namespace {

// The query must select a value that is not NULL, such as 1, since a NULL would count as no row.
// On failure *exists is left unchanged.
bool RowExists(sqlite3* db, std::string_view sql, const DbParams& params, bool* exists, QString* error) {
    bool found = false;
    int64_t value = 0;
    if (!QueryInt(db, sql, params, &found, &value, error)) {
        return false;
    }
    *exists = found;
    return true;
}

} // namespace

// Views do not count, and ASCII case is ignored: "users" finds "Users".
bool TableExists(sqlite3* db, const char* table, bool* exists, QString* error) {
    return RowExists(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=? COLLATE NOCASE", {table},
                     exists, error);
}

bool ColumnExists(sqlite3* db, const char* table, const char* column, bool* exists, QString* error) {
    return RowExists(db, "SELECT 1 FROM pragma_table_info(?) WHERE name=? COLLATE NOCASE", {table, column},
                     exists, error);
}

ScopedPageCache::ScopedPageCache(sqlite3* db, int64_t maxBytes) : m_db(db) {
    bool found = false;
    int64_t pageSize = 0;
    int64_t pages = 0;
    if (!db || !QueryInt(db, "PRAGMA main.cache_size", {}, &found, &m_previous, nullptr) || !found ||
        !QueryInt(db, "PRAGMA main.page_size", {}, &found, &pageSize, nullptr) || !found || pageSize <= 0 ||
        !QueryInt(db, "PRAGMA main.page_count", {}, &found, &pages, nullptr) || !found) {
        return;
    }
    // Brings both forms of cache_size to KiB: -32768 is 32768 KiB, and 2000 pages of 4096 bytes
    // are 8000 KiB.
    const int64_t currentKiB = m_previous < 0 ? -m_previous : m_previous * pageSize / 1024;
    // A file of 25600 pages of 4096 bytes has 102400 KiB, which gives 128000 KiB with the added
    // quarter, unless maxBytes allows less.
    const int64_t wantedKiB = std::min(pages * pageSize / 1024 * 5 / 4, maxBytes / 1024);
    if (wantedKiB <= currentKiB) {
        return;
    }
    // The minus sign tells SQLite that the number is in KiB, not pages.
    const std::string sql = "PRAGMA main.cache_size=" + std::to_string(-wantedKiB);
    m_raised = RunScript(db, sql.c_str(), nullptr);
}

ScopedPageCache::~ScopedPageCache() {
    if (m_raised) {
        const std::string sql = "PRAGMA main.cache_size=" + std::to_string(m_previous);
        RunScript(m_db, sql.c_str(), nullptr);
    }
}

Transaction::~Transaction() {
    Rollback();
}

bool Transaction::Begin(QString* error) {
    // IMMEDIATE takes the write lock now, so a competing writer makes Begin fail rather than a
    // later statement halfway through the work.
    if (!RunScript(m_db, "BEGIN IMMEDIATE", error)) {
        return false;
    }
    m_active = true;
    return true;
}

bool Transaction::Commit(QString* error) {
    if (!m_active) {
        SetError(error, QStringLiteral("no transaction"));
        return false;
    }
    if (!RunScript(m_db, "COMMIT", error)) {
        // A failed COMMIT can leave the transaction open, so it is ended here; error already holds
        // the reason for the failure.
        Rollback();
        return false;
    }
    m_active = false;
    return true;
}

void Transaction::Rollback() {
    if (m_active) {
        // SQLite rolls back by itself after some errors, such as a full disk, and is then in
        // autocommit mode, where a ROLLBACK would only fail.
        if (!sqlite3_get_autocommit(m_db)) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        m_active = false;
    }
}

size_t Utf8Prefix(const char* text, size_t length, size_t maxBytes) {
    return Utf8PrefixUnits(text, length, size_t(-1), maxBytes);
}

size_t Utf8PrefixUnits(const char* text, size_t length, size_t maxUnits, size_t maxBytes) {
    size_t pos = 0;
    size_t units = 0;
    while (pos < length) {
        const unsigned char c = static_cast<unsigned char>(text[pos]);
        const size_t n = SequenceLength(c);
        const size_t u = c < 0x80 ? 1 : 2;
        // The whole character must fit all three limits. For "a" followed by a 3-byte character,
        // maxBytes 3 gives 1, since 1 + 3 exceeds 3; maxUnits 2 also gives 1, since 1 + 2 exceeds
        // 2.
        if (pos + n > length || pos + n > maxBytes || units + u > maxUnits) {
            break;
        }
        pos += n;
        units += u;
    }
    return pos;
}

void AdviseHugePages(void* data, size_t size) {
#ifdef MADV_HUGEPAGE
    constexpr size_t kPage = 4096;
    if (size < (size_t(4) << 20)) {
        return;
    }
    // madvise needs a page-aligned start, so the range shrinks to the whole pages inside the
    // block: a start of 0x1010 becomes 0x2000.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(data) + kPage - 1) & ~uintptr_t(kPage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~uintptr_t(kPage - 1);
    if (end > start) {
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    }
#else
    (void)data;
    (void)size;
#endif
}

bool GrowBlock(unsigned char*& data, size_t& capacity, size_t used, size_t needed) {
    constexpr size_t kSmall = size_t(1) << 20;
    constexpr size_t kLargeReservation = size_t(64) << 20;
    if (needed <= capacity) {
        return true;
    }
    // Starts at 64 KB and doubles: 100000 bytes needed from an empty block give 131072.
    size_t grown = capacity ? capacity * 2 : 65536;
    while (grown < needed) {
        grown *= 2;
    }
    // Taken once, on crossing 1 MB: growing from 1 MB to 2 MB reserves 64 MB instead. The advice
    // has to come before the copy, which is the first write to the new pages.
    if (grown > kSmall && capacity <= kSmall) {
        grown = std::max(grown, kLargeReservation);
        auto* block = static_cast<unsigned char*>(std::malloc(grown));
        if (!block) {
            return false;
        }
        AdviseHugePages(block, grown);
        if (used) {
            std::memcpy(block, data, used);
        }
        std::free(data);
        data = block;
    } else {
        // The result goes into a separate pointer because a failed realloc leaves the old block
        // valid and still owned by the caller.
        auto* block = static_cast<unsigned char*>(std::realloc(data, grown));
        if (!block) {
            return false;
        }
        AdviseHugePages(block, grown);
        data = block;
    }
    capacity = grown;
    return true;
}

bool GrowingBytes::Append(const char* data, size_t n) {
    if (!GrowBlock(m_data, m_capacity, m_size, m_size + n)) {
        return false;
    }
    std::memcpy(m_data + m_size, data, n);
    m_size += n;
    return true;
}

// Resetting the fields lets the area be filled again and makes the later call from the destructor
// harmless.
void GrowingBytes::Release() {
    std::free(m_data);
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
}

} // namespace dbutil
