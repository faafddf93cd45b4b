// The login dialog (221): administrator ID, password, "로그인" and "취소". It ends with IDOK once an
// administrator logged in, IDCANCEL when cancelled, 0 when access was denied.
#pragma once

#include "core/app/LoginLogic.h"

#include <QDialog>

class CAppAdmin;
class QLineEdit;
class QPushButton;

class CLoginDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CLoginDlg(CAppAdmin& admin, QWidget* parent = nullptr);

    QLineEdit* IdEdit() const { return m_id; }
    QLineEdit* PasswordEdit() const { return m_password; }
    QPushButton* LoginButton() const { return m_login; }

    void reject() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void OnLogin();

    CLoginLogic m_logic;
    QLineEdit* m_id = nullptr;       // 1156
    QLineEdit* m_password = nullptr; // 1157
    QPushButton* m_login = nullptr;  // 1158
    QPushButton* m_cancel = nullptr; // 2
};
