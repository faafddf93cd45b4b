/*
 * Holds an output's events as entries that run parallel to a fixed code table, so entry i always
 * belongs to table row i. CMQOutputList edits those entries in place through a pointer it does not
 * own, fills them from the reader in Read and sends them back in Write. CMQEventListModel shows a
 * snapshot of the row numbers and has to be reloaded after the entries change. The remaining
 * functions ask a target reader for its events and merge edits with what a reader holds now.
 */
#include "devconfig/MQEventLists.h"

#include "core/StringTable.h"
#include "portavia_sdk.h"

#include <algorithm>
#include <array>

namespace {

// Names are strings 36260 + the row of the LED/buzzer table.
constexpr int kMQEventNameBase = 36260;
// The position is the row and also picks the name: code 23 at row 2 is shown with string 36262.
// Reordering the codes would pair them with other names and shift the rows that kMQIoLedRows
// points to.
constexpr std::array<int, kMQLedEventRows> kMQLedCodes{20,  21,  23,  24,  36,  37,  39,  40,  52, 53,
                                                       55,  56,  68,  71,  72,  87,  88,  112, 98, 99,
                                                       100, 101, 109, 110, 124, 125, 103, 104, 84, 85};
// The inputs/outputs table by LED/buzzer row.
constexpr std::array<int, kMQIoEventRows> kMQIoLedRows{2,  3,  6,  7,  10, 11, 13, 14, 22, 23,
                                                       18, 19, 20, 21, 24, 25, 26, 27, 28, 29};

} // namespace

// The table is static, so the returned span stays valid after the call.
std::span<const MQEventRow> MQLedEventTable() {
    static const std::array<MQEventRow, kMQLedEventRows> table = [] {
        std::array<MQEventRow, kMQLedEventRows> t{};
        for (size_t i = 0; i < t.size(); ++i) {
            t[i] = {kMQEventNameBase + static_cast<int>(i), kMQLedCodes[i]};
        }
        return t;
    }();
    return table;
}

// Each row is copied from the LED/buzzer table, so both tabs use the same name and code for an
// event: row 0 here is LED row 2, code 23.
std::span<const MQEventRow> MQIoEventTable() {
    static const std::array<MQEventRow, kMQIoEventRows> table = [] {
        std::array<MQEventRow, kMQIoEventRows> t{};
        for (size_t i = 0; i < t.size(); ++i) {
            t[i] = MQLedEventTable()[static_cast<size_t>(kMQIoLedRows[i])];
        }
        return t;
    }();
    return table;
}

bool MQEventEditsInRange(const MQEventEdits& e) {
    const auto in = [](int v, int high) { return v >= 0 && v <= high; };
    return in(e.delay, 65535) && in(e.on, 65535) && in(e.off, 65535) && in(e.repeat, 255);
}

std::vector<int> CMQOutputList::ListRows(bool assigned) const {
    std::vector<int> rows;
    for (int row = 0; row < Rows(); ++row) {
        if ((m_entries[row].bAssigned != 0) == assigned) {
            rows.push_back(row);
        }
    }
    return rows;
}

// With no assigned event every row is in the unassigned list, so row 0 is its first.
int CMQOutputList::SelectionAfterFill(int given) const {
    if (given >= 0 && given < Rows()) {
        return given;
    }
    const std::vector<int> assigned = ListRows(true);
    if (!assigned.empty()) {
        return assigned.front();
    }
    return Rows() > 0 ? 0 : -1;
}

void CMQOutputList::Assign(int row) {
    if (row < 0 || row >= Rows()) {
        return;
    }
    m_entries[row] = kMQAssignedEntry;
    m_current = row;
}

// The row stays current after it is cleared, so EditsEnabled turns false and Edits gives zeros for
// it.
void CMQOutputList::Unassign(int row) {
    if (row < 0 || row >= Rows()) {
        return;
    }
    m_entries[row] = OutputEventEntry{};
    m_current = row;
}

// The current row is left as it was; only the entries change.
void CMQOutputList::Clear() {
    std::fill(m_entries, m_entries + Rows(), OutputEventEntry{});
}

// The index is tested first because -1 must not reach the array.
bool CMQOutputList::EditsEnabled() const {
    return m_current >= 0 && m_entries[m_current].bAssigned != 0;
}

MQEventEdits CMQOutputList::Edits() const {
    if (!EditsEnabled()) {
        return {};
    }
    const OutputEventEntry& e = m_entries[m_current];
    return {e.nDelay, e.nOn, e.nOff, e.nRepeat};
}

// Values are stored as given, without a range test; CMQIoTab::CommitEdits runs MQEventEditsInRange
// before it calls this.
void CMQOutputList::Commit(const MQEventEdits& edits) {
    if (m_current < 0) {
        return;
    }
    OutputEventEntry& e = m_entries[m_current];
    if (e.bAssigned != 0) {
        e = {1, edits.delay, edits.on, edits.off, edits.repeat};
    } else {
        e = OutputEventEntry{};
    }
}

