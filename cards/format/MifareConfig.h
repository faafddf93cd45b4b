// The 128-byte Mifare configuration block of terminals and Quillet Plus readers, which is also the
// layout of the terminal card format. Words are unsigned 32-bit little-endian at these offsets:
//   4 option word 1 (non-zero: Mifare cards not used)   8 option word 2 (0: templates on the card)
//   16 use the secondary site key (0/1)                 40 header block
//   44 template count (0-4)                             48 template size in bytes
//   52, 56, 60, 64 start blocks of templates 1-4
// Every other byte is carried unchanged.
#pragma once

#include <array>
#include <cstdint>

class MifareConfig {
  public:
    static constexpr std::size_t kSize = 128;
    static constexpr int kMaxTemplates = 4;
    // Card buffers hold 384 bytes: a template and its two CRC bytes.
    static constexpr int kMaxTemplateSize = 382;

    enum Offset : std::size_t {
        kOptionWord1 = 4,
        kOptionWord2 = 8,
        kUseSecondaryKey = 16,
        kHeaderBlock = 40,
        kTemplateCount = 44,
        kTemplateSize = 48,
        kTemplateStart = 52,
    };

    MifareConfig() = default;
    explicit MifareConfig(const std::uint8_t* block);

    std::uint32_t Word(std::size_t offset) const;
    void SetWord(std::size_t offset, std::uint32_t value);

    std::uint32_t OptionWord1() const { return Word(kOptionWord1); }
    std::uint32_t OptionWord2() const { return Word(kOptionWord2); }
    std::uint32_t UseSecondaryKey() const { return Word(kUseSecondaryKey); }
    std::uint32_t HeaderBlock() const { return Word(kHeaderBlock); }
    std::uint32_t TemplateCount() const { return Word(kTemplateCount); }
    std::uint32_t TemplateSize() const { return Word(kTemplateSize); }
    // Start block of template i (0-3); 0 for any other index.
    std::uint32_t TemplateStart(int i) const;
    void SetTemplateStart(int i, std::uint32_t block);

    // True when a card in this layout fits the 384-byte template buffers and the card's blocks:
    // at most 4 templates of at most 382 bytes, the three header blocks in one sector, and every
    // counted template within block 255.
    bool FitsCard() const;

    const std::uint8_t* data() const { return m_block.data(); }
    std::uint8_t* data() { return m_block.data(); }
    const std::array<std::uint8_t, kSize>& bytes() const { return m_block; }

  private:
    std::array<std::uint8_t, kSize> m_block{};
};

// The last block a terminal-format template of `size` bytes starting at `start` occupies (trailers
// skipped, a start on a trailer moved to the next block).
int TerminalTemplateLastBlock(int start, int size);
// Whether the two CRC bytes of a template of `size` bytes fit in its last block (they do for every
// size but those leaving 0 or 1 spare bytes, such as 336).
constexpr bool TerminalTemplateHasCrc(int size) { return size % 16 != 0 && size % 16 != 15; }
