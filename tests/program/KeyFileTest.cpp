// Key files named by the settings, in the program as it ships, over the templates an earlier run
// stored encrypted under a site's key-protection key: a file that cannot be used is named at start-up
// with the reason, and the stored templates are then neither decrypted nor sent under the default key.
#include "ProgramDriver.h"

#include "cipher/KeyConfig.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/PortaviaApp.h"
#include "core/app/TemplateOptions.h"
#include "frame/ui/MainFrame.h"
#include "users/UserData.h"
#include "users/UserListLogic.h"

#include <portavia_sdk.h>

#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <sys/stat.h>

namespace keyfiletest {

using e2e::ProgramDriver;

// The id under which the earlier run stores the user and by which the started program must find it
// again.
constexpr uint32_t kUserId = 7;

// What happens to the key file between the earlier run and the start. None leaves it usable, so
// that case shows the failures of the others come from the damage alone.
enum class Damage { None, ReadableByOthers, Removed };

// Filled through a reference because gtest's ASSERT macros need a function returning void. The -1
// in loaded means LoadTemplates was never reached, which differs from its result of 0 templates.
struct Seen {
    QStringList messages;
    bool templateKeyUnavailable = false;
    bool deviceKeysUnavailable = false;
    int loaded = -1;
    bool sameTemplate = false;
};

// Builds the same bytes on each call, so the stored template and the later comparison need no
// shared buffer. The cast keeps the low eight bits: index 36 gives 255, index 37 gives 262, stored
// as 6.
std::array<uint8_t, kTemplateBytes> TemplateBytes() {
    std::array<uint8_t, kTemplateBytes> bytes{};
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = uint8_t(i * 7 + 3);
    }
    return bytes;
}

// A failed ASSERT leaves only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
// as well. Mode 0600 is set explicitly, whatever the umask, so only a test's own damage opens the
// file to others.
void WriteKeyFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
}

// An earlier run stored user 7 with one template under template encryption, its template key
// protected by the site's key-protection key. Then the key file is damaged (and, with badSdkKeys, the
// SDK key file named by the settings is one of the wrong form), and the program starts.
void StartAfterDamage(Damage damage, bool badSdkKeys, Seen& seen) {
    ProgramDriver driver;
    const QString keyFile = driver.DataFolder().filePath(QStringLiteral("site-key.conf"));
    const QString sdkKeyFile = driver.DataFolder().filePath(QStringLiteral("sdk-keys.conf"));
    ASSERT_NO_FATAL_FAILURE(WriteKeyFile(keyFile, "key_protection_key = Site-Key-0123456789\n"));
    {
        // The block ends the QSettings object here, and its destructor writes the value to the
        // file before the earlier run needs it.
        QSettings settings(driver.SettingsPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Portavia/KeyProtectionKeyFile"), keyFile);
    }
    ASSERT_TRUE(driver.PrepareEarlierRun([&] {
        ASSERT_EQ(theApp.LoadKeyProtectionKey(), CPortaviaApp::KeyFileStatus::Loaded);
        CTemplateOptions& options = TemplateOptions();
        options.bTemplateEncryption = 1;
        options.pendingTemplateKey.fill(0x5A);
        ASSERT_EQ(g_UserListLogic.SaveTemplateKey(), 1);
        // The key just saved becomes the one in use, and TQ_SetKey gets it before InsertUser, so
        // the template is stored under the key a later start must recover.
        options.templateKey = options.pendingTemplateKey;
        options.bAppliedEncryption = 1;
        TQ_SetKey(options.templateKey.data());
        auto* user = new CUserData;
        user->nUserID = kUserId;
        const auto bytes = TemplateBytes();
        std::memcpy(user->AllocTemplate(0), bytes.data(), bytes.size());
        user->nTemplateNum = 1;
        ASSERT_EQ(g_UserListLogic.InsertUser(user), 1);
        options = CTemplateOptions{}; // as a new process has it
    }));
    // The damage comes only after the user is stored, so the earlier run worked with a good key
    // file. Mode 0644 adds read access for group and others and leaves the content as it was.
    if (damage == Damage::ReadableByOthers) {
        ASSERT_EQ(::chmod(QFile::encodeName(keyFile).constData(), 0644), 0);
    } else if (damage == Damage::Removed) {
        ASSERT_TRUE(QFile::remove(keyFile));
    }
    if (badSdkKeys) {
        // Written with mode 0600 like the site key file, so what is wrong with it is its content
        // and not its permissions.
        ASSERT_NO_FATAL_FAILURE(WriteKeyFile(sdkKeyFile, "builtin_key = 00\n"));
        QSettings settings(driver.SettingsPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Portavia/KeyConfigFile"), sdkKeyFile);
    }
    ASSERT_TRUE(driver.Start());
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return driver.Frame().StartupLoadDone(); }, 30000));
    // Copied out because the driver is local and gone when the test reads the results.
    seen.messages = driver.prompter.messages;
    seen.templateKeyUnavailable = TemplateOptions().templateKeyUnavailable;
    seen.deviceKeysUnavailable = TemplateOptions().deviceKeysUnavailable;
    CUserData* user = g_UserList.FindUserByID(kUserId);
    ASSERT_NE(user, nullptr);
    seen.loaded = g_UserListLogic.LoadTemplates(user);
    const auto bytes = TemplateBytes();
    // The null check comes first, so memcmp is not reached when no template was loaded, and the
    // result is then false.
    seen.sameTemplate =
        user->pTemplate[0] && std::memcmp(user->pTemplate[0].get(), bytes.data(), bytes.size()) == 0;
    user->FreeTemplates();
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
    if (badSdkKeys) {
        // Clears the path of the bad SDK key file, so that it does not carry over to a later test
        // in the same process.
        SetKeyConfigPath(std::string());
    }
}

