// The reader-format desktop reader against the simulated reader and card, on the default layout
// (header block 4, template 1 from block 5, template 2 from block 34, 22 blocks each, 350 bytes).
#include "CardHeaders.h"
#include "DeskReaderTestSupport.h"
#include "DeskSmartCard.h"
#include "core/wiegand/WiegandFormatData.h"

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

namespace {

std::array<std::uint8_t, 384> DeskSmartTemplate(std::uint8_t seed) {
    std::array<std::uint8_t, 384> t{};
    for (std::size_t i = 0; i < 350; ++i) {
        t[i] = static_cast<std::uint8_t>(seed * 31 + i);
    }
    return t;
}

struct DeskSmartReadBack {
    int count = -1;
    std::array<std::uint8_t, 384> t1{};
    std::array<std::uint8_t, 384> t2{};
    std::uint32_t userId = 0;
    int duress1 = -1;
    int duress2 = -1;
    int groupCount = -1;
    std::uint8_t groups[4] = {};
    int level = -1;
    std::uint32_t w1 = 0;
    std::uint32_t w2 = 0;

    int Read(CDeskSmartCard& desk) {
        return desk.ReadCard(count, t1.data(), t2.data(), userId, duress1, duress2, groupCount, groups, level,
                             w1, w2);
    }
};

class DeskSmartCardTest : public DeskReaderTest {
  protected:
    void SetUp() override {
        DeskReaderTest::SetUp();
        desk = std::make_unique<CDeskSmartCard>(&wiegand, &layout);
        ASSERT_TRUE(desk->IsReady());
    }
    void PokeHeader(const ReaderCardHeader& header) {
        const ReaderHeaderBlock block = BuildReaderHeader(header);
        Poke(4, std::vector<std::uint8_t>(block.begin(), block.end()));
    }
    ReaderCardHeader WrittenHeader() {
        ReaderCardHeader h;
        h.nTemplate1Start = 5;
        h.nTemplate1Count = 22;
        h.nTemplate2Start = 34;
        h.nTemplate2Count = 22;
        return h;
    }

    CWiegandFormatData wiegand{CWiegandFormatData::kStandard26};
    CSmartCardLayout layout{0, CSmartCardLayout::DefaultForm().data()};
    std::unique_ptr<CDeskSmartCard> desk;
    const std::uint8_t groups[2] = {5, 9};
};

} // namespace

TEST_F(DeskSmartCardTest, ReadinessNeedsKeysWiegandFormatAndLayout) {
    CSmartCardLayout unparsed(0);
    CWiegandFormatData noFormat(0);
    EXPECT_FALSE(CDeskSmartCard(&wiegand, &unparsed).IsReady());
    EXPECT_FALSE(CDeskSmartCard(&noFormat, &layout).IsReady());
    reader->faults().keyLoadFailSlot = 0;
    CDeskSmartCard keyless(&wiegand, &layout);
    EXPECT_FALSE(keyless.IsReady());
    DeskSmartReadBack r;
    EXPECT_EQ(keyless.CheckCard(), -1);
    EXPECT_EQ(r.Read(keyless), -1);
    EXPECT_EQ(keyless.Format(), 0);
    reader->faults() = {};
    SetDualCommBackend(nullptr);
    EXPECT_FALSE(CDeskSmartCard(&wiegand, &layout).IsReady()) << "no backend: never ready";
}

