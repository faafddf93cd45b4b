// What the door-zone dialog (183) decides: the zone chosen by name, its members and the checks of OK.
#pragma once

#include "access/DialogLines.h"
#include "core/AccessRecords.h"

#include <vector>

class CDoorZoneDlgModel {
  public:
    // Opening: the name box lists every zone; the working copy's own zone is selected and loaded.
    void Open();
    // A zone chosen in the name box becomes the working copy, index included.
    void SelectZone(int index);
    // Rebuilds the member list and the list of other devices (access controllers in neither).
    void FillLists();

    bool CanAdd() const { return int(m_Members.size()) < kMaxMembers && !m_Available.empty(); }
    bool CanRemove() const { return !m_Members.empty(); }

    // "<<" (and a double-click on an available device): unless 100 members are listed.
    void AddChecked(const std::vector<int>& deviceIds);
    // ">>" (and a double-click on a member).
    void RemoveChecked(const std::vector<int>& deviceIds);
    // Member operations: members unknown to g_DeviceMap are dropped and the rest packed from slot 0.
    void AddMember(int deviceId);
    void RemoveMember(int deviceId);

    // OK: 2205 for an empty name, then 2113 without members; else the name and the active flag are set.
    bool Accept();

    CDoorZoneData m_Record;
    QString m_strName;
    std::vector<RuleLine> m_NameEntries;
    int m_nSelectedName = -1;
    std::vector<RuleLine> m_Members;   // 1027
    std::vector<RuleLine> m_Available; // 1212

    static constexpr int kMaxMembers = 100;
};
