// The door settings of a terminal (or of a reader form laid out the same way): per door the relay,
// its exit button and door sensor, event class, times, schedules and readers, and for the device
// the anti-passback kind and reset time and the door mode. The model works on a 140-byte structure
// at any place of a block, given what the RS-485 settings tell and the code that means "no relay".
#pragma once

#include "devconfig/OutputEvent.h"

#include <cstdint>
#include <functional>
#include <vector>

constexpr int kDoorStructSize = 140;
constexpr uint32_t kNoRelay = 0xFFFF;

// Words of a door, by their offset in the door's 64 bytes.
enum DoorWord {
    kDoorRelay = 0,
    kDoorButton = 4,
    kDoorSensor = 8,
    kDoorEvent = 12,
    kDoorOpenTime = 16,
    kDoorHeldOpen = 20,
    kDoorUnlockSchedule = 24,
    kDoorLockSchedule = 28,
    kDoorButtonSwitch = 32,
    kDoorSensorSwitch = 36,
    kDoorOutsideReader = 40, // int16
    kDoorInsideReader = 42,  // int16
};
constexpr int kDoorApbKind = 128;
constexpr int kDoorApbReset = 132; // seconds, edited in minutes
constexpr int kDoorMode = 136;

struct DoorFacts {
    uint32_t deviceId = 0;
    bool rs485InUse = false;
    uint32_t sioMask = 0;
    uint32_t slaveId = 0;
    uint32_t role = 0;           // 1 host, 2 slave
    uint32_t noRelay = kNoRelay; // the relay code of "사용 안함"
    int noSchedule = 255;        // the schedule code of "없음"
    bool eventWord = true;       // the door event at +12 is the form's (defaults set it)

    static DoorFacts FromSerial(const uint8_t* serial, uint32_t deviceId);
    bool IsSlave() const { return role == 2; }
    bool HasSlave() const { return role == 1 && slaveId != 0; }
};

// Which controls the door rows enable.
struct DoorEnables {
    bool radioNone = false, radioOne = false, radioTwo = false;
    bool door[2] = {false, false}; // each door's own controls
    bool buttonSensor[2] = {false, false};
    bool relays = false, outsideReaders = false, insideReaders = false;
    bool apbKind = false, apbReset = false;
};

class CDoorModel {
  public:
    void Attach(uint8_t* block) { m_block = block; }
    std::function<void()> changed;
    DoorFacts facts;

    uint32_t Word(int door, DoorWord word) const;
    void SetWord(int door, DoorWord word, int64_t value);
    uint32_t DeviceWord(int offset) const;
    void SetDeviceWord(int offset, int64_t value);

    std::vector<ListRow> RelayRows() const;
    std::vector<ListRow> ReaderRows() const;
    // "사용 안함" and, for a relay in use, the button (or sensor) that belongs to it.
    std::vector<ListRow> ButtonRows(uint32_t relay) const;
    std::vector<ListRow> SensorRows(uint32_t relay) const;
    static std::vector<ListRow> EventRows();

    // The stored mode within what the RS-485 settings allow.
    int EffectiveMode() const;
    DoorEnables Enables(int mode) const;
    // What the edits show: open time 0 as 3; the reset time in minutes.
    int OpenTimeShown(int door) const;
    int ApbResetMinutes() const { return static_cast<int>(DeviceWord(kDoorApbReset) / 60); }
    void SetApbResetMinutes(int minutes) { SetDeviceWord(kDoorApbReset, int64_t(minutes) * 60); }
    // What the controls show becomes what is written: the door mode within the RS-485 limits, an
    // open time of 0 as 3, the reset time in whole minutes. No change is announced.
    void StoreWhatIsShown();
    // Defaults of everything but the held-open times (and the names, which are not in the block).
    void ApplyDefaults();

  private:
    uint8_t* m_block = nullptr;
};
