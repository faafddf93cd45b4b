/*
 * Estimates the flow direction of the ridges and how weak it is, once per block and once per
 * pixel. Both ways collect four directional difference sums over a window, let the flow rule turn
 * them into a code and a weakness, and force the weakness to 255 when the estimate does not rise
 * above a floor. For blocks the order is BlockGrid, BlockOrientation, BlockMask, since each needs
 * the results of the one before. PixelOrientation works without them and replaces its input image.
 */
#include "Orientation.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "DirectionSums.h"
#include "FlowRule.h"

// Picks the integer width for the shared rule: 32 bits when all four sums are in 0..3,999,999,
// otherwise 64 bits. One negative or larger sum is enough for the wide form.
FlowEstimate FlowFromSums(std::int64_t h, std::int64_t d1, std::int64_t v, std::int64_t d2) {
    // Below this bound every intermediate product of the rule fits in 32 bits.
    constexpr std::int64_t kNarrow = 4'000'000;
    if (h >= 0 && d1 >= 0 && v >= 0 && d2 >= 0 && h < kNarrow && d1 < kNarrow && v < kNarrow &&
        d2 < kNarrow) {
        return FlowFromSumsOf<std::int32_t>(static_cast<std::int32_t>(h), static_cast<std::int32_t>(d1),
                                            static_cast<std::int32_t>(v), static_cast<std::int32_t>(d2));
    }
    return FlowFromSumsOf<std::int64_t>(h, d1, v, d2);
}

// Partial blocks at the right and bottom are dropped, and a size of 0 or less gives 0 blocks, on
// which BlockOrientation returns at once.
void BlockGrid(int width, int height, int* bw, int* bh) {
    *bw = width > 0 ? width / kBlockSize : 0;
    *bh = height > 0 ? height / kBlockSize : 0;
}

// Sums the differences per block first, then estimates each block from its 3 x 3 neighbourhood. bw
// must not exceed the count from BlockGrid, or the column loop would run past the end of a plane
// row.
void BlockOrientation(const ExtractParams* params, int width, int height, const Image2D image, int bw, int bh,
                      std::uint8_t* directions, std::uint8_t* weakness) {
    if (bw <= 0 || bh <= 0) {
        return;
    }
    const std::size_t blocks = static_cast<std::size_t>(bw) * bh;
    std::vector<std::int64_t> sh(blocks, 0), sd1(blocks, 0), sv(blocks, 0), sd2(blocks, 0);
    // The differences of every pixel of a block row, taken a row at a time; the outermost rows and
    // columns of the image have none (0), which is how the blocks leave them out.
    const std::size_t w = static_cast<std::size_t>(width);
    std::vector<std::uint16_t> planes(4 * w);
    for (int by = 0; by < bh; ++by) {
        for (int y = by * kBlockSize; y < by * kBlockSize + kBlockSize && y < height; ++y) {
            DirectionDifferenceRow(width, height, image, y, planes.data());
            const std::uint16_t* ph = planes.data();
            const std::uint16_t* pd1 = ph + w;
            const std::uint16_t* pv = ph + 2 * w;
            const std::uint16_t* pd2 = ph + 3 * w;
            for (int bx = 0; bx < bw; ++bx) {
                std::uint32_t h = 0, d1 = 0, v = 0, d2 = 0;
                for (int x = bx * kBlockSize; x < bx * kBlockSize + kBlockSize; ++x) {
                    h += ph[x];
                    d1 += pd1[x];
                    v += pv[x];
                    d2 += pd2[x];
                }
                const std::size_t i = static_cast<std::size_t>(by) * bw + bx;
                sh[i] += h;
                sd1[i] += d1;
                sv[i] += v;
                sd2[i] += d2;
            }
        }
    }
    const std::int64_t floor = 512 * static_cast<std::int64_t>(params->blockFlowFloor);
    for (int by = 0; by < bh; ++by) {
        for (int bx = 0; bx < bw; ++bx) {
            std::int64_t h = 0, d1 = 0, v = 0, d2 = 0;
            int nb = 0;
            for (int y = std::max(by - 1, 0); y <= std::min(by + 1, bh - 1); ++y) {
                // Clipped to the grid, so a grid of at least 3 x 3 blocks has nb = 4 in the
                // corners, 6 along the edges and 9 inside.
                for (int x = std::max(bx - 1, 0); x <= std::min(bx + 1, bw - 1); ++x) {
                    const std::size_t i = static_cast<std::size_t>(y) * bw + x;
                    h += sh[i];
                    d1 += sd1[i];
                    v += sv[i];
                    d2 += sd2[i];
                    ++nb;
                }
            }
            // Dividing by nb makes border and inner blocks comparable with one floor. The d1 and
            // d2 sums are also scaled by 71/100: with nb = 9, a sum of 900 becomes 100 for h but
            // 63900 / 900 = 71 for d1.
            FlowEstimate f = FlowFromSums(h / nb, d1 * 71 / (100 * nb), v / nb, d2 * 71 / (100 * nb));
            // The direction code is still stored; only the weakness marks the block as poor, and
            // BlockMask acts on it.
            if (floor >= f.largest) {
                f.weakness = 255;
            }
            const std::size_t i = static_cast<std::size_t>(by) * bw + bx;
            directions[i] = static_cast<std::uint8_t>(f.code);
            weakness[i] = static_cast<std::uint8_t>(f.weakness);
        }
    }
}

