/*
 * Holds a row's cells and works out how each one is drawn. The list finds the record for a row and
 * hands the arguments on; the record first takes what the cell itself shows, then lays the row
 * rules over it, a later font replacing an earlier one. The read-state, date and number cells are
 * remembered as column indexes, with -1 for none, and looked up through GetItem at each use.
 */
#include "frame/MessageRecord.h"

namespace {

constexpr int kIdsDateThisYear = 2001;

} // namespace

int CMessageRecord::AddItem(CReportItem item) {
    m_items.push_back(std::move(item));
    return static_cast<int>(m_items.size()) - 1;
}

// The pointer goes into the vector, so adding a cell or loading the record can make it invalid.
// The -1 of an unset column gives null here.
const CReportItem* CMessageRecord::GetItem(int index) const {
    return index >= 0 && index < GetItemCount() ? &m_items[static_cast<size_t>(index)] : nullptr;
}

CReportItem* CMessageRecord::GetItem(int index) {
    return index >= 0 && index < GetItemCount() ? &m_items[static_cast<size_t>(index)] : nullptr;
}

const CMessageRecordItemIcon* CMessageRecord::ReadStateItem() const {
    const CReportItem* item = GetItem(m_itemIcon);
    // Null covers both an unset column and a cell of another type.
    return item == nullptr ? nullptr : std::get_if<CMessageRecordItemIcon>(item);
}

const CMessageRecordItemDate* CMessageRecord::DateItem() const {
    const CReportItem* item = GetItem(m_itemDate);
    return item == nullptr ? nullptr : std::get_if<CMessageRecordItemDate>(item);
}

void CMessageRecord::GetItemMetrics(const CReportDrawArgs& args, CReportItemMetrics& metrics) const {
    QString caption;
    if (const CReportItem* item = GetItem(args.column)) {
        caption = ItemCaption(*item);
        metrics.text = caption;
        metrics.iconIndex = ItemIconIndex(*item);
        if (ItemHasCheckBox(*item)) {
            metrics.checked = ItemChecked(*item);
        }
    }

    const CMessageRecordItemIcon* readState = ReadStateItem();
    if (readState != nullptr && !readState->read && !args.isPreview) {
        metrics.font = CReportItemMetrics::Font::Bold;
    }
    if (!args.inUserList || !args.rowHighlight) {
        return;
    }
    if (args.row % 2 == 1 && !args.isPreview) {
        metrics.backgroundColor = kHighlightBackground;
    }
    // Struck out: dates before this month ("Older" and "This year"). A date still to come has no
    // group and is left alone.
    const CMessageRecordItemDate* date = DateItem();
    if (date != nullptr && !args.isPreview) {
        const int group = date->GetGroupCaptionId();
        if (group >= 0 && group <= kIdsDateThisYear) {
            // The font is a single value, so this replaces the bold of an unread row.
            metrics.font = CReportItemMetrics::Font::StrikeOut;
        }
    }
    // Tests this cell's caption alone, so only the cell with the text turns red, not the row.
    if (caption.contains(QLatin1String("Undeliverable"))) {
        metrics.textColor = kUndeliverableColor;
    }
}

void CMessageRecord::DoPropExchange(CPropExchange& px) {
    int count = GetItemCount();
    px.SetPrefix(QString());
    px.ExchangeInt(QStringLiteral("ItemCount"), count, 0);
    if (px.IsLoading()) {
        // A load also forgets the read-state and date columns; they have to be set again before
        // the bold and strike-out rules can apply.
        m_items.clear();
        m_itemIcon = -1;
        m_itemDate = -1;
        m_itemNumber = -1;
    }
    for (int i = 0; i < count; ++i) {
        const QString prefix = QStringLiteral("Item%1/").arg(i);
        px.SetPrefix(prefix);
        QString runtimeClass = px.IsLoading() ? QString() : ItemRuntimeClass(m_items[static_cast<size_t>(i)]);
        // The class name goes first because a load needs it to create the cell that ExchangeItem
        // then fills. Each loading pass adds one cell, so index i exists by then.
        px.ExchangeString(QStringLiteral("Class"), runtimeClass, QString());
        if (px.IsLoading()) {
            m_items.push_back(ItemFromRuntimeClass(runtimeClass));
        }
        ExchangeItem(m_items[static_cast<size_t>(i)], px);
    }
    px.SetPrefix(QString());
    if (px.IsLoading()) {
        const CReportItem* item = GetItem(kNumberItemColumn);
        m_itemNumber = item != nullptr && IsNumberItem(*item) ? kNumberItemColumn : -1;
    }
}

void CMessageRecordList::GetItemMetrics(const CReportDrawArgs& args, CReportItemMetrics& metrics) const {
    if (args.row < 0 || args.row >= GetRowCount()) {
        return;
    }
    records[static_cast<size_t>(args.row)].GetItemMetrics(args, metrics);
}