// What a card that cannot be read is, with the user's own site key loaded (as the key question
// leaves it): a factory-blank card (its sectors open only with the transport key), one whose header
// sector opens with none of the keys (another site key), one that holds a header under the
// transport key (a site whose key is the transport key), and no card at all.
TEST_F(DeskSmartCardTest, BlankLockedAndMissingCardsAreToldApart) {
    struct Case {
        const char* name;
        std::function<void()> put;
        int rc;
        CDeskSmartCard::ReadFault fault;
        SiteKey keyAfter; // the header sector's key after the reads: reading keys nothing
    };
    const auto formatUnder = [this](const SiteKey& key) {
        PutBlank(0x1A2B3C4D, deskcardsim::SimMifareCard::k1KBytes);
        ASSERT_EQ(desk->SetSiteKeys(&key, &key), 1);
        ASSERT_EQ(desk->Format(), 1);
        ASSERT_EQ(desk->SetSiteKeys(&primary, &primary), 1);
    };
    const std::vector<Case> cases = {
        {"blank", [this] { PutBlank(0x1A2B3C4D, deskcardsim::SimMifareCard::k1KBytes); }, -4,
         CDeskSmartCard::ReadFault::HeaderBlank, kPublishedTransportKey},
        {"another site key", [&] { formatUnder(oldPrimary); }, -5, CDeskSmartCard::ReadFault::HeaderLocked,
         oldPrimary},
        {"a card of the transport key", [&] { formatUnder(kPublishedTransportKey); }, -5,
         CDeskSmartCard::ReadFault::HeaderLocked, kPublishedTransportKey},
        {"no card", [this] { reader->TakeCard(); }, -2, CDeskSmartCard::ReadFault::HeaderUnreadable, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(desk->SetSiteKeys(&primary, &primary), 1);
        c.put();
        EXPECT_EQ(desk->CheckCard(), c.rc);
        EXPECT_EQ(desk->LastReadFault(), c.fault);
        DeskSmartReadBack r;
        EXPECT_EQ(r.Read(*desk), c.rc);
        if (reader->Card()) {
            EXPECT_TRUE(Keyed(4, c.keyAfter));
        }
    }
}

// With the user's own key as both primary and secondary, a blank card is formatted and written as
// it is: every sector it writes opens with the transport key and takes the user's key; the slot the
// transport key borrowed holds the directory key again.
TEST_F(DeskSmartCardTest, ABlankCardTakesTheUsersKeyWithoutTheTransportKeyLoaded) {
    ASSERT_EQ(desk->SetSiteKeys(&primary, &primary), 1);
    ASSERT_EQ(desk->Format(), 1);
    for (int sector = 1; sector <= 15; ++sector) {
        SCOPED_TRACE(sector);
        EXPECT_TRUE(Keyed(sector * 4, primary));
    }
    EXPECT_TRUE(Keyed(0, kPublishedTransportKey)) << "the first sector is not written";
    EXPECT_EQ(desk->CheckCard(), 1);
    EXPECT_EQ(desk->LastSerialNo(), 0x1A2B3C4Du);

    PutBlank(0x0BADCAFE, deskcardsim::SimMifareCard::k1KBytes);
    const auto t = DeskSmartTemplate(4);
    ASSERT_EQ(desk->WriteCard(1, t.data(), nullptr, 1234, 0, 0, 2, groups, 0, 0), 1);
    EXPECT_TRUE(Keyed(4, primary));
    EXPECT_TRUE(Keyed(5, primary));
    DeskSmartReadBack r;
    ASSERT_EQ(r.Read(*desk), 1);
    EXPECT_EQ(r.userId, 1234u);
    EXPECT_EQ(r.groupCount, 2);
    EXPECT_TRUE(std::equal(t.begin(), t.begin() + 350, r.t1.begin()));
}

// A blank card takes a write as it is, keyed with the primary, and reads back; a template count
// outside 0-2 is refused before any write.
TEST_F(DeskSmartCardTest, BlankCardsAreWrittenWithThePrimary) {
    const auto t = DeskSmartTemplate(1);
    EXPECT_EQ(desk->WriteCard(3, t.data(), t.data(), 1234, 0, 0, 0, nullptr, 0, 0), -3);
    EXPECT_EQ(reader->counters().writes, 0);
    ASSERT_EQ(desk->SetSiteKeys(&primary, nullptr), 1);
    ASSERT_EQ(desk->WriteCard(1, t.data(), nullptr, 1234, 0, 0, 0, nullptr, 0, 0), 1);
    EXPECT_TRUE(Keyed(4, primary)) << "the header sector";
    EXPECT_TRUE(Keyed(5, primary)) << "the first template area";
    DeskSmartReadBack r;
    ASSERT_EQ(r.Read(*desk), 1);
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.userId, 1234u);
    EXPECT_TRUE(std::equal(t.begin(), t.begin() + 350, r.t1.begin()));
}

