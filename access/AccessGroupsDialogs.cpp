/*
 * Holds what the user edits in the two access-group dialogs, as a working copy in m_Record. The
 * classic model changes the copy's slot arrays and then rebuilds its four lists from them, so the
 * lists are derived and never the source. The extended model keeps time zone and device in two
 * parallel arrays, where one position is one pair. Opening either model fills the name box and
 * loads the record's own group if it is listed there. The global maps are only read here; storing
 * an accepted record is left to the caller.
 */
#include "access/AccessGroupsDialogs.h"

#include "access/AccessGroups.h"
#include "access/AccessGroupsEx.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"

#include <algorithm>

namespace {

constexpr int kIdsNoGroupName = 2206;
// Indexes from here up are kept out of the classic time-zone lists and the extended name box.
constexpr int kFixedIndexes = 253;
constexpr int kTerminalFirst = 7;
constexpr int kTerminalLast = 9;
constexpr int kQuilletPlusFirst = 16;
constexpr int kQuilletPlusLast = 17;
constexpr int kPairFirmware = 1300; // terminals above firmware 1.3 take pairs

// Reverses the visiting order of ForEach, so the result descends only because the map visits its
// ids in ascending order.
template <typename Map> std::vector<int> DescendingIds(const Map& map) {
    std::vector<int> ids;
    map.ForEach([&ids](int id, const auto&) { ids.push_back(id); });
    std::reverse(ids.begin(), ids.end());
    return ids;
}

// Adds an index to slotIds unless present: entries missing from the map are dropped, the rest packed.
template <typename Map, size_t N>
void AddToSlots(std::array<int, N>& slotIds, int& count, int index, const Map& map) {
    // An index already present ends the call before any packing, so entries for vanished zones
    // stay until a later change.
    if (std::find(slotIds.begin(), slotIds.end(), index) != slotIds.end()) {
        return;
    }
    std::vector<int> kept;
    for (int id : slotIds) {
        if (id >= 0 && map.Lookup(id) != nullptr) {
            kept.push_back(id);
        }
    }
    // With slots 5, 9, 2 where zone 9 is gone, adding 7 gives 5, 2, 7 and count 3. If all N slots
    // hold known ids, the new index is left out without notice.
    if (kept.size() < N) {
        kept.push_back(index);
    }
    // Clearing to -1 first removes old values behind the packed part, which may now be shorter.
    slotIds.fill(-1);
    std::copy(kept.begin(), kept.end(), slotIds.begin());
    count = int(kept.size());
}

// Packs even when the index is not in the slots, so a removal also clears out ids that the map no
// longer has.
template <typename Map, size_t N>
void RemoveFromSlots(std::array<int, N>& slotIds, int& count, int index, const Map& map) {
    std::vector<int> kept;
    for (int id : slotIds) {
        if (id >= 0 && id != index && map.Lookup(id) != nullptr) {
            kept.push_back(id);
        }
    }
    slotIds.fill(-1);
    std::copy(kept.begin(), kept.end(), slotIds.begin());
    count = int(kept.size());
}

template <size_t N> bool HasSlot(const std::array<int, N>& slotIds, int index) {
    return std::find(slotIds.begin(), slotIds.end(), index) != slotIds.end();
}

} // namespace

void CAccessGroupDlgModel::Open() {
    m_NameEntries.clear();
    m_nSelectedName = -1;
    g_AccessGroupMap.ForEach([this](int id, const CAccessGroupData& group) {
        m_NameEntries.push_back({group.strName, id});
    });
    if (g_AccessGroupMap.Lookup(m_Record.nIndex) != nullptr) {
        SelectGroup(m_Record.nIndex);
    } else {
        // A record not in the map, such as a new group, keeps its own name and slots, and no name
        // entry is selected.
        m_strName = m_Record.strName;
        FillLists();
    }
}

// For an index missing from the map, the working copy and the selected name stay as they were. The
// copy has to come before FillLists, which sorts zones into the in and out lists by its slots.
void CAccessGroupDlgModel::SelectGroup(int index) {
    if (const CAccessGroupData* group = g_AccessGroupMap.Lookup(index)) {
        m_Record.CopyFrom(*group);
    }
    for (size_t i = 0; i < m_NameEntries.size(); ++i) {
        if (m_NameEntries[i].id == index) {
            m_nSelectedName = int(i);
        }
    }
    m_strName = m_Record.strName;
    FillLists();
}

