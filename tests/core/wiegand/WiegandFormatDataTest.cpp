/*
 * Tests CWiegandFormatData, which describes a frame of up to 64 bits by its fields, parity entries
 * and ID-field mask. Formats come from a shared table and from byte forms written out here; models
 * built from them must give back the same byte form, 200-byte image, cells and packed words. Build
 * and ReadFromFile are expected to accept a format whole or change nothing, so several tests
 * compare the image before and after a refusal. Small helpers turn cells, byte forms and images
 * into strings and vectors that are easy to compare.
 */
#include "core/wiegand/WiegandFormatData.h"
#include "tests/core/wiegand/WiegandFormatTable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

using Cells = CWiegandFormatData::Cells;
using Bytes = std::vector<std::uint8_t>;

using wiegand_table::Entry;
using wiegand_table::Table;

// An empty form is passed as a null pointer with size 0, which is how the standard 26-bit format
// is built.
CWiegandFormatData Build(const wiegand_table::Format& f) {
    return CWiegandFormatData(f.kind, f.form.empty() ? nullptr : f.form.data(), f.form.size());
}

// Character 0 goes to cell 0, the first bit of the frame, and cells past the string stay 0. The
// string must not be longer than the cell array, as the index is not checked.
Cells CellsOf(const std::string& bits) {
    Cells cells{};
    for (std::size_t i = 0; i < bits.size(); ++i) {
        cells[i] = bits[i] == '1' ? 1 : 0;
    }
    return cells;
}

std::string BitsOf(const Cells& cells, int total) {
    std::string bits;
    for (int i = 0; i < total; ++i) {
        bits += cells[i] ? '1' : '0';
    }
    return bits;
}

// Encode fills a fixed-size array and returns the length used, and only that part is copied.
// Without a valid format the result is empty and kind becomes -1.
Bytes Encoded(const CWiegandFormatData& model, int& kind) {
    CWiegandFormatData::ByteForm out{};
    const std::size_t n = model.Encode(kind, out);
    return Bytes(out.begin(), out.begin() + n);
}

Bytes ImageOf(const CWiegandFormatData& model) {
    return Bytes(model.GetImage().begin(), model.GetImage().end());
}

// A temporary file holding the given bytes, positioned at its start.
struct MemFile {
    // A file from tmpfile is removed when it is closed. Writing leaves the position at the end,
    // hence the rewind. If tmpfile fails, the pointer stays null.
    explicit MemFile(const Bytes& bytes) : file(std::tmpfile()) {
        if (file != nullptr) {
            if (!bytes.empty()) {
                std::fwrite(bytes.data(), 1, bytes.size(), file);
            }
            std::rewind(file);
        }
    }
    ~MemFile() {
        if (file != nullptr) {
            std::fclose(file);
        }
    }
    // A copy would close the same FILE twice.
    MemFile(const MemFile&) = delete;
    MemFile& operator=(const MemFile&) = delete;
    std::FILE* file = nullptr;
};

// The standard 26-bit format as a custom byte form, 2 fields and 2 parity entries (29 bytes).
const Bytes kCustom26 = {0x1A, 0x02, 0x01, 0x08, 0x09, 0x10, 0x02, 0x00, 0x00, 0xFE,
                         0x1F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x19, 0x00,
                         0xE0, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00};

// 26 bits, no fields, 9 even parity entries at bit 0 and a mask: complete but for the count.
Bytes NineParities() {
    // The length agrees with the count, 3 + 9 x 10 + 2 = 95 bytes, so the form is not refused for
    // being cut short.
    Bytes form = {26, 0, 9};
    for (int k = 0; k < 9; ++k) {
        form.insert(form.end(), {0, 0, 0xFE, 0x1F, 0, 0, 0, 0, 0, 0});
    }
    form.insert(form.end(), {0, 0});
    return form;
}

// ----- the shared table ---------------------------------------------------------------------------

