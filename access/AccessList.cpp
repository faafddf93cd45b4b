/*
 * Holds the parts of the list layer that do not depend on the record type, and the batching of
 * deletes. The grid asks one template row for its row count and cell texts, and that row passes
 * the questions on to its list, which resolves them through m_RowIds. CDeleteBatcher collects
 * indexes through Add and runs a statement whenever a batch is full; the caller must end with
 * Finish, or the last batch is never run.
 */
#include "access/AccessList.h"

#include "access/AccessContainer.h"
#include "core/Utilities.h"
#include "core/app/PortaviaApp.h"

#include <algorithm>

int& g_AccessRulesUnsent = theApp.bAccessDataUnsent;

bool HasAccessManageRight() {
    return theApp.HasManageAuthority(16) != 0;
}

CAccessListRow::CAccessListRow(const CAccessListBase& list, int columns) : m_list(list) {
    for (int c = 0; c < columns; ++c) {
        AddItem(c == 0 ? CReportItem(CReportItemNumber{}) : CReportItem(CReportItemText{}));
    }
}

int CAccessListRow::GetRowCount() const {
    return m_list.RowCount();
}

void CAccessListRow::GetItemMetrics(const CReportDrawArgs& args, CReportItemMetrics& metrics) const {
    metrics.text = m_list.CellText(args.row, args.column);
}

CAccessListBase::CAccessListBase(AccessListTraits traits) : m_traits(std::move(traits)) {
    m_templateRow = std::make_unique<CAccessListRow>(*this, int(m_traits.columns.size()));
}

CAccessListBase::~CAccessListBase() = default;

int CAccessListBase::RowId(int row) const {
    return row >= 0 && row < RowCount() ? m_RowIds[size_t(row)] : -1;
}

void CAccessListBase::OnEnter(int row) {
    if (m_traits.enterEdits) {
        EditRow(row);
    }
}

bool CAccessListBase::GetTip(int, int, QString&, QString&) const {
    return false;
}

void CAccessListBase::RefreshItemCount() const {
    CAccessContainer::ShowShownViewItemCount();
}

std::unique_ptr<CAccessListRow> CAccessListBase::MakeTemplateRow() const {
    return std::make_unique<CAccessListRow>(*this, int(m_traits.columns.size()));
}

void CAccessListBase::RebuildGrid() {
    // This destroys the previous row, so a reference from TemplateRow is invalid afterwards; the
    // host is told only once the new row is in place.
    m_templateRow = MakeTemplateRow();
    if (m_host) {
        m_host->RowsChanged();
    }
}

void CAccessListBase::SortRows() {
    SortDescending(m_RowIds.data(), RowCount());
}

CDeleteBatcher::CDeleteBatcher(QString table, std::function<void(const QString&, const DbParams&)> run)
    : m_table(std::move(table)), m_run(std::move(run)) {}

void CDeleteBatcher::Add(int index) {
    const QString condition = QStringLiteral("%1.nIndex=%2 ").arg(m_table).arg(unsigned(index));
    const QString joined = m_pending.empty() ? condition : QStringLiteral("OR ") + condition;
    // The counter trails the pending conditions by one after a flush, so the first batch holds 19
    // and later full ones 20: 45 indexes run as 19, 20 and, from Finish, 6.
    if (!m_pending.empty() &&
        (m_counter >= 19 || m_pendingText.size() + m_lastLength + joined.size() > 16383)) {
        Flush();
        // The condition opens the next batch without moving the counter.
        m_pendingText = QLatin1Char(' ') + condition;
        m_pending.push_back(index);
        return;
    }
    m_pendingText += joined;
    m_pending.push_back(index);
    ++m_counter;
}

void CDeleteBatcher::Finish() {
    if (!m_pending.empty()) {
        Flush();
    }
}

// m_lastLength is kept, as the length rule still counts the last statement run.
void CDeleteBatcher::Drop() {
    m_pending.clear();
    m_pendingText.clear();
    m_counter = 0;
}

void CDeleteBatcher::Flush() {
    QString sql = QStringLiteral("DELETE FROM %1 WHERE ").arg(m_table);
    for (size_t i = 0; i < m_pending.size(); ++i) {
        sql += (i == 0 ? QString() : QStringLiteral(" OR ")) + QStringLiteral("nIndex=?");
    }
    // Measures the written-out text, not the SQL with placeholders, and must come before Drop
    // clears it.
    m_lastLength =
        int(m_pendingText.size()) + int(QStringLiteral("DELETE FROM  WHERE ").size() + m_table.size());
    m_run(sql, m_pending);
    Drop();
}
