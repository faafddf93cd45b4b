// The 92-byte card record that terminals exchange through their Mifare card calls and that the
// desktop reader fills from and writes to a terminal-format card.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "the card record is little-endian");

#pragma pack(push, 1)
struct TQMifareCardHeader {
    std::uint32_t nSerialNo = 0;       // card serial number (filled on read)
    std::uint32_t nUserID = 0;
    std::uint8_t reserved8[4] = {};
    std::uint8_t nHeaderMark = 0;      // header byte 2 as read (16 on cards this system writes)
    std::uint8_t nTemplateCount = 0;   // 0-4
    std::uint8_t bAdministrator = 0;   // 1 for an administrator (user level 240)
    std::uint8_t nSecurityLevel = 0;   // index 0-5 into the terminal level table
    std::uint8_t bDuress[4] = {};      // duress flag of templates 1-4
    std::uint8_t bBypassCard = 0;      // 1: the card opens without a fingerprint
    std::uint8_t reserved21[3] = {};
    std::uint32_t nKeyB = 0xFFFFFFFF;  // key-B value of the header sector: four access-group bytes
    char szUserName[16] = {};          // UTF-8, zero padded, not necessarily terminated
    std::uint64_t nPassword = 0;
    std::uint32_t nStartTime = 0;      // start of validity as the terminal SDK converts it
    std::uint32_t nEndTime = 0;
    std::uint8_t reserved60[32] = {};
};
#pragma pack(pop)

static_assert(sizeof(TQMifareCardHeader) == 92);
static_assert(offsetof(TQMifareCardHeader, nUserID) == 4);
static_assert(offsetof(TQMifareCardHeader, nHeaderMark) == 12);
static_assert(offsetof(TQMifareCardHeader, nTemplateCount) == 13);
static_assert(offsetof(TQMifareCardHeader, bAdministrator) == 14);
static_assert(offsetof(TQMifareCardHeader, nSecurityLevel) == 15);
static_assert(offsetof(TQMifareCardHeader, bDuress) == 16);
static_assert(offsetof(TQMifareCardHeader, bBypassCard) == 20);
static_assert(offsetof(TQMifareCardHeader, nKeyB) == 24);
static_assert(offsetof(TQMifareCardHeader, szUserName) == 28);
static_assert(offsetof(TQMifareCardHeader, nPassword) == 44);
static_assert(offsetof(TQMifareCardHeader, nStartTime) == 52);
static_assert(offsetof(TQMifareCardHeader, nEndTime) == 56);
static_assert(offsetof(TQMifareCardHeader, reserved60) == 60);
