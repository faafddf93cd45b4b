// What a Quillet Plus reader's RS-485 settings (inside its type-80 block) tell the door and
// input/output forms: the mode, the SIO boards present and the slave reader; and the reader's own
// time schedules as the forms list them.
#pragma once

#include "devconfig/DoorModel.h"
#include "devconfig/IoModel.h"

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

struct QL2Rs485 {
    int mode = 0;         // 0 none, 1 host, 2 slave, 3 PC connection
    uint32_t sioMask = 0; // bit n: SIO board n present
    uint32_t slaveId = 0; // 0: no slave

    // From a whole 12288-byte block.
    static QL2Rs485 FromBlock(const uint8_t* block);
};

// The facts of the terminal models for a reader: the slave and the boards exist only in host mode.
DoorFacts QL2DoorFacts(const QL2Rs485& rs485, uint32_t deviceId);
IoFacts QL2IoFacts(const QL2Rs485& rs485, uint32_t deviceId);

// The current reader's time schedules (extended table) as (ID, name), an empty name given as
// "이름 없음": 0, or the SDK's failure (the list then untouched).
int ReadQL2Schedules(std::vector<std::pair<int, QString>>& schedules);