// Puts each zone into the in or out list by whether its index is in the slots. The lists must be
// refilled after every slot change, because the Can... checks and the limits read their sizes.
void CAccessGroupDlgModel::FillLists() {
    m_TimeZonesIn.clear();
    m_TimeZonesOut.clear();
    m_DoorZonesIn.clear();
    m_DoorZonesOut.clear();
    const std::vector<int> timeZones = m_TimeZoneRows.empty() ? DescendingIds(g_TimeZoneMap) : m_TimeZoneRows;
    // Reads no more rows than the map has zones. Ids within that range that the map does not know
    // are skipped below.
    const int timeZoneCount = std::min<int>(int(timeZones.size()), g_TimeZoneMap.GetCount());
    for (int i = 0; i < timeZoneCount; ++i) {
        const CTimeZoneData* zone = g_TimeZoneMap.Lookup(timeZones[size_t(i)]);
        if (zone == nullptr || zone->nIndex >= kFixedIndexes) {
            continue;
        }
        (HasSlot(m_Record.nTimeZones, zone->nIndex) ? m_TimeZonesIn : m_TimeZonesOut)
            .push_back({zone->strName, zone->nIndex});
    }
    const std::vector<int> doorZones = m_DoorZoneRows.empty() ? DescendingIds(g_DoorZoneMap) : m_DoorZoneRows;
    const int doorZoneCount = std::min<int>(int(doorZones.size()), g_DoorZoneMap.GetCount());
    for (int i = 0; i < doorZoneCount; ++i) {
        const CDoorZoneData* zone = g_DoorZoneMap.Lookup(doorZones[size_t(i)]);
        if (zone == nullptr) {
            continue;
        }
        (HasSlot(m_Record.nDoorZones, zone->nIndex) ? m_DoorZonesIn : m_DoorZonesOut)
            .push_back({zone->strName, zone->nIndex});
    }
    SortLines(m_TimeZonesIn);
    SortLines(m_TimeZonesOut);
    SortLines(m_DoorZonesIn);
    SortLines(m_DoorZonesOut);
}

void CAccessGroupDlgModel::AddTimeZone(int index) {
    AddToSlots(m_Record.nTimeZones, m_Record.nTimeZoneCount, index, g_TimeZoneMap);
}

void CAccessGroupDlgModel::RemoveTimeZone(int index) {
    RemoveFromSlots(m_Record.nTimeZones, m_Record.nTimeZoneCount, index, g_TimeZoneMap);
}

void CAccessGroupDlgModel::AddDoorZone(int index) {
    AddToSlots(m_Record.nDoorZones, m_Record.nDoorZoneCount, index, g_DoorZoneMap);
}

void CAccessGroupDlgModel::RemoveDoorZone(int index) {
    RemoveFromSlots(m_Record.nDoorZones, m_Record.nDoorZoneCount, index, g_DoorZoneMap);
}

void CAccessGroupDlgModel::AddCheckedTimeZones(const std::vector<int>& ids) {
    // Tested once, before adding; the limit for each id is kept by AddToSlots. With 15 known zones
    // in the group and three new ones checked, the first fills the last slot and the other two are
    // left out.
    if (int(m_TimeZonesIn.size()) >= kTimeZones) {
        return;
    }
    for (int id : ids) {
        AddTimeZone(id);
    }
    FillLists();
}

void CAccessGroupDlgModel::RemoveCheckedTimeZones(const std::vector<int>& ids) {
    for (int id : ids) {
        RemoveTimeZone(id);
    }
    FillLists();
}

void CAccessGroupDlgModel::AddCheckedDoorZones(const std::vector<int>& ids) {
    if (int(m_DoorZonesIn.size()) >= kDoorZones) {
        return;
    }
    for (int id : ids) {
        AddDoorZone(id);
    }
    FillLists();
}

void CAccessGroupDlgModel::RemoveCheckedDoorZones(const std::vector<int>& ids) {
    for (int id : ids) {
        RemoveDoorZone(id);
    }
    FillLists();
}

// An empty name leaves the working copy untouched and returns false. Until this call succeeds, an
// edited name lives only in m_strName.
bool CAccessGroupDlgModel::Accept() {
    if (m_strName.isEmpty()) {
        AfxMessageBox(kIdsNoGroupName, MB_OK);
        return false;
    }
    m_Record.strName = m_strName;
    m_Record.bActive = m_bActive;
    return true;
}

