// The headers of the two on-card formats, built from and read into their records.
//
// Reader smart-card format, one 16-byte block:
//   0-1 CRC-16 (start 0xFFFF) of bytes 2-15   2 version (4 when written here)
//   3 bits 0-3 security level, bits 4-7 entrance limit (a command-card kind on versions up to 3)
//   4-7 Wiegand word 1   8-11 Wiegand word 2   12 template 1 start
//   13 bits 0-4 template 1 block count, bit 5 duress   14 template 2 start   15 as 13 for template 2
//
// Terminal Mifare format, three 16-byte blocks (48 bytes):
//   0-1 CRC-16 (start 0xFFFF) of bytes 2-47   2 16   3 security level   4-7 user ID
//   8 template count   9 duress bits   10 administrator flag   11 bypass flag
//   12-15 low byte of each counted template's start block   16-47 record bytes 28-59
#pragma once

#include "MifareConfig.h"
#include "TQMifareCardHeader.h"

#include <array>
#include <cstdint>

struct ReaderCardHeader {
    std::uint8_t nVersion = 4;
    std::uint8_t nSecurityLevel = 0; // 0-15
    std::uint8_t nUpperNibble = 0;   // entrance limit, or a command-card kind on old cards
    std::uint32_t nWiegand1 = 0;
    std::uint32_t nWiegand2 = 0;
    std::uint8_t nTemplate1Start = 0;
    std::uint8_t nTemplate1Count = 0; // 0-31
    bool bDuress1 = false;
    std::uint8_t nTemplate2Start = 0;
    std::uint8_t nTemplate2Count = 0;
    bool bDuress2 = false;

    // From version 3 on the header sector's trailer carries the access groups.
    bool CarriesGroups() const { return nVersion >= 3; }
    // 1-7 on a command card (version 3 or lower with 1-7 in bits 4-7), else 0.
    int CommandCardKind() const;
    // 2 when template 2 has blocks, else 1 when template 1 has, else 0.
    int TemplateCount() const;
};

using ReaderHeaderBlock = std::array<std::uint8_t, 16>;
using TerminalHeaderBlocks = std::array<std::uint8_t, 48>;

// The header block with its CRC.
ReaderHeaderBlock BuildReaderHeader(const ReaderCardHeader& header);
// Decodes a header block; false (header unchanged) when its CRC is wrong.
bool ParseReaderHeader(const std::uint8_t* block, ReaderCardHeader& header);

// Access groups of a reader-format header trailer: with the 1F 1F marker, its bytes 12-15 that are
// not 0xFF, in order; otherwise none. Returns the count written to groups (at most 4).
int ReaderGroupsFromTrailer(const std::uint8_t* trailer, std::uint8_t groups[4]);
// The four key-B data bytes for `count` groups (0xFF in the empty positions).
std::array<std::uint8_t, 4> ReaderGroupBytes(const std::uint8_t* groups, int count);

// The header bytes of a record with its CRC; byte 2 is always 16. At most four templates are
// listed.
TerminalHeaderBlocks BuildTerminalHeader(const TQMifareCardHeader& record, const MifareConfig& config);
// Reading: checks the CRC and the template count (at most 4), then fills the fields the header
// carries; every other field keeps its value. Returns false, record unchanged, for a damaged header.
bool ParseTerminalHeader(const std::uint8_t* bytes, TQMifareCardHeader& record);
// The key-B value of the header trailer: its bytes 12-15 after the 1F 1F marker, else 0xFFFFFFFF.
std::uint32_t TerminalKeyBFromTrailer(const std::uint8_t* trailer);
