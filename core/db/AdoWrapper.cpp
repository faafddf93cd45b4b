/*
 * Wraps a SQLite connection, or the rows of one query, in a single class and opens the per-PC
 * database through it. A connection wrapper owns its handle; OpenRecordset hands the running
 * statement to a second wrapper, which only borrows that handle and is read with IsEOF, the field
 * getters and MoveNext. Failures are turned into a status text kept in the wrapper.
 * OpenLocalDatabase ties it together: it creates a missing file, connects, reads the stored
 * version and runs the schema step when that differs from the known one.
 */
#include "core/db/AdoWrapper.h"

#include "core/Utilities.h"
#include "core/db/AdoDatabase.h"
#include "core/db/DbSchema.h"
#include "core/db/SqliteUtil.h"

#include <QFile>

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>

CAdoWrapper g_LocalDatabase;
QString g_LocalConnectionString;
QString g_LocalDatabasePath;

// SetStatus also gives m_status its first contents, since the array has no initializer.
CAdoWrapper::CAdoWrapper() {
    SetStatus(QStringLiteral("NULL POINTER"));
}

CAdoWrapper::~CAdoWrapper() {
    Release();
}

void CAdoWrapper::SetStatus(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    const size_t n = dbutil::Utf8Prefix(bytes.constData(), size_t(bytes.size()), kStatusSize - 1);
    std::memcpy(m_status, bytes.constData(), n);
    m_status[n] = '\0';
}

QString CAdoWrapper::FormatComError(int code, const QString& meaning, const QString& source,
                                    const QString& description) {
    // The code is cast to unsigned so that it prints as eight hex digits even when negative:
    // SQLITE_CANTOPEN, 14, becomes 0000000e.
    QString text = QStringLiteral("Error:\n");
    text += QStringLiteral("Code = %1\n").arg(uint32_t(code), 8, 16, QLatin1Char('0'));
    text += QStringLiteral("Code meaning = %1\n").arg(meaning);
    text += QStringLiteral("Source = %1\n").arg(source);
    text += QStringLiteral("Description = %1").arg(description);
    return text;
}

// Must run before db is closed, because the description is read from the connection. A null db
// gives an empty description.
void CAdoWrapper::SetSqliteError(sqlite3* db, int code) {
    SetStatus(FormatComError(code, QString::fromUtf8(sqlite3_errstr(code)), QStringLiteral("SQLite"),
                             db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString()));
}

// The statement goes first, as it belongs to the connection. A borrowed handle is only forgotten,
// so releasing a result wrapper leaves the connection open. The status text stays, so callers can
// release after recording an error.
void CAdoWrapper::Release() {
    if (m_stmt) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
    if (m_db && m_ownsConnection) {
        sqlite3_close_v2(m_db);
    }
    m_db = nullptr;
    m_ownsConnection = false;
    m_eof = true;
}

sqlite3* CAdoWrapper::Handle() const {
    return dbutil::UsableHere(m_db) ? m_db : nullptr;
}

// A result wrapper also has m_db set, so ownership is what tells the two apart; OpenRecordset and
// Execute therefore refuse to run on a result wrapper.
bool CAdoWrapper::IsConnection() const {
    return m_db && m_ownsConnection && dbutil::UsableHere(m_db);
}

void CAdoWrapper::Detach() {
    m_stmt = nullptr;
    m_db = nullptr;
    m_ownsConnection = false;
    m_eof = true;
}

// User and password are ignored. The old connection is dropped before parsing, so a string without
// a file leaves the wrapper closed.
bool CAdoWrapper::OpenConnection(const QString&, const QString&, const QString& connectionString) {
    Release();
    QString path;
    if (!CAdoDatabase::GetDataSource(connectionString, &path)) {
        SetStatus(FormatComError(SQLITE_CANTOPEN, QString::fromUtf8(sqlite3_errstr(SQLITE_CANTOPEN)),
                                 QStringLiteral("SQLite"),
                                 QStringLiteral("the connection string names no file")));
        return false;
    }
    return OpenConnectionPath(path);
}

