/*
 * Gives the rule dialogs a check list and helpers for buttons and combo boxes, all built on lines
 * of text and ID. CCheckLineModel holds the lines and the set of checked rows, and CCheckListView
 * owns one such model and translates rows into IDs. A check made in the view arrives in setData(),
 * which reports it through checksChanged. The dialogs then work with IDs, with -1 standing for
 * none.
 */
#include "access/ui/RuleDialogParts.h"

#include "core/StringTable.h"

#include <QComboBox>
#include <QPushButton>
#include <QSignalBlocker>

CCheckLineModel::CCheckLineModel(bool checkable, QObject* parent)
    : QAbstractListModel(parent), m_checkable(checkable) {}

void CCheckLineModel::SetLines(std::vector<RuleLine> lines) {
    beginResetModel();
    m_lines = std::move(lines);
    // Checks are stored by row number, so if kept they would end up on unrelated new lines.
    m_checked.clear();
    endResetModel();
    emit checksChanged();
}

std::vector<int> CCheckLineModel::CheckedIds() const {
    std::vector<int> ids;
    // Walks the rows because a QSet has no order of its own.
    for (int row = 0; row < int(m_lines.size()); ++row) {
        if (m_checked.contains(row)) {
            ids.push_back(m_lines[size_t(row)].id);
        }
    }
    return ids;
}

void CCheckLineModel::SetChecked(int row, bool checked) {
    // A row outside the list gives an invalid index, which setData() turns down without a signal.
    setData(index(row), checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

int CCheckLineModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_lines.size());
}

QVariant CCheckLineModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(m_lines.size())) {
        return {};
    }
    const RuleLine& line = m_lines[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return line.text;
    case Qt::UserRole:
        return line.id;
    case Qt::CheckStateRole:
        if (m_checkable) {
            return m_checked.contains(index.row()) ? Qt::Checked : Qt::Unchecked;
        }
        return {};
    default:
        return {};
    }
}

bool CCheckLineModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!m_checkable || role != Qt::CheckStateRole || !index.isValid() ||
        index.row() >= int(m_lines.size())) {
        return false;
    }
    // Any state other than Checked, even PartiallyChecked, removes the mark.
    if (value.toInt() == Qt::Checked) {
        m_checked.insert(index.row());
    } else {
        m_checked.remove(index.row());
    }
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit checksChanged();
    return true;
}

Qt::ItemFlags CCheckLineModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractListModel::flags(index);
    if (m_checkable && index.isValid()) {
        flags |= Qt::ItemIsUserCheckable;
    }
    return flags;
}

CCheckListView::CCheckListView(int controlId, bool checkable, QWidget* parent)
    : QListView(parent), m_model(new CCheckLineModel(checkable, this)) {
    setObjectName(QString::number(controlId));
    setModel(m_model);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    connect(this, &QListView::doubleClicked, this,
            [this](const QModelIndex& index) { emit lineDoubleClicked(IdAt(index.row())); });
}

int CCheckListView::SelectedId() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : IdAt(rows.first().row());
}

int CCheckListView::IdAt(int row) const {
    // Rows are counted in m_model, so the ID is right only while the view shows that model
    // directly and not through a sorting proxy.
    const auto& lines = m_model->Lines();
    return row >= 0 && row < int(lines.size()) ? lines[size_t(row)].id : -1;
}

QPushButton* MakeRuleButton(int textId, int controlId, QWidget* parent) {
    auto* button = new QPushButton(LoadString(textId), parent);
    button->setObjectName(QString::number(controlId));
    // Keeps Enter from clicking this button in place of the dialog's default one.
    button->setAutoDefault(false);
    return button;
}

void FillRuleCombo(QComboBox* box, const std::vector<RuleLine>& lines, int selectedId) {
    // Handlers on the box must not take the refill for a user's choice. The typed text is saved as
    // well, because refilling changes it.
    const QSignalBlocker blocker(box);
    const QString typed = box->isEditable() ? box->currentText() : QString();
    box->clear();
    int selected = -1;
    for (const RuleLine& line : lines) {
        box->addItem(line.text, line.id);
        // With IDs 4, 7 and 9 and a selectedId of 7, selected becomes 1.
        if (line.id == selectedId && selectedId != -1) {
            selected = box->count() - 1;
        }
    }
    // Needed for -1 too, since an empty combo box selects the first item added to it.
    box->setCurrentIndex(selected);
    if (selected < 0 && box->isEditable()) {
        box->setEditText(typed);
    }
}

int ComboSelectedId(const QComboBox* box) {
    const int index = box->currentIndex();
    return index < 0 ? -1 : box->itemData(index).toInt();
}
