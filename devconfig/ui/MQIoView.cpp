/*
 * Shows and stores a reader's input and output settings, with each output's events split into an
 * unassigned and an assigned list. A CMQOutputGroup works on one CMQOutputList through two models
 * and reaches the tab's logic through callbacks that CDeviceIOConfigView sets. Values go from the
 * logic to the controls in ShowConfig and back in StoreControls, which runs as the user edits. The
 * flags m_showing and m_filling keep changes made by the program from being stored as if typed.
 * Parts that were not read from the reader stay blank and off.
 */
#include "devconfig/ui/MQIoView.h"

#include "core/StringTable.h"
#include "devconfig/MQInfo.h"
#include "devconfig/ui/MQInfoView.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

QSpinBox* MQIoSpin(QWidget* parent, int id, int high) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(QStringLiteral("ctl%1").arg(id));
    spin->setRange(0, high);
    return spin;
}

} // namespace

// The list is borrowed and has to outlive the group, as the models and the edits read it. The
// callbacks are set after construction, so each use checks them first.
CMQOutputGroup::CMQOutputGroup(const QString& title, CMQOutputList* list, const MQOutputGroupIds& ids,
                               QWidget* parent)
    : QGroupBox(title, parent), m_list(list) {
    m_unassignedModel = new CMQEventListModel(list, false, this);
    m_assignedModel = new CMQEventListModel(list, true, this);
    const auto makeList = [this](CMQEventListModel* model, int id) {
        auto* view = new QListView(this);
        view->setObjectName(QStringLiteral("ctl%1").arg(id));
        view->setModel(model);
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        return view;
    };
    m_unassigned = makeList(m_unassignedModel, ids.unassigned);
    m_assigned = makeList(m_assignedModel, ids.assigned);
    m_assign = new QPushButton(LoadString(36316), this);
    m_assign->setObjectName(QStringLiteral("ctl%1").arg(ids.assign));
    m_unassign = new QPushButton(LoadString(36317), this);
    m_unassign->setObjectName(QStringLiteral("ctl%1").arg(ids.unassign));
    // Narrow arrow buttons leave the event names their room (three groups share the LED/buzzer tab).
    for (QPushButton* button : {m_assign, m_unassign}) {
        button->setFixedWidth(button->fontMetrics().horizontalAdvance(button->text()) + 24);
    }
    // The order delay, on, off, repeat is shared with kPlaces, the label texts from 36323 on,
    // ShowSelection and Edits.
    m_edits = {MQIoSpin(this, ids.delay, 65535), MQIoSpin(this, ids.on, 65535),
               MQIoSpin(this, ids.off, 65535), MQIoSpin(this, ids.repeat, 255)};

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(LoadString(36315), this), 0, 0);
    grid->addWidget(new QLabel(LoadString(36314), this), 0, 2);
    grid->addWidget(m_unassigned, 1, 0);
    auto* buttons = new QVBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(m_assign);
    buttons->addWidget(m_unassign);
    buttons->addStretch(1);
    grid->addLayout(buttons, 1, 1);
    grid->addWidget(m_assigned, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);
    // Delay and repeat count, on and off time: two rows of two.
    auto* edits = new QGridLayout();
    // Row and column of each label, with its edit one column further: the off time, index 2, has
    // its label at row 1, column 2 and its edit at column 3.
    constexpr std::array<std::pair<int, int>, 4> kPlaces{{{0, 0}, {1, 0}, {1, 2}, {0, 2}}};
    for (size_t i = 0; i < m_edits.size(); ++i) {
        edits->addWidget(new QLabel(LoadString(36323 + static_cast<int>(i)), this), kPlaces[i].first,
                         kPlaces[i].second);
        edits->addWidget(m_edits[i], kPlaces[i].first, kPlaces[i].second + 1);
    }
    edits->setColumnStretch(1, 1);
    edits->setColumnStretch(3, 1);
    grid->addLayout(edits, 2, 0, 1, 3);

    connect(m_assign, &QPushButton::clicked, this, &CMQOutputGroup::DoAssign);
    connect(m_unassign, &QPushButton::clicked, this, &CMQOutputGroup::DoUnassign);
    connect(m_unassigned, &QListView::doubleClicked, this, &CMQOutputGroup::DoAssign);
    connect(m_assigned, &QListView::doubleClicked, this, &CMQOutputGroup::DoUnassign);
    connect(m_unassigned->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { OnListSelection(false); });
    connect(m_assigned->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { OnListSelection(true); });
    for (QSpinBox* spin : m_edits) {
        // textChanged comes with each keystroke, so typing 120 into an empty edit commits 1, then
        // 12, then 120. Empty text, as after Blank or while a number is retyped, is not committed.
        connect(spin, &QSpinBox::textChanged, this, [this](const QString& text) {
            if (!m_filling && !text.isEmpty() && onCommit) {
                onCommit();
            }
        });
    }
}

