/*
 * Shows a rule list in a grid and turns clicks and keys into calls on that list. The widget owns
 * the list; the list gets a pointer back to the widget as its host, and the grid's model gets a
 * pointer to the list's template row. Both links are made in the constructor and cut in the
 * destructor. Captions, widths and the settings key come from the list's traits, and the header
 * state is read from the settings when the page is made and written when it goes.
 */
#include "access/ui/AccessListView.h"

#include "frame/ui/MainFrame.h"
#include "frame/ui/ReportGrid.h"
#include "platform/SettingsFile.h"

#include <QBitmap>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

const QString kProfileSection = QStringLiteral("Portavia");

// Draws picture i of the strip (simple shapes of the rule kinds) on magenta.
QImage AccessStrip() {
    // Ten cells of 16 pixels make the width of 160. RGB32 carries no alpha, so the magenta
    // background has to mark what is transparent.
    QImage strip(160, 16, QImage::Format_RGB32);
    strip.fill(QColor(255, 0, 255));
    QPainter p(&strip);
    // Smoothed edges would blend into the magenta, and the mask below matches that colour exactly,
    // so a pinkish fringe would remain around the shapes.
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor colours[10] = {
        QColor(0, 0, 255),  QColor(0, 128, 0), QColor(128, 0, 0),   QColor(0, 128, 128), QColor(128, 128, 0),
        QColor(64, 64, 64), QColor(0, 0, 128), QColor(128, 0, 128), QColor(255, 128, 0), QColor(0, 160, 80)};
    for (int i = 0; i < 10; ++i) {
        // Picture i sits 2 pixels inside its cell: i = 3 covers x 50 to 61 within the cell 48 to
        // 63, so cutting at multiples of 16 never splits a shape.
        const QRect box(i * 16 + 2, 2, 12, 12);
        p.setPen(Qt::black);
        p.setBrush(colours[i]);
        if (i % 2 == 0) {
            // Qt draws a one-pixel outline one pixel past the rectangle's width and height, so
            // shrinking by one keeps the shape within 12 pixels.
            p.drawRect(box.adjusted(0, 0, -1, -1));
        } else {
            p.drawEllipse(box.adjusted(0, 0, -1, -1));
        }
    }
    return strip;
}

} // namespace

QList<QIcon> AccessListImageList() {
    const QImage strip = AccessStrip();
    QList<QIcon> icons;
    for (int i = 0; i < 10; ++i) {
        QPixmap picture = QPixmap::fromImage(strip.copy(i * 16, 0, 16, 16));
        picture.setMask(QBitmap::fromImage(
            strip.copy(i * 16, 0, 16, 16).createMaskFromColor(QColor(255, 0, 255).rgb(), Qt::MaskInColor)));
        icons.push_back(QIcon(picture));
    }
    return icons;
}

void ApplyThinStaticEdge(QFrame* frame) {
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Plain);
    frame->setLineWidth(1);
}

void HideFrameTip() {
    if (CMainFrame* frame = GetMainFrameWindow()) {
        for (QLabel* label : frame->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
            // Qt::ToolTip is made of several bits that other window types share, so the test
            // compares them all; a plain non-zero test would also hide labels that are other kinds
            // of window.
            if ((label->windowFlags() & Qt::ToolTip) == Qt::ToolTip && label->isVisible()) {
                label->hide();
            }
        }
    }
}

CAccessListView::CAccessListView(std::unique_ptr<CAccessListBase> list, QWidget* parent)
    : QWidget(parent), m_list(std::move(list)) {
    // The list must not be null, since it is used from here on. Its profile key serves both as
    // this widget's object name and as the settings key of the layout.
    setObjectName(m_list->Traits().profileKey);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_grid = new CReportGrid(this);
    m_grid->setObjectName(QStringLiteral("100"));
    layout->addWidget(m_grid);
    ApplyThinStaticEdge(m_grid);
    // Grid row numbers go to the list unchanged as its row indexes, so the grid must not reorder
    // rows by itself.
    m_grid->setSortingEnabled(false);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setSectionsMovable(true);
    m_grid->horizontalHeader()->setSectionsClickable(false);
    m_grid->horizontalHeader()->setHighlightSections(false);

    CReportModel* model = m_grid->ReportModel();
    QStringList captions;
    for (const AccessColumn& column : m_list->Traits().columns) {
        captions << LoadString(column.captionId);
    }
    model->SetColumns(captions);
    model->SetImageList(AccessListImageList());
    m_list->SetHost(this);
    model->SetRowProvider(&m_list->TemplateRow());
    // The defaults go on first because RestoreLayout returns without touching the header when
    // nothing is stored.
    ApplyDefaultLayout();
    RestoreLayout();

    connect(m_grid, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { m_list->EditRow(index.row()); });
    connect(m_grid, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { OnClicked(index.row(), index.column()); });
    m_grid->installEventFilter(this);
}

