// The terminal-format desktop reader against the simulated reader and card.
#include "CardCrc.h"
#include "CardGeometry.h"
#include "CardHeaders.h"
#include "DeskMifareCard.h"
#include "DeskReaderTestSupport.h"

#include <array>
#include <cstring>
#include <functional>

namespace {

// Header in sector 1, template 1 on block 8 (sectors 2-9), template 2 across block 128 (4K card).
MifareConfig DeskMifareConfig(std::uint32_t size = 350, std::uint32_t start1 = 8, std::uint32_t start2 = 125) {
    // With the defaults a template and its CRC take 352 bytes, 22 blocks. From block 8 that is
    // three data blocks in each of sectors 2-8 plus block 36; from block 125 it is 125-126,
    // 128-142 and 144-148.
    MifareConfig config;
    config.SetWord(MifareConfig::kHeaderBlock, 4);
    config.SetWord(MifareConfig::kTemplateCount, 2);
    config.SetWord(MifareConfig::kTemplateSize, size);
    config.SetTemplateStart(0, start1);
    config.SetTemplateStart(1, start2);
    return config;
}

// The buffer has room for 24 blocks; the bytes after the first 350 stay zero. Values wrap at 256:
// with seed 2, byte 32 is 2 + 224 = 226, which cannot be mistaken for an empty block.
std::array<std::uint8_t, 384> DeskMifareTemplate(std::uint8_t seed) {
    std::array<std::uint8_t, 384> t{};
    for (std::size_t i = 0; i < 350; ++i) {
        t[i] = static_cast<std::uint8_t>(seed + i * 7);
    }
    return t;
}

class DeskMifareCardTest : public DeskReaderTest {
  protected:
    void SetUp() override {
        DeskReaderTest::SetUp();
        // Replaces the 1K card the base class put on the reader: template 2 starts at block 125,
        // past the 64 blocks of a 1K card.
        PutBlank(0x1A2B3C4D, deskcardsim::SimMifareCard::k4KBytes);
        // The same object serves each test, so the layout and keys an earlier test left in it are
        // replaced here by Open and SetSiteKeys.
        desk = &CDeskMifareCard::GetInstance();
        ASSERT_EQ(desk->Open(DeskMifareConfig()), 0);
        ASSERT_EQ(desk->SetSiteKeys(&kPublishedTransportKey, nullptr), 0);
    }
    CDeskMifareCard* desk = nullptr;
};

} // namespace

TEST_F(DeskMifareCardTest, HeaderAndTemplatesRoundTrip) {
    TQMifareCardHeader record;
    record.nUserID = 1234;
    record.nTemplateCount = 2;
    record.nSecurityLevel = 3;
    // The flag goes in as 1 and comes back as the masked bit, 2. Code that uses it has to compare
    // with zero, not with 1.
    record.bDuress[1] = 1;
    record.nKeyB = 0x09050000u | 0x0000FFFFu; // groups FF FF 05 09
    std::memcpy(record.szUserName, "Lee", 3);
    ASSERT_EQ(desk->WriteHeader(record), 0);
    auto t1 = DeskMifareTemplate(1);
    auto t2 = DeskMifareTemplate(2);
    ASSERT_EQ(desk->WriteTemplate(0, t1.data()), 0);
    ASSERT_EQ(desk->WriteTemplate(1, t2.data()), 0);

    TQMifareCardHeader back;
    ASSERT_EQ(desk->ReadHeader(back), 0);
    EXPECT_EQ(back.nSerialNo, 0x1A2B3C4Du);
    EXPECT_EQ(back.nUserID, 1234u);
    EXPECT_EQ(back.nTemplateCount, 2);
    EXPECT_EQ(back.bDuress[1], 2); // bit 1 of the duress byte
    EXPECT_EQ(back.nKeyB, record.nKeyB);
    EXPECT_STREQ(back.szUserName, "Lee");
    // Six bytes of key A, the access bytes FF 07 80 and a zero, the marker 1F 1F, then nKeyB low
    // byte first: 0x0905FFFF gives FF FF 05 09.
    EXPECT_EQ(Raw(7),
              (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x80, 0, 0x1F, 0x1F, 0xFF, 0xFF, 5, 9}));

    std::array<std::uint8_t, 384> r1{};
    std::array<std::uint8_t, 384> r2{};
    ASSERT_EQ(desk->ReadTemplate(0, r1.data()), 0);
    ASSERT_EQ(desk->ReadTemplate(1, r2.data()), 0);
    EXPECT_TRUE(std::equal(t1.begin(), t1.begin() + 352, r1.begin()));
    EXPECT_TRUE(std::equal(t2.begin(), t2.begin() + 352, r2.begin()));
    // Template 2 skips the trailers 127 and 143 and ends on block 148.
    EXPECT_EQ(Raw(128)[0], t2[32]);
    // Blocks 125-126 and 128-142 hold the first 2 + 15 = 17 blocks, so block 144 begins with byte
    // 272 of the template.
    EXPECT_EQ(Raw(144)[0], t2[(2 + 15) * 16]);
    EXPECT_NE(Raw(148), std::vector<std::uint8_t>(16, 0));
    EXPECT_EQ(Raw(149), std::vector<std::uint8_t>(16, 0));
}

