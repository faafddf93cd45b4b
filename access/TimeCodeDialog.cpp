/*
 * Turns mouse drags and typed times into the periods of a time code and back. A press saves the
 * cells, moves repaint from that copy, and the release derives the periods or falls back to the
 * copy. The dialog logic holds the same times as m_Record, as the bar's periods and as its cells.
 * Picking a name loads all three from g_TimeCodeMap, while OK carries the name and the periods
 * into m_Record. Nothing here writes to the map or the database.
 */
#include "access/TimeCodeDialog.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"

#include <algorithm>
#include <cstdlib>

QRect TimeBar::CellRect(const QRect& r, int cell) {
    // QRect includes both corner points, so neighbours share a pixel column: with r.left() at 10,
    // cell 1 covers x 14 to 18 and cell 2 starts at 18.
    return QRect(QPoint(r.left() + kCellPitch * cell, r.top()),
                 QPoint(r.left() + kCellPitch * cell + kCellPitch, r.bottom()));
}

int TimeBar::HitTest(const QRect& r, const QPoint& point) {
    for (int i = 0; i < kCells; ++i) {
        const int left = r.left() + kCellPitch * i;
        if (point.x() >= left && point.x() < left + kCellPitch && point.y() >= r.top() &&
            point.y() < r.top() + kHitHeight) {
            return i;
        }
    }
    return -1;
}

void TimeBar::Press(int cell) {
    // A second press during a drag must not overwrite savedCells, which the release may still
    // need.
    if (dragging) {
        return;
    }
    anchor = cell;
    if (cell < 0 || cell >= kCells) {
        anchor = -1;
        return;
    }
    savedCells = cells;
    paintValue = cells[size_t(cell)] ? 0 : 1;
    cells[size_t(cell)] = paintValue;
    dragging = 1;
}

void TimeBar::Move(int cell) {
    if (!dragging || anchor < 0 || cell < 0 || cell >= kCells) {
        return;
    }
    const int low = std::min(anchor, cell);
    const int high = std::max(anchor, cell);
    for (int i = 0; i < kCells; ++i) {
        // Repainting from savedCells lets a drag shrink: after a press on 10 and moves to 14 and
        // then 12, cells 13 and 14 have their old values again.
        cells[size_t(i)] = i >= low && i <= high ? paintValue : savedCells[size_t(i)];
    }
}

bool TimeBar::Release() {
    dragging = 0;
    anchor = -1;
    if (DerivePeriods()) {
        return true;
    }
    cells = savedCells;
    // The failed attempt left its first five runs in periods, so they are derived again from the
    // restored cells.
    DerivePeriods();
    return false;
}

// A period starts at a set cell after a clear one and ends at the first clear cell after it. With
// cells 51 to 62 set, the start is 51 / 6 = 8 h and 51 % 6 * 10 = 30 min, and cell 63 gives the
// end 10:30. Runs past the fifth are counted but not stored, which makes the result false.
bool TimeBar::DerivePeriods() {
    periods.fill(0);
    int starts = 0;
    int ends = 0;
    for (int i = 0; i < kCells; ++i) {
        const bool set = cells[size_t(i)] != 0;
        const bool previous = i > 0 && cells[size_t(i - 1)] != 0;
        if (set && !previous) {
            if (starts < 5) {
                periods[size_t(starts)] = i / 6;
                periods[size_t(5 + starts)] = (i % 6) * 10;
            }
            ++starts;
        }
        if (i > 0 && previous && !set) {
            if (ends < 5) {
                periods[size_t(10 + ends)] = i / 6;
                periods[size_t(15 + ends)] = (i % 6) * 10;
            }
            ++ends;
        }
    }
    if (cells[kCells - 1] != 0) {
        // The run through the last cell ends at 24:00.
        if (ends < 5) {
            periods[size_t(10 + ends)] = 24;
            periods[size_t(15 + ends)] = 0;
        }
        ++ends;
    }
    return starts <= 5 && ends <= 5;
}

