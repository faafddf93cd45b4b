// Tab 6 "Wiegand": the terminal's Wiegand output format as a bit map, changed in the terminal
// Wiegand wizard.
#pragma once

#include "devconfig/WiegandForm.h"
#include "devconfig/ui/TalonisTabView.h"
#include "devconfig/ui/WiegandFormatGroup.h"
#include "devconfig/ui/WiegandProperty.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

class CTalonisWiegandView : public CConfigFormView {
    Q_OBJECT
  public:
    explicit CTalonisWiegandView(QWidget* parent = nullptr);
    int Refresh() override { return m_logic.Form().Refresh(); }
    CWiegandForm& Logic() { return m_logic; }
    CTQWiegandProperty& Sheet() { return m_sheet; }

    QLineEdit* Edit(int id) const; // 1401, 154, 156, 149, 243
    QPlainTextEdit* BitMap() const { return m_format.bitMap; }
    QComboBox* FieldCombo() const { return m_format.fields; }
    // Matches both object name and type, so the id of a line edit gives null here.
    QPushButton* Button(int id) const; // 343, 381, 380, 1031, 1050, 1051, 1052

  private:
    void ToControls();

    // Its callbacks capture this view, so they must not be called once the view is gone.
    CWiegandForm m_logic;
    // Built without a Qt parent and kept by value: it lives as long as the view, and one wizard
    // serves every run.
    CTQWiegandProperty m_sheet;
    WiegandFormatWidgets m_format;
};

void InstallTalonisWiegandView();
