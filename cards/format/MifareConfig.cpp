/*
 * Reads and writes little-endian words in the 128-byte configuration block and works out whether
 * the layout they describe fits a card. An offset or template index out of range reads as 0 and is
 * ignored on writing.
 */
#include "MifareConfig.h"

#include "CardGeometry.h"

#include <algorithm>

MifareConfig::MifareConfig(const std::uint8_t* block) {
    if (block != nullptr) {
        std::copy(block, block + kSize, m_block.begin());
    }
}

std::uint32_t MifareConfig::Word(std::size_t offset) const {
    if (offset + 4 > kSize) {
        return 0;
    }
    return static_cast<std::uint32_t>(m_block[offset]) | static_cast<std::uint32_t>(m_block[offset + 1]) << 8 |
           static_cast<std::uint32_t>(m_block[offset + 2]) << 16 | static_cast<std::uint32_t>(m_block[offset + 3]) << 24;
}

void MifareConfig::SetWord(std::size_t offset, std::uint32_t value) {
    if (offset + 4 > kSize) {
        return;
    }
    for (int i = 0; i < 4; ++i) {
        m_block[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint32_t MifareConfig::TemplateStart(int i) const {
    return i >= 0 && i < kMaxTemplates ? Word(kTemplateStart + 4 * static_cast<std::size_t>(i)) : 0;
}

void MifareConfig::SetTemplateStart(int i, std::uint32_t block) {
    if (i >= 0 && i < kMaxTemplates) {
        SetWord(kTemplateStart + 4 * static_cast<std::size_t>(i), block);
    }
}

// Walks the blocks one by one and counts only those that are not trailers. 48 bytes from block 5
// need three blocks, 5, 6 and 8, so the result is 8. A size of 0 gives the start itself.
int TerminalTemplateLastBlock(int start, int size) {
    int block = start;
    int remaining = CardDataBlocksFor(size);
    int last = start;
    while (remaining > 0) {
        if (!IsTerminalTrailer(block)) {
            last = block;
            --remaining;
        }
        ++block;
    }
    return last;
}

bool MifareConfig::FitsCard() const {
    const std::uint32_t count = TemplateCount();
    const std::uint32_t size = TemplateSize();
    const std::uint32_t header = HeaderBlock();
    // These limits come first so that the casts to int and the block walk below get only small
    // numbers.
    if (count > kMaxTemplates || size > kMaxTemplateSize || header > 255) {
        return false;
    }
    const int h = static_cast<int>(header);
    // A header at block 4 passes with blocks 4, 5 and 6; one at block 5 fails because block 7 is a
    // trailer.
    if (IsTerminalTrailer(h) || IsTerminalTrailer(h + 1) || IsTerminalTrailer(h + 2) ||
        TerminalSectorOf(h) != TerminalSectorOf(h + 2)) {
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t start = TemplateStart(static_cast<int>(i));
        if (start > 255 || TerminalTemplateLastBlock(static_cast<int>(start), static_cast<int>(size)) > 255) {
            return false;
        }
    }
    return true;
}
