/*
 * Keeps one Wiegand format as raw image bytes and turns user IDs into frame cells and back. Build
 * fills the image from the built-in layout or a parsed byte form, ReadFromFile takes it whole from
 * a file, and both replace the current image only after their checks pass. The mark in the first
 * four bytes tells EncodeID, ExtractID and Encode that counts and positions are within limits, so
 * they index without further tests. SetBits fills the input cells, read by PackBits and by
 * EncodeID with keep; EncodeID and UnpackBits share the output cells, each overwriting the other's
 * result.
 */
#include "core/wiegand/WiegandFormatData.h"

#include <algorithm>

namespace {

using Image = CWiegandFormatData::Image;
using Cells = CWiegandFormatData::Cells;

// The header's inline getters use some of these offsets as plain numbers (4, 5, 6, 10, 108), so a
// change is needed in both places. The tables are packed: 12 + 12 x 8 = 108 is the parity count,
// 109 + 8 x 10 = 189 the ID-field mask.
constexpr std::size_t kMarkOffset = 0;
constexpr std::size_t kKindOffset = 4;
constexpr std::size_t kTotalBitsOffset = 5;
constexpr std::size_t kIdBitsOffset = 6;
constexpr std::size_t kPulseWidthOffset = 7;
constexpr std::size_t kPulseIntervalOffset = 8;
constexpr std::size_t kFieldCountOffset = 10;
constexpr std::size_t kFieldsOffset = 12;
constexpr std::size_t kFieldSize = 8;
constexpr std::size_t kParityCountOffset = 108;
constexpr std::size_t kParitiesOffset = 109;
constexpr std::size_t kParitySize = 10;
constexpr std::size_t kIdFieldMaskOffset = 189;
constexpr std::size_t kFailIdFlagOffset = 191;
constexpr std::size_t kFailIdOffset = 192;
constexpr std::size_t kOptionFlagsOffset = 198;

// Offsets inside a field entry and a parity entry.
constexpr std::size_t kFieldStart = 0;
constexpr std::size_t kFieldLength = 1;
constexpr std::size_t kFieldFixedFlag = 2;
constexpr std::size_t kFieldFixedValue = 4;
constexpr std::size_t kParityType = 0;
constexpr std::size_t kParityPosition = 1;
constexpr std::size_t kParityMask = 2;

// Goes from the highest byte down: the bytes 34 12 give 0x12, then 0x1234. At most 8 bytes fit the
// result.
std::uint64_t GetLe(const std::uint8_t* p, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = (value << 8) | p[i];
    }
    return value;
}

