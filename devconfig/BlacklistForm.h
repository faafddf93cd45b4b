// The blacklist form of a Mifare terminal: the deny list read from the terminal at every refresh,
// entries added, deleted and deleted all on the terminal at once, and the whole list copied to
// other terminals. Every change needs the device-management right. The refresh (node, gate, the
// read with its status) and the copy to other devices run on the form layer (CConfigForm): the
// list is an area read on every refresh and written whole.
#pragma once

#include "devconfig/BlacklistEntries.h"
#include "devconfig/ConfigForm.h"

#include <functional>

class CBlacklistForm : public IConfigFormHost {
  public:
    explicit CBlacklistForm(int capacity = kBlacklistCapacity,
                            BlacklistDevice device = CurrentTerminalBlacklist());

    CBlacklistEntries& Entries() { return m_list; }
    CBlacklistModel& Model() { return m_model; }

    // The members the controls show (pushed by onShow, taken by onCollect).
    uint32_t m_nCardNumber = 0; // 1013
    uint32_t m_nShownCount = 0; // 1022
    uint32_t m_nRemaining = 0;  // 1014
    uint32_t m_nUserId = 0;     // 1117
    int m_nKindRadio = 0;       // 0 user ID (1633), 1 card number (1632)
    bool m_bRowSelected = false;
    bool m_bEnabled = false; // the form's controls are on
    CTalonisConfig* m_pElement = nullptr;

    // The form of a Quillet Plus reader: readers of type 17 from firmware 1.09, found by the reader's
    // cache element (terminals: type 8 from firmware 1.42 with a terminal element).
    void UseReaderRule();

    int Refresh();
    void FillList();
    void SelectEntry(int index);
    // The radio was clicked: the edits follow the kind.
    void OnKindChange();
    // A click in the list: the selected row, -1 for none.
    void OnListClick(int row);
    int OnAdd();
    int OnDelete();
    int OnDeleteAll();
    // Replaces the current device's list with this form's entries: 0 or the SDK code.
    int WriteBlacklist(bool* emptied = nullptr) { return m_list.WriteAll(emptied); }
    int OnApplyToOthers();

    // Why the form is disabled for the current device (its type or firmware), empty otherwise.
    const QString& StatusLine() const { return m_form.StatusLine(); }

    // The lines of the last "apply to others".
    const std::vector<TargetLine>& Results() const { return m_form.Results(); }
    CConfigForm& Form() { return m_form; }

    // The layer's view of the controls.
    void EnableControls(int enable) override;
    void ShowConfig() override { FillList(); }
    void ClearControls() override;

    // Whether "삭제" may be pressed now, and whether the user-ID and card edits are enabled.
    bool DeleteEnabled() const;
    bool UserIdEditEnabled() const { return m_bEnabled && m_nKindRadio == 0; }
    bool CardEditEnabled() const { return m_bEnabled && m_nKindRadio == 1; }

    std::function<void(int enable)> onEnable; // every control on or off (the rights gate applied)
    std::function<void()> onShow;             // members to the controls
    std::function<bool()> onCollect;          // controls to the members; false: a bad number (told)
    std::function<void(int row)> onSelectRow; // the list's selection to show (-1 none)

  private:
    ConfigFormPlan MakePlan();
    void Enable(int enable);
    void Show();
    bool Collect();

    CBlacklistEntries m_list;
    // What the read's device step fetched, taken into the list on the window's thread.
    std::vector<TQBlacklistEntry> m_fetched;
    CBlacklistModel m_model;
    CConfigForm m_form;
    int m_nDeviceType;
    int m_nMinFirmware;
    bool m_bReaderRule = false;
    bool m_bHasElement = false;
};