TEST(ProgramKeyFiles, AKeyFileReadableByOthersIsNamedAndTheTemplatesStayUntouched) {
    Seen seen;
    // Without this wrapper a fatal failure in the helper would let the test go on with the
    // defaults of Seen, where sameTemplate is already false.
    ASSERT_NO_FATAL_FAILURE(StartAfterDamage(Damage::ReadableByOthers, false, seen));
    ASSERT_FALSE(seen.messages.isEmpty());
    EXPECT_TRUE(seen.messages.front().contains(QStringLiteral("site-key.conf")))
        << seen.messages.front().toStdString();
    EXPECT_TRUE(seen.messages.front().contains(LoadString(69706))) << "why";
    EXPECT_TRUE(seen.templateKeyUnavailable);
    EXPECT_FALSE(seen.deviceKeysUnavailable);
    EXPECT_EQ(seen.loaded, 0) << "a stored template was decrypted under the default key";
    EXPECT_FALSE(seen.sameTemplate);
}

TEST(ProgramKeyFiles, AMissingKeyFileAndAMalformedSdkKeyFileAreBothNamed) {
    Seen seen;
    ASSERT_NO_FATAL_FAILURE(StartAfterDamage(Damage::Removed, true, seen));
    ASSERT_FALSE(seen.messages.isEmpty());
    // One start-up message must name both files, each with its own reason: 69705 for the removed
    // file, 69707 for the malformed one.
    const QString& notice = seen.messages.front();
    EXPECT_TRUE(notice.contains(QStringLiteral("site-key.conf")) && notice.contains(LoadString(69705)))
        << notice.toStdString();
    EXPECT_TRUE(notice.contains(QStringLiteral("sdk-keys.conf")) && notice.contains(LoadString(69707)))
        << notice.toStdString();
    EXPECT_TRUE(seen.templateKeyUnavailable);
    EXPECT_TRUE(seen.deviceKeysUnavailable);
    EXPECT_EQ(seen.loaded, 0);
}

TEST(ProgramKeyFiles, AUsableKeyFileOpensTheStoredTemplates) {
    Seen seen;
    ASSERT_NO_FATAL_FAILURE(StartAfterDamage(Damage::None, false, seen));
    EXPECT_TRUE(seen.messages.isEmpty()) << seen.messages.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(seen.templateKeyUnavailable);
    // One template was stored, so a count of 1 means all of it came back, and the next check
    // compares its bytes.
    EXPECT_EQ(seen.loaded, 1);
    EXPECT_TRUE(seen.sameTemplate);
}

} // namespace keyfiletest
