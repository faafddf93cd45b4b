// Ridge-edge ratio, thinning of the black-and-white image to a one-pixel skeleton, and repair of the
// skeleton: bridges between facing ridge endings and the clean-up of junctions.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Geometry.h"
#include "PipelineStages.h"
#include "SkeletonTrace.h"
#include "SlidingWindow.h"
#include "VectorStages.h"

#if PORTAVIA_FP_VECTOR
#include <immintrin.h>
#endif

namespace {

// Neighbour patterns (bit 0 U .. bit 7 UL, set = ridge) whose centre pixel the thinning removes.
constexpr int kThinRemove[] = {7,   14,  15,  28,  30,  31,  56,  60,  62,  63,  67,  88,
                               97,  99,  112, 120, 124, 126, 131, 135, 143, 159, 191, 193,
                               195, 208, 216, 224, 225, 227, 240, 248, 252, 254};

// One set of patterns in two forms, for the scalar and the vector lookup. Pattern 88 sets
// remove[88] and, as 88 >> 3 = 11 and 88 & 7 = 0, bit 0 of bits[11].
struct ThinTable {
    bool remove[256] = {};
    // The same as 256 bits: byte j holds the patterns 8j .. 8j + 7, bit k pattern 8j + k.
    std::uint8_t bits[32] = {};
    constexpr ThinTable() {
        for (int index : kThinRemove) {
            remove[index] = true;
            bits[index >> 3] = static_cast<std::uint8_t>(bits[index >> 3] | (1 << (index & 7)));
        }
    }
};
constexpr ThinTable kThinTable;

#if PORTAVIA_FP_VECTOR
// One thinning step of the pixels x = 1 .. of a row, 32 at a time while x + 33 <= width: neighbour index
// as NeighbourIndices forms it, removal as the table says; out receives the row with the removed pixels
// set to 255 (up, row, down as at the start of the pass). Returns the first pixel not done; *any
// becomes true when a pixel went.
PORTAVIA_FP_AVX2 int ThinRowVector(int width, const std::uint8_t* up, const std::uint8_t* row,
                                   const std::uint8_t* down, std::uint8_t* out, bool* any) {
    const std::uint8_t* bits = kThinTable.bits;
    // The byte shuffle cannot reach across its 16-byte lanes, so each half of the table is copied
    // into both lanes.
    const __m256i lowBits =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bits)));
    const __m256i highBits =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bits + 16)));
    const __m256i bitOf = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2,
                                           4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    const __m256i zero = _mm256_setzero_si256();
    auto ridge = [&](const std::uint8_t* p, int bit) PORTAVIA_FP_AVX2 {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        return _mm256_and_si256(_mm256_cmpeq_epi8(v, zero), _mm256_set1_epi8(static_cast<char>(bit)));
    };
    __m256i gone = zero;
    int x = 1;
    // The load at x + 1 reads up to column x + 32, so this bound keeps it inside the row.
    for (; x + 33 <= width; x += 32) {
        const __m256i index =
            _mm256_or_si256(_mm256_or_si256(_mm256_or_si256(ridge(up + x, 1), ridge(up + x + 1, 2)),
                                            _mm256_or_si256(ridge(row + x + 1, 4), ridge(down + x + 1, 8))),
                            _mm256_or_si256(_mm256_or_si256(ridge(down + x, 16), ridge(down + x - 1, 32)),
                                            _mm256_or_si256(ridge(row + x - 1, 64), ridge(up + x - 1, 128))));
        // The table byte of each pattern (index >> 3 picks one of 32 bytes) and its bit (index & 7).
        const __m256i byteIndex = _mm256_and_si256(_mm256_srli_epi16(index, 3), _mm256_set1_epi8(31));
        // The 16-bit shift lets bits of the neighbouring byte in, which the mask 31 clears. Byte
        // indices above 15 take their lookup from the upper half.
        const __m256i upper = _mm256_cmpgt_epi8(byteIndex, _mm256_set1_epi8(15));
        const __m256i tableByte = _mm256_blendv_epi8(
            _mm256_shuffle_epi8(lowBits, byteIndex),
            _mm256_shuffle_epi8(highBits, _mm256_and_si256(byteIndex, _mm256_set1_epi8(15))), upper);
        const __m256i bit = _mm256_shuffle_epi8(bitOf, _mm256_and_si256(index, _mm256_set1_epi8(7)));
        const __m256i removed = _mm256_andnot_si256(
            _mm256_cmpeq_epi8(_mm256_and_si256(tableByte, bit), zero),
            _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x)), zero));
        const __m256i centre = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_or_si256(centre, removed));
        gone = _mm256_or_si256(gone, removed);
    }
    if (!_mm256_testz_si256(gone, gone)) {
        *any = true;
    }
    return x;
}
#endif

