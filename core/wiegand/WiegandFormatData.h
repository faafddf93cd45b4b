// The Wiegand format model: one Wiegand output format held as a 200-byte image.
//
// Plain C++ (no Qt), so that code outside the application core can use it too.
//
// Image layout (little-endian), the same bytes as stored in Wiegand files:
//   0   4  valid mark 0x1F1F1F1F
//   4   1  kind: 1 standard 26-bit, 2 pass-through, 3 custom
//   5   1  total bits (at most 64)
//   6   1  ID bits (sum of the lengths of the ID fields)
//   7   1  pulse width in microseconds (0 until set)
//   8   2  pulse interval in microseconds (0 until set)
//   10  1  field count (at most 12)
//   12+8i  field i: start bit, length (at most 32), fixed-value flag, reserved, fixed value (4)
//   108 1  parity count (at most 8)
//   109+10k parity k: type (0 even, 1 odd), bit position, mask (8, bit j = frame bit j)
//   189 2  ID-field mask (bit i set: field i belongs to the user ID)
//   191 1  fail-ID flag
//   192 4  fail ID
//   198 1  option flags (bit 0 invert the parity on failure, bit 1 send the fail ID)
//
// Frame bits are numbered from 0 (the first bit sent). Cells hold one frame bit each (0 or 1).
//
// Compact byte form (the module's Wiegand data block, the card profile value):
//   kind 1: nothing
//   kind 2: total bits, n, n x (start, length)                                   2n + 2 bytes
//   kind 3: total bits, n, n x (start, length), m, m x (type, position, mask 8),
//           ID-field mask (2)                                                    2n + 10m + 5 bytes
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

class CWiegandFormatData {
  public:
    static constexpr std::uint32_t kValidMark = 0x1F1F1F1F;
    static constexpr std::size_t kImageSize = 200;
    static constexpr int kCellCount = 64;
    static constexpr int kMaxTotalBits = 64;
    static constexpr int kMaxFields = 12;
    static constexpr int kMaxFieldBits = 32;
    static constexpr int kMaxParities = 8;
    static constexpr int kMaxIdBits = 32; // a user ID is 32 bits
    static constexpr std::size_t kMaxByteFormSize = 2 * kMaxFields + 10 * kMaxParities + 5;
    static constexpr int kFailIdIndex = 255;
    static constexpr int kDefaultPulseWidth = 50;
    static constexpr int kDefaultPulseInterval = 2000;

    enum Kind { kStandard26 = 1, kPassThrough = 2, kCustom = 3 };
    enum Option : std::uint8_t { kOptionInvertParityOnFail = 0x01, kOptionSendFailId = 0x02 };

    using Image = std::array<std::uint8_t, kImageSize>;
    using Cells = std::array<std::uint8_t, kCellCount>;
    using ByteForm = std::array<std::uint8_t, kMaxByteFormSize>;

    struct Field {
        int start = 0;
        int length = 0;
        bool hasFixedValue = false;
        std::uint32_t fixedValue = 0;
    };
    struct ParityEntry {
        int type = 0; // 0 even, 1 odd
        int position = 0;
        std::uint64_t mask = 0;
    };

    // Zeroes the image, then builds the format (see Build); a failed build leaves an invalid image.
    explicit CWiegandFormatData(int kind, const std::uint8_t* form = nullptr, std::size_t size = 0);

    // Kind 1 fills the standard 26-bit format; kinds 2 and 3 parse `size` bytes of the compact
    // byte form. The format is built on a copy of the image (what the byte form does not describe,
    // such as pulse timing, option flags and fixed-value flags, is kept) and replaces the image
    // only when it is sound; otherwise nothing changes and the result is false. A kind 3 form may
    // end before its ID-field mask, which then is 0; bytes after the form are ignored.
    bool Build(int kind, const std::uint8_t* form, std::size_t size);

    bool IsValid() const;

    // The compact byte form of the current format and its kind; -1 and nothing for an invalid image.
    std::size_t Encode(int& kind, ByteForm& out) const;

    // Index 255 is the fail ID, 0 .. field count - 1 a field's fixed value; other indexes are ignored.
    // With `clear` the flag is reset (the value stays), otherwise the flag is set and the value stored.
    void SetAltValue(int index, std::uint32_t value, bool clear);
    bool GetFieldFixedValue(int index, std::uint32_t& value) const;

    // 0 for either means its default (50 and 2000). Values that do not fit the image (width above
    // 255, interval above 65535) are refused and change nothing.
    bool SetPulseTiming(unsigned width, unsigned interval);
    void GetPulseTiming(int& width, int& interval) const;

    void SetOptionFlags(std::uint8_t flags);
    bool HasOption(std::uint8_t mask) const;

    // Copies the cells into the input cells (any non-zero cell counts as 1).
    void SetBits(const Cells& cells);

    // Lays the user ID into the output cells with fixed values and parity and returns them; the
    // output starts from the input cells when `keep` is set, else from zeros. Null (and the output
    // cells unchanged) when the image holds no format or the format's ID has more than 32 bits.
    const Cells* EncodeID(std::uint32_t userId, bool keep);

    // The user ID carried by the ID fields of the cells; none when the image holds no format or
    // the format's ID has more than 32 bits.
    std::optional<std::uint32_t> ExtractID(const Cells& cells) const;

    // The input cells as a frame number: the first frame bit is its most significant bit, bits 0-31
    // go to `low`, 32-63 to `high`. UnpackBits is the inverse into the output cells (cells from the
    // total bits on are 0).
    void PackBits(std::uint32_t& high, std::uint32_t& low) const;
    const Cells& UnpackBits(std::uint32_t high, std::uint32_t low);

    // Writes the image; the number of bytes written (200, or 0 for a null file).
    std::size_t WriteToFile(std::FILE* file) const;
    // Reads 200 bytes into a copy of the image; a short read, or an image that carries the valid
    // mark but describes no sound format, returns false and changes neither the image nor the
    // counter. On success the image is replaced and 200 is added to the counter.
    bool ReadFromFile(std::FILE* file, std::size_t& counter);

    const Image& GetImage() const { return m_image; }
    int GetKind() const { return m_image[4]; }
    int GetTotalBits() const { return m_image[5]; }
    int GetIdBits() const { return m_image[6]; }
    int GetFieldCount() const { return m_image[10]; }
    int GetParityCount() const { return m_image[108]; }
    std::uint16_t GetIdFieldMask() const;
    // Field i (0-11) and parity entry k (0-7) as they stand in the image.
    Field GetField(int index) const;
    ParityEntry GetParity(int index) const;
    const Cells& GetInputCells() const { return m_input; }
    const Cells& GetOutputCells() const { return m_output; }

  private:
    Image m_image{};
    Cells m_input{};
    Cells m_output{};
};