// Gives the table row, which both models share, not the row within the list. The current index
// alone is not enough, because Qt can keep a current item that is no longer selected; the result
// is then -1.
int CMQOutputGroup::SelectedRow(bool assigned) const {
    QListView* view = assigned ? m_assigned : m_unassigned;
    CMQEventListModel* model = assigned ? m_assignedModel : m_unassignedModel;
    const QModelIndex current = view->selectionModel()->currentIndex();
    return current.isValid() && view->selectionModel()->isSelected(current) ? model->TableRow(current.row())
                                                                            : -1;
}

void CMQOutputGroup::SelectInList(bool assigned, int row) {
    QListView* view = assigned ? m_assigned : m_unassigned;
    CMQEventListModel* model = assigned ? m_assignedModel : m_unassignedModel;
    const int listRow = model->ListRow(row);
    // A row that is not in this list, or -1, empties the choice. The current index is reset too:
    // currentChanged comes only when it changes, so a later click on the same event would
    // otherwise go unnoticed.
    if (listRow < 0) {
        view->selectionModel()->clearSelection();
        view->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        return;
    }
    view->selectionModel()->setCurrentIndex(model->index(listRow), QItemSelectionModel::ClearAndSelect);
}

// Rebuilds under m_filling so that its own selection changes do not commit edits; the chosen row
// is then reported once through onSelect, also when it is -1.
void CMQOutputGroup::Fill(int givenRow) {
    m_filling = true;
    m_unassignedModel->Reload();
    m_assignedModel->Reload();
    const int row = m_list->SelectionAfterFill(givenRow);
    // With no row, assigned is false and both lists end up without a choice. Otherwise the list
    // that holds the event selects it and the other is cleared, so the group has one selected
    // event at most.
    const bool assigned = row >= 0 && m_list->Entry(row).bAssigned != 0;
    SelectInList(assigned, row);
    SelectInList(!assigned, -1);
    m_filling = false;
    if (onSelect) {
        onSelect(row);
    }
    // isEnabled on a child also reflects the state of the group and the page, so the buttons stay
    // off on a disabled page.
    const bool enabled = m_unassigned->isEnabled();
    m_assign->setEnabled(enabled && row >= 0 && !assigned);
    m_unassign->setEnabled(enabled && row >= 0 && assigned);
    ShowSelection();
}

// Without m_filling, setValue would run the commit on half-filled edits. The flag is not nested:
// it is false on return, so a caller that still needs it has to set it again.
void CMQOutputGroup::ShowSelection() {
    m_filling = true;
    const MQEventEdits e = m_list->Edits();
    const std::array<int, 4> values{e.delay, e.on, e.off, e.repeat};
    const bool enabled = m_unassigned->isEnabled() && m_list->EditsEnabled();
    for (size_t i = 0; i < m_edits.size(); ++i) {
        m_edits[i]->setValue(values[i]);
        m_edits[i]->setEnabled(enabled);
    }
    m_filling = false;
}

MQEventEdits CMQOutputGroup::Edits() const {
    return {m_edits[0]->value(), m_edits[1]->value(), m_edits[2]->value(), m_edits[3]->value()};
}

