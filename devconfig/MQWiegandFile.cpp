/*
 * Turns the reader's Wiegand record into a file and back, with CWiegandFormatData as the step
 * between the record's 32-bit words and the 200-byte image. Saving packs the format into the
 * module's byte form, builds the image from it, then adds fixed values, pulse timing, options and
 * fail ID before writing. Loading reads the version word, the image and the ABA words, checks the
 * image, and unpacks it into a copy that replaces the caller's record only at the end. Both
 * directions must agree on the word numbers in mqw and on the pass-through and custom body
 * layouts.
 */
#include "devconfig/MQWiegandFile.h"

#include "core/wiegand/WiegandFormatData.h"

#include <algorithm>
#include <array>

namespace {

// The fail-ID flag is the single byte at 191 and the ID takes bytes 192 to 195, low byte first;
// UnpackWiegandFormat reads both straight from the image.
constexpr size_t kMQWiegandFailFlagOffset = 191;
constexpr size_t kMQWiegandFailIdOffset = 192;

void MQWiegandPut32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// Splitting the value by shifts keeps the file little-endian whatever the host's byte order: 0x20
// is written as 20 00 00 00.
bool MQWiegandWrite32(std::FILE* file, uint32_t v) {
    const std::array<uint8_t, 4> b{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                   static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    return std::fwrite(b.data(), 1, b.size(), file) == b.size();
}

bool MQWiegandRead32(std::FILE* file, int32_t& v) {
    std::array<uint8_t, 4> b{};
    if (std::fread(b.data(), 1, b.size(), file) != b.size()) {
        return false;
    }
    // Each byte is widened to uint32_t before its shift, because a byte of 0x80 or more shifted by
    // 24 as a plain int would reach the sign bit. After a short read v keeps its old value.
    v = static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                             uint32_t(b[3]) << 24);
    return true;
}

bool MQWiegandHasMark(const CWiegandFormatData& data) {
    const auto& image = data.GetImage();
    return image[0] == 0x1F && image[1] == 0x1F && image[2] == 0x1F && image[3] == 0x1F;
}

// An image without the mark is checked here: its counts and bit positions must fit the record.
bool MQWiegandUnmarkedFits(const CWiegandFormatData& data) {
    if (data.GetTotalBits() > CWiegandFormatData::kMaxTotalBits || data.GetFieldCount() > kWiegandMaxFields ||
        data.GetParityCount() > kWiegandMaxParities) {
        return false;
    }
    for (int j = 0; j < data.GetFieldCount(); ++j) {
        const CWiegandFormatData::Field f = data.GetField(j);
        // A field may end exactly at the last cell: start 40 with length 24 gives 64 and fits,
        // start 41 gives 65 and is refused. A parity position is an index, so 63 is the last one
        // accepted.
        if (f.start + f.length > kWiegandCells) {
            return false;
        }
    }
    for (int k = 0; k < data.GetParityCount(); ++k) {
        if (data.GetParity(k).position >= kWiegandCells) {
            return false;
        }
    }
    return true;
}

} // namespace

std::vector<uint8_t> BuildDeviceByteForm(const WiegandSettings& settings) {
    std::vector<uint8_t> form;
    const CWiegandRecord record(reinterpret_cast<uint8_t*>(const_cast<WiegandSettings*>(&settings)),
                                WiegandLayout::Settings());
    const int kind = record.Kind();
    if (kind != kWiegandPassThrough && kind != kWiegandCustom) {
        return form;
    }
    form.push_back(static_cast<uint8_t>(record.TotalBits()));
    const int fields = record.FieldCount();
    form.push_back(static_cast<uint8_t>(fields));
    for (int j = 0; j < fields; ++j) {
        form.push_back(static_cast<uint8_t>(record.FieldStart(j)));
        form.push_back(static_cast<uint8_t>(record.FieldLength(j)));
    }
    if (kind == kWiegandPassThrough) {
        form.push_back(0);
        return form;
    }
    const int parities = record.ParityCount();
    form.push_back(static_cast<uint8_t>(parities));
    // Each parity entry takes ten bytes, its 64-bit mask going out as two halves, low half first.
    // A custom format with 2 fields and 2 parity entries needs 1 + 1 + 4 + 1 + 20 = 27 bytes, or
    // 29 with the ID mask.
    for (int k = 0; k < parities; ++k) {
        form.push_back(static_cast<uint8_t>(record.ParityType(k)));
        form.push_back(static_cast<uint8_t>(record.ParityPosition(k)));
        const uint64_t mask = record.ParityMask(k);
        MQWiegandPut32(form, static_cast<uint32_t>(mask));
        MQWiegandPut32(form, static_cast<uint32_t>(mask >> 32));
    }
    const auto idMask = static_cast<uint16_t>(record.Word(3));
    if (idMask != 0) {
        form.push_back(static_cast<uint8_t>(idMask));
        form.push_back(static_cast<uint8_t>(idMask >> 8));
    }
    return form;
}

