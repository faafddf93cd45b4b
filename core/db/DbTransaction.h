// A transaction scope on a database: the changes made through DbExecute, DbDelete and the database's
// other statements while a scope is open are kept only when the outermost scope commits. Scopes nest
// (an inner scope is a savepoint that rolls back alone), and a failing statement inside a scope undoes
// only itself, leaving the scope open for the caller to decide.
#pragma once

#include "core/db/DbTypes.h"

#include <QString>

#include <string_view>

struct sqlite3;
class CAdoDatabase;

class CDbTransaction {
  public:
    // Opens a scope on the database (the main database by default). IsOpen tells whether it began.
    CDbTransaction();
    explicit CDbTransaction(CAdoDatabase& database);
    // Rolls back unless committed.
    ~CDbTransaction();
    CDbTransaction(const CDbTransaction&) = delete;
    CDbTransaction& operator=(const CDbTransaction&) = delete;

    bool IsOpen() const { return m_open; }
    // The database's text for the last failure of this scope to begin or to commit (empty otherwise).
    const QString& Error() const { return m_error; }
    // Keeps the scope's changes (the outermost scope writes them to the file). False when that fails;
    // the scope's changes are then undone.
    bool Commit();
    // Undoes the scope's changes.
    void Rollback();

  private:
    void Begin();

    sqlite3* m_db = nullptr;
    bool m_outer = false;
    bool m_open = false;
    QString m_error;
};

// The number of scopes open on a connection. While it is above 0, each statement of the database
// layer runs inside a savepoint of its own.
int DbTransactionDepth(sqlite3* db);

// Runs one statement with its values on a connection that has a scope open. Statements are prepared
// once per outermost scope and finalised when it ends, so a bulk job inside one transaction does not
// parse the same text again for every row. False with the error text on failure.
bool RunInScope(sqlite3* db, std::string_view sql, const DbParams& params, QString* error);
