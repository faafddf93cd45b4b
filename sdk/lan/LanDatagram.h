// The LAN UDP datagram: 982 bytes, always encrypted with the LAN key.
//
//   offset  size  field
//   0       32    header in the terminal packet layout: "{{<<", terminal ID (u32), flags (always 1),
//                 sequence (u16, bytes 9-10), 0, index (u16), count (u16), data length L (u32, at
//                 most 928), command (u16), param (u16; reply code in replies, 1 in
//                 acknowledgements), word 1 (u32), word 2 (u32); little-endian
//   32      L'    data, L rounded up to a multiple of 16, encrypted
//   32+L'   8     checksum (u32: byte sum of the 32 plain header bytes and the L plain data bytes)
//                 and ">>}}"
//   40+L'   rest  zeros
// Bytes 16-31 of the header are one encrypted 16-byte message, the data another.
#ifndef PORTAVIA_SDK_LAN_DATAGRAM_H
#define PORTAVIA_SDK_LAN_DATAGRAM_H

#include <cstddef>
#include <cstdint>

constexpr size_t kLanDatagramSize = 982;
constexpr size_t kLanHeaderSize = 32;
constexpr size_t kLanTrailerSize = 8;
constexpr uint32_t kLanMaxData = 928;
constexpr uint16_t kLanAckParam = 1;

enum TQLanCommand : uint16_t {
    kLanSearch = 1184,
    kLanFirmware = 1185,
    kLanReadConfig = 1186,
    kLanWriteConfig = 1187,
    kLanReset = 1188,
};

struct LanHeaderFields {
    uint32_t terminalId = 0;
    uint8_t flags = 1;
    uint16_t sequence = 0;
    uint16_t index = 0;
    uint16_t count = 1;
    uint32_t length = 0; // plain data length
    uint16_t command = 0;
    uint16_t param = 0;
    uint32_t word1 = 0;
    uint32_t word2 = 0;
};

// The 32 plain header bytes (flags as given).
void BuildLanHeader(const LanHeaderFields& fields, uint8_t out[kLanHeaderSize]);
// The fields of 32 plain header bytes.
LanHeaderFields ParseLanHeader(const uint8_t header[kLanHeaderSize]);

// A whole datagram in out (982 bytes): header with flag 1 and the length set to dataLength,
// data zero-padded to 16, checksum, end marker, zeros; header bytes 16-31 and the data encrypted
// with the LAN key. 0, or -307 for a length above 928 (or data missing), -1 when the cipher fails.
int EncodeLanDatagram(LanHeaderFields fields, const uint8_t* data, uint32_t dataLength,
                      uint8_t out[kLanDatagramSize]);

// True when the datagram starts with "{{<<".
bool HasLanStartMarker(const uint8_t* datagram, size_t length);
// True when p holds ">>}}".
bool IsLanEndMarker(const uint8_t* p);
// The plain header of a received datagram of at least 32 bytes: bytes 16-31 are decrypted when flag
// bit 0 is set. -1 when the cipher fails.
int DecodeLanHeader(const uint8_t* datagram, LanHeaderFields& fields, uint8_t plainHeader[kLanHeaderSize]);

// Byte sum of the plain header and data.
uint32_t LanChecksum(const uint8_t* plainHeader, const uint8_t* data, uint32_t dataLength);

uint16_t LoadLanU16(const uint8_t* p);
uint32_t LoadLanU32(const uint8_t* p);

#endif
