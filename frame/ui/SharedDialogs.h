// Small modal dialogs shared by windows of several areas: renaming an entry (238), questions for
// many items at once (188 and 166) and a borderless list over a cell (228).
#pragma once

#include "core/ui/ThemedDialog.h"

#include <map>

class QGroupBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

// Dialog 238 "이름 변경": the caller puts the current name in m_strName. OK trims the spaces around
// the edited name, writes it back and ends with 1; Cancel ends with 2.
class CRenameDlg : public CThemedDialog {
    Q_OBJECT
  public:
    static constexpr int kMaxNameLength = 255;

    explicit CRenameDlg(QWidget* parent = nullptr);

    QString m_strName;

    QLineEdit* NameEdit() const { return m_edit; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }

    void accept() override;
    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QGroupBox* m_group = nullptr;    // 322
    QLineEdit* m_edit = nullptr;     // 321
    QPushButton* m_ok = nullptr;     // 1
    QPushButton* m_cancel = nullptr; // 2
};

// A question for many items at once: the message in a read-only edit (1223) that never takes the
// focus or shows a caret, and the buttons 315, 1, 8, 7 and 2. Each button ends the dialog with its
// result; closing gives the result of 2.
class CManyItemsQuestionDlg : public CThemedDialog {
    Q_OBJECT
  public:
    QString m_strMessage;

    QPlainTextEdit* MessageEdit() const { return m_message; }
    // The button of a control id (315, 1, 8, 7 or 2).
    QPushButton* Button(int id) const;

    void reject() override;

  protected:
    // captionId and the five button text ids, in the order 315, 1, 8, 7, 2.
    CManyItemsQuestionDlg(QWidget* parent, int captionId, const int (&buttonTextIds)[5],
                          int (*resultOf)(int button));
    void showEvent(QShowEvent* event) override;

  private:
    QPlainTextEdit* m_message = nullptr;
    std::map<int, QPushButton*> m_buttons;
    int (*m_resultOf)(int button);
};

// Dialog 188 "Portavia Software": 1 gives 1, 315 gives 99, 7 gives 7, 8 gives -1, 2 and closing 2.
class CConfirmAllDlg : public CManyItemsQuestionDlg {
    Q_OBJECT
  public:
    explicit CConfirmAllDlg(QWidget* parent = nullptr);
};

// Dialog 166 "지문데이터 확인": 1 gives 1, 315 gives 2, 7 gives 16, 8 gives 32, 2 and closing 256.
class CTemplateOverwriteDlg : public CManyItemsQuestionDlg {
    Q_OBJECT
  public:
    explicit CTemplateOverwriteDlg(QWidget* parent = nullptr);
};

// Dialog 228: a borderless list (1184) that covers the caller's rectangle in screen coordinates.
// The caller fills and reads the list; Enter ends with 1, Escape with 2.
class CPopupListDlg : public CThemedDialog {
    Q_OBJECT
  public:
    explicit CPopupListDlg(QWidget* parent = nullptr);

    int m_nLeft = 0;
    int m_nTop = 0;
    int m_nRight = 0;
    int m_nBottom = 0;

    QListWidget* List() const { return m_list; }

    void accept() override;
    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QListWidget* m_list = nullptr; // 1184
};
