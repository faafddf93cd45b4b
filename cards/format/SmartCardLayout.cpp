/*
 * Checks and stores the card layout, and turns it back into its 7-byte form. Parse tests the whole
 * form before it changes a layout field, using ReaderAreaFits for both template areas; only then
 * does it set the valid mark.
 */
#include "SmartCardLayout.h"

#include "CardGeometry.h"

bool ReaderAreaFits(int start, int count) {
    // Tested before the start block, so an unused area may carry any start.
    if (count == 0) {
        return true;
    }
    if (count < 0 || count > CSmartCardLayout::kMaxAreaBlocks || start < 0) {
        return false;
    }
    int block = start;
    // Trailers advance block but not written: 22 blocks from 5 skip the seven trailers 7 to 31 and
    // end at 33.
    for (int written = 0; written < count; ++block) {
        if (block > CSmartCardLayout::kLastLayoutBlock) {
            return false;
        }
        if (!IsReaderTrailer(block)) {
            ++written;
        }
    }
    return true;
}

// An option word of 2 gives m_nOption0 = 0 and m_nOption1 = 1.
CSmartCardLayout::CSmartCardLayout(unsigned optionWord)
    : m_nOption0(static_cast<std::uint8_t>(optionWord & 1)), m_nOption1(static_cast<std::uint8_t>((optionWord >> 1) & 1)) {}

CSmartCardLayout::CSmartCardLayout(unsigned optionWord, const std::uint8_t* form) : CSmartCardLayout(optionWord) {
    Parse(form);
}

bool CSmartCardLayout::Parse(const std::uint8_t* form) {
    m_nValidMark = 0;
    if (form == nullptr) {
        return false;
    }
    const int size = form[0] | (form[1] << 8);
    if (size < kMinTemplateSize || size > kMaxTemplateSize) {
        return false;
    }
    const int header = form[2];
    if (header > kLastLayoutBlock || IsReaderTrailer(header)) {
        return false;
    }
    if (!ReaderAreaFits(form[3], form[4]) || !ReaderAreaFits(form[5], form[6])) {
        return false;
    }
    m_nTemplateSize = static_cast<std::uint16_t>(size);
    m_nHeaderBlock = form[2];
    m_nTemplate1Start = form[3];
    m_nTemplate1Count = form[4];
    m_nTemplate2Start = form[5];
    m_nTemplate2Count = form[6];
    m_nValidMark = kValidMark;
    return true;
}

// Gives the fields as they stand, with or without the valid mark.
SmartCardLayoutForm CSmartCardLayout::ToForm() const {
    return {static_cast<std::uint8_t>(m_nTemplateSize & 0xFF),
            static_cast<std::uint8_t>(m_nTemplateSize >> 8),
            m_nHeaderBlock,
            m_nTemplate1Start,
            m_nTemplate1Count,
            m_nTemplate2Start,
            m_nTemplate2Count};
}

SmartCardLayoutForm CSmartCardLayout::DefaultForm() { return {350 & 0xFF, 350 >> 8, 4, 5, 22, 34, 22}; }
