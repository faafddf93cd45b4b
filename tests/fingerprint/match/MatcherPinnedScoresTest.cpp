// The matcher's results on a fixed table of synthetic pairs (genuine and impostor, 20 to 200 minutiae,
// native and ISO scoring), as the engine gave them when the table was made. Any change of a score, of
// the alignment or of the pairing shows here; a mismatch prints the row as the engine now gives it.
#include "MatcherEngine.h"
#include "SyntheticPrints.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using synthetic::MakePrint;
using synthetic::SecondImpression;
using synthetic::SetPtr;
using synthetic::Transform;

namespace {

struct PinnedPair {
    std::string name;
    SetPtr a, b;
};

// The pairs in a fixed order; every set is made from its seed alone.
std::vector<PinnedPair> MakePairs() {
    std::vector<PinnedPair> pairs;
    for (int n : {20, 50, 200}) {
        const int spacing = n > 100 ? 12 : 16;
        for (uint32_t s = 1; s <= 4; ++s) {
            SetPtr a = MakePrint(1000 + s + 10 * n, n, spacing);
            SetPtr b = SecondImpression(*a, 5000 + s + 10 * n);
            pairs.push_back(
                {"genuine n" + std::to_string(n) + " s" + std::to_string(s), std::move(a), std::move(b)});
            pairs.push_back({"impostor n" + std::to_string(n) + " s" + std::to_string(s),
                             MakePrint(2000 + s + 10 * n, n, spacing),
                             MakePrint(9000 + s + 10 * n, n, spacing)});
        }
    }
    {
        SetPtr a = MakePrint(31, 200, 12);
        pairs.push_back({"turned 200", Transform(*a, 85, 60, 80), std::move(a)});
    }
    {
        SetPtr a = MakePrint(33, 200, 8);
        pairs.push_back({"dense 200 genuine", MakePrint(33, 200, 8), SecondImpression(*a, 34)});
        pairs.push_back({"dense 200 impostor", std::move(a), MakePrint(35, 200, 8)});
    }
    pairs.push_back({"20 against 200", MakePrint(36, 20), MakePrint(37, 200, 12)});
    {
        SetPtr a = MakePrint(38, 200, 12);
        pairs.push_back({"200 against part of it", std::move(a), nullptr});
        SetPtr b = SecondImpression(*pairs.back().a, 39);
        b->count = 50;
        pairs.back().b = std::move(b);
    }
    // Different prints that share a few minutiae: small, non-zero scores.
    for (int n : {20, 50, 200}) {
        SetPtr a = MakePrint(40 + n, n, n > 100 ? 12 : 16);
        SetPtr b = MakePrint(41 + n, n, n > 100 ? 12 : 16);
        for (int i = 0; i < 6 + n / 20; ++i) {
            b->x[2 * i] = a->x[i];
            b->y[2 * i] = a->y[i];
            b->angle[2 * i] = a->angle[i];
            b->type[2 * i] = a->type[i];
        }
        pairs.push_back({"sharing a few n" + std::to_string(n), std::move(a), std::move(b)});
    }
    return pairs;
}

struct Pinned {
    int score, rotation, tx, ty, firstAnchor, secondAnchor, overlap;
    uint32_t pairingHash;
};

uint32_t PairingHash(const MatchResult& r) {
    uint32_t h = 2166136261u;
    for (int v : r.pairing) {
        h = (h ^ static_cast<uint32_t>(v)) * 16777619u;
    }
    return h;
}

// One row per pair of MakePairs, native first, then ISO.
const Pinned kPinned[][2] = {
    {{4387, 29, 126, -47, 5, 10, 19, 0x8fc2b4cdu},
     {2222, 29, 126, -47, 5, 10, 19, 0x8fc2b4cdu}},                               // genuine n20 s1
    {{0, 0, 0, 0, -1, -1, 0, 0x470eca9du}, {0, 0, 0, 0, -1, -1, 0, 0x470eca9du}}, // impostor n20 s1
    {{3120, 342, -38, 70, 0, 1, 19, 0x1cec5b50u},
     {2960, 341, -39, 71, 0, 4, 19, 0xa0b78480u}},                                // genuine n20 s2
    {{0, 0, 0, 0, -1, -1, 0, 0x470eca9du}, {0, 0, 0, 0, -1, -1, 0, 0x470eca9du}}, // impostor n20 s2
    {{3789, 351, -26, 43, 2, 1, 19, 0x1b1eb05eu},
     {1894, 351, -26, 43, 2, 1, 19, 0x1b1eb05eu}},                                          // genuine n20 s3
    {{0, 0, 0, 0, -1, -1, 0, 0x470eca9du}, {0, 0, 0, 0, -1, -1, 0, 0x470eca9du}},           // impostor n20 s3
    {{1464, 4, 20, 12, 0, 2, 27, 0x5d21b391u}, {750, 4, 20, 12, 0, 2, 27, 0x5d21b391u}},    // genuine n20 s4
    {{0, 0, 0, 0, -1, -1, 0, 0x470eca9du}, {0, 0, 0, 0, -1, -1, 0, 0x470eca9du}},           // impostor n20 s4
    {{6201, 8, 32, -2, 21, 7, 49, 0x9b6199deu}, {3236, 8, 32, -2, 21, 7, 47, 0x9b6199deu}}, // genuine n50 s1
    {{0, 0, 0, 0, -1, -1, 0, 0x470eca9du}, {0, 0, 0, 0, -1, -1, 0, 0x470eca9du}},           // impostor n50 s1
    {{5890, 20, 108, -16, 4, 12, 49, 0x44123cc2u},
     {2946, 20, 108, -16, 4, 12, 49, 0x44123cc2u}},                               // genuine n50 s2
    {{0, 0, 0, 0, -1, -1, 0, 0x470eca9du}, {0, 0, 0, 0, -1, -1, 0, 0x470eca9du}}, // impostor n50 s2
    {{6528, 332, -39, 124, 40, 13, 49, 0x72462a56u},
     {3332, 332, -39, 124, 40, 13, 48, 0x72462a56u}},                             // genuine n50 s3
    {{0, 0, 0, 0, -1, -1, 0, 0x470eca9du}, {0, 0, 0, 0, -1, -1, 0, 0x470eca9du}}, // impostor n50 s3
    {{6163, 346, -8, 83, 24, 19, 49, 0xa5d9cfa2u},
     {3104, 346, -8, 83, 24, 19, 49, 0xa5d9cfa2u}},                               // genuine n50 s4
    {{0, 0, 0, 0, -1, -1, 0, 0x470eca9du}, {0, 0, 0, 0, -1, -1, 0, 0x470eca9du}}, // impostor n50 s4
    {{5881, 341, -34, 70, 30, 21, 196, 0x98d15a7bu},
     {3002, 341, -34, 70, 30, 21, 198, 0x73154b05u}},                                    // genuine n200 s1
    {{3, 5, 34, 60, 88, 0, 147, 0x9efad22au}, {10, 5, 34, 60, 88, 0, 147, 0x9efad22au}}, // impostor n200 s1
    {{6122, 353, 0, 38, 5, 105, 196, 0x117e7017u},
     {3092, 353, 0, 38, 5, 105, 199, 0x0a75051du}}, // genuine n200 s2
    {{2, 27, 68, -15, 199, 115, 161, 0x94c7018du},
     {8, 69, 224, 30, 138, 140, 144, 0xd842fbf1u}}, // impostor n200 s2
    {{6577, 25, 98, -22, 9, 63, 195, 0x81a9e864u},
     {3312, 25, 98, -22, 9, 63, 196, 0x7c91fd20u}}, // genuine n200 s3
    {{3, 30, 38, -83, 21, 158, 143, 0x83e10bf3u},
     {14, 30, 38, -83, 21, 158, 143, 0x83e10bf3u}}, // impostor n200 s3
    {{5445, 334, -22, 117, 77, 178, 197, 0x7883434fu},
     {2774, 334, -22, 117, 77, 178, 199, 0x42442d28u}}, // genuine n200 s4
    {{0, 47, 170, -4, 166, 125, 161, 0xb4cbe4bcu},
     {8, 50, 206, -29, 14, 2, 169, 0x1b8c65a4u}}, // impostor n200 s4
    {{9545, 274, -117, 370, 180, 109, 199, 0x81ecd047u},
     {4920, 274, -117, 370, 180, 109, 199, 0x2306fb5du}}, // turned 200
    {{5776, 346, -21, 63, 6, 71, 197, 0xbc3d8c9cu},
     {2968, 346, -21, 63, 6, 71, 199, 0x86064a36u}}, // dense 200 genuine
    {{4, 21, 22, 2, 6, 45, 158, 0x017176f3u},
     {10, 327, -111, 136, 19, 187, 157, 0xadb48bc2u}}, // dense 200 impostor
    {{0, 351, -24, -40, 2, 4, 162, 0x35373dd6u},
     {0, 351, -24, -40, 2, 4, 151, 0x35373dd6u}}, // 20 against 200
    {{1109, 341, -24, 98, 17, 15, 195, 0x4a035ad6u},
     {696, 343, -20, 89, 17, 24, 190, 0x5222475eu}},                                // 200 against part of it
    {{299, 0, 0, 0, 0, 3, 32, 0x480067f2u}, {214, 0, 0, 0, 0, 2, 29, 0x480067f2u}}, // sharing a few n20
    {{52, 0, 0, 0, 4, 7, 91, 0xa80b56d5u}, {38, 0, 0, 0, 4, 2, 91, 0xa80b56d5u}},   // sharing a few n50
    {{73, 0, 0, 0, 4, 2, 199, 0xcb294087u},
     {14, 64, 223, -36, 32, 155, 168, 0xddb1d0abu}}, // sharing a few n200
};

} // namespace