void PutLe(std::uint8_t* p, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// There is no range check: i must stay below kMaxFields, as entry 12 would already be the parity
// count.
std::uint8_t* FieldAt(Image& image, int i) {
    return image.data() + kFieldsOffset + kFieldSize * i;
}
const std::uint8_t* FieldAt(const Image& image, int i) {
    return image.data() + kFieldsOffset + kFieldSize * i;
}
std::uint8_t* ParityAt(Image& image, int k) {
    return image.data() + kParitiesOffset + kParitySize * k;
}
const std::uint8_t* ParityAt(const Image& image, int k) {
    return image.data() + kParitiesOffset + kParitySize * k;
}

// Where the fixed-value flag and the fixed value of `index` lie in the image: one of the first
// `fieldCount` fields, or the fail-ID slot. False for any other index.
bool FixedValueOffsets(int index, int fieldCount, std::size_t& flag, std::size_t& stored) {
    if (index == CWiegandFormatData::kFailIdIndex) {
        flag = kFailIdFlagOffset;
        stored = kFailIdOffset;
    } else if (index >= 0 && index < std::min(fieldCount, CWiegandFormatData::kMaxFields)) {
        // The count byte of an unmarked image read from a file is unchecked and may be up to 255;
        // the clamp keeps the offsets inside the field table.
        const std::size_t field = kFieldsOffset + kFieldSize * index;
        flag = field + kFieldFixedFlag;
        stored = field + kFieldFixedValue;
    } else {
        return false;
    }
    return true;
}

bool HasMark(const Image& image) {
    return GetLe(image.data() + kMarkOffset, 4) == CWiegandFormatData::kValidMark;
}

std::uint16_t IdFieldMask(const Image& image) {
    return static_cast<std::uint16_t>(GetLe(image.data() + kIdFieldMaskOffset, 2));
}

// Sum of the lengths of the ID fields among the first `count` fields.
int SumIdBits(const Image& image, int count) {
    const std::uint16_t mask = IdFieldMask(image);
    int sum = 0;
    for (int i = 0; i < count; ++i) {
        if (mask & (1u << i)) {
            sum += FieldAt(image, i)[kFieldLength];
        }
    }
    return sum;
}

// True when every count, field and parity entry of a marked image lies within the limits, and the
// ID bits agree with the ID fields: what EncodeID, ExtractID and Encode rely on.
bool IsSound(const Image& image) {
    const int kind = image[kKindOffset];
    const int total = image[kTotalBitsOffset];
    const int fields = image[kFieldCountOffset];
    const int parities = image[kParityCountOffset];
    if (kind < CWiegandFormatData::kStandard26 || kind > CWiegandFormatData::kCustom ||
        total > CWiegandFormatData::kMaxTotalBits || fields > CWiegandFormatData::kMaxFields ||
        parities > CWiegandFormatData::kMaxParities) {
        return false;
    }
    for (int i = 0; i < fields; ++i) {
        const std::uint8_t* f = FieldAt(image, i);
        // Both bytes widen to int before the addition, so start 250 with length 10 gives 260 and
        // is refused instead of wrapping to 4.
        if (f[kFieldLength] > CWiegandFormatData::kMaxFieldBits || f[kFieldStart] + f[kFieldLength] > total) {
            return false;
        }
    }
    for (int k = 0; k < parities; ++k) {
        if (ParityAt(image, k)[kParityPosition] >= total) {
            return false;
        }
    }
    // EncodeID subtracts the field lengths from the stored ID bits; too small a stored number
    // would make its shift negative.
    return SumIdBits(image, fields) == image[kIdBitsOffset];
}

// Only the stored fixed values go back to 0, the flags stay. A field 0 whose flag was set still
// has a fixed value afterwards, now 0.
void FillStandard26(Image& image) {
    image[kKindOffset] = CWiegandFormatData::kStandard26;
    image[kTotalBitsOffset] = 26;
    image[kIdBitsOffset] = 16;
    image[kFieldCountOffset] = 2;
    // Field 0: the facility code, bits 1-8; field 1: the user ID, bits 9-24.
    const std::uint8_t layout[2][2] = {{1, 8}, {9, 16}};
    for (int i = 0; i < 2; ++i) {
        std::uint8_t* f = FieldAt(image, i);
        f[kFieldStart] = layout[i][0];
        f[kFieldLength] = layout[i][1];
        PutLe(f + kFieldFixedValue, 0, 4);
    }
    // Bit 1 alone: field 1 carries the user ID, and field 0 is filled from its fixed value if it
    // has one.
    PutLe(image.data() + kIdFieldMaskOffset, 0x0002, 2);
    image[kParityCountOffset] = 2;
    // Even parity at bit 0 over bits 1-12, odd parity at bit 25 over bits 13-24.
    std::uint8_t* p = ParityAt(image, 0);
    p[kParityType] = 0;
    p[kParityPosition] = 0;
    PutLe(p + kParityMask, 0x1FFE, 8);
    p = ParityAt(image, 1);
    p[kParityType] = 1;
    p[kParityPosition] = 25;
    PutLe(p + kParityMask, 0x1FFE000, 8);
}

// Writes into the image while reading, so a refusal can leave it half filled; Build passes a
// scratch copy and drops it then. Each size test comes before the bytes it covers are read, which
// keeps pos at or below size and the unsigned size - pos from wrapping.
bool ParseByteForm(int kind, const std::uint8_t* form, std::size_t size, Image& image) {
    if (form == nullptr || size < 2) {
        return false;
    }
    std::size_t pos = 0;
    const int total = form[pos++];
    if (total > CWiegandFormatData::kMaxTotalBits) {
        return false;
    }
    image[kKindOffset] = static_cast<std::uint8_t>(kind);
    image[kTotalBitsOffset] = static_cast<std::uint8_t>(total);

    const int fields = form[pos++];
    if (fields > CWiegandFormatData::kMaxFields || size - pos < 2u * fields) {
        return false;
    }
    image[kFieldCountOffset] = static_cast<std::uint8_t>(fields);
    for (int i = 0; i < fields; ++i) {
        const int start = form[pos++];
        const int length = form[pos++];
        if (length > CWiegandFormatData::kMaxFieldBits || start + length > total) {
            return false;
        }
        std::uint8_t* f = FieldAt(image, i);
        f[kFieldStart] = static_cast<std::uint8_t>(start);
        f[kFieldLength] = static_cast<std::uint8_t>(length);
        PutLe(f + kFieldFixedValue, 0, 4); // the fixed-value flag stays as it is
    }

    if (kind == CWiegandFormatData::kPassThrough) {
        // This form has no mask of its own: every field belongs to the ID. Three fields give (1 <<
        // 3) - 1 = 7, bits 0 to 2.
        PutLe(image.data() + kIdFieldMaskOffset, (1u << fields) - 1, 2);
        image[kParityCountOffset] = 0;
    } else {
        if (size - pos < 1) {
            return false;
        }
        const int parities = form[pos++];
        if (parities > CWiegandFormatData::kMaxParities || size - pos < 10u * parities) {
            return false;
        }
        image[kParityCountOffset] = static_cast<std::uint8_t>(parities);
        for (int k = 0; k < parities; ++k) {
            const int type = form[pos++];
            const int position = form[pos++];
            if (position >= total) {
                return false;
            }
            std::uint8_t* p = ParityAt(image, k);
            p[kParityType] = static_cast<std::uint8_t>(type);
            p[kParityPosition] = static_cast<std::uint8_t>(position);
            // The mask is little-endian in the form as in the image, so its bytes go over
            // unchanged.
            std::copy(form + pos, form + pos + 8, p + kParityMask);
            pos += 8;
        }
        // Some writers leave out an ID-field mask of 0; a single trailing byte is a cut form.
        std::uint16_t mask = 0;
        if (size - pos >= 2) {
            mask = static_cast<std::uint16_t>(GetLe(form + pos, 2));
        } else if (size - pos == 1) {
            return false;
        }
        PutLe(image.data() + kIdFieldMaskOffset, mask, 2);
    }

    // Up to 12 overlapping fields of 32 bits could add up to more than the byte holds.
    const int idBits = SumIdBits(image, fields);
    if (idBits > 255) {
        return false;
    }
    // A sum from 33 to 255 still builds, but EncodeID and ExtractID then refuse the format.
    image[kIdBitsOffset] = static_cast<std::uint8_t>(idBits);
    return true;
}

// Writes the low `length` bits of `value` into the cells from `start`, most significant bit first.
void PutBits(Cells& cells, int start, int length, std::uint64_t value) {
    // Length 4 and value 10 (binary 1010) give shifts 3, 2, 1, 0 and cells 1, 0, 1, 0. Higher bits
    // of the value are dropped. The caller keeps start + length within the 64 cells.
    for (int j = 0; j < length; ++j) {
        cells[start + j] = static_cast<std::uint8_t>((value >> (length - 1 - j)) & 1u);
    }
}

} // namespace

