/*
 * Drives the classic and extended time-zone dialogs over a working copy, m_Record. Choosing a name
 * copies that zone from its map and rebuilds the schedule boxes; a box's selected item data then
 * determines its bar. The selections live in the boxes until OK writes them into m_Record, so
 * switching to another name drops them. Both dialogs share the box and bar helpers, but the
 * classic one reaches the holiday time code through a holiday group, whereas the extended one has
 * separate boxes for codes and groups.
 */
#include "access/TimeZoneDialog.h"

#include "access/AccessContainer.h"
#include "access/AccessList.h"
#include "access/TimeZones.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"

#include <algorithm>

std::array<int, 72> ZoneBarCells(const CTimeCodeData* code) {
    std::array<int, 72> cells{};
    if (code == nullptr) {
        return cells;
    }
    for (int i = 0; i < 72; ++i) {
        // Only the start of each cell is tested. Cell 26 starts at 26 / 3 = 8 h and 20 * 2 = 40
        // min, so t is 840; a period from 08:30 to 09:00 sets that cell alone, since 820 lies
        // before it and 900 is its exclusive end.
        const int t = (i / 3) * 100 + 20 * (i % 3);
        for (int p = 0; p < 5; ++p) {
            const int start = code->nStartHour[size_t(p)] * 100 + code->nStartMinute[size_t(p)];
            const int end = code->nEndHour[size_t(p)] * 100 + code->nEndMinute[size_t(p)];
            if (start <= t && t < end) {
                cells[size_t(i)] = 1;
                break;
            }
        }
    }
    return cells;
}

std::array<int, 72> ZoneBarCellsOf(int timeCodeId) {
    return ZoneBarCells(IsNoneReference(timeCodeId) ? nullptr : g_TimeCodeMap.Lookup(timeCodeId));
}

int ScheduleBox::SelectedData() const {
    return selected >= 0 && selected < int(entries.size()) ? entries[size_t(selected)].first : -1;
}

// Without a match the selection stays as it was, so the caller sets the fallback first, as BoxWith
// does.
void ScheduleBox::Select(int data) {
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].first == data) {
            selected = int(i);
            return;
        }
    }
}

namespace {

// The rows of a list page of the classic view, else the registry's indexes from the highest down.
template <class Record> std::vector<std::pair<int, QString>> InRowOrder(int tab, const CIdMap<Record>& map) {
    std::vector<int> ids;
    const CAccessContainer* container = AccessContainer(kClassicAccessView);
    const CAccessListBase* page = container ? container->Page(tab) : nullptr;
    if (page) {
        // Takes no more ids than the registry has records, and no more than the page has rows, so
        // the end iterator stays in range.
        ids.assign(page->m_RowIds.begin(),
                   page->m_RowIds.begin() + std::min<size_t>(page->m_RowIds.size(), size_t(map.GetCount())));
    } else {
        // Inserting at the front reverses the enumeration order of the map.
        map.ForEach([&](int id, const Record&) { ids.insert(ids.begin(), id); });
    }
    std::vector<std::pair<int, QString>> entries;
    for (int id : ids) {
        // Row ids without a record in the map are skipped.
        if (const Record* r = map.Lookup(id)) {
            entries.emplace_back(id, r->strName);
        }
    }
    return entries;
}

template <class Record> std::vector<std::pair<int, QString>> InEnumerationOrder(const CIdMap<Record>& map) {
    std::vector<std::pair<int, QString>> entries;
    map.ForEach([&](int id, const Record& r) { entries.emplace_back(id, r.strName); });
    return entries;
}

ScheduleBox BoxWith(const std::vector<std::pair<int, QString>>& entries, int selectedData) {
    ScheduleBox box;
    box.entries.emplace_back(kNotUsedEntry, LoadString(30003));
    box.entries.insert(box.entries.end(), entries.begin(), entries.end());
    // Position 0 is the fallback: a reference that matches no entry, such as -1 or the id of a
    // record no longer in the map, shows as not used, and OK then stores 65535 for it.
    box.selected = 0;
    box.Select(selectedData);
    return box;
}

template <class Map> std::vector<std::pair<int, QString>> ZoneNames(const Map& map) {
    std::vector<std::pair<int, QString>> names;
    map.ForEach([&](int id, const auto& zone) {
        // Zones from kFixedNone upwards are left out, so they cannot be picked for editing.
        if (id < kFixedNone) {
            names.emplace_back(id, zone.strName);
        }
    });
    return names;
}

} // namespace

std::vector<std::pair<int, QString>> TimeCodesInRowOrder() {
    return InRowOrder(kTabTimeCodes, g_TimeCodeMap);
}

// --- Classic ---

void CTimeZoneDlgLogic::Init() {
    names = ZoneNames(g_TimeZoneMap);
    selectedName = -1;
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i].first == m_Record.nIndex) {
            selectedName = int(i);
        }
    }
    if (selectedName < 0) {
        nameText = m_Record.strName;
    }
    // Also called with -1 for a record not in the list: SelectName then keeps m_Record but still
    // fills the name and the boxes.
    SelectName(selectedName);
}

void CTimeZoneDlgLogic::SelectName(int position) {
    if (position >= 0 && position < int(names.size())) {
        if (const CTimeZoneData* zone = g_TimeZoneMap.Lookup(names[size_t(position)].first)) {
            // A copy, so changes in the dialog leave the registry untouched.
            m_Record = *zone;
        }
        selectedName = position;
    }
    nameText = m_Record.strName;
    RefillBoxes();
}

