// Shared set-up of the settings tests: a private data folder and profile file, the application's
// settings back at their construction values, a fixed clock, a scripted prompter that fails the
// test on an unexpected question, and a recorder of the main window's status messages.
#pragma once

#include "core/app/LockingHooks.h"
#include "core/app/PortaviaApp.h"
#include "core/app/TemplateOptions.h"
#include "platform/Clock.h"
#include "platform/SettingsFile.h"
#include "tests/core/PromptedDbTest.h"

#include <QSettings>

#include <memory>
#include <utility>
#include <vector>

class SettingsTest : public PromptedDbTest {
  protected:
    void SetUp() override {
        SetUpPrompted(QStringLiteral("profile/Portavia.ini"));
        SetClock([] { return QDateTime(QDate(2024, 2, 15), QTime(10, 30)); });
        static_cast<CAppSettings&>(theApp) = CAppSettings();
        theApp.m_nManageAuthority = 0;
        theApp.m_nViewAuthority = 0;
        TemplateOptions() = CTemplateOptions();
        LockingHooks() = CLockingHooks();
    }
    void TearDown() override {
        TemplateOptions() = CTemplateOptions();
        LockingHooks() = CLockingHooks();
        SetClock({});
        PromptedDbTest::TearDown();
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
};
