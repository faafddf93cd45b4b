// The card layout dialogs: 214 the reader smart-card layout drawn on a 1K card (`CCardLayoutDlg`),
// 426 the terminal Mifare layout words (`CMifareLayoutSetupDlg`) and 427 the layout the current
// device holds (`CMifareLayoutDlg`). Their rules live in cards/CardLayoutDlgLogic.h.
#pragma once

#include "cards/CardLayoutDlgLogic.h"
#include "core/ui/ThemedDialog.h"

#include <array>

class CMQLayoutEditor;
class QComboBox;
class QLineEdit;
class QPushButton;
struct CardViewDialogs;

class CCardLayoutDlg : public CThemedDialog {
    Q_OBJECT
  public:
    // layout: the caller's current layout; OK leaves the drawn one in Layout().
    explicit CCardLayoutDlg(const ReaderLayoutBytes& layout, QWidget* parent = nullptr);

    ReaderLayoutBytes Layout() const { return m_logic.Layout(); }
    CCardLayoutDlgLogic& Logic() { return m_logic; }
    CMQLayoutEditor* Editor() const { return m_editor; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }
    QPushButton* ApplyButton() const { return m_apply; }

    void accept() override;

  private:
    // The controls' enabled state from the rules, after every step.
    void ApplyControls();
    void OnApplyToOthers();

    CCardLayoutDlgLogic m_logic;
    CMQLayoutEditor* m_editor = nullptr;
    QPushButton* m_apply = nullptr;  // 1051
    QPushButton* m_ok = nullptr;     // IDOK
    QPushButton* m_cancel = nullptr; // IDCANCEL
};

class CMifareLayoutSetupDlg : public CThemedDialog {
    Q_OBJECT
  public:
    // config: a copy of the card view's Mifare configuration; OK leaves the chosen words in Layout().
    explicit CMifareLayoutSetupDlg(const MifareConfigBytes& config, QWidget* parent = nullptr);

    TerminalLayout Layout() const { return m_logic.Layout(); }
    CMifareLayoutSetupLogic& Logic() { return m_logic; }
    QComboBox* HeaderList() const { return m_header; } // 1022
    QComboBox* CountList() const { return m_count; }   // 1246
    QComboBox* SizeList() const { return m_size; }     // 1082
    // Start block fields of templates 1-4 (1026, 1028, 1027, 1029).
    QLineEdit* StartField(int i) const { return m_starts[static_cast<size_t>(i)]; }
    QPushButton* DefaultsButton() const { return m_defaults; }
    QPushButton* ApplyButton() const { return m_apply; }
    QPushButton* OkButton() const { return m_ok; }

    void accept() override;

  private:
    // The logic's values into the controls.
    void ShowValues();

    CMifareLayoutSetupLogic m_logic;
    QComboBox* m_header = nullptr;
    QComboBox* m_count = nullptr;
    QComboBox* m_size = nullptr;
    std::array<QLineEdit*, 4> m_starts{};
    QPushButton* m_defaults = nullptr; // 1052
    QPushButton* m_apply = nullptr;    // 1051
    QPushButton* m_ok = nullptr;
};

class CMifareLayoutDlg : public CThemedDialog {
    Q_OBJECT
  public:
    // Reads the current device's layout on opening (models 8 and 17).
    explicit CMifareLayoutDlg(QWidget* parent = nullptr);

    // The read-only fields in their order: 1084 header block, 1246 template count, 1082 template
    // size, 1026, 1028, 1027, 1029 start blocks 1-4.
    QLineEdit* Field(int i) const { return m_fields[static_cast<size_t>(i)]; }
    QPushButton* CloseButton() const { return m_close; }

  private:
    std::array<QLineEdit*, 7> m_fields{};
    QPushButton* m_close = nullptr;
};

// The layout command's two dialogs into the card view's dialog set, the layout view behind the
// parameter views' "Mifare 레이아웃 보기" buttons.
void InstallCardLayoutDialogs(CardViewDialogs& dialogs);
