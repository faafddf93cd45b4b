/*
 * Edits a terminal's inputs and output events directly in two caller-owned byte blocks, with no
 * decoded copy kept in between. The editor holds a selected device and port for each side; these
 * choose the byte offset of the input entry and filter the event table into start and stop lists.
 * Attach must come before any edit, and the blocks must outlive the editor. Edits write the block
 * first and then run the changed hook. The list models cache table indexes, so they need Rebuild
 * after the table or the output selection changes.
 */
#include "devconfig/IoModel.h"

#include "core/InputChecks.h"
#include "core/StringTable.h"
#include "devconfig/BlockModel.h"
#include "devconfig/ConfigForm.h"
#include "platform/Prompter.h"

#include <algorithm>
#include <cstring>

namespace {

// The four SIO flags are single bytes at 12 to 15, directly before the slave word at 16.
constexpr int kSerialSpeed = 0, kSerialInUse = 8, kSerialSio = 12, kSerialSlave = 16, kSerialRole = 20;
constexpr int kSlaveTamper = 608;
// Relative to the start of an entry: SIO0 port 1 starts at 96 + 32 = 128, so its schedule is at
// 136.
constexpr int kEntryFunction = 0, kEntryTime = 4, kEntrySwitch = 6, kEntrySchedule = 8;
constexpr int kInputTimeLabel = 47335; // "입력 시간(ms)"

uint32_t U32(const uint8_t* b, int offset) {
    return static_cast<uint32_t>(ReadBlockField(b, offset, 4, false));
}

} // namespace

// Packs the SIO flag bytes into a mask: bytes 12 and 14 non-zero give 1 + 4 = 5, that is SIO0 and
// SIO2.
IoFacts IoFacts::FromSerial(const uint8_t* serial, uint32_t deviceId) {
    IoFacts f;
    f.deviceId = deviceId;
    f.rs485Speed = U32(serial, kSerialSpeed);
    f.rs485InUse = U32(serial, kSerialInUse) != 0;
    for (int n = 0; n < 4; ++n) {
        if (serial[kSerialSio + n] != 0) {
            f.sioMask |= 1u << n;
        }
    }
    f.slaveId = U32(serial, kSerialSlave);
    f.role = U32(serial, kSerialRole);
    return f;
}

// The terminal's own row always comes first; a slave id of 0 means there is no slave and adds no
// row.
std::vector<ListRow> IoFacts::DeviceRows() const {
    std::vector<ListRow> rows{{DeviceIdText(deviceId), kSourceSelf}};
    if (rs485InUse && role == 1) {
        if (slaveId != 0) {
            rows.push_back({DeviceIdText(slaveId), kSourceSlave});
        }
        for (int n = 0; n < 4; ++n) {
            if (sioMask & (1u << n)) {
                rows.push_back({TextOf(30099, n), kSourceSio0 + n});
            }
        }
    }
    return rows;
}

// The order of the tests matters: speed 0 gives 0 even when RS-485 is not in use, and the role
// counts only once both tests have passed.
int IoFacts::DialogRole() const {
    if (rs485Speed == 0) {
        return 0;
    }
    if (!rs485InUse) {
        return 3;
    }
    return role == 1 ? 1 : role == 2 ? 2 : 0;
}

// An unknown device code also gets 2 here; InputEntryOffset is what turns it away with -1.
int InputPortCount(int device) {
    return device >= kSourceSio0 && device <= kSourceSio0 + 3 ? 4 : 2;
}

int RelayCount(int device) {
    return device >= kSourceSio0 && device <= kSourceSio0 + 3 ? 2 : 1;
}

// The terminal's entries lie at 32 and 64, the SIO modules follow in steps of 128 (four entries
// each) from 96 to 607, then come the slave's tamper word at 608 and its entries at 640 and 672.
// SIO2 port 3 is 96 + 256 + 96 = 448.
int InputEntryOffset(int device, int port) {
    if (port < 0 || port >= InputPortCount(device)) {
        return -1;
    }
    if (device == kSourceSelf) {
        return 32 + 32 * port;
    }
    if (device == kSourceSlave) {
        return 640 + 32 * port;
    }
    if (device >= kSourceSio0 && device <= kSourceSio0 + 3) {
        return 96 + 128 * (device - kSourceSio0) + 32 * port;
    }
    return -1;
}

int TamperOffset(int device) {
    return device == kSourceSelf ? 0 : device == kSourceSlave ? kSlaveTamper : -1;
}

// --- The event table ---

int COutputEventTable::Count() const {
    // The stored count comes from the block, so it is capped while still unsigned; a huge value
    // becomes 184 and not a negative int.
    if (m_table == nullptr) {
        return 0;
    }
    return static_cast<int>(std::min<uint32_t>(U32(m_table, 0), kOutputTableSlots));
}

// Records start behind the 4-byte count. The index is not checked, so callers keep it inside the
// table.
const uint8_t* COutputEventTable::Record(int index) const {
    return m_table + 4 + index * kOutputEventSize;
}

