// The zone block's time-window words and minute fields as the zone pages read and write them.
#include "core/ZoneConfig.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks the arithmetic and byte positions of the zone block on plain buffers, without a device. A
// window packs two minute counts into one word: "0830" gives 510 in the low half and "1800" gives
// 1080 in the high half.
TEST(ZoneBlock, WindowWordsKeepTheStartLowAndTheEndHigh) {
    std::vector<uint8_t> block(kZoneBlockSize, 0);
    const TQZoneConfig zone(block.data());
    const uint32_t word = ZoneWindowWord(ZoneWindowMinutes("0830"), ZoneWindowMinutes("1800"));
    EXPECT_EQ(word, 510u | 1080u << 16);
    zone.SetTimeWindowWord(2, 1, word);
    // Sub-zone 2, int 11: 492 + 2 * 312 + 44.
    const size_t at = 492 + 2 * 312 + 44;
    // Puts the word together from its lowest byte up, which fixes the little-endian layout in the
    // block.
    EXPECT_EQ(block[at] | block[at + 1] << 8 | block[at + 2] << 16 | block[at + 3] << 24, int(word));
    EXPECT_EQ(ZoneWindowText(zone.TimeWindowStart(2, 1)), "0830");
    EXPECT_EQ(ZoneWindowText(zone.TimeWindowEnd(2, 1)), "1800");
}

TEST(ZoneBlock, WindowTextsAreReadAsTwoTwoDigitNumbers) {
    struct Case {
        const char* text;
        int minutes;
    };
    const Case cases[] = {
        {"0000", 0}, {"2400", 1440}, {"0905", 545}, {"2575", 25 * 60 + 75}, // digits not range-checked
        {"7", 420},  {"", 0},        {"ab", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZoneWindowMinutes(QString::fromLatin1(c.text)), c.minutes) << c.text;
    }
}

TEST(ZoneBlock, MinutesAreStoredAsSecondsAndShownInWholeMinutes) {
    EXPECT_EQ(ZoneMinutesToSeconds(5), 300);
    EXPECT_EQ(ZoneSecondsToMinutes(300), 5);
    // The half minute is dropped, not rounded up.
    EXPECT_EQ(ZoneSecondsToMinutes(90), 1);
}

// Setting, copying and clearing a record leave the count alone; callers must set it themselves.
// The copy in record 3 also outlives the clearing of record 0.
TEST(ZoneBlock, RecordsBeyondTheCountAreNotSubZones) {
    std::vector<uint8_t> block(kZoneBlockSize, 0);
    const TQZoneConfig zone(block.data());
    zone.SetSubZoneInt(0, TQZoneConfig::kSubZoneKind, 2);
    zone.SetSubZoneMember(0, 0, 12, 1);
    EXPECT_EQ(zone.SubZoneCount(), 0);
    zone.CopySubZone(0, 3);
    EXPECT_EQ(zone.SubZoneMemberRole(3, 0), 1);
    zone.ClearSubZone(0);
    EXPECT_EQ(zone.SubZoneKind(0), 0);
    EXPECT_EQ(zone.SubZoneMemberId(3, 0), 12);
}

} // namespace
