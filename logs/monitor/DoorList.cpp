#include "logs/monitor/DoorList.h"

#include "core/ErrorStrings.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/TextFill.h"
#include "core/app/DeviceSession.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "frame/DeviceOps.h"
#include "frame/DeviceRegistry.h"
#include "frame/DeviceTree.h"
#include "platform/Prompter.h"
#include "portavia_sdk.h"

#include <QStringList>

#include <arpa/inet.h>

#include <array>
#include <mutex>
#include <optional>

namespace {

uint16_t Word16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t Word32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// The event device ID a source word names: 1 the device itself, 2 the attached device, else none.
int SourceDevice(uint16_t source, uint32_t ownId, uint32_t attachedId) {
    if (source == 1) {
        return int(ownId);
    }
    if (source == 2) {
        return int(attachedId);
    }
    return 0;
}

std::vector<std::unique_ptr<CDoorData>> MakeDoors(const CDeviceRecord& record, const uint8_t* entry0,
                                                  const uint8_t* entry1, uint32_t count, uint32_t noDoor,
                                                  uint32_t attachedId) {
    std::vector<std::unique_ptr<CDoorData>> doors;
    if (noDoor == 2) {
        return doors;
    }
    const uint8_t* entries[2] = {entry0, entry1};
    const int32_t doorCount = int32_t(count);
    for (int n = 0; n < 2 && doorCount > n; ++n) {
        auto door = std::make_unique<CDoorData>();
        door->strDoorName = n == 0 ? record.strDoor1Name : record.strDoor2Name;
        door->nDeviceID = int(record.nDeviceID);
        door->nDoorNumber = n;
        door->strState = LoadString(IDS_DOOR_CLOSED);
        door->nDoor0EventDeviceID =
            SourceDevice(Word16(entries[n] + doorblock::kDoor0SourceOffset), record.nDeviceID, attachedId);
        door->nDoor1EventDeviceID =
            SourceDevice(Word16(entries[n] + doorblock::kDoor1SourceOffset), record.nDeviceID, attachedId);
        doors.push_back(std::move(door));
    }
    return doors;
}

bool IsTerminalType(int type) {
    return type >= 7 && type <= 9;
}

bool IsQuilletPlusType(int type) {
    return type == 16 || type == 17;
}

// Whether the blocks the device's doors come from are all in its cache, read or seen by the status
// walk (no link needed).
bool DoorBlocksCached(const CDeviceRecord& record) {
    if (IsTerminalType(record.nDeviceType)) {
        const CTalonisConfig* cache =
            record.nDeviceID == 0 ? nullptr : g_TalonisConfigCache.Lookup(int(record.nDeviceID));
        return cache != nullptr && cache->bDoorLoaded.ReadOrSeen() && cache->bSerialLoaded.ReadOrSeen();
    }
    if (IsQuilletPlusType(record.nDeviceType)) {
        const CQL2Config* cache = g_QL2ConfigCache.Lookup(int(record.nDeviceID));
        return cache != nullptr && cache->bConfigLoaded.ReadOrSeen();
    }
    return false;
}

// Whether the last status check found the device unreachable (its node's image says so): asking it
// again would only wait for its time-out.
bool KnownUnreachable(const CDeviceRecord& record) {
    switch (record.nStatus) {
    case kImageTerminalOffline:
    case kImagePlusOffline:
    case kImageServerTerminalOffline:
    case kImageServerTerminalRefused:
    case kImageServerPlusOffline:
    case kImageServerPlusRefused:
        return true;
    default:
        return false;
    }
}

// The doors of one device, reading the blocks its cache does not hold; empty when a read fails or
// the device has no cache entry.
std::vector<std::unique_ptr<CDoorData>> DoorsOfDevice(const CDeviceRecord& record, int handle) {
    if (IsTerminalType(record.nDeviceType)) {
        const CTalonisConfig* cache =
            record.nDeviceID == 0 ? nullptr : g_TalonisConfigCache.Lookup(int(record.nDeviceID));
        if (cache == nullptr) {
            return {};
        }
        std::array<uint8_t, kDoorBlockSize> door{};
        std::array<uint8_t, kSerialBlockSize> serial{};
        if (cache->bDoorLoaded.ReadOrSeen()) {
            door = cache->door;
        } else if (TQ_ReadDoorConfig(handle, door.data()) != 0) {
            return {};
        }
        if (cache->bSerialLoaded.ReadOrSeen()) {
            serial = cache->serial;
        } else if (TQ_ReadSerialConfig(handle, serial.data()) != 0) {
            return {};
        }
        return DoorsFromTerminalBlocks(record, door.data(), serial.data());
    }
    if (IsQuilletPlusType(record.nDeviceType)) {
        const CQL2Config* cache = g_QL2ConfigCache.Lookup(int(record.nDeviceID));
        if (cache == nullptr) {
            return {};
        }
        if (cache->bConfigLoaded.ReadOrSeen()) {
            return DoorsFromReaderBlock(record, cache->config.data());
        }
        auto block = std::make_unique<std::array<uint8_t, kQl2ConfigBlockSize>>();
        uint32_t size = 0;
        if (TQ_ReadConfig(handle, TQ_CONFIG_READER, &size, block->data()) != 0) {
            return {};
        }
        return DoorsFromReaderBlock(record, block->data());
    }
    return {};
}

QString ServerAddressText() {
    in_addr address{};
    address.s_addr = htonl(static_cast<uint32_t>(theApp.ServerIP));
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return QString::fromLatin1(text);
}

// "장치[ID:%s]의 %s번 문을 제어하지 못했습니다. %s"
constexpr int kDoorControlFailedId = 72530;

} // namespace

