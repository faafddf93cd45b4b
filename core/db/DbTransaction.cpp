#include "core/db/DbTransaction.h"

#include "core/db/AdoDatabase.h"

#include <sqlite3.h>

#include <mutex>
#include <unordered_map>

namespace {

std::mutex g_depthLock;
std::unordered_map<sqlite3*, int> g_depth;

void ChangeDepth(sqlite3* db, int delta) {
    std::lock_guard<std::mutex> guard(g_depthLock);
    int& depth = g_depth[db];
    depth += delta;
    if (depth <= 0) {
        g_depth.erase(db);
    }
}

bool Run(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace

int DbTransactionDepth(sqlite3* db) {
    std::lock_guard<std::mutex> guard(g_depthLock);
    auto it = g_depth.find(db);
    return it == g_depth.end() ? 0 : it->second;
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
    m_outer = DbTransactionDepth(m_db) == 0;
    if (m_outer && !sqlite3_get_autocommit(m_db)) {
        // A transaction begun outside any scope: join it as an inner scope.
        m_outer = false;
    }
    m_open = Run(m_db, m_outer ? "BEGIN IMMEDIATE" : "SAVEPOINT portavia_scope");
    if (m_open) {
        ChangeDepth(m_db, 1);
    }
}

bool CDbTransaction::Commit() {
    if (!m_open) {
        return false;
    }
    if (m_outer) {
        if (!Run(m_db, "COMMIT")) {
            Rollback();
            return false;
        }
    } else if (!Run(m_db, "RELEASE portavia_scope")) {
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
        if (!sqlite3_get_autocommit(m_db)) {
            Run(m_db, "ROLLBACK");
        }
    } else {
        Run(m_db, "ROLLBACK TO portavia_scope");
        Run(m_db, "RELEASE portavia_scope");
    }
    m_open = false;
    ChangeDepth(m_db, -1);
}