TEST_F(DeskMifareCardTest, FormatMarksTheKeyBAreaAndKeysWithThePrimary) {
    // The first key is the one written sectors get, the second one opens sectors that do not have
    // it yet. The card is blank, so it opens with the second.
    ASSERT_EQ(desk->SetSiteKeys(&primary, &kPublishedTransportKey), 0);
    ASSERT_EQ(desk->Format(), 0);
    const auto trailer = Raw(7);
    EXPECT_EQ(std::vector<std::uint8_t>(trailer.begin() + 10, trailer.end()),
              (std::vector<std::uint8_t>{0x1F, 0x1F, 0xFF, 0xFF, 0xFF, 0xFF}));
    // One block from each of several sectors is enough, as a key holds for its whole sector: 4 is
    // in sector 1, 36 in sector 9, 125, 128 and 144 in sectors 31, 32 and 33.
    for (int block : {4, 8, 12, 36, 125, 128, 144}) {
        SCOPED_TRACE(block);
        EXPECT_TRUE(Keyed(block, primary));
    }
    EXPECT_TRUE(Keyed(0, kPublishedTransportKey)) << "sector 0 was not written";
    // Block 160 begins sector 34, the first one after template 2.
    EXPECT_TRUE(Keyed(160, kPublishedTransportKey));
    TQMifareCardHeader back;
    // A value the card does not hold, so the zero expected below shows that ReadHeader filled the
    // field.
    back.nUserID = 99;
    ASSERT_EQ(desk->SetSiteKeys(&primary, nullptr), 0);
    ASSERT_EQ(desk->ReadHeader(back), 0);
    EXPECT_EQ(back.nKeyB, 0xFFFFFFFFu);
    EXPECT_EQ(back.nUserID, 0u);
    std::array<std::uint8_t, 384> t{};
    // Format alone leaves a template area that reads without a CRC error, though no template was
    // written.
    EXPECT_EQ(desk->ReadTemplate(0, t.data()), 0);
}

