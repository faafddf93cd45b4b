// What the time-code dialog decides: the day bar of 144 ten-minute cells (press, drag, release, the
// periods derived from the cells and the cells from the periods), the twenty period fields with their
// direct input, the name box that switches to another time code, and the check on OK.
#pragma once

#include "core/AccessRecords.h"

#include <QPoint>
#include <QRect>
#include <QString>

#include <array>
#include <utility>
#include <vector>

// The bar: cell i covers the minutes i * 10 to i * 10 + 10 of the day.
class TimeBar {
  public:
    static constexpr int kCells = 144;
    static constexpr int kCellPitch = 4;
    static constexpr int kHitHeight = 20;

    // The painted rectangle of cell i (one pixel wider than the pitch) in the frame rectangle r.
    static QRect CellRect(const QRect& r, int cell);
    // The cell under a point, -1 for none (4 pixels wide, 20 high whatever the frame's height).
    static int HitTest(const QRect& r, const QPoint& point);

    // A press on a cell (-1: outside the bar) starts a drag that paints the opposite of its state.
    void Press(int cell);
    // The cursor over a cell during a drag (-1: off the bar).
    void Move(int cell);
    // The button released: the drag ends and the periods are derived; false when the cells made
    // more than five runs and sprang back to the state before the press.
    bool Release();

    // Period values in the order start hours 1..5, start minutes 1..5, end hours 1..5, end minutes 1..5.
    bool DerivePeriods();
    void CellsFromPeriods();
    void Reset();
    void ClearCells() { cells.fill(0); }

    void SetPeriods(const CTimeCodeData& code);
    void CopyPeriodsTo(CTimeCodeData& code) const;

    std::array<int, kCells> cells{};
    std::array<int, kCells> savedCells{};
    std::array<int, 20> periods{};
    int anchor = -1;
    int paintValue = 0;
    int dragging = 0;
};

// The rules of CTimeCodeDlg (dialog 193).
class CTimeCodeDlgLogic {
  public:
    // The name box: every time code of g_TimeCodeMap with its index; selects m_Record's own.
    void Init();
    // The name box's entries (index, name) and the selected position (-1 none).
    std::vector<std::pair<int, QString>> names;
    int selectedName = -1;
    // Switches the dialog to the time code of an entry of the name box, index included.
    void SelectName(int position);

    // The period texts ("%02d") of the twenty values, in the order of the period values.
    QString PeriodText(int i) const;
    // The edit control id of period value i (1026 + 4 k + field).
    static int PeriodEditId(int i);

    void Press(int cell) { bar.Press(cell); }
    void Move(int cell) { bar.Move(cell); }
    void Release();
    void Reset();
    // Direct input: the first call unlocks the fields; the second takes the typed texts (as atoi reads
    // them, no range check), locks the fields again and rebuilds the cells.
    void ToggleDirectInput(const std::array<QString, 20>& typed);
    // OK: false (2133 shown) for an empty name; else the record takes the name and the periods.
    bool Ok(const QString& typedName);

    CTimeCodeData m_Record;
    QString nameText;
    int editLock = 1;
    TimeBar bar;
};
