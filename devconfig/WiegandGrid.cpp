/*
 * Holds a Wiegand format for editing as one role per cell and moves it to and from the record.
 * ShowFormat fills the roles from the record, SetTotalBits and ClickCell change them, and
 * CollectFormat scans them back into fields and parities. The parity page works on its own copy of
 * the roles: ShowParity loads one parity's mask into m_selected, and StoreParityMask has to run
 * before another parity is shown or the clicks are lost. The free functions at the end check,
 * store and name a typed fixed value.
 */
#include "devconfig/WiegandGrid.h"

#include "core/InputChecks.h"
#include "core/StringTable.h"
#include "platform/Prompter.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int kWiegandStandardBits = 26;
constexpr int kWiegandParityStandardId = 48620;
constexpr int kWiegandParityCustomId = 48621;
constexpr int kWiegandNoParityPassId = 48622;
constexpr int kWiegandIdRangeId = 48625;
constexpr int kWiegandFixedRangeId = 48626;
constexpr int kWiegandFieldNameId = 48640; // "Field %d"
constexpr int kWiegandAltValueId = 48676;  // "Alt. Value"

// The fixed 26-bit layout has parity at cells 0 and 25 and ID bits at 9 to 24. Cells 1 to 8 come
// back blank, the role a fixed-value field has in this grid.
int WiegandStandardRole(int cell) {
    if (cell == 0) {
        return kRoleE;
    }
    if (cell == kWiegandStandardBits - 1) {
        return kRoleO;
    }
    return cell >= 9 && cell <= 24 ? kRoleI : kRoleBlank;
}

struct WiegandRun {
    int start;
    int length;
    bool id;
};

struct WiegandParityCell {
    int position;
    int type;
};

// The runs and parity cells of cells 0..total-1: a run of I cells, a run of blank cells, and each
// E or O cell on its own.
void WiegandScanCells(const std::array<int, kWiegandCells>& roles, int total, std::vector<WiegandRun>& runs,
                      std::vector<WiegandParityCell>& parities) {
    bool open = false;
    for (int i = 0; i < std::min(total, kWiegandCells); ++i) {
        const int role = roles[static_cast<size_t>(i)];
        if (role == kRoleE || role == kRoleO) {
            open = false;
            parities.push_back({i, role == kRoleO ? 1 : 0});
            continue;
        }
        const bool id = role == kRoleI;
        if (open && runs.back().id == id) {
            ++runs.back().length;
        } else {
            runs.push_back({i, 1, id});
            open = true;
        }
    }
}

} // namespace

bool CWiegandGrid::SetRole(int cell, int role) {
    if (cell < 0 || cell >= kWiegandCells) {
        return false;
    }
    int& current = m_roles[static_cast<size_t>(cell)];
    if (current == role) {
        return true;
    }
    if (role == kRoleI) {
        if (m_idBits >= kWiegandMaxIdBits) {
            return false;
        }
        ++m_idBits;
    }
    if (current == kRoleI) {
        --m_idBits;
    }
    current = role;
    return true;
}

void CWiegandGrid::Blank(int cell) {
    SetRole(cell, kRoleBlank);
}

// A length outside 1 to kWiegandCells is ignored. An accepted one goes to the record at once, and
// shortening loses roles: going from 26 to 20 blanks cells 20 to 25, and going back to 26 does not
// restore them.
void CWiegandGrid::SetTotalBits(int n) {
    if (n < 1 || n > kWiegandCells) {
        return;
    }
    m_totalBits = n;
    m_record.SetWord(1, n);
    EnableCells(n);
}

void CWiegandGrid::EnableCells(int n) {
    if (n < 0 || n > kWiegandCells) {
        return;
    }
    for (int i = 0; i < kWiegandCells; ++i) {
        m_enabled[static_cast<size_t>(i)] = i < n;
        // Blank goes through SetRole, so ID bits cut off here also leave the count.
        if (i >= n) {
            Blank(i);
        }
    }
}

