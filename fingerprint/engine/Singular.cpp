/*
 * Finds the points where a fingerprint's ridge orientation field turns around a centre.
 * FindSingularCandidates scans a coarse block map with PoincareIndex and fills a list in block
 * coordinates; LocateSingularPoints then merges touching candidates, searches the pixel
 * orientation image for the strongest local disagreement and writes pixel coordinates with a
 * direction. Orientations are codes modulo 120, which span a half turn, so distances wrap around.
 * The second stage consumes the candidate list by zeroing its kinds, so the list has to be
 * refilled before another run.
 */
#include "Singular.h"

#include <algorithm>
#include <cstdlib>

#include "Geometry.h"
#include "Orientation.h"

namespace {

// Distance on a circle of 240, for v from 0 to 240: 225 becomes 15.
inline int Fold240(int v) {
    return v > 120 ? 240 - v : v;
}

// Codes wrap at 120, so 118 and 3 are 5 apart, not 115. Both inputs must lie within one period.
inline int CodeDistance(int a, int c) {
    const int d = std::abs(a - c);
    return std::min(d, 120 - d);
}

} // namespace

// Sums the signed turns along a closed ring of codes and returns the number of half turns. A code
// c may stand for c or c + 120 on a circle of 240, and the reading nearer to the previous one is
// taken. For 0, 30, 60, 90 the walk starts at 90 and reads 120, 150, 180, 210: four steps of 30
// give 120, so the index is 1. Invalid codes must be screened out by the caller.
int PoincareIndex(int n, const int* codes) {
    if (n <= 0) {
        return 0;
    }
    // Starting from the last element closes the ring, so the sum is a whole multiple of 120 and
    // the final division is exact.
    int prev = codes[n - 1];
    int sum = 0;
    for (int i = 0; i < n; ++i) {
        const int ci = codes[i];
        const int a = Fold240(std::abs(prev - ci));
        const int d = Fold240(std::abs(prev - (ci + 120)));
        // Both readings are 60 away, so the sense of the turn is undecidable and the whole ring
        // counts as 0.
        if (a == d) {
            return 0;
        }
        const int lifted = d < a ? ci + 120 : ci;
        int step = lifted - prev;
        // Takes the short way round: from 230 to 5 is -225, which becomes +15.
        if (step > 120) {
            step -= 240;
        } else if (step < -120) {
            step += 240;
        }
        sum += step;
        prev = lifted;
    }
    return sum / 120;
}

void FindSingularCandidates(int bw, int bh, const std::uint8_t* directions, SingularList* candidates) {
    candidates->count = 0;
    auto at = [&](int y, int x) {
        return static_cast<int>(directions[static_cast<std::size_t>(y) * bw + x]);
    };
    // Offsets are {row, column}. Both rings run in the same sense, otherwise the signs of their
    // indices could not be compared.
    static const int kInner[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}};
    static const int kOuter[12][2] = {{-2, -1}, {-2, 0}, {-2, 1}, {-1, 2}, {0, 2},  {1, 2},
                                      {2, 1},   {2, 0},  {2, -1}, {1, -2}, {0, -2}, {-1, -2}};
    // The two-block margin keeps the outer ring inside the map; a map under five blocks either way
    // yields no candidates.
    for (int y = 2; y <= bh - 3; ++y) {
        for (int x = 2; x <= bw - 3; ++x) {
            int inner[8];
            int outer[12];
            bool usable = true;
            for (int i = 0; i < 8 && usable; ++i) {
                inner[i] = at(y + kInner[i][0], x + kInner[i][1]);
                // 255 marks a block without a direction. One such block on either ring rejects the
                // centre, whose own value is not examined.
                usable = inner[i] != 255;
            }
            for (int i = 0; i < 12 && usable; ++i) {
                outer[i] = at(y + kOuter[i][0], x + kOuter[i][1]);
                usable = outer[i] != 255;
            }
            if (!usable) {
                continue;
            }
            const int e = PoincareIndex(8, inner);
            const int f = PoincareIndex(12, outer);
            // Passes only when both indices are non-zero with the same sign; 1 inside and 2
            // outside is accepted, and the outer value is stored as the kind.
            if (f == 0 || !(e == f || (e > 0 && f > 0) || (e < 0 && f < 0))) {
                continue;
            }
            // A full list ends the scan, so blocks further down in row order are dropped.
            if (candidates->count >= kMaxSingularPoints) {
                return;
            }
            const int k = candidates->count++;
            candidates->x[k] = static_cast<std::int16_t>(x);
            candidates->y[k] = static_cast<std::int16_t>(y);
            candidates->direction[k] = -1;
            candidates->kind[k] = static_cast<std::int8_t>(f);
        }
    }
}

