// The terminal's per-user message record (136 bytes) as the database layer fills it.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct TQPrivateInfo {
    uint32_t nUserID;      // +0
    uint8_t reserved1[33]; // +4
    char szMessage[64];    // +37: UTF-8, no terminator when the text fills the field
    uint8_t reserved2[3];  // +101
    uint32_t bUseImage;    // +104: non-zero when image data follows the record
    uint32_t nMsgDuration; // +108
    uint32_t nCountPerDay; // +112
    uint32_t nImgChecksum; // +116
    uint8_t reserved3[16]; // +120
};
#pragma pack(pop)

static_assert(sizeof(TQPrivateInfo) == 136);
static_assert(offsetof(TQPrivateInfo, szMessage) == 37);
static_assert(offsetof(TQPrivateInfo, bUseImage) == 104);
static_assert(offsetof(TQPrivateInfo, nImgChecksum) == 116);
