// The program's list grid: a table model over a row provider, the grid view, and the paint manager
// that lets rows grow to their tallest word-wrapped cell (used by the user list).
#pragma once

#include "frame/MessageRecord.h"

#include <QAbstractTableModel>
#include <QFont>
#include <QHash>
#include <QIcon>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTableView>

#include <cstdint>
#include <unordered_map>

// The grid's own pictures, by icon number: 2 check box (a header over check-box cells), 3 unread
// and 4 read message, 6 high and 9 low importance, 8 attachment; the other numbers are empty.
QList<QIcon> DefaultReportImageList();

// A model whose rows hold nothing: every cell asks the row provider when it is painted.
class CReportModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit CReportModel(QObject* parent = nullptr);

    // The provider stays the caller's; null shows no rows.
    void SetRowProvider(const IReportRowProvider* provider);
    const IReportRowProvider* RowProvider() const { return m_provider; }
    void SetColumns(const QStringList& captions);
    // What the grid tells its rows: it is the user list's, and that list highlights rows.
    void SetUserListHost(bool isUserList) { m_inUserList = isUserList; }
    void SetRowHighlight(bool highlight);
    // The grid's image list, by icon number.
    void SetImageList(const QList<QIcon>& icons) { m_icons = icons; }
    // The grid's text font; bold and strike-out cells use copies of it.
    void SetTextFont(const QFont& font);
    // The provider's rows changed: the grid shows them anew.
    void Refresh();
    // A picture of the image list in a column's header, in place of the caption (which becomes the
    // header's tip); -1 takes it away.
    void SetHeaderIcon(int column, int iconIndex);

    // While switched on (the grid does it for the length of one paint), each cell asks the provider
    // once and the view's further questions about the same cell (text, font, colours, icon, check
    // box) are answered from that answer; switching it off forgets them. Calls nest.
    void SetPaintCache(bool on);

    // What the cell shows, as the provider fills it.
    CReportItemMetrics Metrics(int row, int column) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  private:
    // One cell's answer, kept while the paint cache is on.
    struct CellMetrics {
        int row = -1;
        int column = -1;
        CReportItemMetrics metrics;
    };
    const CReportItemMetrics& CachedMetrics(int row, int column) const;

    const IReportRowProvider* m_provider = nullptr;
    QStringList m_columns;
    QHash<int, int> m_headerIcons; // column -> icon number
    int m_paintCacheDepth = 0;
    mutable std::unordered_map<uint64_t, CellMetrics> m_paintCache;
    QList<QIcon> m_icons;
    QFont m_textFont;
    QFont m_boldFont;
    QFont m_strikeOutFont;
    bool m_inUserList = false;
    bool m_rowHighlight = false;
};

// Draws cell texts word-wrapped and tells how high a row must be for them: as high as its tallest
// wrapped cell plus 5 (plus 1 with horizontal grid lines), never lower than the default row height.
class CRowHeightPaintManager : public QStyledItemDelegate {
    Q_OBJECT
  public:
    explicit CRowHeightPaintManager(QObject* parent = nullptr);

    // The height of a row of the grid, measured over its visible columns.
    int RowHeight(const QTableView& grid, int row) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // What the cell's text has after the row's indent, the cell's icon and its check box.
    static QRect TextArea(const QStyleOptionViewItem& option, const QModelIndex& index, const QRect& cell);
};

// A grid of rows from a provider. With a CRowHeightPaintManager installed, the rows on screen take
// the manager's heights before they are painted; rows never shown are never measured.
class CReportGrid : public QTableView {
    Q_OBJECT
  public:
    explicit CReportGrid(QWidget* parent = nullptr);

    CReportModel* ReportModel() const { return m_model; }
    // Installs the paint manager (the grid owns it); null goes back to fixed-height rows.
    void SetRowHeightPaintManager(CRowHeightPaintManager* manager);
    CRowHeightPaintManager* RowHeightPaintManager() const { return m_heights; }
    // The height rows have unless the paint manager makes them taller.
    int DefaultRowHeight() const;
    // Measures the rows on screen whose heights are not known yet.
    void FitVisibleRows();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void ForgetHeights();

    CReportModel* m_model = nullptr;
    CRowHeightPaintManager* m_heights = nullptr;
    std::vector<char> m_measured; // rows whose height has been set
};
