// Shared set-up of the core tests that work on a private data folder with a profile file: a scripted
// prompter that fails the test on an unexpected question (and on answers left unused), and a recorder
// of the main window's status messages.
#pragma once

#include "tests/common/StatusRecorder.h"
#include "tests/core/db/DbTestSupport.h"

#include "platform/MainFrameSink.h"
#include "platform/Prompter.h"
#include "platform/SettingsFile.h"

#include <memory>

class PromptedDbTest : public DbTest {
  protected:
    // profileFile: the profile file's path inside the data folder.
    void SetUpPrompted(const QString& profileFile) {
        DbTest::SetUp();
        SetSettingsFilePath(m_dir.filePath(profileFile));
        m_prompter.onUnexpected = [](const QString& question) {
            ADD_FAILURE() << "unexpected question: " << question.toStdString();
        };
        m_scope = std::make_unique<CScopedPrompter>(&m_prompter);
        SetMainFrameSink(&m_status);
    }
    void TearDown() override {
        EXPECT_TRUE(m_prompter.Exhausted()) << "answers left unused";
        SetMainFrameSink(nullptr);
        m_scope.reset();
        SetSettingsFilePath(QString());
        DbTest::TearDown();
    }

    CScriptedPrompter m_prompter;
    std::unique_ptr<CScopedPrompter> m_scope;
    StatusRecorder m_status;
};
