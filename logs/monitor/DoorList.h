// The monitored doors: building g_DoorList from the door configurations of the connected terminals
// and Quillet Plus readers, and the door commands of the door page (open, close, release alarm).
#pragma once

#include "logs/monitor/MonitorData.h"

#include <cstdint>
#include <memory>
#include <vector>

class CDeviceRecord;

// Where the door fields sit in the blocks.
namespace doorblock {
constexpr int kEntrySize = 64;
constexpr int kDoor0SourceOffset = 40; // in an entry: source of the door-#0 event device ID (16 bits)
constexpr int kDoor1SourceOffset = 42; // source of the door-#1 event device ID (16 bits)
// Terminal door configuration (type 96) and serial configuration.
constexpr int kTerminalEntry0 = 0;
constexpr int kTerminalEntry1 = 64;
constexpr int kTerminalDoorCount = 136;
constexpr int kSerialAttachedId = 16;
constexpr int kSerialNoDoor = 20;
// Quillet Plus configuration block (type 80).
constexpr int kReaderEntry0 = 7584;
constexpr int kReaderEntry1 = 7648;
constexpr int kReaderDoorCount = 7720;
constexpr int kReaderNoDoor = 7776;
constexpr int kReaderAttachedId = 7792;
} // namespace doorblock

// The doors a terminal contributes by its door block (140 bytes) and serial block (32 bytes).
std::vector<std::unique_ptr<CDoorData>>
DoorsFromTerminalBlocks(const CDeviceRecord& record, const uint8_t* doorBlock, const uint8_t* serialBlock);
// The doors a Quillet Plus reader contributes by its type-80 block (12288 bytes).
std::vector<std::unique_ptr<CDoorData>> DoorsFromReaderBlock(const CDeviceRecord& record,
                                                             const uint8_t* configBlock);

// Empties and rebuilds g_DoorList from the devices of g_DeviceMap (user-interface thread, monitoring
// stopped); the device current before is current again afterwards. A device whose door blocks are
// not cached is asked for them unless the last status check found it unreachable, or askDevices is
// false (after a cancelled walk: the devices it did not reach are left unasked).
void RebuildDoorList(bool askDevices = true);

// Door actions of the open and close buttons.
constexpr int kDoorActionOpen = 1;
constexpr int kDoorActionClose = 0;

// The manage rights of the door page's commands. Opening and closing a door acts on the device, as
// the device pane's "전체 문 열기" does: the device-management right. Releasing an alarm changes
// only the monitoring's own state: the log and monitoring right. A profile that may only see the
// monitoring view (view right 512, as "열람 사용자") has neither.
constexpr int kDoorControlRight = 64;
constexpr int kAlarmReleaseRight = 256;
// Whether the logged-in administrator may use the commands.
bool CanControlDoors();
bool CanReleaseAlarms();

// Sends the action to every checked door in list order; a door whose device is gone is passed over.
// Each device's calls run in device steps (the window goes on answering, with the wait cursor up); a
// door whose device did not take the command is named in one box at the end, with why. Nothing is
// sent without the door-control right.
void ControlCheckedDoors(int action);
// Empties the alarm of every checked door; true when any door was checked. Nothing changes without
// the alarm-release right.
bool ReleaseCheckedAlarms();
// Gives every door the checked flag.
void CheckAllDoors(bool checked);
