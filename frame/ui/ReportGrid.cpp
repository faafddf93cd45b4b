/*
 * Shows a provider's rows in a table whose text can wrap, with row heights fitted to it.
 * CReportModel asks the provider for a cell's metrics and hands them to Qt role by role.
 * CRowHeightPaintManager, the delegate, both measures and draws the wrapped text, using one rule
 * for the text's place. CReportGrid joins them: each paint first measures the rows in view that
 * have no known height, then draws, while the model caches the metrics for both steps. Changes to
 * the model or a column's width make the grid forget its measurements.
 */
#include "frame/ui/ReportGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <functional>

namespace {

// Room between an icon or check box and the text.
constexpr int kIconGap = 4;
// The cell's text width is its column's less this.
constexpr int kCellWidthMargin = 4;
// A wrapped row is this much higher than its tallest text.
constexpr int kRowPadding = 5;
// Cell text margins.
constexpr int kTextMarginX = 2;
constexpr int kTextMarginTop = 1;

// Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7, and adds full opacity:
// 0x1F5FC0 becomes 0xFF1F5FC0.
QColor ColorOf(unsigned rgb) {
    return QColor(QRgb(0xFF000000u | rgb));
}

QPixmap Picture(const std::function<void(QPainter&)>& draw) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    return pixmap;
}

void Envelope(QPainter& painter, bool open) {
    painter.setPen(QPen(QColor(0x5A, 0x6E, 0x85), 1));
    painter.setBrush(open ? QColor(0xF4, 0xF4, 0xF4) : QColor(0xFF, 0xF3, 0xC4));
    // The half-pixel coordinates put the one-pixel pen squarely on whole pixels: a line at 1.5
    // covers 1 to 2, so antialiasing does not blur the straight edges.
    painter.drawRect(QRectF(1.5, 4.5, 13, 9));
    if (open) {
        painter.drawPolyline(QPolygonF({QPointF(1.5, 4.5), QPointF(8, 1), QPointF(14.5, 4.5)}));
        painter.drawPolyline(QPolygonF({QPointF(1.5, 4.5), QPointF(8, 9), QPointF(14.5, 4.5)}));
    } else {
        painter.drawPolyline(QPolygonF({QPointF(1.5, 4.5), QPointF(8, 9.5), QPointF(14.5, 4.5)}));
    }
}

} // namespace

QList<QIcon> DefaultReportImageList() {
    // The position in the list is the icon index that cells and headers refer to. Slots 0, 1, 5
    // and 7 stay null, and data() and headerData() treat a null icon as no icon.
    QList<QIcon> icons(10);
    icons[2] = QIcon(Picture([](QPainter& p) {
        p.setPen(QPen(QColor(0x5A, 0x6E, 0x85), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(2.5, 2.5, 11, 11));
        p.setPen(QPen(QColor(0x1F, 0x5F, 0xC0), 1.8));
        p.drawPolyline(QPolygonF({QPointF(4.5, 8), QPointF(7, 10.5), QPointF(11.5, 5)}));
    }));
    icons[3] = QIcon(Picture([](QPainter& p) { Envelope(p, false); }));
    icons[4] = QIcon(Picture([](QPainter& p) { Envelope(p, true); }));
    icons[6] = QIcon(Picture([](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xD0, 0x21, 0x21));
        p.drawRoundedRect(QRectF(6.5, 1, 3, 9), 1.5, 1.5);
        p.drawEllipse(QRectF(6.5, 12, 3, 3));
    }));
    icons[8] = QIcon(Picture([](QPainter& p) {
        p.setPen(QPen(QColor(0x55, 0x55, 0x55), 1.4));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(5, 1.5, 6, 13), 3, 3);
        p.drawLine(QPointF(8, 4.5), QPointF(8, 11));
    }));
    icons[9] = QIcon(Picture([](QPainter& p) {
        p.setPen(QPen(QColor(0x1F, 0x5F, 0xC0), 2));
        p.drawLine(QPointF(8, 2), QPointF(8, 13));
        p.drawLine(QPointF(4, 9), QPointF(8, 13.5));
        p.drawLine(QPointF(12, 9), QPointF(8, 13.5));
    }));
    return icons;
}

CReportModel::CReportModel(QObject* parent) : QAbstractTableModel(parent) {
    SetTextFont(QFont());
    m_icons = DefaultReportImageList();
}

// The model keeps the bare pointer and does not delete the provider, which must therefore stay
// alive while it is set here. Null gives a table without rows. The cache is keyed by row and
// column alone, so it is emptied lest the former provider's cells show up under the new one.
void CReportModel::SetRowProvider(const IReportRowProvider* provider) {
    beginResetModel();
    m_provider = provider;
    m_paintCache.clear();
    endResetModel();
}

