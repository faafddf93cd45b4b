// The row base of the program's list grids. A grid asks, for each cell it paints, what the cell
// shows (text, colours, font, icon, check box) through the item-metrics hook of its row provider:
// list views keep their data in their own lists and answer by row and column, so a grid of any size
// holds no cells of its own and formats only what is on screen.
//
// CMessageRecord is a row that does hold cells (as a loaded record set has); its item metrics apply
// the base rules: unread rows bold, and in the user list with row highlighting on, odd rows light
// grey, dates before this month struck out and undeliverable messages red.
#pragma once

#include "frame/ReportItems.h"

#include <optional>
#include <vector>

// Where a cell is being drawn.
struct CReportDrawArgs {
    int row = -1;              // the row's index in the grid, top row 0
    int column = -1;           // the column's index in the grid's model
    bool isPreview = false;    // the cell is the row's preview text
    bool inUserList = false;   // the grid is the user list view's
    bool rowHighlight = false; // the user list view highlights rows
};

// What a cell shows. Empty optionals keep the grid's own colours.
struct CReportItemMetrics {
    enum class Font { Text, Bold, StrikeOut };

    QString text;
    std::optional<unsigned> textColor;       // 0xRRGGBB
    std::optional<unsigned> backgroundColor; // 0xRRGGBB
    Font font = Font::Text;
    int iconIndex = -1;
    std::optional<bool> checked; // set when the cell shows a check box
};

// The rows of one grid: each list view implements this over its own list.
class IReportRowProvider {
  public:
    virtual ~IReportRowProvider() = default;
    virtual int GetRowCount() const = 0;
    // Fills what the cell at args.row, args.column shows. A row no longer in the list writes nothing.
    virtual void GetItemMetrics(const CReportDrawArgs& args, CReportItemMetrics& metrics) const = 0;
};

class CMessageRecord {
  public:
    static constexpr unsigned kHighlightBackground = 0xF5F5F5;
    static constexpr unsigned kUndeliverableColor = 0xFF0000;

    CMessageRecord() = default;
    virtual ~CMessageRecord() = default;

    // Adds a cell at the next column and returns its index.
    int AddItem(CReportItem item);
    int GetItemCount() const { return static_cast<int>(m_items.size()); }
    const CReportItem* GetItem(int index) const;
    CReportItem* GetItem(int index);

    // The cells the base rules look at (set by the row that adds them; none at construction).
    void SetReadStateItem(int index) { m_itemIcon = index; }
    void SetDateItem(int index) { m_itemDate = index; }
    const CMessageRecordItemIcon* ReadStateItem() const;
    const CMessageRecordItemDate* DateItem() const;
    // Column 6 when the row has at least seven cells and that one is a number, after a load.
    const CReportItem* NumberItem() const { return GetItem(m_itemNumber); }

    // The cell's caption, icon and check box, then the base rules.
    virtual void GetItemMetrics(const CReportDrawArgs& args, CReportItemMetrics& metrics) const;
    // Writes or reads the row's cells by name; after a read the number item is found again.
    void DoPropExchange(CPropExchange& px);

  private:
    static constexpr int kNumberItemColumn = 6;

    std::vector<CReportItem> m_items;
    int m_itemIcon = -1;
    int m_itemDate = -1;
    int m_itemNumber = -1;
};

// A grid's rows as records of their own (a loaded record set; grids of other views in tests).
class CMessageRecordList : public IReportRowProvider {
  public:
    std::vector<CMessageRecord> records;

    int GetRowCount() const override { return static_cast<int>(records.size()); }
    void GetItemMetrics(const CReportDrawArgs& args, CReportItemMetrics& metrics) const override;
};
