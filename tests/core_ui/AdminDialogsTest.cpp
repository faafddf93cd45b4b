// The administrator dialogs on the offscreen platform: Enter and focus rules, ID fields, the list.
#include "../core/admin/AdminTestSupport.h"

#include "core/StringTable.h"
#include "core/ui/AddAdminDlg.h"
#include "core/ui/AdminAccountsDlg.h"
#include "core/ui/LoginDlg.h"
#include "core/ui/RegisterAdminDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

namespace {

// Sends key events and button clicks straight to the login, register, add and account-list
// dialogs, then checks focus, visibility, result codes and stored rows. No test enters a dialog's
// own modal loop: each dialog is a local object, and the effects are read right after the event.
// Answers to message boxes are given to m_prompter before the action that raises them, while
// status messages are collected in m_status. The account tests also read tb_admin to tell what was
// stored from what was only changed on screen.
void Press(QWidget* widget, int key, const QString& text = QString()) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

// The edits take the character from the event's text, so one key code serves for everything but
// the space.
void Type(QWidget* widget, const QString& text) {
    for (QChar c : text) {
        Press(widget, c == QLatin1Char(' ') ? Qt::Key_Space : Qt::Key_unknown, QString(c));
    }
}

class AdminDialogsTest : public AdminTest {
  protected:
    CAppAdmin m_admin;
};

TEST_F(AdminDialogsTest, LoginEnterInTheIdField) {
    CLoginDlg dialog(m_admin);
    dialog.show();
    ASSERT_EQ(dialog.focusWidget(), dialog.IdEdit());
    // Must come before the key press, as the message is raised and answered inside it.
    m_prompter.AnswerMessage(IDOK);
    Press(dialog.IdEdit(), Qt::Key_Return);
    EXPECT_EQ(m_prompter.Messages(), QStringList{LoadString(2020)});
    EXPECT_EQ(dialog.focusWidget(), dialog.IdEdit());
    EXPECT_TRUE(dialog.isVisible());

    dialog.IdEdit()->setText(QStringLiteral("admin"));
    // Key_Enter is the keypad's key and Key_Return the main one; the test uses one of each.
    Press(dialog.IdEdit(), Qt::Key_Enter);
    EXPECT_EQ(dialog.focusWidget(), dialog.PasswordEdit());
    // The one message is still that of the empty ID above.
    EXPECT_EQ(m_prompter.asked.size(), 1u) << "no message for a filled ID";
}

TEST_F(AdminDialogsTest, LoginEnterElsewherePressesLogin) {
    AddAdmin(QStringLiteral("admin"), MakeStoredPassword(QStringLiteral("pw")));
    CLoginDlg dialog(m_admin);
    dialog.show();
    // On "취소" Enter still logs in: with an empty ID that is message 2020 and the focus back on the ID.
    m_prompter.AnswerMessage(IDOK);
    // Relies on the cancel button being the second one that findChildren returns.
    Press(dialog.findChildren<QPushButton*>().at(1), Qt::Key_Return);
    EXPECT_EQ(m_prompter.Messages(), QStringList{LoadString(2020)});
    EXPECT_EQ(dialog.focusWidget(), dialog.IdEdit());

    dialog.IdEdit()->setText(QStringLiteral("admin"));
    dialog.PasswordEdit()->setText(QStringLiteral("pw"));
    dialog.PasswordEdit()->setFocus();
    Press(dialog.PasswordEdit(), Qt::Key_Return);
    EXPECT_EQ(dialog.result(), IDOK);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(m_admin.m_nManageAuthority, -1);
}

TEST_F(AdminDialogsTest, LoginWrongPasswordKeepsTheDialogAndFocusesTheId) {
    AddAdmin(QStringLiteral("admin"), MakeStoredPassword(QStringLiteral("pw")));
    CLoginDlg dialog(m_admin);
    dialog.show();
    dialog.IdEdit()->setText(QStringLiteral("admin"));
    // Differs from the stored password in case only, so the comparison has to be case-sensitive.
    dialog.PasswordEdit()->setText(QStringLiteral("PW"));
    dialog.PasswordEdit()->setFocus();
    // IDRETRY keeps the dialog open for another try; IDCANCEL, given below, closes it with that
    // result.
    m_prompter.AnswerMessage(IDRETRY);
    dialog.LoginButton()->click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.focusWidget(), dialog.IdEdit());
    m_prompter.AnswerMessage(IDCANCEL);
    dialog.LoginButton()->click();
    EXPECT_EQ(dialog.result(), IDCANCEL);
    // The outer parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    EXPECT_EQ(m_prompter.Messages(), (QStringList{LoadString(2022), LoadString(2022)}));
}

TEST_F(AdminDialogsTest, IdFieldsTakeLettersAndDigitsOnly) {
    CLoginDlg login(m_admin);
    CRegisterAdminDlg reg;
    CAddAdminDlg add;
    // All three dialogs must filter alike, both for typed keys and for pasted text.
    for (QLineEdit* edit : {login.IdEdit(), reg.IdEdit(), add.IdEdit()}) {
        Type(edit, QStringLiteral("ad min'\"1"));
        EXPECT_EQ(edit->text(), QStringLiteral("admin1"));
        // Hangul counts as letters and is appended to what is there.
        Type(edit, QStringLiteral("관리"));
        EXPECT_EQ(edit->text(), QStringLiteral("admin1관리"));
        edit->clear();
        // A paste made up only of refused characters must leave the field empty.
        QApplication::clipboard()->setText(QStringLiteral(" "));
        edit->paste();
        QApplication::clipboard()->setText(QStringLiteral("'"));
        edit->paste();
        EXPECT_EQ(edit->text(), QString());
        // Of 11 characters the two spaces and the quote are dropped; the cursor ends behind the
        // remaining 8.
        QApplication::clipboard()->setText(QStringLiteral("ab cd'관리자 9"));
        edit->paste();
        EXPECT_EQ(edit->text(), QStringLiteral("abcd관리자9"));
        EXPECT_EQ(edit->cursorPosition(), edit->text().size());
        EXPECT_EQ(edit->maxLength(), 200);
    }
    // Passwords take any character.
    Type(login.PasswordEdit(), QStringLiteral("a b'"));
    EXPECT_EQ(login.PasswordEdit()->text(), QStringLiteral("a b'"));
}

