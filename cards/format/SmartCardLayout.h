// The layout of the reader smart-card format: where the header block and the two template areas
// sit on the card, and how long a template is. Built from the 7-byte layout form that the profile
// value `CardLayout` and the readers' card-layout calls use:
//   0-1 template size (little-endian), 2 header block, 3 template-1 start, 4 template-1 count,
//   5 template-2 start, 6 template-2 count.
#pragma once

#include <array>
#include <cstdint>

using SmartCardLayoutForm = std::array<std::uint8_t, 7>;

class CSmartCardLayout {
  public:
    static constexpr std::uint32_t kValidMark = 0x1F1F1F1F;
    static constexpr int kMinTemplateSize = 254;
    static constexpr int kMaxTemplateSize = 382;
    // Every template buffer holds 384 bytes: an area holds at most 24 blocks.
    static constexpr int kMaxAreaBlocks = 24;
    static constexpr int kLastLayoutBlock = 63;

    // An unparsed layout (no valid mark) keeping bits 0 and 1 of the option word.
    explicit CSmartCardLayout(unsigned optionWord = 0);
    // The same, parsed from a layout form (which may be null: no valid mark).
    CSmartCardLayout(unsigned optionWord, const std::uint8_t* form);

    // Parses the 7-byte form. Refused (the valid mark cleared, the fields as before) when the
    // template size is outside 254-382, the header block is past block 63 or a sector trailer, or a
    // template area holds more than 24 blocks or runs past block 63.
    bool Parse(const std::uint8_t* form);
    bool IsValid() const { return m_nValidMark == kValidMark; }
    SmartCardLayoutForm ToForm() const;

    // 350 bytes, header at block 4, template 1 at block 5 for 22 blocks, template 2 at block 34
    // for 22 blocks: a 1K card is filled up to block 62.
    static SmartCardLayoutForm DefaultForm();

    std::uint32_t m_nValidMark = 0;
    std::uint8_t m_nOption0 = 0;
    std::uint8_t m_nOption1 = 0;
    std::uint16_t m_nTemplateSize = 0;
    std::uint8_t m_nHeaderBlock = 0;
    std::uint8_t m_nTemplate1Start = 0;
    std::uint8_t m_nTemplate1Count = 0;
    std::uint8_t m_nTemplate2Start = 0;
    std::uint8_t m_nTemplate2Count = 0;
};

// True when `count` data blocks from `start` (sector trailers skipped) stay within blocks 0-63 and
// the count is at most 24. A count of 0 always fits.
bool ReaderAreaFits(int start, int count);
