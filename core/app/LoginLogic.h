// What the login dialog (221) decides: the Enter key in the ID field, and the login button with its
// three attempts, messages and results. Messages go through the prompter.
#pragma once

#include <QString>

class CAppAdmin;

class CLoginLogic {
  public:
    // The dialog's result while it stays open.
    static constexpr int kStaysOpen = -1;
    // Login attempts per dialog.
    static constexpr int kAttempts = 3;

    // Logs the granted administrator into admin.
    explicit CLoginLogic(CAppAdmin& admin);

    // The Enter key in the ID field: true to move the focus to the password; false when the ID is
    // empty (after message 2020; the focus stays on the ID).
    bool EnterInIdField(const QString& userId);

    // The login button: IDOK when the administrator logged in, IDCANCEL when a message box was
    // cancelled, 0 when access is denied for good, kStaysOpen when the dialog stays open (the focus
    // then goes to the ID field).
    int Login(const QString& userId, const QString& password);

    int AttemptsLeft() const { return m_attempts; }

  private:
    // Message 2023 or 2022 with Retry and Cancel.
    static int AskRetry(int stringId);

    CAppAdmin& m_admin;
    int m_attempts = kAttempts;
};
