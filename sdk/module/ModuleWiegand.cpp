/*
 * Turns Wiegand settings calls into module commands, packing the values into the param, size and
 * flag words of each command and unpacking them from its reply. Formats and the command card list
 * need a raw data block as well: a format write sends it with the command, while a read takes its
 * length from the reply's size word and has to fetch or drop those bytes before the next command.
 * EncodeWiegandBlock and DecodeWiegandBlock convert between block and structures without using the
 * link. Nothing is remembered between calls.
 */
#include "module/ModuleWiegand.h"

#include <cstring>
#include <new>

#include "module/ModuleLink.h"
#include "module/ModulePacket.h"
#include "module/ModuleStatus.h"

namespace mq {

namespace {

constexpr int kCmdLegacyWrite = 65;
constexpr int kCmdLegacyRead = 66;
constexpr int kCmdAddCommandCard = 104;
constexpr int kCmdCommandCardList = 105;
constexpr int kCmdClearCommandCards = 106;
constexpr int kCmdSetFormat = 192;
constexpr int kCmdGetFormat = 193;
constexpr int kCmdSetAltValue = 196;
constexpr int kCmdGetAltValue = 197;
constexpr int kCmdSetIo = 198;
constexpr int kCmdGetIo = 199;

// MQ_SetWiegandOption stores its fail ID as the alt value with this index, so MQ_SetAltValue(255,
// ...) writes the same entry.
constexpr int kFailIdIndex = 255;
constexpr int kLegacyInputOn = 0x22;
constexpr int kLegacyOutputOn = 0x5A;
constexpr int kCommandCardBytes = 5;

// Low byte first whatever the host's byte order: 0x01020304 goes out as 04 03 02 01.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

int ReadBlock(uint8_t* buffer, int n) {
    return MQ_ReceiveRawData(buffer, n, GetRawDataTimeout(n + 1), 1);
}

} // namespace

// A list longer than the caller's table: its block is read and dropped, so that the link stays in
// step, and the call fails.
int DropBlock(int64_t n) {
    uint8_t scratch[512];
    // A size outside 1 to 65536 counts as 0 and nothing is read for it. 1100 bytes go in pieces of
    // 512, 512 and 76.
    for (int64_t left = n > 0 && n <= (1 << 16) ? n : 0; left > 0;) {
        int part = left < static_cast<int64_t>(sizeof scratch) ? static_cast<int>(left)
                                                               : static_cast<int>(sizeof scratch);
        // Reduced before the read, so that left == 0 marks the last piece, the only one whose read
        // passes 1 as its final argument.
        left -= part;
        if (MQ_ReceiveRawData(scratch, part, GetRawDataTimeout(part + 1), left == 0 ? 1 : 0) != 0) {
            break;
        }
    }
    return kDataError;
}

// Layout: total bits, field count, then a start and a length byte per field. Type 3 adds a parity
// count, 10 bytes per parity entry and a two-byte ID mask, so 2 fields and 1 parity entry take 2 +
// 4 + 1 + 10 + 2 = 19 bytes. DecodeWiegandBlock relies on the same order.
int EncodeWiegandBlock(const MQWiegandHeader& header, const MQWiegandFields& fields,
                       std::vector<uint8_t>& out) {
    out.clear();
    if (header.type == 1) {
        return 0;
    }
    if (header.type != 2 && header.type != 3) {
        return kUnknownFlag;
    }
    const bool custom = header.type == 3;
    const int n = custom ? fields.custom.count : fields.passThrough.count;
    const MQWiegandField* f = custom ? fields.custom.fields : fields.passThrough.fields;
    if (n < 0 || n > MQ_WIEGAND_MAX_FIELDS) {
        return kBadArgument;
    }
    out.push_back(static_cast<uint8_t>(header.totalBits));
    out.push_back(static_cast<uint8_t>(n));
    for (int i = 0; i < n; ++i) {
        out.push_back(static_cast<uint8_t>(f[i].start));
        out.push_back(static_cast<uint8_t>(f[i].length));
    }
    if (custom) {
        const int m = fields.custom.parityCount;
        if (m < 0 || m > MQ_WIEGAND_MAX_PARITIES) {
            // The fields are already in the block by now; a failed call must not leave half a
            // block behind.
            out.clear();
            return kBadArgument;
        }
        out.push_back(static_cast<uint8_t>(m));
        for (int k = 0; k < m; ++k) {
            const MQWiegandParity& p = fields.custom.parities[k];
            out.push_back(static_cast<uint8_t>(p.type));
            out.push_back(static_cast<uint8_t>(p.position));
            Put32(out, p.maskLow);
            Put32(out, p.maskHigh);
        }
        out.push_back(static_cast<uint8_t>(fields.custom.idMask));
        out.push_back(static_cast<uint8_t>(fields.custom.idMask >> 8));
    }
    return 0;
}

// Checks both counts against the exact length, then fills a local table, so a rejected block
// leaves the caller's header and fields untouched. Either output may be null.
int DecodeWiegandBlock(int type, const uint8_t* block, size_t length, MQWiegandHeader* header,
                       MQWiegandFields* fields) {
    if (type != 2 && type != 3) {
        return kUnknownFlag;
    }
    if (length < 2) {
        return kDataError;
    }
    const size_t n = block[1];
    if (n > MQ_WIEGAND_MAX_FIELDS) {
        return kDataError;
    }
    size_t m = 0;
    if (type == 2) {
        if (length != 2 * n + 2) {
            return kDataError;
        }
    } else {
        // Makes sure that the parity count byte at offset 2 + 2n exists before it is read.
        if (length < 2 * n + 3) {
            return kDataError;
        }
        m = block[2 + 2 * n];
        if (m > MQ_WIEGAND_MAX_PARITIES || length != 2 * n + 10 * m + 5) {
            return kDataError;
        }
    }
    MQWiegandFields t;
    std::memset(&t, 0, sizeof t);
    MQWiegandField* f = type == 3 ? t.custom.fields : t.passThrough.fields;
    for (size_t i = 0; i < n; ++i) {
        f[i].start = block[2 + 2 * i];
        f[i].length = block[3 + 2 * i];
    }
    if (type == 2) {
        t.passThrough.count = static_cast<int32_t>(n);
    } else {
        t.custom.count = static_cast<int32_t>(n);
        t.custom.parityCount = static_cast<int32_t>(m);
        // Starts just past the parity count and moves 10 bytes per entry, so after the loop it
        // points at the ID mask.
        const uint8_t* p = block + 3 + 2 * n;
        for (size_t k = 0; k < m; ++k, p += 10) {
            t.custom.parities[k].type = p[0];
            t.custom.parities[k].position = p[1];
            t.custom.parities[k].maskLow = Get32(p + 2);
            t.custom.parities[k].maskHigh = Get32(p + 6);
        }
        t.custom.idMask = p[0] | p[1] << 8;
    }
    if (header) {
        header->type = type;
        header->totalBits = block[0];
    }
    if (fields) {
        *fields = t;
    }
    return 0;
}

} // namespace mq

