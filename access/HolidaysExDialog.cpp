/*
 * Holds the input fields and editing rules for one extended holiday group. The caller sets
 * m_pRecord first; without it there are no lines and no entry can be added, selected or removed.
 * Add, RemoveChecked and RemoveAll change the record's packed table at once, while the date,
 * duration and repeat fields are input for the next Add. Select copies an entry back into those
 * fields. Positions given out by Lines go stale when entries are removed, so the lines must then
 * be built again.
 */
#include "access/HolidaysExDialog.h"

#include "access/Holidays.h"
#include "core/StringTable.h"
#include "platform/Clock.h"

#include <cstring>

namespace {
constexpr int kIdsRemoveAllQuestion = 2247;
constexpr int kIdsDurationLabel = 64076; // "일간", the label of the duration field
} // namespace

QString HolidayEntryLine(const HolidayEntry& entry, const QLocale& locale) {
    QString text = HolidayEntryDateText(entry, locale);
    if (entry.bOnce != 1) {
        // The two-argument arg fills both places in one pass, so a percent sign in the first text
        // is not taken for a placeholder.
        text = QStringLiteral("%1 %2").arg(LoadString(holidaysex::kIdsRepeat), text);
    }
    if (entry.nDuration > 1) {
        text += QStringLiteral("(%1)").arg(entry.nDuration);
    }
    return text;
}

CHolidayGroupDlgExModel::CHolidayGroupDlgExModel() : m_Date(CurrentDateTime().date()) {}

std::vector<RuleLine> CHolidayGroupDlgExModel::Lines(const QLocale& locale) const {
    std::vector<RuleLine> lines;
    if (m_pRecord == nullptr) {
        return lines;
    }
    for (int i = 0; i < m_pRecord->nEntryCount && i < holidaysex::kMaxEntries; ++i) {
        lines.push_back({HolidayEntryLine(GetHolidayEntry(*m_pRecord, i), locale), i});
    }
    return lines;
}

void CHolidayGroupDlgExModel::Fill() {
    if (m_pRecord != nullptr) {
        m_strName = m_pRecord->strName;
    }
}

bool CHolidayGroupDlgExModel::Add() {
    if (m_pRecord == nullptr) {
        return false;
    }
    // An entry stores its duration in one byte, hence the limit of 255; SetHolidayEntry would cut
    // a larger value without notice.
    if (m_nDuration < 1 || m_nDuration > kMaxDuration) {
        AfxMessageBox(RangeMessage(kIdsDurationLabel, int(m_nDuration), 1, kMaxDuration),
                      MB_OK | MB_ICONWARNING);
        return false;
    }
    if (m_pRecord->nEntryCount >= holidaysex::kMaxEntries) {
        AfxMessageBox(FormatNumber(holidays::kIdsHolidayLimit, holidaysex::kMaxEntries), MB_OK);
        return false;
    }
    HolidayEntry entry;
    // The field and the stored flag are opposites: repeat on gives bOnce 0.
    entry.bOnce = m_bRepeat != 0 ? 0 : 1;
    entry.nYear = m_Date.year();
    entry.nMonth = m_Date.month();
    entry.nDay = m_Date.day();
    entry.nDuration = int(m_nDuration);
    // nEntryCount is also the first free slot: with 2 entries the new one goes to position 2, and
    // then the count becomes 3.
    SetHolidayEntry(*m_pRecord, m_pRecord->nEntryCount, entry);
    ++m_pRecord->nEntryCount;
    return true;
}

void CHolidayGroupDlgExModel::Select(int position) {
    if (m_pRecord == nullptr || position < 0 || position >= m_pRecord->nEntryCount) {
        return;
    }
    const HolidayEntry entry = GetHolidayEntry(*m_pRecord, position);
    m_bRepeat = entry.bOnce != 1 ? 1 : 0;
    m_nDuration = unsigned(entry.nDuration);
    m_Date = QDate(entry.nYear, entry.nMonth, entry.nDay);
}

void CHolidayGroupDlgExModel::RemoveChecked(const std::set<int>& positions) {
    if (m_pRecord == nullptr || m_pRecord->nEntryCount <= 0) {
        return;
    }
    // From the last position down, so the positions still to remove do not move.
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
        const int position = *it;
        if (position < 0 || position >= m_pRecord->nEntryCount) {
            continue;
        }
        uint8_t* table = m_pRecord->holidayTable.data();
        const int size = CHolidayGroupDataEx::kEntrySize;
        // Closes the gap; memmove because source and target overlap. With 4 entries and positions
        // 1 and 3 checked, 3 goes first and moves nothing, then entry 2 moves to position 1,
        // leaving the former entries 0 and 2.
        std::memmove(table + position * size, table + (position + 1) * size,
                     size_t((m_pRecord->nEntryCount - position - 1) * size));
        --m_pRecord->nEntryCount;
        // The freed last slot is zeroed because PackTQHolidayEx sends unused slots too.
        std::memset(table + m_pRecord->nEntryCount * size, 0, size_t(size));
    }
}

bool CHolidayGroupDlgExModel::RemoveAll() {
    if (m_pRecord == nullptr || AfxMessageBox(kIdsRemoveAllQuestion, MB_YESNO) != IDYES) {
        return false;
    }
    m_pRecord->holidayTable.fill(0);
    m_pRecord->nEntryCount = 0;
    return true;
}

void CHolidayGroupDlgExModel::NameEdited(const QString& text) {
    // The field takes an empty text as well, while the record keeps its last name until Accept
    // copies the field.
    m_strName = text;
    if (m_pRecord != nullptr && !text.isEmpty()) {
        m_pRecord->strName = text;
    }
}

bool CHolidayGroupDlgExModel::Accept() {
    if (m_pRecord != nullptr) {
        m_pRecord->strName = m_strName;
    }
    if (m_strName.size() > kMaxNameLength) {
        return false;
    }
    if (m_nDuration < 1 || m_nDuration > kMaxDuration) {
        AfxMessageBox(RangeMessage(kIdsDurationLabel, int(m_nDuration), 1, kMaxDuration),
                      MB_OK | MB_ICONWARNING);
        return false;
    }
    return true;
}
