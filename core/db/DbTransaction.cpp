/*
 * Opens, commits and undoes nested transaction scopes on SQLite connections, and runs statements
 * inside them from a cache. The outermost scope is a real transaction and inner ones are
 * savepoints, while a shared map, guarded by one mutex, holds each connection's depth and prepared
 * statements. Begin raises the depth, and Commit or Rollback lowers it once. At depth zero the
 * cached statements are finalised.
 */
#include "core/db/DbTransaction.h"

#include "core/db/AdoDatabase.h"
#include "core/db/SqliteUtil.h"

#include <sqlite3.h>

#include <mutex>
#include <string>
#include <unordered_map>

namespace {

constexpr size_t kMaxCachedStatements = 64;

// Per connection: the number of open scopes and the statements prepared while they are open.
struct ScopeState {
    int depth = 0;
    std::unordered_map<std::string, sqlite3_stmt*> statements;
};

std::mutex g_depthLock;
// An entry exists only while its connection has a scope open, so a missing entry means depth 0.
std::unordered_map<sqlite3*, ScopeState> g_scopes;

void FinalizeAll(ScopeState& state) {
    for (auto& entry : state.statements) {
        sqlite3_finalize(entry.second);
    }
    state.statements.clear();
}

// The first scope creates the entry through operator[]. The last one finalises the statements
// before erasing it, as erasing alone would leak them.
void ChangeDepth(sqlite3* db, int delta) {
    std::lock_guard<std::mutex> guard(g_depthLock);
    ScopeState& state = g_scopes[db];
    state.depth += delta;
    if (state.depth <= 0) {
        FinalizeAll(state);
        g_scopes.erase(db);
    }
}

bool Run(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace

int DbTransactionDepth(sqlite3* db) {
    std::lock_guard<std::mutex> guard(g_depthLock);
    auto it = g_scopes.find(db);
    return it == g_scopes.end() ? 0 : it->second.depth;
}

bool RunInScope(sqlite3* db, std::string_view sql, const DbParams& params, QString* error) {
    sqlite3_stmt* stmt = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_depthLock);
        auto scope = g_scopes.find(db);
        if (scope == g_scopes.end()) {
            return dbutil::Run(db, sql, params, error);
        }
        ScopeState& state = scope->second;
        auto cached = state.statements.find(std::string(sql));
        if (cached != state.statements.end()) {
            stmt = cached->second;
        } else {
            if (!dbutil::Prepare(db, sql, &stmt, error)) {
                return false;
            }
            // The new statement is not in the map yet, so emptying a full cache spares it: the
            // 65th distinct text drops 64 statements and is then stored alone.
            if (state.statements.size() >= kMaxCachedStatements) {
                FinalizeAll(state);
            }
            state.statements.emplace(std::string(sql), stmt);
        }
    }
    bool ok = dbutil::Bind(stmt, params, error);
    while (ok) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) {
            break;
        }
        if (rc != SQLITE_ROW) {
            if (error) {
                *error = dbutil::LastError(db);
            }
            ok = false;
        }
    }
    // A statement must be reset before it can be bound again, and a reset alone keeps the old
    // values, so both calls run after failures too.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return ok;
}

CDbTransaction::CDbTransaction() : CDbTransaction(g_MainDatabase) {}

CDbTransaction::CDbTransaction(CAdoDatabase& database) : m_db(database.Handle()) {
    Begin();
}

CDbTransaction::~CDbTransaction() {
    Rollback();
}

void CDbTransaction::Begin() {
    if (m_db == nullptr) {
        return;
    }
    const int depth = DbTransactionDepth(m_db);
    m_outer = depth == 0;
    if (m_outer && !sqlite3_get_autocommit(m_db)) {
        // A transaction begun outside any scope: join it as an inner scope.
        m_outer = false;
    }
    if (!m_outer && depth > 0 && sqlite3_get_autocommit(m_db)) {
        // The engine rolled the enclosing scope's transaction back (a full disk, an I/O error): a
        // savepoint now would begin and commit a transaction of its own, ahead of the changes lost.
        m_error = QStringLiteral("the enclosing transaction was rolled back");
        // m_open stays false, so Commit returns false and the destructor does nothing.
        return;
    }
    // IMMEDIATE takes the write lock now, so a competing writer makes Begin fail rather than a
    // later statement. Savepoints share one name and SQLite picks the newest, so scopes must end
    // in reverse order of opening.
    m_open = Run(m_db, m_outer ? "BEGIN IMMEDIATE" : "SAVEPOINT portavia_scope");
    if (m_open) {
        ChangeDepth(m_db, 1);
    } else {
        m_error = dbutil::LastError(m_db);
    }
}

bool CDbTransaction::Commit() {
    if (!m_open) {
        return false;
    }
    if (!Run(m_db, m_outer ? "COMMIT" : "RELEASE portavia_scope")) {
        m_error = dbutil::LastError(m_db);
        // m_open is still true here, so Rollback does its work and lowers the depth.
        Rollback();
        return false;
    }
    m_open = false;
    ChangeDepth(m_db, -1);
    return true;
}

void CDbTransaction::Rollback() {
    if (!m_open) {
        return;
    }
    if (m_outer) {
        // SQLite may already have ended the transaction itself after an error, leaving nothing to
        // roll back.
        if (!sqlite3_get_autocommit(m_db)) {
            Run(m_db, "ROLLBACK");
        }
    } else {
        Run(m_db, "ROLLBACK TO portavia_scope");
        // ROLLBACK TO undoes the changes but keeps the savepoint on the stack; RELEASE removes it.
        Run(m_db, "RELEASE portavia_scope");
    }
    m_open = false;
    ChangeDepth(m_db, -1);
}
