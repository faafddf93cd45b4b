// What the two classic holiday dialogs decide: the holiday-group dialog (name, time code, members)
// and the holiday dialog that edits g_HolidayMap in place with pending-change flags.
#pragma once

#include "access/DialogLines.h"
#include "core/AccessRecords.h"

#include <QString>

#include <vector>

// The holiday-group dialog (185).
class CHolidayGroupDlgModel {
  public:
    // Opening: the name box lists every group; the record's own group is selected and loaded, else the
    // lists are filled for the record as it is.
    void Open();
    // Selection of a group in the name box: the record becomes a copy of that group, index included.
    void SelectGroup(int index);
    // Rebuilds the two holiday lists and the time-code box from the registries.
    void FillLists();

    bool CanAdd() const { return int(m_GroupLines.size()) < kSlots && !m_OtherLines.empty(); }
    bool CanRemove() const { return !m_GroupLines.empty(); }

    // "<<" (and a double-click on the right list): adds the holidays, or shows 2179 at 32 members.
    void AddChecked(const std::vector<int>& holidayIds);
    // ">>" (and a double-click on the left list).
    void RemoveChecked(const std::vector<int>& holidayIds);

    // Slot operations: stale holidays are dropped and the filled slots packed to the front.
    void AddHoliday(int holidayId);
    void RemoveHoliday(int holidayId);

    // After the holiday dialog ended: with OK the flagged holidays are written (a failure stops here and
    // returns false); then the rules count as unsent, the holidays are reloaded and the lists refilled.
    bool AfterHolidayDialog(bool accepted);

    // OK: the record takes the name text and the chosen time code. The name is not checked.
    void Accept();

    CHolidayGroupData m_Record;
    QString m_strName;
    int m_nTimeCode = -1; // index of the selected time code, -1 for none

    std::vector<RuleLine> m_NameEntries; // name box
    int m_nSelectedName = -1;            // position in m_NameEntries
    std::vector<RuleLine> m_GroupLines;  // holidays of the group (sorted by text)
    std::vector<RuleLine> m_OtherLines;  // other holidays (sorted by text)
    std::vector<RuleLine> m_TimeCodes;   // time-code box

    static constexpr int kSlots = 32;
};

// The holiday dialog (229): works on g_HolidayMap.
class CHolidayDlgModel {
  public:
    // Lines of the holidays not marked deleted, sorted by text.
    std::vector<RuleLine> Lines() const;

    // A line was selected (-1: none); the fields take its holiday. Returns whether "수정" is enabled.
    bool Select(int holidayId);
    // "추가": a valid holiday is stored flagged added (true); otherwise status 2080 (false).
    bool Add();
    // "수정": message 2080 for incomplete fields, 2184 without a selection; else the holiday changes.
    bool Modify(bool lineSelected);
    // "삭제": flags the holidays deleted; they stay in the registry.
    void DeleteChecked(const std::vector<int>& holidayIds);
    // OK: the fields' range checks. 0 when they pass; else the control (1364 month, 1365 day, 1126
    // name) whose value is refused, after the range message naming the field by its label ("날짜").
    int Validate() const;

    int m_nSelectedIndex = 0;
    QString m_strName;
    int m_nDay = 0;
    int m_nMonth = 0;

    static constexpr int kMaxNameLength = 255;
};