void CReportModel::SetColumns(const QStringList& captions) {
    beginResetModel();
    m_columns = captions;
    m_paintCache.clear();
    endResetModel();
}

// A negative index takes the icon away and brings the caption back. An index outside the image
// list, or of a null icon, is stored but also leaves the caption showing.
void CReportModel::SetHeaderIcon(int column, int iconIndex) {
    if (iconIndex < 0) {
        m_headerIcons.remove(column);
    } else {
        m_headerIcons.insert(column, iconIndex);
    }
    emit headerDataChanged(Qt::Horizontal, column, column);
}

// Counts nested requests, so an inner paint that ends does not empty the cache of the outer one:
// on, on, off, off gives depths 1, 2, 1, 0, and the cache is cleared at 0. A surplus off stays at
// 0; a depth of -1 would make the next on useless.
void CReportModel::SetPaintCache(bool on) {
    m_paintCacheDepth = std::max(0, m_paintCacheDepth + (on ? 1 : -1));
    if (m_paintCacheDepth == 0) {
        m_paintCache.clear();
    }
}

// Asks the provider on the first request for a cell and answers later ones from the cache. The
// returned reference points into the cache, so it must not be kept beyond the next clear.
const CReportItemMetrics& CReportModel::CachedMetrics(int row, int column) const {
    // The row fills the upper 32 bits and the column the lower, so row 2, column 3 gives
    // 0x0000000200000003 and no two cells share a key.
    const uint64_t key = (uint64_t(uint32_t(row)) << 32) | uint32_t(column);
    auto found = m_paintCache.find(key);
    if (found == m_paintCache.end()) {
        found = m_paintCache.emplace(key, CellMetrics{row, column, Metrics(row, column)}).first;
    }
    return found->second.metrics;
}

void CReportModel::SetRowHighlight(bool highlight) {
    m_rowHighlight = highlight;
    // An empty table has no first or last cell to name in the signal. Otherwise the whole table is
    // reported as changed, since the provider gets this flag with each cell and may answer
    // differently; the grid then also measures its rows anew.
    if (rowCount() > 0 && columnCount() > 0) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }
}

// Derives the bold and struck-out fonts from the same base, so they differ from it in that one
// trait. No signal is sent, so a view already on screen is not told to repaint.
void CReportModel::SetTextFont(const QFont& font) {
    m_textFont = font;
    m_boldFont = font;
    m_boldFont.setBold(true);
    m_strikeOutFont = font;
    m_strikeOutFont.setStrikeOut(true);
}

// For when the provider's rows have changed behind the model's back. Being a full reset, it also
// makes the view drop its selection and current cell.
void CReportModel::Refresh() {
    beginResetModel();
    m_paintCache.clear();
    endResetModel();
}

// Without a provider the metrics keep their default values.
CReportItemMetrics CReportModel::Metrics(int row, int column) const {
    CReportItemMetrics metrics;
    if (m_provider != nullptr) {
        CReportDrawArgs args;
        args.row = row;
        args.column = column;
        args.inUserList = m_inUserList;
        args.rowHighlight = m_rowHighlight;
        m_provider->GetItemMetrics(args, metrics);
    }
    return metrics;
}

int CReportModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || m_provider == nullptr ? 0 : m_provider->GetRowCount();
}

int CReportModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant CReportModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return QVariant();
    }
    // Roles that the metrics cannot answer, such as size hints, are turned away before the
    // provider is asked.
    switch (role) {
    case Qt::DisplayRole:
    case Qt::FontRole:
    case Qt::ForegroundRole:
    case Qt::BackgroundRole:
    case Qt::DecorationRole:
    case Qt::CheckStateRole:
        break;
    default:
        return QVariant();
    }
    // Outside a paint each role asks the provider again, so the answer is current. This local
    // keeps that answer alive for the reference below, which otherwise points into the cache
    // without copying.
    CReportItemMetrics asked;
    if (m_paintCacheDepth == 0) {
        asked = Metrics(index.row(), index.column());
    }
    const CReportItemMetrics& metrics =
        m_paintCacheDepth > 0 ? CachedMetrics(index.row(), index.column()) : asked;
    switch (role) {
    case Qt::DisplayRole:
        return metrics.text;
    case Qt::FontRole:
        if (metrics.font == CReportItemMetrics::Font::Bold) {
            return m_boldFont;
        }
        if (metrics.font == CReportItemMetrics::Font::StrikeOut) {
            return m_strikeOutFont;
        }
        // An invalid value leaves the font to the view; the colours below work the same way when
        // the provider sets none.
        return QVariant();
    case Qt::ForegroundRole:
        return metrics.textColor ? QVariant(ColorOf(*metrics.textColor)) : QVariant();
    case Qt::BackgroundRole:
        return metrics.backgroundColor ? QVariant(ColorOf(*metrics.backgroundColor)) : QVariant();
    case Qt::DecorationRole:
        if (metrics.iconIndex >= 0 && metrics.iconIndex < m_icons.size() &&
            !m_icons.at(metrics.iconIndex).isNull()) {
            return m_icons.at(metrics.iconIndex);
        }
        return QVariant();
    case Qt::CheckStateRole:
        return metrics.checked ? QVariant(*metrics.checked ? Qt::Checked : Qt::Unchecked) : QVariant();
    default:
        return QVariant();
    }
}