CWiegandFormatData::CWiegandFormatData(int kind, const std::uint8_t* form, std::size_t size) {
    Build(kind, form, size);
}

bool CWiegandFormatData::Build(int kind, const std::uint8_t* form, std::size_t size) {
    Image scratch = m_image;
    if (kind == kStandard26) {
        FillStandard26(scratch);
    } else if (kind == kPassThrough || kind == kCustom) {
        if (!ParseByteForm(kind, form, size, scratch)) {
            return false;
        }
    } else {
        return false;
    }
    // Set only once the whole format has been accepted, because IsValid tests nothing but this
    // mark.
    PutLe(scratch.data() + kMarkOffset, kValidMark, 4);
    m_image = scratch;
    return true;
}

bool CWiegandFormatData::IsValid() const {
    return HasMark(m_image);
}

std::size_t CWiegandFormatData::Encode(int& kind, ByteForm& out) const {
    if (!IsValid()) {
        kind = -1;
        return 0;
    }
    kind = GetKind();
    if (kind == kStandard26) {
        // No bytes here does not mean failure: kind is 1, whereas an invalid image gives -1.
        return 0;
    }
    std::size_t n = 0;
    // A marked image keeps its counts within the limits, so the longest form, 2 x 12 + 10 x 8 + 5
    // = 109 bytes, just fills the buffer.
    out[n++] = m_image[kTotalBitsOffset];
    const int fields = GetFieldCount();
    out[n++] = static_cast<std::uint8_t>(fields);
    for (int i = 0; i < fields; ++i) {
        out[n++] = FieldAt(m_image, i)[kFieldStart];
        out[n++] = FieldAt(m_image, i)[kFieldLength];
    }
    if (kind == kCustom) {
        const int parities = GetParityCount();
        out[n++] = static_cast<std::uint8_t>(parities);
        for (int k = 0; k < parities; ++k) {
            const std::uint8_t* p = ParityAt(m_image, k);
            // The ten bytes of a parity entry have the same order in image and form, so they are
            // copied in one piece.
            std::copy(p, p + kParitySize, out.begin() + n);
            n += kParitySize;
        }
        PutLe(out.data() + n, GetIdFieldMask(), 2);
        n += 2;
    }
    return n;
}

