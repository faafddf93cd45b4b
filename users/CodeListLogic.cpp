/*
 * Keeps one code table in step across three places: the database, a map keyed by code index and
 * the sorted rows that the view shows. LoadCodes fills the map from a query and builds the rows
 * from it. Adding, renaming and deleting go to the database first and touch the map and rows after
 * success, so a failed statement leaves the list as it was. Each row change is announced through
 * the Qt model signals. m_strTableName must be set before any of these calls.
 */
#include "users/CodeListLogic.h"

#include "core/CodeTable.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/db/AdoDatabase.h"
#include "core/db/DbFailureText.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

constexpr int kIdsNothingSelected = 2013;
constexpr int kIdsAlreadyExists = 2118;
constexpr int kIdsUpdateFailed = 2188;
constexpr int kStatusMilliseconds = 2000;

// Exact comparison breaks ties between names that differ only in case, so "ABC" comes before
// "abc". LoadCodes and SortedPosition share this order, which puts new rows where a reload would.
bool NameLess(const QString& a, const QString& b) {
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
}

} // namespace

CCodeListLogic::CCodeListLogic(QObject* parent) : QAbstractListModel(parent) {}

void CCodeListLogic::LoadCodes() {
    beginResetModel();
    m_itemMap.RemoveAll();
    m_rows.clear();
    const int tableId = CodeTableId(m_strTableName);
    // A table name cannot be bound as a parameter, so it is joined into the text; a table ID of 0
    // stops the query from being run.
    const std::string sql =
        "SELECT nIndex, strName FROM " + m_strTableName.toStdString() + " ORDER BY nIndex DESC";
    RowBuffer* buffer = nullptr;
    int rows = 0;
    int bytes = 0;
    if (tableId == 0 || DbQuery(tableId, sql.data(), int(sql.size()), &buffer, &rows, &bytes) != kDbOk) {
        ShowStatusMessage(DbReadFailureText(), kStatusMilliseconds);
    } else {
        // With no rows the loop body is skipped, and with it the division by rows.
        for (int i = 0; i < rows; ++i) {
            CRowReader reader(buffer + size_t(i) * size_t(bytes / rows), bytes / rows);
            auto item = std::make_unique<CCodeItem>();
            reader.ReadInt(item->nIndex);
            reader.ReadString(item->strName);
            // Copied out first, because the order in which SetAt's arguments are evaluated is not
            // fixed and item may already be moved from.
            const int index = item->nIndex;
            m_itemMap.SetAt(index, std::move(item));
        }
        m_itemMap.ForEach([this](int index, const CCodeItem& item) {
            m_rows.push_back(Row{index, item.strName});
        });
        // Replaces the map's order with the order by name.
        std::stable_sort(m_rows.begin(), m_rows.end(),
                         [](const Row& a, const Row& b) { return NameLess(a.name, b.name); });
    }
    // Reached on success and failure alike; freeing a null pointer does nothing.
    std::free(buffer);
    endResetModel();
}

CCodeListLogic::AddResult CCodeListLogic::OnAdd(const QString& name, int* row) {
    if (name.isEmpty()) {
        return AddResult::Nothing;
    }
    if (NameExists(name)) {
        ShowStatusMessageById(kIdsAlreadyExists, kStatusMilliseconds);
        return AddResult::Duplicate;
    }
    // AddCode gives the new code's index, or a negative number on failure, in which case no row is
    // added.
    const int index = m_itemMap.AddCode(m_strTableName, name);
    if (index < 0) {
        ShowStatusMessageById(kIdsUpdateFailed, kStatusMilliseconds);
        return AddResult::Failed;
    }
    const int position = InsertRow(index, name);
    if (row != nullptr) {
        *row = position;
    }
    return AddResult::Added;
}

