// The options dialog on screen (offscreen platform): controls, enable states and the buttons.
#include "core/ui/OptionsDlg.h"

#include "core/app/AdminRights.h"

#include "tests/core/settings/SettingsTestSupport.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Gives null when the id names no control or one that is not a button. Callers click the result
// unchecked, so they pass only ids of buttons.
QAbstractButton* Button(COptionsDlg& dlg, int id) {
    return qobject_cast<QAbstractButton*>(dlg.Control(id));
}

// Searches by role and not by caption, so the label's language does not matter. The first button
// of the role wins, and null comes back when there is none.
QPushButton* DialogButton(COptionsDlg& dlg, QDialogButtonBox::ButtonRole role) {
    for (QAbstractButton* button : dlg.findChild<QDialogButtonBox*>()->buttons()) {
        if (dlg.findChild<QDialogButtonBox*>()->buttonRole(button) == role) {
            return qobject_cast<QPushButton*>(button);
        }
    }
    return nullptr;
}

} // namespace

class OptionsDlgTest : public SettingsTest {
  protected:
    // The settings must be loaded and the rights given before a test builds its dialog, since the
    // dialog takes what it shows from theApp. A failed assertion here keeps the test body from
    // running.
    void SetUp() override {
        SettingsTest::SetUp();
        ASSERT_TRUE(OpenMain());
        theApp.LoadSettings();
        // The options command is an administrator's with the options right; this one has them all.
        theApp.m_nManageAuthority = kAllRights;
    }
};

TEST_F(OptionsDlgTest, AutomaticBackupControlsFollowTheirCheck) {
    COptionsDlg dlg;
    const int dependent[] = {IDC_AUTO_BACKUP_DIR,    IDC_BROWSE_AUTO_BACKUP, IDC_AUTO_BACKUP_LABEL1,
                             IDC_AUTO_BACKUP_LABEL2, IDC_AUTO_BACKUP_LABEL3, IDC_BACKUP_BY_DAY,
                             IDC_BACKUP_BY_MONTH};
    // The click that ends each round flips the check for the next one, so the rounds see off, on
    // and off again. This relies on the check being off at first. The user backup controls must
    // stay enabled throughout.
    for (const bool expected : {false, true, false}) {
        for (const int id : dependent) {
            ASSERT_NE(dlg.Control(id), nullptr) << id;
            EXPECT_EQ(dlg.Control(id)->isEnabled(), expected) << id;
        }
        EXPECT_TRUE(dlg.Control(IDC_USER_BACKUP_DIR)->isEnabled());
        EXPECT_TRUE(dlg.Control(IDC_BROWSE_USER_BACKUP)->isEnabled());
        Button(dlg, IDC_USE_AUTO_BACKUP)->click();
    }
}

TEST_F(OptionsDlgTest, ShowsTheSettingsAndKeepsLaterControlsDisabled) {
    // Set before the dialog is built, because the checks below expect its controls to be filled
    // from these values: option 1 selects the month button, not the day button.
    theApp.AutoBackupOption = 1;
    theApp.MifareType = 1;
    theApp.UseAccessGroupEx = 1;
    COptionsDlg dlg;
    EXPECT_TRUE(Button(dlg, IDC_BACKUP_BY_MONTH)->isChecked());
    EXPECT_FALSE(Button(dlg, IDC_BACKUP_BY_DAY)->isChecked());
    EXPECT_TRUE(Button(dlg, IDC_MIFARE_TERMINAL)->isChecked());
    EXPECT_TRUE(Button(dlg, IDC_ACCESS_GROUP_EX)->isChecked());
    EXPECT_EQ(qobject_cast<QLineEdit*>(dlg.Control(IDC_USER_BACKUP_DIR))->text(), GetProgramFilePath());
    // The extended access group box was found checked above and is disabled here: the setting is
    // visible but cannot be clicked off.
    for (const int id : {IDC_LOCK_DEVICE, IDC_LOCK_PASSWORD, IDC_TEMPLATE_ENCRYPTION, IDC_CHANGE_KEY,
                         IDC_AGREEMENT, IDC_ISO_TEMPLATE, IDC_ACCESS_GROUP_EX}) {
        EXPECT_FALSE(dlg.Control(id)->isEnabled()) << id;
    }
}

TEST_F(OptionsDlgTest, ClicksRunTheHandlersAndOkStores) {
    COptionsDlg dlg;
    // The answer is queued first because click() runs the handler before it returns. With No, the
    // box must end up unchecked.
    m_prompter.AnswerMessage(IDNO);
    Button(dlg, IDC_ACCESS_GROUP_EX)->click();
    EXPECT_FALSE(Button(dlg, IDC_ACCESS_GROUP_EX)->isChecked());

    m_prompter.AnswerChooser(QStringLiteral("/chosen"));
    Button(dlg, IDC_BROWSE_USER_BACKUP)->click();
    EXPECT_EQ(qobject_cast<QLineEdit*>(dlg.Control(IDC_USER_BACKUP_DIR))->text(), QStringLiteral("/chosen"));

    Button(dlg, IDC_SYNC_TIME)->click();
    Button(dlg, IDC_MIFARE_TERMINAL)->click();
    DialogButton(dlg, QDialogButtonBox::AcceptRole)->click();
    EXPECT_EQ(dlg.result(), IDOK);
    EXPECT_EQ(theApp.SyncTime, 1);
    EXPECT_EQ(theApp.MifareType, 1);
    EXPECT_EQ(theApp.UserBackupDir, QStringLiteral("/chosen"));
    // The value is checked in theApp and in the profile, as it could reach one without the other.
    EXPECT_EQ(ProfileValue("UserBackupDir").toString(), QStringLiteral("/chosen"));
}

TEST_F(OptionsDlgTest, CancelStoresNothing) {
    COptionsDlg dlg;
    Button(dlg, IDC_SYNC_TIME)->click();
    DialogButton(dlg, QDialogButtonBox::RejectRole)->click();
    EXPECT_EQ(dlg.result(), IDCANCEL);
    EXPECT_EQ(theApp.SyncTime, 0);
    // Asks for absence, not for 0: a stored 0 would be a valid value and fail here.
    EXPECT_FALSE(ProfileValue("UseAutoBackup").isValid());
}

// Writes a picture of the dialog for a person to look at: PORTAVIA_SCREENSHOT_DIR=<folder>.
TEST_F(OptionsDlgTest, Screenshot) {
    const QString folder = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
    if (folder.isEmpty()) {
        GTEST_SKIP() << "PORTAVIA_SCREENSHOT_DIR not set";
    }
    // Turned on so that the picture shows the automatic backup controls enabled.
    theApp.UseAutoBackup = 1;
    COptionsDlg dlg;
    dlg.show();
    EXPECT_TRUE(dlg.grab().save(QDir(folder).filePath(QStringLiteral("OptionsDlg.png"))));
}
