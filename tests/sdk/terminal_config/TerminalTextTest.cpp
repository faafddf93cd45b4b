// Text conversion for terminals: validation, the output size and the 4096-unit limit.
#include "portavia_sdk.h"
#include "terminal/TerminalText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    const char* name;
    std::string text;
    int outputSize;
    int result;           // the return value
    std::string expected; // what the output holds (the whole characters that fit)
};

TEST(TerminalText, ConvertToUtf8WritesWholeCharactersOrReportsZero) {
    const std::string hangul = "\xEA\xB0\x80\xEB\x82\x98"; // two 3-byte characters
    const std::string clef = "\xF0\x9D\x84\x9E";           // one 4-byte character
    const Case cases[] = {
        {"ascii", "Gate 1", 16, 6, "Gate 1"},
        {"exact fit", hangul, 6, 6, hangul},
        {"cut inside the second character", hangul, 5, 0, hangul.substr(0, 3)},
        {"no room for the first", hangul, 2, 0, ""},
        {"four-byte character", "a" + clef, 5, 5, "a" + clef},
        {"empty text", "", 4, 0, ""},
        {"lone continuation byte", "ab\x80", 8, 0, "ab"},
        {"overlong slash", "a\xC0\xAF", 8, 0, "a"},
        {"surrogate", "a\xED\xA0\x80", 8, 0, "a"},
        {"above U+10FFFF", "a\xF4\x90\x80\x80", 8, 0, "a"},
        {"truncated at the end", "a\xEA\xB0", 8, 0, "a"},
        {"zero output size", "a", 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out(16, '\0');
        EXPECT_EQ(TQ_ConvertToUTF8(c.text.c_str(), out.data(), c.outputSize), c.result);
        EXPECT_EQ(std::string(out.c_str()), c.expected);
    }
    EXPECT_EQ(TQ_ConvertToUTF8(nullptr, nullptr, 4), 0);
}

TEST(TerminalText, TextsLongerThan4096Utf16UnitsAreRefused) {
    std::string out(20000, '\0');
    const std::string units4096(4096, 'a');
    EXPECT_EQ(TQ_ConvertToUTF8(units4096.c_str(), out.data(), 20000), 4096);
    EXPECT_EQ(TQ_ConvertToUTF8((units4096 + "b").c_str(), out.data(), 20000), 0);
    // A character above U+FFFF counts two units: 4095 + 2 is one too many.
    const std::string clef = "\xF0\x9D\x84\x9E";
    std::fill(out.begin(), out.end(), '\0');
    EXPECT_EQ(TQ_ConvertToUTF8((std::string(4095, 'a') + clef).c_str(), out.data(), 20000), 0);
    EXPECT_EQ(std::string(out.c_str()).size(), 4095u);
    EXPECT_EQ(TQ_ConvertToUTF8((std::string(4094, 'a') + clef).c_str(), out.data(), 20000), 4098);
}

} // namespace