void CMQOutputGroup::Blank() {
    m_filling = true;
    for (QSpinBox* spin : m_edits) {
        spin->clear();
    }
    m_filling = false;
}

void CMQOutputGroup::OnListSelection(bool assigned) {
    if (m_filling) {
        return;
    }
    const int row = SelectedRow(assigned);
    if (row < 0) {
        return;
    }
    // The edits still show the event chosen before, so they are stored before onSelect moves the
    // logic to the new one; the other way round, the old event's times could go to the new event.
    if (onCommit) {
        onCommit();
    }
    m_filling = true;
    SelectInList(!assigned, -1);
    m_filling = false;
    m_assign->setEnabled(!assigned);
    m_unassign->setEnabled(assigned);
    if (onSelect) {
        onSelect(row);
    }
    ShowSelection();
}

void CMQOutputGroup::DoAssign() {
    const int row = SelectedRow(false);
    if (row < 0 || !onAssign) {
        return;
    }
    onAssign(row);
    // The table row stays the same when the event changes lists, so filling with it selects the
    // event in its new list.
    Fill(row);
}

void CMQOutputGroup::DoUnassign() {
    const int row = SelectedRow(true);
    if (row < 0 || !onUnassign) {
        return;
    }
    onUnassign(row);
    Fill(row);
}

CDeviceIOConfigView::CDeviceIOConfigView(QWidget* parent) : CMQTabView(parent) {
    setObjectName(QStringLiteral("CDeviceIOConfigView"));
    auto* layout = new QVBoxLayout(this);
    auto* inputs = new QHBoxLayout();
    constexpr std::array<std::array<int, 2>, 2> inputIds{{{1075, 1076}, {1087, 1088}}};
    for (size_t i = 0; i < 2; ++i) {
        auto* group = new QGroupBox(LoadString(36310 + static_cast<int>(i)), this);
        auto* form = new QFormLayout(group);
        m_function[i] = new QComboBox(group);
        m_function[i]->setObjectName(QStringLiteral("ctl%1").arg(inputIds[i][0]));
        m_function[i]->addItems(MQInputFunctionItems());
        m_minTime[i] = MQIoSpin(group, inputIds[i][1], 10000);
        form->addRow(LoadString(36318), m_function[i]);
        form->addRow(LoadString(36319), m_minTime[i]);
        inputs->addWidget(group);
        // currentIndexChanged also fires for changes made in code, hence the check of m_showing
        // here and in the next handler.
        connect(m_function[i], &QComboBox::currentIndexChanged, this, [this] {
            if (!m_showing) {
                StoreControls();
            }
        });
        connect(m_minTime[i], &QSpinBox::textChanged, this, [this](const QString& text) {
            if (!m_showing && !text.isEmpty()) {
                StoreControls();
            }
        });
    }
    layout->addLayout(inputs);
    const std::array<MQOutputGroupIds, 2> outputIds{
        {{1073, 1116, 1115, 1090, 1068, 1069, 1070, 1071}, {1095, 1117, 1118, 1096, 1091, 1092, 1093, 1094}}};
    auto* outputs = new QHBoxLayout();
    for (int o = 0; o < 2; ++o) {
        auto* group = new CMQOutputGroup(LoadString(36312 + o), &m_logic.Output(o),
                                         outputIds[static_cast<size_t>(o)], this);
        group->onAssign = [this, o](int row) { m_logic.Assign(o, row); };
        group->onUnassign = [this, o](int row) { m_logic.Unassign(o, row); };
        group->onSelect = [this, o](int row) { m_logic.Select(o, row); };
        group->onCommit = [this] {
            if (!m_showing) {
                StoreControls();
            }
        };
        m_groups[static_cast<size_t>(o)] = group;
        outputs->addWidget(group);
    }
    layout->addLayout(outputs, 1);
    layout->addWidget(MakeButtonRow(&m_logic, 1031));
    // Host calls such as ShowConfig reach the combos, edits and groups, so the logic gets its host
    // once they exist.
    m_logic.SetHost(this);
    EnableControls(0);
}

int CDeviceIOConfigView::Refresh() {
    return m_logic.Refresh();
}

