/*
 * Splits the working image into ridge area and background and averages the weakness of the ridge
 * area. A first pass turns the weakness image into 0/1 flags; SlideByteWindow then hands over
 * prefix sums row by row, from which the flagged pixels in the window around a column follow by
 * subtraction. Rows near a singular point take a slower path that can exempt single pixels, and
 * both paths feed the same sum and count.
 */
#include "Foreground.h"

#include <algorithm>
#include <vector>

#include "SlidingWindow.h"

int ForegroundMask(const ExtractParams* params, int width, int height, Image2D orientation,
                   const Image2D weakness, const SingularList* singular, int r) {
    if (width <= 0 || height <= 0) {
        return 255;
    }
    const int floor = params->foregroundWeakness;
    // Half of the full window area, rounded down, even where the border clips the window. With r =
    // 2 it is 25 / 2 = 12, so a foreground pixel needs 13 flagged ones; a corner window holds only
    // 9 and is background unless a singular point is near.
    const std::int64_t half = static_cast<std::int64_t>(2 * r + 1) * (2 * r + 1) / 2;
    std::int64_t sum = 0;
    std::int64_t count = 0;
    // 1 where the weakness is below the floor.
    ScratchBytes flags(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        std::uint8_t* f = flags.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        const std::uint8_t* c = weakness[y];
        for (int x = 0; x < width; ++x) {
            f[x] = c[x] < floor ? 1 : 0;
        }
    }
    std::vector<std::uint8_t> nearRows(static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        nearRows[y] = static_cast<std::uint8_t>(RowNearSingular(singular, y, 256));
    }
    SlideByteWindow(
        width, height, r,
        [&](int y) {
            return static_cast<const std::uint8_t*>(flags.data() + static_cast<std::size_t>(y) *
                                                                       static_cast<std::size_t>(width));
        },
        [&](int y, const std::uint32_t* prefix, int) {
            if (!nearRows[y]) {
                // No singular point near the row: without branches (the edge of the foreground is not
                // foreseeable), full windows from column r to width - 1 - r.
                std::uint8_t* o = orientation[y];
                const std::uint8_t* c = weakness[y];
                std::int64_t rowSum = 0;
                int rowCount = 0;
                auto one = [&](int x, std::uint32_t window) {
                    const bool background = window <= half;
                    // Setting bit 7 with an OR keeps the lower orientation bits.
                    o[x] = static_cast<std::uint8_t>(o[x] | (background ? 0x80 : 0));
                    rowSum += background ? 0 : c[x];
                    rowCount += background ? 0 : 1;
                };
                int x = 0;
                // For x below r the index x - r would be negative, so WindowSum handles these
                // columns.
                for (; x < std::min(r, width); ++x) {
                    one(x, WindowSum(prefix, width, r, x));
                }
                for (; x < width - r; ++x) {
                    one(x, prefix[x + r + 1] - prefix[x - r]);
                }
                for (; x < width; ++x) {
                    one(x, WindowSum(prefix, width, r, x));
                }
                sum += rowSum;
                count += rowCount;
                return;
            }
            for (int x = 0; x < width; ++x) {
                if (WindowSum(prefix, width, r, x) <= half &&
                    !(nearRows[y] && NearSingular(singular, y, x, 256))) {
                    orientation[y][x] |= 0x80;
                    continue;
                }
                sum += weakness[y][x];
                ++count;
            }
        });
    return count ? static_cast<int>(sum / count) : 255;
}
