// The consent form's two dialogs: 430 shows the finished text and asks for agreement (the fingerprint
// page runs it before the first scan while template encryption is on); 429 edits the nine values
// with a live preview and saves and sends them (the options dialog opens it).
#pragma once

#include "users/AgreementForm.h"

#include <QDialog>

#include <array>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class CAgreementDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CAgreementDlg(QWidget* parent = nullptr);

    // Loads the values; without manager data box 40219 and IDCANCEL (nothing shown). Otherwise the
    // text is shown: IDOK for "동의", IDCANCEL for "취소".
    int DoModal();
    // Loads and composes without running the dialog: false when it cannot be shown (box 40219).
    bool Prepare();

    int LoadAgreementOptions() { return m_form.LoadAgreementOptions(); }
    void ComposeText();

    CAgreementForm& Form() { return m_form; }
    QPlainTextEdit* TextView() const { return m_text; }

  private:
    CAgreementForm m_form;
    QPlainTextEdit* m_text;
};

class CAgreementEditDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CAgreementEditDlg(QWidget* parent = nullptr);

    int DoModal();

    int LoadAgreementOptions();
    void ComposeText();
    // Button 1051: saves, writes the file and sends it; closes with OK when that finished.
    void OnSaveAndSend();

    CAgreementForm& Form() { return m_form; }
    // The edit of the k-th value (order of AgreementValues).
    QLineEdit* Edit(int k) const { return m_edits[size_t(k)]; }
    QPlainTextEdit* Preview() const { return m_preview; }

  private:
    void OnEditChanged();

    CAgreementForm m_form;
    std::array<QLineEdit*, AgreementValues::kCount> m_edits{};
    QPlainTextEdit* m_preview;
    QPushButton* m_send;
    QPushButton* m_close;
    bool m_filling = false;
};

// The consent dialog over a parent: IDOK when the user agreed. Other parts (the fingerprint page)
// call this.
int RunAgreementDialog(QWidget* parent);
// Lets the options dialog open the editor.
void InstallAgreementDialogs();