QVariant CReportModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Vertical headers get nothing, and a section beyond the columns is refused before it is used
    // as an index.
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size()) {
        return QVariant();
    }
    const int icon = m_headerIcons.value(section, -1);
    const bool picture = icon >= 0 && icon < m_icons.size() && !m_icons.at(icon).isNull();
    switch (role) {
    case Qt::DisplayRole:
        // A picture stands in for the caption: the column is about as wide as the picture.
        return picture ? QVariant() : QVariant(m_columns.at(section));
    case Qt::ToolTipRole:
        // Where the picture replaces the caption, the caption can still be read as the tool tip.
        return picture ? QVariant(m_columns.at(section)) : QVariant();
    case Qt::DecorationRole:
        return picture ? QVariant(m_icons.at(icon)) : QVariant();
    default:
        return QVariant();
    }
}

// ---------------------------------------------------------------------------------------------

CRowHeightPaintManager::CRowHeightPaintManager(QObject* parent) : QStyledItemDelegate(parent) {}

// Moves the left edge past the check box and then the icon, each with its gap, while the right
// edge stays. With a 13-pixel box and a 16-pixel icon the text starts 37 pixels in. RowHeight and
// paint both use this, so text is measured beside the same items it is drawn beside.
QRect CRowHeightPaintManager::TextArea(const QStyleOptionViewItem& option, const QModelIndex&,
                                       const QRect& cell) {
    QRect area = cell;
    const QStyle* style = option.widget != nullptr ? option.widget->style() : QApplication::style();
    if (option.features & QStyleOptionViewItem::HasCheckIndicator) {
        area.setLeft(area.left() + style->pixelMetric(QStyle::PM_IndicatorWidth, &option, option.widget) +
                     kIconGap);
    }
    if (option.features & QStyleOptionViewItem::HasDecoration) {
        area.setLeft(area.left() + option.decorationSize.width() + kIconGap);
    }
    return area;
}

// Finds the tallest wrapped text among the visible columns and adds padding and grid line, never
// going below the default height. With a grid, a text 28 pixels high gives 28 + 5 + 1 = 34. Hidden
// columns and cells without text have no say; a row outside the model gets the default.
int CRowHeightPaintManager::RowHeight(const QTableView& grid, int row) const {
    const QAbstractItemModel* model = grid.model();
    const int defaultHeight = grid.verticalHeader()->defaultSectionSize();
    if (model == nullptr || row < 0 || row >= model->rowCount()) {
        return defaultHeight;
    }
    int tallest = 0;
    for (int column = 0; column < model->columnCount(); ++column) {
        if (grid.isColumnHidden(column)) {
            continue;
        }
        const QModelIndex index = model->index(row, column);
        QStyleOptionViewItem option;
        option.initFrom(&grid);
        option.widget = &grid;
        option.font = grid.font();
        option.decorationSize = grid.iconSize().isValid() ? grid.iconSize() : QSize(16, 16);
        initStyleOption(&option, index);
        if (option.text.isEmpty()) {
            continue;
        }
        // The width loses the 2 pixels that paint leaves free on each side, and the huge height
        // lets the text wrap without limit. A 100-pixel column with a 16-pixel icon leaves 96 - 20
        // = 76 for the text.
        const QRect cell(0, 0, grid.columnWidth(column) - kCellWidthMargin, 1 << 20);
        const QRect area = TextArea(option, index, cell);
        // The box and icon may fill a narrow column completely; there is then no width to wrap in.
        if (area.width() <= 0) {
            continue;
        }
        const QFontMetrics metrics(option.font);
        const QRect needed =
            metrics.boundingRect(area, int(option.displayAlignment) | Qt::TextWordWrap, option.text);
        tallest = std::max(tallest, needed.height());
    }
    const int gridLine = grid.showGrid() ? 1 : 0;
    return std::max(defaultHeight, tallest + kRowPadding + gridLine);
}