bool CAdoWrapper::OpenConnectionPath(const QString& path) {
    Release();
    if (QString refused; !dbutil::DatabasePathUsable(path, &refused)) {
        SetStatus(FormatComError(SQLITE_CANTOPEN, QString::fromUtf8(sqlite3_errstr(SQLITE_CANTOPEN)),
                                 QStringLiteral("SQLite"), refused));
        return false;
    }
    sqlite3* db = nullptr;
    const QByteArray name = QFile::encodeName(path);
    int rc = SQLITE_OK;
    {
        COwnerOnlyFiles ownerOnly; // its journals take the file's mode
        // Without SQLITE_OPEN_CREATE a missing file is an error. SQLite falls back to read-only
        // when the file is write-protected, which LocalDatabaseIsReadOnly can then report. NOMUTEX
        // means that two threads must not use this connection at the same time.
        rc = sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    }
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, 5000);
        // SQLite opens files lazily; this read makes it look at the contents, so a file that is no
        // database fails here and not at the first real query.
        rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        SetSqliteError(db, rc);
        // sqlite3_open_v2 can return a handle even when it fails, so it has to be closed on this
        // path too.
        sqlite3_close_v2(db);
        return false;
    }
    m_db = db;
    m_ownsConnection = true;
    SetStatus(QStringLiteral("Success"));
    return true;
}

bool CAdoWrapper::OpenRecordset(std::string_view sql, CAdoWrapper& target, const DbParams& params) {
    if (!IsConnection()) {
        target.Release();
        SetStatus(QStringLiteral("Invalid Connection"));
        return false;
    }
    sqlite3_stmt* stmt = nullptr;
    QString error;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(m_db, sql.data(), int(sql.size()), &stmt, &tail);
    // Empty text or a lone comment prepares successfully but yields no statement; it is turned
    // into an error so that the steps below never get a null one.
    if (rc == SQLITE_OK && !stmt) {
        rc = SQLITE_MISUSE;
    }
    if (rc == SQLITE_OK && !dbutil::Bind(stmt, params, &error)) {
        rc = SQLITE_RANGE;
    }
    int step = SQLITE_DONE;
    if (rc == SQLITE_OK) {
        // The first step is taken here, so the target already stands on its first row, or at the
        // end when there is none, and IsEOF need not touch the statement.
        step = sqlite3_step(stmt);
        if (step != SQLITE_ROW && step != SQLITE_DONE) {
            rc = step;
        }
    }
    if (rc != SQLITE_OK) {
        SetSqliteError(m_db, rc);
        sqlite3_finalize(stmt);
        target.Release();
        return false;
    }
    // The target's old rows are released before it takes the new statement. It borrows this
    // connection's handle, so release it before the connection is closed.
    target.Release();
    target.m_db = m_db;
    target.m_ownsConnection = false;
    target.m_stmt = stmt;
    target.m_eof = step != SQLITE_ROW;
    target.SetStatus(QStringLiteral("Success"));
    SetStatus(QStringLiteral("Success"));
    return true;
}

bool CAdoWrapper::Execute(std::string_view sql, const DbParams& params) {
    if (!IsConnection()) {
        SetStatus(QStringLiteral("Invalid Connection"));
        return false;
    }
    QString error;
    if (!dbutil::Run(m_db, sql, params, &error)) {
        // Read straight after the failure, since the next call on the connection can replace the
        // code.
        const int code = sqlite3_extended_errcode(m_db);
        SetStatus(
            FormatComError(code, QString::fromUtf8(sqlite3_errstr(code)), QStringLiteral("SQLite"), error));
        return false;
    }
    SetStatus(QStringLiteral("Success"));
    return true;
}

// End of rows and no rows held both give -1; only the status text tells them apart.
int CAdoWrapper::IsEOF() {
    if (!m_stmt) {
        SetStatus(QStringLiteral("Invalid Record"));
        return -1;
    }
    SetStatus(QStringLiteral("Success"));
    return m_eof ? -1 : 0;
}

