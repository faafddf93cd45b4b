// The zone view's window.
#include "access/ui/DeviceGroupInfoView.h"

#include "access/ui/ZoneWizardSheet.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/MainFrame.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Stores the form id as decimal text, so id 1222 gives the object name "1222" and the control can
// be found by it. The widget comes back with its own type, so a control can be made, named and
// assigned in one expression.
template <class W> W* Named(W* widget, int id) {
    widget->setObjectName(QString::number(id));
    return widget;
}

QLineEdit* ReadOnly(QWidget* parent, int id) {
    auto* edit = Named(new QLineEdit(parent), id);
    edit->setReadOnly(true);
    return edit;
}

// The wait cursor for the length of a scope.
struct WaitCursor {
    // Qt keeps override cursors on a stack, so this may nest with the one set by the logic's busy
    // callback as long as each set has its restore. The destructor gives that restore on every way
    // out of the scope.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// The sub-zone list's columns at their narrowest: number, name, kind, members.
constexpr int kSubZoneColumnWidths[4] = {70, 150, 110, 70};

} // namespace

// Builds the form from top to bottom: zone details, switches with their buttons, the sub-zone
// list, and the button that reads again. The control pointers have no initial values in the class,
// so they must all be set before the closing ShowZone, which uses them.
CDeviceGroupInfoView::CDeviceGroupInfoView(QWidget* parent) : CFrameView(kDeviceGroupInfoViewIndex, parent) {
    auto* frame = Named(new QFrame(this), 1132);
    frame->setFrameShape(QFrame::StyledPanel);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(frame);
    auto* column = new QVBoxLayout(frame);

    auto* info = Named(new QGroupBox(LoadString(67864), frame), 1094);
    auto* infoGrid = new QGridLayout(info);
    m_name = ReadOnly(info, 1222);
    m_master = ReadOnly(info, 1536);
    m_count = ReadOnly(info, 1537);
    // The captions are made without a parent; adding them to the group box's layout makes the box
    // their parent, and so their owner.
    infoGrid->addWidget(new QLabel(LoadString(67869)), 0, 0);
    infoGrid->addWidget(m_name, 0, 1);
    infoGrid->addWidget(new QLabel(LoadString(67866)), 1, 0);
    infoGrid->addWidget(m_master, 1, 1);
    infoGrid->addWidget(new QLabel(LoadString(67870)), 2, 0);
    infoGrid->addWidget(m_count, 2, 1);
    column->addWidget(info);

    auto* props = Named(new QGroupBox(LoadString(67871), frame), 1533);
    auto* propsRow = new QHBoxLayout(props);
    auto* checks = new QVBoxLayout;
    m_user = Named(new QCheckBox(LoadString(67834), props), 1016);
    m_log = Named(new QCheckBox(LoadString(67872), props), 1017);
    m_time = Named(new QCheckBox(LoadString(67873), props), 1018);
    checks->addWidget(m_user);
    checks->addWidget(m_log);
    checks->addWidget(m_time);
    propsRow->addLayout(checks, 1);
    auto* buttons = new QVBoxLayout;
    m_apply = Named(new QPushButton(LoadString(67874), props), 1051);
    m_edit = Named(new QPushButton(LoadString(67875), props), 1042);
    buttons->addWidget(m_apply);
    buttons->addWidget(m_edit);
    buttons->addStretch();
    propsRow->addLayout(buttons);
    column->addWidget(props);

    auto* subZones = Named(new QGroupBox(LoadString(67867), frame), 1534);
    auto* subRow = new QHBoxLayout(subZones);
    m_rows = new QStandardItemModel(this);
    m_rows->setHorizontalHeaderLabels(
        {LoadString(30058), LoadString(30059), LoadString(30060), LoadString(30061)});
    for (int c = 0; c < 4; ++c) {
        // The header items exist only because setHorizontalHeaderLabels has just made them; before
        // that call this would be a null pointer.
        m_rows->horizontalHeaderItem(c)->setTextAlignment(Qt::AlignCenter);
    }
    m_list = Named(new QTableView(subZones), 1027);
    m_list->setModel(m_rows);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setShowGrid(true);
    m_list->verticalHeader()->hide();
    m_list->setWordWrap(false);
    for (int c = 0; c < 4; ++c) {
        m_list->setColumnWidth(c, kSubZoneColumnWidths[c]);
    }
    subRow->addWidget(m_list, 1);
    auto* removeColumn = new QVBoxLayout;
    m_remove = Named(new QPushButton(LoadString(67876), subZones), 1022);
    removeColumn->addWidget(m_remove);
    removeColumn->addStretch();
    subRow->addLayout(removeColumn);
    column->addWidget(subZones, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    m_readAgain = Named(new QPushButton(LoadString(67877), frame), 1031);
    bottom->addWidget(m_readAgain);
    column->addLayout(bottom);

    // While the view waits for its devices it greys (its controls keep their own states) and the
    // cursor waits; a failure box comes after the wait.
    m_logic.busy = [this](bool on) {
        // Calls have to come in pairs: a true without a later false would leave the wait cursor on
        // and the whole view greyed.
        if (on) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
        } else {
            QApplication::restoreOverrideCursor();
        }
        setEnabled(!on);
    };
    connect(m_apply, &QPushButton::clicked, this, &CDeviceGroupInfoView::OnApply);
    connect(m_edit, &QPushButton::clicked, this, &CDeviceGroupInfoView::OnEditZone);
    connect(m_remove, &QPushButton::clicked, this, &CDeviceGroupInfoView::OnRemoveSubZone);
    connect(m_readAgain, &QPushButton::clicked, this, &CDeviceGroupInfoView::OnReadAgain);
    // Puts the form into the state the logic gives before a zone has been set.
    ShowZone();
}

