/*
 * Turns module settings into typed items, stores them in a file and applies such a file to a
 * module. The Make functions fill in an item and its byte sum, and MQ_SaveConfiguration writes the
 * items behind a header. LoadConfiguration reads the file back, checks every selected item and
 * then applies them in file order through the MQ setters. Numbers in the header, the item records
 * and the item data are little-endian. Nothing is rolled back: when a setter fails, what was
 * applied before it stays on the module.
 */
#include "module/ModuleConfigFile.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/PrivateFile.h"
#include "module/ModuleIo.h"
#include "module/ModuleLink.h"
#include "module/ModulePacket.h"
#include "module/ModuleStatus.h"
#include "module/ModuleSysParam.h"

namespace mq {

namespace {

// Must equal the number of kSysParamIds entries that InFile lets through. The item's length is
// worked out from it, while the stored count is what was really written, and
// CheckConfigurationItem refuses an item where the two disagree.
constexpr int kFileParamCount = 32;
// A GPIO item holds the port modes from byte 0, the entry counts from byte 32 and one 192-byte
// area per port from byte 64. An area has room for 24 entries of 8 bytes; port 2's area starts at
// 64 + 2 * 192 = 448.
constexpr int kGpioAreaOffset = 64;
constexpr int kGpioAreaSize = 192;
constexpr int kInputs = 3;
constexpr int kClearedOutputs = 6; // outputs 0-5, cleared when an I/O item is applied
constexpr int kIoEntrySize = 12;
// Three inputs of 4 bytes each, then the entry count at byte 12. Another input would run into the
// count.
constexpr int kIoHeaderSize = 16;
constexpr int kWiegandHeaderOffset = 4;
// A Wiegand item starts with two 16-bit values, then the 8-byte header at byte 4, whose first word
// is the format type, then the table.
constexpr int kWiegandTableOffset = 12;

// Keeps five parameters out of the items made here. It is not consulted on loading, where
// CheckConfigurationItem goes by kSysParamIds alone.
bool InFile(int id) {
    return id != 104 && id != 110 && id != 111 && id != 116 && id != 137;
}

uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

int32_t GetI32(const uint8_t* p) {
    return static_cast<int32_t>(Get32(p));
}

uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// A typeCount of 0 selects nothing: a load then walks through the file's items and applies none.
bool TypeSelected(int type, int typeCount, const int* types) {
    for (int i = 0; i < typeCount; ++i) {
        if (types[i] == type) {
            return true;
        }
    }
    return false;
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// With n at 0 the data pointer is not touched, so an item of length 0 may come with null data.
bool WriteAll(FILE* f, const void* data, size_t n) {
    return n == 0 || std::fwrite(data, 1, n, f) == n;
}

// The magic goes to byte 0, the item count to byte 4 and the description to byte 8. Whatever the
// description does not fill stays zero, and a null description leaves it empty.
void BuildHeader(uint8_t out[kConfigHeaderSize], uint32_t magic, int itemCount, const char* description) {
    std::memset(out, 0, kConfigHeaderSize);
    Put32(out, magic);
    Put32(out + 4, static_cast<uint32_t>(itemCount));
    if (description) {
        size_t n = std::strlen(description);
        if (n > 255) {
            n = 255;
            // Do not cut a UTF-8 sequence in two.
            while (n > 0 && (static_cast<uint8_t>(description[n]) & 0xC0) == 0x80) {
                // description[n] is the first byte left out. If a two-byte character starts at
                // byte 254, byte 255 is its continuation, so n drops to 254 and the character is
                // left out whole.
                --n;
            }
        }
        std::memcpy(out + 8, description, n);
    }
}

// The 12 bytes before the table plus the table itself: none for type 1, 100 bytes for type 2, 236
// for type 3. Any other type gives -1, which callers must treat as a refusal.
int WiegandItemLength(int formatType) {
    switch (formatType) {
    case 1:
        return 12;
    case 2:
        return 112;
    case 3:
        return 248;
    default:
        return -1;
    }
}

// Relies on CheckConfigurationItem having matched the count to the item's length; the loop does no
// bounds check. Pair i has its id at 4 + 8 * i and its value 4 bytes later, so pair 2 sits at
// bytes 20 and 24.
int ApplyParameters(const uint8_t* data) {
    MQ_InitSysParameter();
    const int count = GetI32(data);
    for (int i = 0; i < count; ++i) {
        const int id = GetI32(data + 4 + 8 * i);
        const int value = GetI32(data + 8 + 8 * i);
        if (value == -1) {
            continue; // the module the file was made from did not support it
        }
        int r = MQ_SetSysParameter(id, value);
        // A parameter this module does not know is passed over, so a file from another module can
        // still load. kUnsupported is forgiven for these three ids alone; any other error ends the
        // load.
        if (r == 0 || r == kNotFound || (r == kUnsupported && (id == 103 || id == 150 || id == 151))) {
            continue;
        }
        return r;
    }
    return 0;
}

int ApplyGpio(const uint8_t* data) {
    for (int port = 0; port < MQ_GPIO_PORTS; ++port) {
        const int mode = GetI32(data + 4 * port);
        const int count = GetI32(data + 32 + 4 * port);
        const uint8_t* area = data + kGpioAreaOffset + kGpioAreaSize * port;
        MQGPIOEntry entries[MQ_GPIO_MAX_ENTRIES];
        // All entries are read whatever count says, because modes 1, 4 and 5 take entry 0 without
        // looking at count.
        for (int i = 0; i < MQ_GPIO_MAX_ENTRIES; ++i) {
            entries[i].a = GetI32(area + 8 * i);
            entries[i].b = GetI32(area + 8 * i + 4);
        }
        int r = 0;
        switch (mode) {
        case 1:
            r = MQ_SetInputGPIO(port, entries[0].a, entries[0].b);
            break;
        case 2:
            r = MQ_SetOutputGPIO(port, count, entries);
            break;
        case 3:
            // Entry 0 is passed as its own pair and the others as a list: a count of 3 hands over
            // entries 1 and 2 with a length of 2. The check demands a count of at least 1 in this
            // mode, so the length cannot go negative.
            r = MQ_SetSharedGPIO(port, entries[0].a, entries[0].b, count - 1, entries + 1);
            break;
        case 4:
            r = MQ_EnableWiegandInput(entries[0].a, entries[0].b);
            break;
        case 5:
            r = MQ_EnableWiegandOutput(entries[0].a, entries[0].b);
            break;
        default:
            // Any mode not listed, 0 included, switches the port off.
            r = MQ_DisableGPIO(port);
            break;
        }
        if (r != 0) {
            return r;
        }
    }
    return 0;
}

int ApplyIo(const uint8_t* data) {
    MQ_InitIO();
    for (int input = 0; input < kInputs; ++input) {
        int r = MQ_SetInputFunction(input, Get16(data + 4 * input), Get16(data + 4 * input + 2));
        if (r != 0) {
            return r;
        }
    }
    // Must come before the events are set, or it would wipe those just taken from the file.
    for (int output = 0; output < kClearedOutputs; ++output) {
        int r = MQ_ClearAllOutputEvent(output);
        if (r != 0) {
            return r;
        }
    }
    const int n = GetI32(data + 12);
    for (int i = 0; i < n; ++i) {
        // Six 16-bit values: output, event and the event's four values. Entry 2 starts at 16 + 2 *
        // 12 = 40.
        const uint8_t* e = data + kIoHeaderSize + kIoEntrySize * i;
        MQOutputEventValues v{Get16(e + 4), Get16(e + 6), Get16(e + 8), Get16(e + 10)};
        int r = MQ_SetOutputEvent(Get16(e), Get16(e + 2), v);
        if (r != 0) {
            return r;
        }
    }
    return 0;
}

int ApplyWiegand(const MQConfigItem& item, const uint8_t* data) {
    MQWiegandHeader header{GetI32(data + kWiegandHeaderOffset), GetI32(data + kWiegandHeaderOffset + 4)};
    MQWiegandFields fields;
    // The table may be shorter than the struct, for type 1 even empty, so what the file does not
    // supply is handed over as zeros.
    std::memset(&fields, 0, sizeof fields);
    // Cannot wrap: the check has refused any length below 12.
    const size_t tableBytes = static_cast<size_t>(item.length) - kWiegandTableOffset;
    std::memcpy(&fields, data + kWiegandTableOffset, tableBytes < sizeof fields ? tableBytes : sizeof fields);
    return MQ_SetWiegandFormat(&header, &fields, Get16(data), Get16(data + 2));
}

} // namespace

// Decides from the data alone, without talking to the module, whether an item can be applied. The
// Apply functions take counts and offsets from the data unchecked, so this must pass first. It
// does not look at the item's sum.
int CheckConfigurationItem(const MQConfigItem& item, const uint8_t* data) {
    // 64 bits wide, like the counts below, so that a huge count from a file cannot overflow the
    // products it is compared with.
    const int64_t length = item.length;
    switch (item.type) {
    case MQ_CONFIG_PARAMETERS: {
        if (length < 4) {
            return kFileFormat;
        }
        const int64_t count = GetI32(data);
        // The length must fit the count exactly: 32 parameters need 4 + 8 * 32 = 260 bytes.
        if (count < 0 || count > static_cast<int64_t>(kSysParamCount) || length != 4 + 8 * count) {
            return kFileFormat;
        }
        for (int64_t i = 0; i < count; ++i) {
            const int id = GetI32(data + 4 + 8 * i);
            bool known = false;
            for (int k : kSysParamIds) {
                known = known || k == id;
            }
            // One unknown id refuses the whole item, before any of its parameters is set.
            if (!known) {
                return kFileFormat;
            }
        }
        return 0;
    }
    case MQ_CONFIG_GPIO: {
        if (length != MQ_CONFIG_GPIO_BYTES) {
            return kFileFormat;
        }
        for (int port = 0; port < MQ_GPIO_PORTS; ++port) {
            const int mode = GetI32(data + 4 * port);
            const int count = GetI32(data + 32 + 4 * port);
            // Mode 3 needs at least one entry, because ApplyGpio passes entry 0 separately and
            // count - 1 for the rest.
            if (count < 0 || count > MQ_GPIO_MAX_ENTRIES || (mode == 3 && count < 1)) {
                return kFileFormat;
            }
        }
        return 0;
    }
    case MQ_CONFIG_IO: {
        if (length < kIoHeaderSize) {
            return kFileFormat;
        }
        const int64_t n = GetI32(data + 12);
        // Three entries, for example, need 16 + 3 * 12 = 52 bytes.
        if (n < 0 || length != kIoHeaderSize + kIoEntrySize * n) {
            return kFileFormat;
        }
        return 0;
    }
    case MQ_CONFIG_WIEGAND: {
        if (length < kWiegandTableOffset) {
            return kFileFormat;
        }
        const int type = GetI32(data + kWiegandHeaderOffset);
        // An unknown type gives -1 and so never matches, as length is at least 12 here.
        if (WiegandItemLength(type) != length) {
            return kFileFormat;
        }
        const uint8_t* table = data + kWiegandTableOffset;
        if (type == 2) {
            const int n = GetI32(table);
            // The table's own count is bounded too, since the length says nothing about how many
            // fields are in use.
            return n < 0 || n > MQ_WIEGAND_MAX_FIELDS ? kFileFormat : 0;
        }
        if (type == 3) {
            const int n = GetI32(table);
            const int m = GetI32(table + offsetof(MQWiegandCustomFields, parityCount));
            return n < 0 || n > MQ_WIEGAND_MAX_FIELDS || m < 0 || m > MQ_WIEGAND_MAX_PARITIES ? kFileFormat
                                                                                              : 0;
        }
        return 0;
    }
    default:
        // Within a load this is reached only for a type the caller selected; other types are
        // skipped unseen.
        return kUnknownFlag;
    }
}

int ApplyConfigurationItem(const MQConfigItem* item, const void* data) {
    if (item == nullptr || (item->length > 0 && data == nullptr)) {
        return kBadArgument;
    }
    const auto* d = static_cast<const uint8_t*>(data);
    // Repeated for items that LoadConfiguration has already checked, because callers can also come
    // here directly. An item of length 0 may have null data: the check turns it away by its length
    // before reading.
    int r = CheckConfigurationItem(*item, d);
    if (r != 0) {
        return r;
    }
    switch (item->type) {
    case MQ_CONFIG_PARAMETERS:
        return ApplyParameters(d);
    case MQ_CONFIG_GPIO:
        return ApplyGpio(d);
    case MQ_CONFIG_IO:
        return ApplyIo(d);
    // Only Wiegand items are left, as the check has refused unknown types.
    default:
        return ApplyWiegand(*item, d);
    }
}

} // namespace mq

using namespace mq;

// These sizes stand behind the 112 and 248 of WiegandItemLength, each being the table plus 12
// bytes.
static_assert(sizeof(MQWiegandPassThroughFields) == 100, "type 2 table");
static_assert(sizeof(MQWiegandCustomFields) == 236, "type 3 table");
static_assert(sizeof(MQConfigFileHeader) == kConfigHeaderSize, "file header");

extern "C" {

int MQ_SaveConfiguration(const char* path, const char* description, int itemCount, const MQConfigItem* items,
                         const void* const* data) {
    if (path == nullptr || itemCount < 0 || (itemCount > 0 && (items == nullptr || data == nullptr))) {
        return kBadArgument;
    }
    // All arguments are checked before the file is opened, so a bad call leaves an existing file
    // as it was.
    for (int i = 0; i < itemCount; ++i) {
        if (items[i].length < 0 || (items[i].length > 0 && data[i] == nullptr)) {
            return kBadArgument;
        }
    }
    uint8_t header[kConfigHeaderSize];
    // The magic is 0 at first and written for real after the last item. A save that breaks off
    // leaves a file that the load refuses.
    BuildHeader(header, 0, itemCount, description);
    File f(OpenRegularFileStream(path, "wb")); // never a FIFO or a device in the file's place
    if (!f) {
        return kFileIo;
    }
    if (!WriteAll(f.get(), header, sizeof header)) {
        return kFileIo;
    }
    for (int i = 0; i < itemCount; ++i) {
        uint8_t record[kConfigItemRecordSize];
        Put32(record, static_cast<uint32_t>(items[i].type));
        Put32(record + 4, static_cast<uint32_t>(items[i].length));
        // The sum is stored as the caller gives it; a wrong one shows up as kChecksum on loading.
        Put32(record + 8, items[i].sum);
        if (!WriteAll(f.get(), record, sizeof record) ||
            !WriteAll(f.get(), data[i], static_cast<size_t>(items[i].length))) {
            return kFileIo;
        }
    }
    Put32(header, MQ_CONFIG_MAGIC);
    // Flushing first brings out write errors of the items before the header is made valid.
    if (std::fflush(f.get()) != 0 || std::fseek(f.get(), 0, SEEK_SET) != 0 ||
        !WriteAll(f.get(), header, sizeof header)) {
        return kFileIo;
    }
    // Taken out of the File so that the result of fclose can be returned: the rewritten header may
    // still be buffered, and its write can fail as late as here.
    FILE* raw = f.release();
    return std::fclose(raw) == 0 ? 0 : kFileIo;
}

// header may be null, which just tests whether the file starts like a configuration. A file too
// short for the header gives kFileIo, a wrong magic kFileFormat.
int MQ_ReadConfigurationHeader(const char* path, MQConfigFileHeader* header) {
    if (path == nullptr) {
        return kBadArgument;
    }
    File f(OpenRegularFileStream(path, "rb"));
    if (!f) {
        return kFileIo;
    }
    uint8_t raw[kConfigHeaderSize];
    if (std::fread(raw, 1, sizeof raw, f.get()) != sizeof raw) {
        return kFileIo;
    }
    if (Get32(raw) != MQ_CONFIG_MAGIC) {
        return kFileFormat;
    }
    if (header) {
        header->magic = Get32(raw);
        header->itemCount = GetI32(raw + 4);
        std::memcpy(header->description, raw + 8, sizeof header->description);
        // The description comes from the file and may fill its whole field, so the terminator is
        // forced.
        header->description[sizeof header->description - 1] = '\0';
    }
    return 0;
}

int MQ_LoadConfiguration(const char* path, int typeCount, const int* types) {
    if (path == nullptr || (typeCount > 0 && types == nullptr)) {
        return kBadArgument;
    }
    try {
        // The vectors in the load can throw; the exception must not leave a C function.
        return LoadConfiguration(path, typeCount, types);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
}

} // extern "C"

namespace mq {

int LoadConfiguration(const char* path, int typeCount, const int* types) {
    File f(OpenRegularFileStream(path, "rb"));
    if (!f) {
        return kFileIo;
    }
    // The whole file is read and every selected item checked before anything is applied.
    std::vector<uint8_t> file;
    uint8_t buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) {
        // Tested before the block is added, so the vector never grows past kConfigFileMax however
        // long the file is.
        if (file.size() + n > kConfigFileMax) {
            return kFileFormat;
        }
        file.insert(file.end(), buf, buf + n);
    }
    // fread returns 0 both at the end and on an error; without this a failed read would pass for a
    // shorter file.
    if (std::ferror(f.get())) {
        return kFileIo;
    }
    if (file.size() < kConfigHeaderSize) {
        return kFileIo;
    }
    if (Get32(file.data()) != MQ_CONFIG_MAGIC) {
        return kFileFormat;
    }
    const int64_t itemCount = GetI32(file.data() + 4);
    if (itemCount < 0) {
        return kFileFormat;
    }
    struct Selected {
        MQConfigItem item;
        // Points into the file vector, which must not change until the last item is applied.
        const uint8_t* data;
    };
    std::vector<Selected> selected;
    size_t at = kConfigHeaderSize;
    for (int64_t i = 0; i < itemCount; ++i) {
        // at never passes the file's size, since each step forward is checked first, so the
        // subtraction cannot wrap.
        if (file.size() - at < kConfigItemRecordSize) {
            return kFileIo;
        }
        MQConfigItem item{GetI32(&file[at]), GetI32(&file[at + 4]), Get32(&file[at + 8])};
        at += kConfigItemRecordSize;
        if (item.length < 0) {
            return kFileFormat;
        }
        if (file.size() - at < static_cast<size_t>(item.length)) {
            return kFileIo;
        }
        const uint8_t* data = file.data() + at;
        at += static_cast<size_t>(item.length);
        // Comes after the length checks, because an item that is not wanted must still be stepped
        // over. Its sum and contents are not looked at.
        if (!TypeSelected(item.type, typeCount, types)) {
            continue;
        }
        if (SumBytes(data, static_cast<size_t>(item.length)) != item.sum) {
            return kChecksum;
        }
        int r = CheckConfigurationItem(item, data);
        if (r != 0) {
            return r;
        }
        selected.push_back({item, data});
    }
    for (const Selected& s : selected) {
        // Items of the same type are applied one after another, so for a setting held by both the
        // later one is set last.
        int r = ApplyConfigurationItem(&s.item, s.data);
        if (r != 0) {
            return r;
        }
    }
    return 0;
}

} // namespace mq

extern "C" {

// data must have room for 4 + 8 * 32 = 260 bytes. item is filled in only on success, though data
// may be partly written when a parameter cannot be read.
int MQ_MakeParameterConfiguration(MQConfigItem* item, void* data) {
    if (item == nullptr || data == nullptr) {
        return kBadArgument;
    }
    auto* d = static_cast<uint8_t*>(data);
    int written = 0;
    for (int id : kSysParamIds) {
        if (!InFile(id)) {
            continue;
        }
        int value = 0;
        int r = MQ_GetSysParameter(id, &value);
        if (r == kNotFound) {
            // ApplyParameters skips pairs with this value, so the target module keeps its own
            // setting.
            value = -1;
        } else if (r != 0) {
            return r;
        }
        Put32(d + 4 + 8 * written, static_cast<uint32_t>(id));
        Put32(d + 8 + 8 * written, static_cast<uint32_t>(value));
        ++written;
    }
    Put32(d, static_cast<uint32_t>(written));
    item->type = MQ_CONFIG_PARAMETERS;
    item->length = 4 + 8 * kFileParamCount;
    item->sum = SumBytes(d, static_cast<size_t>(item->length));
    return 0;
}

int MQ_MakeGPIOConfiguration(MQConfigItem* item, void* data) {
    if (item == nullptr || data == nullptr) {
        return kBadArgument;
    }
    auto* d = static_cast<uint8_t*>(data);
    // Entries beyond a port's count stay zero, so leftover bytes of the caller's buffer get
    // neither into the file nor into the sum.
    std::memset(d, 0, MQ_CONFIG_GPIO_BYTES);
    for (int port = 0; port < MQ_GPIO_PORTS; ++port) {
        int mode = 0, count = 0;
        MQGPIOEntry entries[MQ_GPIO_MAX_ENTRIES];
        int r = MQ_GetGPIOConfiguration(port, &mode, &count, entries);
        if (r != 0) {
            return r;
        }
        Put32(d + 4 * port, static_cast<uint32_t>(mode));
        Put32(d + 32 + 4 * port, static_cast<uint32_t>(count));
        uint8_t* area = d + kGpioAreaOffset + kGpioAreaSize * port;
        for (int i = 0; i < count; ++i) {
            Put32(area + 8 * i, static_cast<uint32_t>(entries[i].a));
            Put32(area + 8 * i + 4, static_cast<uint32_t>(entries[i].b));
        }
    }
    item->type = MQ_CONFIG_GPIO;
    item->length = MQ_CONFIG_GPIO_BYTES;
    item->sum = SumBytes(d, MQ_CONFIG_GPIO_BYTES);
    return 0;
}

// data needs 16 bytes plus 12 for each output event found; the number is not known beforehand and
// is not checked against the buffer's size, which this call is not told.
int MQ_MakeIOConfiguration(MQConfigItem* item, void* data) {
    if (item == nullptr || data == nullptr) {
        return kBadArgument;
    }
    auto* d = static_cast<uint8_t*>(data);
    // Clearing the header is enough, as add writes all 12 bytes of each entry.
    std::memset(d, 0, kIoHeaderSize);
    for (int input = 0; input < kInputs; ++input) {
        int function = 0, value = 0;
        int r = MQ_GetInputFunction(input, &function, &value);
        if (r != 0) {
            return r;
        }
        Put16(d + 4 * input, static_cast<uint32_t>(function));
        Put16(d + 4 * input + 2, static_cast<uint32_t>(value));
    }
    int n = 0;
    auto add = [&](int output, int event, const MQOutputEventValues& v) {
        uint8_t* e = d + kIoHeaderSize + kIoEntrySize * n;
        Put16(e, static_cast<uint32_t>(output));
        Put16(e + 2, static_cast<uint32_t>(event));
        Put16(e + 4, v.value0);
        Put16(e + 6, v.value1);
        Put16(e + 8, v.value2);
        Put16(e + 10, v.value3);
        ++n;
    };
    // Outputs 0-5 are cleared when the item is applied: what they hold is read from the module.
    for (int output = 0; output < kClearedOutputs; ++output) {
        int events[MQ_OUTPUT_EVENT_LIST_MAX];
        int count = 0;
        int r = MQ_GetOutputEventList(output, events, &count);
        if (r != 0) {
            return r;
        }
        for (int i = 0; i < count; ++i) {
            MQOutputEventValues v{};
            r = ReadOutputEventFromModule(output, events[i], &v);
            if (r != 0) {
                return r;
            }
            add(output, events[i], v);
        }
    }
    const OutputEventEntry* cache = OutputEventCache();
    for (int i = 0; i < kOutputEventCacheSize; ++i) {
        // Outputs from 6 up are taken from the cache rather than read from the module, so the item
        // holds only those events the cache has in use.
        if (cache[i].inUse && cache[i].output >= kClearedOutputs) {
            add(cache[i].output, cache[i].event, cache[i].values);
        }
    }
    Put32(d + 12, static_cast<uint32_t>(n));
    item->type = MQ_CONFIG_IO;
    // Five events give 16 + 5 * 12 = 76 bytes, the length CheckConfigurationItem expects for a
    // count of 5.
    item->length = kIoHeaderSize + kIoEntrySize * n;
    item->sum = SumBytes(d, static_cast<size_t>(item->length));
    return 0;
}

// Unlike the other Make functions this asks the module nothing. The caller has already laid out
// data, and the type at byte 4 decides how many bytes are summed; the table's counts are checked
// when the item is applied.
int MQ_MakeWiegandConfiguration(MQConfigItem* item, void* data) {
    if (item == nullptr || data == nullptr) {
        return kBadArgument;
    }
    const auto* d = static_cast<const uint8_t*>(data);
    const int length = WiegandItemLength(GetI32(d + kWiegandHeaderOffset));
    if (length < 0) {
        return kBadArgument;
    }
    item->type = MQ_CONFIG_WIEGAND;
    item->length = length;
    item->sum = SumBytes(d, static_cast<size_t>(length));
    return 0;
}

} // extern "C"
