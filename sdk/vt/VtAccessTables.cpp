/*
 * Reads and edits two encrypted table files as in-memory images. A call loads the image, checks
 * its length and sum, copies records from or into fixed offsets and, for a change, renews the sum
 * and replaces the file. The work sits in templates over the record type: ClassicKind and
 * ExtendedKind tell where a kind lies and how many records it holds, and the functions at the end
 * only choose the type. The classic table has one fixed place per index, while the extended one
 * packs records behind a count. No image is kept between calls.
 */
#include "vt/VtAccessTables.h"

#include "vt/VtFileStore.h"
#include "vt/VtTableFiles.h"

#include <cstring>
#include <vector>

namespace vt {
namespace {

using Bytes = std::vector<uint8_t>;

// ---- classic table ----

constexpr const char* kClassicFile = "db\\actable";
constexpr uint32_t kClassicMagic = 0x1F1F1F1F;
constexpr size_t kClassicBytes = 20172;
constexpr size_t kClassicSumAt = 20168;
// Lies above any valid place index, so a stored record can never look free.
constexpr uint32_t kFreePlace = 0xFFFFFFFF;

// One kind of the classic table: where its places start and how many there are.
template <class Record> struct ClassicKind;
// The first 8 bytes hold the magic and the sequence number.
template <> struct ClassicKind<TQHoliday> {
    static constexpr size_t offset = 8;
    static constexpr uint32_t places = 16;
};
template <> struct ClassicKind<TQTimeSchedule> {
    static constexpr size_t offset = 1992;
    static constexpr uint32_t places = 64;
};
template <> struct ClassicKind<TQAccessGroup> {
    static constexpr size_t offset = 13512;
    static constexpr uint32_t places = 64;
};
// The kinds lie back to back: 8 + 16 * 124 = 1992, 1992 + 64 * 180 = 13512, 13512 + 64 * 104 =
// 20168. If a record changes size, the build stops here instead of shifting the places behind it.
static_assert(ClassicKind<TQHoliday>::offset + 16 * sizeof(TQHoliday) == ClassicKind<TQTimeSchedule>::offset);
static_assert(ClassicKind<TQTimeSchedule>::offset + 64 * sizeof(TQTimeSchedule) ==
              ClassicKind<TQAccessGroup>::offset);
static_assert(ClassicKind<TQAccessGroup>::offset + 64 * sizeof(TQAccessGroup) == kClassicSumAt);

int ReadClassic(const std::string& vtFolder, Bytes& table) {
    // The stored file is the table padded to whole cipher blocks.
    if (ReadEncryptedFile(VtJoinPath(vtFolder, kClassicFile), kClassicBytes + 16, &table) != 0 ||
        table.size() < kClassicBytes)
        return TQ_ERR_USBMEM_INVALID;
    // Drops the cipher padding, so that a later rewrite starts from exactly 20172 bytes.
    table.resize(kClassicBytes);
    // The length check above must come first, since the sum is loaded from offset 20168. The sum
    // also covers the magic and the sequence number.
    if (VtLoad32(table.data()) != kClassicMagic ||
        VtLoad32(table.data() + kClassicSumAt) != VtSum32(table.data(), kClassicSumAt))
        return TQ_ERR_USBMEM_INVALID;
    return TQ_OK;
}

// Expects an image that ReadClassic accepted. The magic and sequence number are stored before the
// sum because the sum covers them; in the other order the next read would reject the file.
int WriteClassic(const std::string& vtFolder, Bytes& table) {
    VtStore32(table.data(), kClassicMagic);
    VtStore32(table.data() + 4, VtLoad32(table.data() + 4) + 1);
    VtStore32(table.data() + kClassicSumAt, VtSum32(table.data(), kClassicSumAt));
    return ReplaceVtFile(VtJoinPath(vtFolder, kClassicFile), table, true) == TQ_OK ? TQ_OK : TQ_ERR_FILE_IO;
}

// Does no range check, so callers must keep index below the kind's places. Time schedule 2, for
// example, starts at 1992 + 2 * 180 = 2352.
template <class Record> uint8_t* Place(Bytes& table, uint32_t index) {
    return table.data() + ClassicKind<Record>::offset + index * sizeof(Record);
}

// The record's own index picks the place, and whatever is there is overwritten. The range check
// protects the neighbouring kind: holiday 16 would land at 8 + 16 * 124 = 1992, on the first time
// schedule.
template <class Record> int AddClassic(const std::string& vtFolder, const Record* record) {
    if (record == nullptr || record->index >= ClassicKind<Record>::places)
        return TQ_ERR_OUT_OF_RANGE;
    Bytes table;
    if (int rc = ReadClassic(vtFolder, table); rc != TQ_OK)
        return rc;
    std::memcpy(Place<Record>(table, record->index), record, sizeof(Record));
    return WriteClassic(vtFolder, table);
}

// kDeleteAllPlaces is itself out of range for each kind, so it has to be let through before the
// range check. Deleting a place that is already free succeeds and still rewrites the file.
template <class Record> int DeleteClassic(const std::string& vtFolder, uint32_t index) {
    if (index != kDeleteAllPlaces && index >= ClassicKind<Record>::places)
        return TQ_ERR_OUT_OF_RANGE;
    Bytes table;
    if (int rc = ReadClassic(vtFolder, table); rc != TQ_OK)
        return rc;
    for (uint32_t i = 0; i < ClassicKind<Record>::places; ++i) {
        // Only the first field is overwritten; the rest of the old record stays in the file, and
        // GetAllClassic skips the place by that field alone.
        if (index == kDeleteAllPlaces || i == index)
            VtStore32(Place<Record>(table, i), kFreePlace);
    }
    return WriteClassic(vtFolder, table);
}

// There is no parameter for the room in records, so the caller must provide for every place of the
// kind. The count is zeroed before the file is read and therefore stays 0 when reading fails.
template <class Record> int GetAllClassic(const std::string& vtFolder, int* count, Record* records) {
    if (count == nullptr || records == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    *count = 0;
    Bytes table;
    if (int rc = ReadClassic(vtFolder, table); rc != TQ_OK)
        return rc;
    int n = 0;
    for (uint32_t i = 0; i < ClassicKind<Record>::places; ++i) {
        const uint8_t* place = Place<Record>(table, i);
        // Used places are closed up in the output: with places 0 and 3 in use, they arrive as
        // records[0] and records[1].
        if (VtLoad32(place) != kFreePlace)
            std::memcpy(&records[n++], place, sizeof(Record));
    }
    *count = n;
    return TQ_OK;
}

// ---- extended table ----

constexpr const char* kExtendedFile = "db\\actable_ext";
constexpr size_t kExtendedBytes = 80400;
constexpr size_t kExtendedSumAt = 80396;

// countAt is the offset of the kind's 32-bit count; its records start 4 bytes later.
template <class Record> struct ExtendedKind;
template <> struct ExtendedKind<TQTimeScheduleEx> {
    static constexpr size_t countAt = 0;
    static constexpr uint32_t limit = TQ_MAX_TIME_SCHEDULES_EX; // 128
};
template <> struct ExtendedKind<TQHolidayEx> {
    static constexpr size_t countAt = 29700;
    static constexpr uint32_t limit = TQ_MAX_HOLIDAYS_EX; // 32
};
template <> struct ExtendedKind<TQAccessGroupEx> {
    static constexpr size_t countAt = 39432;
    static constexpr uint32_t limit = TQ_MAX_ACCESS_GROUPS_EX; // 128
};
// Traced: 4 + 128 * 232 = 29700, 29700 + 4 + 32 * 304 = 39432, and 39432 + 4 + 128 * 312 + 1024 =
// 80396, where the sum lies.
static_assert(4 + 128 * sizeof(TQTimeScheduleEx) == ExtendedKind<TQHolidayEx>::countAt);
static_assert(ExtendedKind<TQHolidayEx>::countAt + 4 + 32 * sizeof(TQHolidayEx) ==
              ExtendedKind<TQAccessGroupEx>::countAt);
static_assert(ExtendedKind<TQAccessGroupEx>::countAt + 4 + 128 * sizeof(TQAccessGroupEx) + 1024 ==
              kExtendedSumAt);

// Bounds the copy in GetAllExtended, which takes its length from the stored count.
template <class Record> bool CountFits(const Bytes& table) {
    return VtLoad32(table.data() + ExtendedKind<Record>::countAt) <= ExtendedKind<Record>::limit;
}

// With no magic in this file, the length, the sum and the three counts are what decide whether it
// is accepted.
int ReadExtended(const std::string& vtFolder, Bytes& table) {
    if (ReadEncryptedFile(VtJoinPath(vtFolder, kExtendedFile), kExtendedBytes + 16, &table) != 0 ||
        table.size() < kExtendedBytes)
        return TQ_ERR_USBMEM_INVALID;
    table.resize(kExtendedBytes);
    if (VtLoad32(table.data() + kExtendedSumAt) != VtSum32(table.data(), kExtendedSumAt))
        return TQ_ERR_USBMEM_INVALID;
    // A count past its kind's places cannot be copied out.
    if (!CountFits<TQTimeScheduleEx>(table) || !CountFits<TQHolidayEx>(table) ||
        !CountFits<TQAccessGroupEx>(table))
        return TQ_ERR_USBMEM_INVALID;
    return TQ_OK;
}

// Unlike WriteClassic, there is no sequence number to raise; only the sum is renewed, after the
// caller's changes.
int WriteExtended(const std::string& vtFolder, Bytes& table) {
    VtStore32(table.data() + kExtendedSumAt, VtSum32(table.data(), kExtendedSumAt));
    return ReplaceVtFile(VtJoinPath(vtFolder, kExtendedFile), table, true) == TQ_OK ? TQ_OK : TQ_ERR_FILE_IO;
}

template <class Record> int GetAllExtended(const std::string& vtFolder, int* count, Record* records) {
    if (count == nullptr || records == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    *count = 0;
    Bytes table;
    if (int rc = ReadExtended(vtFolder, table); rc != TQ_OK)
        return rc;
    // ReadExtended has already held this to the kind's limit, so neither the copy nor the cast to
    // int can overflow.
    const uint32_t n = VtLoad32(table.data() + ExtendedKind<Record>::countAt);
    if (n > 0)
        std::memcpy(records, table.data() + ExtendedKind<Record>::countAt + 4, n * sizeof(Record));
    *count = static_cast<int>(n);
    return TQ_OK;
}

// Replaces the kind's whole list; a count of 0 with a non-null pointer empties it. The other kinds
// and the terminal's own bytes go back as read, which is why the file must be readable first: this
// call cannot create one.
template <class Record> int SetAllExtended(const std::string& vtFolder, int count, const Record* records) {
    if (records == nullptr || count < 0)
        return TQ_ERR_OUT_OF_RANGE;
    Bytes table;
    if (int rc = ReadExtended(vtFolder, table); rc != TQ_OK)
        return rc;
    constexpr uint32_t limit = ExtendedKind<Record>::limit;
    uint8_t* places = table.data() + ExtendedKind<Record>::countAt + 4;
    // Records beyond the limit are ignored without an error: of 200 time schedules, only the first
    // 128 are looked at.
    const uint32_t given = static_cast<uint32_t>(count) < limit ? static_cast<uint32_t>(count) : limit;
    uint32_t stored = 0;
    for (uint32_t i = 0; i < given; ++i) {
        // Records with an ID out of range are dropped silently and the rest move up: IDs 5, 0, 7
        // fill places 0 and 1 and give a count of 2. Duplicate IDs are both kept.
        if (records[i].id >= 1 && records[i].id <= limit)
            std::memcpy(places + stored++ * sizeof(Record), &records[i], sizeof(Record));
    }
    VtStore32(table.data() + ExtendedKind<Record>::countAt, stored);
    return WriteExtended(vtFolder, table);
}

} // namespace

int VtFileAddTimeSchedule(const std::string& vtFolder, const TQTimeSchedule* record) {
    return AddClassic(vtFolder, record);
}
int VtFileAddHoliday(const std::string& vtFolder, const TQHoliday* record) {
    return AddClassic(vtFolder, record);
}
int VtFileAddAccessGroup(const std::string& vtFolder, const TQAccessGroup* record) {
    return AddClassic(vtFolder, record);
}
// No argument carries the record type here, so it is named explicitly; the add and get calls
// deduce it from their pointer.
int VtFileDeleteTimeSchedule(const std::string& vtFolder, uint32_t index) {
    return DeleteClassic<TQTimeSchedule>(vtFolder, index);
}
int VtFileDeleteHoliday(const std::string& vtFolder, uint32_t index) {
    return DeleteClassic<TQHoliday>(vtFolder, index);
}
int VtFileDeleteAccessGroup(const std::string& vtFolder, uint32_t index) {
    return DeleteClassic<TQAccessGroup>(vtFolder, index);
}
int VtFileGetAllTimeSchedule(const std::string& vtFolder, int* count, TQTimeSchedule* records) {
    return GetAllClassic(vtFolder, count, records);
}
int VtFileGetAllHoliday(const std::string& vtFolder, int* count, TQHoliday* records) {
    return GetAllClassic(vtFolder, count, records);
}
int VtFileGetAllAccessGroup(const std::string& vtFolder, int* count, TQAccessGroup* records) {
    return GetAllClassic(vtFolder, count, records);
}

int VtFileGetAllTimeScheduleEx(const std::string& vtFolder, int* count, TQTimeScheduleEx* records) {
    return GetAllExtended(vtFolder, count, records);
}
int VtFileGetAllHolidayEx(const std::string& vtFolder, int* count, TQHolidayEx* records) {
    return GetAllExtended(vtFolder, count, records);
}
int VtFileGetAllAccessGroupEx(const std::string& vtFolder, int* count, TQAccessGroupEx* records) {
    return GetAllExtended(vtFolder, count, records);
}
// TQ_OK does not mean that every record was stored; reading the list back shows which were kept.
int VtFileSetAllTimeScheduleEx(const std::string& vtFolder, int count, const TQTimeScheduleEx* records) {
    return SetAllExtended(vtFolder, count, records);
}
int VtFileSetAllHolidayEx(const std::string& vtFolder, int count, const TQHolidayEx* records) {
    return SetAllExtended(vtFolder, count, records);
}
int VtFileSetAllAccessGroupEx(const std::string& vtFolder, int count, const TQAccessGroupEx* records) {
    return SetAllExtended(vtFolder, count, records);
}

} // namespace vt
