// The on-card formats byte by byte: values worked out by hand from the format tables, CRCs from the
// published check values of CRC-16/MCRF4XX and CRC-16/KERMIT.
#include "CardCrc.h"
#include "CardGeometry.h"
#include "CardHeaders.h"
#include "MifareConfig.h"
#include "SectorTrailer.h"
#include "SiteKey.h"
#include "SmartCardLayout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Gives blocks of different array types one common type, so that they compare with a plain list of
// bytes.
template <typename Array>
Bytes CardFmtBytes(const Array& a) {
    return Bytes(a.begin(), a.end());
}

} // namespace

TEST(CardFormatCrc, PublishedCheckValuesAndZeros) {
    const auto* digits = reinterpret_cast<const std::uint8_t*>("123456789");
    // The two CRCs share polynomial and bit order and differ in the start value alone, so mixing
    // up the constants shows here at once.
    EXPECT_EQ(CardCrc16(digits, 9, kCardCrcHeaderStart), 0x6F91);
    EXPECT_EQ(CardCrc16(digits, 9, kCardCrcTemplateStart), 0x2189);
    const std::vector<std::uint8_t> zeros(350, 0);
    // From a start of 0, zero bytes leave the CRC at 0 however many there are.
    EXPECT_EQ(CardCrc16(zeros.data(), zeros.size(), kCardCrcTemplateStart), 0);
    // No bytes give back the start value, and the null pointer must not be read.
    EXPECT_EQ(CardCrc16(nullptr, 0, 0x1234), 0x1234);
    std::uint8_t stored[2];
    PutCardCrc(stored, 0x6F91);
    // Stored low byte first, the order the header tests below expect in bytes 0 and 1.
    EXPECT_EQ(stored[0], 0x91);
    EXPECT_EQ(stored[1], 0x6F);
}

