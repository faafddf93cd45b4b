// The access tables of a virtual terminal.
//
// db/actable (encrypted, 20172 bytes): magic 0x1F1F1F1F, a sequence number that grows on every
// write, 16 holiday places (124 bytes), 64 time-schedule places (180), 64 access-group places
// (104) and a 32-bit sum of all bytes before it. A record sits in the place its first 32-bit field
// (its index) names; a place whose first field is 0xFFFFFFFF is free.
//
// db/actable_ext (encrypted, 80400 bytes, no magic): for each kind a 32-bit count and the records
// packed from the first place (128 time schedules of 232 bytes, 32 holiday lists of 304, 128
// access groups of 312), then 1024 bytes of the terminal's own that are written back as read, and
// a 32-bit sum of all bytes before it.
//
// Every operation reads the whole file and, when it changes something, replaces it whole. A file
// that is missing, short, fails its magic or sum, or (extended) holds a count above its kind's
// limit is unreadable: -260, and nothing is written.
#pragma once

#include "portavia_sdk.h"

#include <cstdint>
#include <string>

namespace vt {

constexpr uint32_t kDeleteAllPlaces = 0xFFFF;

// Classic table. Add: index 0..63 (holidays 0..15), else -307. Delete: one place by index, or all
// places of the kind for 0xFFFF (else -307). GetAll: the used places in place order (room for 64,
// 16 or 64 records). -304 when the new file cannot be written.
int VtFileAddTimeSchedule(const std::string& vtFolder, const TQTimeSchedule* record);
int VtFileAddHoliday(const std::string& vtFolder, const TQHoliday* record);
int VtFileAddAccessGroup(const std::string& vtFolder, const TQAccessGroup* record);
int VtFileDeleteTimeSchedule(const std::string& vtFolder, uint32_t index);
int VtFileDeleteHoliday(const std::string& vtFolder, uint32_t index);
int VtFileDeleteAccessGroup(const std::string& vtFolder, uint32_t index);
int VtFileGetAllTimeSchedule(const std::string& vtFolder, int* count, TQTimeSchedule* records);
int VtFileGetAllHoliday(const std::string& vtFolder, int* count, TQHoliday* records);
int VtFileGetAllAccessGroup(const std::string& vtFolder, int* count, TQAccessGroup* records);

// Extended table. GetAll: the kind's count and that many records (room for 128, 32 or 128).
// SetAll: null records or a negative count give -307; of the first count records (at most the
// kind's limit) those whose ID is 1..128 (holidays 1..32) are stored in order and counted; places
// past the new count keep their old bytes.
int VtFileGetAllTimeScheduleEx(const std::string& vtFolder, int* count, TQTimeScheduleEx* records);
int VtFileGetAllHolidayEx(const std::string& vtFolder, int* count, TQHolidayEx* records);
int VtFileGetAllAccessGroupEx(const std::string& vtFolder, int* count, TQAccessGroupEx* records);
int VtFileSetAllTimeScheduleEx(const std::string& vtFolder, int count, const TQTimeScheduleEx* records);
int VtFileSetAllHolidayEx(const std::string& vtFolder, int count, const TQHolidayEx* records);
int VtFileSetAllAccessGroupEx(const std::string& vtFolder, int count, const TQAccessGroupEx* records);

} // namespace vt