int CAdoWrapper::MoveNext() {
    if (!m_stmt) {
        SetStatus(QStringLiteral("Invalid Record"));
        return -2;
    }
    // Stepping a finished statement again would restart it from the first row. Reaching the end
    // also returns 0, so a loop has to test IsEOF after each move.
    if (m_eof) {
        return 0;
    }
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) {
        m_eof = rc == SQLITE_DONE;
        SetStatus(QStringLiteral("Success"));
        return 0;
    }
    // The message is taken before Release clears m_db.
    SetSqliteError(m_db, rc);
    Release();
    return -2;
}

int CAdoWrapper::FieldIndex(const char* fieldName) {
    if (!m_stmt || m_eof) {
        SetStatus(QStringLiteral("Invalid Record"));
        return -1;
    }
    const int columns = sqlite3_column_count(m_stmt);
    for (int i = 0; fieldName && i < columns; ++i) {
        // Names match without regard to ASCII case, and the first of several equal names wins. A
        // null name skips the loop and ends as "no such field".
        if (sqlite3_stricmp(sqlite3_column_name(m_stmt, i), fieldName) == 0) {
            return i;
        }
    }
    SetStatus(FormatComError(SQLITE_ERROR, QString::fromUtf8(sqlite3_errstr(SQLITE_ERROR)),
                             QStringLiteral("SQLite"), QStringLiteral("no such field")) +
              QStringLiteral("\n**For Field Name:%1").arg(QString::fromUtf8(fieldName ? fieldName : "")));
    return -1;
}

bool CAdoWrapper::GetFieldString(const char* fieldName, QString& value) {
    const int i = FieldIndex(fieldName);
    if (i < 0) {
        return false;
    }
    if (sqlite3_column_type(m_stmt, i) == SQLITE_NULL) {
        return false;
    }
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
    // The byte count is asked for after sqlite3_column_text, which may convert the value; it then
    // counts the UTF-8 bytes of that text.
    value = QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, i));
    SetStatus(QStringLiteral("Success"));
    return true;
}