void CWiegandGrid::ShowFormat() {
    m_roles = FilledRoles();
    // The count restarts so that the SetRole calls below build it up again from the record.
    m_idBits = 0;
    const int kind = Kind();
    const int total = m_record.TotalBits();
    if (kind == kWiegandStandard) {
        for (int i = 0; i < kWiegandStandardBits; ++i) {
            SetRole(i, WiegandStandardRole(i));
        }
        m_totalEditEnabled = false;
        m_roleEnabled.fill(false);
        SetTotalBits(kWiegandStandardBits);
    } else if (kind == kWiegandPassThrough) {
        const int n = m_record.FieldCount();
        for (int i = 0; i < std::min(total, kWiegandCells); ++i) {
            for (int j = 0; j < n; ++j) {
                if (i >= m_record.FieldStart(j) && i < m_record.FieldStart(j) + m_record.FieldLength(j)) {
                    SetRole(i, kRoleI);
                    break;
                }
            }
        }
        m_totalEditEnabled = true;
        m_roleEnabled = {true, false, false, true};
        SetTotalBits(total);
        m_chosenRole = kRoleI;
    } else if (kind == kWiegandCustom) {
        const int n = m_record.FieldCount();
        const int m = m_record.ParityCount();
        for (int i = 0; i < std::min(total, kWiegandCells); ++i) {
            bool placed = false;
            // Fields are looked at before parities, so a cell in both takes the field's role. A
            // cell in neither keeps what FilledRoles gave it.
            for (int j = 0; j < n && !placed; ++j) {
                if (i >= m_record.FieldStart(j) && i < m_record.FieldStart(j) + m_record.FieldLength(j)) {
                    SetRole(i, m_record.IsIdField(j) ? kRoleI : kRoleBlank);
                    placed = true;
                }
            }
            for (int k = 0; k < m && !placed; ++k) {
                if (m_record.ParityPosition(k) == i) {
                    SetRole(i, m_record.ParityType(k) != 0 ? kRoleO : kRoleE);
                    placed = true;
                }
            }
        }
        m_totalEditEnabled = true;
        m_roleEnabled.fill(true);
        SetTotalBits(total);
        m_chosenRole = kRoleI;
    }
}

void CWiegandGrid::ClickCell(int cell) {
    if (Kind() == kWiegandStandard || cell < 0 || cell >= kWiegandCells || !CellEnabled(cell)) {
        return;
    }
    const int current = Role(cell);
    // A second click with the same role clears the cell. An ID click at the ID bit limit changes
    // nothing, as SetRole refuses it.
    if (current != m_chosenRole || current == kRoleBlank) {
        SetRole(cell, m_chosenRole);
    } else {
        Blank(cell);
    }
}

// A pass-through format stores ID runs alone, so its blank runs do not count; in a custom format
// each blank run takes up a field as well.
bool CWiegandGrid::FitsRecord() const {
    std::vector<WiegandRun> runs;
    std::vector<WiegandParityCell> parities;
    WiegandScanCells(m_roles, m_totalBits, runs, parities);
    if (Kind() == kWiegandPassThrough) {
        return std::count_if(runs.begin(), runs.end(), [](const WiegandRun& r) { return r.id; }) <=
               kWiegandMaxFields;
    }
    if (Kind() == kWiegandCustom) {
        return runs.size() <= kWiegandMaxFields && parities.size() <= kWiegandMaxParities;
    }
    return true;
}