std::vector<std::unique_ptr<CDoorData>>
DoorsFromTerminalBlocks(const CDeviceRecord& record, const uint8_t* doorBlock, const uint8_t* serialBlock) {
    using namespace doorblock;
    return MakeDoors(record, doorBlock + kTerminalEntry0, doorBlock + kTerminalEntry1,
                     Word32(doorBlock + kTerminalDoorCount), Word32(serialBlock + kSerialNoDoor),
                     Word32(serialBlock + kSerialAttachedId));
}

std::vector<std::unique_ptr<CDoorData>> DoorsFromReaderBlock(const CDeviceRecord& record,
                                                             const uint8_t* configBlock) {
    using namespace doorblock;
    return MakeDoors(record, configBlock + kReaderEntry0, configBlock + kReaderEntry1,
                     Word32(configBlock + kReaderDoorCount), Word32(configBlock + kReaderNoDoor),
                     Word32(configBlock + kReaderAttachedId));
}

void RebuildDoorList(bool askDevices) {
    CDoorList built;
    // Each device asked is asked in device steps, the window answering meanwhile. The current device
    // is saved before the first other device is connected and connected again at the end only then:
    // a list built from what the walks read moves no device, and connecting the current one again
    // would wait for its reply (a reply time-out when it has gone silent). Saving and restoring
    // address no device of their own (no device scope of a caller's counts for them).
    const CStepDevice noDevice(0);
    bool saved = false;
    std::optional<CDeviceOpsWaitCursor> waiting;
    const auto saveCurrent = [&] {
        if (!waiting) {
            waiting.emplace();
        }
        if (!saved) {
            SaveDeviceInStep();
            saved = true;
        }
    };
    using Doors = std::vector<std::unique_ptr<CDoorData>>;
    for (const int key : SnapshotDeviceIds()) {
        CDeviceRecord* record = g_DeviceMap.Lookup(key);
        if (record == nullptr ||
            (!IsTerminalType(record->nDeviceType) && !IsQuilletPlusType(record->nDeviceType))) {
            continue; // no doors of their own
        }
        Doors doors;
        if (DoorBlocksCached(*record)) {
            // Read by the status walk or an earlier connection: no link needed.
            doors = DoorsOfDevice(*record, -1);
        } else if (!askDevices || KnownUnreachable(*record)) {
            continue; // its doors come with a rebuild after it answers again
        } else {
            saveCurrent();
            // A device on the current device's link (or behind the server program) is addressed on
            // it; whether it is, is decided in the step's session.
            std::optional<Doors> onLink = RunDeviceStepFor([&]() -> std::optional<Doors> {
                if (!((record->hSdk != -1 && record->hSdk == theApp.m_hSdk) ||
                      record->nCommType == kLinkServer)) {
                    return std::nullopt;
                }
                const int encrypted =
                    IsQuilletPlusType(record->nDeviceType) && record->nCommType != kLinkServer;
                TQ_SetDeviceID(record->hSdk, record->nDeviceID, encrypted ? 1 : 0);
                return DoorsOfDevice(*record, record->hSdk);
            });
            if (onLink) {
                doors = std::move(*onLink);
            } else {
                const CStepDevice device(record->nDeviceID);
                if (ConnectDeviceInStep(record) != kConnectOk) {
                    continue;
                }
                doors = RunDeviceStepFor([&] { return DoorsOfDevice(*record, theApp.m_hSdk); });
            }
        }
        for (auto& door : doors) {
            built.AddTail(std::move(door));
        }
    }
    if (saved) {
        RestoreDeviceInStep();
    }
    waiting.reset();
    // The worker reads the list under the event lock.
    std::lock_guard lock(theApp.MonitorEventListLock);
    g_DoorList.Swap(built);
}

