#include "core/db/AdoDatabase.h"

#include "core/db/DbTransaction.h"

#include "core/Utilities.h"
#include "core/db/DbDate.h"
#include "core/db/SqliteUtil.h"

#include <QFile>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

CAdoDatabase g_MainDatabase;
CAdoDatabase g_ImageDatabase;

bool CAdoDatabase::s_schemaReady = false;

bool CAdoDatabase::s_compacted = false;

namespace {

constexpr size_t kBufferStep = 65536;

// The start-up compaction rebuilds the file only when at least one page in ten is free. VACUUM rewrites
// every page, so its cost grows with the whole file, while free pages cost only disk space: SQLite hands
// them to the next inserts. A normal day's deletions leave far less than a tenth of the file free, so such
// a start rewrites nothing; clearing a large share of the logs or users (or a dropped table) passes the
// mark, and the file is then rebuilt without free pages. At most about a tenth of the file is left unused.
constexpr int64_t kCompactFreeShareDivisor = 10;

bool NeedsCompaction(int64_t freePages, int64_t pages) {
    return freePages > 0 && freePages * kCompactFreeShareDivisor >= pages;
}

// How a column is laid out in a RowBuffer, decided by its declared type alone.
enum class Slot {
    Int,       // 4 bytes
    Double,    // 8 bytes: dates and doubles
    ShortText, // a text slot; at most 254 units of text
    WideText,  // a text slot; at most 768 bytes (a text of another size, or any text of tb_template)
    LongText,  // the same; in an image query a 4-byte length and the bytes in the row
    Binary,    // an empty text slot; in an image query a 4-byte length and the bytes in the row
    None       // no bytes
};

Slot ClassifyColumn(const char* declared, int tableId) {
    // Expressions (COUNT(*), MAX(...)) have no declared type and take an integer slot.
    if (!declared || !*declared) {
        return Slot::Int;
    }
    std::string type(declared);
    for (char& c : type) {
        c = char(std::toupper(static_cast<unsigned char>(c)));
    }
    auto has = [&type](const char* word) { return type.find(word) != std::string::npos; };
    if (has("MEMO") || has("LONGTEXT") || has("LONGCHAR")) {
        return Slot::LongText;
    }
    if (has("BLOB") || has("IMAGE") || has("BINARY") || has("OLEOBJECT")) {
        return Slot::Binary;
    }
    if (has("DATE") || has("TIME")) {
        return Slot::Double;
    }
    if (has("DOUBLE") || has("REAL") || has("FLOAT")) {
        return Slot::Double;
    }
    if (has("CHAR") || has("TEXT") || has("CLOB") || has("STRING")) {
        if (tableId == TABLE_TEMPLATE) {
            return Slot::WideText;
        }
        const size_t open = type.find('(');
        if (open != std::string::npos) {
            const long size = std::strtol(type.c_str() + open + 1, nullptr, 10);
            return size >= 1 && size <= 767 ? Slot::ShortText : Slot::WideText;
        }
        return has("CHAR") ? Slot::ShortText : Slot::WideText; // VARCHAR without a size holds 255
    }
    if (has("INT") || has("LONG") || has("COUNTER") || has("AUTOINCREMENT") || has("BOOL") || has("BIT") ||
        has("NUMERIC") || has("DECIMAL") || has("CURRENCY") || has("MONEY") || has("BYTE") || has("SHORT")) {
        return Slot::Int;
    }
    return Slot::None;
}

size_t SlotWidth(Slot slot) {
    switch (slot) {
    case Slot::Int:
        return kIntSlot;
    case Slot::Double:
        return kDateSlot;
    case Slot::ShortText:
    case Slot::WideText:
    case Slot::LongText:
    case Slot::Binary:
        return kTextSlot;
    case Slot::None:
        break;
    }
    return 0;
}

// A text slot written with the text's offset in the text area gets the distance from the slot to the
// text, given the distance from the slot to the text area.
inline void PatchTextSlot(unsigned char* slot, size_t toTextArea) {
    uint32_t value[2];
    std::memcpy(value, slot, kTextSlot);
    if (value[1]) {
        value[0] = uint32_t(toTextArea + value[0]);
        std::memcpy(slot, value, 4);
    }
}

bool IsBlank(const char* text, int length) {
    for (int i = 0; i < length; ++i) {
        if (!std::isspace(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    return true;
}

} // namespace

QString MakeConnectionString(const QString& path) {
    return QStringLiteral("Provider=SQLite;Data Source=%1;Persist Security Info=False").arg(path);
}

QString MakeCreateConnectionString(const QString& path) {
    return QStringLiteral("Provider=SQLite;Data Source=%1").arg(path);
}

CAdoDatabase::CAdoDatabase() = default;

CAdoDatabase::~CAdoDatabase() {
    Release();
}

void CAdoDatabase::ResetProcessFlags() {
    s_schemaReady = false;
    s_compacted = false;
}

bool CAdoDatabase::Fail(const QString& error) {
    m_lastError = error;
    return false;
}

bool CAdoDatabase::CreateInstances() {
    m_created = true;
    return true;
}

void CAdoDatabase::CloseCurrent() {
    if (m_current) {
        sqlite3_finalize(m_current);
        m_current = nullptr;
    }
}

void CAdoDatabase::FreeBuffer() {
    std::free(m_buffer);
    m_buffer = nullptr;
    m_capacity = 0;
    m_used = 0;
}

bool CAdoDatabase::EnsureCapacity(size_t n) {
    if (m_used + n <= m_capacity) {
        return true;
    }
    // New bytes are not cleared: every slot is written whole.
    if (!dbutil::GrowBlock(m_buffer, m_capacity, m_used, m_used + n)) {
        FreeBuffer();
        return false;
    }
    return true;
}

int CAdoDatabase::GetDataSource(const char* connectionString, char path[260]) {
    if (path) {
        path[0] = '\0';
    }
    QString value;
    if (!connectionString || !path || !GetDataSource(QString::fromUtf8(connectionString), &value)) {
        return 0;
    }
    const QByteArray bytes = value.toUtf8();
    if (bytes.size() > 259) {
        return 0;
    }
    std::memcpy(path, bytes.constData(), size_t(bytes.size()));
    path[bytes.size()] = '\0';
    return 1;
}

bool CAdoDatabase::GetDataSource(const QString& connectionString, QString* path) {
    const QStringList items = connectionString.split(QLatin1Char(';'));
    for (const QString& item : items) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        if (eq < 0 || item.left(eq) != QLatin1String("Data Source")) {
            continue;
        }
        const QString value = item.mid(eq + 1);
        if (value.isEmpty()) {
            return false;
        }
        if (path) {
            *path = value;
        }
        return true;
    }
    return false;
}

bool CAdoDatabase::AttachFile(const QString& path, bool create) {
    QString error;
    if (!dbutil::OpenFile(path, create, &m_db, &error)) {
        return Fail(error);
    }
    static uint64_t s_connections = 0;
    m_changes = RowChanges{++s_connections, 0, 0};
    sqlite3_update_hook(
        m_db,
        [](void* self, int, const char*, const char* table, sqlite3_int64) {
            RowChanges& changes = static_cast<CAdoDatabase*>(self)->m_changes;
            ++(std::strcmp(table, "tb_reportslist") == 0 ? changes.logs : changes.other);
        },
        this);
    m_path = path;
    m_open = true;
    m_created = true;
    return true;
}

bool CAdoDatabase::CreateDatabaseFile(const QString& connectionString, const QString&, const QString&) {
    QString path;
    if (connectionString.isEmpty() || !GetDataSource(connectionString, &path)) {
        return Fail(QStringLiteral("the connection string names no file"));
    }
    Close();
    return AttachFile(path, true);
}

bool CAdoDatabase::OpenFile(const QString& connectionString, bool forImages) {
    if (m_open) {
        return true;
    }
    QString path;
    if (connectionString.isEmpty() || !GetDataSource(connectionString, &path)) {
        return Fail(QStringLiteral("the connection string names no file"));
    }
    return OpenFileAtPath(path, forImages);
}

bool CAdoDatabase::OpenFileAtPath(const QString& path, bool forImages) {
    if (m_open) {
        return true;
    }
    if (path.isEmpty()) {
        return Fail(QStringLiteral("no database file named"));
    }
    if (!QFile::exists(path)) {
        Close();
        if (!AttachFile(path, true)) {
            return false;
        }
    } else if (!AttachFile(path, false)) {
        return false;
    }

    if (!forImages && s_schemaReady) {
        m_schemaResult = SchemaResult::Current;
        return true;
    }
    QString error;
    int version = 0;
    m_schemaResult =
        forImages ? RunImageSchemaStep(m_db, &version, &error) : RunMainSchemaStep(m_db, &version, &error);
    m_schemaVersion = version;
    if (m_schemaResult == SchemaResult::Failed || m_schemaResult == SchemaResult::NewerThanKnown) {
        Close();
        return Fail(error);
    }
    m_schemaVersion = kMainSchemaVersion;
    if (!forImages) {
        s_schemaReady = true;
    }
    return true;
}

bool CAdoDatabase::Open(const QString& connectionString, const QString&, const QString&) {
    return OpenFile(connectionString, false);
}

bool CAdoDatabase::OpenForImages(const QString& connectionString, const QString&, const QString&) {
    return OpenFile(connectionString, true);
}

bool CAdoDatabase::OpenPath(const QString& path) {
    return OpenFileAtPath(path, false);
}

bool CAdoDatabase::OpenPathForImages(const QString& path) {
    return OpenFileAtPath(path, true);
}

bool CAdoDatabase::Close() {
    CloseCurrent();
    if (m_insertReport) {
        sqlite3_finalize(m_insertReport);
        m_insertReport = nullptr;
    }
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    m_open = false;
    return true;
}

bool CAdoDatabase::Release() {
    FreeBuffer();
    m_texts.Release();
    Close();
    m_created = false;
    return true;
}

bool CAdoDatabase::ExecuteQuery(std::string_view sql, const DbParams& params) {
    if (!dbutil::UsableHere(m_db)) {
        return false; // lent to another thread, whose statements use this object's members
    }
    CloseCurrent();
    QString error;
    sqlite3_stmt* stmt = nullptr;
    if (!dbutil::Prepare(m_db, sql, &stmt, &error)) {
        return Fail(error);
    }
    if (!dbutil::Bind(stmt, params, &error)) {
        sqlite3_finalize(stmt);
        return Fail(error);
    }
    m_current = stmt;
    return true;
}

bool CAdoDatabase::ExecuteInTransaction(std::string_view sql, const DbParams& params) {
    // One statement is one transaction: when it fails, none of its changes stay. Inside an open
    // transaction scope the statement is a savepoint of that transaction.
    if (!dbutil::UsableHere(m_db)) {
        return false; // lent to another thread, whose statements use this object's members
    }
    CloseCurrent();
    QString error;
    if (DbTransactionDepth(m_db) > 0) {
        if (!RunInScope(m_db, "SAVEPOINT portavia_statement", {}, &error)) {
            return Fail(error);
        }
        if (!RunInScope(m_db, sql, params, &error)) {
            RunInScope(m_db, "ROLLBACK TO portavia_statement", {}, nullptr);
            RunInScope(m_db, "RELEASE portavia_statement", {}, nullptr);
            return Fail(error);
        }
        if (!RunInScope(m_db, "RELEASE portavia_statement", {}, &error)) {
            return Fail(error);
        }
    } else if (!dbutil::Run(m_db, sql, params, &error)) {
        return Fail(error);
    }
    m_recordsAffected = sqlite3_changes(m_db);
    return true;
}

int CAdoDatabase::Execute(int, const char* sql, int length, const DbParams& params) {
    if (!sql || length < 0) {
        Fail(QStringLiteral("no statement"));
        return kDbStatementFailed;
    }
    return ExecuteInTransaction(std::string_view(sql, size_t(length)), params) ? kDbOk : kDbStatementFailed;
}

int CAdoDatabase::Delete(int tableId, const char* condition, int length, const DbParams& params) {
    if (tableId <= 0 || tableId >= TABLE_COUNT || !condition || length <= 0 || IsBlank(condition, length)) {
        return kDbBadDeleteArguments;
    }
    std::string sql = "DELETE FROM ";
    sql += GetTableName(tableId);
    sql += " WHERE ";
    sql.append(condition, size_t(length));
    return ExecuteInTransaction(sql, params) ? kDbOk : kDbStatementFailed;
}

int CAdoDatabase::Query(int tableId, const char* sql, int length, RowBuffer** buffer, int* rows, int* bytes,
                        const DbParams& params) {
    return RunQuery(tableId, sql, length, buffer, rows, bytes, params, false);
}

int CAdoDatabase::QueryImage(int tableId, const char* sql, int length, RowBuffer** buffer, int* rows,
                             int* bytes, const DbParams& params) {
    return RunQuery(tableId, sql, length, buffer, rows, bytes, params, true);
}

int CAdoDatabase::RunQuery(int tableId, const char* sql, int length, RowBuffer** buffer, int* rows,
                           int* bytes, const DbParams& params, bool image) {
    RowBuffer* unusedBuffer = nullptr;
    int unusedRows = 0;
    int unusedBytes = 0;
    buffer = buffer ? buffer : &unusedBuffer;
    rows = rows ? rows : &unusedRows;
    bytes = bytes ? bytes : &unusedBytes;
    *buffer = nullptr;
    if (!sql || length < 0) {
        Fail(QStringLiteral("no statement"));
        return kDbStatementFailed;
    }
    if (!ExecuteQuery(std::string_view(sql, size_t(length)), params)) {
        return kDbStatementFailed;
    }
    const int columns = sqlite3_column_count(m_current);
    std::vector<Slot> columnSlots(size_t(columns > 0 ? columns : 0));
    std::vector<uint32_t> textColumns; // offsets of the text slots in a row of a plain query
    size_t rowSize = 0;                // of a plain query; image rows differ in size
    for (int i = 0; i < columns; ++i) {
        const Slot slot = ClassifyColumn(sqlite3_column_decltype(m_current, i), tableId);
        columnSlots[size_t(i)] = slot;
        if (slot == Slot::ShortText || slot == Slot::WideText || slot == Slot::LongText) {
            textColumns.push_back(uint32_t(rowSize));
        }
        rowSize += SlotWidth(slot);
    }

    // The rows are written into the block that the caller gets; their texts go to a text area that
    // is put after the rows at the end. Each text slot holds the distance from the slot to its text
    // and the text's length; until the rows are complete it holds the text's offset in the area.
    *rows = 0;
    *bytes = 0;
    FreeBuffer();
    m_texts.Clear();
    std::vector<uint32_t> imageTextSlots; // image queries: positions of the text slots with a text
    auto outOfMemory = [this]() {
        FreeBuffer();
        m_texts.Release();
        CloseCurrent();
        Fail(QStringLiteral("out of memory"));
        return kDbOutOfMemory;
    };
    if (!EnsureCapacity(kBufferStep)) {
        return outOfMemory();
    }

    for (;;) {
        const int rc = sqlite3_step(m_current);
        if (rc == SQLITE_DONE) {
            break;
        }
        if (rc != SQLITE_ROW) {
            Fail(dbutil::LastError(m_db));
            FreeBuffer();
            CloseCurrent();
            return kDbStatementFailed;
        }
        if (!image && (m_used + rowSize + m_texts.Size() > size_t(INT_MAX) || !EnsureCapacity(rowSize))) {
            return outOfMemory();
        }
        for (int i = 0; i < columns; ++i) {
            const Slot slot = columnSlots[size_t(i)];
            if (slot == Slot::None) {
                continue;
            }
            if (slot == Slot::Int && !image) {
                // The row's space is there already; a NULL reads as 0 here as well, so the value's type
                // need not be asked for.
                const int32_t v = static_cast<int32_t>(sqlite3_column_int64(m_current, i));
                std::memcpy(m_buffer + m_used, &v, kIntSlot);
                m_used += kIntSlot;
                continue;
            }
            const int type = sqlite3_column_type(m_current, i);
            const bool inlineValue = image && (slot == Slot::LongText || slot == Slot::Binary);
            size_t need = SlotWidth(slot);
            if (image) {
                if (inlineValue) {
                    need = 4 + size_t(type == SQLITE_NULL ? 0 : sqlite3_column_bytes(m_current, i));
                }
                if (m_used + need + m_texts.Size() > size_t(INT_MAX) || !EnsureCapacity(need)) {
                    return outOfMemory();
                }
            }
            unsigned char* out = m_buffer + m_used;
            const size_t position = m_used;
            m_used += need;
            if (type == SQLITE_NULL) {
                std::memset(out, 0, need); // 0, an empty text, length 0
                continue;
            }
            if (inlineValue) {
                const uint32_t len = uint32_t(need - 4);
                std::memcpy(out, &len, 4);
                if (len) {
                    std::memcpy(out + 4, sqlite3_column_blob(m_current, i), len);
                }
                continue;
            }
            switch (slot) {
            case Slot::Int: {
                const int32_t v = static_cast<int32_t>(sqlite3_column_int64(m_current, i));
                std::memcpy(out, &v, kIntSlot);
                break;
            }
            case Slot::Double: {
                double v = 0;
                if (type == SQLITE_TEXT) {
                    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(m_current, i));
                    if (!DbTextToOleDate(text, size_t(sqlite3_column_bytes(m_current, i)), &v)) {
                        v = 0;
                    }
                } else {
                    v = sqlite3_column_double(m_current, i);
                }
                std::memcpy(out, &v, kDateSlot);
                break;
            }
            case Slot::ShortText:
            case Slot::WideText:
            case Slot::LongText: {
                const char* text = reinterpret_cast<const char*>(sqlite3_column_text(m_current, i));
                const size_t len = size_t(sqlite3_column_bytes(m_current, i));
                const size_t n = !text ? 0
                                 : slot == Slot::ShortText
                                     ? dbutil::Utf8PrefixUnits(text, len, kShortTextUnits, len)
                                     : dbutil::Utf8Prefix(text, len, kLongSlot);
                const uint32_t value[2] = {uint32_t(m_texts.Size()), uint32_t(n)};
                std::memcpy(out, value, kTextSlot);
                if (n) {
                    if (!m_texts.Append(text, n)) {
                        return outOfMemory();
                    }
                    if (image) {
                        imageTextSlots.push_back(uint32_t(position));
                    }
                }
                break;
            }
            case Slot::Binary: // binary data is read with QueryImage
                std::memset(out, 0, kTextSlot);
                break;
            case Slot::None:
                break;
            }
        }
        ++*rows;
    }
    CloseCurrent();

    // The block: the rows, then the texts.
    const size_t rowBytes = m_used;
    const size_t total = rowBytes + m_texts.Size();
    if (!dbutil::GrowBlock(m_buffer, m_capacity, m_used, total)) {
        return outOfMemory();
    }
    // Give back what the block reserved beyond its end.
    auto* block = static_cast<unsigned char*>(std::realloc(m_buffer, total ? total : 1));
    if (!block) {
        return outOfMemory();
    }
    m_buffer = nullptr;
    m_capacity = 0;
    m_used = 0;
    if (m_texts.Size()) {
        std::memcpy(block + rowBytes, m_texts.Data(), m_texts.Size());
    }
    if (!total) {
        block[0] = 0;
    }
    if (image) {
        for (const uint32_t position : imageTextSlots) {
            PatchTextSlot(block + position, rowBytes - position);
        }
    } else if (!m_texts.Empty()) {
        for (size_t row = 0; row < rowBytes; row += rowSize) {
            for (const uint32_t column : textColumns) {
                PatchTextSlot(block + row + column, rowBytes - (row + column));
            }
        }
    }
    // A text area kept for the next query is not allowed to hold much memory.
    if (m_texts.Capacity() > (size_t(16) << 20)) {
        m_texts.Release();
    }
    *buffer = block;
    *bytes = int(rowBytes);
    return kDbOk;
}

int CAdoDatabase::TableExists(const char* name) {
    if (!name || !*name) {
        return 99;
    }
    bool exists = false;
    if (!dbutil::UsableHere(m_db)) {
        return 0;
    }
    if (!dbutil::TableExists(m_db, name, &exists, &m_lastError)) {
        return 0;
    }
    return exists ? 1 : 0;
}

int32_t CAdoDatabase::ReadSchemaVersion() {
    return m_db ? ReadMainVersion(m_db) : 0;
}

bool CAdoDatabase::UpgradeSchema() {
    if (!m_open) {
        return Fail(QStringLiteral("database not open"));
    }
    CloseCurrent();
    QString error;
    int version = 0;
    m_schemaResult = RunMainSchemaStep(m_db, &version, &error);
    m_schemaVersion = version;
    if (m_schemaResult == SchemaResult::Failed || m_schemaResult == SchemaResult::NewerThanKnown) {
        return Fail(error);
    }
    m_schemaVersion = kMainSchemaVersion;
    return true;
}

int CAdoDatabase::InsertReportRows(const LogEntry* entries, int count, int* failedRows) {
    if (failedRows) {
        *failedRows = 0;
    }
    if (count <= 0 || !entries) {
        return kDbOk;
    }
    int failed = 0;
    auto failAll = [&](const QString& error) {
        for (int i = 0; i < count; ++i) {
            failed += entries[i].nTime >= 0 ? 1 : 0;
        }
        if (failedRows) {
            *failedRows = failed;
        }
        Fail(error);
        return failed ? kDbStatementFailed : kDbOk;
    };
    if (!m_open) {
        return failAll(QStringLiteral("database not open"));
    }
    if (!dbutil::UsableHere(m_db)) {
        for (int i = 0; i < count; ++i) {
            failed += entries[i].nTime >= 0 ? 1 : 0;
        }
        if (failedRows) {
            *failedRows = failed;
        }
        return failed ? kDbStatementFailed : kDbOk;
    }
    CloseCurrent();
    QString error;
    if (!m_insertReport &&
        !dbutil::Prepare(
            m_db,
            "INSERT INTO tb_reportslist (dtDateTime, m_Date, m_Time, nDeviceID, nEvent, nUserID, "
            "nSource, nTNAEvent, bAdminCheck, strUniqueKey) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, ?) "
            "ON CONFLICT(strUniqueKey) DO NOTHING",
            &m_insertReport, &error)) {
        m_insertReport = nullptr;
        return failAll(error);
    }
    sqlite3_stmt* stmt = m_insertReport;

    dbutil::Transaction tx(m_db);
    // Inside a caller's transaction scope the rows join it: the caller commits or rolls back. Otherwise
    // the rows share one transaction; when it cannot begin (another connection holds the write lock
    // beyond the busy wait) nothing is stored, so that no row is committed ahead of an earlier one.
    const bool joined = !sqlite3_get_autocommit(m_db);
    if (!joined && !tx.Begin(&error)) {
        return failAll(error);
    }
    bool inTransaction = true;
    int pendingStored = 0; // rows inserted in the open transaction
    for (int i = 0; i < count; ++i) {
        const LogEntry& e = entries[i];
        if (e.nTime < 0) {
            continue;
        }
        const CivilTime c = SecondsToCivil(e.nTime);
        const int date = (c.year - 2000) * 65536 + c.month * 256 + c.day;
        const int time = c.hour * 65536 + c.minute * 256 + c.second;
        char when[32];
        std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour,
                      c.minute, c.second);
        char key[64];
        std::snprintf(key, sizeof key, "%07d%07d%010u%03d%010u", date, time, e.nDeviceID, int(e.nEvent),
                      e.nUserID);
        sqlite3_bind_text(stmt, 1, when, -1, SQLITE_STATIC);
        sqlite3_bind_int(stmt, 2, date);
        sqlite3_bind_int(stmt, 3, time);
        sqlite3_bind_int(stmt, 4, static_cast<int32_t>(e.nDeviceID));
        sqlite3_bind_int(stmt, 5, e.nEvent);
        sqlite3_bind_int(stmt, 6, static_cast<int32_t>(e.nUserID));
        sqlite3_bind_int(stmt, 7, static_cast<int32_t>(e.nSource));
        sqlite3_bind_int(stmt, 8, e.nTNAEvent);
        sqlite3_bind_text(stmt, 9, key, -1, SQLITE_STATIC);
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) {
            pendingStored += sqlite3_changes(m_db) > 0 ? 1 : 0;
        } else {
            ++failed;
            error = dbutil::LastError(m_db);
            if (sqlite3_get_autocommit(m_db)) {
                // The engine rolled the whole transaction back (the caller's, when joined): the rows
                // stored in it are lost too, and nothing more is stored, so that the rows after them
                // are not committed without them.
                failed += pendingStored;
                pendingStored = 0;
                inTransaction = false;
                tx.Rollback();
                for (int j = i + 1; j < count; ++j) {
                    failed += entries[j].nTime >= 0 ? 1 : 0;
                }
                break;
            }
        }
        sqlite3_reset(stmt);
    }
    sqlite3_reset(stmt);
    if (inTransaction && !joined && !tx.Commit(&error)) {
        failed += pendingStored;
    }
    if (failedRows) {
        *failedRows = failed;
    }
    if (failed) {
        Fail(error);
        return kDbStatementFailed;
    }
    return kDbOk;
}

