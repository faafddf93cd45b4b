// Shared set-up of the database tests: a private data folder per test and direct SQLite access to
// the files, so that tests look at what the layer stored without going through it.
#pragma once

#include "core/Utilities.h"
#include "core/db/AdoDatabase.h"
#include "core/db/AdoWrapper.h"
#include "tests/common/RawDb.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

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
