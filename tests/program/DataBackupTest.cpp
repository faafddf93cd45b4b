// "자료 백업" in the program as it ships, with the backup folder set in the options dialog: a folder
// that cannot be made (a file stands in its path) or cannot be written (read-only, honoured for the
// superuser too) says why in a box and leaves no set; a backup that succeeds says in the status bar
// where the set went.
#include "ProgramDriver.h"

#include "core/ui/OptionsDlg.h"
#include "frame/FrameIds.h"
#include "frame/ui/MainFrame.h"
#include "platform/Clock.h"
#include "tests/common/FileRightsHonoured.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using e2e::ProgramDriver;

constexpr int kUserBackupDirEdit = 1292; // "기본 백업 폴더"

// The options dialog's backup folder set to `folder` and confirmed.
void SetBackupFolder(ProgramDriver& driver, const QString& folder) {
    driver.OnNextModal([folder](QWidget* widget) {
        auto* options = qobject_cast<COptionsDlg*>(widget);
        ASSERT_NE(options, nullptr);
        auto* edit = qobject_cast<QLineEdit*>(options->Control(kUserBackupDirEdit));
        ASSERT_NE(edit, nullptr);
        edit->setText(folder);
        options->accept();
    });
    ASSERT_TRUE(driver.ClickMenu(ID_OPTIONS));
    ASSERT_TRUE(driver.WaitForModalSteps());
}

// The day's folder under a backup folder.
QString DayFolder(const QString& backups) {
    return backups + CurrentDateTime().date().toString(QStringLiteral("yyyyMMdd"));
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
    // The day's folder there already, but read-only.
    const QString readOnly = data.filePath(QStringLiteral("read-only")) + QLatin1Char('/');
    ASSERT_TRUE(QDir().mkpath(DayFolder(readOnly)));
    ASSERT_EQ(::chmod(QFile::encodeName(DayFolder(readOnly)).constData(), 0555), 0);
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

} // namespace
