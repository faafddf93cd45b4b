// Small helpers shared by the administrator dialogs.
#pragma once

class QDialog;
class QEvent;
class QFormLayout;
class QLineEdit;
class QPushButton;

// String ids of the texts that several administrator dialogs show.
inline constexpr int kIdsAdminId = 63100;              // "관리자 ID"
inline constexpr int kIdsPassword = 63101;             // "비밀번호"
inline constexpr int kIdsPasswordConfirmation = 63102; // "비밀번호 확인"
inline constexpr int kIdsOk = 64022;                   // "확인"
inline constexpr int kIdsCancel = 64023;               // "취소"

// Whether the event is a press of Enter or Return.
bool IsEnterKeyPress(QEvent* event);

// The ID, password and confirmation edits of a dialog that registers an administrator, in a form.
struct AdminCredentialEdits {
    QLineEdit* id;
    QLineEdit* password;
    QLineEdit* confirmation;
    QFormLayout* form;
};
// Makes the three edits (object names "1373", "1285", "1374") and their rows of the form.
AdminCredentialEdits AddAdminCredentialEdits(QDialog* dialog);
// Puts the form above OK and Cancel (wired to accept and reject); the ID edit and the password edit
// send their key events to the dialog. Returns the OK button.
QPushButton* LayOutAdminDialog(QDialog* dialog, const AdminCredentialEdits& edits);
