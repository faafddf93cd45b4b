// The Wiegand page of a terminal: its Wiegand block (type 66) shown read-only as a bit map with its
// totals, facility code and the fields' fixed values; the format is changed only in the terminal
// Wiegand wizard, which edits the working copy in place.
#pragma once

#include "devconfig/ConfigForm.h"
#include "devconfig/WiegandLayout.h"

#include <QString>
#include <QStringList>

#include <functional>

// What the page's controls show.
struct WiegandPageControls {
    QString formatName;   // 1401
    QString bitMap;       // 166
    int totalBits = 0;    // 154
    int idBits = 0;       // 156
    QString facilityCode; // 149
    QStringList fields;   // 242: "Field %d" of a custom format's fields
    int fieldIndex = -1;  // 242's choice
    QString fieldValue;   // 243
};

class CWiegandForm : public IConfigFormHost {
  public:
    CWiegandForm();
    CConfigForm& Form() { return m_form; }
    const WiegandPageControls& Controls() const { return m_c; }
    // The working copy the wizard edits.
    uint8_t* Block() { return m_form.Working(0); }

    void EnableControls(int enable) override;
    void ShowConfig() override;
    void SetDefaults() override;

    // 242's choice changed.
    void OnFieldSelect(int index);
    // 343: runs the wizard on the working copy; Finish keeps it in the cache, Cancel restores it.
    int OnChangeFormat();

    std::function<void(int enable)> onEnable;
    std::function<void()> onShow;
    // Runs the terminal Wiegand wizard on a block: 12325 on Finish.
    std::function<int(uint8_t* block)> runWizard;

  private:
    CConfigForm m_form;
    WiegandPageControls m_c;
};