TEST(WiegandFormatTable, BuildDescribesEachFormatAndEncodesItsByteForm) {
    ASSERT_FALSE(Table().empty());
    for (const auto& f : Table()) {
        SCOPED_TRACE(f.name);
        const CWiegandFormatData model = Build(f);
        ASSERT_TRUE(model.IsValid());
        EXPECT_EQ(model.GetKind(), f.kind);
        EXPECT_EQ(model.GetTotalBits(), f.totalBits);
        EXPECT_EQ(model.GetIdBits(), f.idBits);
        EXPECT_EQ(model.GetIdFieldMask(), f.idMask);
        ASSERT_EQ(model.GetFieldCount(), static_cast<int>(f.fields.size()));
        for (std::size_t i = 0; i < f.fields.size(); ++i) {
            EXPECT_EQ(model.GetField(static_cast<int>(i)).start, f.fields[i].start) << "field " << i;
            EXPECT_EQ(model.GetField(static_cast<int>(i)).length, f.fields[i].length) << "field " << i;
        }
        ASSERT_EQ(model.GetParityCount(), static_cast<int>(f.parities.size()));
        for (std::size_t k = 0; k < f.parities.size(); ++k) {
            const auto p = model.GetParity(static_cast<int>(k));
            EXPECT_EQ(p.type, f.parities[k].type) << "parity " << k;
            EXPECT_EQ(p.position, f.parities[k].position) << "parity " << k;
            EXPECT_EQ(p.mask, f.parities[k].mask) << "parity " << k;
        }
        // The kind is returned apart from the bytes because the byte form does not contain it.
        int kind = 0;
        EXPECT_EQ(Encoded(model, kind), f.form);
        EXPECT_EQ(kind, f.kind);
        if (!f.image.empty()) {
            EXPECT_EQ(ImageOf(model), f.image);
        }
    }
}

TEST(WiegandFormatTable, SamplesEncodeAndExtractBothWays) {
    for (const auto& f : Table()) {
        for (const auto& s : f.samples) {
            SCOPED_TRACE(f.name + ", table line " + std::to_string(s.line));
            CWiegandFormatData model = Build(f);
            // Fixed values have to be in the model before EncodeID, which puts them in their
            // fields and computes the parities over them.
            for (const auto& fv : s.fixedValues) {
                model.SetAltValue(fv.field, fv.value, false);
            }
            const Cells* out = model.EncodeID(s.id, false);
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(BitsOf(*out, f.totalBits), s.bits);
            // With false, EncodeID starts from empty cells, so nothing may remain beyond the
            // frame.
            for (int i = f.totalBits; i < CWiegandFormatData::kCellCount; ++i) {
                EXPECT_EQ((*out)[i], 0) << "cell " << i;
            }
            EXPECT_EQ(model.ExtractID(CellsOf(s.bits)), s.id);

            // The frame travels as two words and comes back unchanged.
            model.SetBits(CellsOf(s.bits));
            std::uint32_t high = 0, low = 0;
            model.PackBits(high, low);
            EXPECT_EQ(BitsOf(model.UnpackBits(high, low), f.totalBits), s.bits);
        }
    }
}

TEST(WiegandFormatTable, FormatsWithIdsBeyond32BitsAreKeptButNotEncoded) {
    // Counts the formats tried, so the test cannot pass by finding none.
    int wide = 0;
    for (const auto& f : Table()) {
        if (f.idBits <= 32) {
            continue;
        }
        ++wide;
        SCOPED_TRACE(f.name);
        CWiegandFormatData model = Build(f);
        ASSERT_TRUE(model.IsValid());
        // Puts a pattern in the output cells, so that a refused EncodeID that still wrote to them
        // would show.
        model.UnpackBits(0x12345678, 0x9ABCDEF0);
        const Cells before = model.GetOutputCells();
        EXPECT_EQ(model.EncodeID(1, false), nullptr);
        EXPECT_EQ(model.GetOutputCells(), before);
        EXPECT_FALSE(model.ExtractID(Cells{}).has_value());
    }
    EXPECT_GT(wide, 0) << "the table should hold a format whose ID is wider than 32 bits";
}

