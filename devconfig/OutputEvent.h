// The 32-byte output event record, the alarm events it names and the logic of the two event
// dialogs: the caller fills the inputs, the dialog offers the rows and composes the record.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

constexpr int kOutputEventSize = 32;
using OutputEventRecord = std::array<uint8_t, kOutputEventSize>;

// Event sources (and output devices): the device itself, its RS-485 slave, SIO0-SIO3, all devices.
constexpr int kSourceSelf = 0;
constexpr int kSourceSlave = 1;
constexpr int kSourceSio0 = 2;
constexpr int kSourceAll = 255;

struct OutputEvent {
    int code = 0;   // bits 0-15 of the first word
    int source = 0; // bits 16-23
    int device = 0; // byte 4: the output's device
    int port = 0;   // byte 5: the relay
    int start = 0;  // byte 6: 1 alarm start, 0 alarm stop
    int delay = 0;  // int16 at 8
    int onMs = 0;   // uint16 at 10
    int offMs = 0;  // uint16 at 12
    int repeat = 0; // uint16 at 14
    uint32_t priority = 0;

    static OutputEvent FromRecord(const uint8_t* record);
    // Every reserved byte zero.
    OutputEventRecord ToRecord() const;
};

struct AlarmEventRow {
    int code;
    int textId;
};
// The sixteen alarm events in list order.
const std::vector<AlarmEventRow>& AlarmEvents();
// The text of an event code, empty when it is not in the list.
QString AlarmEventText(int code);

// A row of a list: its text and item data.
struct ListRow {
    QString text;
    int data = 0;
};

// A text of the table formatted with one or two numbers ("SIO%d", "릴레이 %d" ...).
QString TextOf(int textId, int a, int b = 0);
// "[%u]" of a device ID.
QString DeviceIdText(uint32_t deviceId);

// Both dialogs: "이벤트 추가" without (CAddEventDlg) or with (CAddSignalEventDlg) the signal waveform.
class CEventDialogLogic {
  public:
    explicit CEventDialogLogic(bool signal) : m_signal(signal) {}
    bool IsSignal() const { return m_signal; }

    // The caller's inputs.
    uint32_t m_nSlaveId = 0;
    uint32_t m_nSioMask = 0; // bit n: SIOn present
    int m_nRole = 0;         // 1: the device is the host of an RS-485 network
    int m_nInitSource = -1;
    int m_nInitEvent = -1;
    unsigned m_nInitPriority = 1;
    int m_nInitDelay = 0;
    unsigned m_nInitRepeat = 1;
    unsigned m_nInitOn = 0;
    unsigned m_nInitOff = 0;

    std::vector<ListRow> EventRows() const;
    int InitialEventRow() const;
    // The device rows for the current device's ID; the row to select.
    std::vector<ListRow> DeviceRows(uint32_t ownId) const;
    int InitialDeviceRow(const std::vector<ListRow>& rows) const;

    // The texts of the edits: a field the record cannot hold names itself and its range, and nothing
    // is composed.
    struct Texts {
        QString priority, delay, onMs, offMs, repeat;
    };
    struct Refusal {
        int field = 0; // control id of the refused edit (0: none)
        int64_t low = 0, high = 0;
        QString message; // the range message naming the field and what was typed
    };
    // The record (bytes 0-3, the waveform of a signal event, the priority) or the refusal.
    Refusal Compose(int sourceData, int eventData, const Texts& texts, OutputEventRecord& result) const;

  private:
    bool m_signal;
};