bool CWiegandGrid::CollectFormat() {
    const int kind = Kind();
    if (kind != kWiegandPassThrough && kind != kWiegandCustom) {
        return true;
    }
    // Checked before the first write, so a format that does not fit leaves the record as it was.
    if (!FitsRecord()) {
        return false;
    }
    std::vector<WiegandRun> runs;
    std::vector<WiegandParityCell> parities;
    WiegandScanCells(m_roles, m_totalBits, runs, parities);
    if (kind == kWiegandPassThrough) {
        int n = 0;
        for (const WiegandRun& run : runs) {
            if (run.id) {
                // Start and length pairs begin at word 3. ID cells 0 to 3 and 8 to 15 give words 3
                // to 6 the values 0, 4, 8, 8 and word 2 the count 2.
                m_record.SetWord(3 + 2 * n, run.start);
                m_record.SetWord(4 + 2 * n, run.length);
                ++n;
            }
        }
        m_record.SetWord(2, n);
        return true;
    }
    uint32_t idMask = 0;
    for (size_t j = 0; j < runs.size(); ++j) {
        const int w = static_cast<int>(j);
        m_record.SetWord(4 + 2 * w, runs[j].start);
        m_record.SetWord(5 + 2 * w, runs[j].length);
        if (runs[j].id) {
            // Bit j marks field j as an ID field: runs ID, fixed, ID give binary 101, which is 5.
            idMask |= 1u << j;
        }
    }
    m_record.SetWord(2, static_cast<int32_t>(runs.size()));
    m_record.SetWord(3, static_cast<int32_t>(idMask));
    for (size_t k = 0; k < parities.size(); ++k) {
        const int w = static_cast<int>(k);
        // Parities are four words apart from word 29 on; position and type are written, the other
        // two words keep their contents.
        m_record.SetWord(29 + 4 * w, parities[k].position);
        m_record.SetWord(30 + 4 * w, parities[k].type);
    }
    m_record.SetWord(28, static_cast<int32_t>(parities.size()));
    return true;
}

void CWiegandGrid::ShowParityPage() {
    m_parityRoles = FilledRoles();
    m_parityEnabled.fill(false);
    m_selected.fill(false);
    m_parityIndex = 0;
    m_parityCount = 0;
    m_parityText.clear();
    m_parityMoveEnabled = false;
    m_parityResetEnabled = false;
    const int kind = Kind();
    if (kind == kWiegandStandard) {
        m_parityCount = 2;
        for (int i = 0; i < kWiegandStandardBits; ++i) {
            m_parityRoles[static_cast<size_t>(i)] = WiegandStandardRole(i);
            m_parityEnabled[static_cast<size_t>(i)] = true;
        }
        m_parityMoveEnabled = true;
        ShowParity(0);
    } else if (kind == kWiegandPassThrough) {
        m_parityText = LoadString(kWiegandNoParityPassId);
    } else if (kind == kWiegandCustom) {
        // The roles are collected first because the parity count, positions and masks are read
        // from the record, not from the cells.
        CollectFormat();
        m_parityCount = m_record.ParityCount();
        for (int i = 0; i < std::min(m_totalBits, kWiegandCells); ++i) {
            m_parityRoles[static_cast<size_t>(i)] = Role(i);
            m_parityEnabled[static_cast<size_t>(i)] = true;
        }
        m_parityMoveEnabled = true;
        m_parityResetEnabled = true;
        ShowParity(0);
    }
}

void CWiegandGrid::ShowParity(int k) {
    const int kind = Kind();
    // Tested ahead of the range check, which would return for a count of zero without setting the
    // text.
    if (kind == kWiegandCustom && m_parityCount == 0) {
        m_parityText = LoadString(m_noParityTextId);
        return;
    }
    if (k < 0 || k >= m_parityCount) {
        return;
    }
    m_parityIndex = k;
    m_parityText = QString::asprintf(
        LoadString(kind == kWiegandStandard ? kWiegandParityStandardId : kWiegandParityCustomId)
            .toUtf8()
            .constData(),
        k + 1, m_parityCount);
    if (kind == kWiegandStandard) {
        for (int i = 0; i < kWiegandStandardBits; ++i) {
            // The first parity covers cells 0 to 12 and the second 13 to 25, each half including
            // its own parity cell.
            const bool firstHalf = i <= 12;
            m_selected[static_cast<size_t>(i)] = k == 0 ? firstHalf : !firstHalf;
        }
        return;
    }
    const int own = m_record.ParityPosition(k);
    const uint64_t mask = m_record.ParityMask(k);
    for (int i = 0; i < kWiegandCells; ++i) {
        const int role = m_parityRoles[static_cast<size_t>(i)];
        // A parity cell is selected only if it is the shown parity's own, whatever the mask holds
        // for it; other cells follow their mask bit.
        m_selected[static_cast<size_t>(i)] =
            role == kRoleE || role == kRoleO ? i == own : ((mask >> i) & 1u) != 0;
    }
}