void CAccessGroupDlgExModel::Open() {
    m_Devices.clear();
    // Id 0 stands for all devices, which AccessGroupPairText shows for any device id of 0 or
    // below.
    m_Devices.push_back({LoadString(accessgroupsex::kIdsAllDevices), 0});
    g_DeviceMap.ForEach([this](int id, const CDeviceRecord& device) {
        // Types 7 to 9 need firmware above 1300, so 1300 itself is refused. Types 16 and 17 are
        // listed whatever their firmware.
        const bool terminal = device.nDeviceType >= kTerminalFirst && device.nDeviceType <= kTerminalLast &&
                              device.nFirmwareVersion > kPairFirmware;
        const bool reader = device.nDeviceType >= kQuilletPlusFirst && device.nDeviceType <= kQuilletPlusLast;
        if (terminal || reader) {
            m_Devices.push_back({device.strName, id});
        }
    });
    m_TimeZones.clear();
    for (int id : m_TimeZoneRows.empty() ? DescendingIds(g_TimeZoneMapEx) : m_TimeZoneRows) {
        if (const CTimeZoneDataEx* zone = g_TimeZoneMapEx.Lookup(id)) {
            m_TimeZones.push_back({zone->strName, id});
        }
    }
    m_NameEntries.clear();
    m_nSelectedName = -1;
    g_AccessGroupMapEx.ForEach([this](int id, const CAccessGroupDataEx& group) {
        if (id < kFixedIndexes) {
            m_NameEntries.push_back({group.strName, id});
        }
    });
    // Looks in the filtered name entries and not in the map, so a record with index 253 or above
    // is not loaded as a selection.
    const bool listed = std::any_of(m_NameEntries.begin(), m_NameEntries.end(),
                                    [this](const RuleLine& line) { return line.id == m_Record.nIndex; });
    if (listed) {
        SelectGroup(m_Record.nIndex);
    } else {
        m_strName = m_Record.strName;
    }
}

void CAccessGroupDlgExModel::SelectGroup(int id) {
    if (const CAccessGroupDataEx* group = g_AccessGroupMapEx.Lookup(id)) {
        m_Record.CopyFrom(*group);
    }
    for (size_t i = 0; i < m_NameEntries.size(); ++i) {
        if (m_NameEntries[i].id == id) {
            m_nSelectedName = int(i);
        }
    }
    m_strName = m_Record.strName;
}

// The id of a line is its position in the arrays, as RemoveChecked expects. Positions shift after
// a removal, so the lines must be fetched again.
std::vector<RuleLine> CAccessGroupDlgExModel::PairLines() const {
    std::vector<RuleLine> lines;
    for (int i = 0; i < m_Record.nDoorZoneCount && i < kMaxPairs; ++i) {
        lines.push_back(
            {AccessGroupPairText(m_Record.nTimeZones[size_t(i)], m_Record.nDoorZones[size_t(i)]), i});
    }
    return lines;
}

// The limit is tested here so that the user sees the message with the number. Below it, the
// record's own AddPair decides the result.
bool CAccessGroupDlgExModel::AddPair(int timeZoneId, int deviceId) {
    if (m_Record.nDoorZoneCount >= kMaxPairs) {
        AfxMessageBox(FormatNumber(accessgroups::kIdsLimit, kMaxPairs), MB_OK);
        return false;
    }
    return m_Record.AddPair(timeZoneId, deviceId);
}

void CAccessGroupDlgExModel::RemoveChecked(const std::set<int>& positions) {
    // Goes from the highest position down so that a removal does not move the ones still to come.
    // With pairs A, B, C, D and positions 1 and 3, D goes first, then B, leaving A, C. Going
    // upward, D would have moved to position 2 and been missed.
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
        const int position = *it;
        const int count = m_Record.nDoorZoneCount;
        if (position < 0 || position >= count) {
            continue;
        }
        // Both arrays shift together, since a pair is whatever stands at the same position in
        // each. The freed last slot becomes -1 and both counts drop by one, staying equal.
        for (int i = position; i + 1 < count; ++i) {
            m_Record.nTimeZones[size_t(i)] = m_Record.nTimeZones[size_t(i + 1)];
            m_Record.nDoorZones[size_t(i)] = m_Record.nDoorZones[size_t(i + 1)];
        }
        m_Record.nTimeZones[size_t(count - 1)] = -1;
        m_Record.nDoorZones[size_t(count - 1)] = -1;
        m_Record.nTimeZoneCount = count - 1;
        m_Record.nDoorZoneCount = count - 1;
    }
}

// The -1 in slot 0 is what makes the list cell show the "none" text.
void CAccessGroupDlgExModel::RemoveAll() {
    m_Record.nTimeZones.fill(-1);
    m_Record.nDoorZones.fill(-1);
    m_Record.nTimeZoneCount = 0;
    m_Record.nDoorZoneCount = 0;
}

// Writes the record at once, unlike the classic model, where the name waits for Accept.
void CAccessGroupDlgExModel::NameEdited(const QString& text) {
    m_strName = text;
    m_Record.strName = text;
}

void CAccessGroupDlgExModel::Accept() {
    m_Record.strName = m_strName;
}