CAccessListView::~CAccessListView() {
    // The layout is saved first, while the list and the header still exist. The links are then cut
    // because m_list, a member, is destroyed before the QWidget base deletes the grid; the model
    // would otherwise still point at a row of a destroyed list.
    SaveLayout();
    m_list->SetHost(nullptr);
    m_grid->ReportModel()->SetRowProvider(nullptr);
}

void CAccessListView::ApplyDefaultLayout() {
    QHeaderView* header = m_grid->horizontalHeader();
    const auto& columns = m_list->Traits().columns;
    for (int c = 0; c < int(columns.size()); ++c) {
        // Columns are placed from left to right, so a move never disturbs those already placed.
        // With the order 2, 0, 1, column 0 moves from place 1 to 0, giving 0, 2, 1; then column 1
        // moves from place 2 to 1, giving 0, 1, 2.
        header->moveSection(header->visualIndex(c), c);
        header->setSectionHidden(c, false);
        header->resizeSection(c, columns[size_t(c)].width);
    }
}

void CAccessListView::SaveLayout() const {
    auto settings = OpenSettingsFile();
    settings->beginGroup(kProfileSection);
    settings->setValue(m_list->Traits().profileKey, m_grid->horizontalHeader()->saveState());
    settings->endGroup();
}

void CAccessListView::RestoreLayout() {
    auto settings = OpenSettingsFile();
    settings->beginGroup(kProfileSection);
    const QVariant value = settings->value(m_list->Traits().profileKey);
    settings->endGroup();
    if (!value.isValid()) {
        return;
    }
    QHeaderView* header = m_grid->horizontalHeader();
    const QByteArray state = value.toByteArray();
    // An accepted state may still leave a column count other than the list's. By then the header
    // has been changed, so the defaults are applied again instead of just returning.
    if (state.isEmpty() || !header->restoreState(state) ||
        header->count() != int(m_list->Traits().columns.size())) {
        ApplyDefaultLayout();
    }
}

void CAccessListView::RowsChanged() {
    m_grid->ReportModel()->SetRowProvider(&m_list->TemplateRow());
}

std::vector<int> CAccessListView::SelectedRows() const {
    std::vector<int> rows;
    if (!m_grid->selectionModel()) {
        return rows;
    }
    // Qt gives the rows in the order of its selection ranges, which need not be ascending; a
    // caller that depends on the order has to sort.
    for (const QModelIndex& index : m_grid->selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    return rows;
}

int CAccessListView::TopRow() const {
    // rowAt gives -1 when no row lies at the top edge, as in an empty grid; that is reported as
    // row 0.
    return m_grid->rowAt(0) < 0 ? 0 : m_grid->rowAt(0);
}

void CAccessListView::SetTopRow(int row) {
    // A row remembered from before a reload may lie past the end of a shorter list; the scroll
    // position then stays as it is.
    if (row >= 0 && row < m_list->RowCount()) {
        m_grid->scrollTo(m_grid->model()->index(row, 0), QAbstractItemView::PositionAtTop);
    }
}

bool CAccessListView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            const QModelIndex focused = m_grid->currentIndex();
            if (focused.isValid()) {
                m_list->OnEnter(focused.row());
            }
            // Enter is consumed even when no row is current, so the grid never handles the key
            // itself.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CAccessListView::OnClicked(int row, int column) {
    QString title;
    QString text;
    if (!m_list->GetTip(row, column, title, text)) {
        return;
    }
    CMainFrame* frame = GetMainFrameWindow();
    if (!frame) {
        return;
    }
    const QRect cell = m_grid->visualRect(m_grid->model()->index(row, column));
    // visualRect is relative to the viewport, not to the grid, so the viewport has to do the
    // mapping; mapping through the grid would be off by the header's height.
    const QPoint point = m_grid->viewport()->mapToGlobal(cell.bottomLeft());
    frame->ShowTip(point, title, text, 5, 5, 5, 500, 5000);
}