int CMQOutputList::Read(int output) {
    // Results are gathered here and copied over only at the end, so a failure halfway leaves the
    // old entries whole.
    std::vector<OutputEventEntry> read(static_cast<size_t>(Rows()));
    std::array<int, MQ_OUTPUT_EVENT_LIST_MAX> codes{};
    int count = 0;
    int rc = MQ_GetOutputEventList(output, codes.data(), &count);
    if (rc != 0) {
        return rc;
    }
    // The count comes from the SDK and bounds the loop over codes, so it is held within the
    // array's size.
    count = std::clamp(count, 0, MQ_OUTPUT_EVENT_LIST_MAX);
    for (int i = 0; i < count; ++i) {
        MQOutputEventValues v{};
        rc = MQ_GetOutputEvent(output, codes[static_cast<size_t>(i)], &v);
        if (rc != 0) {
            return rc;
        }
        const auto row = std::find_if(m_table.begin(), m_table.end(), [&](const MQEventRow& r) {
            return r.code == codes[static_cast<size_t>(i)];
        });
        if (row != m_table.end()) {
            // The SDK's order differs from the entry's: value1 is the repeat count and goes last.
            // Values 0, 1, 1000, 0 become the entry {1, 0, 1000, 0, 1}.
            read[static_cast<size_t>(row - m_table.begin())] = {1, v.value0, v.value2, v.value3, v.value1};
        }
    }
    std::copy(read.begin(), read.end(), m_entries);
    return 0;
}

// The temporary list writes into its own vector, which is why this can be const; only the result
// code leaves the function.
int CMQOutputList::ReadHeld(int output) const {
    std::vector<OutputEventEntry> held(static_cast<size_t>(Rows()));
    CMQOutputList copy(held.data(), m_table);
    return copy.Read(output);
}

// Rows sent before a failure are not rolled back. Nothing is saved here: CMQIoTab::WriteArea calls
// MQ_Save after both outputs were written.
int CMQOutputList::Write(int output) const {
    for (int row = 0; row < Rows(); ++row) {
        const OutputEventEntry& e = m_entries[row];
        MQOutputEventValues v{};
        if (e.bAssigned != 0) {
            // The casts keep the low 16 bits, so 65536 would be sent as 0; entries need to be in
            // range by now.
            v.value0 = static_cast<uint16_t>(e.nDelay);
            v.value1 = static_cast<uint16_t>(e.nRepeat);
            v.value2 = static_cast<uint16_t>(e.nOn);
            v.value3 = static_cast<uint16_t>(e.nOff);
        }
        const int rc = MQ_SetOutputEvent(output, m_table[static_cast<size_t>(row)].code, v);
        if (rc != 0) {
            return rc;
        }
    }
    return 0;
}

// The list must outlive the model, which keeps only the pointer.
CMQEventListModel::CMQEventListModel(CMQOutputList* list, bool assigned, QObject* parent)
    : QAbstractListModel(parent), m_list(list), m_assigned(assigned) {
    m_rows = m_list->ListRows(m_assigned);
}

// A flat list has no children, so a valid parent has no rows.
int CMQEventListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant CMQEventListModel::data(const QModelIndex& index, int role) const {
    const int row = TableRow(index.row());
    if (role != Qt::DisplayRole || row < 0) {
        return {};
    }
    return LoadString(m_list->Table()[static_cast<size_t>(row)].nameId);
}

// With table rows 2 and 5 in this list, list row 1 gives 5, and ListRow(5) gives 1 again.
int CMQEventListModel::TableRow(int listRow) const {
    return listRow >= 0 && listRow < static_cast<int>(m_rows.size()) ? m_rows[static_cast<size_t>(listRow)]
                                                                     : -1;
}

int CMQEventListModel::ListRow(int tableRow) const {
    const auto it = std::find(m_rows.begin(), m_rows.end(), tableRow);
    return it == m_rows.end() ? -1 : static_cast<int>(it - m_rows.begin());
}

// The rows are replaced between the two reset calls so that attached views drop their old indexes
// and selection.
void CMQEventListModel::Reload() {
    beginResetModel();
    m_rows = m_list->ListRows(m_assigned);
    endResetModel();
}

void CMQEventTab::Assign(int output, int row) {
    ListOf(output).Assign(row);
}

void CMQEventTab::Unassign(int output, int row) {
    ListOf(output).Unassign(row);
}

// A row outside the table leaves the output without a current event, whereas Assign and Unassign
// ignore such a row.
void CMQEventTab::Select(int output, int row) {
    ListOf(output).SetCurrent(row);
}

int CMQEventTab::ReadTargetOutputs(const std::vector<std::pair<int, const CMQOutputList*>>& outputs) {
    // The SDK keeps the output events it last read or wrote without telling readers apart: the
    // target's are asked of the target itself.
    MQ_InitIO();
    // The first failing output ends the loop, and the lists keep their own entries throughout.
    for (const auto& [output, list] : outputs) {
        if (const int rc = list->ReadHeld(output); rc != 0) {
            return rc;
        }
    }
    return 0;
}

// For example, with read {1, 0, 1000, 0, 1}, an entry whose on time was edited to 500 and now {1,
// 20, 800, 0, 1}, the entry becomes {1, 20, 500, 0, 1}.
void KeepUneditedEventValues(OutputEventEntry& entry, const OutputEventEntry& read,
                             const OutputEventEntry& now) {
    for (int32_t OutputEventEntry::*value :
         {&OutputEventEntry::bAssigned, &OutputEventEntry::nDelay, &OutputEventEntry::nOn,
          &OutputEventEntry::nOff, &OutputEventEntry::nRepeat}) {
        // A value set back to what was read counts as unedited and takes the reader's current one.
        if (entry.*value == read.*value) {
            entry.*value = now.*value;
        }
    }
}