// The 8-neighbour index of every pixel x = 1 .. width - 2 of a row: bit 0 up, then clockwise (up-right,
// right, down-right, down, down-left, left, up-left), set where the neighbour is ridge (0).
void NeighbourIndices(int width, const std::uint8_t* up, const std::uint8_t* row, const std::uint8_t* down,
                      std::uint8_t* indices) {
    typedef std::uint8_t U8x16 __attribute__((vector_size(16)));
    auto load = [](const std::uint8_t* p) {
        U8x16 v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    auto ridge = [&](const std::uint8_t* p, std::uint8_t bit) {
        const U8x16 zero = {};
        return reinterpret_cast<U8x16>(load(p) == zero) & bit;
    };
    int x = 1;
    for (; x + 17 <= width; x += 16) {
        const U8x16 index = ridge(up + x, 1) | ridge(up + x + 1, 2) | ridge(row + x + 1, 4) |
                            ridge(down + x + 1, 8) | ridge(down + x, 16) | ridge(down + x - 1, 32) |
                            ridge(row + x - 1, 64) | ridge(up + x - 1, 128);
        std::memcpy(indices + x, &index, sizeof index);
    }
    for (; x < width - 1; ++x) {
        indices[x] = static_cast<std::uint8_t>(
            (up[x] == 0) | (up[x + 1] == 0) << 1 | (row[x + 1] == 0) << 2 | (down[x + 1] == 0) << 3 |
            (down[x] == 0) << 4 | (down[x - 1] == 0) << 5 | (row[x - 1] == 0) << 6 | (up[x - 1] == 0) << 7);
    }
}

struct Point {
    int x;
    int y;
};

// The straight walk from (x1, y1) towards (x2, y2): the start first, then one step of the major
// coordinate at a time, stopping before the target's major coordinate. `visit` returns false to stop.
template <typename Visit> void WalkLine(int x1, int y1, int x2, int y2, Visit visit) {
    // Equal differences walk along y, so distance 0 means that the two points are the same.
    const bool alongX = std::abs(x2 - x1) > std::abs(y2 - y1);
    int major = alongX ? x1 : y1;
    int minor = alongX ? y1 : x1;
    const int target = alongX ? x2 : y2;
    const int minorDiff = alongX ? y2 - y1 : x2 - x1;
    const int distance = std::abs(target - major);
    if (distance == 0) {
        return;
    }
    const int step = target > major ? 1 : -1;
    // Slope in hundredths of a pixel per step, at most 100 in size, so the minor coordinate moves
    // by at most one a step. From (0, 0) to (10, 3) the gain is 30: the accumulator goes 30, 60
    // and, with minor now 1, back to -40, so the walk passes (1, 0) and (2, 1).
    const int gain = 100 * minorDiff / distance;
    int accumulator = 0;
    while (major != target) {
        if (!(alongX ? visit(major, minor) : visit(minor, major))) {
            return;
        }
        major += step;
        accumulator += gain;
        if (accumulator >= 50) {
            accumulator -= 100;
            ++minor;
        } else if (accumulator <= -50) {
            accumulator += 100;
            --minor;
        }
    }
}

// Traces a ridge ending for the bridging: at most maxSteps steps over pixels of crossing number 1,
// each removed and recorded. Returns the number of steps; the end is the position after the last move.
int TraceEndingPoints(int width, int height, Image2D s, int x, int y, int maxSteps,
                      std::vector<Point>& points, Point* end) {
    // The caller must write `points` back as ridge, as the trace leaves its pixels at 255. Erasing
    // a pixel before the step keeps the trace from turning back onto it.
    int steps = 0;
    while (steps < maxSteps) {
        if (y < 1 || y > height - 2 || x < 1 || x > width - 2 || CrossingNumber(s, y, x) != 1) {
            break;
        }
        s[y][x] = 255;
        points.push_back({x, y});
        StepAlongRidge(s, &y, &x);
        ++steps;
    }
    *end = {x, y};
    return steps;
}

void SetPoints(Image2D s, const std::vector<Point>& points, std::uint8_t value) {
    for (const Point& p : points) {
        s[p.y][p.x] = value;
    }
}

// Both `from` and `to` are included; a negative `to` means up to the last point. An empty branch
// writes nothing, as `last` becomes -1.
void SetBranch(Image2D s, const BranchRecord& r, int b, std::uint8_t value, int from = 0, int to = -1) {
    const int last = to < 0 ? r.count[b] - 1 : std::min(to, r.count[b] - 1);
    for (int i = from; i <= last; ++i) {
        s[r.py[b][i]][r.px[b][i]] = value;
    }
}

bool SameLastPoint(const BranchRecord& a, int i, const BranchRecord& b, int j) {
    return a.count[i] > 0 && b.count[j] > 0 && a.px[i][a.count[i] - 1] == b.px[j][b.count[j] - 1] &&
           a.py[i][a.count[i] - 1] == b.py[j][b.count[j] - 1];
}

// The other two branches of branch b.
constexpr int kOthers[3][2] = {{1, 2}, {0, 2}, {0, 1}};

int BranchAngle(const BranchRecord& r, int a, int b) {
    return FoldedAngle(r.direction[a], r.direction[b]);
}

} // namespace

