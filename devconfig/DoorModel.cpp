/*
 * Translates between the raw bytes of an attached door block and the rows, enable flags and
 * corrected values that a door form shows. FromSerial turns the serial settings into DoorFacts,
 * and these facts decide which relays, readers, inputs and door modes are on offer, so they must
 * be current before the row, mode and enable methods are asked. The word accessors work directly
 * on the attached block and keep no copy; before Attach they read 0 and drop writes.
 * StoreWhatIsShown belongs after the controls have been collected, because it replaces stored
 * values with the corrected ones.
 */
#include "devconfig/DoorModel.h"

#include "core/StringTable.h"
#include "devconfig/BlockModel.h"

namespace {

constexpr int kDoorStride = 64;

bool IsShortWord(DoorWord word) {
    return word == kDoorOutsideReader || word == kDoorInsideReader;
}

} // namespace

// Needs at least 24 readable bytes, as the role word starts at 20. The codes for no relay and no
// schedule and the event flag keep their struct defaults, so a caller with other codes must set
// them afterwards.
DoorFacts DoorFacts::FromSerial(const uint8_t* serial, uint32_t deviceId) {
    DoorFacts f;
    f.deviceId = deviceId;
    f.rs485InUse = ReadBlockField(serial, 8, 4, false) != 0;
    // One byte per unit becomes one bit: bytes 1, 0, 1, 0 give the mask 5, that is units 0 and 2.
    for (int n = 0; n < 4; ++n) {
        if (serial[12 + n] != 0) {
            f.sioMask |= 1u << n;
        }
    }
    f.slaveId = static_cast<uint32_t>(ReadBlockField(serial, 16, 4, false));
    f.role = static_cast<uint32_t>(ReadBlockField(serial, 20, 4, false));
    return f;
}

uint32_t CDoorModel::Word(int door, DoorWord word) const {
    if (m_block == nullptr) {
        return 0;
    }
    // Doors lie 64 bytes apart, so the inside reader of door 1 is at 64 + 42 = 106.
    const int at = door * kDoorStride + word;
    return IsShortWord(word) ? static_cast<uint32_t>(ReadBlockField(m_block, at, 2, true))
                             : static_cast<uint32_t>(ReadBlockField(m_block, at, 4, false));
}

void CDoorModel::SetWord(int door, DoorWord word, int64_t value) {
    if (m_block == nullptr) {
        return;
    }
    // The two readers share one 4-byte slot, so writing a reader with 4 bytes would overwrite its
    // neighbour or the next field.
    WriteBlockField(m_block, door * kDoorStride + word, IsShortWord(word) ? 2 : 4, value);
    if (changed) {
        changed();
    }
}

uint32_t CDoorModel::DeviceWord(int offset) const {
    return m_block == nullptr ? 0 : static_cast<uint32_t>(ReadBlockField(m_block, offset, 4, false));
}

void CDoorModel::SetDeviceWord(int offset, int64_t value) {
    if (m_block == nullptr) {
        return;
    }
    WriteBlockField(m_block, offset, 4, value);
    if (changed) {
        changed();
    }
}

// A row's code is the device number times 256 plus the relay: device 0 is this terminal, 1 the
// slave, and 2 to 5 the I/O units. A slave terminal is offered only the "no relay" row.
std::vector<ListRow> CDoorModel::RelayRows() const {
    std::vector<ListRow> rows{{LoadString(30003), static_cast<int>(facts.noRelay)}};
    if (facts.IsSlave()) {
        return rows;
    }
    const QString relay = TextOf(30096, 0);
    rows.push_back({QStringLiteral("%1 %2").arg(DeviceIdText(facts.deviceId), relay), 0});
    if (facts.HasSlave()) {
        rows.push_back({QStringLiteral("%1 %2").arg(DeviceIdText(facts.slaveId), relay), 256});
    }
    if (facts.role == 1 && facts.rs485InUse) {
        for (int n = 0; n < 4; ++n) {
            if (facts.sioMask & (1u << n)) {
                for (int r = 0; r < 2; ++r) {
                    // Unit 1, relay 1 gives 512 + 256 + 1 = 769. InputRowsOf takes the code apart
                    // again, so both must change together.
                    rows.push_back({TextOf(30094, n, r), 512 + 256 * n + r});
                }
            }
        }
    }
    return rows;
}

std::vector<ListRow> CDoorModel::ReaderRows() const {
    std::vector<ListRow> rows{{LoadString(30012), 0}};
    if (!facts.IsSlave()) {
        rows.push_back({DeviceIdText(facts.deviceId), 1});
        if (facts.HasSlave()) {
            rows.push_back({DeviceIdText(facts.slaveId), 2});
        }
    }
    return rows;
}

