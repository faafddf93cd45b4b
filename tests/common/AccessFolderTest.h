// The set-up that the access-rule tests and the access widget tests share: a private data folder
// with the program's main database and a profile file, a scripted prompter that fails the test on an
// unexpected question, a recorder of the status pop-up, full rights and empty rule registries.
#pragma once

#include "access/AccessContainer.h"
#include "access/AccessList.h"
#include "core/GlobalMaps.h"
#include "core/Utilities.h"
#include "core/app/PortaviaApp.h"
#include "core/db/AdoDatabase.h"
#include "platform/MainFrameSink.h"
#include "platform/Prompter.h"
#include "platform/SettingsFile.h"
#include "tests/common/RawDb.h"
#include "tests/common/StatusRecorder.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// Points the process-wide state at a fresh temporary folder for one test and undoes that
// afterwards. SetUp sets PORTAVIA_HOME before it opens the database, then routes questions to
// m_prompter and status messages to m_status, where the test scripts answers and reads results.
// Raw() gives a second connection to the same file, to see what was stored. TearDown drops the
// global references to members before the fixture dies, so a derived fixture that overrides either
// method must still call it.
class AccessFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("PORTAVIA_HOME", m_dir.path().toUtf8());
        CAdoDatabase::ResetProcessFlags();
        SetSettingsFilePath(m_dir.filePath(QStringLiteral("profile.ini")));
        ASSERT_TRUE(g_MainDatabase.Open(MakeConnectionString(MainPath())));
        m_prompter.onUnexpected = [](const QString& question) {
            ADD_FAILURE() << "unexpected question: " << question.toStdString();
        };
        m_scope = std::make_unique<CScopedPrompter>(&m_prompter);
        SetMainFrameSink(&m_status);
        // Minus one has all bits set, which gives the full rights; TearDown goes back to 0.
        theApp.m_nManageAuthority = -1;
        theApp.m_nViewAuthority = -1;
        g_AccessRulesUnsent = 0;
        ClearAccessMaps();
    }
    void TearDown() override {
        // An expectation, not an assertion: on leftover answers the clean-up below must still run.
        EXPECT_TRUE(m_prompter.Exhausted()) << "answers left unused";
        AccessFrameHooks() = CAccessFrameHooks();
        ClearAccessMaps();
        // m_status dies with the fixture, so the global pointer to it must go first.
        SetMainFrameSink(nullptr);
        m_scope.reset();
        m_raw.reset();
        g_MainDatabase.Release();
        SetSettingsFilePath(QString());
        qunsetenv("PORTAVIA_HOME");
        theApp.m_nManageAuthority = 0;
        theApp.m_nViewAuthority = 0;
        g_AccessRulesUnsent = 0;
    }

    static void ClearAccessMaps() {
        g_TimeCodeMap.RemoveAll();
        g_TimeZoneMap.RemoveAll();
        g_TimeZoneMapEx.RemoveAll();
        g_HolidayGroupMap.RemoveAll();
        g_HolidayGroupMapEx.RemoveAll();
        g_HolidayMap.RemoveAll();
        g_AccessGroupMap.RemoveAll();
        g_AccessGroupMapEx.RemoveAll();
        g_DoorZoneMap.RemoveAll();
    }

    static QString MainPath() { return GetProgramFilePath(QStringLiteral("PortaviaData.mdb")); }
    RawDb& Raw() {
        // Opened at first use and kept until TearDown; create is false, so a missing database
        // fails the test.
        if (!m_raw) {
            m_raw = std::make_unique<RawDb>(MainPath(), false);
        }
        return *m_raw;
    }

    // Declared first and so destroyed last: the folder outlives the members below that may hold
    // files in it.
    QTemporaryDir m_dir;
    CScriptedPrompter m_prompter;
    std::unique_ptr<CScopedPrompter> m_scope;
    StatusRecorder m_status;
    std::unique_ptr<RawDb> m_raw;
};