// The primary site key in slot 1 and the transport key in slot 2: Format keys every sector it wrote,
// the header sector included, with the primary.
TEST_F(DeskSmartCardTest, FormatKeysEveryWrittenSectorWithThePrimary) {
    ASSERT_EQ(desk->SetSiteKeys(&primary, nullptr), 1);
    ASSERT_EQ(desk->Format(), 1);
    for (int sector = 1; sector <= 15; ++sector) {
        SCOPED_TRACE(sector);
        EXPECT_TRUE(Keyed(sector * 4, primary));
    }
    EXPECT_TRUE(Keyed(0, kPublishedTransportKey));
    EXPECT_EQ(desk->CheckCard(), 1);
    EXPECT_EQ(desk->LastHeaderVersion(), 4);
    EXPECT_EQ(desk->LastSerialNo(), 0x1A2B3C4Du);
    DeskSmartReadBack r;
    ASSERT_EQ(r.Read(*desk), 1);
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.groupCount, 0);
}

// User 1234 in the 26-bit format, level 4, limit 3, duress on template 1, groups 5 and 9.
TEST_F(DeskSmartCardTest, WrittenCardBytesAndReadBack) {
    ASSERT_EQ(desk->SetSiteKeys(&primary, nullptr), 1);
    ASSERT_EQ(desk->Format(), 1);
    const auto t1 = DeskSmartTemplate(1);
    const auto t2 = DeskSmartTemplate(2);
    ASSERT_EQ(desk->WriteCard(2, t1.data(), t2.data(), 1234, 1, 0, 2, groups, 4, 3), 1);
    EXPECT_EQ(Raw(4), (std::vector<std::uint8_t>{0x09, 0x2D, 4, 0x34, 0, 0, 0, 0, 0xA4, 0x09, 0, 0, 5, 0x36,
                                                 34, 22}));
    const auto trailer = Raw(7);
    EXPECT_EQ(std::vector<std::uint8_t>(trailer.begin(), trailer.begin() + 6),
              std::vector<std::uint8_t>(primary.begin(), primary.end()));
    EXPECT_EQ(std::vector<std::uint8_t>(trailer.begin() + 6, trailer.end()),
              (std::vector<std::uint8_t>{0xFF, 0x07, 0x80, 0, 0x1F, 0x1F, 5, 9, 0xFF, 0xFF}));

    reader->ResetCounters();
    DeskSmartReadBack r;
    ASSERT_EQ(r.Read(*desk), 1);
    EXPECT_EQ(r.count, 2);
    EXPECT_EQ(r.userId, 1234u);
    EXPECT_EQ(r.duress1, 1);
    EXPECT_EQ(r.duress2, 0);
    ASSERT_EQ(r.groupCount, 2);
    EXPECT_EQ(r.groups[0], 5);
    EXPECT_EQ(r.groups[1], 9);
    EXPECT_EQ(r.level, 4);
    EXPECT_EQ(r.w1, 0u);
    EXPECT_EQ(r.w2, 0x9A4u);
    EXPECT_TRUE(std::equal(t1.begin(), t1.begin() + 350, r.t1.begin()));
    EXPECT_TRUE(std::equal(t2.begin(), t2.begin() + 350, r.t2.begin()));
    EXPECT_EQ(r.t1[350], 0) << "the CRC bytes are cleared";
    EXPECT_EQ(r.t1[351], 0);
    // One authentication per sector: sectors 1-15.
    EXPECT_EQ(reader->counters().authentications, 15);
    for (const auto& [sector, count] : reader->counters().authenticationsBySector) {
        EXPECT_EQ(count, 1) << "sector " << sector;
    }
}

