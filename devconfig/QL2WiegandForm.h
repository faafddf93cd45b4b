// The Wiegand tab of a Quillet Plus reader: the output switch (+8296) and the 300-byte Wiegand
// format (+8328, the terminal's layout) of its configuration block, shown as a bit map and changed
// in the terminal Wiegand wizard. Changes reach the cache at once; "적용" sends what it holds.
#pragma once

#include "devconfig/QL2Info.h"
#include "devconfig/WiegandForm.h"

#include <functional>

struct QL2WiegandControls {
    int useRadio = 1; // 0 "Wiegand 사용", 1 "Wiegand 사용 안함", -1 neither
    WiegandPageControls page;
    bool fieldComboEnabled = false; // 242
};

class CQL2WiegandForm : public IConfigFormHost {
  public:
    CQL2WiegandForm();
    CConfigForm& Form() { return m_form; }
    const QL2WiegandControls& Controls() const { return m_c; }
    // The form's copy of the format record, which the wizard edits.
    uint8_t* Format() { return m_form.Working(1); }
    int UseByte() { return m_form.Working(0)[0]; }

    void EnableControls(int enable) override;
    void ShowConfig() override;    // ShowFormat with DrawBitMap
    void ClearControls() override; // no choice, no format
    void SetDefaults() override;

    void OnFieldChosen(int index);
    // "포맷 변경": Finish keeps the wizard's record in the cache, anything else restores it.
    int OnChangeFormat();
    void OnWiegandUseChanged(int radio);

    std::function<void(int enable)> onEnable;
    std::function<void()> onShow;
    // Runs the terminal Wiegand wizard on a 300-byte record: 12325 on Finish.
    std::function<int(uint8_t* record)> runWizard;

  private:
    CConfigForm m_form;
    QL2WiegandControls m_c;
};