size_t SaveWiegandFile(std::FILE* file, const WiegandSettings& settings) {
    if (file == nullptr) {
        return 0;
    }
    const int32_t* w = settings.words;
    const std::vector<uint8_t> form = BuildDeviceByteForm(settings);
    CWiegandFormatData data(w[mqw::kKind], form.data(), form.size());
    for (int j = 0; j < kWiegandMaxFields; ++j) {
        // The last argument is the opposite of the record's flag: a flag word of 0 passes true.
        // The fail ID below goes through the same call with the same inversion.
        data.SetAltValue(j, static_cast<uint32_t>(w[mqw::kFixedValue + j]), w[mqw::kFixedFlag + j] == 0);
    }
    // Negative pulse words are raised to 0 first, since the cast to unsigned would turn -1 into a
    // huge value.
    data.SetPulseTiming(static_cast<unsigned>(std::max(w[mqw::kPulseWidth], 0)),
                        static_cast<unsigned>(std::max(w[mqw::kPulseInterval], 0)));
    data.SetOptionFlags(static_cast<uint8_t>(
        (w[mqw::kUseFailId] != 0 ? CWiegandFormatData::kOptionSendFailId : 0) |
        (w[mqw::kInvertParity] != 0 ? CWiegandFormatData::kOptionInvertParityOnFail : 0)));
    data.SetAltValue(CWiegandFormatData::kFailIdIndex, static_cast<uint32_t>(w[mqw::kFailId]),
                     w[mqw::kUseFailId] == 0);

    // The version word goes in last, so that a file cut short never looks complete.
    const long start = std::ftell(file);
    // The start position is remembered because the file need not begin at offset 0, and a 0 holds
    // the version word's place until everything after it has been written.
    if (start < 0 || !MQWiegandWrite32(file, 0) || data.WriteToFile(file) != CWiegandFormatData::kImageSize ||
        !MQWiegandWrite32(file, static_cast<uint32_t>(w[mqw::kAbaFlag])) ||
        !MQWiegandWrite32(file, static_cast<uint32_t>(w[mqw::kAbaDigits]))) {
        return 0;
    }
    if (std::fseek(file, start, SEEK_SET) != 0 || !MQWiegandWrite32(file, kMQWiegandFileVersion) ||
        std::fseek(file, 0, SEEK_END) != 0) {
        return 0;
    }
    return kMQWiegandFileSize - 4;
}

