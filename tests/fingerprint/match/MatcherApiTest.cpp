// Matcher interface: contexts, parameters, verification of native templates and ISO records, texts.
#include "IsoRecord.h"
#include "Matcher.h"
#include "SyntheticPrints.h"
#include "Template.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using synthetic::MakePrint;
using synthetic::SetPtr;
using synthetic::Transform;

namespace {

// Gives each test its own matcher context, so parameters set in one test do not reach the next.
// Verify takes the buffer lengths from the vectors, which lets a test shorten a template simply by
// copying less of it.
class MatcherApi : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(CreateMatcher(&ctx), 0); }
    void TearDown() override { EXPECT_EQ(DestroyMatcher(ctx), 0); }

    static std::vector<uint8_t> Native(MinutiaeSet& set, int size = 384) {
        TemplateCodecParams p = ScannerTemplateParams();
        std::vector<uint8_t> t(size);
        EncodeTemplate(p, set, 50, t.data(), size);
        return t;
    }
    static std::vector<uint8_t> Iso(MinutiaeSet& set) {
        std::vector<uint8_t> r(384);
        int size = 0;
        ConvertToIsoRecord(TemplateCodecParams{}, set, 50, r.data(), &size, 384, 280, 320, 500);
        return r;
    }
    int Verify(const std::vector<uint8_t>& t1, const std::vector<uint8_t>& t2, int* match) {
        return VerifyTemplates(ctx, t1.data(), static_cast<int>(t1.size()), t2.data(),
                               static_cast<int>(t2.size()), match);
    }
    // An ASSERT in a helper returns from the helper only: a refused parameter fails the test, but
    // its body runs on.
    void SetParam(int id, int value) { ASSERT_EQ(SetMatcherParameter(ctx, id, &value), 0); }

    MatcherContext* ctx = nullptr;
};

} // namespace

TEST_F(MatcherApi, DefaultsAndParameters) {
    EXPECT_EQ(ctx->securityLevel, 4);
    EXPECT_EQ(ctx->isoTemplates, 0);
    EXPECT_EQ(ctx->option301, 1);
    // Security levels are clamped to 1..7 rather than refused, whereas option 301 below keeps a 9
    // as given.
    struct Case {
        int given, stored;
    } levels[] = {{0, 1}, {-3, 1}, {1, 1}, {5, 5}, {7, 7}, {8, 7}, {12, 7}};
    for (const Case& c : levels) {
        SetParam(302, c.given);
        EXPECT_EQ(ctx->securityLevel, c.stored) << c.given;
    }
    SetParam(301, 9);
    EXPECT_EQ(ctx->option301, 9);
    SetParam(311, 1);
    EXPECT_EQ(ctx->isoTemplates, 1);
    const int v = 1;
    // An id the matcher does not know gives a plain -1, while a null context or value gives -112,
    // invalid parameters.
    EXPECT_EQ(SetMatcherParameter(ctx, 303, &v), -1);
    EXPECT_EQ(SetMatcherParameter(nullptr, 302, &v), -112);
    EXPECT_EQ(SetMatcherParameter(ctx, 302, nullptr), -112);
    EXPECT_EQ(CreateMatcher(nullptr), -112);
    EXPECT_EQ(DestroyMatcher(nullptr), -112);
}