TEST(CardFormatGeometry, SectorsAndTrailersOfBothFormats) {
    struct Case {
        int block, terminalSector, terminalTrailer, readerSector, readerTrailer;
    };
    // Both formats have 4-block sectors up to block 127. From 128 the terminal counts 16 blocks a
    // sector and the reader stays at 4: block 144 is terminal sector 32 + 16 / 16 = 33 with
    // trailer 159, but reader sector 144 / 4 = 36 with trailer 147.
    const Case cases[] = {
        {0, 0, 3, 0, 3},         {35, 8, 35, 8, 35},        {127, 31, 127, 31, 127},
        {128, 32, 143, 32, 131}, {143, 32, 143, 35, 143}, {144, 33, 159, 36, 147},
        {255, 39, 255, 63, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        EXPECT_EQ(TerminalSectorOf(c.block), c.terminalSector);
        EXPECT_EQ(TerminalTrailerOf(c.block), c.terminalTrailer);
        EXPECT_EQ(ReaderSectorOf(c.block), c.readerSector);
        EXPECT_EQ(ReaderTrailerOf(c.block), c.readerTrailer);
    }
    // The same block is data to the terminal and a trailer to the reader, so the two sets of
    // functions must not be mixed.
    EXPECT_FALSE(IsTerminalTrailer(131));
    EXPECT_TRUE(IsReaderTrailer(131));
    // A template on a trailer (block 35) begins at 36; 350 bytes take 22 data blocks.
    EXPECT_EQ(TerminalTemplateLastBlock(35, 32), 37);
    // 350 bytes need 22 blocks of 16. Blocks 5 and 6 give 2, the six sectors from 8 to 30 give 3
    // each, and 32 and 33 make 22; each trailer on the way is skipped.
    EXPECT_EQ(TerminalTemplateLastBlock(5, 350), 33);
    // From block 128 the sectors are 16 blocks long: 125-126 (2 blocks), 128-142 (15), 144-150 (7).
    EXPECT_EQ(TerminalTemplateLastBlock(125, 382), 150);
}

TEST(CardFormatTrailer, KeyAccessBytesAndKeyBArea) {
    const SiteKey key = SiteKeyFromValue(0x0000A1B2C3D4E5F6ull);
    // Key A takes bytes 0-5, low byte first, then come three access bytes and a zero. Without data
    // the key B area, bytes 10-15, stays zero.
    EXPECT_EQ(CardFmtBytes(BuildSectorTrailer(key, nullptr)),
              (Bytes{0xF6, 0xE5, 0xD4, 0xC3, 0xB2, 0xA1, 0xFF, 0x07, 0x80, 0, 0, 0, 0, 0, 0, 0}));
    const std::uint8_t data[4] = {1, 2, 3, 4};
    const SectorTrailer marked = BuildSectorTrailer(key, data);
    // With data, two bytes 0x1F mark the area and the four data bytes follow.
    EXPECT_EQ(CardFmtBytes(marked),
              (Bytes{0xF6, 0xE5, 0xD4, 0xC3, 0xB2, 0xA1, 0xFF, 0x07, 0x80, 0, 0x1F, 0x1F, 1, 2, 3, 4}));
    // The four bytes are read low byte first. The next check has no mark, and 0xFFFFFFFF then says
    // that there is no value.
    EXPECT_EQ(TerminalKeyBFromTrailer(marked.data()), 0x04030201u);
    EXPECT_EQ(TerminalKeyBFromTrailer(BuildSectorTrailer(key, nullptr).data()), 0xFFFFFFFFu);
}

TEST(CardFormatSiteKey, ValuesAreLeastSignificantByteFirst) {
    // 2^48 - 1, the largest value that six bytes hold.
    EXPECT_EQ(CardFmtBytes(SiteKeyFromValue(281474976710655ull)), Bytes(6, 0xFF));
    EXPECT_EQ(CardFmtBytes(SiteKeyFromValue(0x010203040506ull)), (Bytes{6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(SiteKeyValue(SiteKeyFromValue(123456789012345ull)), 123456789012345ull);
    // Hex text lists the bytes in stored order, unlike a number, whose lowest byte comes first.
    // Either letter case is read, and writing gives capitals.
    EXPECT_EQ(SiteKeyFromHex("a0a1A2A3A4A5"), kPublishedMadKeyA);
    EXPECT_EQ(SiteKeyToHex(kPublishedMadKeyA), "A0A1A2A3A4A5");
    // Too few digits and a letter outside the hex range both give no key, not a partial one.
    EXPECT_FALSE(SiteKeyFromHex("A0A1A2A3A4").has_value());
    EXPECT_FALSE(SiteKeyFromHex("A0A1A2A3A4AG").has_value());
}

TEST(CardFormatLayout, DefaultFormAndParseLimits) {
    const CSmartCardLayout def(0, CSmartCardLayout::DefaultForm().data());
    ASSERT_TRUE(def.IsValid());
    EXPECT_EQ(def.m_nValidMark, 0x1F1F1F1Fu);
    EXPECT_EQ(def.m_nTemplateSize, 350);
    EXPECT_EQ(def.m_nHeaderBlock, 4);
    EXPECT_EQ(def.m_nTemplate1Start, 5);
    EXPECT_EQ(def.m_nTemplate1Count, 22);
    EXPECT_EQ(def.m_nTemplate2Start, 34);
    EXPECT_EQ(def.m_nTemplate2Count, 22);
    // The form starts with the size, low byte first (0x015E = 350), then the header block and a
    // start and block count for each template.
    EXPECT_EQ(CardFmtBytes(def.ToForm()), (Bytes{0x5E, 0x01, 4, 5, 22, 34, 22}));
    // The form may be left out, so these two check the options alone.
    EXPECT_EQ(CSmartCardLayout(3).m_nOption0, 1);
    EXPECT_EQ(CSmartCardLayout(2).m_nOption1, 1);

    struct Case {
        const char* what;
        SmartCardLayoutForm form;
        bool valid;
    };
    // Sizes run from 254 to 382 bytes and a template takes at most 24 blocks. Counting skips
    // trailers: from block 36, 21 blocks are seven sectors of 3 and end at 62, so a 22nd would
    // need block 64. Block 7 is refused for the header because it is the trailer of sector 1.
    const Case cases[] = {
        {"smallest size", {254, 0, 4, 5, 16, 34, 16}, true},
        {"largest size", {0x7E, 1, 4, 5, 24, 40, 0}, true},
        {"size 253", {253, 0, 4, 5, 16, 34, 16}, false},
        {"size 383", {0x7F, 1, 4, 5, 24, 40, 0}, false},
        {"25 blocks", {0x5E, 1, 4, 5, 25, 40, 0}, false},
        {"area fills up to block 62", {0x5E, 1, 4, 5, 22, 36, 21}, true},
        {"area runs past block 63", {0x5E, 1, 4, 5, 22, 36, 22}, false},
        {"header on a trailer", {0x5E, 1, 7, 8, 22, 40, 0}, false},
        {"header past block 63", {0x5E, 1, 64, 5, 22, 34, 22}, false},
        {"no templates", {0x5E, 1, 4, 0, 0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSmartCardLayout layout(0, c.form.data());
        EXPECT_EQ(layout.IsValid(), c.valid);
    }
}

TEST(CardFormatMifareConfig, WordsAtTheirOffsetsAndCardFit) {
    MifareConfig config;
    config.SetWord(MifareConfig::kHeaderBlock, 4);
    config.SetWord(MifareConfig::kTemplateCount, 2);
    config.SetWord(MifareConfig::kTemplateSize, 350);
    config.SetTemplateStart(0, 8);
    config.SetTemplateStart(1, 36);
    config.SetWord(MifareConfig::kUseSecondaryKey, 1);
    // No setter covers this byte; it must survive the copy made from raw bytes below.
    config.data()[100] = 0x5A;
    const std::uint8_t* b = config.data();
    EXPECT_EQ(b[16], 1);
    EXPECT_EQ(b[40], 4);
    EXPECT_EQ(b[44], 2);
    // Words are stored low byte first: 0x5E | 0x01 << 8 is 350.
    EXPECT_EQ(b[48] | b[49] << 8, 350);
    EXPECT_EQ(b[52], 8);
    // Each template start is a word of its own, four bytes after the one before.
    EXPECT_EQ(b[56], 36);
    EXPECT_EQ(MifareConfig(b).Word(100) & 0xFF, 0x5Au);
    EXPECT_TRUE(config.FitsCard());

    struct Case {
        const char* what;
        std::size_t offset;
        std::uint32_t value;
    };
    // Each entry spoils one word of a configuration that fits. The header takes three blocks, so
    // from block 2 it would cover trailer 3. From block 250 only 250-254 are left before the last
    // trailer, far fewer than the 22 that 350 bytes need.
    const Case bad[] = {
        {"five templates", MifareConfig::kTemplateCount, 5},
        {"template of 383 bytes", MifareConfig::kTemplateSize, 383},
        {"header on block 2 spills into the trailer", MifareConfig::kHeaderBlock, 2},
        {"template past block 255", MifareConfig::kTemplateStart + 4, 250},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.what);
        // A new copy each time, so that one bad word cannot hide whether the next is caught.
        MifareConfig copy = config;
        copy.SetWord(c.offset, c.value);
        EXPECT_FALSE(copy.FitsCard());
    }
    // The CRC needs two spare bytes in the last block: 336 bytes fill 21 blocks and leave none,
    // 335 leave one, and 350 leave two of 352.
    EXPECT_FALSE(TerminalTemplateHasCrc(336));
    EXPECT_FALSE(TerminalTemplateHasCrc(335));
    EXPECT_TRUE(TerminalTemplateHasCrc(350));
}

// User 1234 in the 26-bit format (facility 0): frame bits 9-24 hold 0x04D2, both parity bits are 0,
// so the frame number is 0x04D2 << 1 = 0x9A4. Level 4, entrance limit 3, duress on template 1.
TEST(CardFormatReaderHeader, BytesByHandAndReadBack) {
    ReaderCardHeader h;
    h.nSecurityLevel = 4;
    h.nUpperNibble = 3;
    h.nWiegand1 = 0;
    h.nWiegand2 = 0x9A4;
    h.nTemplate1Start = 5;
    h.nTemplate1Count = 22;
    h.bDuress1 = true;
    h.nTemplate2Start = 34;
    h.nTemplate2Count = 22;
    // Word 1 is the high word; it is stored first.
    const ReaderHeaderBlock block = BuildReaderHeader(h);
    // Bytes 0-1 are the CRC and byte 2 the version, 4 by default. Byte 3 joins the nibbles 3 and 4
    // to 0x34. In byte 13, duress adds 0x20 to the count: 22 is 0x16, so 0x36.
    EXPECT_EQ(CardFmtBytes(block),
              (Bytes{0x09, 0x2D, 4, 0x34, 0, 0, 0, 0, 0xA4, 0x09, 0, 0, 5, 0x36, 34, 22}));

    ReaderCardHeader back;
    ASSERT_TRUE(ParseReaderHeader(block.data(), back));
    EXPECT_EQ(back.nSecurityLevel, 4);
    EXPECT_EQ(back.nUpperNibble, 3);
    EXPECT_EQ(back.nWiegand2, 0x9A4u);
    EXPECT_TRUE(back.bDuress1);
    EXPECT_FALSE(back.bDuress2);
    EXPECT_EQ(back.TemplateCount(), 2);
    EXPECT_EQ(back.CommandCardKind(), 0); // version 4: an entrance limit, not a command card

    ReaderHeaderBlock damaged = block;
    // One flipped bit outside the CRC field is enough for the header to be refused.
    damaged[7] ^= 1;
    EXPECT_FALSE(ParseReaderHeader(damaged.data(), back));

    ReaderCardHeader old;
    // The version decides what the upper nibble means: in version 2 it is the kind of command
    // card, and there are no groups.
    old.nVersion = 2;
    old.nUpperNibble = 5;
    EXPECT_EQ(old.CommandCardKind(), 5);
    EXPECT_FALSE(old.CarriesGroups());
    ReaderCardHeader onlySecond;
    onlySecond.nTemplate2Count = 22;
    // The result is the position of the last template in use, not how many are in use: an empty
    // first and a filled second give 2.
    EXPECT_EQ(onlySecond.TemplateCount(), 2);
}

TEST(CardFormatReaderHeader, GroupsInTheHeaderTrailer) {
    const std::uint8_t groups[2] = {5, 9};
    const auto keyB = ReaderGroupBytes(groups, 2);
    const SectorTrailer t = BuildSectorTrailer(kPublishedTransportKey, keyB.data());
    // After the mark come the groups, and 0xFF fills the unused places.
    EXPECT_EQ(Bytes(t.begin() + 10, t.end()), (Bytes{0x1F, 0x1F, 5, 9, 0xFF, 0xFF}));
    std::uint8_t back[4] = {};
    // The 0xFF fill is not counted as a group, and a trailer without the mark, as in the last
    // check, gives 0.
    ASSERT_EQ(ReaderGroupsFromTrailer(t.data(), back), 2);
    EXPECT_EQ(back[0], 5);
    EXPECT_EQ(back[1], 9);
    EXPECT_EQ(ReaderGroupsFromTrailer(BuildSectorTrailer(kPublishedTransportKey, nullptr).data(), back), 0);
}

TEST(CardFormatTerminalHeader, BytesByHandAndReadMapping) {
    MifareConfig config;
    config.SetTemplateStart(0, 5);
    config.SetTemplateStart(1, 16);
    // This third start lies beyond the template count set below, so it must not reach the card
    // either: byte 14 stays 0.
    config.SetTemplateStart(2, 40);
    TQMifareCardHeader r;
    r.nUserID = 1234;
    r.nSecurityLevel = 4;
    r.nTemplateCount = 2;
    r.bDuress[0] = 1;
    r.bDuress[2] = 1; // beyond the template count: not written
    r.bAdministrator = 1;
    std::memcpy(r.szUserName, "Kim", 3);
    r.nPassword = 4321;
    const TerminalHeaderBlocks bytes = BuildTerminalHeader(r, config);
    Bytes expected(48, 0);
    // CRC, mark 16, level and the user number low byte first (1234 = 0x04D2), then template count,
    // duress bits, administrator and, from byte 12, the template starts. The name begins at byte
    // 16 and the password at byte 32.
    const std::uint8_t head[] = {0xD8, 0x23, 16, 4, 0xD2, 0x04, 0, 0, 2, 1, 1, 0, 5, 16, 0, 0, 'K', 'i', 'm'};
    std::copy(std::begin(head), std::end(head), expected.begin());
    expected[32] = 0xE1; // 4321 = 0x10E1
    expected[33] = 0x10;
    EXPECT_EQ(CardFmtBytes(bytes), expected);

    TQMifareCardHeader back;
    back.nSerialNo = 77;
    back.reserved8[0] = 9; // not on the card: kept
    ASSERT_TRUE(ParseTerminalHeader(bytes.data(), back));
    EXPECT_EQ(back.nSerialNo, 77u);
    EXPECT_EQ(back.reserved8[0], 9);
    EXPECT_EQ(back.nHeaderMark, 16);
    EXPECT_EQ(back.nUserID, 1234u);
    EXPECT_EQ(back.nTemplateCount, 2);
    EXPECT_EQ(back.bDuress[0], 1);
    EXPECT_EQ(back.bDuress[1], 0);
    EXPECT_EQ(back.bAdministrator, 1);
    EXPECT_EQ(back.nSecurityLevel, 4);
    EXPECT_STREQ(back.szUserName, "Kim");
    const std::uint64_t password = back.nPassword; // packed and misaligned: no reference to it
    EXPECT_EQ(password, 4321u);

    // Duress of template 2 reads back as the bit's value.
    TerminalHeaderBlocks second = bytes;
    second[9] = 2;
    // The CRC covers the 46 bytes behind it and has to be renewed after the change, or the header
    // would be refused before the duress bits are read.
    PutCardCrc(second.data(), CardCrc16(second.data() + 2, 46, kCardCrcHeaderStart));
    ASSERT_TRUE(ParseTerminalHeader(second.data(), back));
    // back still held 1 here from the first parse, so this shows that a cleared bit is written
    // too.
    EXPECT_EQ(back.bDuress[0], 0);
    EXPECT_EQ(back.bDuress[1], 2);

    TerminalHeaderBlocks five = bytes;
    five[8] = 5;
    // With a correct CRC, only the count of five can be the reason for the refusal.
    PutCardCrc(five.data(), CardCrc16(five.data() + 2, 46, kCardCrcHeaderStart));
    TQMifareCardHeader untouched;
    EXPECT_FALSE(ParseTerminalHeader(five.data(), untouched));
    // A refused header must leave the caller's record as it was.
    EXPECT_EQ(untouched.nTemplateCount, 0);
    TerminalHeaderBlocks badCrc = bytes;
    badCrc[20] ^= 0x40;
    EXPECT_FALSE(ParseTerminalHeader(badCrc.data(), untouched));
}