// The fail-ID slot can be set even without a format; a field index needs a field count that
// reaches it.
void CWiegandFormatData::SetAltValue(int index, std::uint32_t value, bool clear) {
    std::size_t flag = 0;
    std::size_t stored = 0;
    if (!FixedValueOffsets(index, GetFieldCount(), flag, stored)) {
        return;
    }
    if (clear) {
        m_image[flag] = 0;
    } else {
        m_image[flag] = 1;
        PutLe(m_image.data() + stored, value, 4);
    }
}

bool CWiegandFormatData::GetFieldFixedValue(int index, std::uint32_t& value) const {
    std::size_t flag = 0;
    std::size_t stored = 0;
    if (!FixedValueOffsets(index, GetFieldCount(), flag, stored) || m_image[flag] == 0) {
        // The caller's value is left untouched in this case.
        return false;
    }
    value = static_cast<std::uint32_t>(GetLe(m_image.data() + stored, 4));
    return true;
}

bool CWiegandFormatData::SetPulseTiming(unsigned width, unsigned interval) {
    if (width > 0xFF || interval > 0xFFFF) {
        return false;
    }
    // Defaults are put in when storing: after SetPulseTiming(0, 0) GetPulseTiming gives 50 and
    // 2000, not zeros.
    m_image[kPulseWidthOffset] = static_cast<std::uint8_t>(width != 0 ? width : kDefaultPulseWidth);
    PutLe(m_image.data() + kPulseIntervalOffset, interval != 0 ? interval : kDefaultPulseInterval, 2);
    return true;
}