// Reads only `weakness` and writes only `directions`, so blocks already blanked do not influence
// later ones.
void BlockMask(const ExtractParams* params, int bw, int bh, std::uint8_t* directions,
               const std::uint8_t* weakness) {
    for (int by = 0; by < bh; ++by) {
        for (int bx = 0; bx < bw; ++bx) {
            int clear = 0;
            for (int y = std::max(by - 1, 0); y <= std::min(by + 1, bh - 1); ++y) {
                for (int x = std::max(bx - 1, 0); x <= std::min(bx + 1, bw - 1); ++x) {
                    if (weakness[static_cast<std::size_t>(y) * bw + x] < params->blockWeakness) {
                        ++clear;
                    }
                }
            }
            // Five clear blocks are needed, the block itself included. A corner block has at most
            // four in its window and is therefore always blanked; an edge block needs five of six.
            if (clear <= 4) {
                directions[static_cast<std::size_t>(by) * bw + bx] = 255;
            }
        }
    }
}

// On return `orientation` holds the direction codes and `image` the weakness in place of the grey
// values.
void PixelOrientation(const ExtractParams* params, int width, int height, Image2D image, Image2D orientation,
                      int r) {
    if (width <= 0 || height <= 0) {
        return;
    }
    // The windows read the grey image as it was before the weakness replaced it.
    Image2D grey = AllocImage2D(width, height);
    // Without the copy nothing is computed, and both images stay as they were.
    if (!grey) {
        return;
    }
    CopyImage2D(width, height, image, grey);
    const std::int64_t side = 2 * r + 1;
    // The sums are not divided by the window size here, so the floor grows with it: r = 8 gives 17
    // x 17 x 2 = 578 times pixelFlowFloor.
    const std::int64_t floor = side * params->pixelFlowFloor * side * 2;
    // The row form is used only when the radius suits it; otherwise the loop below works pixel by
    // pixel. Both exits release the copy.
    if (VectorStagesOn() && DirectionRowsFit(r)) {
        SlideDirectionRows(width, height, grey, r,
                           [&](int y, const std::int32_t* h, const std::int32_t* d1, const std::int32_t* v,
                               const std::int32_t* d2) {
                               FlowRow<true>(width, h, d1, v, d2, floor, orientation[y], image[y]);
                           });
        FreeImage2D(grey, height);
        return;
    }
    SlideDirectionSums(width, height, grey, r,
                       [&](int x, int y, std::int64_t h, std::int64_t d1, std::int64_t v, std::int64_t d2) {
                           FlowEstimate f = FlowFromSums(h, d1, v, d2);
                           if (floor >= f.largest) {
                               f.weakness = 255;
                           }
                           orientation[y][x] = static_cast<std::uint8_t>(f.code);
                           image[y][x] = static_cast<std::uint8_t>(f.weakness);
                       });
    FreeImage2D(grey, height);
}