bool CAdoDatabase::Compact(const QString& connectionString) {
    if (s_compacted) {
        return true;
    }
    QString path;
    if (!GetDataSource(connectionString, &path)) {
        return Fail(QStringLiteral("the connection string names no file"));
    }
    return CompactPath(path);
}

bool CAdoDatabase::CompactPath(const QString& path) {
    if (s_compacted) {
        return true;
    }
    if (!QFile::exists(path)) {
        s_compacted = true;
        return true;
    }
    // VACUUM rebuilds the file in place inside a transaction: the old content stays until the new one
    // is complete. With a write-ahead log the log is folded in first. The rebuild rewrites every page,
    // so it runs only when free pages make up a meaningful share of the file (see
    // kCompactFreeShareDivisor); fewer free pages are reused by the next inserts anyway.
    sqlite3* db = nullptr;
    QString error;
    if (!dbutil::OpenFile(path, false, &db, &error)) {
        return Fail(error);
    }
    bool ok = dbutil::RunScript(db, "PRAGMA wal_checkpoint(TRUNCATE)", &error);
    if (ok) {
        bool found = false;
        int64_t freePages = 0;
        int64_t pages = 0;
        ok = dbutil::QueryInt(db, "PRAGMA freelist_count", {}, &found, &freePages, &error) &&
             dbutil::QueryInt(db, "PRAGMA page_count", {}, &found, &pages, &error);
        if (ok && NeedsCompaction(freePages, pages)) {
            ok = dbutil::RunScript(db, "VACUUM", &error);
        }
    }
    dbutil::CloseFile(db);
    if (!ok) {
        return Fail(error);
    }
    s_compacted = true;
    return true;
}