void CWiegandFormatData::GetPulseTiming(int& width, int& interval) const {
    width = m_image[kPulseWidthOffset];
    interval = static_cast<int>(GetLe(m_image.data() + kPulseIntervalOffset, 2));
}

void CWiegandFormatData::SetOptionFlags(std::uint8_t flags) {
    m_image[kOptionFlagsOffset] = flags;
}

// Flags can be stored before there is a format, but read as unset until the image is marked.
bool CWiegandFormatData::HasOption(std::uint8_t mask) const {
    return IsValid() && (m_image[kOptionFlagsOffset] & mask) != 0;
}

void CWiegandFormatData::SetBits(const Cells& cells) {
    for (int i = 0; i < kCellCount; ++i) {
        m_input[i] = cells[i] != 0 ? 1 : 0;
    }
}

// Deals the ID out over the ID fields in index order, highest bits first, then computes parity
// over the result. In the standard format, with no fixed value and keep off, ID 5 sets cells 22
// and 24; bits 1-12 hold no ones, so cell 0 is 0, and bits 13-24 hold two, so the odd parity in
// cell 25 is 1. An ID wider than the format loses its top bits: 65541 goes out as 5.
const CWiegandFormatData::Cells* CWiegandFormatData::EncodeID(std::uint32_t userId, bool keep) {
    if (!IsValid() || GetIdBits() > kMaxIdBits) {
        return nullptr;
    }
    Cells out{};
    if (keep) {
        out = m_input;
    }
    const std::uint16_t idMask = GetIdFieldMask();
    std::uint64_t id = userId; // 64 bits wide, so that no shift below reaches the width
    int remaining = GetIdBits();
    for (int i = 0; i < GetFieldCount(); ++i) {
        const Field f = GetField(i);
        if (idMask & (1u << i)) {
            // A sound image has remaining >= length here: the ID bits are the sum of these lengths.
            const int shift = remaining - f.length;
            PutBits(out, f.start, f.length, id >> shift);
            // Keeps only the bits still to be placed. With two 8-bit ID fields and ID 0x1234, the
            // first takes 0x12 at shift 8, leaving 0x34 for the second at shift 0.
            id &= (std::uint64_t{1} << shift) - 1;
            remaining = shift;
        } else if (f.hasFixedValue) {
            PutBits(out, f.start, f.length, f.fixedValue);
        }
    }
    // Must follow the field loop, since parity counts the finished cells. Entries run in index
    // order, so a later mask may cover an earlier parity cell and counts its new value.
    for (int k = 0; k < GetParityCount(); ++k) {
        const ParityEntry p = GetParity(k);
        int ones = 0;
        for (int j = 0; j < kCellCount; ++j) {
            if (((p.mask >> j) & 1u) && out[j] != 0) {
                ++ones;
            }
        }
        // Parity types other than even and odd are not produced by any editor; they leave their cell.
        if (p.type == 0) {
            out[p.position] = static_cast<std::uint8_t>(ones % 2);
        } else if (p.type == 1) {
            out[p.position] = static_cast<std::uint8_t>(1 - ones % 2);
        }
    }
    // The pointer returned leads to this member, so the next EncodeID or UnpackBits changes what
    // the caller sees through it.
    m_output = out;
    return &m_output;
}

// Reverses EncodeID by appending the ID fields' cells in the same order: cells 22 and 24 of a
// standard frame give 5. Parity and fixed values are not looked at, and a format without ID fields
// gives 0.
std::optional<std::uint32_t> CWiegandFormatData::ExtractID(const Cells& cells) const {
    if (!IsValid() || GetIdBits() > kMaxIdBits) {
        return std::nullopt;
    }
    const std::uint16_t idMask = GetIdFieldMask();
    std::uint64_t id = 0;
    for (int i = 0; i < GetFieldCount(); ++i) {
        if (idMask & (1u << i)) {
            const Field f = GetField(i);
            for (int j = 0; j < f.length; ++j) {
                id = (id << 1) | (cells[f.start + j] != 0 ? 1u : 0u);
            }
        }
    }
    // Loses nothing, because the ID fields add up to at most 32 bits here.
    return static_cast<std::uint32_t>(id);
}