void CRowHeightPaintManager::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    QStyleOptionViewItem cell(option);
    initStyleOption(&cell, index);
    const QString text = cell.text;
    // The text is taken out before the style draws the cell, or it would appear twice: once by the
    // style's rules and once wrapped below.
    cell.text.clear();
    const QStyle* style = cell.widget != nullptr ? cell.widget->style() : QApplication::style();
    // Background, selection, icon and check box as any cell; the text below.
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, cell.widget);
    if (text.isEmpty()) {
        return;
    }
    const QRect area =
        TextArea(cell, index, cell.rect).adjusted(kTextMarginX, kTextMarginTop, -kTextMarginX, 0);
    painter->save();
    painter->setFont(cell.font);
    const bool selected = cell.state & QStyle::State_Selected;
    const QPalette::ColorGroup group =
        cell.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    // initStyleOption has put the provider's text colour into the palette's Text entry, so it
    // shows on unselected cells, while a selected one uses the highlight colour.
    if (selected) {
        painter->setPen(cell.palette.color(group, QPalette::HighlightedText));
    } else {
        painter->setPen(cell.palette.color(group, QPalette::Text));
    }
    // Keeps text that is longer than its row or wider than its column out of the neighbouring
    // cells.
    painter->setClipRect(cell.rect);
    painter->drawText(area, int(cell.displayAlignment) | Qt::TextWordWrap, text);
    painter->restore();
}

// ---------------------------------------------------------------------------------------------

CReportGrid::CReportGrid(QWidget* parent) : QTableView(parent) {
    m_model = new CReportModel(this);
    m_model->SetTextFont(font());
    setModel(m_model);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(DefaultRowHeight());
    verticalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setStretchLastSection(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);

    connect(m_model, &QAbstractItemModel::modelReset, this, &CReportGrid::ForgetHeights);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &CReportGrid::ForgetHeights);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &CReportGrid::ForgetHeights);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &CReportGrid::ForgetHeights);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, &CReportGrid::ForgetHeights);
    // A column's width decides where its text wraps. Only the horizontal header is watched:
    // FitVisibleRows resizes rows itself, and hearing of that would discard the heights just
    // measured.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, &CReportGrid::ForgetHeights);
}

int CReportGrid::DefaultRowHeight() const {
    // One line of text as the grid draws it, Korean glyphs (which may come from a fallback font)
    // included, with the padding and grid line of a wrapped row: a one-line row keeps this height.
    const QRect line = fontMetrics().boundingRect(QRect(0, 0, 1000, 1000), 0, QStringLiteral("가Ay"));
    return line.height() + kRowPadding + 1;
}

// The grid takes ownership of the manager and gets rid of the former one, unless the same one is
// passed again. deleteLater() lets the former live on until the view has been given its new
// delegate. Null returns to Qt's plain delegate and ends the fitting of rows.
void CReportGrid::SetRowHeightPaintManager(CRowHeightPaintManager* manager) {
    if (m_heights != nullptr && m_heights != manager) {
        m_heights->deleteLater();
    }
    m_heights = manager;
    if (manager != nullptr) {
        manager->setParent(this);
        setItemDelegate(manager);
    } else {
        setItemDelegate(new QStyledItemDelegate(this));
    }
    ForgetHeights();
}

// Marks each row as unmeasured and asks for a repaint, in which the rows in view are measured. The
// present heights stay until then.
void CReportGrid::ForgetHeights() {
    m_measured.assign(static_cast<size_t>(m_model->rowCount()), 0);
    viewport()->update();
}

void CReportGrid::FitVisibleRows() {
    if (m_heights == nullptr) {
        return;
    }
    const int rows = m_model->rowCount();
    // The flags are indexed by row, so a row count that no longer matches them means starting
    // over.
    if (m_measured.size() != static_cast<size_t>(rows)) {
        m_measured.assign(static_cast<size_t>(rows), 0);
    }
    // The row at the viewport's upper edge, or -1 when there is none.
    int row = rowAt(0);
    if (row < 0) {
        return;
    }
    const int bottom = viewport()->height();
    // The position is asked anew for each row because resizing one moves those after it. In a
    // viewport 210 high, ten rows of 21 fit at first; if each grows to 42, the loop ends after
    // five. Rows further down are measured once scrolled into view.
    for (; row < rows && rowViewportPosition(row) < bottom; ++row) {
        if (m_measured[static_cast<size_t>(row)] != 0) {
            continue;
        }
        // Set before the resize, so that a repaint it causes does not measure this row again.
        m_measured[static_cast<size_t>(row)] = 1;
        const int height = m_heights->RowHeight(*this, row);
        // Resizing to the same height is skipped, as it would be needless layout work during a
        // paint.
        if (rowHeight(row) != height) {
            verticalHeader()->resizeSection(row, height);
        }
    }
}

void CReportGrid::paintEvent(QPaintEvent* event) {
    // Each cell on screen asks its provider once in this paint, measured or drawn.
    m_model->SetPaintCache(true);
    // Comes before the base class paints, so the rows are drawn at their new heights. The cache
    // must be switched off again on the way out, or later calls would get old metrics.
    FitVisibleRows();
    QTableView::paintEvent(event);
    m_model->SetPaintCache(false);
}