bool CanControlDoors() {
    return theApp.HasManageAuthority(kDoorControlRight) != 0;
}

bool CanReleaseAlarms() {
    return theApp.HasManageAuthority(kAlarmReleaseRight) != 0;
}

void ControlCheckedDoors(int action) {
    if (!CanControlDoors()) {
        return;
    }
    // The doors to act on, read before the first step: the list may be rebuilt while one runs.
    struct Target {
        uint32_t deviceId;
        int door;
    };
    std::vector<Target> targets;
    for (size_t i = 0; i < g_DoorList.GetCount(); ++i) {
        const CDoorData* door = g_DoorList.GetAt(i);
        if (door->bChecked) {
            targets.push_back({uint32_t(door->nDeviceID), door->nDoorNumber});
        }
    }
    if (targets.empty()) {
        return;
    }
    // The command from the button to its last door: what starts device work by itself waits for it.
    const CCommandInProgress command;
    std::optional<CDeviceOpsWaitCursor> waiting(std::in_place);
    QStringList failures;
    for (const Target& target : targets) {
        CDeviceRecord* record = g_DeviceMap.Lookup(int(target.deviceId));
        if (record == nullptr) {
            continue;
        }
        int rc = 0;
        // Whether the link was up when the code came, taken inside the step: outside it the
        // monitoring worker's sessions write the flag.
        bool connected = false;
        if (record->nCommType != kLinkServer) {
            // Every step for this door's device addresses it again first.
            const CStepDevice stepDevice(target.deviceId);
            rc = ConnectDeviceInStep(record);
            if (rc == kConnectOk) {
                // The step has made the device current and addressed its handle.
                rc = RunDeviceStepFor([&] {
                    const int result = TQ_DoorControl(theApp.m_hSdk, uint32_t(target.door), action);
                    connected = theApp.m_bConnected != 0;
                    return result;
                });
            }
        } else {
            // Through the server program: a connection of its own for this one command, so the
            // current device and the worker's sessions are not touched (no device of the step's to
            // address).
            const QByteArray address = ServerAddressText().toLatin1();
            const int port = theApp.ServerPort;
            const uint32_t deviceId = record->nDeviceID;
            rc = RunDeviceStepFor([&] {
                int handle = -1;
                int result = TQ_OpenServer(address.constData(), port, &handle);
                if (result != 0) {
                    return result;
                }
                TQ_SetDeviceID(handle, deviceId, 0);
                connected = true; // the server's link is up
                result = TQ_CheckSystemStatus(handle);
                if (result == 0) {
                    result = TQ_DoorControl(handle, uint32_t(target.door), action);
                }
                TQ_CloseServer(handle);
                return result;
            });
        }
        if (rc != 0) {
            failures << FillInOrder(LoadString(kDoorControlFailedId),
                                    {QString::number(target.deviceId), QString::number(target.door + 1),
                                     LoadString(GetTQErrorStringId(rc, connected))});
        }
    }
    waiting.reset();
    if (!failures.isEmpty()) {
        AfxMessageBox(failures.join(u'\n'), MB_OK | MB_ICONERROR);
    }
}

bool ReleaseCheckedAlarms() {
    if (!CanReleaseAlarms()) {
        return false;
    }
    bool any = false;
    std::lock_guard lock(theApp.MonitorEventListLock);
    for (size_t i = 0; i < g_DoorList.GetCount(); ++i) {
        CDoorData* door = g_DoorList.GetAt(i);
        if (door->bChecked) {
            door->strAlarm.clear();
            any = true;
        }
    }
    return any;
}

void CheckAllDoors(bool checked) {
    for (size_t i = 0; i < g_DoorList.GetCount(); ++i) {
        g_DoorList.GetAt(i)->bChecked = checked ? 1 : 0;
    }
}