TEST_F(AdminDialogsTest, RegisterAndAddMoveTheFocusOnEnter) {
    CRegisterAdminDlg reg;
    reg.show();
    EXPECT_EQ(reg.focusWidget(), reg.IdEdit());
    Press(reg.IdEdit(), Qt::Key_Return);
    EXPECT_EQ(reg.focusWidget(), reg.PasswordEdit());
    Press(reg.PasswordEdit(), Qt::Key_Return);
    EXPECT_EQ(reg.focusWidget(), reg.ConfirmationEdit());
    EXPECT_TRUE(reg.isVisible());

    // With an ID given the field is locked, so the focus starts on the password.
    CRegisterAdminDlg preset(QStringLiteral("first"));
    preset.show();
    EXPECT_FALSE(preset.IdEdit()->isEnabled());
    EXPECT_EQ(preset.IdEdit()->text(), QStringLiteral("first"));
    EXPECT_EQ(preset.focusWidget(), preset.PasswordEdit());
    preset.PasswordEdit()->setText(QStringLiteral("pw"));
    preset.ConfirmationEdit()->setText(QStringLiteral("pw"));
    // Enter in the last field submits, unlike in the two before it.
    Press(preset.ConfirmationEdit(), Qt::Key_Return);
    EXPECT_EQ(preset.result(), IDOK);
    EXPECT_EQ(preset.m_strUserID, QStringLiteral("first"));
    // Verified instead of compared as text, so the test does not depend on the stored form.
    EXPECT_TRUE(VerifyStoredPassword(QStringLiteral("pw"), preset.m_strPassword));

    AddAdmin(QStringLiteral("boss"), MakeStoredPassword(QStringLiteral("a")));
    // The profile passed here decides which combo entry is preselected.
    CAddAdminDlg add(QStringLiteral("boss"), kReadOnlyProfile);
    add.show();
    EXPECT_FALSE(add.IdEdit()->isEnabled());
    EXPECT_EQ(add.ProfileCombo()->count(), 2);
    EXPECT_EQ(add.ProfileCombo()->currentText(), QStringLiteral("열람 사용자"));
    EXPECT_EQ(add.focusWidget(), add.PasswordEdit());
    // Both fields are still empty: Enter only moves on, and nothing is checked before the combo.
    Press(add.PasswordEdit(), Qt::Key_Return);
    Press(add.ConfirmationEdit(), Qt::Key_Return);
    EXPECT_EQ(add.focusWidget(), add.ProfileCombo());
    // Mismatch: status 2193 and the focus on the password.
    add.PasswordEdit()->setText(QStringLiteral("x"));
    Press(add.ProfileCombo(), Qt::Key_Return);
    EXPECT_TRUE(add.isVisible());
    EXPECT_EQ(add.focusWidget(), add.PasswordEdit());
    // A single ID for the whole test also shows that the earlier steps raised no status.
    EXPECT_EQ(m_status.ids, std::vector<int>{2193});
}

TEST_F(AdminDialogsTest, AccountListButtonsAndClose) {
    AddAdmin(QStringLiteral("boss"), MakeStoredPassword(QStringLiteral("a")));
    AddAdmin(QStringLiteral("viewer"), MakeStoredPassword(QStringLiteral("b")), kReadOnlyProfile);
    CAdminAccountsDlg dialog;
    dialog.show();
    ASSERT_EQ(dialog.Model()->rowCount(), 2);
    EXPECT_EQ(dialog.Model()->index(0).data().toString(), QStringLiteral("boss (관리자)"));
    // No row is current yet, and both buttons need one.
    EXPECT_FALSE(dialog.ChangeButton()->isEnabled());
    EXPECT_FALSE(dialog.DeleteButton()->isEnabled());
    dialog.List()->setCurrentIndex(dialog.Model()->index(1));
    EXPECT_TRUE(dialog.ChangeButton()->isEnabled());
    EXPECT_TRUE(dialog.DeleteButton()->isEnabled());

    // Every master unchecked: 2196 and the dialog stays.
    dialog.Model()->setData(dialog.Model()->index(0), Qt::Unchecked, Qt::CheckStateRole);
    dialog.CloseButton()->click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(m_status.ids, std::vector<int>{2196});
    // Escape closes without storing.
    Press(dialog.List(), Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    // The unchecked box lived in the model alone; the row still holds 1.
    EXPECT_EQ(Query("SELECT bActive FROM tb_admin WHERE strUserID='boss'"), "1");

    CAdminAccountsDlg again;
    again.show();
    // Allowed, since "boss" stays an active master; closing by the button then stores the change.
    again.Model()->setData(again.Model()->index(1), Qt::Unchecked, Qt::CheckStateRole);
    again.CloseButton()->click();
    EXPECT_EQ(again.result(), IDOK);
    // Each element is the ID with its bActive digit behind it, joined by group_concat's default
    // comma.
    EXPECT_EQ(Query("SELECT group_concat(strUserID || bActive) FROM tb_admin"), "boss1,viewer0");
}

} // namespace