OutputEvent COutputEventTable::At(int index) const {
    return OutputEvent::FromRecord(Record(index));
}

void COutputEventTable::SetCount(int count) {
    WriteBlockField(m_table, 0, 4, count);
}

// The duplicate search runs before the limit test, so an existing event can still be replaced in a
// full table. With 182 records a new one goes to slot 182 and the count becomes 183; the next new
// one is refused.
int COutputEventTable::Add(const OutputEventRecord& record) {
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        // Same event and source (bytes 0-3), output device, port and list.
        if (std::memcmp(Record(i), record.data(), 7) == 0) {
            Replace(i, record);
            return i;
        }
    }
    if (count >= kOutputTableLimit) {
        return -1;
    }
    Replace(count, record);
    SetCount(count + 1);
    return count;
}

void COutputEventTable::Replace(int index, const OutputEventRecord& record) {
    std::memcpy(m_table + 4 + index * kOutputEventSize, record.data(), kOutputEventSize);
}

void COutputEventTable::Remove(int index) {
    const int count = Count();
    if (index < 0 || index >= count) {
        return;
    }
    // The ranges overlap, hence memmove. With 5 records, removing index 1 moves records 2 to 4
    // down and clears slot 4. Later records change their index, so indexes held elsewhere are
    // stale.
    uint8_t* at = m_table + 4 + index * kOutputEventSize;
    std::memmove(at, at + kOutputEventSize, static_cast<size_t>(count - index - 1) * kOutputEventSize);
    std::memset(m_table + 4 + (count - 1) * kOutputEventSize, 0, kOutputEventSize);
    SetCount(count - 1);
}

// Compacts in one pass and keeps the order of the remaining records: removing the start list from
// start, stop, start moves record 1 to slot 0 and leaves a count of 1. Slots behind the kept
// records are zeroed up to the table's end.
void COutputEventTable::RemoveList(bool start) {
    const int count = Count();
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        const bool isStart = Record(i)[6] != 0;
        if (isStart == start) {
            continue;
        }
        if (kept != i) {
            std::memmove(m_table + 4 + kept * kOutputEventSize, Record(i), kOutputEventSize);
        }
        ++kept;
    }
    std::memset(m_table + 4 + kept * kOutputEventSize, 0,
                static_cast<size_t>(kOutputTableSlots - kept) * kOutputEventSize);
    SetCount(kept);
}

void COutputEventTable::Clear() {
    std::memset(m_table, 0, kOutputTableSize);
}

// --- The editor ---

void CIoEditor::Attach(uint8_t* inputs, uint8_t* outputTable) {
    m_inputs = inputs;
    m_events.Attach(outputTable);
}

void CIoEditor::Changed() {
    if (changed) {
        changed();
    }
}

void CIoEditor::Reset() {
    m_inDevice = m_inPort = m_outDevice = m_outPort = 0;
}

// The port returns to 0 because port counts differ: port 3 of an SIO module does not exist on the
// terminal.
void CIoEditor::SelectInputDevice(int device) {
    m_inDevice = device;
    m_inPort = 0;
}

void CIoEditor::SelectInputPort(int port) {
    m_inPort = port >= 0 && port < InputPortCount(m_inDevice) ? port : 0;
}

void CIoEditor::SelectOutputDevice(int device) {
    m_outDevice = device;
    m_outPort = 0;
}

void CIoEditor::SelectOutputPort(int port) {
    m_outPort = port >= 0 && port < RelayCount(m_outDevice) ? port : 0;
}

// Without a block or a valid offset the entry keeps its defaults, including schedule 254.
InputEntry CIoEditor::Entry() const {
    InputEntry e;
    const int at = InputEntryOffset(m_inDevice, m_inPort);
    if (m_inputs == nullptr || at < 0) {
        return e;
    }
    e.function = static_cast<int>(U32(m_inputs, at + kEntryFunction));
    e.inputTimeMs = static_cast<int>(ReadBlockField(m_inputs, at + kEntryTime, 2, true));
    e.switchType = static_cast<int>(ReadBlockField(m_inputs, at + kEntrySwitch, 2, true));
    e.schedule = static_cast<int>(U32(m_inputs, at + kEntrySchedule));
    return e;
}

int CIoEditor::Tamper() const {
    const int at = TamperOffset(m_inDevice);
    return m_inputs == nullptr || at < 0 ? 0 : static_cast<int>(U32(m_inputs, at));
}

void CIoEditor::StoreInput(const InputEntry& e, int tamper) {
    const int at = InputEntryOffset(m_inDevice, m_inPort);
    if (m_inputs == nullptr || at < 0) {
        return;
    }
    WriteBlockField(m_inputs, at + kEntryFunction, 4, e.function);
    WriteBlockField(m_inputs, at + kEntryTime, 2, e.inputTimeMs);
    WriteBlockField(m_inputs, at + kEntrySwitch, 2, e.switchType);
    WriteBlockField(m_inputs, at + kEntrySchedule, 4, e.schedule);
    // The tamper word belongs to the device, so storing any of its ports overwrites the same word.
    if (HasTamper()) {
        WriteBlockField(m_inputs, TamperOffset(m_inDevice), 4, tamper);
    }
    Changed();
}