bool CAdoWrapper::GetFieldString(const char* fieldName, char* buffer, size_t size) {
    const int i = FieldIndex(fieldName);
    if (i < 0 || !buffer || size == 0) {
        return false;
    }
    if (sqlite3_column_type(m_stmt, i) == SQLITE_NULL) {
        return false;
    }
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
    // One byte is kept for the terminator: a buffer of 8 takes at most 7 bytes of text.
    const size_t n = dbutil::Utf8Prefix(text, size_t(sqlite3_column_bytes(m_stmt, i)), size - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    SetStatus(QStringLiteral("Success"));
    return true;
}

bool CAdoWrapper::GetFieldInt(const char* fieldName, int32_t& value) {
    // Cleared first, so unlike the string getters this one leaves 0 in value on a missing field or
    // a NULL.
    value = 0;
    const int i = FieldIndex(fieldName);
    if (i < 0) {
        return false;
    }
    if (sqlite3_column_type(m_stmt, i) == SQLITE_NULL) {
        SetStatus(QStringLiteral("Null value\n**For Field Name:%1").arg(QString::fromUtf8(fieldName)));
        return false;
    }
    // Only the low 32 bits are kept: a stored 4294967295 reads as -1.
    value = static_cast<int32_t>(sqlite3_column_int64(m_stmt, i));
    SetStatus(QStringLiteral("Success"));
    return true;
}

CAdoSession::CAdoSession() = default;

CAdoSession::~CAdoSession() {
    Release();
}

void CAdoSession::Init() {
    Release();
    m_count = 0;
}

bool CAdoSession::Close() {
    if (m_stmt) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
    if (m_db) {
        // sqlite3_close refuses while statements are still open; the handle is then kept so that
        // closing can be tried again. Release uses sqlite3_close_v2, which does not refuse.
        const bool ok = sqlite3_close(m_db) == SQLITE_OK;
        if (ok) {
            m_db = nullptr;
        }
        return ok;
    }
    return true;
}

void CAdoSession::Release() {
    std::free(m_buffer);
    m_buffer = nullptr;
    if (m_stmt) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

bool LocalDatabaseIsReadOnly() {
    sqlite3* db = g_LocalDatabase.Handle();
    // sqlite3_db_readonly gives -1 for an unknown database name, hence the comparison with 1.
    return db != nullptr && sqlite3_db_readonly(db, "main") == 1;
}

bool DatabaseFileIsReadOnly(const QString& path) {
    sqlite3* db = nullptr;
    // Uses a short-lived connection of its own, so g_LocalDatabase and its status are untouched.
    if (!dbutil::OpenFile(path, false, &db, nullptr)) {
        return false;
    }
    const bool readOnly = sqlite3_db_readonly(db, "main") == 1;
    dbutil::CloseFile(db);
    return readOnly;
}

int32_t ReadLocalVersion() {
    CAdoWrapper rows;
    int32_t version = 0;
    // Descending order puts the highest version first: rows 2 and 5 give 5. A failed query, an
    // empty table or a NULL gives 0.
    if (g_LocalDatabase.OpenRecordset("SELECT nVersion FROM tb_localversion ORDER BY nVersion DESC", rows) &&
        rows.IsEOF() == 0 && !rows.GetFieldInt("nVersion", version)) {
        version = 0;
    }
    rows.Release();
    return version;
}

bool UpgradeLocalDatabase(int32_t version) {
    sqlite3* db = g_LocalDatabase.Handle();
    if (!db || !g_LocalDatabase.IsConnection()) {
        return false;
    }
    QString error;
    const SchemaResult result = RunLocalSchemaStep(db, version, &error);
    if (result == SchemaResult::Current || result == SchemaResult::Upgraded) {
        return true;
    }
    // A file of a newer schema gets its own code, so the status text differs from that of a failed
    // upgrade.
    const int code = result == SchemaResult::NewerThanKnown ? SQLITE_MISMATCH : SQLITE_ERROR;
    g_LocalDatabase.SetStatus(CAdoWrapper::FormatComError(code, QString::fromUtf8(sqlite3_errstr(code)),
                                                          QStringLiteral("SQLite"), error));
    return false;
}

bool OpenLocalDatabase(const std::function<void(const QString&)>& showError) {
    const QString path = GetProgramFilePath(QStringLiteral("Client.mdb"));
    // Kept for callers that show it; the file is opened by its path.
    g_LocalConnectionString = QStringLiteral("Provider=SQLite;Data Source=%1;").arg(path);
    // Both globals are set before the file is touched, so they name it even when opening fails.
    g_LocalDatabasePath = path;
    // OpenConnectionPath never creates a file, so a missing one is made here, closed and then
    // opened the usual way.
    if (!QFile::exists(path)) {
        sqlite3* db = nullptr;
        QString error;
        if (!dbutil::OpenFile(path, true, &db, &error)) {
            if (showError) {
                showError(error);
            }
            return false;
        }
        dbutil::CloseFile(db);
    }
    // The second attempt runs only when the first fails; the text shown is that of the second.
    if (!g_LocalDatabase.OpenConnectionPath(path) && !g_LocalDatabase.OpenConnectionPath(path)) {
        if (showError) {
            showError(QString::fromUtf8(g_LocalDatabase.GetStatusText()));
        }
        return false;
    }
    const int32_t version = ReadLocalVersion();
    if (version == kLocalSchemaVersion) {
        return true;
    }
    if (UpgradeLocalDatabase(version)) {
        return true;
    }
    const QString text = QString::fromUtf8(g_LocalDatabase.GetStatusText());
    // A database whose schema step failed is not left open, so later calls find no connection. The
    // reason stays readable as the status.
    g_LocalDatabase.Release();
    g_LocalDatabase.SetStatus(text);
    if (showError) {
        showError(text);
    }
    return false;
}
