/*
 * Packs and unpacks the card headers of both formats. Each builder fills its bytes first and
 * writes the CRC over them last; each parser checks the CRC before it assigns any field. The
 * access groups and the key-B value come from the sector trailer instead, by way of
 * TrailerKeyBData.
 */
#include "CardHeaders.h"

#include "CardCrc.h"
#include "SectorTrailer.h"

#include <algorithm>
#include <cstring>

namespace {

void PutLe32(std::uint8_t* out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

std::uint32_t GetLe32(const std::uint8_t* in) {
    return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
           static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

} // namespace

int ReaderCardHeader::CommandCardKind() const {
    return nVersion <= 3 && nUpperNibble >= 1 && nUpperNibble <= 7 ? nUpperNibble : 0;
}

int ReaderCardHeader::TemplateCount() const {
    if (nTemplate2Count != 0) {
        return 2;
    }
    return nTemplate1Count != 0 ? 1 : 0;
}

ReaderHeaderBlock BuildReaderHeader(const ReaderCardHeader& h) {
    ReaderHeaderBlock b{};
    b[2] = h.nVersion;
    // Upper nibble 5 with security level 3 gives 0x53. The cast drops whatever the shift pushes
    // past bit 7.
    b[3] = static_cast<std::uint8_t>((h.nUpperNibble << 4) | (h.nSecurityLevel & 0x0F));
    PutLe32(&b[4], h.nWiegand1);
    PutLe32(&b[8], h.nWiegand2);
    b[12] = h.nTemplate1Start;
    // The mask keeps a large count out of the duress bit: 24 blocks with duress give 0x38, while a
    // count of 32 would be stored as 0.
    b[13] = static_cast<std::uint8_t>((h.nTemplate1Count & 0x1F) | (h.bDuress1 ? 0x20 : 0));
    b[14] = h.nTemplate2Start;
    b[15] = static_cast<std::uint8_t>((h.nTemplate2Count & 0x1F) | (h.bDuress2 ? 0x20 : 0));
    PutCardCrc(&b[0], CardCrc16(&b[2], 14, kCardCrcHeaderStart));
    return b;
}

bool ParseReaderHeader(const std::uint8_t* b, ReaderCardHeader& h) {
    if (GetCardCrc(b) != CardCrc16(b + 2, 14, kCardCrcHeaderStart)) {
        return false;
    }
    h.nVersion = b[2];
    h.nSecurityLevel = b[3] & 0x0F;
    h.nUpperNibble = b[3] >> 4;
    h.nWiegand1 = GetLe32(b + 4);
    h.nWiegand2 = GetLe32(b + 8);
    h.nTemplate1Start = b[12];
    h.nTemplate1Count = b[13] & 0x1F;
    h.bDuress1 = (b[13] & 0x20) != 0;
    h.nTemplate2Start = b[14];
    h.nTemplate2Count = b[15] & 0x1F;
    h.bDuress2 = (b[15] & 0x20) != 0;
    return true;
}

int ReaderGroupsFromTrailer(const std::uint8_t* trailer, std::uint8_t groups[4]) {
    const auto data = TrailerKeyBData(trailer);
    if (!data) {
        return 0;
    }
    int count = 0;
    for (std::uint8_t g : *data) {
        // 0xFF marks an empty position, so it cannot serve as a group number. Bytes 5, FF, 7, FF
        // give groups 5 and 7 and a count of 2; the entries after those are not written.
        if (g != 0xFF) {
            groups[count++] = g;
        }
    }
    return count;
}

std::array<std::uint8_t, 4> ReaderGroupBytes(const std::uint8_t* groups, int count) {
    std::array<std::uint8_t, 4> bytes = {0xFF, 0xFF, 0xFF, 0xFF};
    // Groups past the fourth are dropped. With a count of 0 or less `groups` is not read and all
    // four bytes stay 0xFF.
    for (int i = 0; i < std::min(count, 4); ++i) {
        bytes[i] = groups[i];
    }
    return bytes;
}

TerminalHeaderBlocks BuildTerminalHeader(const TQMifareCardHeader& r, const MifareConfig& config) {
    TerminalHeaderBlocks b{};
    const int count = std::min<int>(r.nTemplateCount, MifareConfig::kMaxTemplates);
    b[2] = 16;
    b[3] = r.nSecurityLevel;
    PutLe32(&b[4], r.nUserID);
    b[8] = r.nTemplateCount;
    for (int i = 0; i < count; ++i) {
        if (r.bDuress[i] != 0) {
            b[9] = static_cast<std::uint8_t>(b[9] | (1 << i));
        }
        b[12 + i] = static_cast<std::uint8_t>(config.TemplateStart(i) & 0xFF);
    }
    b[10] = r.bAdministrator;
    b[11] = r.bBypassCard;
    // Copied by position, not by field: the 32 bytes from offset 28 of TQMifareCardHeader are part
    // of the card format, so moving a member there changes what cards hold.
    std::memcpy(&b[16], reinterpret_cast<const std::uint8_t*>(&r) + 28, 32);
    PutCardCrc(&b[0], CardCrc16(&b[2], 46, kCardCrcHeaderStart));
    return b;
}

bool ParseTerminalHeader(const std::uint8_t* b, TQMifareCardHeader& r) {
    // The count is checked along with the CRC because the loop below uses it to index bDuress.
    if (GetCardCrc(b) != CardCrc16(b + 2, 46, kCardCrcHeaderStart) || b[8] > MifareConfig::kMaxTemplates) {
        return false;
    }
    r.nHeaderMark = b[2];
    r.nTemplateCount = b[8];
    r.bAdministrator = b[10];
    r.nSecurityLevel = b[3];
    r.bBypassCard = b[11];
    r.nUserID = GetLe32(b + 4);
    std::memcpy(reinterpret_cast<std::uint8_t*>(&r) + 28, &b[16], 32);
    for (int i = 0; i < r.nTemplateCount; ++i) {
        // Keeps the bit in its place, so duress on the third template reads as 4, not 1. Test
        // these fields for non-zero, as BuildTerminalHeader does.
        r.bDuress[i] = static_cast<std::uint8_t>(b[9] & (1 << i));
    }
    return true;
}

std::uint32_t TerminalKeyBFromTrailer(const std::uint8_t* trailer) {
    const auto data = TrailerKeyBData(trailer);
    // Four data bytes of 0xFF give this same value, so callers cannot tell them from a trailer
    // without the marker.
    return data ? GetLe32(data->data()) : 0xFFFFFFFF;
}