bool CCodeListLogic::OnEndLabelEdit(int row, const QString& text) {
    // Cleared before the checks so that a refused or cancelled edit ends the editing state too.
    m_bEditing = 0;
    if (text.isEmpty() || row < 0 || row >= rowCount()) {
        return false;
    }
    if (NameExists(text)) {
        AfxMessageBox(kIdsAlreadyExists);
        return false;
    }
    const CCodeItem* item = m_itemMap.Lookup(m_rows[size_t(row)].index);
    const int codeIndex = item != nullptr ? item->nIndex : 0;
    const std::string sql = "UPDATE " + m_strTableName.toStdString() + " SET strName = ? WHERE nIndex = ?";
    const int tableId = CodeTableId(m_strTableName);
    if (tableId == 0 || DbExecute(tableId, sql.data(), int(sql.size()), {text, codeIndex}) != kDbOk) {
        ShowStatusMessageById(kIdsUpdateFailed, kStatusMilliseconds);
        return false;
    }
    // Replaces the whole map entry, so the item pointer looked up above must not be used from here
    // on.
    m_itemMap.SetAt(codeIndex, std::make_unique<CCodeItem>(codeIndex, text));
    // The row keeps its position even if the new name sorts elsewhere; LoadCodes sorts again.
    m_rows[size_t(row)].name = text;
    const QModelIndex changed = createIndex(row, 0);
    emit dataChanged(changed, changed);
    return true;
}

bool CCodeListLogic::OnDelete(int row) {
    if (row < 0 || row >= rowCount()) {
        AfxMessageBox(kIdsNothingSelected);
        return false;
    }
    const int rowIndex = m_rows[size_t(row)].index;
    const CCodeItem* item = m_itemMap.Lookup(rowIndex);
    // The index is copied out of the item because the entry is removed from the map further down.
    const int codeIndex = item != nullptr ? item->nIndex : 0;
    static constexpr char kCondition[] = "nIndex = ?";
    const int tableId = CodeTableId(m_strTableName);
    if (tableId == 0 || DbDelete(tableId, kCondition, int(sizeof kCondition - 1), {codeIndex}) != kDbOk) {
        ShowStatusMessageById(kIdsUpdateFailed, kStatusMilliseconds);
        return false;
    }
    m_itemMap.Remove(rowIndex);
    // Qt requires the removal to be announced before the rows change and closed afterwards, or
    // attached views lose track of their rows.
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
    return true;
}

bool CCodeListLogic::NameExists(const QString& name) const {
    for (const Row& row : m_rows) {
        if (QString::compare(row.name, name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

int CCodeListLogic::IndexAt(int row) const {
    return row >= 0 && row < rowCount() ? m_rows[size_t(row)].index : 0;
}

QString CCodeListLogic::NameAt(int row) const {
    return row >= 0 && row < rowCount() ? m_rows[size_t(row)].name : QString();
}

// Walks to the first row that sorts after the name. Among "Alpha", "beta" and "Delta", "Charlie"
// gets position 2; a name after all rows gets the row count, which appends it.
int CCodeListLogic::SortedPosition(const QString& name) const {
    int position = 0;
    while (position < int(m_rows.size()) && !NameLess(name, m_rows[size_t(position)].name)) {
        ++position;
    }
    return position;
}

int CCodeListLogic::InsertRow(int index, const QString& name) {
    const int position = SortedPosition(name);
    beginInsertRows(QModelIndex(), position, position);
    m_rows.insert(m_rows.begin() + position, Row{index, name});
    endInsertRows();
    return position;
}

// A flat list: a valid parent is itself a row and has no children.
int CCodeListLogic::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant CCodeListLogic::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const Row& row = m_rows[size_t(index.row())];
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        return row.name;
    }
    if (role == kIndexRole) {
        return row.index;
    }
    return {};
}

bool CCodeListLogic::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole) {
        return false;
    }
    // Cuts the text to 200 characters before the duplicate check and the update. OnEndLabelEdit
    // emits dataChanged itself, so nothing is emitted here.
    return OnEndLabelEdit(index.row(), value.toString().left(kMaxNameLength));
}

Qt::ItemFlags CCodeListLogic::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    // The editable flag lets a view open its in-place editor, whose text arrives through setData.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}
