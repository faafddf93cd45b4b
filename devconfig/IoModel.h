// The inputs and outputs of a terminal (or of a reader form laid out the same way): the input
// structure (tamper words and 32-byte input entries of the device, its slave and SIO0-SIO3), the
// output event table, and what the serial settings tell about the slave and the SIO modules. The
// models work on a structure at any place of a block; every change reaches the block and its mirror.
#pragma once

#include "devconfig/OutputEvent.h"

#include <QAbstractListModel>

#include <cstdint>
#include <functional>
#include <vector>

constexpr int kInputStructSize = 832;
constexpr int kOutputTableSlots = 184;
constexpr int kOutputTableLimit = 183; // the add that would fill the last slot is refused
constexpr int kOutputTableSize = 4 + kOutputTableSlots * kOutputEventSize;

// The input time typed into its edit (a signed 16-bit number of milliseconds): false, after the range
// message naming the field, for a text that is no number in that range.
bool TypedInputTime(const QString& text, int* value);

// What the serial settings (type 18) tell: RS-485 speed, use, SIO modules, slave and role.
struct IoFacts {
    uint32_t deviceId = 0;
    uint32_t rs485Speed = 0;
    bool rs485InUse = false;
    uint32_t sioMask = 0; // bit n: SIOn present
    uint32_t slaveId = 0;
    uint32_t role = 0; // 1 host, 2 slave

    static IoFacts FromSerial(const uint8_t* serial, uint32_t deviceId);
    // Device rows of the device combos: the device, then for an RS-485 host its slave and SIO modules.
    std::vector<ListRow> DeviceRows() const;
    // The RS-485 role the event dialogs get.
    int DialogRole() const;
};

struct InputEntry {
    int function = 0;    // 0-5
    int inputTimeMs = 0; // int16
    int switchType = 0;  // 0 N/O, 1 N/C
    int schedule = 254;
};

// Number of input ports and relays of a device code.
int InputPortCount(int device);
int RelayCount(int device);
// Offsets in the input structure (-1: none).
int InputEntryOffset(int device, int port);
int TamperOffset(int device);

// The output event table: a count and 184 records.
class COutputEventTable {
  public:
    void Attach(uint8_t* table) { m_table = table; }
    // The count, walked as at most the table's slots.
    int Count() const;
    OutputEvent At(int index) const;
    const uint8_t* Record(int index) const;
    // Adds a record or replaces the one with the same event, source, output and list: its index,
    // or -1 when the table is full.
    int Add(const OutputEventRecord& record);
    void Replace(int index, const OutputEventRecord& record);
    void Remove(int index);
    // Removes every event of one list (start or stop) of every output.
    void RemoveList(bool start);
    void Clear();

  private:
    void SetCount(int count);
    uint8_t* m_table = nullptr;
};

// The input/output editor behind the controls: selected device and port of the input and output
// sides, the shown input entry, the event lists of the shown output.
class CIoEditor {
  public:
    // The input structure and the output table (count first) and what each change must reach too.
    void Attach(uint8_t* inputs, uint8_t* outputTable);
    std::function<void()> changed;
    IoFacts facts;

    int InputDevice() const { return m_inDevice; }
    int InputPort() const { return m_inPort; }
    int OutputDevice() const { return m_outDevice; }
    int OutputPort() const { return m_outPort; }
    // Device 0 and ports 0 on both sides.
    void Reset();
    void SelectInputDevice(int device);
    // A port the device does not have becomes 0.
    void SelectInputPort(int port);
    void SelectOutputDevice(int device);
    void SelectOutputPort(int port);

    InputEntry Entry() const;
    // The tamper of the input device (the SIO modules have none: 0, and the field is disabled).
    int Tamper() const;
    bool HasTamper() const { return TamperOffset(m_inDevice) >= 0; }
    void StoreInput(const InputEntry& entry, int tamper);

    COutputEventTable& Events() { return m_events; }
    // Table indexes of the shown output's start or stop list, in table order.
    std::vector<int> ListIndexes(bool start) const;
    // "event text" followed by its source ("[id]", "(SIOn)").
    QString RowText(int index) const;
    // Adds what a dialog composed for the shown output: the table index, -1 when full, -2 without
    // manage right 64 (the changes of the table all need it).
    int AddEvent(OutputEventRecord record, bool start);
    void EditEvent(int index, OutputEventRecord record, bool start);
    void DeleteEvent(int index);
    void DeleteAll(bool start);

  private:
    void Changed();
    void Complete(OutputEventRecord& record, bool start) const;
    uint8_t* m_inputs = nullptr;
    COutputEventTable m_events;
    int m_inDevice = 0, m_inPort = 0, m_outDevice = 0, m_outPort = 0;
};

// "편집" and "삭제" of an event list: a row selected, the form enabled and manage right 64.
bool ListButtonsEnabled(bool rowSelected, bool formEnabled);

// One event list of the shown output (start or stop) as rows with their table index.
class CEventListModel : public QAbstractListModel {
    Q_OBJECT
  public:
    CEventListModel(CIoEditor* editor, bool start, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // The table index of a row (-1 outside).
    int TableIndex(int row) const;
    int RowOf(int tableIndex) const;
    void Rebuild();
    void SetEditor(CIoEditor* editor) { m_editor = editor; }

  private:
    CIoEditor* m_editor;
    bool m_start;
    std::vector<int> m_indexes;
};
