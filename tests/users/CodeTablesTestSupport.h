// Shared set-up of the code-table, photo, old-file and T&A tests: a private data folder with the main
// database open, direct SQLite access to look at what was stored, a scripted prompter that fails the
// test on an unexpected question, and a recorder of the status pop-up.
#pragma once

#include "tests/common/RawDb.h"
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

// The test databases exist before they are opened here.
class UsersRawDb : public RawDb {
  public:
    explicit UsersRawDb(const QString& path) : RawDb(path, false) {}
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
