// What the time-zone dialogs decide (classic dialog 182, extended dialog 410): the name box that
// switches to another time zone, the schedule boxes and their entries, the 72-cell bar of each
// schedule, and what OK stores. The view-only mode shows a time zone without letting it change.
#pragma once

#include "core/AccessRecords.h"

#include <QString>

#include <array>
#include <utility>
#include <vector>

// The item data of the "사용 안함" entry of every schedule box.
constexpr int kNotUsedEntry = 65535;

// 72 cells of 20 minutes for a time code (null: no cell set). Cell i starts at i / 3 hours and
// 20 * (i mod 3) minutes and is set when a period holds its start.
std::array<int, 72> ZoneBarCells(const CTimeCodeData* code);
// The bar of a time-code reference (none or unknown: empty).
std::array<int, 72> ZoneBarCellsOf(int timeCodeId);

// A combo box: its entries (item data, text) and the selected position (-1 none).
struct ScheduleBox {
    std::vector<std::pair<int, QString>> entries;
    int selected = -1;
    // The item data of the selection, -1 without one.
    int SelectedData() const;
    // Selects the entry with this item data, else leaves the "사용 안함" entry selected.
    void Select(int data);
};

// Time codes in the row order of the time-code list (highest index first).
std::vector<std::pair<int, QString>> TimeCodesInRowOrder();

class CTimeZoneDlgLogic {
  public:
    static constexpr int kBoxes = 8; // Sunday to Saturday, then the holiday group

    void Init();
    // Name box: time zones below 253 in enumeration order.
    std::vector<std::pair<int, QString>> names;
    int selectedName = -1;
    void SelectName(int position);
    // A schedule box's selection changed: its bar follows.
    void SelectEntry(int box, int position);
    bool Ok(const QString& typedName);

    CTimeZoneData m_Record;
    int m_bViewOnly = 0;
    QString nameText;
    std::array<ScheduleBox, kBoxes> boxes;
    std::array<std::array<int, 72>, kBoxes> bars{};

  private:
    void RefillBoxes();
    void RecomputeBar(int box);
};

class CTimeZoneDlgExLogic {
  public:
    // Boxes 0-6 days (1201-1207), 7 holiday-1 time code (1608), 8 holiday-2 time code (1031),
    // 9 holiday group 1 (1610), 10 holiday group 2 (1032). Bars 0-8 follow boxes 0-8.
    static constexpr int kBoxes = 11;
    static constexpr int kBars = 9;

    void Init();
    std::vector<std::pair<int, QString>> names;
    int selectedName = -1;
    void SelectName(int position);
    void SelectEntry(int box, int position);
    // Whether the time-code box of holiday 1 (0) or 2 (1) is enabled.
    bool HolidayCodeEnabled(int holiday) const;
    bool Ok(const QString& typedName);

    CTimeZoneDataEx m_Record;
    int m_bViewOnly = 0;
    QString nameText;
    std::array<ScheduleBox, kBoxes> boxes;
    std::array<std::array<int, 72>, kBars> bars{};

  private:
    void FillBoxes();
};