void UnpackWiegandFormat(const CWiegandFormatData& data, WiegandSettings& settings) {
    int32_t* w = settings.words;
    const bool marked = MQWiegandHasMark(data);
    const int kind = data.GetKind();
    // Clearing words 2 to 60 drops the old format's fields and parity entries. For a kind other
    // than the two handled below they stay 0.
    std::fill(w + mqw::kBodyFirst, w + mqw::kBodyLast + 1, 0);
    w[mqw::kKind] = kind;
    w[mqw::kTotal] = data.GetTotalBits();
    const int fields = std::min(data.GetFieldCount(), kWiegandMaxFields);
    if (kind == kWiegandPassThrough) {
        w[2] = fields;
        for (int j = 0; j < fields; ++j) {
            w[3 + 2 * j] = data.GetField(j).start;
            w[4 + 2 * j] = data.GetField(j).length;
        }
    } else if (kind == kWiegandCustom) {
        // Word 3 holds the ID mask here, so the field words start one later than for pass-through:
        // field 0 uses words 4 and 5, field 11 uses 26 and 27, just before the parity count in 28.
        w[2] = fields;
        w[3] = data.GetIdFieldMask();
        for (int j = 0; j < fields; ++j) {
            w[4 + 2 * j] = data.GetField(j).start;
            w[5 + 2 * j] = data.GetField(j).length;
        }
        const int parities = std::min(data.GetParityCount(), kWiegandMaxParities);
        w[28] = parities;
        for (int k = 0; k < parities; ++k) {
            const CWiegandFormatData::ParityEntry p = data.GetParity(k);
            // Position comes before type here, the reverse of the byte form. Entry 7 ends at word
            // 32 + 28 = 60, which is kBodyLast, so eight entries fill the body exactly.
            w[29 + 4 * k] = p.position;
            w[30 + 4 * k] = p.type;
            w[31 + 4 * k] = static_cast<int32_t>(static_cast<uint32_t>(p.mask));
            w[32 + 4 * k] = static_cast<int32_t>(static_cast<uint32_t>(p.mask >> 32));
        }
    }
    for (int j = 0; j < kWiegandMaxFields; ++j) {
        const CWiegandFormatData::Field f = data.GetField(j);
        // All slots are visited whatever the field count. A slot without a fixed value only has
        // its flag cleared; its value word keeps what the record held before.
        w[mqw::kFixedFlag + j] = f.hasFixedValue ? 1 : 0;
        if (f.hasFixedValue) {
            w[mqw::kFixedValue + j] = static_cast<int32_t>(f.fixedValue);
        }
    }
    const auto& image = data.GetImage();
    w[mqw::kUseFailId] = image[kMQWiegandFailFlagOffset] != 0 ? 1 : 0;
    w[mqw::kFailId] = static_cast<int32_t>(uint32_t(image[kMQWiegandFailIdOffset]) |
                                           uint32_t(image[kMQWiegandFailIdOffset + 1]) << 8 |
                                           uint32_t(image[kMQWiegandFailIdOffset + 2]) << 16 |
                                           uint32_t(image[kMQWiegandFailIdOffset + 3]) << 24);
    if (marked) {
        w[mqw::kInvertParity] = data.HasOption(CWiegandFormatData::kOptionInvertParityOnFail) ? 1 : 0;
    }
    int width = 0;
    int interval = 0;
    data.GetPulseTiming(width, interval);
    w[mqw::kPulseWidth] = width;
    w[mqw::kPulseInterval] = interval;
}

bool LoadWiegandFile(std::FILE* file, WiegandSettings& settings) {
    if (file == nullptr) {
        return false;
    }
    int32_t version = 0;
    if (!MQWiegandRead32(file, version)) {
        return false;
    }
    CWiegandFormatData data(CWiegandFormatData::kStandard26);
    size_t counter = 0;
    if (!data.ReadFromFile(file, counter)) {
        return false;
    }
    int32_t abaFlag = 0;
    int32_t abaDigits = 0;
    // A version 17 file ends after the image, so nothing more is read and both values stay 0,
    // which selects output mode 2 below.
    if (version != kMQWiegandOldFileVersion &&
        (!MQWiegandRead32(file, abaFlag) || !MQWiegandRead32(file, abaDigits))) {
        return false;
    }
    if (!MQWiegandHasMark(data) && !MQWiegandUnmarkedFits(data)) {
        return false;
    }
    // Starting from the caller's record keeps the words a file does not carry, such as
    // mqw::kInput. The checks that can refuse the file are all above this line.
    WiegandSettings loaded = settings;
    UnpackWiegandFormat(data, loaded);
    loaded.words[mqw::kAbaFlag] = abaFlag;
    if (abaFlag != 0) {
        loaded.words[mqw::kOutputMode] = 3;
        loaded.words[mqw::kAbaDigits] = abaDigits;
    } else {
        loaded.words[mqw::kOutputMode] = 2;
        loaded.words[mqw::kAbaDigits] = 0;
    }
    settings = loaded;
    return true;
}