TEST(WiegandFormatTable, ImagesReadFromAFileGiveBackTheByteForm) {
    for (const auto& f : Table()) {
        if (f.image.empty()) {
            continue;
        }
        SCOPED_TRACE(f.name);
        MemFile file(f.image);
        // The model already holds the standard 26-bit format, which the read has to replace. The
        // counter starts at 4 to show that a read adds 200 to it rather than setting it.
        CWiegandFormatData model(CWiegandFormatData::kStandard26);
        std::size_t counter = 4;
        ASSERT_TRUE(model.ReadFromFile(file.file, counter));
        EXPECT_EQ(counter, 204u);
        EXPECT_EQ(ImageOf(model), f.image);
        int kind = 0;
        EXPECT_EQ(Encoded(model, kind), f.form);
        EXPECT_EQ(kind, f.kind);

        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(model.WriteToFile(out), 200u);
        std::rewind(out);
        Bytes written(200);
        EXPECT_EQ(std::fread(written.data(), 1, written.size(), out), 200u);
        std::fclose(out);
        EXPECT_EQ(written, f.image);
    }
}

TEST(WiegandFormatTable, ReaderReportsTheLineOfAFault) {
    // Each text is paired with the line its fault must be reported on. Something missing is
    // reported where its absence shows: no form at the end line, no end at the last line of the
    // text. Two image bytes at offset 199 would need offset 200, one past the 200-byte image.
    const struct {
        const char* text;
        int line;
    } cases[] = {
        {"format a\nkind 1\ntotal 26\nidbits 16\nform -\nid 1 0101\nend\n", 6}, // 4 bits, not 26
        {"format a\nkind 1\ntotal 26\nidbits 16\nend\n", 5},                    // no form
        {"format a\nkind 3\nform 1A 0\n", 3},                                   // odd hex digits
        {"format a\nkind 3\nparity mixed 0 0x1\n", 3},                          // unknown parity type
        {"kind 3\n", 1},                                                        // outside an entry
        {"format a\nkind 1\n", 2},                                              // no end
        {"format a\nimage @199 0000\n", 2},                                     // beyond the image
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string path = testing::TempDir() + "wiegand_table_XXXXXX";
        // mkstemp writes the chosen name into the string in place of the six X characters, so it
        // needs a writable buffer.
        const int fd = mkstemp(path.data());
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, c.text, std::strlen(c.text)), static_cast<ssize_t>(std::strlen(c.text)));
        close(fd);
        std::vector<wiegand_table::Format> formats;
        std::string error;
        EXPECT_FALSE(wiegand_table::ReadFormatTable(path, formats, error));
        EXPECT_NE(error.find(":" + std::to_string(c.line) + ":"), std::string::npos) << error;
        std::remove(path.c_str());
    }
}

// ----- building from byte forms -------------------------------------------------------------------