// What a card that cannot be read is, with the user's own site key loaded (as the key question
// leaves it): a factory-blank card, a card of another site key, a card that holds a header under the
// transport key (a site whose key is the transport key: a write must not take it over), no card.
TEST_F(DeskMifareCardTest, BlankOtherSiteAndMissingCardsAreToldApart) {
    // ASSERT_EQ returns only from the lambda when it fails; the loop below then goes on with its
    // own checks.
    const auto formatUnder = [this](const SiteKey& key) {
        ASSERT_EQ(desk->SetSiteKeys(&key, nullptr), 0);
        ASSERT_EQ(desk->Format(), 0);
    };
    struct Case {
        const char* name;
        std::function<void()> arrange;
        int read;
        int write;
    };
    // Only the blank card differs between reading and writing: it has no header to read (-4) but
    // accepts a write. -10 covers both a sector that does not open and a missing card, while -5
    // means that the transport key opened a sector already in use.
    const Case cases[] = {
        {"blank", [] {}, -4, 0},
        {"another site key", [&] { formatUnder(oldPrimary); }, -10, -10},
        {"a card of the transport key", [&] { formatUnder(kPublishedTransportKey); }, -5, -5},
        {"no card", [this] { reader->TakeCard(); }, -10, -10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new card, because the one before may have been written, keyed or taken
        // away.
        PutBlank(0x1A2B3C4D, deskcardsim::SimMifareCard::k4KBytes);
        c.arrange();
        // Must follow arrange, which loads other keys to prepare the card.
        ASSERT_EQ(desk->SetSiteKeys(&primary, nullptr), 0);
        const std::vector<std::uint8_t> before = reader->Card() ? Raw(4) : std::vector<std::uint8_t>{};
        TQMifareCardHeader header;
        header.nUserID = 77;
        EXPECT_EQ(desk->ReadHeader(header), c.read);
        EXPECT_EQ(header.nUserID, 77u) << "a header not read leaves the caller's fields";
        TQMifareCardHeader record;
        record.nUserID = 1234;
        EXPECT_EQ(desk->WriteHeader(record), c.write);
        if (c.write != 0 && reader->Card()) {
            EXPECT_EQ(Raw(4), before) << "a card that is not ours is not written";
        }
    }
}

// With the user's own key loaded and no transport key, a blank card is formatted and written as it
// is: every sector written opens with the transport key and takes the user's key; the rest of the
// card keeps the transport key.
TEST_F(DeskMifareCardTest, ABlankCardTakesTheUsersKeyWithoutTheTransportKeyLoaded) {
    ASSERT_EQ(desk->SetSiteKeys(&primary, nullptr), 0);
    ASSERT_EQ(desk->Format(), 0);
    // Block 124 stands for sector 31: template 2 begins at 125, but the key covers the sector from
    // its first block.
    for (int block : {4, 8, 12, 36, 124, 128, 144}) {
        SCOPED_TRACE(block);
        EXPECT_TRUE(Keyed(block, primary));
        EXPECT_FALSE(Keyed(block, kPublishedTransportKey));
    }
    EXPECT_TRUE(Keyed(0, kPublishedTransportKey)) << "sector 0 holds no card data";
    EXPECT_TRUE(Keyed(40, kPublishedTransportKey)) << "sector 10 holds no card data";
    TQMifareCardHeader formatted;
    ASSERT_EQ(desk->ReadHeader(formatted), 0);
    EXPECT_EQ(formatted.nSerialNo, 0x1A2B3C4Du);

    // The second half writes to a blank card with no Format before it. The different serial number
    // shows that the header read back belongs to this card and not to the first.
    PutBlank(0x0BADCAFE, deskcardsim::SimMifareCard::k4KBytes);
    TQMifareCardHeader record;
    record.nUserID = 1234;
    record.nTemplateCount = 2;
    auto t1 = DeskMifareTemplate(1);
    auto t2 = DeskMifareTemplate(2);
    ASSERT_EQ(desk->WriteHeader(record), 0);
    ASSERT_EQ(desk->WriteTemplate(0, t1.data()), 0);
    ASSERT_EQ(desk->WriteTemplate(1, t2.data()), 0);
    for (int block : {4, 8, 36, 124, 128, 144}) {
        SCOPED_TRACE(block);
        EXPECT_TRUE(Keyed(block, primary));
    }
    TQMifareCardHeader back;
    ASSERT_EQ(desk->ReadHeader(back), 0);
    EXPECT_EQ(back.nUserID, 1234u);
    EXPECT_EQ(back.nSerialNo, 0x0BADCAFEu);
    std::array<std::uint8_t, 384> r2{};
    ASSERT_EQ(desk->ReadTemplate(1, r2.data()), 0);
    EXPECT_TRUE(std::equal(t2.begin(), t2.begin() + 350, r2.begin()));
}

// A card keyed with the old primary opens only with the new one in every sector written.
TEST_F(DeskMifareCardTest, KeyMigrationFromTheOldPrimary) {
    // Two steps: the blank card is opened with the transport key and given the old key, then the
    // old key moves to second place, where it only opens sectors that the writes below give the
    // new key.
    ASSERT_EQ(desk->SetSiteKeys(&oldPrimary, &kPublishedTransportKey), 0);
    ASSERT_EQ(desk->Format(), 0);
    ASSERT_EQ(desk->SetSiteKeys(&primary, &oldPrimary), 0);
    TQMifareCardHeader record;
    record.nTemplateCount = 2;
    auto t = DeskMifareTemplate(5);
    ASSERT_EQ(desk->WriteHeader(record), 0);
    ASSERT_EQ(desk->WriteTemplate(0, t.data()), 0);
    ASSERT_EQ(desk->WriteTemplate(1, t.data()), 0);
    // Sectors written: 1 (header), 2-9 (template 1), 31-33 (template 2).
    for (int block : {4, 8, 12, 16, 20, 24, 28, 32, 36, 124, 128, 144}) {
        SCOPED_TRACE(block);
        EXPECT_TRUE(Keyed(block, primary));
        EXPECT_FALSE(Keyed(block, oldPrimary));
    }
    EXPECT_TRUE(Keyed(40, kPublishedTransportKey)) << "sector 10 holds no card data";
    // Without the secondary key the new primary alone reads everything.
    ASSERT_EQ(desk->SetSiteKeys(nullptr, nullptr), 0);
    // The null primary above leaves the one loaded before in force; otherwise these reads would
    // fail, since the sectors no longer open with the old key.
    std::array<std::uint8_t, 384> back{};
    EXPECT_EQ(desk->ReadTemplate(1, back.data()), 0);
    TQMifareCardHeader header;
    EXPECT_EQ(desk->ReadHeader(header), 0);
}

TEST_F(DeskMifareCardTest, EachOperationAuthenticatesEachSectorOnce) {
    ASSERT_EQ(desk->Format(), 0);
    std::array<std::uint8_t, 384> t{};
    // Leaves the sectors opened by Format out of the count. Two reads follow, because each
    // operation has to open its sectors anew: 8 sectors twice make 16.
    reader->ResetCounters();
    ASSERT_EQ(desk->ReadTemplate(0, t.data()), 0);
    ASSERT_EQ(desk->ReadTemplate(0, t.data()), 0);
    // 22 blocks from block 8: sectors 2-8 in full and block 36 of sector 9, twice.
    EXPECT_EQ(reader->counters().reads, 44);
    EXPECT_EQ(reader->counters().authentications, 16);
    // The total alone would also be right if one sector were opened three times and another once.
    for (const auto& [sector, count] : reader->counters().authenticationsBySector) {
        EXPECT_EQ(count, 2) << "sector " << sector;
    }
}

TEST_F(DeskMifareCardTest, FailuresGiveTheirCodes) {
    ASSERT_EQ(desk->Format(), 0);
    std::array<std::uint8_t, 384> t{};
    TQMifareCardHeader header;
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::function<int()> act;
        int expected;
    };
    // Each case breaks one thing on a freshly formatted card. Blocks 5 and 9 are the second blocks
    // of the header and of template 1, so the damage shows only in the CRC. With two templates
    // configured, the valid indexes are 0 and 1.
    const Case cases[] = {
        {"index past the count", [] {}, [&] { return desk->ReadTemplate(2, t.data()); }, -20},
        {"negative index", [] {}, [&] { return desk->WriteTemplate(-1, t.data()); }, -20},
        {"wrong key",
         [&] {
             // Format moves the card from the transport key to the old one. If it did not, the
             // read would give -5, as for a card of the transport key, and not -10.
             desk->SetSiteKeys(&oldPrimary, nullptr);
             desk->Format();
             desk->SetSiteKeys(&primary, nullptr);
         },
         [&] { return desk->ReadHeader(header); }, -10},
        {"read fails", [&] { reader->faults().readFailBlock = 9; },
         [&] { return desk->ReadTemplate(0, t.data()); }, -11},
        {"write fails", [&] { reader->faults().writeFailBlock = 5; },
         [&] { return desk->WriteHeader(header); }, -13},
        {"template CRC", [&] { Poke(9, std::vector<std::uint8_t>(16, 0xAB)); },
         [&] { return desk->ReadTemplate(0, t.data()); }, -12},
        {"header CRC", [&] { Poke(5, std::vector<std::uint8_t>(16, 0xAB)); },
         [&] { return desk->ReadHeader(header); }, -12},
        {"key load", [&] { reader->faults().keyLoadFailSlot = 2; },
         [&] { return desk->SetSiteKeys(&primary, &primary); }, -2},
        {"no card", [&] { reader->TakeCard(); }, [&] { return desk->ReadHeader(header); }, -10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PutBlank(0x1A2B3C4D, deskcardsim::SimMifareCard::k4KBytes);
        // Has to come before SetSiteKeys and Format, which would otherwise run into the fault set
        // by the case before.
        reader->faults() = {};
        ASSERT_EQ(desk->SetSiteKeys(&kPublishedTransportKey, nullptr), 0);
        ASSERT_EQ(desk->Format(), 0);
        c.arrange();
        EXPECT_EQ(c.act(), c.expected);
    }
}

TEST_F(DeskMifareCardTest, DamagedHeadersAndKeyBWithoutMarker) {
    ASSERT_EQ(desk->Format(), 0);
    // More than four templates: damaged.
    TerminalHeaderBlocks bytes{};
    bytes[2] = 16;
    bytes[8] = 5;
    // The CRC covers the 46 bytes after its own two and is computed last, over the final contents.
    // With a correct CRC, the -12 below comes from the count of 5, although a CRC error gives the
    // same code.
    PutCardCrc(bytes.data(), CardCrc16(bytes.data() + 2, 46, kCardCrcHeaderStart));
    for (int i = 0; i < 3; ++i) {
        Poke(4 + i, std::vector<std::uint8_t>(bytes.begin() + 16 * i, bytes.begin() + 16 * i + 16));
    }
    TQMifareCardHeader header;
    header.nUserID = 5;
    EXPECT_EQ(desk->ReadHeader(header), -12);
    EXPECT_EQ(header.nUserID, 5u);

    // A key-B area without the marker reads as 0xFFFFFFFF.
    ASSERT_EQ(desk->WriteHeader(header), 0);
    // Raw takes the bytes from the card itself, so the copy holds the real key A and Poke puts it
    // back. A trailer read through the reader has zeros there, and writing those would change the
    // key.
    auto trailer = Raw(7);
    // Byte 10 is where the marker starts, so this overwrites marker and groups but leaves key A
    // and the access bytes, and the sector still opens.
    std::fill(trailer.begin() + 10, trailer.end(), 0x22);
    Poke(7, trailer);
    TQMifareCardHeader back;
    back.nKeyB = 0;
    ASSERT_EQ(desk->ReadHeader(back), 0);
    EXPECT_EQ(back.nKeyB, 0xFFFFFFFFu);
}

TEST_F(DeskMifareCardTest, TemplateOnATrailerAndSizesWithoutRoomForTheCrc) {
    ASSERT_EQ(desk->Open(DeskMifareConfig(350, 35, 64)), 0);
    auto t = DeskMifareTemplate(9);
    ASSERT_EQ(desk->WriteTemplate(0, t.data()), 0);
    // Block 35 is the last of sector 8 (32-35), which holds the keys; template data there would
    // overwrite them.
    EXPECT_EQ(Raw(36)[0], t[0]) << "a template on trailer 35 begins at block 36";
    std::array<std::uint8_t, 384> back{};
    ASSERT_EQ(desk->ReadTemplate(0, back.data()), 0);
    EXPECT_TRUE(std::equal(t.begin(), t.begin() + 350, back.begin()));

    // 336 bytes fill 21 blocks exactly: no CRC is written or checked, nothing past those blocks.
    ASSERT_EQ(desk->Open(DeskMifareConfig(336, 8, 64)), 0);
    // Block 34 is the 21st data block and 35 a trailer, so a CRC or a 22nd block would land on 36
    // and destroy this pattern.
    Poke(36, std::vector<std::uint8_t>(16, 0x77));
    ASSERT_EQ(desk->WriteTemplate(0, t.data()), 0);
    EXPECT_EQ(Raw(36), std::vector<std::uint8_t>(16, 0x77)) << "block after the 21st untouched";
    // The buffer still holds the same template from the read above, which would satisfy the
    // comparison even if nothing were read.
    back.fill(0);
    EXPECT_EQ(desk->ReadTemplate(0, back.data()), 0);
    EXPECT_TRUE(std::equal(t.begin(), t.begin() + 336, back.begin()));

    // A layout that does not fit the buffers is refused before anything is read.
    ASSERT_EQ(desk->Open(DeskMifareConfig(400, 8, 64)), 0);
    // Open accepts the 400 bytes; the refusal comes from ReadTemplate, since the buffers hold 384.
    // It gives the same code as a bad index, so the read counter shows that the card was not
    // touched.
    reader->ResetCounters();
    EXPECT_EQ(desk->ReadTemplate(0, back.data()), -20);
    EXPECT_EQ(reader->counters().reads, 0);
}

TEST_F(DeskMifareCardTest, CardRemovedMidWriteKeepsWhatWasWritten) {
    auto t = DeskMifareTemplate(3);
    reader->faults().removeAfterOperations = 6; // auth 8, write 8, 9, 10, auth 12, write 12
    const int rc = desk->WriteTemplate(0, t.data());
    EXPECT_TRUE(rc == -10 || rc == -13) << rc;
    // The fixture keeps its own pointer to the card, so its blocks can be looked at after the
    // reader has lost it. Blocks 8-10 hold bytes 0-47 and block 12 starts at byte 48; 13 would
    // have been next.
    EXPECT_EQ(Raw(10)[0], t[32]);
    EXPECT_EQ(Raw(12)[0], t[48]);
    EXPECT_EQ(Raw(13), std::vector<std::uint8_t>(16, 0));
}
