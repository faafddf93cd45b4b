// Access tables and blacklist of terminals: the capacity-checked forms of the exported reads that
// take no buffer size. The program calls these; the exported calls pass the largest size their
// header comment names.
//
// Every count taken from a reply's word 1 is cut to the records the reply carried (bytes / record
// size); a reply longer than the capacity gives -106 and writes nothing past the buffer.
#pragma once

#include "portavia_sdk.h"

namespace tq {

// Classic tables; capacity in records.
int GetAllTimeSchedule(int handle, int* count, TQTimeSchedule* records, int capacity);
int GetAllHoliday(int handle, int* count, TQHoliday* records, int capacity);
int GetAllAccessGroup(int handle, int* count, TQAccessGroup* records, int capacity);

// Extended tables; capacity in records. A reply with more records than the table's limit gives
// -310; one with more than capacity (but within the limit) gives -106.
int GetAllTimeScheduleEx(int handle, int* count, TQTimeScheduleEx* records, int capacity);
int GetAllHolidayEx(int handle, int* count, TQHolidayEx* records, int capacity);
int GetAllAccessGroupEx(int handle, int* count, TQAccessGroupEx* records, int capacity);

// Blacklist; capacity in entries.
int ReadBlacklist(int handle, int* count, TQBlacklistEntry* entries, int capacity);

} // namespace tq
