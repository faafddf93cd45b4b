// Shared set-up of the application-object tests: a private data folder and profile file, a
// scripted prompter that fails the test on an unexpected question, scripted dialogs and a clock
// whose pauses cost nothing.
#pragma once

#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/AppDialogs.h"
#include "core/app/AppHooks.h"
#include "core/app/PortaviaApp.h"
#include "core/db/AdoDatabase.h"
#include "core/db/AdoWrapper.h"
#include "platform/Clock.h"
#include "platform/Prompter.h"
#include "platform/SettingsFile.h"
#include "tests/core/db/DbTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

class AppTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_home = m_dir.path() + QStringLiteral("/home");
        qputenv("PORTAVIA_HOME", m_home.toUtf8());
        SetSettingsFilePath(m_dir.path() + QStringLiteral("/Portavia.ini"));
        CAdoDatabase::ResetProcessFlags();
        m_prompter.onUnexpected = [](const QString& question) {
            ADD_FAILURE() << "unexpected question: " << question.toStdString();
        };
        m_savedDialogs = AppDialogs();
        AppDialogs() = CAppDialogs();
        AppDialogs().login = [this] {
            ++m_logins;
            m_readyAtLogin = theApp.m_bDatabaseReady;
            return m_loginAnswer;
        };
        AppDialogs().registerAdmin = [this](QString& id, QString& stored) {
            ++m_registrations;
            id = m_registerId;
            stored = QStringLiteral("stored-password");
            return m_registerAnswer;
        };
        const auto mainThread = std::this_thread::get_id();
        SetSleeper([this, mainThread](int ms) {
            if (std::this_thread::get_id() == mainThread) {
                std::lock_guard<std::mutex> guard(m_sleepLock);
                m_sleeps.push_back(ms);
            } else {
                std::this_thread::yield();
            }
        });
        theApp.BuildDataPaths();
        theApp.m_nViewAuthority = 0;
        theApp.m_nManageAuthority = 0;
        theApp.UseAccessGroupEx = 0;
        theApp.UseAccessGroupExAsk = 0;
        theApp.m_bDatabaseReady = 0;
        theApp.m_hServer = -1;
    }

    void TearDown() override {
        theApp.ExitInstance();
        AppDialogs() = m_savedDialogs;
        AppFrameHooks() = CAppFrameHooks();
        SetSleeper({});
        SetSettingsFilePath(QString());
        qunsetenv("PORTAVIA_HOME");
    }

    QString HomeFile(const char* name) const { return m_home + QLatin1Char('/') + QLatin1String(name); }

  public:
    // Every row of a query on a database file, values as text.
    static std::vector<std::vector<std::string>> Rows(const QString& path, const std::string& sql) {
        return RawDb(path).Rows(sql); // a statement that changes data is run by the query's step
    }

  protected:
    // The main database alone, as the server-connect dialog opens it.
    static int OpenMainDatabase() {
        GetProgramFilePath();
        return theApp.OpenMainDatabase();
    }

    std::vector<int> Sleeps() {
        std::lock_guard<std::mutex> guard(m_sleepLock);
        return m_sleeps;
    }

    QTemporaryDir m_dir;
    QString m_home;
    CScriptedPrompter m_prompter;
    CScopedPrompter m_scope{&m_prompter};
    CAppDialogs m_savedDialogs;
    int m_logins = 0;
    int m_registrations = 0;
    int m_readyAtLogin = -1;
    int m_loginAnswer = IDOK;
    int m_registerAnswer = IDOK;
    QString m_registerId = QStringLiteral("admin");
    std::mutex m_sleepLock;
    std::vector<int> m_sleeps;
};