int CAdoDatabase::ReadUserMessage(uint32_t userId, TQPrivateInfo* record) {
    if (!record) {
        return kDbUserQueryFailed;
    }
    std::memset(record, 0, sizeof *record);
    if (TableExists("tb_userinfo") != 1) {
        return kDbUserTableMissing;
    }
    CloseCurrent();
    sqlite3_stmt* stmt = nullptr;
    if (!dbutil::Prepare(m_db,
                         "SELECT strUserMessage, nMsgDuration, nCountPerDay, nImgChecksum, bUseImage FROM "
                         "tb_userinfo WHERE nUserID = ?",
                         &stmt, &m_lastError)) {
        return kDbUserQueryFailed;
    }
    sqlite3_bind_int(stmt, 1, static_cast<int32_t>(userId));
    const int rc = sqlite3_step(stmt);
    int result = kDbOk;
    if (rc == SQLITE_ROW) {
        record->userId = userId;
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        if (text) {
            // The field holds as many whole characters as fit in 64 bytes.
            const size_t n =
                dbutil::Utf8Prefix(text, size_t(sqlite3_column_bytes(stmt, 0)), sizeof record->message);
            std::memcpy(record->message, text, n);
        }
        record->messageDuration = static_cast<uint32_t>(sqlite3_column_int64(stmt, 1));
        record->messagesPerDay = static_cast<uint32_t>(sqlite3_column_int64(stmt, 2));
        record->imageChecksum = static_cast<uint32_t>(sqlite3_column_int64(stmt, 3));
        record->imageFlag = static_cast<uint32_t>(sqlite3_column_int64(stmt, 4));
    } else if (rc == SQLITE_DONE) {
        result = kDbNoSuchUser;
    } else {
        m_lastError = dbutil::LastError(m_db);
        result = kDbUserQueryFailed;
    }
    sqlite3_finalize(stmt);
    return result;
}