std::vector<int> CIoEditor::ListIndexes(bool start) const {
    std::vector<int> indexes;
    for (int i = 0; i < m_events.Count(); ++i) {
        const uint8_t* r = m_events.Record(i);
        if (r[4] == m_outDevice && r[5] == m_outPort && (r[6] != 0) == start) {
            indexes.push_back(i);
        }
    }
    return indexes;
}

QString CIoEditor::RowText(int index) const {
    const OutputEvent e = m_events.At(index);
    QString text = AlarmEventText(e.code);
    if (e.source == kSourceSelf) {
        text += DeviceIdText(facts.deviceId);
    } else if (e.source == kSourceSlave) {
        text += DeviceIdText(facts.slaveId);
    } else if (e.source >= kSourceSio0 && e.source <= kSourceSio0 + 3) {
        text += QStringLiteral("(SIO%1)").arg(e.source - kSourceSio0);
    }
    return text;
}

// Bytes 4 to 6 come from the selection and the list, whatever the record held before. A stop event
// also has bytes 8 to 15 zeroed.
void CIoEditor::Complete(OutputEventRecord& record, bool start) const {
    record[4] = static_cast<uint8_t>(m_outDevice);
    record[5] = static_cast<uint8_t>(m_outPort);
    record[6] = start ? 1 : 0;
    if (!start) {
        std::fill(record.begin() + 8, record.begin() + 16, uint8_t(0));
    }
}

int CIoEditor::AddEvent(OutputEventRecord record, bool start) {
    if (!CConfigForm::CanManage()) {
        return -2;
    }
    // Must precede Add, which compares bytes 0 to 6 and would otherwise match on the wrong output
    // or list.
    Complete(record, start);
    const int index = m_events.Add(record);
    if (index >= 0) {
        Changed();
    }
    return index;
}

void CIoEditor::EditEvent(int index, OutputEventRecord record, bool start) {
    if (!CConfigForm::CanManage() || index < 0 || index >= m_events.Count()) {
        return;
    }
    Complete(record, start);
    m_events.Replace(index, record);
    Changed();
}

void CIoEditor::DeleteEvent(int index) {
    if (!CConfigForm::CanManage() || index < 0 || index >= m_events.Count()) {
        return;
    }
    m_events.Remove(index);
    Changed();
}

// Clears the list on every output, not just the shown one.
void CIoEditor::DeleteAll(bool start) {
    if (!CConfigForm::CanManage()) {
        return;
    }
    m_events.RemoveList(start);
    Changed();
}

bool ListButtonsEnabled(bool rowSelected, bool formEnabled) {
    return rowSelected && formEnabled && CConfigForm::CanManage();
}

// --- The list model ---

CEventListModel::CEventListModel(CIoEditor* editor, bool start, QObject* parent)
    : QAbstractListModel(parent), m_editor(editor), m_start(start) {}

// A flat list: a valid parent is a row, and rows have no children.
int CEventListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_indexes.size());
}

QVariant CEventListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const int tableIndex = m_indexes[static_cast<size_t>(index.row())];
    if (role == Qt::DisplayRole) {
        return m_editor->RowText(tableIndex);
    }
    if (role == Qt::UserRole) {
        return tableIndex;
    }
    return {};
}

int CEventListModel::TableIndex(int row) const {
    return row >= 0 && row < rowCount() ? m_indexes[static_cast<size_t>(row)] : -1;
}

// Finds an event's row again after Rebuild; -1 when it is not in this list.
int CEventListModel::RowOf(int tableIndex) const {
    const auto it = std::find(m_indexes.begin(), m_indexes.end(), tableIndex);
    return it == m_indexes.end() ? -1 : static_cast<int>(it - m_indexes.begin());
}

// The indexes change between the begin and end calls so that attached views drop their old rows
// and read anew.
void CEventListModel::Rebuild() {
    beginResetModel();
    m_indexes = m_editor != nullptr ? m_editor->ListIndexes(m_start) : std::vector<int>{};
    endResetModel();
}

// Surrounding blanks are accepted, while empty text or 32768 is refused. On failure the caller's
// value stays untouched.
bool TypedInputTime(const QString& text, int* value) {
    bool ok = false;
    const int typed = text.trimmed().toInt(&ok);
    if (!ok || typed < INT16_MIN || typed > INT16_MAX) {
        AfxMessageBox(SignedNumberRangeMessage(LoadString(kInputTimeLabel), text, INT16_MIN, INT16_MAX),
                      MB_OK | MB_ICONWARNING);
        return false;
    }
    *value = typed;
    return true;
}
