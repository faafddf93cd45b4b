// Shared set-up of the code-table, photo, old-file and T&A tests: a private data folder with the main
// database open, direct SQLite access to look at what was stored, a scripted prompter that fails the
// test on an unexpected question, and a recorder of the status pop-up.
#pragma once

#include "core/Utilities.h"
#include "core/db/AdoDatabase.h"
#include "platform/MainFrameSink.h"
#include "platform/Prompter.h"
#include "tests/common/StatusRecorder.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

class UsersRawDb {
  public:
    explicit UsersRawDb(const QString& path) {
        const QByteArray name = path.toUtf8();
        if (sqlite3_open_v2(name.constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "cannot open " << name.constData();
        }
    }
    ~UsersRawDb() { sqlite3_close_v2(m_db); }
    UsersRawDb(const UsersRawDb&) = delete;
    UsersRawDb& operator=(const UsersRawDb&) = delete;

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

  private:
    sqlite3* m_db = nullptr;
};

class CodeTablesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("PORTAVIA_HOME", m_dir.path().toUtf8());
        CAdoDatabase::ResetProcessFlags();
        ASSERT_TRUE(g_MainDatabase.Open(
            MakeConnectionString(GetProgramFilePath(QStringLiteral("PortaviaData.mdb")))));
        m_raw = std::make_unique<UsersRawDb>(GetProgramFilePath(QStringLiteral("PortaviaData.mdb")));
        m_prompter.onUnexpected = [](const QString& question) {
            ADD_FAILURE() << "unexpected " << qPrintable(question);
        };
        m_scope = std::make_unique<CScopedPrompter>(&m_prompter);
        SetMainFrameSink(&m_status);
    }
    void TearDown() override {
        EXPECT_TRUE(m_prompter.Exhausted()) << "answers left unused";
        SetMainFrameSink(nullptr);
        m_scope.reset();
        m_raw.reset();
        g_MainDatabase.Release();
        g_ImageDatabase.Release();
        qunsetenv("PORTAVIA_HOME");
    }

    UsersRawDb& Raw() { return *m_raw; }

    QTemporaryDir m_dir;
    std::unique_ptr<UsersRawDb> m_raw;
    CScriptedPrompter m_prompter;
    std::unique_ptr<CScopedPrompter> m_scope;
    StatusRecorder m_status;
};