namespace {

// The input of a relay: its exit button (input 0) or its door sensor (input 1).
std::vector<ListRow> InputRowsOf(const DoorFacts& facts, uint32_t relay, bool sensor) {
    std::vector<ListRow> rows{{LoadString(30003), 0}};
    // Tested before decoding, since 0xFFFF would otherwise pass for relay 255 of device 255.
    if (relay == facts.noRelay) {
        return rows;
    }
    const int device = static_cast<int>(relay >> 8);
    const int r = static_cast<int>(relay & 0xFF);
    if (device == 0 || device == 1) {
        const uint32_t id = device == 0 ? facts.deviceId : facts.slaveId;
        rows.push_back({QStringLiteral("%1 %2").arg(DeviceIdText(id), TextOf(30095, sensor ? 1 : 0)), 1});
    } else {
        // For code 769 the device is 3 and the relay 1, so the text is made for unit 3 - 2 = 1.
        rows.push_back({TextOf(sensor ? 30098 : 30097, device - 2, r), 1});
    }
    return rows;
}

} // namespace

std::vector<ListRow> CDoorModel::ButtonRows(uint32_t relay) const {
    return InputRowsOf(facts, relay, false);
}

std::vector<ListRow> CDoorModel::SensorRows(uint32_t relay) const {
    return InputRowsOf(facts, relay, true);
}

std::vector<ListRow> CDoorModel::EventRows() {
    return {{LoadString(20130), 1800},
            {LoadString(20136), 1801},
            {LoadString(20135), 1803},
            {LoadString(20134), 1804},
            {LoadString(20132), 1802}};
}

int CDoorModel::EffectiveMode() const {
    const uint32_t stored = DeviceWord(kDoorMode);
    // A mode the form does not know is shown (and written) as no door.
    if (facts.IsSlave() || stored > 2) {
        return 0;
    }
    const int mode = static_cast<int>(stored);
    // Two doors need a host with RS-485 in use; a stored 2 without them falls back to no door, not
    // to one.
    if (mode == 2 && !(facts.role == 1 && facts.rs485InUse)) {
        return 0;
    }
    return mode;
}

// The mode is passed in, so a choice not yet stored can be tried, but the relay and anti-passback
// tests read the block and need those words stored first.
DoorEnables CDoorModel::Enables(int mode) const {
    DoorEnables e;
    const bool slave = facts.IsSlave();
    e.radioNone = e.radioOne = !slave;
    e.radioTwo = !slave && facts.rs485InUse;
    e.door[0] = mode >= 1 && !slave;
    e.door[1] = mode == 2 && !slave && facts.rs485InUse;
    e.relays = e.outsideReaders = !slave;
    e.insideReaders = e.apbKind = !slave && facts.HasSlave();
    e.apbReset = e.apbKind && DeviceWord(kDoorApbKind) == 2;
    for (int d = 0; d < 2; ++d) {
        e.buttonSensor[d] = e.door[d] && Word(d, kDoorRelay) != facts.noRelay;
    }
    return e;
}

// Only 0 is replaced; other values are shown as stored, and StoreWhatIsShown writes the 3 back.
int CDoorModel::OpenTimeShown(int door) const {
    const uint32_t seconds = Word(door, kDoorOpenTime);
    return seconds == 0 ? 3 : static_cast<int>(seconds);
}

void CDoorModel::ApplyDefaults() {
    for (int d = 0; d < 2; ++d) {
        const int at = d * kDoorStride;
        // Written past SetWord so that listeners hear of one change at the end, not of each
        // half-reset state.
        WriteBlockField(m_block, at + kDoorRelay, 4, facts.noRelay);
        WriteBlockField(m_block, at + kDoorButton, 4, 0);
        WriteBlockField(m_block, at + kDoorSensor, 4, 0);
        if (facts.eventWord) {
            WriteBlockField(m_block, at + kDoorEvent, 4, 1800);
        }
        WriteBlockField(m_block, at + kDoorOpenTime, 4, 3);
        WriteBlockField(m_block, at + kDoorUnlockSchedule, 4, facts.noSchedule);
        WriteBlockField(m_block, at + kDoorLockSchedule, 4, facts.noSchedule);
        WriteBlockField(m_block, at + kDoorButtonSwitch, 4, 0);
        WriteBlockField(m_block, at + kDoorSensorSwitch, 4, 0);
        WriteBlockField(m_block, at + kDoorOutsideReader, 2, 0);
        WriteBlockField(m_block, at + kDoorInsideReader, 2, 0);
    }
    WriteBlockField(m_block, kDoorApbKind, 4, 0);
    WriteBlockField(m_block, kDoorApbReset, 4, 0);
    WriteBlockField(m_block, kDoorMode, 4, 0);
    if (changed) {
        changed();
    }
}

void CDoorModel::StoreWhatIsShown() {
    // The callback is put aside while the setters run and restored at the end; an early return
    // added between would leave the model silent for good.
    const auto keep = changed;
    changed = nullptr;
    SetDeviceWord(kDoorMode, EffectiveMode());
    for (int d = 0; d < 2; ++d) {
        SetWord(d, kDoorOpenTime, OpenTimeShown(d));
    }
    // The division drops odd seconds: 150 is shown as 2 minutes and goes back as 120.
    SetApbResetMinutes(ApbResetMinutes());
    changed = keep;
}
