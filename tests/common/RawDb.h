// Direct SQLite access to a database file for tests, so that they look at what the program stored
// without going through the database layer.
#pragma once

#include <QString>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

class RawDb {
  public:
    // Opens the file; with create false, a missing file is a failure instead of a new empty database.
    explicit RawDb(const QString& path, bool create = true) {
        const QByteArray name = path.toUtf8();
        const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
        if (sqlite3_open_v2(name.constData(), &m_db, flags, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "cannot open " << name.constData();
        }
    }
    ~RawDb() { sqlite3_close_v2(m_db); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    void Exec(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << (message ? message : "");
        }
        sqlite3_free(message);
    }

    // Every row of a query, each value as text ("NULL" for a null).
    std::vector<std::vector<std::string>> Rows(const std::string& sql) {
        std::vector<std::vector<std::string>> rows;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(m_db);
            return rows;
        }
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                row.emplace_back(text ? text : "NULL");
            }
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(stmt);
        return rows;
    }

    std::string Value(const std::string& sql) {
        const auto rows = Rows(sql);
        return rows.empty() || rows[0].empty() ? std::string("<no row>") : rows[0][0];
    }

    std::vector<std::string> Columns(const std::string& table) {
        std::vector<std::string> names;
        for (const auto& row : Rows("SELECT name FROM pragma_table_info('" + table + "')")) {
            names.push_back(row[0]);
        }
        return names;
    }

    bool HasTable(const std::string& table) {
        return Value("SELECT count(*) FROM sqlite_master WHERE type='table' AND name='" + table + "'") == "1";
    }

    sqlite3* Handle() const { return m_db; }

  private:
    sqlite3* m_db = nullptr;
};
