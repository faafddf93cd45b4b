// "자료 백업" in the program as it ships, with the backup folder set in the options dialog: a folder
// that cannot be made (a file stands in its path) or cannot be written (read-only, honoured for the
// superuser too) says why in a box and leaves no set; a backup that succeeds says in the status bar
// where the set went. The set goes inside the chosen folder, whether its name ends in a separator or
// not, and the exit's automatic backup of the same day goes beside the manual set, never over it.
#include "ProgramDriver.h"

#include "core/app/DatabaseBackup.h"
#include "core/app/PortaviaApp.h"
#include "core/ui/OptionsDlg.h"
#include "frame/FrameIds.h"
#include "frame/ui/MainFrame.h"
#include "platform/Clock.h"
#include "tests/common/FileRightsHonoured.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSettings>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using e2e::ProgramDriver;

constexpr int kUserBackupDirEdit = 1292; // "기본 백업 폴더"
constexpr int kUseAutoBackupCheck = 1290; // "자동 백업 사용"
constexpr int kAutoBackupDirEdit = 1291;

// The options dialog's backup folder set to `folder` and confirmed; with `automatic` the automatic
// backup at exit is switched on with that folder too.
void SetBackupFolder(ProgramDriver& driver, const QString& folder, const QString& automatic = QString()) {
    driver.OnNextModal([folder, automatic](QWidget* widget) {
        auto* options = qobject_cast<COptionsDlg*>(widget);
        ASSERT_NE(options, nullptr);
        auto* edit = qobject_cast<QLineEdit*>(options->Control(kUserBackupDirEdit));
        ASSERT_NE(edit, nullptr);
        edit->setText(folder);
        if (!automatic.isEmpty()) {
            auto* use = qobject_cast<QCheckBox*>(options->Control(kUseAutoBackupCheck));
            ASSERT_NE(use, nullptr);
            use->click();
            auto* autoEdit = qobject_cast<QLineEdit*>(options->Control(kAutoBackupDirEdit));
            ASSERT_NE(autoEdit, nullptr);
            ASSERT_TRUE(autoEdit->isEnabled());
            autoEdit->setText(automatic);
        }
        options->accept();
    });
    ASSERT_TRUE(driver.ClickMenu(ID_OPTIONS));
    ASSERT_TRUE(driver.WaitForModalSteps());
}

// The day's folder under a backup folder (named with its trailing separator).
QString DayFolder(const QString& backups) {
    return backups + CurrentDateTime().date().toString(QStringLiteral("yyyyMMdd"));
}

// The files of a backup set with their bytes.
QMap<QString, QByteArray> SetFiles(const QString& folder) {
    QMap<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        QFile file(QDir(folder).filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        files.insert(name, file.readAll());
    }
    return files;
}

// What "자료 백업" showed: the messages it asked.
QStringList RunBackup(ProgramDriver& driver) {
    const qsizetype before = driver.prompter.messages.size();
    EXPECT_TRUE(driver.ClickMenu(ID_DATA_BACKUP));
    EXPECT_TRUE(driver.WaitForModalSteps());
    ProgramDriver::Pump(30);
    return driver.prompter.messages.mid(before);
}