// Share of mixed 3 by 3 windows among the pixels with orientation bit 0x80 clear, scaled to 0 ..
// 255. With pixels of 0 and 255 a one-coloured window sums to 0 or 2295 and falls outside the
// limits, while a single differing pixel gives 255 or 2040 and counts. 30 mixed windows among 120
// return 7650 / 120 = 63.
int RidgeEdgeRatio(int width, int height, const Image2D image, const Image2D orientation) {
    std::int64_t foreground = 0;
    std::int64_t mixed = 0;
    std::vector<std::uint16_t> columns(static_cast<std::size_t>(std::max(width, 0)));
    std::vector<std::uint16_t> sums(columns.size());
    for (int y = 1; y < height - 1; ++y) {
        Sum3x3Row(width, image[y - 1], image[y], image[y + 1], columns.data(), sums.data());
        const std::uint8_t* o = orientation[y];
        for (int x = 1; x < width - 1; ++x) {
            if (o[x] & 0x80) {
                continue;
            }
            ++foreground;
            mixed += sums[x] >= 9 && sums[x] <= 2286;
        }
    }
    return foreground == 0 ? 0 : static_cast<int>(mixed * 255 / foreground);
}

// Each pass decides from the image as it stood when the pass began: `above` and `current` keep the
// old rows while skeleton[y] is overwritten. Passes end when one removes nothing or after
// thinPasses of them. Border pixels are read as neighbours but not changed.
void ThinRidges(const ExtractParams* params, int width, int height, Image2D skeleton) {
    if (width < 3 || height < 3) {
        return;
    }
    std::vector<char> settled(static_cast<std::size_t>(height), 0);
    std::vector<std::uint8_t> above(static_cast<std::size_t>(width));
    std::vector<std::uint8_t> current(static_cast<std::size_t>(width));
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(width));
    for (int pass = 0; pass < params->thinPasses; ++pass) {
        bool removed = false;
        std::memcpy(above.data(), skeleton[0], static_cast<std::size_t>(width));
        for (int y = 1; y < height - 1; ++y) {
            // The row as it was at the start of the pass (rows below are not changed yet).
            std::memcpy(current.data(), skeleton[y], static_cast<std::size_t>(width));
            if (!settled[y]) {
                // A row that loses no pixel in a pass stays settled and is skipped from then on,
                // even if a neighbouring row still changes; a loss clears the mark below.
                settled[y] = 1;
                const std::uint8_t* up = above.data();
                const std::uint8_t* row = current.data();
                const std::uint8_t* down = skeleton[y + 1];
                // The neighbourhood indices read only the rows as they were at the start of the pass,
                // so the whole row's indices are formed first.
                // Without branches (which pixels go is hard to foresee): a removed pixel becomes 255,
                // the others keep their value (skeleton[y] still equals `row` here).
                std::uint8_t* out = skeleton[y];
                std::uint8_t any = 0;
                int x = 1;
#if PORTAVIA_FP_VECTOR
                if (VectorStagesOn()) {
                    bool vectorAny = false;
                    // With width 100 the vector step does columns 1 to 96 and returns 97.
                    // NeighbourIndices then gets width 4 and pointers moved on by 96, so its local
                    // columns 1 and 2 are 97 and 98. Without the vector step x stays 1.
                    x = ThinRowVector(width, up, row, down, out, &vectorAny);
                    any = vectorAny ? 1 : 0;
                }
#endif
                // The indices of the pixels x .. width - 2 (those left to do).
                NeighbourIndices(width - x + 1, up + x - 1, row + x - 1, down + x - 1,
                                 indices.data() + x - 1);
                for (; x < width - 1; ++x) {
                    const std::uint8_t gone =
                        static_cast<std::uint8_t>((row[x] == 0) & kThinTable.remove[indices[x]]);
                    out[x] = static_cast<std::uint8_t>(row[x] | (0u - gone));
                    any |= gone;
                }
                if (any) {
                    settled[y] = 0;
                    removed = true;
                }
            }
            // The old copy of this row becomes the upper neighbour of the next one. Settled rows
            // need this too, or the next row would read the wrong neighbour.
            above.swap(current);
        }
        if (!removed) {
            return;
        }
    }
}