void TimeBar::CellsFromPeriods() {
    for (int i = 0; i < kCells; ++i) {
        const int t = (i / 6) * 100 + (i % 6) * 10;
        int set = 0;
        for (int p = 0; p < 5; ++p) {
            const int start = periods[size_t(p)] * 100 + periods[size_t(5 + p)];
            const int end = periods[size_t(10 + p)] * 100 + periods[size_t(15 + p)];
            // The end is exclusive, so an unused period of 00:00 to 00:00 sets no cell, and an end
            // of 24:00 (2400) includes the last cell, 2350.
            if (start <= t && t < end) {
                set = 1;
                break;
            }
        }
        cells[size_t(i)] = set;
    }
}

void TimeBar::Reset() {
    periods.fill(0);
    cells.fill(0);
}

void TimeBar::SetPeriods(const CTimeCodeData& code) {
    for (int p = 0; p < 5; ++p) {
        periods[size_t(p)] = code.nStartHour[size_t(p)];
        periods[size_t(5 + p)] = code.nStartMinute[size_t(p)];
        periods[size_t(10 + p)] = code.nEndHour[size_t(p)];
        periods[size_t(15 + p)] = code.nEndMinute[size_t(p)];
    }
}

void TimeBar::CopyPeriodsTo(CTimeCodeData& code) const {
    for (int p = 0; p < 5; ++p) {
        code.nStartHour[size_t(p)] = periods[size_t(p)];
        code.nStartMinute[size_t(p)] = periods[size_t(5 + p)];
        code.nEndHour[size_t(p)] = periods[size_t(10 + p)];
        code.nEndMinute[size_t(p)] = periods[size_t(15 + p)];
    }
}

void CTimeCodeDlgLogic::Init() {
    names.clear();
    selectedName = -1;
    g_TimeCodeMap.ForEach(
        [this](int id, const CTimeCodeData& code) { names.emplace_back(id, code.strName); });
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i].first == m_Record.nIndex) {
            SelectName(int(i));
            break;
        }
    }
    if (selectedName < 0) {
        // A record that is not stored: its values as they are.
        nameText = m_Record.strName;
        bar.SetPeriods(m_Record);
    }
    editLock = 1;
}

void CTimeCodeDlgLogic::SelectName(int position) {
    if (position < 0 || position >= int(names.size())) {
        return;
    }
    const CTimeCodeData* code = g_TimeCodeMap.Lookup(names[size_t(position)].first);
    // The whole record is replaced, index included, so edits not yet stored are lost.
    m_Record = code ? *code : CTimeCodeData();
    nameText = m_Record.strName;
    bar.SetPeriods(m_Record);
    bar.ClearCells();
    bar.CellsFromPeriods();
    selectedName = position;
}

QString CTimeCodeDlgLogic::PeriodText(int i) const {
    return QString::asprintf("%02d", bar.periods[size_t(i)]);
}

int CTimeCodeDlgLogic::PeriodEditId(int i) {
    // Values are grouped by field (start hours, start minutes, end hours, end minutes); edits by row.
    const int field = i / 5;
    const int row = i % 5;
    return 1026 + 4 * row + field;
}

void CTimeCodeDlgLogic::Release() {
    bar.Release();
}

void CTimeCodeDlgLogic::Reset() {
    bar.Reset();
}

void CTimeCodeDlgLogic::ToggleDirectInput(const std::array<QString, 20>& typed) {
    if (editLock == 1) {
        editLock = 0;
        return;
    }
    editLock = 1;
    for (size_t i = 0; i < typed.size(); ++i) {
        bar.periods[i] = std::atoi(typed[i].toLatin1().constData());
    }
    // The record takes the typed minutes exactly; the cells only show them in ten-minute steps.
    bar.CopyPeriodsTo(m_Record);
    bar.CellsFromPeriods();
}

bool CTimeCodeDlgLogic::Ok(const QString& typedName) {
    nameText = typedName;
    if (nameText.isEmpty()) {
        AfxMessageBox(2133, MB_OK);
        return false;
    }
    m_Record.strName = nameText;
    bar.CopyPeriodsTo(m_Record);
    return true;
}