// The limit is a squared distance and is exclusive: 4 accepts the eight adjacent blocks (1 or 2)
// but not one two blocks away (4).
int NearSingular(const SingularList* list, int y, int x, int limit) {
    for (int i = 0; i < list->count; ++i) {
        const int dy = y - list->y[i];
        const int dx = x - list->x[i];
        if (dy * dy + dx * dx < limit) {
            return 1;
        }
    }
    return 0;
}

// Adds up how far the codes in a 5x5 window differ from the centre code. There is no bounds check,
// so the pixel must be at least two away from every border; SpreadClipped handles the rest.
int OrientationSpread(const Image2D orientation, int row, int column) {
    const int c = orientation[row][column] & 0x7f;
    if (c == kNoDirection) {
        return 0;
    }
    int sum = 0;
    for (int y = row - 2; y <= row + 2; ++y) {
        for (int x = column - 2; x <= column + 2; ++x) {
            const int a = orientation[y][x] & 0x7f;
            if (a != kNoDirection) {
                sum += CodeDistance(a, c);
            }
        }
    }
    return sum;
}

namespace {

// OrientationSpread with the window clipped to the image (rows or columns outside add nothing).
int SpreadClipped(int width, int height, const Image2D orientation, int row, int column) {
    if (row >= 2 && column >= 2 && row < height - 2 && column < width - 2) {
        return OrientationSpread(orientation, row, column);
    }
    const int c = orientation[row][column] & 0x7f;
    if (c == kNoDirection) {
        return 0;
    }
    int sum = 0;
    for (int y = std::max(row - 2, 0); y <= std::min(row + 2, height - 1); ++y) {
        for (int x = std::max(column - 2, 0); x <= std::min(column + 2, width - 1); ++x) {
            const int a = orientation[y][x] & 0x7f;
            if (a != kNoDirection) {
                sum += CodeDistance(a, c);
            }
        }
    }
    return sum;
}

} // namespace

// Tries straight lines from a ring of radius about 40 to the given pixel and returns the direction
// of the line whose pixels agree best with it on average. On a tie the first one in row order
// stays.
int SingularDirection(int width, int height, const Image2D orientation, int row, int column) {
    int best = 120;
    int result = 0;
    for (int y2 = row - 40; y2 <= row + 40; ++y2) {
        for (int x2 = column - 40; x2 <= column + 40; ++x2) {
            const int ring = (column - x2) * (column - x2) + (row - y2) * (row - y2) - 1600;
            // Keeps squared distances from 1561 to 1639, a ring about one pixel thick.
            if (std::abs(ring) >= 40) {
                continue;
            }
            const int o = DirectionBetween(column, row, x2, y2);
            int k = o * 120 / 180;
            if (k >= 120) {
                k -= 120;
            }
            // Codes run in the opposite sense to o: 45 gives 30, then 90. A result of 120 is
            // equivalent to code 0, because the distance below wraps.
            k = 120 - k;
            // Walk from the end point towards the centre, leaving out the centre.
            int sum = 0;
            int count = 0;
            auto visit = [&](int px, int py) {
                if (px < 0 || py < 0 || px >= width || py >= height) {
                    return;
                }
                const int w = std::abs((orientation[py][px] & 0x7f) - k);
                sum += std::min(w, 120 - w);
                ++count;
            };
            const int adx = std::abs(column - x2);
            const int ady = std::abs(row - y2);
            int acc = 0;
            if (adx > ady) {
                const int sx = column > x2 ? 1 : -1;
                // Slope in hundredths of a pixel. With 38 columns and 12 rows to cover, inc is 31;
                // acc reaches 62 after two steps, moves y by one and continues from -38.
                const int inc = 100 * (row - y2) / adx;
                int y = y2;
                for (int x = x2; x != column; x += sx) {
                    visit(x, y);
                    acc += inc;
                    if (acc >= 50) {
                        acc -= 100;
                        ++y;
                    } else if (acc <= -50) {
                        acc += 100;
                        --y;
                    }
                }
            } else {
                const int sy = row > y2 ? 1 : -1;
                // ady cannot be 0 here: it is at least adx, and the ring excludes the centre.
                const int inc = 100 * (column - x2) / ady;
                int x = x2;
                for (int y = y2; y != row; y += sy) {
                    visit(x, y);
                    acc += inc;
                    if (acc >= 50) {
                        acc -= 100;
                        ++x;
                    } else if (acc <= -50) {
                        acc += 100;
                        --x;
                    }
                }
            }
            // A line wholly outside the image gets 60, the largest distance two codes can have.
            const int mean = count ? sum / count : 60;
            if (mean < best) {
                best = mean;
                result = o;
            }
        }
    }
    return result;
}

