// Event names: the event table by position, the further codes, and the default text.
#include "frame/EventNames.h"

#include "core/StringTable.h"

#include <gtest/gtest.h>

#include <set>

TEST(EventNames, NamesOfCodes) {
    const struct {
        unsigned code;
        const char* name;
    } cases[] = {
        {0, "알수 없음 (00)"},
        {255, "알수 없음 (ff)"},
        {0x2a, "알수 없음 (2a)"},     // between named codes
        {10, "리셋"},                 // first of the event table, 6000
        {73, "모두 삭제"},            // last of the event table, 6041
        {80, "모두 삭제"},            // 6023
        {57, "문열림"},               // 6038, late in the table
        {111, "인증 횟수 제한"},      // 6068
        {116, "인증 횟수 제한"},      // 6073
        {32, "템플릿카드 발급 성공"}, // 6139
        {194, "인증 거부됨(Black List)"},
        {210, "시간 변경"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetEventName(c.code), QString::fromUtf8(c.name)) << c.code;
    }
}

TEST(EventNames, TablePositionNamesTheString) {
    ASSERT_EQ(g_EventCodes.size(), 87u);
    EXPECT_EQ(g_EventCodes.front(), 10);
    EXPECT_EQ(g_EventCodes[41], 73);
    EXPECT_EQ(g_EventCodes[42], 111);
    EXPECT_EQ(g_EventCodes[85], 210);
    EXPECT_EQ(g_EventCodes.back(), 194);
    std::set<int> codes;
    for (size_t i = 0; i < g_EventCodes.size(); ++i) {
        EXPECT_TRUE(codes.insert(g_EventCodes[i]).second) << "code twice: " << int(g_EventCodes[i]);
        if (i < kNamedEventCount) {
            EXPECT_EQ(GetEventName(g_EventCodes[i]), LoadString(kEventNameFirstString + int(i))) << i;
        }
        // Every code of the table has a name of its own.
        EXPECT_FALSE(GetEventName(g_EventCodes[i]).startsWith(QStringLiteral("알수 없음"))) << i;
    }
    // The shared texts keep their own ids.
    EXPECT_EQ(LoadString(6041), LoadString(6023));
    EXPECT_EQ(LoadString(6069), LoadString(6074));
}
