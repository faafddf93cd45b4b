// Access tables of terminals: classic time schedules, holiday lists and access groups loaded
// record by record (commands 80-88), and the extended tables exchanged whole (89 read, 90 write)
// with the read-modify-write of single records on top.
#include "terminal/TerminalAccessTables.h"

#include "terminal/TerminalRecordReads.h"
#include "terminal/VirtualTerminalHook.h"

#include <memory>

// Records cross the line as the raw bytes of these structs, and their sizes are used in
// announcements and to divide replies. A changed field or padding would alter the protocol, so it
// stops the build here.
static_assert(sizeof(TQTimeSchedule) == 180);
static_assert(sizeof(TQHoliday) == 124);
static_assert(sizeof(TQAccessGroup) == 104);
static_assert(sizeof(TQTimeScheduleEx) == 232);
static_assert(sizeof(TQHolidayEx) == 304);
static_assert(sizeof(TQAccessGroupEx) == 312);

namespace tq {
namespace {

using detail::CheckRecordOutputs;
using detail::ReadRecordsInto;
using detail::ReadVirtualRecords;

// Sent in place of an ID, this turns the classic delete command into one that empties the table.
// Passing 65535 to a single-record delete therefore makes the same request.
constexpr uint32_t kDeleteAllId = 0xFFFF;
constexpr uint16_t kReadExCommand = 89;
constexpr uint16_t kWriteExCommand = 90;
constexpr int kWriteExReplyMs = 5000;

// One classic kind: its three commands and the reply size its read is allowed for.
struct ClassicKind {
    uint16_t add;
    uint16_t remove;
    uint16_t read;
    int readLimit; // records the read is timed for
};
constexpr ClassicKind kSchedules{80, 81, 82, TQ_MAX_TIME_SCHEDULES};
constexpr ClassicKind kHolidays{83, 84, 85, TQ_MAX_HOLIDAYS};
constexpr ClassicKind kGroups{86, 87, 88, TQ_MAX_ACCESS_GROUPS};

// Handles of this type have no line to a terminal behind them; their calls go to the virtual
// terminal instead.
bool IsVirtual(int handle) {
    return IsHandleOfType(handle, TQ_HANDLE_USB_MEMORY);
}

template <class Record> int AddClassic(int handle, const ClassicKind& kind, const Record* record) {
    if (GetHandleRecord(handle) == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (record == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    // The announcement carries the record's size, 180 for a time schedule, and the record itself
    // follows as the data of the transfer.
    const TQRequest announcement{.command = kind.add, .word1 = sizeof(Record)};
    return TQAnnouncedTransfer(handle, announcement, reinterpret_cast<const uint8_t*>(record), sizeof(Record),
                               -1);
}

// The ID goes into both words, for a single record and for kDeleteAllId alike.
int DeleteClassic(int handle, const ClassicKind& kind, uint32_t id) {
    return TQSimpleExchange(handle, {.command = kind.remove, .word1 = id, .word2 = id});
}

template <class Record>
int ReadClassic(int handle, const ClassicKind& kind, int* count, Record* records, int capacity) {
    // The reply's size is not known beforehand, so the wait is scaled to a full table, not to the
    // caller's capacity.
    const int wait = GetTimeoutForSize(handle, static_cast<uint32_t>(kind.readLimit * sizeof(Record)));
    return ReadRecordsInto(handle, {.command = kind.read, .replyTimeoutMs = wait}, sizeof(Record), records,
                           capacity, count);
}

// The table kind of an extended record type: the param of commands 89 and 90 and its limit.
template <class Record> struct ExKind;
// The general template has no definition, so using a record type without its own entry fails to
// compile instead of sending a wrong param.
template <> struct ExKind<TQTimeScheduleEx> {
    static constexpr uint16_t param = 1;
    static constexpr int limit = TQ_MAX_TIME_SCHEDULES_EX;
};
template <> struct ExKind<TQHolidayEx> {
    static constexpr uint16_t param = 2;
    static constexpr int limit = TQ_MAX_HOLIDAYS_EX;
};
template <> struct ExKind<TQAccessGroupEx> {
    static constexpr uint16_t param = 3;
    static constexpr int limit = TQ_MAX_ACCESS_GROUPS_EX;
};

// Reads an extended table from a line. The reply goes to a working buffer first, so that a reply
// with more records than the table's limit is recognised as such (-310) rather than as a transfer
// over the caller's room.
template <class Record> int ReadExFromLine(int handle, int* count, Record* records, int capacity) {
    // The nothrow form turns a failed allocation into a status code, so no exception from it
    // reaches the C interface.
    std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[TQ_PACKET_MAX_TRANSFER]);
    if (!work)
        return TQ_ERR_NO_MEMORY;
    int n = 0;
    const TQRequest request{.command = kReadExCommand, .param = ExKind<Record>::param};
    // The room is counted in whole records; the division drops any remainder too small to hold
    // one.
    const int rc = ReadRecordsInto(handle, request, sizeof(Record), work.get(),
                                   static_cast<int>(TQ_PACKET_MAX_TRANSFER / sizeof(Record)), &n);
    if (rc != TQ_OK)
        return rc;
    // Tested before the capacity, so an oversized table is reported as such even when the caller's
    // array is also too small.
    if (n > ExKind<Record>::limit)
        return TQ_ERR_DB_FULL;
    // The table is valid but does not fit the caller's array. Nothing has been copied yet, so the
    // array stays untouched.
    if (n > capacity)
        return TQ_ERR_CHUNK_TOO_LONG;
    if (n > 0)
        std::memcpy(records, work.get(), static_cast<size_t>(n) * sizeof(Record));
    *count = n;
    return TQ_OK;
}

template <class Record> int WriteExToLine(int handle, int count, const Record* records) {
    // Three time schedules of 232 bytes make 696, so word1 is 3 and word2 is 696. Callers have
    // already ruled out a negative count and one over the table's limit. A count of 0 announces an
    // empty table.
    const uint32_t bytes = static_cast<uint32_t>(count) * sizeof(Record);
    const TQRequest announcement{.command = kWriteExCommand,
                                 .param = ExKind<Record>::param,
                                 .word1 = static_cast<uint32_t>(count),
                                 .word2 = bytes,
                                 .replyTimeoutMs = kWriteExReplyMs};
    return TQAnnouncedTransfer(handle, announcement, reinterpret_cast<const uint8_t*>(records), bytes,
                               kWriteExReplyMs);
}

// The read and the write of each extended kind that the read-modify-write goes through; both
// reach the virtual terminal on a USB-memory handle.
template <class Record> struct ExCalls;
// Lets AddEx, DeleteEx and DeleteAllEx find the right functions from the record type alone.
// Reading uses the variant with a capacity, and writing uses the public call, which picks between
// line and virtual terminal.
template <> struct ExCalls<TQTimeScheduleEx> {
    static int GetAll(int h, int* n, TQTimeScheduleEx* r, int cap) {
        return GetAllTimeScheduleEx(h, n, r, cap);
    }
    static int SetAll(int h, int n, const TQTimeScheduleEx* r) { return TQ_SetAllTimeScheduleEx(h, n, r); }
};
template <> struct ExCalls<TQHolidayEx> {
    static int GetAll(int h, int* n, TQHolidayEx* r, int cap) { return GetAllHolidayEx(h, n, r, cap); }
    static int SetAll(int h, int n, const TQHolidayEx* r) { return TQ_SetAllHolidayEx(h, n, r); }
};
template <> struct ExCalls<TQAccessGroupEx> {
    static int GetAll(int h, int* n, TQAccessGroupEx* r, int cap) {
        return GetAllAccessGroupEx(h, n, r, cap);
    }
    static int SetAll(int h, int n, const TQAccessGroupEx* r) { return TQ_SetAllAccessGroupEx(h, n, r); }
};

template <class Record> int SetAllEx(int handle, int count, const Record* records) {
    if (GetHandleRecord(handle) == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    // A null array is accepted together with a count of 0, which replaces the table with an empty
    // one.
    if (count < 0 || (count > 0 && records == nullptr))
        return TQ_ERR_OUT_OF_RANGE;
    // The limit is checked before anything is sent, so a table that is too long leaves the
    // terminal's own as it was.
    if (count > ExKind<Record>::limit)
        return TQ_ERR_DB_FULL;
    return WriteExToLine(handle, count, records);
}

// Add: read the table, append the record, write the table back.
template <class Record> int AddEx(int handle, const Record* record) {
    if (GetHandleRecord(handle) == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (record == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    constexpr int limit = ExKind<Record>::limit;
    // Sized for a full table, so the read has room for anything within the limit and the new
    // record can be placed without growing the vector.
    std::vector<Record> table(limit);
    int n = 0;
    int rc = ExCalls<Record>::GetAll(handle, &n, table.data(), limit);
    if (rc != TQ_OK)
        return rc;
    // Keeps the index below within the vector: the last free place is limit - 1, and a full table
    // is refused without writing.
    if (n >= limit)
        return TQ_ERR_DB_FULL;
    // The record goes behind the n that were read. IDs are not compared, so an existing record
    // with the same ID is not replaced here.
    table[static_cast<size_t>(n)] = *record;
    return ExCalls<Record>::SetAll(handle, n + 1, table.data());
}

// Delete: read the table, drop the first record with the ID, write the rest back.
template <class Record> int DeleteEx(int handle, uint32_t id) {
    if (GetHandleRecord(handle) == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    constexpr int limit = ExKind<Record>::limit;
    std::vector<Record> table(limit);
    int n = 0;
    int rc = ExCalls<Record>::GetAll(handle, &n, table.data(), limit);
    if (rc != TQ_OK)
        return rc;
    // An empty table cannot hold the ID, so the call ends without a write.
    if (n <= 0)
        return TQ_ERR_NOT_FOUND;
    // Must come before the iterator arithmetic below, which would otherwise run past the end of
    // the vector.
    if (n > limit)
        return TQ_ERR_DB_FULL;
    // The search stops after the n records read. The rest of the vector is zero-filled, and a
    // search for ID 0 would match those unused entries.
    const auto end = table.begin() + n;
    const auto found = std::find_if(table.begin(), end, [id](const Record& r) { return r.id == id; });
    if (found == end)
        return TQ_ERR_NOT_FOUND;
    // Closes the gap and keeps the order. Deleting 2 from IDs 1, 2, 3 leaves 1, 3, 3 in memory,
    // and the call below writes the first two. Deleting the only record writes a count of 0.
    std::move(found + 1, end, found);
    return ExCalls<Record>::SetAll(handle, n - 1, table.data());
}

// DeleteAll: the set-all call with no records. A record array is still passed, since the virtual
// terminal refuses a null one.
template <class Record> int DeleteAllEx(int handle) {
    const Record none{};
    return ExCalls<Record>::SetAll(handle, 0, &none);
}

} // namespace

// The variant with a capacity, for callers whose array may be smaller than a full table. Arguments
// are checked before the branch, so both kinds of handle refuse bad ones with the same codes.
int GetAllTimeSchedule(int handle, int* count, TQTimeSchedule* records, int capacity) {
    if (GetHandleRecord(handle) == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (int rc = CheckRecordOutputs(count, records, capacity); rc != TQ_OK)
        return rc;
    // The virtual terminal's call has no capacity parameter, so ReadVirtualRecords is given the
    // table's limit next to the caller's capacity and makes the call through the lambda.
    if (IsVirtual(handle))
        return ReadVirtualRecords(count, records, capacity, TQ_MAX_TIME_SCHEDULES,
                                  [&](int* n, TQTimeSchedule* r) {
                                      return CallVirtualTerminal<&TQ_GetAllTimeSchedule>(handle, n, r);
                                  });
    return ReadClassic(handle, kSchedules, count, records, capacity);
}

// Same path as GetAllTimeSchedule, with the holiday table's limit and read command 85.
int GetAllHoliday(int handle, int* count, TQHoliday* records, int capacity) {
    if (GetHandleRecord(handle) == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (int rc = CheckRecordOutputs(count, records, capacity); rc != TQ_OK)
        return rc;
    if (IsVirtual(handle))
        return ReadVirtualRecords(count, records, capacity, TQ_MAX_HOLIDAYS, [&](int* n, TQHoliday* r) {
            return CallVirtualTerminal<&TQ_GetAllHoliday>(handle, n, r);
        });
    return ReadClassic(handle, kHolidays, count, records, capacity);
}

// Same path as GetAllTimeSchedule, with the access group table's limit and read command 88.
int GetAllAccessGroup(int handle, int* count, TQAccessGroup* records, int capacity) {
    if (GetHandleRecord(handle) == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (int rc = CheckRecordOutputs(count, records, capacity); rc != TQ_OK)
        return rc;
    if (IsVirtual(handle))
        return ReadVirtualRecords(count, records, capacity, TQ_MAX_ACCESS_GROUPS,
                                  [&](int* n, TQAccessGroup* r) {
                                      return CallVirtualTerminal<&TQ_GetAllAccessGroup>(handle, n, r);
                                  });
    return ReadClassic(handle, kGroups, count, records, capacity);
}

int GetAllTimeScheduleEx(int handle, int* count, TQTimeScheduleEx* records, int capacity) {
    if (GetHandleRecord(handle) == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    // Must pass before *count is written, since count itself may be what is wrong. After that the
    // count starts at 0, so a read that fails later does not leave an old number behind.
    if (int rc = CheckRecordOutputs(count, records, capacity); rc != TQ_OK)
        return rc;
    *count = 0;
    if (IsVirtual(handle))
        return ReadVirtualRecords(count, records, capacity, TQ_MAX_TIME_SCHEDULES_EX,
                                  [&](int* n, TQTimeScheduleEx* r) {
                                      return CallVirtualTerminal<&TQ_GetAllTimeScheduleEx>(handle, n, r);
                                  });
    // The record type selects the param of command 89 and the table's limit through ExKind, so
    // none is passed here.
    return ReadExFromLine(handle, count, records, capacity);
}

// Also the reading half of adding and deleting a single extended holiday, which pass the table's
// full limit as capacity.
int GetAllHolidayEx(int handle, int* count, TQHolidayEx* records, int capacity) {
    if (GetHandleRecord(handle) == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (int rc = CheckRecordOutputs(count, records, capacity); rc != TQ_OK)
        return rc;
    *count = 0;
    if (IsVirtual(handle))
        return ReadVirtualRecords(count, records, capacity, TQ_MAX_HOLIDAYS_EX, [&](int* n, TQHolidayEx* r) {
            return CallVirtualTerminal<&TQ_GetAllHolidayEx>(handle, n, r);
        });
    return ReadExFromLine(handle, count, records, capacity);
}

// Also the reading half of adding and deleting a single extended access group, on the line and on
// USB memory alike.
int GetAllAccessGroupEx(int handle, int* count, TQAccessGroupEx* records, int capacity) {
    if (GetHandleRecord(handle) == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (int rc = CheckRecordOutputs(count, records, capacity); rc != TQ_OK)
        return rc;
    *count = 0;
    if (IsVirtual(handle))
        return ReadVirtualRecords(count, records, capacity, TQ_MAX_ACCESS_GROUPS_EX,
                                  [&](int* n, TQAccessGroupEx* r) {
                                      return CallVirtualTerminal<&TQ_GetAllAccessGroupEx>(handle, n, r);
                                  });
    return ReadExFromLine(handle, count, records, capacity);
}

} // namespace tq

using namespace tq;

extern "C" {

// Classic model.

int TQ_AddTimeSchedule(int handle, const TQTimeSchedule* record) {
    // The virtual terminal is tried first and receives the arguments unchecked; the checks in
    // AddClassic apply to the line alone.
    if (IsVirtual(handle))
        return CallVirtualTerminal<&TQ_AddTimeSchedule>(handle, record);
    return AddClassic(handle, kSchedules, record);
}

int TQ_DeleteTimeSchedule(int handle, uint32_t id) {
    if (IsVirtual(handle))
        return CallVirtualTerminal<&TQ_DeleteTimeSchedule>(handle, id);
    return DeleteClassic(handle, kSchedules, id);
}

int TQ_DeleteAllTimeSchedule(int handle) {
    // Goes through the public delete, so a USB-memory handle is forwarded to the virtual terminal
    // with the same special ID.
    return TQ_DeleteTimeSchedule(handle, kDeleteAllId);
}

int TQ_GetAllTimeSchedule(int handle, int* count, TQTimeSchedule* records) {
    if (IsVirtual(handle))
        return CallVirtualTerminal<&TQ_GetAllTimeSchedule>(handle, count, records);
    // There is no capacity parameter here, so the caller's array must have room for
    // TQ_MAX_TIME_SCHEDULES records whatever the terminal holds.
    return GetAllTimeSchedule(handle, count, records, TQ_MAX_TIME_SCHEDULES);
}

int TQ_AddHoliday(int handle, const TQHoliday* record) {
    if (IsVirtual(handle))
        return CallVirtualTerminal<&TQ_AddHoliday>(handle, record);
    return AddClassic(handle, kHolidays, record);
}

int TQ_DeleteHoliday(int handle, uint32_t id) {
    if (IsVirtual(handle))
        return CallVirtualTerminal<&TQ_DeleteHoliday>(handle, id);
    return DeleteClassic(handle, kHolidays, id);
}

int TQ_DeleteAllHoliday(int handle) {
    // Reaches both kinds of handle through TQ_DeleteHoliday, which does the branching.
    return TQ_DeleteHoliday(handle, kDeleteAllId);
}

int TQ_GetAllHoliday(int handle, int* count, TQHoliday* records) {
    if (IsVirtual(handle))
        return CallVirtualTerminal<&TQ_GetAllHoliday>(handle, count, records);
    // The caller's array must hold TQ_MAX_HOLIDAYS records, as that number is taken as its
    // capacity.
    return GetAllHoliday(handle, count, records, TQ_MAX_HOLIDAYS);
}

int TQ_AddAccessGroup(int handle, const TQAccessGroup* record) {
    if (IsVirtual(handle))
        return CallVirtualTerminal<&TQ_AddAccessGroup>(handle, record);
    return AddClassic(handle, kGroups, record);
}

int TQ_DeleteAccessGroup(int handle, uint32_t id) {
    if (IsVirtual(handle))
        return CallVirtualTerminal<&TQ_DeleteAccessGroup>(handle, id);
    return DeleteClassic(handle, kGroups, id);
}

int TQ_DeleteAllAccessGroup(int handle) {
    return TQ_DeleteAccessGroup(handle, kDeleteAllId);
}

int TQ_GetAllAccessGroup(int handle, int* count, TQAccessGroup* records) {
    if (IsVirtual(handle))
        return CallVirtualTerminal<&TQ_GetAllAccessGroup>(handle, count, records);
    // The caller's array must hold TQ_MAX_ACCESS_GROUPS records, as that number is taken as its
    // capacity.
    return GetAllAccessGroup(handle, count, records, TQ_MAX_ACCESS_GROUPS);
}

// Extended model.

int TQ_GetAllTimeScheduleEx(int handle, int* count, TQTimeScheduleEx* records) {
    if (IsVirtual(handle))
        return CallVirtualTerminal<&TQ_GetAllTimeScheduleEx>(handle, count, records);
    // Here too the capacity is assumed: the array must hold TQ_MAX_TIME_SCHEDULES_EX records.
    return GetAllTimeScheduleEx(handle, count, records, TQ_MAX_TIME_SCHEDULES_EX);
}

int TQ_SetAllTimeScheduleEx(int handle, int count, const TQTimeScheduleEx* records) {
    if (IsVirtual(handle))
        return CallVirtualTerminal<&TQ_SetAllTimeScheduleEx>(handle, count, records);
    // Replaces the whole table, so records missing from the array are gone afterwards. To change
    // one record, use the add and delete calls below, which read the table first.
    return SetAllEx(handle, count, records);
}

int TQ_AddTimeScheduleEx(int handle, const TQTimeScheduleEx* record) {
    // No branch for USB memory is needed, because the read and the write inside AddEx each choose
    // their own path.
    return AddEx(handle, record);
}

int TQ_DeleteTimeScheduleEx(int handle, uint32_t id) {
    // The record type is named explicitly because it does not appear among the arguments and
    // cannot be deduced.
    return DeleteEx<TQTimeScheduleEx>(handle, id);
}

int TQ_DeleteAllTimeScheduleEx(int handle) {
    // Needs no read first: writing a table of no records is enough.
    return DeleteAllEx<TQTimeScheduleEx>(handle);
}

int TQ_GetAllHolidayEx(int handle, int* count, TQHolidayEx* records) {
    if (IsVirtual(handle))
        return CallVirtualTerminal<&TQ_GetAllHolidayEx>(handle, count, records);
    // The array must hold TQ_MAX_HOLIDAYS_EX records, the capacity passed on here.
    return GetAllHolidayEx(handle, count, records, TQ_MAX_HOLIDAYS_EX);
}

int TQ_SetAllHolidayEx(int handle, int count, const TQHolidayEx* records) {
    if (IsVirtual(handle))
        return CallVirtualTerminal<&TQ_SetAllHolidayEx>(handle, count, records);
    // The record type, deduced from the pointer, selects param 2 for the holiday table.
    return SetAllEx(handle, count, records);
}

int TQ_AddHolidayEx(int handle, const TQHolidayEx* record) {
    return AddEx(handle, record);
}

int TQ_DeleteHolidayEx(int handle, uint32_t id) {
    // Two exchanges with the terminal when the ID is found, one when it is not, since nothing is
    // then written back.
    return DeleteEx<TQHolidayEx>(handle, id);
}

int TQ_DeleteAllHolidayEx(int handle) {
    return DeleteAllEx<TQHolidayEx>(handle);
}

int TQ_GetAllAccessGroupEx(int handle, int* count, TQAccessGroupEx* records) {
    if (IsVirtual(handle))
        return CallVirtualTerminal<&TQ_GetAllAccessGroupEx>(handle, count, records);
    // The array must hold TQ_MAX_ACCESS_GROUPS_EX records, the capacity passed on here.
    return GetAllAccessGroupEx(handle, count, records, TQ_MAX_ACCESS_GROUPS_EX);
}

int TQ_SetAllAccessGroupEx(int handle, int count, const TQAccessGroupEx* records) {
    if (IsVirtual(handle))
        return CallVirtualTerminal<&TQ_SetAllAccessGroupEx>(handle, count, records);
    // The record type, deduced from the pointer, selects param 3 for the access group table.
    return SetAllEx(handle, count, records);
}

int TQ_AddAccessGroupEx(int handle, const TQAccessGroupEx* record) {
    // Costs a read and a write of the whole table, so for many groups one TQ_SetAllAccessGroupEx
    // call is cheaper than repeated adds.
    return AddEx(handle, record);
}

int TQ_DeleteAccessGroupEx(int handle, uint32_t id) {
    // Removes the first group with this ID; a further one with the same ID would stay in the
    // table.
    return DeleteEx<TQAccessGroupEx>(handle, id);
}

int TQ_DeleteAllAccessGroupEx(int handle) {
    return DeleteAllEx<TQAccessGroupEx>(handle);
}

} // extern "C"