// Both ends are left out: the lambda skips the start and WalkLine stops before the target. Two
// ridge pixels with a clear gap between them thus give 0.
int LineHitsRidge(int x1, int y1, int x2, int y2, const Image2D skeleton) {
    if (x1 == x2 && y1 == y2) {
        return 1;
    }
    int hit = 0;
    WalkLine(x1, y1, x2, y2, [&](int x, int y) {
        if ((x != x1 || y != y1) && skeleton[y][x] == 0) {
            hit = 1;
            return false;
        }
        return true;
    });
    return hit;
}

void DrawLine(int x1, int y1, int x2, int y2, Image2D skeleton) {
    if (x1 == x2 && y1 == y2) {
        return;
    }
    skeleton[y2][x2] = 0;
    WalkLine(x1, y1, x2, y2, [&](int x, int y) {
        skeleton[y][x] = 0;
        return true;
    });
}

// Traces up to ten pixels from a ridge ending into its ridge, erases them during the search, and
// looks within `reach` for another ending that faces it. Partners are tried row by row and the
// first that fits wins, not the nearest. Bridge pixels gather in `points` and are drawn together
// with the restored trace.
void BridgeRidgeGaps(int width, int height, Image2D skeleton, const Image2D orientation, int reach) {
    std::vector<Point> points;
    std::vector<Point> partnerPoints;
    for (int y = 1; y < height - 1; ++y) {
        for (int x = 1; x < width - 1; ++x) {
            x = NextRidgePixel(skeleton[y], x, width - 1);
            if (x >= width - 1) {
                break;
            }
            if ((orientation[y][x] & 0x80) || CrossingNumber(skeleton, y, x) != 1) {
                continue;
            }
            points.clear();
            Point end{};
            const int steps = TraceEndingPoints(width, height, skeleton, x, y, 10, points, &end);
            if (steps > 3) {
                const int e = DirectionBetween(x, y, end.x, end.y);
                bool joined = false;
                for (int py = std::max(y - reach, 1); py <= std::min(y + reach, height - 2) && !joined;
                     ++py) {
                    const int last = std::min(x + reach, width - 2);
                    for (int px = std::max(x - reach, 1); px <= last; ++px) {
                        px = NextRidgePixel(skeleton[py], px, last + 1);
                        if (px > last) {
                            break;
                        }
                        // With the ending's own trace erased, its pixels can neither pose as the
                        // partner nor block the line.
                        if (CrossingNumber(skeleton, py, px) != 1 || LineHitsRidge(x, y, px, py, skeleton)) {
                            continue;
                        }
                        const int b = DirectionBetween(x, y, px, py);
                        // `e` points back into the ridge, so a partner lying ahead differs from it
                        // by nearly 180 degrees. With e = 180, b = 0 gives 180 and passes, while b
                        // = 20 gives 160 and fails.
                        if (FoldedAngle(b, e) < 165) {
                            continue;
                        }
                        partnerPoints.clear();
                        Point partnerEnd{};
                        const int partnerSteps = TraceEndingPoints(width, height, skeleton, px, py, 10,
                                                                   partnerPoints, &partnerEnd);
                        SetPoints(skeleton, partnerPoints, 0);
                        // -20 marks a trace too short to have a direction and fails the test
                        // below. For b = 200, `back` is 20, and the partner's ridge has to run
                        // within 15 degrees of 200.
                        const int partnerDirection =
                            partnerSteps < 4 ? -20 : DirectionBetween(px, py, partnerEnd.x, partnerEnd.y);
                        const int back = b + 180 >= 360 ? b - 180 : b + 180;
                        if (partnerDirection >= 0 && FoldedAngle(partnerDirection, back) >= 165) {
                            WalkLine(x, y, px, py, [&](int wx, int wy) {
                                points.push_back({wx, wy});
                                return true;
                            });
                            joined = true;
                            break;
                        }
                    }
                }
            }
            // Runs after short traces and failed searches too; without it the traced ending would
            // stay erased.
            SetPoints(skeleton, points, 0);
        }
    }
}

