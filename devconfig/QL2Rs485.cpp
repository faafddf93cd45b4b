/*
 * Turns the RS-485 settings in a reader's configuration block into the facts that the door and
 * input/output forms work from, and lists the reader's schedules. FromBlock decodes the block, and
 * the two fact builders then read the mode differently. The schedule read is independent of them
 * and asks the device itself.
 */
#include "devconfig/QL2Rs485.h"

#include "core/StringTable.h"
#include "core/app/DeviceSession.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "devconfig/BlockModel.h"
#include "devconfig/QL2Layout.h"
#include "portavia_sdk.h"

#include <algorithm>
#include <cstring>

QL2Rs485 QL2Rs485::FromBlock(const uint8_t* block) {
    QL2Rs485 r;
    r.mode = static_cast<int>(ReadBlockField(block, ql2::kRs485Mode, 4, false));
    // Keeps the low four bits: 0xF5 becomes 5, boards 0 and 2.
    r.sioMask = block[ql2::kRs485SioFlags] & 0x0Fu;
    r.slaveId = static_cast<uint32_t>(ReadBlockField(block, ql2::kRs485SlaveId, 4, false));
    return r;
}

DoorFacts QL2DoorFacts(const QL2Rs485& rs485, uint32_t deviceId) {
    DoorFacts f;
    f.deviceId = deviceId;
    // Slave mode sets a role here but does not count as in use, unlike in QL2IoFacts.
    f.rs485InUse = rs485.mode == 1;
    f.role = rs485.mode == 1 ? 1 : rs485.mode == 2 ? 2 : 0;
    f.sioMask = rs485.sioMask;
    f.slaveId = rs485.slaveId;
    f.noRelay = kNoRelay;
    f.noSchedule = 0; // the reader's door part has no door event word and "없음" is 0
    f.eventWord = false;
    return f;
}

IoFacts QL2IoFacts(const QL2Rs485& rs485, uint32_t deviceId) {
    IoFacts f;
    f.deviceId = deviceId;
    // The event dialogs take the mode as it stands: 0 none, 1 host, 2 slave, 3 PC connection.
    f.rs485Speed = rs485.mode != 0 ? 1 : 0;
    // Mode 3 has a speed but no role, so it is not in use here.
    f.rs485InUse = rs485.mode == 1 || rs485.mode == 2;
    f.role = rs485.mode == 1 ? 1 : rs485.mode == 2 ? 2 : 0;
    f.sioMask = rs485.sioMask;
    f.slaveId = rs485.slaveId;
    return f;
}

int ReadQL2Schedules(std::vector<std::pair<int, QString>>& schedules) {
    std::vector<TQTimeScheduleEx> records(TQ_MAX_TIME_SCHEDULES_EX);
    int count = 0;
    // A step: a reader that does not answer holds no window.
    const int rc = RunDeviceStepFor([&] { return TQ_GetAllTimeScheduleEx(theApp.m_hSdk, &count, records.data()); });
    if (rc != 0) {
        return rc;
    }
    std::vector<std::pair<int, QString>> read;
    // The count comes from the device, so it is held to the table's size.
    for (int i = 0; i < std::min(count, TQ_MAX_TIME_SCHEDULES_EX); ++i) {
        const auto* r = reinterpret_cast<const char*>(&records[static_cast<size_t>(i)]);
        // The name starts after the first 4 bytes; the bound stops an unterminated one at the
        // record's end.
        const size_t room = sizeof(TQTimeScheduleEx) - 4;
        const QString name = QString::fromUtf8(r + 4, static_cast<int>(strnlen(r + 4, room)));
        read.emplace_back(static_cast<int>(records[static_cast<size_t>(i)].id),
                          name.isEmpty() ? LoadString(30082) : name);
    }
    schedules = std::move(read);
    return 0;
}
