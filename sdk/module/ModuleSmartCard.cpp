// Smart cards on module readers: reading, writing and formatting the card presented to the
// reader, the card keys and key option, the card layout and the smart-card mode.
#include <cstring>
#include <new>
#include <vector>

#include <openssl/crypto.h>

#include "module/ModuleLink.h"
#include "module/ModulePacket.h"
#include "module/ModuleRules.h"
#include "module/ModuleStatus.h"
#include "portavia_sdk.h"

// ParseSmartCardData copies 22 raw bytes into this struct, so padding or an added field must stop
// the build.
static_assert(sizeof(MQSmartCardHeader) == 22);

namespace mq {
namespace {

constexpr int kReadCard = 160;
constexpr int kSetCardMode = 162;
constexpr int kGetCardMode = 168;
constexpr int kChangeKey = 170; // param 0: key option, 1: primary key, 2: secondary key
constexpr int kGetKeyOption = 171;
constexpr int kGetLayout = 172;
constexpr int kSetLayout = 173;
constexpr int kFormatCard = 174;
constexpr int kWriteCard = 175;
constexpr int kReadCardWithGroups = 183;

constexpr int kReadCardFlag = 0x07;
// The plain read flag 0x07 with the group bit 0x08 added, which asks for the 4 group bytes as
// well.
constexpr int kReadCardWithGroupsFlag = 0x0F;
constexpr int kGroupsFlag = 0x08;
constexpr size_t kHeaderSize = 22;
constexpr size_t kGroupBytes = 4;
constexpr int kMaxGroups = 4;
constexpr size_t kKeySize = 6;
constexpr size_t kLayoutSize = 7;
// The most card data a header can announce: two templates of 16-bit size and the group bytes.
constexpr int kMaxCardData = static_cast<int>(kHeaderSize + 2 * 0xFFFF + kGroupBytes);

MQSmartCardCallback g_smartCardCallback = nullptr;

int FlagStatus(uint8_t flag) {
    return flag == kFlagSuccess ? 0 : ErrorCodeFromFlag(flag);
}

// A 15-byte network packet has its flag two bytes further on than a 13-byte packet, so the packet
// kind has to be the one the reply was read with.
uint8_t ReplyFlag(const uint8_t* reply) {
    return Link().packetKind != 0 ? reply[12] : reply[10];
}

// A 6-byte key followed by its 16-bit sum.
void PutKey(uint8_t* out, const uint8_t* key) {
    std::memcpy(out, key, kKeySize);
    uint16_t s = Sum16(key, kKeySize);
    // Low byte first: a sum of 0x05FA goes out as FA 05.
    out[kKeySize] = static_cast<uint8_t>(s);
    out[kKeySize + 1] = static_cast<uint8_t>(s >> 8);
}

// Sends a block after command 170..173 and wipes it afterwards: keys are not kept.
int SendBlock(int command, int param, int flag, uint8_t* block, int length) {
    int size = length;
    uint8_t f = static_cast<uint8_t>(flag);
    int r = MQ_CommandSendData(command, &param, &size, &f, block, length);
    // The wipe comes before the status is looked at, so a failed exchange clears the block too.
    // OPENSSL_cleanse is used because a compiler may drop a plain memset on a buffer that is not
    // read again. The block must therefore be a writable copy, never the caller's own key.
    OPENSSL_cleanse(block, static_cast<size_t>(length));
    // A link status takes precedence, since the flag is a reply only when the exchange returned 0.
    return r != 0 ? r : FlagStatus(f);
}

int ChangeKey(int which, const uint8_t* oldKey, const uint8_t* newKey) {
    if (oldKey == nullptr || newKey == nullptr) {
        return kBadArgument;
    }
    // 16 bytes: the old key at 0-5 and its sum at 6-7, then the new key at 8-13 and its sum at
    // 14-15.
    uint8_t block[2 * (kKeySize + 2)];
    PutKey(block, oldKey);
    PutKey(block + kKeySize + 2, newKey);
    return SendBlock(kChangeKey, which, 0, block, sizeof block);
}

// The commands that wait for a card: the first reply, within the input time-out.
int CardCommand(int command, int* size, int flag) {
    int param = 0;
    uint8_t f = static_cast<uint8_t>(flag);
    int r = MQ_CommandEx(command, &param, size, &f, nullptr);
    return r != 0 ? r : FlagStatus(f);
}

// Turns a failed allocation into a status code, so callers can hand it on like any other error.
int AllocateCardData(std::vector<uint8_t>& data, size_t length) {
    try {
        data.resize(length);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    return 0;
}

// The exported write calls fill this by position, so reordering fields would silently swap
// neighbouring ints. The pointers are borrowed and used only until WriteCard returns.
struct CardWrite {
    uint32_t userId;
    int topByte; // bits 24-31 of the size field
    int count;
    int templateSize;
    const uint8_t* template1;
    int option0;
    const uint8_t* template2;
    int option1;
    bool withGroups;
    int groupCount;
    const uint8_t* groups;
};

int WriteCard(const CardWrite& w) {
    // These limits match the packing of the size field below: 16 bits of template size, one byte
    // of count and one top byte. A larger value would spill into its neighbour.
    if (w.count < 0 || w.count > 0xFF || w.templateSize < 0 || w.templateSize > 0xFFFF || w.topByte < 0 ||
        w.topByte > 0xFF || w.groupCount < 0 || w.groupCount > kMaxGroups ||
        (w.groupCount > 0 && w.groups == nullptr)) {
        return kBadArgument;
    }
    // At most two templates are sent, and none when the count or the size is 0. A count of 3 with
    // size 384 sends 768 bytes, while the size field still carries 3. Template pointers are
    // required only for what is really sent.
    int templates = w.count > 0 && w.templateSize > 0 ? (w.count > 2 ? 2 : w.count) : 0;
    if ((templates >= 1 && w.template1 == nullptr) || (templates >= 2 && w.template2 == nullptr)) {
        return kBadArgument;
    }
    std::vector<uint8_t> data;
    int r = AllocateCardData(data, static_cast<size_t>(templates) * static_cast<size_t>(w.templateSize));
    if (r != 0) {
        return r;
    }
    size_t t = static_cast<size_t>(w.templateSize);
    if (templates >= 1) {
        std::memcpy(data.data(), w.template1, t);
    }
    if (templates >= 2) {
        std::memcpy(data.data() + t, w.template2, t);
    }
    bool sendsGroups = w.withGroups && w.groupCount > 0;
    if (sendsGroups) {
        // Unused slots stay 0xFF, the value ParseSmartCardData skips when reading. Groups 1 and 2
        // go out as 01 02 FF FF, behind the templates if there are any.
        uint8_t g[kGroupBytes] = {0xFF, 0xFF, 0xFF, 0xFF};
        std::memcpy(g, w.groups, static_cast<size_t>(w.groupCount));
        data.insert(data.end(), g, g + kGroupBytes);
    }
    // The chunk size is checked before the command goes out, so the reader is not left waiting for
    // data that cannot be sent. A write without data needs no chunk size.
    if (!data.empty() && MQ_GetDefaultPacketSize() <= 0) {
        return kBadArgument;
    }

    int param = static_cast<int>(w.userId);
    // Example: template size 384 (0x180), count 2 and top byte 0x35 give 0x35020180. The unsigned
    // casts let the top byte reach bit 31 without signed overflow.
    int size = static_cast<int>(static_cast<uint32_t>(w.templateSize) | static_cast<uint32_t>(w.count) << 16 |
                                static_cast<uint32_t>(w.topByte) << 24);
    // Bit 0 is option0, bit 1 option1 and bit 3 announces the group bytes. With both options and
    // groups the flag is 0x0B.
    uint8_t flag = static_cast<uint8_t>((w.option0 != 0 ? 1 : 0) | (w.option1 != 0 ? 2 : 0) |
                                        (sendsGroups ? kGroupsFlag : 0));
    // The write takes three steps: the command must be accepted, then the data packets go out if
    // there are any, and last comes a separate reply with the result of the write. After the call,
    // flag holds the first reply's flag.
    r = MQ_Command(kWriteCard, &param, &size, &flag);
    if (r != 0) {
        return r;
    }
    if (flag != kFlagSuccess) {
        return ErrorCodeFromFlag(flag);
    }
    if (!data.empty()) {
        r = MQ_SendDataPacket(kWriteCard, data.data(), static_cast<int>(data.size()),
                              MQ_GetDefaultPacketSize());
        if (r != 0) {
            return r;
        }
    }
    // The card is written while it is presented: the final answer may take the input time.
    uint8_t reply[kNetworkPacketSize];
    r = ReceiveReply(reply, static_cast<unsigned>(Link().inputTimeout));
    if (r != 0) {
        return r;
    }
    // This reply is read straight from the link, so its flag is picked out of the raw packet by
    // position.
    return FlagStatus(ReplyFlag(reply));
}

} // namespace

int ParseSmartCardData(const uint8_t* data, size_t length, bool withGroups, MQSmartCardHeader* header,
                       uint8_t* template1, int capacity1, uint8_t* template2, int capacity2, int* groupCount,
                       uint8_t* groups) {
    // Must come first, because the fields read below reach up to byte 21. The function does not
    // test header itself, nor groupCount and groups when withGroups is set; ReadSmartCardWithAG
    // checks all three and ReadSmartCard checks header.
    if (length < kHeaderSize) {
        return kDataError;
    }
    // Byte 15 is the template count, bytes 17-18 and 20-21 the two sizes, low byte first: 80 01 is
    // 384. With a count of 1 the second size is ignored even if it is not zero.
    int count = data[15];
    size_t size1 = count >= 1 ? static_cast<size_t>(data[17] | data[18] << 8) : 0;
    size_t size2 = count >= 2 ? static_cast<size_t>(data[20] | data[21] << 8) : 0;
    // Two templates of 384 bytes with groups need 22 + 768 + 4 = 794 bytes. Data beyond that is
    // accepted and ignored.
    size_t need = kHeaderSize + size1 + size2 + (withGroups ? kGroupBytes : 0);
    if (length < need) {
        return kDataError;
    }
    // A negative capacity counts as 0, since the cast to size_t would otherwise make it huge. A
    // null buffer is fine as long as its template is empty.
    if ((size1 > 0 && (template1 == nullptr || size1 > static_cast<size_t>(capacity1 < 0 ? 0 : capacity1))) ||
        (size2 > 0 && (template2 == nullptr || size2 > static_cast<size_t>(capacity2 < 0 ? 0 : capacity2)))) {
        return kDataError;
    }
    std::memcpy(header->bytes, data, kHeaderSize);
    if (size1 > 0) {
        std::memcpy(template1, data + kHeaderSize, size1);
    }
    if (size2 > 0) {
        std::memcpy(template2, data + kHeaderSize + size1, size2);
    }
    if (withGroups) {
        const uint8_t* g = data + kHeaderSize + size1 + size2;
        int n = 0;
        // Packs the used slots to the front: 05 FF 07 FF gives groups 5 and 7 and a count of 2.
        // Entries past the count are not written, and groups needs room for 4.
        for (size_t i = 0; i < kGroupBytes; ++i) {
            if (g[i] != 0xFF) {
                groups[n++] = g[i];
            }
        }
        *groupCount = n;
    }
    return 0;
}

int ReadSmartCard(MQSmartCardHeader* header, uint8_t* template1, int capacity1, uint8_t* template2,
                  int capacity2) {
    if (header == nullptr) {
        return kBadArgument;
    }
    int size = 0;
    int r = CardCommand(kReadCard, &size, kReadCardFlag);
    if (r != 0) {
        return r;
    }
    // The size comes from the reply and decides both the allocation and the receive, so it is
    // bounded first: at least the header, at most 22 + 2 * 65535 + 4 = 131096 bytes.
    if (size < static_cast<int>(kHeaderSize) || size > kMaxCardData) {
        return kDataError;
    }
    std::vector<uint8_t> data;
    r = AllocateCardData(data, static_cast<size_t>(size));
    if (r != 0) {
        return r;
    }
    r = MQ_ReceiveRawData(data.data(), size, GetRawDataTimeout(size), 1);
    if (r != 0) {
        return r;
    }
    // The data is received into a buffer of its own, so the caller's buffers stay untouched until
    // the sizes in the header have been checked.
    return ParseSmartCardData(data.data(), data.size(), false, header, template1, capacity1, template2,
                              capacity2, nullptr, nullptr);
}

int ReadSmartCardWithAG(MQSmartCardHeader* header, uint8_t* template1, int capacity1, uint8_t* template2,
                        int capacity2, int* groupCount, uint8_t* groups) {
    if (header == nullptr || groupCount == nullptr || groups == nullptr) {
        return kBadArgument;
    }
    int size = MQ_GetDefaultPacketSize(); // the chunk size of the data packets
    if (size <= 0) {
        return kBadArgument;
    }
    // size goes out as the chunk size and comes back as the total length of the card data.
    int r = CardCommand(kReadCardWithGroups, &size, kReadCardWithGroupsFlag);
    if (r != 0) {
        return r;
    }
    if (size < static_cast<int>(kHeaderSize + kGroupBytes) || size > kMaxCardData) {
        return kDataError;
    }
    std::vector<uint8_t> data;
    // The 4 extra bytes leave room for the sum that follows the last chunk. That is why the parser
    // below is given size and not data.size().
    r = AllocateCardData(data, static_cast<size_t>(size) + 4);
    if (r != 0) {
        return r;
    }
    r = MQ_ReceiveDataPacket(kReadCardWithGroups, data.data(), size);
    if (r != 0) {
        return r;
    }
    return ParseSmartCardData(data.data(), static_cast<size_t>(size), true, header, template1, capacity1,
                              template2, capacity2, groupCount, groups);
}

int GetCardLayout(uint8_t* layout, int capacity) {
    if (layout == nullptr || capacity < static_cast<int>(kLayoutSize)) {
        return kBadArgument;
    }
    int size = 0;
    int r = SimpleCommand(kGetLayout, 0, 0, 0, nullptr, &size);
    if (r != 0) {
        return r;
    }
    // The reply must announce exactly 7 bytes, because the data is then received directly into the
    // caller's buffer.
    if (size != static_cast<int>(kLayoutSize)) {
        return kDataError;
    }
    return MQ_ReceiveRawData(layout, size, GetRawDataTimeout(size), 1);
}

} // namespace mq

using namespace mq;

extern "C" {

int MQ_ReadSmartCard(MQSmartCardHeader* header, uint8_t* template1, uint8_t* template2) {
    // The exported call has no size parameters, so both buffers are taken to hold
    // MQ_SMARTCARD_TEMPLATE_MAX bytes. A larger template gives -114.
    return ReadSmartCard(header, template1, MQ_SMARTCARD_TEMPLATE_MAX, template2, MQ_SMARTCARD_TEMPLATE_MAX);
}

int MQ_ReadSmartCardWithAG(MQSmartCardHeader* header, uint8_t* template1, uint8_t* template2, int* groupCount,
                           uint8_t* groups) {
    return ReadSmartCardWithAG(header, template1, MQ_SMARTCARD_TEMPLATE_MAX, template2,
                               MQ_SMARTCARD_TEMPLATE_MAX, groupCount, groups);
}

int MQ_FormatSmartCard(int flag) {
    int size = 0;
    return CardCommand(kFormatCard, &size, flag & 0xFF);
}

int MQ_WriteSmartCard(uint32_t userId, int level, int count, int templateSize, const uint8_t* template1,
                      int option0, const uint8_t* template2, int option1) {
    return WriteCard(
        {userId, level, count, templateSize, template1, option0, template2, option1, false, 0, nullptr});
}

int MQ_WriteSmartCardWithAG(uint32_t userId, int level, int count, int templateSize, const uint8_t* template1,
                            int option0, const uint8_t* template2, int option1, int groupCount,
                            const uint8_t* groups) {
    return WriteCard({userId, level, count, templateSize, template1, option0, template2, option1, true,
                      groupCount, groups});
}

int MQ_WriteSmartCardWithEntranceLimit(uint32_t userId, int level, int limit, int count, int templateSize,
                                       const uint8_t* template1, int option0, const uint8_t* template2,
                                       int option1, int groupCount, const uint8_t* groups) {
    // Level and limit share the top byte of the size field, so each must fit in 4 bits: level 5
    // and limit 3 give 0x35. The two other write calls pass level as the whole byte.
    if (level < 0 || level > 0x0F || limit < 0 || limit > 0x0F) {
        return kBadArgument;
    }
    return WriteCard({userId, level | limit << 4, count, templateSize, template1, option0, template2, option1,
                      true, groupCount, groups});
}

int MQ_ChangePrimaryKey(const uint8_t oldKey[6], const uint8_t newKey[6]) {
    return ChangeKey(1, oldKey, newKey);
}

int MQ_ChangeSecondaryKey(const uint8_t oldKey[6], const uint8_t newKey[6]) {
    return ChangeKey(2, oldKey, newKey);
}

int MQ_SetKeyOption(const uint8_t primaryKey[6], int a, int b) {
    if (primaryKey == nullptr) {
        return kBadArgument;
    }
    uint8_t block[kKeySize + 2];
    PutKey(block, primaryKey);
    // Command 170 with param 0 changes the options instead of a key. The block is just the primary
    // key with its sum, 8 bytes, and the flag carries a in bit 0 and b in bit 1.
    return SendBlock(kChangeKey, 0, (a != 0 ? 1 : 0) | (b != 0 ? 2 : 0), block, sizeof block);
}

int MQ_GetKeyOption(int* a, int* b) {
    int param = 0;
    int r = SimpleCommand(kGetKeyOption, 0, 0, 0, &param);
    if (r != 0) {
        return r;
    }
    // The options come back in the reply's param, with the same bits MQ_SetKeyOption sends in the
    // flag.
    if (a) {
        *a = param & 1;
    }
    if (b) {
        *b = (param >> 1) & 1;
    }
    return 0;
}

int MQ_SetCardLayout(const uint8_t layout[7]) {
    if (layout == nullptr) {
        return kBadArgument;
    }
    // SendBlock wipes what it sends, so the caller's const layout is copied first.
    uint8_t block[kLayoutSize];
    std::memcpy(block, layout, kLayoutSize);
    return SendBlock(kSetLayout, 0, 0, block, sizeof block);
}

int MQ_GetCardLayout(uint8_t* layout) {
    return GetCardLayout(layout, static_cast<int>(kLayoutSize));
}

int MQ_SetSmartCardMode(int mode) {
    return SimpleCommand(kSetCardMode, 0, 0, mode & 0xFF);
}

int MQ_GetSmartCardMode(int* mode) {
    int size = 0;
    // The mode is sent in the flag but returned in size, because the reply's flag is taken up by
    // the success code.
    int r = SimpleCommand(kGetCardMode, 0, 0, 0, nullptr, &size);
    if (r != 0) {
        return r;
    }
    if (mode) {
        *mode = size;
    }
    return 0;
}

MQSmartCardCallback MQ_SetSmartCardCallback(MQSmartCardCallback callback) {
    g_smartCardCallback = callback;
    return g_smartCardCallback;
}

} // extern "C"
