// Little-endian fields of the terminal wire formats (packets, LAN datagrams, command blocks).
#ifndef PORTAVIA_SDK_LITTLE_ENDIAN_H
#define PORTAVIA_SDK_LITTLE_ENDIAN_H

#include <cstdint>

// Moves 16- and 32-bit integers to and from bytes, lowest first, whatever the host's byte order or
// p's alignment.
inline void PutLeU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void PutLeU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

inline uint16_t GetLeU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t GetLeU32(const uint8_t* p) {
    // Widened before shifting: as a plain int, a p[3] of 0x80 or more would shift into the sign
    // bit.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

#endif
