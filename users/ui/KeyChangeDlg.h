// Dialog 353 "암호화 키 변경": a new template key typed twice (password edits 199 and 198).
#pragma once

#include <QByteArray>
#include <QDialog>

class QLineEdit;
class QPushButton;

class CKeyChangeDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CKeyChangeDlg(QWidget* parent = nullptr);
    ~CKeyChangeDlg() override;

    QLineEdit* KeyEdit() const { return m_key; }
    QLineEdit* ConfirmationEdit() const { return m_confirmation; }
    QPushButton* OkButton() const { return m_ok; }

    // The accepted key's bytes; the dialog keeps no copy afterwards.
    QByteArray TakeKey();

    void accept() override;
    void reject() override;

  private:
    void ClearEdits();

    QLineEdit* m_key = nullptr;          // 199
    QLineEdit* m_confirmation = nullptr; // 198
    QPushButton* m_ok = nullptr;
    QByteArray m_keyBytes;
};

// Lets AskTemplateKey of the program's user list run this dialog.
void InstallKeyChangeDialog();
