/*
 * Edits one door zone as a working copy and presents it as two device lists beside the name box.
 * Choosing a zone copies it from g_DoorZoneMap into m_Record; adding or removing devices rewrites
 * that copy's slots, and both lists are then rebuilt from the slots and g_DeviceMap. Accept checks
 * and completes the copy but stores nothing itself.
 */
#include "access/DoorZonesDialog.h"

#include "access/DoorZones.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"

#include <algorithm>

namespace {

constexpr int kIdsNoName = 2205;
constexpr int kIdsNoDevice = 2113;
constexpr int kFamilyAccessController = 2;

// Both 0 and -1 count as an empty slot, although PackMembers fills unused slots with 0.
bool IsMemberId(int id) {
    return id != 0 && id != -1;
}

// The members still known to g_DeviceMap, without one ID.
std::vector<int> KnownMembers(const CDoorZoneData& zone, int dropped) {
    std::vector<int> kept;
    for (int id : zone.nMembers) {
        if (IsMemberId(id) && id != dropped && g_DeviceMap.Lookup(id) != nullptr) {
            kept.push_back(id);
        }
    }
    return kept;
}

void PackMembers(CDoorZoneData& zone, const std::vector<int>& ids) {
    // Clearing first keeps a shortened list from leaving old IDs behind it: {5, 7, 9} without 7
    // becomes {5, 9, 0, ...}.
    zone.nMembers.fill(0);
    std::copy_n(ids.begin(), std::min<size_t>(ids.size(), zone.nMembers.size()), zone.nMembers.begin());
}

} // namespace

void CDoorZoneDlgModel::Open() {
    m_NameEntries.clear();
    m_nSelectedName = -1;
    g_DoorZoneMap.ForEach([this](int id, const CDoorZoneData& zone) {
        m_NameEntries.push_back({zone.strName, id});
    });
    // A record whose index is not in the map keeps its own name and members, and no name entry is
    // selected.
    if (g_DoorZoneMap.Lookup(m_Record.nIndex) != nullptr) {
        SelectZone(m_Record.nIndex);
    } else {
        m_strName = m_Record.strName;
        FillLists();
    }
}

void CDoorZoneDlgModel::SelectZone(int index) {
    if (const CDoorZoneData* zone = g_DoorZoneMap.Lookup(index)) {
        m_Record.CopyFrom(*zone);
    }
    for (size_t i = 0; i < m_NameEntries.size(); ++i) {
        if (m_NameEntries[i].id == index) {
            m_nSelectedName = int(i);
        }
    }
    m_strName = m_Record.strName;
    FillLists();
}

void CDoorZoneDlgModel::FillLists() {
    m_Members.clear();
    m_Available.clear();
    g_DeviceMap.ForEach([this](int id, const CDeviceRecord& device) {
        if (device.nProtocol == kFamilyAccessController) {
            return;
        }
        // The walk covers g_DeviceMap, so a stored member that the map no longer knows appears in
        // neither list.
        const bool member =
            std::find(m_Record.nMembers.begin(), m_Record.nMembers.end(), id) != m_Record.nMembers.end();
        (member ? m_Members : m_Available).push_back({DoorZoneMemberText(id), id});
    });
}

void CDoorZoneDlgModel::AddMember(int deviceId) {
    if (std::find(m_Record.nMembers.begin(), m_Record.nMembers.end(), deviceId) != m_Record.nMembers.end()) {
        return;
    }
    // Passing -1 drops nothing extra, because IsMemberId already refuses it.
    std::vector<int> kept = KnownMembers(m_Record, -1);
    if (int(kept.size()) < kMaxMembers) {
        kept.push_back(deviceId);
    }
    PackMembers(m_Record, kept);
}

void CDoorZoneDlgModel::RemoveMember(int deviceId) {
    PackMembers(m_Record, KnownMembers(m_Record, deviceId));
}

void CDoorZoneDlgModel::AddChecked(const std::vector<int>& deviceIds) {
    // This tests the list as last filled; AddMember applies the limit again for each ID. With 98
    // known members and five new devices checked, the first two fit and the others are left out.
    if (int(m_Members.size()) >= kMaxMembers) {
        return;
    }
    for (int id : deviceIds) {
        AddMember(id);
    }
    FillLists();
}

void CDoorZoneDlgModel::RemoveChecked(const std::vector<int>& deviceIds) {
    for (int id : deviceIds) {
        RemoveMember(id);
    }
    FillLists();
}

bool CDoorZoneDlgModel::Accept() {
    if (m_strName.isEmpty()) {
        AfxMessageBox(kIdsNoName, MB_OK);
        return false;
    }
    if (std::none_of(m_Record.nMembers.begin(), m_Record.nMembers.end(), IsMemberId)) {
        AfxMessageBox(kIdsNoDevice, MB_OK);
        return false;
    }
    m_Record.strName = m_strName;
    m_Record.bActive = 1;
    return true;
}