// Walks the three branches one after the other, erasing pixels on the way so that a later walk
// takes a branch still there. Point 0 of a non-empty branch is the junction itself. Status 1 means
// stopped near the border or after kBranchPoints points, 0 that the ridge ended or no branch was
// left, 2 that another junction or an earlier branch was met, -1 another crossing number. With
// `restore` false the recorded pixels end as 255 and the caller must write back what is to stay.
void TraceBranches(Image2D skeleton, int width, int height, int x, int y, BranchRecord* record,
                   bool restore) {
    BranchRecord& r = *record;
    r.x = x;
    r.y = y;
    r.branches = 3;
    for (int b = 0; b < 3; ++b) {
        r.count[b] = 0;
        r.status[b] = 1;
        int cx = x;
        int cy = y;
        // Pixels blocked beside the junction while a branch leaves it: position and previous value.
        Point blocked[4];
        std::uint8_t blockedValue[4] = {};
        int blockedCount = 0;
        auto unblock = [&]() {
            for (int i = blockedCount - 1; i >= 0; --i) {
                skeleton[blocked[i].y][blocked[i].x] = blockedValue[i];
            }
            blockedCount = 0;
        };
        for (int iteration = 0; iteration < kBranchPoints; ++iteration) {
            if (cy < 2 || cy > height - 3 || cx < 2 || cx > width - 3) {
                break;
            }
            const int m = CrossingNumber(skeleton, cy, cx);
            if (r.count[b] == 0 && m == 0) {
                r.status[b] = 0;
                break;
            }
            const int n = r.count[b]++;
            r.px[b][n] = cx;
            r.py[b][n] = cy;
            bool metEarlier = false;
            for (int e = 0; e < b && !metEarlier; ++e) {
                // Starts at 2 because the branches share point 0, the junction, and point 1 lies
                // right beside it.
                for (int i = 2; i < r.count[e]; ++i) {
                    if (r.px[e][i] == cx && r.py[e][i] == cy) {
                        metEarlier = true;
                        break;
                    }
                }
            }
            // A branch that stops at a junction leaves its last pixel as ridge, so a later branch
            // can arrive there. Both then end in the same point, which is how SameLastPoint finds
            // a loop.
            if (metEarlier) {
                skeleton[cy][cx] = 255;
                r.status[b] = 2;
                break;
            }
            // With the pixel behind it erased, a plain ridge pixel has crossing number 1, a ridge
            // end 0 and a fork 2. The first two points are exempt, as other branches may still
            // touch them.
            if (m != 1 && r.count[b] > 2) {
                r.status[b] = m == 0 ? 0 : (m == 2 ? 2 : -1);
                break;
            }
            bool protect = false;
            // Ridge neighbours at right angles, such as up and right, touch each other diagonally,
            // so the walk could slip from one branch into the other.
            if (n == 0) {
                const bool u = skeleton[cy - 1][cx] == 0;
                const bool rt = skeleton[cy][cx + 1] == 0;
                const bool d = skeleton[cy + 1][cx] == 0;
                const bool l = skeleton[cy][cx - 1] == 0;
                protect = (u && rt) || (rt && d) || (d && l) || (l && u);
            }
            const int fromX = cx;
            const int fromY = cy;
            skeleton[cy][cx] = 255;
            StepAlongRidge(skeleton, &cy, &cx);
            if (protect) {
                auto block = [&](int bx, int by) {
                    blocked[blockedCount] = {bx, by};
                    blockedValue[blockedCount] = skeleton[by][bx];
                    ++blockedCount;
                    skeleton[by][bx] = 255;
                };
                // A vertical step blocks the pixels left and right of the junction, a horizontal
                // one those above and below, a diagonal one none. Both tests hold if the walk did
                // not move, hence room for four.
                if (cx == fromX) {
                    block(fromX - 1, fromY);
                    block(fromX + 1, fromY);
                }
                if (cy == fromY) {
                    block(fromX, fromY - 1);
                    block(fromX, fromY + 1);
                }
            }
            // The walk has now made its second step away from the junction, and the blocked pixels
            // must return for the other branches.
            if (n == 1) {
                unblock();
            }
        }
        unblock();
    }
    const std::uint8_t value = restore ? 0 : 255;
    for (int b = 0; b < 3; ++b) {
        SetBranch(skeleton, r, b, value);
        r.direction[b] =
            r.count[b] > 0 ? DirectionBetween(x, y, r.px[b][r.count[b] - 1], r.py[b][r.count[b] - 1]) : -1;
    }
    r.angle[0] = BranchAngle(r, 0, 1);
    r.angle[1] = BranchAngle(r, 0, 2);
    r.angle[2] = BranchAngle(r, 1, 2);
}