void CTimeZoneDlgLogic::RefillBoxes() {
    // The list is built once and copied into the seven day boxes.
    const auto codes = TimeCodesInRowOrder();
    for (int day = 0; day < 7; ++day) {
        boxes[size_t(day)] = BoxWith(codes, ClassicDayCode(m_Record, day));
    }
    boxes[7] = BoxWith(InRowOrder(kTabHolidayGroups, g_HolidayGroupMap), m_Record.tCodeHol);
    for (int b = 0; b < kBoxes; ++b) {
        RecomputeBar(b);
    }
}

void CTimeZoneDlgLogic::RecomputeBar(int box) {
    const int data = boxes[size_t(box)].SelectedData();
    if (box < 7) {
        bars[size_t(box)] = ZoneBarCellsOf(data);
        return;
    }
    const CHolidayGroupData* group = IsNoneReference(data) ? nullptr : g_HolidayGroupMap.Lookup(data);
    // Box 7 selects a holiday group, not a time code, so its bar takes one more step through the
    // group's nTimeCode. No group gives -1, which yields an empty bar.
    bars[7] = ZoneBarCellsOf(group ? group->nTimeCode : -1);
}

void CTimeZoneDlgLogic::SelectEntry(int box, int position) {
    if (box < 0 || box >= kBoxes) {
        return;
    }
    // The position is stored unchecked; SelectedData turns one out of range into -1, and the bar
    // becomes empty.
    boxes[size_t(box)].selected = position;
    RecomputeBar(box);
}

bool CTimeZoneDlgLogic::Ok(const QString& typedName) {
    nameText = typedName;
    // An empty name is refused before m_Record changes, so the dialog can go on with the record
    // intact.
    if (nameText.isEmpty()) {
        AfxMessageBox(2220);
        return false;
    }
    m_Record.strName = nameText;
    for (int day = 0; day < 7; ++day) {
        // The non-const overload returns a reference, so this assigns the day's field in m_Record.
        ClassicDayCode(m_Record, day) = boxes[size_t(day)].SelectedData();
    }
    m_Record.tCodeHol = boxes[7].SelectedData();
    m_Record.bActive = 1;
    return true;
}

// --- Extended ---

void CTimeZoneDlgExLogic::Init() {
    names = ZoneNames(g_TimeZoneMapEx);
    selectedName = -1;
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i].first == m_Record.nIndex) {
            selectedName = int(i);
        }
    }
    if (selectedName >= 0) {
        SelectName(selectedName);
    } else {
        // SelectName returns at once for -1, so a record not in the list has its name and boxes
        // filled here.
        nameText = m_Record.strName;
        FillBoxes();
    }
}

void CTimeZoneDlgExLogic::SelectName(int position) {
    if (position < 0 || position >= int(names.size())) {
        return;
    }
    if (const CTimeZoneDataEx* zone = g_TimeZoneMapEx.Lookup(names[size_t(position)].first)) {
        m_Record = *zone;
    }
    selectedName = position;
    nameText = m_Record.strName;
    FillBoxes();
}

void CTimeZoneDlgExLogic::FillBoxes() {
    const auto codes = InEnumerationOrder(g_TimeCodeMap);
    const auto groups = InEnumerationOrder(g_HolidayGroupMapEx);
    for (int day = 0; day < kBars; ++day) {
        // Days 7 and 8 are the two holiday time codes, so one loop fills all nine boxes that have
        // a bar.
        boxes[size_t(day)] = BoxWith(codes, ExtendedDayCode(m_Record, day));
        bars[size_t(day)] = ZoneBarCellsOf(boxes[size_t(day)].SelectedData());
    }
    boxes[9] = BoxWith(groups, m_Record.Holiday1ID);
    boxes[10] = BoxWith(groups, m_Record.Holiday2ID);
}

void CTimeZoneDlgExLogic::SelectEntry(int box, int position) {
    if (box < 0 || box >= kBoxes) {
        return;
    }
    boxes[size_t(box)].selected = position;
    // Boxes 9 and 10 choose holiday groups and have no bar; without this test they would index
    // past the end of bars.
    if (box < kBars) {
        bars[size_t(box)] = ZoneBarCellsOf(boxes[size_t(box)].SelectedData());
    }
}

// The argument must be 0 or 1, as it picks box 9 or 10 without a range check.
bool CTimeZoneDlgExLogic::HolidayCodeEnabled(int holiday) const {
    // A holiday group of "사용 안함" disables its time code; the entry itself is kept.
    return boxes[size_t(9 + holiday)].SelectedData() != kNotUsedEntry;
}

bool CTimeZoneDlgExLogic::Ok(const QString& typedName) {
    nameText = typedName;
    if (nameText.isEmpty()) {
        AfxMessageBox(2220);
        return false;
    }
    m_Record.strName = nameText;
    for (int day = 0; day < kBars; ++day) {
        ExtendedDayCode(m_Record, day) = boxes[size_t(day)].SelectedData();
    }
    m_Record.bActive = 1;
    m_Record.Holiday1ID = boxes[9].SelectedData();
    m_Record.Holiday2ID = boxes[10].SelectedData();
    // Runs last because the period block is computed from the record, whose codes were only just
    // replaced.
    ComputePeriodBlock(m_Record);
    return true;
}