// Redraws the whole form from the state the logic returns. The widgets are a copy of that state,
// so ticks the user has changed but not applied are overwritten here.
void CDeviceGroupInfoView::ShowZone() {
    const CZoneViewLogic::State state = m_logic.ShowZone();
    for (QWidget* control : std::initializer_list<QWidget*>{m_name, m_master, m_count, m_user, m_log, m_time,
                                                            m_list, m_readAgain}) {
        control->setEnabled(state.enabled);
    }
    // Apply and Remove depend on the same flag, removeEnabled, while Edit has writeEnabled. None
    // of the three lights up unless the view as a whole is enabled.
    m_apply->setEnabled(state.enabled && state.removeEnabled);
    m_edit->setEnabled(state.enabled && state.writeEnabled);
    m_remove->setEnabled(state.enabled && state.removeEnabled);
    m_name->setText(state.name);
    m_master->setText(state.master);
    m_count->setText(state.deviceCount);
    m_user->setChecked(state.user);
    m_log->setChecked(state.log);
    m_time->setChecked(state.time);
    // removeRows leaves the header labels alone, whereas clear() would drop them too. The current
    // row is lost with the rows, so after a redraw a sub-zone must be chosen again before it can
    // be removed.
    m_rows->removeRows(0, m_rows->rowCount());
    for (const auto& row : state.rows) {
        QList<QStandardItem*> cells;
        for (const QString& text :
             {QString::number(row.number), row.name, row.kind, QString::number(row.members)}) {
            auto* cell = new QStandardItem(text);
            cell->setTextAlignment(Qt::AlignCenter);
            cells << cell;
        }
        // The number is kept as data beside the shown text; OnRemoveSubZone reads it from there
        // and so does not depend on how the cell is displayed.
        cells[0]->setData(row.number, Qt::UserRole);
        // The model takes ownership of the cells, so they are not deleted here.
        m_rows->appendRow(cells);
    }
    // Each column as wide as its widest text ("Anti-passback", "인증 제한 구역" in full), never
    // narrower than its given width.
    for (int c = 0; c < 4; ++c) {
        // Fits the content first, then raises the result to the minimum: in the third column, with
        // its minimum of 110, a content width of 90 ends as 110 and one of 140 stays 140.
        m_list->resizeColumnToContents(c);
        m_list->setColumnWidth(c, std::max(kSubZoneColumnWidths[c], m_list->columnWidth(c)));
    }
}

void CDeviceGroupInfoView::ClearZone() {
    // The zone has to be set to null directly, because ShowZone with a null zone keeps the current
    // one.
    m_logic.SetZone(nullptr);
    ShowZone();
}

void CDeviceGroupInfoView::ShowZone(const CDeviceGroupData* zone) {
    if (zone != nullptr) {
        // The pane hands over a record of g_DeviceGroupMap, which the view's operations update.
        m_logic.SetZone(g_DeviceGroupMap.Lookup(zone->MapKeyId()));
    }
    ShowZone();
}

void CDeviceGroupInfoView::OnEditZone() {
    // Declared first, so the wait cursor covers both the edit and the redraw.
    WaitCursor wait;
    // When the logic reports false, the form keeps what it shows, including ticks not yet applied.
    if (m_logic.OnEditZone()) {
        ShowZone();
    }
}

void CDeviceGroupInfoView::OnApply() {
    // The ticks are read at the moment of the click. No redraw follows here, so the boxes stay as
    // the user set them.
    m_logic.OnApply(m_user->isChecked(), m_log->isChecked(), m_time->isChecked());
}

void CDeviceGroupInfoView::OnRemoveSubZone() {
    const QModelIndex index = m_list->currentIndex();
    // The number is taken from column 0 whichever cell of the row is current. Without a current
    // row it is -1, and the test below ends the method before the logic is called.
    const int number = index.isValid() ? m_rows->item(index.row(), 0)->data(Qt::UserRole).toInt() : -1;
    if (number < 0) {
        return;
    }
    m_logic.OnRemoveSubZone(number);
    // Rebuilds the rows from the logic's state instead of deleting the row here, so the list shows
    // what the logic holds after the call.
    ShowZone();
}

void CDeviceGroupInfoView::OnReadAgain() {
    m_logic.OnReadAgain();
    ShowZone();
}

void CDeviceGroupInfoView::showEvent(QShowEvent* event) {
    CFrameView::showEvent(event);
    // The zone's record lives in a shared map and may have changed while the view was hidden, so
    // the form is filled again whenever it is shown.
    ShowZone();
}

void InstallZoneViews() {
    // Only the factory is stored here; the view itself is made when the factory is called.
    RegisterFrameView(kDeviceGroupInfoViewIndex,
                      [](QWidget* parent) { return new CDeviceGroupInfoView(parent); });
    InstallZoneWizard();
}
