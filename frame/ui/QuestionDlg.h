// The question box with a "don't ask again" check box (dialog 406): message 1604, check box 1016,
// "예" (1) and "아니오" (2). Closing counts as "아니오".
#pragma once

#include "core/ui/ThemedDialog.h"

class QCheckBox;
class QLabel;
class QPushButton;
struct CQuestionRequest;

class CQuestionDlg : public CThemedDialog {
    Q_OBJECT
  public:
    explicit CQuestionDlg(QWidget* parent = nullptr);

    // Set by the caller before the dialog opens.
    QString m_strMessage;
    QString m_strCheckText;
    QString m_strCaption; // empty: "Portavia" and the version
    // Read back when the dialog closes.
    int m_bDontAskAgain = 0;
    QString m_strAnswer;

    QLabel* MessageControl() const { return m_message; }
    QCheckBox* CheckControl() const { return m_check; }
    QPushButton* YesButton() const { return m_yes; }
    QPushButton* NoButton() const { return m_no; }

    void done(int result) override;
    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QLabel* m_message = nullptr;  // 1604
    QCheckBox* m_check = nullptr; // 1016
    QPushButton* m_yes = nullptr; // 1
    QPushButton* m_no = nullptr;  // 2
};

// Lets AskQuestion show CQuestionDlg over the parent (the main window).
void InstallQuestionDialog(QWidget* parent);
