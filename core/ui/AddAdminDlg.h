// Adding an administrator, or changing his password and profile (dialog 287 "관리자 추가"): ID,
// password, confirmation and the profile ("관리자 권한"). What 확인 refuses stays said under the fields
// until the user changes one. On IDOK m_strUserID, m_strPassword (the stored form) and m_nAuthority
// (the profile's nIndex) hold the results.
#pragma once

#include "core/app/AdminAccountsLogic.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CAddAdminDlg : public QDialog {
    Q_OBJECT
  public:
    // With the ID of an existing administrator the dialog changes his password and profile.
    explicit CAddAdminDlg(const QString& presetUserId = QString(), int presetProfile = 0,
                          QWidget* parent = nullptr);

    QLineEdit* IdEdit() const { return m_id; }
    QLineEdit* PasswordEdit() const { return m_password; }
    QLineEdit* ConfirmationEdit() const { return m_confirmation; }
    QComboBox* ProfileCombo() const { return m_profile; }
    // The line under the fields that says what 확인 refused, until the user next changes a field.
    QLabel* MessageLabel() const { return m_message; }

    void accept() override;
    void reject() override;

    QString m_strUserID;
    QString m_strPassword;
    int m_nAuthority = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Focus(AdminField field);
    void ShowComplaint(int stringId);

    CAddAdminLogic m_logic;
    QLineEdit* m_id = nullptr;           // 1373
    QLineEdit* m_password = nullptr;     // 1285
    QLineEdit* m_confirmation = nullptr; // 1374
    QComboBox* m_profile = nullptr;      // 1022
    QLabel* m_message = nullptr;         // what 확인 refused
};