// Sorts a junction by its largest angle and the two others. 170, 95 and 95 are a straight line
// with a side branch and return 1; 150, 120 and 90 return 2, a fork; 120, 120 and 120 return -1,
// as the largest must exceed 140.
int ClassifyBranches(const BranchRecord* record) {
    int largest = 0;
    for (int i = 1; i < 3; ++i) {
        if (record->angle[i] > record->angle[largest]) {
            largest = i;
        }
    }
    const int a = record->angle[(largest + 1) % 3];
    const int b = record->angle[(largest + 2) % 3];
    const int top = record->angle[largest];
    if (top > 165 && a > 75 && a < 105 && b > 75 && b < 105) {
        return 1;
    }
    if (top <= 140) {
        return -1;
    }
    if (a > 45 && a < 140 && b > 45 && b < 140) {
        return 2;
    }
    return -1;
}

// The first trace erases the three branches, so each way out has to write back what is to stay.
// Without a branch of status 2 the junction is put back as it was. Otherwise the cases are tried
// in order: loop, triangle, bridge, short link.
void ResolveBifurcation(int width, int height, Image2D skeleton, int x, int y, int shortBranch,
                        int bridgeLength) {
    BranchRecord a;
    TraceBranches(skeleton, width, height, x, y, &a, false);
    if (a.status[0] != 2 && a.status[1] != 2 && a.status[2] != 2) {
        for (int b = 0; b < 3; ++b) {
            SetBranch(skeleton, a, b, 0);
        }
        return;
    }
    // A small loop closed by two branches: its longer side goes.
    int loop = -1;
    for (int b = 0; b < 3; ++b) {
        if (SameLastPoint(a, b, a, (b + 1) % 3)) {
            loop = b;
        }
    }
    if (loop >= 0) {
        const int other = (loop + 1) % 3;
        // On equal lengths branch `loop` goes. The two branches written back contain the junction
        // and the shared end, so the ridge stays connected through the remaining side.
        const int removed = a.count[other] > a.count[loop] ? other : loop;
        for (int b = 0; b < 3; ++b) {
            if (b != removed) {
                SetBranch(skeleton, a, b, 0);
            }
        }
        return;
    }
    for (int b = 0; b < 3; ++b) {
        SetBranch(skeleton, a, b, 0);
    }
    int shortCount = 0;
    for (int b = 0; b < 3; ++b) {
        if (a.count[b] <= shortBranch) {
            ++shortCount;
        }
    }
    for (int b = 0; b < 3; ++b) {
        if (a.status[b] != 2 || a.count[b] == 0) {
            continue;
        }
        BranchRecord far;
        const int kx = a.px[b][a.count[b] - 1];
        const int ky = a.py[b][a.count[b] - 1];
        // Traced with restore true, so the skeleton keeps its ridges while the junctions at both
        // ends of branch b are on record.
        TraceBranches(skeleton, width, height, kx, ky, &far, true);
        if (shortCount >= 2) {
            for (int o : kOthers[b]) {
                for (int m = 0; m < 3; ++m) {
                    if (!SameLastPoint(a, o, far, m)) {
                        continue;
                    }
                    // A small triangle of junctions: replaced by a star from its centroid.
                    SetBranch(skeleton, a, b, 255);
                    SetBranch(skeleton, a, o, 255);
                    SetBranch(skeleton, far, m, 255);
                    // Corners (30, 30), (36, 30) and (33, 36) give the centre (33, 32). DrawLine
                    // also sets its end point, so the corners become ridge again and what lies
                    // beyond them stays joined.
                    const Point pb{a.px[b][a.count[b] - 1], a.py[b][a.count[b] - 1]};
                    const Point po{a.px[o][a.count[o] - 1], a.py[o][a.count[o] - 1]};
                    const int cx = (pb.x + po.x + x) / 3;
                    const int cy = (pb.y + po.y + y) / 3;
                    DrawLine(cx, cy, pb.x, pb.y, skeleton);
                    DrawLine(cx, cy, po.x, po.y, skeleton);
                    DrawLine(cx, cy, x, y, skeleton);
                    return;
                }
            }
        }
        // The far record holds the same link under a number of its own; the far branch containing
        // the link's middle pixel is taken as `middle`, or 0 if none does.
        const int mx = a.px[b][a.count[b] / 2];
        const int my = a.py[b][a.count[b] / 2];
        int middle = 0;
        for (int m = 0, found = 0; m < 3 && !found; ++m) {
            for (int i = 0; i < far.count[m]; ++i) {
                if (far.px[m][i] == mx && far.py[m][i] == my) {
                    middle = m;
                    found = 1;
                    break;
                }
            }
        }
        if (a.count[b] < bridgeLength && ClassifyBranches(&a) == 2 && ClassifyBranches(&far) == 2) {
            // A short bridge between two forks.
            SetBranch(skeleton, a, b, 255);
            for (int o : kOthers[b]) {
                // Clearing the bridge took the junction pixel with it; points 0 to 2 of the other
                // branches bring it back. The far junction returns with the far branches below.
                SetBranch(skeleton, a, o, 0, 0, 2);
            }
            for (int o : kOthers[middle]) {
                SetBranch(skeleton, far, o, 0);
            }
            return;
        }
        // A link of 3 to 5 points between two narrow pairs of branches loses its inner points and
        // keeps both ends: with 5 points, 1 to 3 are cleared. The loop then goes on to the next
        // branch.
        if (a.count[b] < 6 && BranchAngle(a, kOthers[b][0], kOthers[b][1]) < 61 &&
            BranchAngle(far, kOthers[middle][0], kOthers[middle][1]) < 61 && a.count[b] >= 3) {
            SetBranch(skeleton, a, b, 255, 1, a.count[b] - 2);
        }
    }
}

// Works in place, so a junction resolved earlier changes what later pixels see. The margin is 21
// pixels on each side: for width 100, x runs from 21 to 78.
void CleanBifurcations(int width, int height, Image2D skeleton, const Image2D orientation, int shortBranch,
                       int bridgeLength) {
    for (int y = 21; y <= height - 22; ++y) {
        for (int x = 21; x <= width - 22; ++x) {
            x = NextRidgePixel(skeleton[y], x, width - 21);
            if (x > width - 22) {
                break;
            }
            if ((orientation[y][x] & 0x80) || CrossingNumber(skeleton, y, x) != 3) {
                continue;
            }
            ResolveBifurcation(width, height, skeleton, x, y, shortBranch, bridgeLength);
        }
    }
}