void CWiegandGrid::ClickParityCell(int cell) {
    if (Kind() == kWiegandStandard || cell < 0 || cell >= kWiegandCells || !ParityCellEnabled(cell)) {
        return;
    }
    const int role = ParityRole(cell);
    if (role == kRoleE || role == kRoleO) {
        return;
    }
    // The click lives in m_selected alone until StoreParityMask puts it into the record.
    m_selected[static_cast<size_t>(cell)] = !m_selected[static_cast<size_t>(cell)];
}

void CWiegandGrid::NextParity() {
    if (m_parityIndex + 1 < m_parityCount) {
        // Storing comes first because ShowParity changes m_parityIndex and overwrites m_selected.
        // On the last parity nothing is stored here.
        StoreParityMask();
        ShowParity(m_parityIndex + 1);
    }
}

void CWiegandGrid::PreviousParity() {
    if (m_parityIndex > 0) {
        StoreParityMask();
        ShowParity(m_parityIndex - 1);
    }
}

// Clears the selection alone; the record's mask changes when StoreParityMask next runs.
void CWiegandGrid::ResetParitySelection() {
    for (int i = 0; i < kWiegandCells; ++i) {
        const int role = ParityRole(i);
        if (role == kRoleI || role == kRoleBlank) {
            m_selected[static_cast<size_t>(i)] = false;
        }
    }
}

void CWiegandGrid::StoreParityMask() {
    if (Kind() != kWiegandCustom || m_parityIndex < 0 || m_parityIndex >= m_parityCount) {
        return;
    }
    const int own = m_record.ParityPosition(m_parityIndex);
    // Starts from the stored mask because the parity's own bit and the bits from m_totalBits on
    // are left as they were. With the parity at cell 0 and cells 1 to 12 selected, bits 1 to 12
    // are set and those from 13 up to the total are cleared.
    uint64_t mask = m_record.ParityMask(m_parityIndex);
    for (int i = 0; i < std::min(m_totalBits, kWiegandCells); ++i) {
        if (i == own) {
            continue;
        }
        if (m_selected[static_cast<size_t>(i)]) {
            mask |= uint64_t(1) << i;
        } else {
            mask &= ~(uint64_t(1) << i);
        }
    }
    m_record.SetParityMask(m_parityIndex, mask);
}

QString CWiegandGrid::FieldRangeText(int j) const {
    const int start = m_record.FieldStart(j);
    // The end is inclusive: start 9 and length 16 give 24.
    const int end = start + m_record.FieldLength(j) - 1;
    return QString::asprintf(
        LoadString(IsIdField(j) ? kWiegandIdRangeId : kWiegandFixedRangeId).toUtf8().constData(), start, end);
}

bool StoreTypedFixedValue(CWiegandRecord record, int j, const QString& text, const QString& fieldName) {
    uint64_t value = 0;
    // Blank text skips the parsing and stores 0. Text that is no number from 0 to 4294967295 is
    // reported under fieldName, and nothing is stored.
    if (!text.trimmed().isEmpty() && !ParseNumberInRange(text, 0, UINT32_MAX, &value)) {
        AfxMessageBox(NumberRangeMessage(fieldName, text, 0, UINT32_MAX), MB_OK | MB_ICONWARNING);
        return false;
    }
    record.SetFixedValue(j, static_cast<uint32_t>(value));
    return true;
}

// Fields count from 0, so the first one is named "Field 0 Alt. Value".
QString FixedValueFieldName(int j) {
    return QString::asprintf(LoadString(kWiegandFieldNameId).toUtf8().constData(), j) + u' ' +
           LoadString(kWiegandAltValueId);
}