bool CAdoDatabase::SaveUserImage(uint32_t userId, const void* bytes, uint32_t size) {
    if (!m_open) {
        return Fail(QStringLiteral("database not open"));
    }
    if ((size > 0 && !bytes) || size >= 0x7FFFFFFFu) {
        return Fail(QStringLiteral("bad photo"));
    }
    if (!dbutil::UsableHere(m_db)) {
        return false; // lent to another thread, whose statements use this object's members
    }
    CloseCurrent();
    // The stored value is the photo followed by one zero byte; nFileSize counts that byte.
    QByteArray value(qsizetype(size) + 1, '\0');
    if (size > 0) {
        std::memcpy(value.data(), bytes, size);
    }
    QString error;
    dbutil::Transaction tx(m_db);
    if (!tx.Begin(&error) ||
        !dbutil::Run(m_db, "DELETE FROM tb_userimage WHERE nUserID=?", {userId}, &error) ||
        !dbutil::Run(
            m_db, "INSERT INTO tb_userimage (nUserID, nFileSize, pImage) VALUES (?, ?, ?)",
            {userId, static_cast<int32_t>(size + 1), DbValue::Blob(value.constData(), size_t(value.size()))},
            &error) ||
        !tx.Commit(&error)) {
        return Fail(error);
    }
    return true;
}

