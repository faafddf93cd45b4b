/*
 * Backs the two holiday dialogs, which treat their data differently. The group dialog edits a
 * private copy, m_Record, whose slots determine how holidays are split between its two lists. The
 * holiday dialog changes the shared g_HolidayMap at once and only flags what is pending.
 * AfterHolidayDialog joins the two: it writes the flagged changes after OK, then reloads the map,
 * which also discards the edits of a cancelled dialog.
 */
#include "access/HolidaysDialogs.h"

#include "access/Holidays.h"
#include "access/RuleStatements.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"

#include <algorithm>

namespace {

constexpr int kIdsIncomplete = 2080;
constexpr int kIdsChooseLine = 2184;
constexpr int kStatusMilliseconds = 2000;
constexpr int kIdsDateLabel = 62293; // "날짜", the label of the month and day fields

bool Contains(const std::array<int, 32>& slotIds, int id) {
    return std::find(slotIds.begin(), slotIds.end(), id) != slotIds.end();
}

// Keeps the slotIds whose holiday still exists (and, optionally, drops one index), packed to the front.
std::vector<int> LiveHolidays(const std::array<int, 32>& slotIds, int dropped) {
    std::vector<int> kept;
    for (int id : slotIds) {
        // Index 0 is a possible holiday here; only negative values mark an empty slot.
        if (id >= 0 && id != dropped && g_HolidayMap.Lookup(id) != nullptr) {
            kept.push_back(id);
        }
    }
    return kept;
}

void Pack(std::array<int, 32>& slotIds, const std::vector<int>& ids) {
    // Unused slots must hold -1, since 0 would read as a holiday. Removing 4 from {4, 9, -1, ...}
    // gives {9, -1, -1, ...}.
    slotIds.fill(-1);
    for (size_t k = 0; k < ids.size() && k < slotIds.size(); ++k) {
        slotIds[k] = ids[k];
    }
}

} // namespace

void CHolidayGroupDlgModel::Open() {
    m_NameEntries.clear();
    m_nSelectedName = -1;
    g_HolidayGroupMap.ForEach([this](int id, const CHolidayGroupData& group) {
        m_NameEntries.push_back({group.strName, id});
        if (id == m_Record.nIndex) {
            m_nSelectedName = int(m_NameEntries.size()) - 1;
        }
    });
    // Without a matching entry the record is not in the registry, so its own name and slots are
    // shown instead of a stored copy.
    if (m_nSelectedName >= 0) {
        SelectGroup(m_Record.nIndex);
    } else {
        m_strName = m_Record.strName;
        FillLists();
    }
}