TEST(MatcherPinnedScores, FixedPairsGiveTheirPinnedResults) {
    MatchParams params;
    std::unique_ptr<MatchWorkspace> ws(new MatchWorkspace());
    InitMatchParams(&params, ws.get());
    const std::vector<PinnedPair> pairs = MakePairs();
    const size_t pinnedRows = sizeof kPinned / sizeof kPinned[0];
    EXPECT_EQ(pairs.size(), pinnedRows);
    std::string rows;
    bool same = true;
    for (size_t p = 0; p < pairs.size(); ++p) {
        std::string row = "    {";
        for (int iso = 0; iso < 2; ++iso) {
            MatchResult r;
            const int score = iso ? MatchIsoMinutiae(*pairs[p].a, *pairs[p].b, *ws, params, r, 1)
                                  : MatchMinutiae(*pairs[p].a, *pairs[p].b, *ws, params, r, 1);
            const Pinned got{score,         r.rotation,     r.tx,      r.ty,
                             r.firstAnchor, r.secondAnchor, r.overlap, PairingHash(r)};
            char text[160];
            std::snprintf(text, sizeof text, "{%d, %d, %d, %d, %d, %d, %d, 0x%08xu}%s", got.score,
                          got.rotation, got.tx, got.ty, got.firstAnchor, got.secondAnchor, got.overlap,
                          got.pairingHash, iso ? "" : ", ");
            row += text;
            if (p < pinnedRows) {
                const Pinned& want = kPinned[p][iso];
                EXPECT_EQ(got.score, want.score) << pairs[p].name << (iso ? " iso" : " native");
                const bool equal = got.score == want.score && got.rotation == want.rotation &&
                                   got.tx == want.tx && got.ty == want.ty &&
                                   got.firstAnchor == want.firstAnchor &&
                                   got.secondAnchor == want.secondAnchor && got.overlap == want.overlap &&
                                   got.pairingHash == want.pairingHash;
                EXPECT_TRUE(equal) << pairs[p].name << (iso ? " iso" : " native") << ": alignment or pairing";
                same = same && equal;
            } else {
                same = false;
            }
        }
        rows += row + "}, // " + pairs[p].name + "\n";
    }
    if (!same) {
        std::printf("Rows as the engine gives them now:\n%s", rows.c_str());
    }
}