TEST(WiegandFormatData, RefusedByteFormsLeaveTheFormatAsItWas) {
    // The limits are 64 total bits, 12 fields, 8 parity entries and 32 bits per field. A field at
    // 20 with 7 bits ends at 27, past 26 bits, and position 26 is outside 0 to 25. The short
    // parity entry has 4 of its 10 bytes, and the mask takes two bytes or is absent. Twelve fields
    // of 32 bits give 384 ID bits, more than one byte can hold.
    const struct {
        const char* what;
        int kind;
        Bytes form;
    } cases[] = {
        {"65 total bits", 2, {65, 1, 0, 26}},
        {"13 fields", 2, {64, 13, 0, 1, 1, 1, 2, 1, 3,  1, 4,  1, 5,  1,
                          6,  1,  7, 1, 8, 1, 9, 1, 10, 1, 11, 1, 12, 1}},
        {"9 parity entries", 3, NineParities()},
        {"a 33-bit field", 2, {40, 1, 0, 33}},
        {"a field ending beyond the total", 2, {26, 2, 0, 20, 20, 7}},
        {"a parity position equal to the total", 3, {26, 1, 0, 26, 1, 0, 26, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}},
        {"fields cut short", 2, {26, 2, 0, 13}},
        {"a parity entry cut short", 3, {26, 1, 0, 26, 1, 0, 0, 0, 0}},
        {"a one-byte ID-field mask", 3, {26, 1, 0, 26, 0, 1}},
        {"no field count", 2, {26}},
        {"ID fields adding up beyond 255 bits", 2, {64, 12, 0,  32, 0,  32, 0,  32, 0,  32, 0,  32, 0,
                                                    32, 0,  32, 0,  32, 0,  32, 0,  32, 0,  32, 32, 32}},
        {"kind 0", 0, {26, 1, 0, 26}},
        {"kind 4", 4, {26, 1, 0, 26}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The pulse timing is set first so that the comparison also covers image bytes that a byte
        // form does not carry.
        CWiegandFormatData model(CWiegandFormatData::kCustom, kCustom26.data(), kCustom26.size());
        ASSERT_TRUE(model.SetPulseTiming(100, 3000));
        const Bytes before = ImageOf(model);
        EXPECT_FALSE(model.Build(c.kind, c.form.data(), c.form.size()));
        EXPECT_EQ(ImageOf(model), before);

        // A constructor has no result to return, so a refused form shows as a model that is not
        // valid.
        const CWiegandFormatData fresh(c.kind, c.form.data(), c.form.size());
        EXPECT_FALSE(fresh.IsValid());
        int kind = 0;
        EXPECT_TRUE(Encoded(fresh, kind).empty());
        EXPECT_EQ(kind, -1);
    }
    CWiegandFormatData model(CWiegandFormatData::kStandard26);
    // A null pointer with a non-zero size is refused, and the earlier format stays in use.
    EXPECT_FALSE(model.Build(CWiegandFormatData::kPassThrough, nullptr, 4));
    EXPECT_TRUE(model.IsValid());
}

TEST(WiegandFormatData, ByteFormsAtTheLimitsAreAccepted) {
    // 64 bits, a 32-bit field ending at the last bit, a parity at bit 63, 8 parity entries.
    Bytes form = {64, 2, 0, 31, 32, 32, 8};
    for (int k = 0; k < 8; ++k) {
        // Types alternate between even (0) and odd (1). All eight entries share position 63, the
        // last one in a 64-bit frame, so positions need not differ.
        const Bytes entry = {static_cast<std::uint8_t>(k % 2), 63, 0xFF, 0, 0, 0, 0, 0, 0, 0};
        form.insert(form.end(), entry.begin(), entry.end());
    }
    // 0x0002 selects field 1, the 32-bit one, as the ID. Field 0 covers bits 0 to 30, and bit 31
    // belongs to no field.
    form.insert(form.end(), {0x02, 0x00});
    CWiegandFormatData model(CWiegandFormatData::kCustom, form.data(), form.size());
    ASSERT_TRUE(model.IsValid());
    EXPECT_EQ(model.GetIdBits(), 32);
    int kind = 0;
    EXPECT_EQ(Encoded(model, kind), form);

    // 12 fields.
    const Bytes twelve = {12, 12, 0, 1, 1, 1, 2, 1, 3, 1, 4, 1, 5, 1, 6, 1, 7, 1, 8, 1, 9, 1, 10, 1, 11, 1};
    // A pass-through form ends after its fields and has no mask; all 12 fields count as ID, hence
    // the mask 0x0FFF below.
    CWiegandFormatData pass(CWiegandFormatData::kPassThrough, twelve.data(), twelve.size());
    ASSERT_TRUE(pass.IsValid());
    EXPECT_EQ(pass.GetIdFieldMask(), 0x0FFF);
    EXPECT_EQ(pass.GetIdBits(), 12);
    // The ID is laid over the fields from its highest bit: 0xA5C is 1010 0101 1100, one bit for
    // each field.
    const Cells* out = pass.EncodeID(0xA5C, false);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(BitsOf(*out, 12), "101001011100");
}

TEST(WiegandFormatData, BuildKeepsWhatTheByteFormDoesNotCarry) {
    CWiegandFormatData model(CWiegandFormatData::kCustom, kCustom26.data(), kCustom26.size());
    ASSERT_TRUE(model.SetPulseTiming(80, 1500));
    model.SetOptionFlags(CWiegandFormatData::kOptionSendFailId);
    model.SetAltValue(CWiegandFormatData::kFailIdIndex, 777, false);
    model.SetAltValue(0, 123, false);

    const auto& f34 = Entry("custom-34");
    // The new layout replaces the fields, parities and mask only; the settings made above have no
    // place in a byte form.
    ASSERT_TRUE(model.Build(f34.kind, f34.form.data(), f34.form.size()));
    int width = 0, interval = 0;
    model.GetPulseTiming(width, interval);
    EXPECT_EQ(width, 80);
    EXPECT_EQ(interval, 1500);
    EXPECT_TRUE(model.HasOption(CWiegandFormatData::kOptionSendFailId));
    std::uint32_t value = 0;
    ASSERT_TRUE(model.GetFieldFixedValue(CWiegandFormatData::kFailIdIndex, value));
    EXPECT_EQ(value, 777u);
    // A field's fixed value is reset by the new layout; its flag stays.
    ASSERT_TRUE(model.GetFieldFixedValue(0, value));
    EXPECT_EQ(value, 0u);
}

TEST(WiegandFormatData, CustomFormWithoutIdFieldMaskHasNoIdFields) {
    // Writers leave the mask out when it is 0: 2n + 10m + 3 bytes.
    const Bytes form(kCustom26.begin(), kCustom26.end() - 2);
    CWiegandFormatData model(CWiegandFormatData::kCustom, form.data(), form.size());
    ASSERT_TRUE(model.IsValid());
    EXPECT_EQ(model.GetIdFieldMask(), 0);
    EXPECT_EQ(model.GetIdBits(), 0);
    int kind = 0;
    Bytes expected = form;
    // Encode writes the mask even when it is 0, so the result is two bytes longer than the input.
    expected.insert(expected.end(), {0, 0});
    EXPECT_EQ(Encoded(model, kind), expected);
}

// ----- values, options and cells ------------------------------------------------------------------

TEST(WiegandFormatData, AltValuesAddressFieldsAndTheFailId) {
    CWiegandFormatData model(CWiegandFormatData::kStandard26);
    std::uint32_t value = 99;
    EXPECT_FALSE(model.GetFieldFixedValue(0, value));
    EXPECT_FALSE(model.GetFieldFixedValue(CWiegandFormatData::kFailIdIndex, value));

    // With false the third argument sets the value and its flag; with true it clears the flag. An
    // index names a field of the current layout, or the fail ID when it is kFailIdIndex.
    model.SetAltValue(0, 42, false);
    model.SetAltValue(CWiegandFormatData::kFailIdIndex, 0xDEADBEEF, false);
    model.SetAltValue(2, 5, false);  // beyond the field count: ignored
    model.SetAltValue(-1, 5, false); // ignored
    ASSERT_TRUE(model.GetFieldFixedValue(0, value));
    EXPECT_EQ(value, 42u);
    ASSERT_TRUE(model.GetFieldFixedValue(CWiegandFormatData::kFailIdIndex, value));
    EXPECT_EQ(value, 0xDEADBEEFu);
    EXPECT_FALSE(model.GetFieldFixedValue(2, value));
    EXPECT_FALSE(model.GetFieldFixedValue(12, value));
    EXPECT_FALSE(model.GetField(2).hasFixedValue);
    // Image byte 191 is the flag of the fail ID and bytes 192 to 195 are its value, lowest byte
    // first: 0xDEADBEEF starts with EF and ends with DE.
    EXPECT_EQ(model.GetImage()[191], 1);
    EXPECT_EQ(model.GetImage()[192], 0xEF);
    EXPECT_EQ(model.GetImage()[195], 0xDE);

    model.SetAltValue(0, 0, true);
    EXPECT_FALSE(model.GetFieldFixedValue(0, value));
    EXPECT_EQ(model.GetField(0).fixedValue, 42u); // clearing drops the flag only
    // Without its fixed value the facility field stays 0 in the frame.
    const Cells* out = model.EncodeID(1, false);
    ASSERT_NE(out, nullptr);
    // ID 1 sets bit 24, the last bit of the ID field. Bits 1 to 12 hold no ones, so the even
    // parity at bit 0 is 0; bits 13 to 24 hold one, already odd, so bit 25 is 0 too.
    EXPECT_EQ(BitsOf(*out, 26), "00000000000000000000000010");
}

TEST(WiegandFormatData, PulseTimingAndOptions) {
    CWiegandFormatData model(CWiegandFormatData::kStandard26);
    int width = -1, interval = -1;
    model.GetPulseTiming(width, interval);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(interval, 0);
    // A new model holds 0 for both timings; setting 0 stores the defaults 50 and 2000 instead.
    EXPECT_TRUE(model.SetPulseTiming(0, 0));
    model.GetPulseTiming(width, interval);
    EXPECT_EQ(width, 50);
    EXPECT_EQ(interval, 2000);
    EXPECT_TRUE(model.SetPulseTiming(255, 65535));
    // The width takes one image byte and the interval two, which is where the limits 255 and 65535
    // come from. A value beyond its limit is refused and both old values stay.
    EXPECT_EQ(model.GetImage()[7], 0xFF);
    EXPECT_EQ(model.GetImage()[8], 0xFF);
    EXPECT_EQ(model.GetImage()[9], 0xFF);
    EXPECT_FALSE(model.SetPulseTiming(256, 2000));
    EXPECT_FALSE(model.SetPulseTiming(50, 65536));
    model.GetPulseTiming(width, interval);
    EXPECT_EQ(width, 255);
    EXPECT_EQ(interval, 65535);

    model.SetOptionFlags(CWiegandFormatData::kOptionInvertParityOnFail);
    EXPECT_EQ(model.GetImage()[198], 0x01);
    EXPECT_TRUE(model.HasOption(CWiegandFormatData::kOptionInvertParityOnFail));
    EXPECT_FALSE(model.HasOption(CWiegandFormatData::kOptionSendFailId));
    // One matching bit is enough: only 0x01 is set here, and asking for 0x03 still gives true.
    EXPECT_TRUE(model.HasOption(0x03));

    // Without a valid format HasOption gives false, even after SetOptionFlags.
    CWiegandFormatData invalid(7);
    invalid.SetOptionFlags(0xFF);
    EXPECT_FALSE(invalid.HasOption(0xFF));
}

TEST(WiegandFormatData, EncodeIdKeepsTheInputCellsWhenAsked) {
    const auto& f = Entry("pass-through-34-with-32-bit-id");
    CWiegandFormatData model = Build(f);
    Cells input{};
    input[0] = 1;
    input[33] = 7; // any non-zero cell counts as 1
    input[40] = 1; // beyond the frame
    model.SetBits(input);
    // The ID field covers bits 1 to 32, so 0x80000001 sets bits 1 and 32. With true the input's
    // bits 0 and 33 and cell 40 remain; the call with false below drops them.
    const Cells* out = model.EncodeID(0x80000001u, true);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(BitsOf(*out, 34), "1100000000000000000000000000000011");
    EXPECT_EQ((*out)[40], 1);
    out = model.EncodeID(0x80000001u, false);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(BitsOf(*out, 34), "0100000000000000000000000000000010");
    EXPECT_EQ((*out)[40], 0);

    // Parity types other than even and odd leave their cell as it stands.
    const Bytes form = {10, 1, 1, 8, 1, 2, 0, 0xFE, 1, 0, 0, 0, 0, 0, 0, 1, 0};
    CWiegandFormatData odd(CWiegandFormatData::kCustom, form.data(), form.size());
    Cells ones{};
    ones[0] = 1;
    odd.SetBits(ones);
    out = odd.EncodeID(1, true);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(BitsOf(*out, 10), "1000000010");
}

TEST(WiegandFormatData, PackBitsPutsTheFirstFrameBitHighest) {
    // Standard 26-bit, user ID 12345 with facility code 123: 0 01111011 0011000000111001 1.
    CWiegandFormatData model(CWiegandFormatData::kStandard26);
    model.SetBits(CellsOf("00111101100110000001110011"));
    // The high word starts at 1 so that the expected 0 shows it was written.
    std::uint32_t high = 1, low = 0;
    model.PackBits(high, low);
    EXPECT_EQ(high, 0u);
    // The last frame bit lands in bit 0, which puts cell 0 of a 26-bit frame at bit 25 of the low
    // word.
    EXPECT_EQ(low, 0x0F66073u);

    // 37 bits: 1 0001001000110100 1111111111111111111 1 spans both words.
    const auto& f37 = Entry("custom-37-facility-fixed");
    CWiegandFormatData wide = Build(f37);
    wide.SetBits(CellsOf("1000100100011010011111111111111111111"));
    wide.PackBits(high, low);
    // The first 5 of the 37 cells, 10001, make 0x11 in the high word; the other 32 fill the low
    // word.
    EXPECT_EQ(high, 0x11u);
    EXPECT_EQ(low, 0x234FFFFFu);

    // 64 bits: cell 0 is the top bit of the high word, cell 63 the lowest bit of the low word.
    CWiegandFormatData full = Build(Entry("pass-through-64"));
    const Cells& cells = full.UnpackBits(0x80000000u, 0x00000001u);
    EXPECT_EQ(cells[0], 1);
    EXPECT_EQ(cells[63], 1);
    // The search starts at position 1 and finds the next 1 only at 63, so cells 1 to 62 are 0.
    EXPECT_EQ(BitsOf(cells, 64).find('1', 1), 63u);

    // Bits above the frame are dropped and cells beyond it cleared.
    const Cells& shortFrame = model.UnpackBits(0xFFFFFFFFu, 0xFFFFFFFFu);
    EXPECT_EQ(BitsOf(shortFrame, 26), std::string(26, '1'));
    for (int i = 26; i < 64; ++i) {
        EXPECT_EQ(shortFrame[i], 0) << "cell " << i;
    }
}

TEST(WiegandFormatData, NothingIsEncodedWithoutAFormat) {
    CWiegandFormatData model(0);
    EXPECT_FALSE(model.IsValid());
    EXPECT_EQ(model.EncodeID(1, false), nullptr);
    EXPECT_FALSE(model.ExtractID(Cells{}).has_value());
    int kind = 0;
    EXPECT_TRUE(Encoded(model, kind).empty());
    EXPECT_EQ(kind, -1);
}

// ----- files --------------------------------------------------------------------------------------

TEST(WiegandFormatData, ShortOrNullFilesChangeNothing) {
    CWiegandFormatData model(CWiegandFormatData::kCustom, kCustom26.data(), kCustom26.size());
    const Bytes before = ImageOf(model);
    std::size_t counter = 10;

    // 199 bytes is one short of an image. A failed read leaves both the counter and the model as
    // they were.
    MemFile shortFile(Bytes(199, 0x1F));
    EXPECT_FALSE(model.ReadFromFile(shortFile.file, counter));
    MemFile empty(Bytes{});
    EXPECT_FALSE(model.ReadFromFile(empty.file, counter));
    EXPECT_FALSE(model.ReadFromFile(nullptr, counter));
    EXPECT_EQ(counter, 10u);
    EXPECT_EQ(ImageOf(model), before);
    EXPECT_EQ(model.WriteToFile(nullptr), 0u);
}

TEST(WiegandFormatData, MarkedImagesThatDescribeNoSoundFormatAreRefused) {
    const Bytes good = Entry("custom-37-35-bit-id").image;
    ASSERT_EQ(good.size(), 200u);
    const struct {
        const char* what;
        std::size_t offset;
        std::uint8_t value;
    } cases[] = {
        {"kind 4", 4, 4},
        {"65 total bits", 5, 65},
        {"ID bits that disagree with the ID fields", 6, 34},
        {"13 fields", 10, 13},
        {"a 33-bit field", 13, 33},
        {"a field ending beyond the total", 20, 19},
        {"9 parity entries", 108, 9},
        {"a parity position equal to the total", 120, 37},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One byte of a valid image is changed in each case. Byte 6 repeats what the fields and
        // the mask already tell, so 34 is refused for an ID of 35 bits. The full 200 bytes are
        // there to read, yet the counter must not advance when the image is refused.
        Bytes image = good;
        image[c.offset] = c.value;
        MemFile file(image);
        CWiegandFormatData model(CWiegandFormatData::kStandard26);
        const Bytes before = ImageOf(model);
        std::size_t counter = 0;
        EXPECT_FALSE(model.ReadFromFile(file.file, counter));
        EXPECT_EQ(counter, 0u);
        EXPECT_EQ(ImageOf(model), before);
    }
}

TEST(WiegandFormatData, UnmarkedImagesAreReadAsNoFormat) {
    // A file saved from a model that held no format: taken as it is, and nothing encodes from it.
    Bytes image(200, 0);
    image[10] = 200; // counts of an image without a format are not used
    image[108] = 200;
    MemFile file(image);
    CWiegandFormatData model(CWiegandFormatData::kStandard26);
    std::size_t counter = 0;
    ASSERT_TRUE(model.ReadFromFile(file.file, counter));
    EXPECT_EQ(counter, 200u);
    EXPECT_FALSE(model.IsValid());
    EXPECT_EQ(model.EncodeID(1, false), nullptr);
    std::uint32_t value = 0;
    // Index 50 is below the stored count of 200 but beyond the 12 fields a format can have.
    // Relying on that count would reach outside the fields, so the call must leave the image
    // unchanged.
    model.SetAltValue(50, 1, false);
    EXPECT_FALSE(model.GetFieldFixedValue(50, value));
    EXPECT_EQ(ImageOf(model), image);

    // Building a format over it makes it whole again.
    ASSERT_TRUE(model.Build(CWiegandFormatData::kStandard26, nullptr, 0));
    EXPECT_EQ(model.GetFieldCount(), 2);
    EXPECT_EQ(model.GetParityCount(), 2);
}

TEST(WiegandFormatData, ImagesFollowOneAnotherInAFile) {
    CWiegandFormatData first(CWiegandFormatData::kCustom, kCustom26.data(), kCustom26.size());
    // The image carries the fixed value and the pulse timing, so the model read back encodes with
    // facility 123 without being given it again.
    first.SetAltValue(0, 123, false);
    ASSERT_TRUE(first.SetPulseTiming(0, 0));
    const auto& f64 = Entry("pass-through-64");
    const CWiegandFormatData second = Build(f64);

    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(first.WriteToFile(file), 200u);
    EXPECT_EQ(second.WriteToFile(file), 200u);
    std::rewind(file);

    CWiegandFormatData read(CWiegandFormatData::kStandard26);
    std::size_t counter = 0;
    ASSERT_TRUE(read.ReadFromFile(file, counter));
    EXPECT_EQ(ImageOf(read), ImageOf(first));
    const Cells* out = read.EncodeID(12345, false);
    ASSERT_NE(out, nullptr);
    // The frame is 0, then 01111011 for facility 123, 0011000000111001 for ID 12345, and 1. Bits 1
    // to 12 hold eight ones, so the even parity is 0; bits 13 to 24 hold four, so the odd parity
    // is 1.
    EXPECT_EQ(BitsOf(*out, 26), "00111101100110000001110011");
    ASSERT_TRUE(read.ReadFromFile(file, counter));
    EXPECT_EQ(ImageOf(read), f64.image);
    EXPECT_EQ(counter, 400u);
    // The file holds two images, so a third read finds nothing and the counter stays at 400.
    EXPECT_FALSE(read.ReadFromFile(file, counter));
    EXPECT_EQ(counter, 400u);
    std::fclose(file);
}

} // namespace
