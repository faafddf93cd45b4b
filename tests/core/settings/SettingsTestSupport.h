// Shared set-up of the settings tests: a private data folder and profile file, the application's
// settings back at their construction values, a fixed clock, a scripted prompter that fails the
// test on an unexpected question, and a recorder of the main window's status messages.
#pragma once

#include "tests/common/StatusRecorder.h"
#include "core/app/LockingHooks.h"
#include "core/app/TemplateOptions.h"
#include "core/app/PortaviaApp.h"
#include "platform/Clock.h"
#include "platform/MainFrameSink.h"
#include "platform/Prompter.h"
#include "platform/SettingsFile.h"
#include "tests/core/db/DbTestSupport.h"

#include <QSettings>

#include <memory>
#include <utility>
#include <vector>


class SettingsTest : public DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        SetSettingsFilePath(m_dir.filePath(QStringLiteral("profile/Portavia.ini")));
        SetClock([] { return QDateTime(QDate(2024, 2, 15), QTime(10, 30)); });
        static_cast<CAppSettings&>(theApp) = CAppSettings();
        theApp.m_nManageAuthority = 0;
        theApp.m_nViewAuthority = 0;
        TemplateOptions() = CTemplateOptions();
        LockingHooks() = CLockingHooks();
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
        TemplateOptions() = CTemplateOptions();
        LockingHooks() = CLockingHooks();
        SetClock({});
        SetSettingsFilePath(QString());
        DbTest::TearDown();
    }

    // The raw profile value of a name in section "Portavia".
    static QVariant ProfileValue(const char* name) {
        return OpenSettingsFile()->value(QStringLiteral("Portavia/") + QLatin1String(name));
    }
    static void SetProfileValue(const char* name, const QVariant& value) {
        auto profile = OpenSettingsFile();
        profile->setValue(QStringLiteral("Portavia/") + QLatin1String(name), value);
        profile->sync();
    }

    CScriptedPrompter m_prompter;
    std::unique_ptr<CScopedPrompter> m_scope;
    StatusRecorder m_status;
};