// Parts 0 and 1 are the inputs, 2 and 3 the outputs: part 3 gives m_groups[1]. Other numbers give
// no controls.
std::vector<QWidget*> CDeviceIOConfigView::PartControls(int part) const {
    if (part == 0 || part == 1) {
        return {m_function[static_cast<size_t>(part)], m_minTime[static_cast<size_t>(part)]};
    }
    if (part == 2 || part == 3) {
        return {m_groups[static_cast<size_t>(part - 2)]};
    }
    return {};
}

bool CDeviceIOConfigView::PartUnread(int part) {
    const std::vector<int> unread = m_logic.Form().UnreadParts();
    return std::find(unread.begin(), unread.end(), part) != unread.end();
}

void CDeviceIOConfigView::EnableParts() {
    for (int part = 0; part < 4; ++part) {
        const bool on = m_enabled != 0 && !PartUnread(part);
        for (QWidget* control : PartControls(part)) {
            control->setEnabled(on);
        }
    }
}

// EnableParts comes after the base call so that its result per part is the one that stands. The
// value is kept because ShowConfig applies it again after a read.
void CDeviceIOConfigView::EnableControls(int enable) {
    m_enabled = enable;
    CMQTabView::EnableControls(enable);
    EnableParts();
}

void CDeviceIOConfigView::ShowConfig() {
    m_showing = true;
    // The controls follow what the last read took from this reader (a tab that enables them before
    // the lookup has them set before the read).
    EnableControls(m_enabled);
    for (size_t i = 0; i < 2; ++i) {
        const ReaderPortConfig& port = m_logic.Ports()[i];
        // A function read that the list does not know shows as such, as an entry after the list.
        while (m_function[i]->count() > kMQInputFunctions) {
            // Removal at the fixed index drops an entry left by an earlier read, so the list holds
            // one unknown entry at most.
            m_function[i]->removeItem(kMQInputFunctions);
        }
        if (MQIsUnknownChoice(port.nFunction)) {
            m_function[i]->addItem(MQUnknownChoiceText(MQUnknownChoiceCode(port.nFunction)));
            m_function[i]->setCurrentIndex(kMQInputFunctions);
        } else {
            m_function[i]->setCurrentIndex(
                port.nFunction >= 0 && port.nFunction < kMQInputFunctions ? port.nFunction : -1);
        }
        m_minTime[i]->setValue(port.nMinTime);
        if (PartUnread(static_cast<int>(i))) {
            // Nothing shows of an input not read from this reader in this visit.
            m_function[i]->setCurrentIndex(-1);
            m_minTime[i]->clear();
        }
    }
    // Filled after EnableControls above, because Fill sets its buttons by whether the lists are
    // enabled. Blank has to follow Fill, which puts values into the edits again.
    for (size_t o = 0; o < m_groups.size(); ++o) {
        m_groups[o]->Fill(-1);
        if (PartUnread(static_cast<int>(o) + 2)) {
            m_groups[o]->Blank();
        }
    }
    m_showing = false;
}

bool CDeviceIOConfigView::StoreControls() {
    MQIoControls c;
    for (size_t i = 0; i < 2; ++i) {
        // A blank input (not read) keeps the tab's values of it.
        const bool blank = PartUnread(static_cast<int>(i));
        // The unknown entry keeps the function as read.
        const int shown = m_function[i]->currentIndex();
        // The unknown entry sits at index kMQInputFunctions; stored as it is, that position would
        // replace the code read from the reader.
        c.function[i] = blank || shown >= kMQInputFunctions ? m_logic.Ports()[i].nFunction : shown;
        c.minTime[i] = blank ? m_logic.Ports()[i].nMinTime : m_minTime[i]->value();
        c.edits[i] = m_groups[i]->Edits();
    }
    return m_logic.CommitEdits(c);
}

// Has to run before the reader view builds its tabs; a tab already built keeps the page it was
// made with.
void InstallDeviceIOConfigView() {
    RegisterMQReaderTab(kMQTabIo, [](QWidget* parent) { return new CDeviceIOConfigView(parent); });
}