TEST(MatcherThresholds, ScoresAtTheEdgeOfEachLevel) {
    // The limits are inclusive: at level 4 a native score of 240 matches and 239 does not. The two
    // tables are not a fixed distance apart: ISO limits are higher up to level 5 (380 against 350)
    // and lower from level 6 (470 against 480).
    const int native[] = {40, 85, 150, 240, 350, 480, 640};
    const int iso[] = {75, 120, 185, 290, 380, 470, 560};
    for (int level = 1; level <= 7; ++level) {
        EXPECT_EQ(IsMatchAtLevel(native[level - 1], level, false), 1) << level;
        EXPECT_EQ(IsMatchAtLevel(native[level - 1] - 1, level, false), 0) << level;
        EXPECT_EQ(IsMatchAtLevel(iso[level - 1], level, true), 1) << level;
        EXPECT_EQ(IsMatchAtLevel(iso[level - 1] - 1, level, true), 0) << level;
    }
    EXPECT_EQ(IsMatchAtLevel(240, 4, false), 1);
    EXPECT_EQ(IsMatchAtLevel(239, 4, false), 0);
    // Levels outside 1..7 use the nearest level.
    EXPECT_EQ(MatchThreshold(0, false), 40);
    EXPECT_EQ(MatchThreshold(-3, false), 40);
    EXPECT_EQ(MatchThreshold(12, false), 640);
}

TEST_F(MatcherApi, VerifiesNativeTemplatesOfTheSameFinger) {
    SetPtr a = MakePrint(11, 30);
    SetPtr b = Transform(*a, 20, 15, -10);
    const std::vector<uint8_t> ta = Native(*a), tb = Native(*b);
    ASSERT_EQ(ta[0], 0x45);
    int match = -1;
    SetParam(302, 7);
    EXPECT_EQ(Verify(ta, tb, &match), 0);
    EXPECT_EQ(match, 1);
    EXPECT_GE(ctx->lastScore, 640);
    // Another finger does not match at the default level.
    SetParam(302, 4);
    SetPtr other = MakePrint(12, 30);
    EXPECT_EQ(Verify(ta, Native(*other), &match), 0);
    EXPECT_EQ(match, 0);
}

TEST_F(MatcherApi, VerifiesIsoRecordsWhenSwitchedToThem) {
    SetPtr a = MakePrint(13, 30);
    SetPtr b = Transform(*a, -25, 10, 20);
    std::vector<uint8_t> ra = Iso(*a), rb = Iso(*b);
    // Switches both the accepted template kind and the table of limits: level 7 now asks for 560
    // instead of 640.
    SetParam(311, 1);
    SetParam(302, 7);
    int match = -1;
    EXPECT_EQ(Verify(ra, rb, &match), 0);
    EXPECT_EQ(match, 1);
    EXPECT_GE(ctx->lastScore, 560);
}

TEST_F(MatcherApi, TemplateKindsMustAgreeWithTheSetting) {
    SetPtr a = MakePrint(14, 20);
    const std::vector<uint8_t> native = Native(*a);
    // Same arguments, same print: the record is built from a fresh set rather than the one already
    // passed to the native encoder.
    SetPtr a2 = MakePrint(14, 20);
    const std::vector<uint8_t> iso = Iso(*a2);
    int match = -1;
    EXPECT_EQ(Verify(native, iso, &match), -411);
    // match starts at -1, so a 0 shows that a refused call still writes it. A caller that looks
    // only at match then sees no match.
    EXPECT_EQ(match, 0);
    EXPECT_EQ(Verify(iso, native, &match), -411);
    EXPECT_EQ(Verify(iso, iso, &match), -411);
    SetParam(311, 1);
    EXPECT_EQ(Verify(native, native, &match), -411);
    EXPECT_EQ(Verify(native, iso, &match), -411);
    EXPECT_EQ(Verify(iso, iso, &match), 0);
    EXPECT_EQ(match, 1);
}

