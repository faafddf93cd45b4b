/*
 * Turns header fields and data into a fixed-size LAN datagram and reads a received header back.
 * Encoding lays out the plain header, sums it with the data, and only then encrypts both in place.
 * Decoding restores the plain header first, since the checksum covers plain bytes. Nothing here
 * keeps state between calls.
 */
#include "lan/LanDatagram.h"

#include "cipher/SdkCipher.h"
#include "common/LittleEndian.h"

#include <cstring>

namespace {

constexpr uint8_t kStartMarker[4] = {'{', '{', '<', '<'};
constexpr uint8_t kEndMarker[4] = {'>', '>', '}', '}'};

} // namespace

uint16_t LoadLanU16(const uint8_t* p) {
    return GetLeU16(p);
}

uint32_t LoadLanU32(const uint8_t* p) {
    return GetLeU32(p);
}

void BuildLanHeader(const LanHeaderFields& f, uint8_t out[kLanHeaderSize]) {
    std::memcpy(out, kStartMarker, 4);
    PutLeU32(out + 4, f.terminalId);
    out[8] = f.flags;
    PutLeU16(out + 9, f.sequence);
    out[11] = 0;
    PutLeU16(out + 12, f.index);
    PutLeU16(out + 14, f.count);
    PutLeU32(out + 16, f.length);
    PutLeU16(out + 20, f.command);
    PutLeU16(out + 22, f.param);
    PutLeU32(out + 24, f.word1);
    PutLeU32(out + 28, f.word2);
}

LanHeaderFields ParseLanHeader(const uint8_t h[kLanHeaderSize]) {
    LanHeaderFields f;
    f.terminalId = LoadLanU32(h + 4);
    f.flags = h[8];
    f.sequence = LoadLanU16(h + 9);
    f.index = LoadLanU16(h + 12);
    f.count = LoadLanU16(h + 14);
    f.length = LoadLanU32(h + 16);
    f.command = LoadLanU16(h + 20);
    f.param = LoadLanU16(h + 22);
    f.word1 = LoadLanU32(h + 24);
    f.word2 = LoadLanU32(h + 28);
    return f;
}

uint32_t LanChecksum(const uint8_t* plainHeader, const uint8_t* data, uint32_t dataLength) {
    uint32_t sum = 0;
    for (size_t i = 0; i < kLanHeaderSize; ++i) {
        sum += plainHeader[i];
    }
    // The sum cannot wrap for one datagram: 960 bytes of 255 give 244800.
    for (uint32_t i = 0; i < dataLength; ++i) {
        sum += data[i];
    }
    return sum;
}

int EncodeLanDatagram(LanHeaderFields fields, const uint8_t* data, uint32_t dataLength,
                      uint8_t out[kLanDatagramSize]) {
    // A refused length leaves out untouched, while a cipher failure further down leaves it partly
    // written.
    if (dataLength > kLanMaxData || (dataLength > 0 && data == nullptr)) {
        return -307;
    }
    fields.flags = 1;
    fields.length = dataLength;
    std::memset(out, 0, kLanDatagramSize);
    BuildLanHeader(fields, out);
    // Must come before the encryption below, which overwrites header bytes 16-31 in out.
    const uint32_t sum = LanChecksum(out, data, dataLength);

    uint32_t outLength = 0;
    if (EncryptLanData(out + 16, 16, out + 16, &outLength) != 0) {
        return -1;
    }
    // 20 data bytes pad to 32, so the checksum lands at offset 64 and the end marker at 68; the
    // full 928 need no padding and end at 968, within the 982.
    uint32_t padded = (dataLength + 15) / 16 * 16;
    if (dataLength > 0) {
        std::memcpy(out + kLanHeaderSize, data, dataLength); // the padding is already zero
        if (EncryptLanData(out + kLanHeaderSize, padded, out + kLanHeaderSize, &outLength) != 0) {
            return -1;
        }
    }
    PutLeU32(out + kLanHeaderSize + padded, sum);
    std::memcpy(out + kLanHeaderSize + padded + 4, kEndMarker, 4);
    return 0;
}

bool HasLanStartMarker(const uint8_t* datagram, size_t length) {
    // The length test comes first so that a shorter datagram is not read past its end.
    return length >= 4 && std::memcmp(datagram, kStartMarker, 4) == 0;
}

bool IsLanEndMarker(const uint8_t* p) {
    // There is no length here: the caller must make sure that four bytes are readable at p.
    return std::memcmp(p, kEndMarker, 4) == 0;
}

int DecodeLanHeader(const uint8_t* datagram, LanHeaderFields& fields, uint8_t plainHeader[kLanHeaderSize]) {
    // The whole header is copied first, so with flag bit 0 clear bytes 16-31 stay as received; if
    // decryption fails, fields is not changed.
    std::memcpy(plainHeader, datagram, kLanHeaderSize);
    if (plainHeader[8] & 1) {
        uint32_t outLength = 0;
        if (DecryptLanData(datagram + 16, 16, plainHeader + 16, &outLength) != 0) {
            return -1;
        }
    }
    fields = ParseLanHeader(plainHeader);
    return 0;
}
