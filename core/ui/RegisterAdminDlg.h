// Registration of the first administrator (dialog 360 "시스템 관리자 등록"): ID, password and its
// confirmation. On IDOK m_strUserID and m_strPassword (the stored form) hold the results.
#pragma once

#include "core/app/AdminAccountsLogic.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

class CRegisterAdminDlg : public QDialog {
    Q_OBJECT
  public:
    // With a preset ID the ID field shows it and cannot be edited.
    explicit CRegisterAdminDlg(const QString& presetUserId = QString(), QWidget* parent = nullptr);

    QLineEdit* IdEdit() const { return m_id; }
    QLineEdit* PasswordEdit() const { return m_password; }
    QLineEdit* ConfirmationEdit() const { return m_confirmation; }
    QPushButton* OkButton() const { return m_ok; }

    void accept() override;
    void reject() override;

    QString m_strUserID;
    QString m_strPassword;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Focus(AdminField field);

    CRegisterAdminLogic m_logic;
    QLineEdit* m_id = nullptr;           // 1373
    QLineEdit* m_password = nullptr;     // 1285
    QLineEdit* m_confirmation = nullptr; // 1374
    QPushButton* m_ok = nullptr;
};