TEST_F(DeskSmartCardTest, HeadersAsOtherWritersLeaveThem) {
    ASSERT_EQ(desk->Format(), 1);
    const auto t = DeskSmartTemplate(3);
    ASSERT_EQ(desk->WriteCard(2, t.data(), t.data(), 77, 0, 1, 2, groups, 1, 0), 1);
    struct Case {
        const char* what;
        std::function<void(ReaderCardHeader&)> change;
        int rc;
        int count;
        int groupCount;
    };
    const Case cases[] = {
        {"as written", [](ReaderCardHeader&) {}, 1, 2, 2},
        {"version 2 ignores the groups", [](ReaderCardHeader& h) { h.nVersion = 2; }, 1, 2, 0},
        {"version 3 carries them", [](ReaderCardHeader& h) { h.nVersion = 3; }, 1, 2, 2},
        {"no template 1 but a template 2", [](ReaderCardHeader& h) { h.nTemplate1Count = 0; }, 1, 2, 2},
        {"only template 1", [](ReaderCardHeader& h) { h.nTemplate2Count = 0; }, 1, 1, 2},
        {"25 blocks", [](ReaderCardHeader& h) { h.nTemplate2Count = 25; }, -2, -1, -1},
        {"area past block 63", [](ReaderCardHeader& h) { h.nTemplate2Start = 40; }, -2, -1, -1},
        {"area too short for a template", [](ReaderCardHeader& h) { h.nTemplate1Count = 10; }, -2, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReaderCardHeader h = WrittenHeader();
        h.nSecurityLevel = 1;
        h.nWiegand2 = 77u << 1;
        h.bDuress2 = true;
        c.change(h);
        PokeHeader(h);
        DeskSmartReadBack r;
        EXPECT_EQ(r.Read(*desk), c.rc);
        EXPECT_EQ(r.count, c.count);
        EXPECT_EQ(r.groupCount, c.groupCount);
    }
    auto damaged = Raw(4);
    damaged[6] ^= 1;
    Poke(4, damaged);
    DeskSmartReadBack r;
    EXPECT_EQ(r.Read(*desk), -2);
    EXPECT_EQ(desk->CheckCard(), -2);
}

// A card keyed with the old primary opens only with the new one in every sector written.
TEST_F(DeskSmartCardTest, KeyMigrationFromTheOldPrimary) {
    ASSERT_EQ(desk->SetSiteKeys(&oldPrimary, nullptr), 1);
    ASSERT_EQ(desk->Format(), 1);
    ASSERT_EQ(desk->SetSiteKeys(&primary, &oldPrimary), 1);
    const auto t = DeskSmartTemplate(4);
    ASSERT_EQ(desk->WriteCard(1, t.data(), nullptr, 5, 0, 0, 0, nullptr, 0, 0), 1);
    for (int sector = 1; sector <= 15; ++sector) {
        SCOPED_TRACE(sector);
        EXPECT_TRUE(Keyed(sector * 4, primary));
        EXPECT_FALSE(Keyed(sector * 4, oldPrimary));
    }
    const auto trailer = Raw(7);
    EXPECT_EQ(std::vector<std::uint8_t>(trailer.begin() + 10, trailer.end()), std::vector<std::uint8_t>(6, 0))
        << "no groups: a zero key-B area";
}

TEST_F(DeskSmartCardTest, CardRemovedMidWriteKeepsWhatWasWritten) {
    ASSERT_EQ(desk->Format(), 1);
    const auto t = DeskSmartTemplate(6);
    // CheckCard (auth, read), then area 1: auth 5, write 5, write 6, auth 8, write 8 - then gone.
    reader->ResetCounters();
    reader->faults().removeAfterOperations = 7;
    EXPECT_EQ(desk->WriteCard(1, t.data(), nullptr, 5, 0, 0, 0, nullptr, 0, 0), -3);
    EXPECT_EQ(Raw(8)[0], t[32]);
    EXPECT_EQ(Raw(9), std::vector<std::uint8_t>(16, 0));
    EXPECT_EQ(card->Serial(), 0x1A2B3C4Du);
}
