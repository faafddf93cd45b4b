// The Wiegand format wizards. CWiegandProperty edits a reader's WiegandSettings in five pages (kind
// with ABA Track II, bit grid, parity coverage, fixed values, signal and failure options);
// CTQWiegandProperty edits a terminal's 300-byte Wiegand block in four (no ABA Track II, no options).
// Both edit the record in place; DoModal gives 12325 on Finish, and a caller that treats Cancel as
// "no change" restores its own copy.
#pragma once

#include "devconfig/WiegandGrid.h"
#include "devconfig/ui/WiegandBitButton.h"

#include <QWizard>
#include <QWizardPage>

#include <array>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

class CWiegandSheet;

constexpr int kWiegandWizardFinish = 12325;

// A page of the wizards: set active when shown, killed when left (either way).
class CWiegandPage : public QWizardPage {
    Q_OBJECT
  public:
    explicit CWiegandPage(CWiegandSheet* sheet);
    // The record the sheet handed over (the sheet's set-format).
    virtual void SetFormat() {}
    virtual void OnSetActive() {}
    virtual void OnKillActive() {}
    // The page is shown for the first time in this run of the wizard.
    void Activate();
    void NewRun() { m_created = false; }

  protected:
    virtual void OnCreate() {}
    CWiegandRecord Record() const;
    CWiegandGrid& Grid() const;
    // The range message naming the field when text is no number in min..max (false).
    static bool CheckRange(const QString& text, qint64 min, qint64 max, qint64* value,
                           const QString& fieldName);

    CWiegandSheet* m_sheet;

  private:
    bool m_created = false;
};

class CWiegandType : public CWiegandPage {
    Q_OBJECT
  public:
    explicit CWiegandType(CWiegandSheet* sheet, bool withAba = true);
    void SetFormat() override;
    bool validatePage() override;

    QRadioButton* KindRadio(int index) const { return m_kinds[static_cast<size_t>(index)]; }
    QCheckBox* AbaCheck() const { return m_abaCheck; }
    QLineEdit* DigitEdit() const { return m_digits; }

  protected:
    void OnCreate() override;

  private:
    void EnableAba();

    bool m_withAba;
    std::array<QRadioButton*, 3> m_kinds{};
    QButtonGroup* m_kindGroup = nullptr;
    QCheckBox* m_abaCheck = nullptr; // 438
    QLabel* m_digitLabel = nullptr;  // 437
    QLineEdit* m_digits = nullptr;   // 372
    int m_kind = -1;
    int m_lastKind = -1;
    int m_word87 = 0;
    int m_word88 = 0;
};

class CTQWiegandType : public CWiegandType {
    Q_OBJECT
  public:
    explicit CTQWiegandType(CWiegandSheet* sheet) : CWiegandType(sheet, false) {}
};

class CWiegandFormat : public CWiegandPage {
    Q_OBJECT
  public:
    explicit CWiegandFormat(CWiegandSheet* sheet);
    void OnSetActive() override;
    bool validatePage() override;

    CWiegandBitButton* Cell(int i) const { return m_cells[static_cast<size_t>(i)]; }
    QLineEdit* TotalEdit() const { return m_total; }
    QPushButton* ApplyButton() const { return m_apply; }
    QLineEdit* IdCountEdit() const { return m_idCount; }
    QRadioButton* RoleButton(int role) const { return m_roles[static_cast<size_t>(role)]; }
    // Cells 0..n-1 on, the rest blank and off.
    void EnableBitButtons(int n);

  private:
    void Display();

    std::array<CWiegandBitButton*, 64> m_cells{};
    std::array<QRadioButton*, 4> m_roles{};
    QLineEdit* m_total = nullptr;   // 1309
    QPushButton* m_apply = nullptr; // 1002
    QLineEdit* m_idCount = nullptr; // 1310
};

class CTQWiegandFormat : public CWiegandFormat {
    Q_OBJECT
  public:
    using CWiegandFormat::CWiegandFormat;
};

class CWiegandParity : public CWiegandPage {
    Q_OBJECT
  public:
    explicit CWiegandParity(CWiegandSheet* sheet);
    void OnSetActive() override;
    void OnKillActive() override;
    void StoreParityMask();

    CWiegandParityBitButton* Cell(int i) const { return m_cells[static_cast<size_t>(i)]; }
    QLabel* Text() const { return m_text; }
    QPushButton* Button(int id) const; // 1006 ">>", 1007 "<<", 1008 "초기화"

  private:
    void Display();

    std::array<CWiegandParityBitButton*, 64> m_cells{};
    QLabel* m_text = nullptr; // 1005
    QPushButton* m_next = nullptr;
    QPushButton* m_previous = nullptr;
    QPushButton* m_reset = nullptr;
};

