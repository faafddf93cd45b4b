// Shared set-up of the database tests: a private data folder per test and direct SQLite access to
// the files, so that tests look at what the layer stored without going through it.
#pragma once

#include "core/Utilities.h"
#include "core/db/AdoDatabase.h"
#include "core/db/AdoWrapper.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

class RawDb {
  public:
    explicit RawDb(const QString& path) {
        const QByteArray name = path.toUtf8();
        if (sqlite3_open_v2(name.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
            SQLITE_OK) {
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

class DbTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("PORTAVIA_HOME", m_dir.path().toUtf8());
        CAdoDatabase::ResetProcessFlags();
    }
    void TearDown() override {
        g_MainDatabase.Release();
        g_ImageDatabase.Release();
        g_LocalDatabase.Release();
        qunsetenv("PORTAVIA_HOME");
    }

    static QString MainPath() { return GetProgramFilePath(QStringLiteral("PortaviaData.mdb")); }
    static QString ImagePath() { return GetProgramFilePath(QStringLiteral("PortaviaUserImage.MDB")); }
    static QString LocalPath() { return GetProgramFilePath(QStringLiteral("Client.mdb")); }

    static bool OpenMain() { return g_MainDatabase.Open(MakeConnectionString(MainPath())); }
    static bool OpenImages() {
        return g_ImageDatabase.OpenForImages(MakeConnectionString(ImagePath()), QStringLiteral("admin"));
    }

    // Runs SQL through DbExecute; the text is handed over without a terminator.
    static int Exec(const std::string& sql, const DbParams& params = {}) {
        std::vector<char> text(sql.begin(), sql.end());
        return DbExecute(0, text.data(), int(text.size()), params);
    }

    QTemporaryDir m_dir;
};