// Takes the input cells, so a frame from EncodeID must first go through SetBits. With 26 total
// bits cell 0 becomes bit 25 and cell 25 bit 0; the standard frame for ID 5 (cells 22, 24, 25)
// gives 8 + 2 + 1 = 11 in low and 0 in high.
void CWiegandFormatData::PackBits(std::uint32_t& high, std::uint32_t& low) const {
    const int total = std::min(GetTotalBits(), kMaxTotalBits);
    std::uint64_t frame = 0;
    for (int i = 0; i < total; ++i) {
        if (m_input[total - 1 - i] != 0) {
            frame |= std::uint64_t{1} << i;
        }
    }
    high = static_cast<std::uint32_t>(frame >> 32);
    low = static_cast<std::uint32_t>(frame);
}

const CWiegandFormatData::Cells& CWiegandFormatData::UnpackBits(std::uint32_t high, std::uint32_t low) {
    // The clamp matters for an unmarked image, whose total-bits byte is unchecked. Frame bits from
    // the total on are ignored.
    const int total = std::min(GetTotalBits(), kMaxTotalBits);
    const std::uint64_t frame = (std::uint64_t{high} << 32) | low;
    m_output.fill(0);
    for (int i = 0; i < total; ++i) {
        m_output[total - 1 - i] = static_cast<std::uint8_t>((frame >> i) & 1u);
    }
    return m_output;
}

std::size_t CWiegandFormatData::WriteToFile(std::FILE* file) const {
    if (file == nullptr) {
        return 0;
    }
    // Writes the image with or without the mark, but not the cells. A failed write shows as a
    // count below 200.
    return std::fwrite(m_image.data(), 1, m_image.size(), file);
}

bool CWiegandFormatData::ReadFromFile(std::FILE* file, std::size_t& counter) {
    if (file == nullptr) {
        return false;
    }
    Image scratch{};
    // The file position has moved even when the result is false; a caller who wants to try again
    // must seek back.
    if (std::fread(scratch.data(), 1, scratch.size(), file) != scratch.size()) {
        return false;
    }
    // An image without the mark holds no format and is taken as it is; a marked one must be sound.
    if (HasMark(scratch) && !IsSound(scratch)) {
        return false;
    }
    m_image = scratch;
    // Added rather than assigned, so one counter can run through several reads.
    counter += kImageSize;
    return true;
}

std::uint16_t CWiegandFormatData::GetIdFieldMask() const {
    return IdFieldMask(m_image);
}

// An index outside 0-11 gives an empty field. One between the field count and 11 gives the bytes
// left there, perhaps from an earlier format, so callers go by GetFieldCount.
CWiegandFormatData::Field CWiegandFormatData::GetField(int index) const {
    Field field;
    if (index < 0 || index >= kMaxFields) {
        return field;
    }
    const std::uint8_t* f = FieldAt(m_image, index);
    field.start = f[kFieldStart];
    field.length = f[kFieldLength];
    field.hasFixedValue = f[kFieldFixedFlag] != 0;
    field.fixedValue = static_cast<std::uint32_t>(GetLe(f + kFieldFixedValue, 4));
    return field;
}

// An index outside 0-7 gives even parity at position 0 with an empty mask, which looks like a real
// entry; stay below GetParityCount.
CWiegandFormatData::ParityEntry CWiegandFormatData::GetParity(int index) const {
    ParityEntry parity;
    if (index < 0 || index >= kMaxParities) {
        return parity;
    }
    const std::uint8_t* p = ParityAt(m_image, index);
    parity.type = p[kParityType];
    parity.position = p[kParityPosition];
    parity.mask = GetLe(p + kParityMask, 8);
    return parity;
}