using namespace mq;

extern "C" {

int MQ_SetWiegandFormat(const MQWiegandHeader* header, const MQWiegandFields* fields, int pulseWidth,
                        int pulseInterval) {
    if (header == nullptr) {
        return kBadArgument;
    }
    if (header->type != 1 && header->type != 2 && header->type != 3) {
        return kUnknownFlag;
    }
    if (header->type != 1 && fields == nullptr) {
        return kBadArgument;
    }
    std::vector<uint8_t> block;
    MQWiegandFields none;
    std::memset(&none, 0, sizeof none);
    int r = 0;
    // Growing the block can throw, and the exception must not leave a C function.
    try {
        r = EncodeWiegandBlock(*header, fields ? *fields : none, block);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    if (r != 0) {
        return r;
    }
    // Width in bits 16-23, interval in bits 0-15: 40 and 2000 give 0x002807D0. The type travels in
    // the flag here, whereas MQ_GetWiegandFormat finds it in the param's top byte.
    int param = static_cast<int>((static_cast<uint32_t>(pulseWidth) & 0xFF) << 16 |
                                 (static_cast<uint32_t>(pulseInterval) & 0xFFFF));
    int size = static_cast<int>(block.size());
    uint8_t flag = static_cast<uint8_t>(header->type);
    r = MQ_CommandSendData(kCmdSetFormat, &param, &size, &flag, block.data(), static_cast<int>(block.size()));
    if (r != 0) {
        return r;
    }
    return flag == kFlagSuccess ? 0 : ErrorCodeFromFlag(flag);
}

int MQ_GetWiegandFormat(MQWiegandHeader* header, MQWiegandFields* fields, int* pulseWidth,
                        int* pulseInterval) {
    int param = 0, size = 0;
    int r = SimpleCommand(kCmdGetFormat, 0, 0, 0, &param, &size);
    if (r != 0) {
        return r;
    }
    const auto p = static_cast<uint32_t>(param);
    const int type = static_cast<int>(p >> 24);
    // Type 1 has no block: the total is fixed at 26 bits and the caller's fields are left as they
    // were.
    if (type == 1) {
        if (header) {
            header->type = 1;
            header->totalBits = 26;
        }
    } else if (type == 2 || type == 3) {
        // Checked before the read because the size comes from the module and the block lands in a
        // fixed stack buffer.
        if (size < 2 || size > kWiegandBlockMax) {
            return DropBlock(size);
        }
        uint8_t block[kWiegandBlockMax];
        r = ReadBlock(block, size);
        if (r != 0) {
            return r;
        }
        r = DecodeWiegandBlock(type, block, static_cast<size_t>(size), header, fields);
        if (r != 0) {
            return r;
        }
    } else {
        return kUnknownFlag;
    }
    if (pulseWidth) {
        *pulseWidth = static_cast<int>((p >> 16) & 0xFF);
    }
    if (pulseInterval) {
        *pulseInterval = static_cast<int>(p & 0xFFFF);
    }
    return 0;
}

int MQ_SetWiegandIO(int a, int b, int c) {
    // Bits 0-7 hold b, 8-15 hold c and 16-31 hold a: (1, 2, 3) gives 0x00010302. MQ_GetWiegandIO
    // unpacks the same way.
    uint32_t word = (static_cast<uint32_t>(b) & 0xFF) | (static_cast<uint32_t>(c) & 0xFF) << 8 |
                    static_cast<uint32_t>(a) << 16;
    return SimpleCommand(kCmdSetIo, static_cast<int>(word), 0);
}

int MQ_GetWiegandIO(int* a, int* b, int* c) {
    int param = 0;
    int r = SimpleCommand(kCmdGetIo, 0, 0, 0, &param);
    if (r == 0) {
        const auto p = static_cast<uint32_t>(param);
        if (a) {
            *a = static_cast<int>(p >> 16);
        }
        if (b) {
            *b = static_cast<int>(p & 0xFF);
        }
        if (c) {
            *c = static_cast<int>((p >> 8) & 0xFF);
        }
    }
    return r;
}

// The set command carries the I/O word and the option bits together, so the current word is read
// first and sent back unchanged. MQ_SetWiegandIO sends the option bits as 0 and therefore belongs
// before this call. The fail ID is written only when sendFailId is non-zero.
int MQ_SetWiegandOption(int sendFailId, int failId, int bypass) {
    int word = 0;
    int r = SimpleCommand(kCmdGetIo, 0, 0, 0, &word);
    if (r != 0) {
        return r;
    }
    // Bit 1 is sendFailId and bit 0 is bypass; both on gives 2 + 1 = 3.
    r = SimpleCommand(kCmdSetIo, word, (sendFailId != 0 ? 2 : 0) + (bypass != 0 ? 1 : 0));
    if (r != 0 || sendFailId == 0) {
        return r;
    }
    return SimpleCommand(kCmdSetAltValue, failId, kFailIdIndex, 0);
}

int MQ_GetWiegandOption(int* sendFailId, int* failId, int* bypass) {
    int size = 0;
    int r = SimpleCommand(kCmdGetIo, 0, 0, 0, nullptr, &size);
    if (r != 0) {
        return r;
    }
    if (bypass) {
        *bypass = size & 1;
    }
    // Yields 0 or 2, not 0 or 1, so callers should test for non-zero.
    if (sendFailId) {
        *sendFailId = size & 2;
    }
    // With the bit clear no second command is sent and *failId keeps its old value.
    if (size & 2) {
        int value = 0;
        r = SimpleCommand(kCmdGetAltValue, 0, kFailIdIndex, 0, &value);
        if (r == 0 && failId) {
            *failId = value;
        }
    }
    return r;
}

int MQ_SetAltValue(int index, int value) {
    return SimpleCommand(kCmdSetAltValue, value, index, 0);
}

int MQ_ClearAltValue(int index) {
    // The flag 1 tells clearing an entry apart from storing the value 0 in it.
    return SimpleCommand(kCmdSetAltValue, 0, index, 1);
}

int MQ_GetAltValue(int index, int* value) {
    int param = 0;
    int r = SimpleCommand(kCmdGetAltValue, 0, index, 0, &param);
    if (r == 0 && value) {
        *value = param;
    }
    return r;
}

int MQ_AddWiegandCommandCard(int cardId, int function) {
    return SimpleCommand(kCmdAddCommandCard, function, cardId);
}

int MQ_GetWiegandCommandCardList(int* count, MQWiegandCommandCard* entries) {
    int param = 0, size = 0;
    int r = SimpleCommand(kCmdCommandCardList, 0, 0, 0, &param, &size);
    if (r != 0) {
        return r;
    }
    if (param == 0) {
        if (count) {
            *count = 0;
        }
        return 0;
    }
    // The count is limited first, which bounds the stack buffer below; then the size must be
    // exactly 5 bytes per card, so 3 cards need 15.
    if (param < 0 || param > MQ_WIEGAND_COMMAND_CARD_MAX ||
        static_cast<int64_t>(size) != static_cast<int64_t>(param) * kCommandCardBytes) {
        return DropBlock(size);
    }
    uint8_t block[MQ_WIEGAND_COMMAND_CARD_MAX * kCommandCardBytes];
    r = ReadBlock(block, size);
    if (r != 0) {
        return r;
    }
    // With null entries the block has still been read, so a caller can ask for the count alone.
    // Otherwise entries needs room for every card reported.
    for (int i = 0; entries && i < param; ++i) {
        entries[i].cardId = static_cast<int32_t>(Get32(block + kCommandCardBytes * i));
        entries[i].function = block[kCommandCardBytes * i + 4];
    }
    if (count) {
        *count = param;
    }
    return 0;
}

int MQ_ClearAllWiegandCommandCard(void) {
    return SimpleCommand(kCmdClearCommandCards);
}

// Input and output are written by separate commands, told apart by the flag (0 and 1), with value
// in both the param's high half and the size word. Input on with value 26 sends 0x001A0022. If the
// second command fails, the input setting has already been sent.
int MQ_SetLegacyWiegandConfig(int inputOn, int outputOn, int /*ignored*/, int value) {
    const uint32_t high = static_cast<uint32_t>(value) << 16;
    int r = SimpleCommand(kCmdLegacyWrite, static_cast<int>(high | (inputOn ? kLegacyInputOn : 0)), value, 0);
    if (r != 0) {
        return r;
    }
    return SimpleCommand(kCmdLegacyWrite, static_cast<int>(high | (outputOn ? kLegacyOutputOn : 0)), value,
                         1);
}

int MQ_GetLegacyWiegandConfig(int* inputOn, int* outputOn, int* value, int* size) {
    int param = 0, s = 0;
    int r = SimpleCommand(kCmdLegacyRead, 0, 0, 0, &param, &s);
    if (r != 0) {
        return r;
    }
    if (value) {
        *value = static_cast<int>(static_cast<uint32_t>(param) >> 16);
    }
    if (size) {
        *size = s;
    }
    if (inputOn) {
        *inputOn = (param & 0xFF) == kLegacyInputOn;
    }
    // The output state needs its own read, with flag 1. If it fails, the outputs filled from the
    // first reply stay written.
    r = SimpleCommand(kCmdLegacyRead, 0, 0, 1, &param);
    if (r == 0 && outputOn) {
        *outputOn = (param & 0xFF) == kLegacyOutputOn;
    }
    return r;
}

} // extern "C"