TEST_F(MatcherApi, RefusesBadTemplatesWithoutReadingPastThem) {
    SetPtr a = MakePrint(15, 20);
    const std::vector<uint8_t> good = Native(*a);
    int match = -1;
    EXPECT_EQ(VerifyTemplates(nullptr, good.data(), 384, good.data(), 384, &match), -112);
    EXPECT_EQ(VerifyTemplates(ctx, nullptr, 384, good.data(), 384, &match), -112);
    EXPECT_EQ(VerifyTemplates(ctx, good.data(), 384, nullptr, 384, &match), -112);
    EXPECT_EQ(VerifyTemplates(ctx, good.data(), 384, good.data(), 384, nullptr), -112);

    std::vector<uint8_t> empty(384, 0);
    // Bytes that fit neither kind are invalid parameters (-112), whereas a template of the other
    // kind gives -411.
    EXPECT_EQ(Verify(good, empty, &match), -112);
    EXPECT_EQ(match, 0);
    std::vector<uint8_t> many = good;
    // Byte 1 is the minutia count, and 201 is one more than the 200 that fit the matcher's
    // workspace.
    many[1] = 201;
    EXPECT_EQ(Verify(many, good, &match), -112);
    std::vector<uint8_t> wide = good;
    wide[2] = 41;
    EXPECT_EQ(Verify(good, wide, &match), -112);
    // A template whose header claims more than its buffer holds: the exact length is accepted, one byte
    // less is refused (the copy is cut to that size so that a read past it would be seen by sanitisers).
    const int length = TemplateLength(good.data());
    std::vector<uint8_t> exact(good.begin(), good.begin() + length);
    std::vector<uint8_t> cut(good.begin(), good.begin() + length - 1);
    EXPECT_EQ(Verify(good, exact, &match), 0);
    EXPECT_EQ(match, 1);
    EXPECT_EQ(Verify(good, cut, &match), -112);
    EXPECT_EQ(match, 0);
    std::vector<uint8_t> tiny(good.begin(), good.begin() + 7);
    EXPECT_EQ(Verify(good, tiny, &match), -112);

    SetParam(311, 1);
    SetPtr a2 = MakePrint(15, 20);
    std::vector<uint8_t> iso = Iso(*a2);
    // 20 minutiae take 30 + 6 x 20 = 150 bytes, so this record is cut to 149, one short of its
    // stated length.
    std::vector<uint8_t> shortIso(iso.begin(), iso.begin() + 30 + 6 * 20 - 1);
    EXPECT_EQ(Verify(iso, shortIso, &match), -112);
    std::vector<uint8_t> farIso = iso;
    // Offset 28 starts the first minutia: the top two bits are its type and the low 14 its x. 700
    // is out of range, as an x of 640 is already refused.
    PutBigEndian16(0x4000 | 700, farIso.data() + 28);
    EXPECT_EQ(Verify(farIso, iso, &match), -112);
}

TEST_F(MatcherApi, ThreeMinutiaeNeverMatch) {
    SetPtr a = MakePrint(16, 3);
    const std::vector<uint8_t> t = Native(*a);
    ASSERT_EQ(t[1], 3);
    // Level 1 has the lowest limit, 40, and the template is compared with itself, yet the score
    // stays 0. Too few minutiae count as no match, not as an error, so the call still returns 0.
    SetParam(302, 1);
    int match = -1;
    EXPECT_EQ(Verify(t, t, &match), 0);
    EXPECT_EQ(match, 0);
    EXPECT_EQ(ctx->lastScore, 0);
}

TEST(MatcherStatusText, TextsOfTheTable) {
    struct Case {
        int code;
        const char* text;
        int result;
    } cases[] = {
        {0, "OK", 0},
        {-1, "ERROR", 0},
        {-111, "ERROR: Not supported", 0},
        {-112, "ERROR: Invalid parameters", 0},
        {-401, "ERROR: Match timeout", 0},
        {-402, "ERROR: Match aborted", 0},
        {-411, "ERROR: Template type not match", 0},
        {-101, "Undefined status", -1},
        {1, "Undefined status", -1},
    };
    for (const Case& c : cases) {
        // GetMatcherStatusText is given no buffer size, so the caller has to provide the room: the
        // longest text here is 30 characters plus the terminator. Codes outside the table return
        // -1 yet still write a text.
        char text[64] = {};
        EXPECT_EQ(GetMatcherStatusText(c.code, text), c.result) << c.code;
        EXPECT_EQ(std::string(text), c.text) << c.code;
    }
}