// Candidates and output must be separate lists, since output is emptied before the candidates are
// read.
void LocateSingularPoints(int width, int height, const Image2D orientation, SingularList* candidates,
                          SingularList* output) {
    output->count = 0;
    int remaining = candidates->count;
    SingularList group;
    while (remaining > 0) {
        // 1. Grow one group of touching candidates.
        group.count = 0;
        bool added = true;
        // Passes repeat until nothing is added, because a late member can connect an earlier
        // candidate. With (x, y) blocks (5,2), (3,3), (4,3), the second joins only on the next
        // pass, through the third.
        while (added) {
            added = false;
            for (int i = 0; i < candidates->count; ++i) {
                if (candidates->kind[i] == 0) {
                    continue;
                }
                // An empty group accepts the first unclaimed candidate as its seed.
                if (group.count != 0 && !NearSingular(&group, candidates->y[i], candidates->x[i], 4)) {
                    continue;
                }
                const int g = group.count++;
                group.x[g] = candidates->x[i];
                group.y[g] = candidates->y[i];
                group.direction[g] = -1;
                group.kind[g] = candidates->kind[i];
                // Kind 0 marks a candidate as claimed; this works because FindSingularCandidates
                // stores only non-zero kinds.
                candidates->kind[i] = 0;
                --remaining;
                added = true;
            }
        }
        // Ends the loop if entries arrived with kind 0, since remaining would then never reach
        // zero.
        if (group.count == 0) {
            break;
        }
        // 2. Mixed kinds give no point.
        bool same = true;
        for (int i = 1; i < group.count; ++i) {
            same = same && group.kind[i] == group.kind[0];
        }
        if (!same) {
            // The members are already claimed, so the loop still advances to the next group.
            continue;
        }
        // 3. Pixel of the strongest disagreement within the members' blocks.
        int best = -1;
        int bestRow = 0;
        int bestColumn = 0;
        for (int i = 0; i < group.count; ++i) {
            // Block coordinates become pixels here: block row 5 covers rows 80 to 95. Blocks at
            // the edge may reach past the image, hence the check below.
            for (int row = 16 * group.y[i]; row <= 16 * group.y[i] + 15; ++row) {
                for (int column = 16 * group.x[i]; column <= 16 * group.x[i] + 15; ++column) {
                    if (row >= height || column >= width) {
                        continue;
                    }
                    const int s = SpreadClipped(width, height, orientation, row, column);
                    if (s > best) {
                        best = s;
                        bestRow = row;
                        bestColumn = column;
                    }
                }
            }
        }
        // 4. Refinement within 16 pixels of that position.
        const int r0 = bestRow;
        const int c0 = bestColumn;
        for (int row = std::max(r0 - 16, 0); row <= std::min(r0 + 16, height - 1); ++row) {
            for (int column = std::max(c0 - 16, 0); column <= std::min(c0 + 16, width - 1); ++column) {
                const int s = SpreadClipped(width, height, orientation, row, column);
                if (s > best) {
                    best = s;
                    bestRow = row;
                    bestColumn = column;
                }
            }
        }
        // 5. Append.
        if (output->count >= kMaxSingularPoints) {
            continue;
        }
        const int k = output->count++;
        output->x[k] = static_cast<std::int16_t>(bestColumn);
        output->y[k] = static_cast<std::int16_t>(bestRow);
        output->direction[k] =
            static_cast<std::int16_t>(SingularDirection(width, height, orientation, bestRow, bestColumn));
        output->kind[k] = group.kind[0];
    }
}
