// Tab 3 "Wiegand" of the reader view: the reader's Wiegand format, input/output and options shown
// read-only, the format changed in the Wiegand wizard, saved to and loaded from Wiegand files.
#pragma once

#include "devconfig/MQWiegand.h"
#include "devconfig/ui/MQTabView.h"
#include "devconfig/ui/WiegandProperty.h"

#include <vector>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

class CDeviceWiegandView : public CMQTabView {
    Q_OBJECT
  public:
    explicit CDeviceWiegandView(QWidget* parent = nullptr);
    int Refresh() override;
    CMQWiegandTab& Logic() { return m_logic; }
    CWiegandProperty& Sheet() { return m_sheet; }

    void EnableControls(int enable) override;
    void ShowConfig() override;

    QLineEdit* Edit(int id) const; // 1401, 154, 156, 148, 149, 168, 243, 150, 151, 163
    QPlainTextEdit* BitMap() const { return m_bitMap; }
    QComboBox* FieldCombo() const { return m_fields; }
    QPushButton* Button(int id) const; // 343, 380, 381 and the button row

  private:
    // The controls that show a part of the tab's read (none for the options' word, which no
    // control shows).
    std::vector<QWidget*> PartControls(int part) const;
    // The controls of a part not read from the reader shown are off; the others follow the page.
    void EnableParts();

    CMQWiegandTab m_logic;
    CWiegandProperty m_sheet;
    QPlainTextEdit* m_bitMap = nullptr; // 166
    QComboBox* m_fields = nullptr;      // 242
    int m_enabled = 0;                  // what the page's controls were last set to
};

void InstallDeviceWiegandView();
