// The card Wiegand format and the sheet's edit record: out to the record and back.
#include "cards/CardWiegand.h"

#include <gtest/gtest.h>

namespace {

TEST(CardWiegandRecord, StandardFormatCarriesOnlyKindAndTotal) {
    CWiegandFormatData standard(CWiegandFormatData::kStandard26);
    WiegandSettings record{};
    record.words[40] = 99;
    FormatToEditRecord(standard, record);
    EXPECT_EQ(1, record.words[0]);
    EXPECT_EQ(26, record.words[1]);
    for (int w = 2; w <= 60; ++w) {
        EXPECT_EQ(0, record.words[w]) << w;
    }
}

TEST(CardWiegandRecord, CustomFormatWithIdFieldNineSurvivesTheRoundTrip) {
    // Ten 1-bit fields at bits 1-10; fields 0 and 9 carry the ID; even parity at bit 0 over bits 1-5.
    WiegandSettings record{};
    int32_t* w = record.words;
    w[0] = 3;
    w[1] = 12;
    w[2] = 10;
    w[3] = 0x201;
    for (int k = 0; k < 10; ++k) {
        w[4 + 2 * k] = 1 + k;
        w[5 + 2 * k] = 1;
    }
    w[28] = 1;
    w[29] = 0;
    w[30] = 0;
    w[31] = 0x3E;
    CWiegandFormatData format(CWiegandFormatData::kStandard26);
    format.SetAltValue(0, 7, false);
    format.SetOptionFlags(CWiegandFormatData::kOptionSendFailId);
    ASSERT_TRUE(EditRecordToFormat(record, format));
    EXPECT_EQ(0x201, format.GetIdFieldMask());
    uint32_t fixed = 0;
    EXPECT_FALSE(format.GetFieldFixedValue(0, fixed));
    EXPECT_FALSE(format.HasOption(CWiegandFormatData::kOptionSendFailId));

    WiegandSettings back{};
    FormatToEditRecord(format, back);
    for (int i = 0; i <= 32; ++i) {
        EXPECT_EQ(record.words[i], back.words[i]) << i;
    }

    // A mask below 256 is stored as before.
    w[3] = 0x05;
    ASSERT_TRUE(EditRecordToFormat(record, format));
    EXPECT_EQ(0x05, format.GetIdFieldMask());
}

TEST(CardWiegandRecord, PassThroughFieldsAndUnsoundRecords) {
    WiegandSettings record{};
    record.words[0] = 2;
    record.words[1] = 34;
    record.words[2] = 2;
    record.words[3] = 0;
    record.words[4] = 16;
    record.words[5] = 16;
    record.words[6] = 16;
    CWiegandFormatData format(CWiegandFormatData::kStandard26);
    ASSERT_TRUE(EditRecordToFormat(record, format));
    EXPECT_EQ(2, format.GetKind());
    EXPECT_EQ(2, format.GetFieldCount());
    EXPECT_EQ(16, format.GetField(1).start);

    // A field past the total bits builds nothing and leaves the format as it was.
    const auto before = format.GetImage();
    record.words[5] = 40;
    EXPECT_FALSE(EditRecordToFormat(record, format));
    EXPECT_EQ(before, format.GetImage());
}

} // namespace