class CTQWiegandParity : public CWiegandParity {
    Q_OBJECT
  public:
    using CWiegandParity::CWiegandParity;
};

class CWiegandAltValue : public CWiegandPage {
    Q_OBJECT
  public:
    explicit CWiegandAltValue(CWiegandSheet* sheet, bool last = false);
    void OnSetActive() override;
    bool validatePage() override;
    void ShowField(int j);

    QCheckBox* FcCheck() const { return m_fcCheck; }
    QLineEdit* FcEdit() const { return m_fcValue; }
    QSpinBox* FieldSpin() const { return m_field; }
    QLineEdit* RangeText() const { return m_range; }
    QCheckBox* AltCheck() const { return m_altCheck; }
    QLineEdit* AltEdit() const { return m_altValue; }

  private:
    void OnFcCheck();
    void OnAltCheck();

    bool m_last;
    bool m_visible = false;
    int m_fieldIndex = 0;
    QCheckBox* m_fcCheck = nullptr;  // 1737
    QLineEdit* m_fcValue = nullptr;  // 1739
    QSpinBox* m_field = nullptr;     // 1005 with its spin 1711
    QLineEdit* m_range = nullptr;    // 1015
    QCheckBox* m_altCheck = nullptr; // 1738
    QLineEdit* m_altValue = nullptr; // 1098
};

class CTQWiegandAltValue : public CWiegandAltValue {
    Q_OBJECT
  public:
    explicit CTQWiegandAltValue(CWiegandSheet* sheet) : CWiegandAltValue(sheet, true) {}
};

class CWiegandOption : public CWiegandPage {
    Q_OBJECT
  public:
    explicit CWiegandOption(CWiegandSheet* sheet);
    void SetFormat() override;
    void OnSetActive() override;
    bool validatePage() override;

    QCheckBox* DefaultCheck() const { return m_default; }
    QLineEdit* WidthEdit() const { return m_width; }
    QLineEdit* IntervalEdit() const { return m_interval; }
    QCheckBox* FailCheck() const { return m_failCheck; }
    QLineEdit* FailEdit() const { return m_failId; }
    QCheckBox* InvertCheck() const { return m_invert; }

  protected:
    void OnCreate() override;

  private:
    void Rules();

    QCheckBox* m_default = nullptr;    // 1198
    QLineEdit* m_width = nullptr;      // 1026
    QLineEdit* m_interval = nullptr;   // 1044
    QCheckBox* m_failCheck = nullptr;  // 1188
    QLineEdit* m_failId = nullptr;     // 1021
    QCheckBox* m_invert = nullptr;     // 1194
    std::array<int32_t, 5> m_copies{}; // words 89..93
};

// The wizard frame both sheets share: the record, the grid the pages work on, page activation.
class CWiegandSheet : public QWizard {
    Q_OBJECT
  public:
    CWiegandSheet(WiegandLayout layout, QWidget* parent);
    // Hands a record to the grid and every page.
    void SetFormatBytes(uint8_t* record);
    CWiegandRecord Record() const { return CWiegandRecord(m_record, m_layout); }
    CWiegandGrid& Grid() { return m_grid; }
    // Runs the wizard modally: 12325 on Finish.
    int DoModal();
    // Starts a run without waiting (tests and screenshots walk it with next() and back()).
    void StartRun();
    CWiegandPage* PageAt(int index) const { return m_pages[static_cast<size_t>(index)]; }

  protected:
    void AddWiegandPage(CWiegandPage* page);

  private:
    void OnCurrentChanged(int id);

    WiegandLayout m_layout;
    uint8_t* m_record = nullptr;
    CWiegandGrid m_grid;
    std::vector<CWiegandPage*> m_pages;
    int m_lastId = -1;
};

class CWiegandProperty : public CWiegandSheet {
    Q_OBJECT
  public:
    explicit CWiegandProperty(QWidget* parent = nullptr);
    void SetFormat(WiegandSettings* settings) { SetFormatBytes(reinterpret_cast<uint8_t*>(settings)); }

    CWiegandType m_type{this};
    CWiegandFormat m_format{this};
    CWiegandParity m_parity{this};
    CWiegandAltValue m_altValue{this};
    CWiegandOption m_option{this};
};

class CTQWiegandProperty : public CWiegandSheet {
    Q_OBJECT
  public:
    explicit CTQWiegandProperty(QWidget* parent = nullptr);
    // A 300-byte terminal Wiegand block.
    void SetFormat(uint8_t* tqWiegandConfig) { SetFormatBytes(tqWiegandConfig); }

    CTQWiegandType m_type{this};
    CTQWiegandFormat m_format{this};
    CTQWiegandParity m_parity{this};
    CTQWiegandAltValue m_altValue{this};
};