int DbDelete(int tableId, const char* condition, int length, const DbParams& params) {
    return g_MainDatabase.Delete(tableId, condition, length, params);
}

int DbExecute(int tableId, const char* sql, int length, const DbParams& params) {
    return g_MainDatabase.Execute(tableId, sql, length, params);
}

int DbQuery(int tableId, const char* sql, int length, RowBuffer** buffer, int* rows, int* bytes,
            const DbParams& params) {
    return g_MainDatabase.Query(tableId, sql, length, buffer, rows, bytes, params);
}

int DbQueryImage(int tableId, const char* sql, int length, RowBuffer** buffer, int* rows, int* bytes,
                 const DbParams& params) {
    return g_ImageDatabase.QueryImage(tableId, sql, length, buffer, rows, bytes, params);
}

int DbQueryFirstInt(int tableId, std::string_view sql, const DbParams& params, int32_t* value) {
    RowBuffer* buffer = nullptr;
    int rows = 0;
    int bytes = 0;
    int result = -1;
    if (DbQuery(tableId, sql.data(), int(sql.size()), &buffer, &rows, &bytes, params) == kDbOk) {
        result = 0;
        if (rows > 0 && buffer != nullptr && CRowReader(buffer, bytes / rows).ReadInt(*value) == 1) {
            result = 1;
        }
    }
    std::free(buffer);
    return result;
}

int DbInsertReportRow(int, const LogEntry* entries, int count, uint32_t, int* failedRows) {
    return g_MainDatabase.InsertReportRows(entries, count, failedRows);
}
