// What the two access-group dialogs decide: the classic one (184: time zones and door zones moved
// between two lists each) and the extended one (409: a list of time-zone and device pairs).
#pragma once

#include "access/DialogLines.h"
#include "core/AccessRecords.h"

#include <set>
#include <vector>

class CAccessGroupDlgModel {
  public:
    // Opening: the name box lists every group (the fixed ones included); the working copy's own group
    // is selected and loaded, else the lists are filled for the working copy.
    void Open();
    // A group chosen in the name box becomes the working copy, index included.
    void SelectGroup(int index);
    // Rebuilds the four lists in the time-zone and door-zone lists' row order.
    void FillLists();

    bool CanAddTimeZone() const { return int(m_TimeZonesIn.size()) < kTimeZones && !m_TimeZonesOut.empty(); }
    bool CanRemoveTimeZone() const { return !m_TimeZonesIn.empty(); }
    bool CanAddDoorZone() const { return int(m_DoorZonesIn.size()) < kDoorZones && !m_DoorZonesOut.empty(); }
    bool CanRemoveDoorZone() const { return !m_DoorZonesIn.empty(); }

    // The buttons and double-clicks: add (unless the group's list is full) or remove, then refill.
    void AddCheckedTimeZones(const std::vector<int>& ids);
    void RemoveCheckedTimeZones(const std::vector<int>& ids);
    void AddCheckedDoorZones(const std::vector<int>& ids);
    void RemoveCheckedDoorZones(const std::vector<int>& ids);

    // Slot operations: entries that no longer exist are dropped, the rest packed from slot 0.
    void AddTimeZone(int index);
    void RemoveTimeZone(int index);
    void AddDoorZone(int index);
    void RemoveDoorZone(int index);

    // OK: 2206 for an empty name; else the working copy takes the name and the active flag.
    bool Accept();

    CAccessGroupData m_Record;
    QString m_strName;
    int m_bActive = 1;
    // Row orders of the time-zone and door-zone lists; empty: every index from the highest down.
    std::vector<int> m_TimeZoneRows;
    std::vector<int> m_DoorZoneRows;

    std::vector<RuleLine> m_NameEntries;
    int m_nSelectedName = -1;
    std::vector<RuleLine> m_TimeZonesIn;  // 1218
    std::vector<RuleLine> m_TimeZonesOut; // 1219
    std::vector<RuleLine> m_DoorZonesIn;  // 1028
    std::vector<RuleLine> m_DoorZonesOut; // 1217

    static constexpr int kTimeZones = 16;
    static constexpr int kDoorZones = 64;
};

class CAccessGroupDlgExModel {
  public:
    // Opening: the device box, the time-zone box and the name box; the record's own group is loaded.
    void Open();
    // A group chosen in the name box becomes the record, ID included.
    void SelectGroup(int id);
    // The pair lines (item data = position).
    std::vector<RuleLine> PairLines() const;

    // "추가": appends the pair of the chosen time zone and device; 2176 with 32 at 32 pairs.
    bool AddPair(int timeZoneId, int deviceId);
    // "삭제": removes the pairs at the checked positions, from the last line up.
    void RemoveChecked(const std::set<int>& positions);
    // "모두 삭제".
    void RemoveAll();
    // Typing in the name box.
    void NameEdited(const QString& text);
    // OK: the record takes the name text; nothing is checked.
    void Accept();

    CAccessGroupDataEx m_Record;
    QString m_strName;
    // Row order of the extended time-zone list; empty: every ID of g_TimeZoneMapEx from the highest down.
    std::vector<int> m_TimeZoneRows;

    std::vector<RuleLine> m_Devices;   // 1028
    std::vector<RuleLine> m_TimeZones; // 1556
    std::vector<RuleLine> m_NameEntries;
    int m_nSelectedName = -1;

    static constexpr int kMaxPairs = CAccessGroupDataEx::kMaxPairs;
};
