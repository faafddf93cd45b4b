// Dialog 269 "잠금 비밀번호 변경" and the two reset-code dialogs it offers: 270 (read a locked
// device's challenge and save it) and 271 (write the reset code sent back).
#pragma once

#include "core/ui/ThemedDialog.h"
#include "frame/ResetCodes.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class CLockPasswordDlg : public CThemedDialog {
    Q_OBJECT
  public:
    explicit CLockPasswordDlg(QWidget* parent = nullptr);
    ~CLockPasswordDlg() override;

    QLineEdit* OldEdit() const { return m_old; }
    QLineEdit* NewEdit() const { return m_new; }
    QLineEdit* ConfirmEdit() const { return m_confirm; }
    QPushButton* ChangeButton() const { return m_change; }

  private:
    void OnChange();

    QLineEdit* m_old = nullptr;     // 258
    QLineEdit* m_new = nullptr;     // 198
    QLineEdit* m_confirm = nullptr; // 199
    QPushButton* m_change = nullptr; // 302
};

// What the two reset-code dialogs share: the device list, the code display.
class CResetCodeDlgBase : public CThemedDialog {
    Q_OBJECT
  public:
    QComboBox* DeviceCombo() const { return m_devices; }
    QPlainTextEdit* CodeEdit() const { return m_code; }
    QLabel* Hint() const { return m_hint; }
    QPushButton* ActionButton() const { return m_action; }
    const ResetCode& Code() const { return m_codeBytes; }

  protected:
    CResetCodeDlgBase(bool forReset, int titleId, int actionId, int hintId, QWidget* parent);
    CDeviceRecord* SelectedDevice() const;
    void ShowCode();
    // Enables the list and the action buttons when it holds devices.
    void EnableByList(QPushButton* second);

    QLabel* m_deviceLabel = nullptr; // 375
    QComboBox* m_devices = nullptr;  // 1163
    QPushButton* m_action = nullptr; // 343
    QPlainTextEdit* m_code = nullptr; // 372
    QLabel* m_hint = nullptr;        // 407
    ResetCode m_codeBytes{};
};

class CResetCodeDlg : public CResetCodeDlgBase {
    Q_OBJECT
  public:
    explicit CResetCodeDlg(QWidget* parent = nullptr);
    QPushButton* SaveButton() const { return m_save; }

  private:
    void OnRead();
    void OnSave();
    QPushButton* m_save = nullptr; // 380
};

class CPasswordResetDlg : public CResetCodeDlgBase {
    Q_OBJECT
  public:
    explicit CPasswordResetDlg(QWidget* parent = nullptr);
    QPushButton* WriteButton() const { return m_write; }
    const QString& FilePath() const { return m_path; }

  private:
    void OnOpen();
    void OnWrite();
    void OnDeviceChanged();
    QPushButton* m_write = nullptr; // 1
    QString m_path;
};