TEST(ProgramDataBackup, AFolderThatCannotBeMadeOrWrittenSaysWhyAndASuccessSaysWhere) {
    ProgramDriver driver;
    ASSERT_TRUE(driver.Start());
    CMainFrame& frame = driver.Frame();
    const QDir data(driver.DataFolder().path());

    struct Case {
        const char* name;
        QString backups;
        QString reason;
    };
    // A file where a folder of the path should be.
    QFile blocker(data.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The backup folder there already, but read-only.
    const QString readOnly = data.filePath(QStringLiteral("read-only")) + QLatin1Char('/');
    ASSERT_TRUE(QDir().mkpath(readOnly));
    ASSERT_EQ(::chmod(QFile::encodeName(readOnly).constData(), 0555), 0);
    const Case cases[] = {
        {"a file in the path", blocker.fileName() + QStringLiteral("/backups/"),
         QStringLiteral("백업 폴더를 만들 수 없습니다.")},
        {"a read-only folder", readOnly, QStringLiteral("백업 폴더에 쓸 수 있는 권한이 없습니다.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetBackupFolder(driver, c.backups);
        frame.SetStatusText(QString());
        QStringList shown;
        {
            const FileRightsHonoured asAUser;
            shown = RunBackup(driver);
        }
        ASSERT_EQ(shown.size(), 1) << shown.join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(shown[0].startsWith(QStringLiteral("자료 백업에 실패하였습니다.")))
            << shown[0].toStdString();
        EXPECT_TRUE(shown[0].contains(DayFolder(c.backups))) << shown[0].toStdString();
        EXPECT_TRUE(shown[0].contains(c.reason)) << shown[0].toStdString();
        EXPECT_TRUE(frame.StatusText().isEmpty()) << frame.StatusText().toStdString();
        EXPECT_TRUE(QDir(DayFolder(c.backups)).entryList(QDir::Files).isEmpty());
    }
    driver.Screenshot(&frame, QStringLiteral("backup-failed"));

    // A folder that can be written: the set, and where it went in the status bar.
    const QString backups = data.filePath(QStringLiteral("backups")) + QLatin1Char('/');
    SetBackupFolder(driver, backups);
    EXPECT_TRUE(RunBackup(driver).isEmpty());
    EXPECT_TRUE(QFile::exists(QDir(DayFolder(backups)).filePath(QStringLiteral("Client.mdb"))));
    EXPECT_EQ(frame.StatusText().toStdString(), ("자료를 백업했습니다: " + DayFolder(backups)).toStdString());
    driver.Screenshot(&frame, QStringLiteral("backup-done"));
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// Folders stored by an earlier run with a trailing separator, the automatic backup on: "자료 백업"
// makes the day's set, a user is added, and the exit's backup puts its set beside the manual one.
TEST(ProgramDataBackup, TheExitBackupOfTheDayGoesBesideTheManualSet) {
    ProgramDriver driver;
    const QString backups =
        QDir(driver.DataFolder().path()).filePath(QStringLiteral("backups")) + QLatin1Char('/');
    {
        QSettings settings(driver.SettingsPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Portavia/UserBackupDir"), backups);
        settings.setValue(QStringLiteral("Portavia/UseAutoBackup"), 1);
        settings.setValue(QStringLiteral("Portavia/AutoBackupOption"), 0);
        settings.setValue(QStringLiteral("Portavia/AutoBackupDir"), backups);
    }
    ASSERT_TRUE(driver.Start());
    ASSERT_EQ(theApp.UseAutoBackup, 1);
    EXPECT_TRUE(RunBackup(driver).isEmpty());
    const QString manual = DayFolder(backups);
    const QMap<QString, QByteArray> manualSet = SetFiles(manual);
    ASSERT_TRUE(manualSet.contains(QStringLiteral("PortaviaData.mdb")));
    ASSERT_TRUE(CheckBackupSet(manual));

    ASSERT_TRUE(driver.AddUserThroughSheet(QStringLiteral("5"), QStringLiteral("오후 사용자")));
    EXPECT_EQ(driver.ExitThroughMenu(), 0);

    EXPECT_EQ(SetFiles(manual), manualSet) << "the manual set stays as it was";
    EXPECT_TRUE(CheckBackupSet(manual));
    const QString exitSet = manual + QStringLiteral("_2");
    const QMap<QString, QByteArray> later = SetFiles(exitSet);
    ASSERT_TRUE(later.contains(QStringLiteral("PortaviaData.mdb"))) << "no set beside the manual one";
    EXPECT_NE(later.value(QStringLiteral("PortaviaData.mdb")),
              manualSet.value(QStringLiteral("PortaviaData.mdb")));
    EXPECT_TRUE(CheckBackupSet(exitSet));
}

// Folders chosen in the options dialog without a trailing separator: both sets go inside the
// folder, none beside it.
TEST(ProgramDataBackup, AFolderChosenWithoutSeparatorHoldsTheSets) {
    ProgramDriver driver;
    ASSERT_TRUE(driver.Start());
    CMainFrame& frame = driver.Frame();
    const QString chosen = QDir(driver.DataFolder().path()).filePath(QStringLiteral("chosen"));
    ASSERT_TRUE(QDir().mkpath(chosen));
    SetBackupFolder(driver, chosen, chosen);
    ASSERT_EQ(theApp.UserBackupDir, chosen);
    ASSERT_EQ(theApp.AutoBackupDir, chosen);
    ASSERT_EQ(theApp.UseAutoBackup, 1);

    EXPECT_TRUE(RunBackup(driver).isEmpty());
    const QString inside = DayFolder(chosen + QLatin1Char('/'));
    EXPECT_TRUE(QFile::exists(QDir(inside).filePath(QStringLiteral("Client.mdb"))));
    EXPECT_EQ(frame.StatusText().toStdString(), ("자료를 백업했습니다: " + inside).toStdString());
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
    EXPECT_TRUE(CheckBackupSet(inside + QStringLiteral("_2")));
    EXPECT_TRUE(QFile::exists(QDir(inside + QStringLiteral("_2")).filePath(QStringLiteral("Client.mdb"))));
    EXPECT_EQ(QDir(driver.DataFolder().path()).entryList({QStringLiteral("chosen?*")}, QDir::AllEntries),
              QStringList())
        << "nothing beside the chosen folder";
}

} // namespace
