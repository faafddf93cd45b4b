// Tab 6 "Wiegand" of the reader view: the reader's Wiegand output switch and its format as a bit
// map, changed in the terminal Wiegand wizard.
#pragma once

#include "devconfig/QL2WiegandForm.h"
#include "devconfig/ui/TalonisTabView.h"
#include "devconfig/ui/WiegandFormatGroup.h"
#include "devconfig/ui/WiegandProperty.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;

// Holds the logic, the wizard sheet and the widget pointers together, so the callbacks that
// capture this view reach members living as long as it does.
class CQL2WiegandView : public CConfigFormView {
    Q_OBJECT
  public:
    explicit CQL2WiegandView(QWidget* parent = nullptr);
    int Refresh() override { return m_logic.Form().Refresh(); }
    CQL2WiegandForm& Logic() { return m_logic; }
    CTQWiegandProperty& Sheet() { return m_sheet; }

    // Finds the child by its "ctl" name, so 1401 looks for "ctl1401"; null when no line edit bears
    // it.
    QLineEdit* Edit(int id) const; // 1401, 154, 156, 149, 243
    QPlainTextEdit* BitMap() const { return m_format.bitMap; }
    QComboBox* FieldCombo() const { return m_format.fields; }
    // Index 0 matches useRadio 0; every other index gives the second button.
    QRadioButton* UseRadio(int index) const { return index == 0 ? m_use : m_notUse; }
    QPushButton* Button(int id) const; // 343, 381, 380, 1031, 1050, 1051, 1052

  private:
    void ToControls();
    void ApplyEnables(int enable);

    CQL2WiegandForm m_logic;
    CTQWiegandProperty m_sheet;
    WiegandFormatWidgets m_format;
    QRadioButton* m_use = nullptr;    // 1036
    QRadioButton* m_notUse = nullptr; // 1037
    // The last value given to ApplyEnables, kept so that a repaint can apply it again.
    bool m_enabled = false;
};

void InstallQL2WiegandView();