void CHolidayGroupDlgModel::SelectGroup(int index) {
    if (const CHolidayGroupData* group = g_HolidayGroupMap.Lookup(index)) {
        // Replaces the whole working copy, so member changes made to the previously shown group
        // are lost unless they were stored.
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

void CHolidayGroupDlgModel::FillLists() {
    const int remembered = m_nTimeCode;
    m_GroupLines.clear();
    m_OtherLines.clear();
    m_TimeCodes.clear();
    g_HolidayMap.ForEach([this](int id, const CHolidayData& holiday) {
        (Contains(m_Record.nHolidays, id) ? m_GroupLines : m_OtherLines)
            .push_back({HolidayLine(holiday), id});
    });
    SortLines(m_GroupLines);
    SortLines(m_OtherLines);
    // Stays -1 when neither the previously selected time code nor the record's own is still in
    // g_TimeCodeMap.
    int selected = -1;
    g_TimeCodeMap.ForEach([&](int id, const CTimeCodeData& code) {
        m_TimeCodes.push_back({code.strName, id});
        if (id == remembered || id == m_Record.nTimeCode) {
            selected = id;
        }
    });
    m_nTimeCode = selected;
}

void CHolidayGroupDlgModel::AddHoliday(int holidayId) {
    if (Contains(m_Record.nHolidays, holidayId)) {
        return;
    }
    std::vector<int> kept = LiveHolidays(m_Record.nHolidays, -1);
    // At 32 live holidays the new one is left out without a message; the slots are still repacked.
    if (int(kept.size()) < kSlots) {
        kept.push_back(holidayId);
    }
    Pack(m_Record.nHolidays, kept);
}

void CHolidayGroupDlgModel::RemoveHoliday(int holidayId) {
    Pack(m_Record.nHolidays, LiveHolidays(m_Record.nHolidays, holidayId));
}

void CHolidayGroupDlgModel::AddChecked(const std::vector<int>& holidayIds) {
    // The message appears only if the list is already full. With 30 live members and five new
    // holidays checked, AddHoliday takes the first two and leaves out the rest.
    if (int(m_GroupLines.size()) >= kSlots) {
        AfxMessageBox(FormatNumber(holidays::kIdsHolidayLimit, kSlots), MB_OK);
        return;
    }
    for (int id : holidayIds) {
        AddHoliday(id);
    }
    FillLists();
}

void CHolidayGroupDlgModel::RemoveChecked(const std::vector<int>& holidayIds) {
    if (m_GroupLines.empty()) {
        return;
    }
    for (int id : holidayIds) {
        RemoveHoliday(id);
    }
    FillLists();
}

bool CHolidayGroupDlgModel::AfterHolidayDialog(bool accepted) {
    // Returning before the reload keeps the flagged edits in g_HolidayMap, so they can be written
    // again.
    if (accepted && WriteFlaggedHolidays() == 0) {
        return false;
    }
    rules::MarkUnsent();
    // The map has to be cleared and read again in both cases. After a cancel this drops the edits
    // made in place; after OK it resets the flags and brings in the stored indexes of added
    // holidays.
    ReloadHolidays(true);
    FillLists();
    return true;
}

void CHolidayGroupDlgModel::Accept() {
    // The slots were already changed in m_Record by the add and remove operations, so only these
    // two fields are still to be taken over.
    m_Record.nTimeCode = m_nTimeCode;
    m_Record.strName = m_strName;
}

std::vector<RuleLine> CHolidayDlgModel::Lines() const {
    std::vector<RuleLine> lines;
    g_HolidayMap.ForEach([&lines](int id, const CHolidayData& holiday) {
        // Removed holidays stay in the map until their deletion is written, so they have to be
        // filtered out here.
        if (holiday.bRemoved == 0) {
            lines.push_back({HolidayLine(holiday), id});
        }
    });
    SortLines(lines);
    return lines;
}

bool CHolidayDlgModel::Select(int holidayId) {
    const CHolidayData* holiday = holidayId < 0 ? nullptr : g_HolidayMap.Lookup(holidayId);
    // On failure the fields and m_nSelectedIndex keep their earlier values, which is why Modify is
    // also told whether a line is selected.
    if (holiday == nullptr) {
        return false;
    }
    m_strName = holiday->strName;
    m_nMonth = HolidayMonth(holiday->dtDate);
    m_nDay = HolidayDay(holiday->dtDate);
    m_nSelectedIndex = holidayId;
    return true;
}

namespace {
bool FieldsComplete(const QString& name, int month, int day) {
    return !name.isEmpty() && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}
} // namespace

bool CHolidayDlgModel::Add() {
    if (!FieldsComplete(m_strName, m_nMonth, m_nDay)) {
        ShowStatusMessageById(kIdsIncomplete, kStatusMilliseconds);
        return false;
    }
    // The new index is a placeholder that only has to be unique in the map. Removed holidays count
    // too, as they are still entries: with 3 and 7 present the new one gets 8, and an empty map
    // gives 1.
    int highest = 0;
    g_HolidayMap.ForEach([&highest](int id, const CHolidayData&) { highest = std::max(highest, id); });
    CHolidayData holiday;
    holiday.nIndex = highest + 1;
    holiday.strName = m_strName;
    holiday.dtDate = MakeHolidayDate(m_nMonth, m_nDay);
    holiday.bChanged = 0;
    holiday.bRemoved = 0;
    holiday.bAdded = 1;
    g_HolidayMap.AddCopy(holiday);
    m_strName = LoadString(holidays::kIdsNewHoliday);
    return true;
}

bool CHolidayDlgModel::Modify(bool lineSelected) {
    if (!FieldsComplete(m_strName, m_nMonth, m_nDay)) {
        AfxMessageBox(kIdsIncomplete, MB_OK);
        return false;
    }
    // The pointer leads to the registry's own entry, so the assignments below take effect without
    // storing it back.
    CHolidayData* holiday = lineSelected ? g_HolidayMap.Lookup(m_nSelectedIndex) : nullptr;
    if (holiday == nullptr) {
        AfxMessageBox(kIdsChooseLine, MB_OK);
        return false;
    }
    holiday->strName = m_strName;
    holiday->dtDate = MakeHolidayDate(m_nMonth, m_nDay);
    holiday->bChanged = 1;
    // Modifying a holiday also takes back a pending deletion. bAdded is left alone, so a holiday
    // without a row is still inserted rather than updated.
    holiday->bRemoved = 0;
    return true;
}

void CHolidayDlgModel::DeleteChecked(const std::vector<int>& holidayIds) {
    for (int id : holidayIds) {
        if (CHolidayData* holiday = g_HolidayMap.Lookup(id)) {
            // The entry must remain in the map, because WriteFlaggedHolidays needs it to issue the
            // delete.
            holiday->bRemoved = 1;
            holiday->bChanged = 1;
        }
    }
}

int CHolidayDlgModel::Validate() const {
    // The checks stop at the first refusal: month 13 with day 40 gives one message and 1364. An
    // empty name passes here, whereas Add and Modify refuse it.
    if (m_strName.size() > kMaxNameLength) {
        return 1126;
    }
    if (m_nMonth < 1 || m_nMonth > 12) {
        AfxMessageBox(RangeMessage(kIdsDateLabel, m_nMonth, 1, 12), MB_OK | MB_ICONWARNING);
        return 1364;
    }
    if (m_nDay < 1 || m_nDay > 31) {
        AfxMessageBox(RangeMessage(kIdsDateLabel, m_nDay, 1, 31), MB_OK | MB_ICONWARNING);
        return 1365;
    }
    return 0;
}
