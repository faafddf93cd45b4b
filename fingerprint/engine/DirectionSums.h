// Directional differences of a grey image and their sums over square windows, the input of the flow
// rule in the orientation and ridge stages.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Image2D.h"
#include "VectorStages.h"

namespace direction_sums {

// Sixteen pixels at a time (GCC and Clang vector extensions; plain SSE2 on x86-64).
typedef std::uint8_t U8x16 __attribute__((vector_size(16)));
typedef std::uint16_t U16x16 __attribute__((vector_size(32)));
typedef std::uint16_t U16x8 __attribute__((vector_size(16)));
typedef std::uint32_t U32x8 __attribute__((vector_size(32)));

inline U8x16 Load(const std::uint8_t* p) {
    U8x16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline U8x16 AbsDifference(U8x16 a, U8x16 b) {
    const U8x16 high = a > b ? a : b;
    const U8x16 low = a > b ? b : a;
    return high - low;
}

// out[0..15] = a + b, widened.
inline void StoreSum(std::uint16_t* out, U8x16 a, U8x16 b) {
    const U16x16 sum = __builtin_convertvector(a, U16x16) + __builtin_convertvector(b, U16x16);
    std::memcpy(out, &sum, sizeof sum);
}

} // namespace direction_sums

// The four directional differences of every pixel of row y, one plane each: H (code 0), D1 (30),
// V (60), D2 (90), `width` entries per plane starting at planes[0], planes[width], ... The outermost
// rows and columns contribute nothing.
inline void DirectionDifferenceRow(int width, int height, const Image2D g, int y, std::uint16_t* planes) {
    using namespace direction_sums;
    const std::size_t w = static_cast<std::size_t>(width);
    std::uint16_t* h = planes;
    std::uint16_t* d1 = planes + w;
    std::uint16_t* v = planes + 2 * w;
    std::uint16_t* d2 = planes + 3 * w;
    if (y == 0 || y == height - 1 || width < 3) {
        std::memset(planes, 0, 4 * w * sizeof(std::uint16_t));
        return;
    }
    for (std::uint16_t* p : {h, d1, v, d2}) {
        p[0] = 0;
        p[w - 1] = 0;
    }
    const std::uint8_t* up = g[y - 1];
    const std::uint8_t* row = g[y];
    const std::uint8_t* down = g[y + 1];
    int x = 1;
    for (; x + 17 <= width; x += 16) {
        const U8x16 o = Load(row + x);
        StoreSum(h + x, AbsDifference(o, Load(row + x - 1)), AbsDifference(o, Load(row + x + 1)));
        StoreSum(d1 + x, AbsDifference(o, Load(up + x - 1)), AbsDifference(o, Load(down + x + 1)));
        StoreSum(v + x, AbsDifference(o, Load(up + x)), AbsDifference(o, Load(down + x)));
        StoreSum(d2 + x, AbsDifference(o, Load(up + x + 1)), AbsDifference(o, Load(down + x - 1)));
    }
    for (; x < width - 1; ++x) {
        const int o = row[x];
        h[x] = static_cast<std::uint16_t>(std::abs(o - row[x - 1]) + std::abs(o - row[x + 1]));
        d1[x] = static_cast<std::uint16_t>(std::abs(o - up[x - 1]) + std::abs(o - down[x + 1]));
        v[x] = static_cast<std::uint16_t>(std::abs(o - up[x]) + std::abs(o - down[x]));
        d2[x] = static_cast<std::uint16_t>(std::abs(o - up[x + 1]) + std::abs(o - down[x - 1]));
    }
}

// Per-column sums of the direction differences over the window rows of each image row: for row y,
// onRow(y, columns) receives 4 planes of `width` entries (H, D1, V, D2) summed over the rows
// max(y - r, 0) .. min(y + r, height - 1). Each row's differences are formed once and kept in a ring
// while they are inside the windows; the sums are updated by the row entering and the row leaving.
template <typename OnRow>
void SlideDirectionColumns(int width, int height, const Image2D g, int r, OnRow onRow) {
    using namespace direction_sums;
    if (width <= 0 || height <= 0 || r < 0) {
        return;
    }
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t stride = 4 * w;
    const int ringRows = std::min(2 * r + 2, height + 1);
    // Each ring row is written in full before it is read.
    ScratchBytes ringBytes(stride * static_cast<std::size_t>(ringRows) * sizeof(std::uint16_t));
    auto* ring = reinterpret_cast<std::uint16_t*>(ringBytes.data());
    std::vector<std::uint32_t> columns(stride, 0);
    auto rowOf = [&](int y) { return ring + stride * static_cast<std::size_t>(y % ringRows); };
    auto add = [&](const std::uint16_t* row) {
        std::size_t i = 0;
        for (; i + 16 <= stride; i += 16) {
            for (std::size_t k = 0; k < 16; k += 8) {
                U16x8 d;
                U32x8 c;
                std::memcpy(&d, row + i + k, sizeof d);
                std::memcpy(&c, columns.data() + i + k, sizeof c);
                c += __builtin_convertvector(d, U32x8);
                std::memcpy(columns.data() + i + k, &c, sizeof c);
            }
        }
        for (; i < stride; ++i) {
            columns[i] += row[i];
        }
    };
    auto remove = [&](const std::uint16_t* row) {
        std::size_t i = 0;
        for (; i + 16 <= stride; i += 16) {
            for (std::size_t k = 0; k < 16; k += 8) {
                U16x8 d;
                U32x8 c;
                std::memcpy(&d, row + i + k, sizeof d);
                std::memcpy(&c, columns.data() + i + k, sizeof c);
                c -= __builtin_convertvector(d, U32x8);
                std::memcpy(columns.data() + i + k, &c, sizeof c);
            }
        }
        for (; i < stride; ++i) {
            columns[i] -= row[i];
        }
    };
    for (int y = 0; y <= std::min(r, height - 1); ++y) {
        DirectionDifferenceRow(width, height, g, y, rowOf(y));
        add(rowOf(y));
    }
    // A row entering and a row leaving in one pass (the sums wrap around as unsigned numbers, so the
    // order of the two changes does not matter).
    auto replace = [&](const std::uint16_t* entering, const std::uint16_t* leaving) {
        std::size_t i = 0;
        for (; i + 8 <= stride; i += 8) {
            U16x8 in, out;
            U32x8 c;
            std::memcpy(&in, entering + i, sizeof in);
            std::memcpy(&out, leaving + i, sizeof out);
            std::memcpy(&c, columns.data() + i, sizeof c);
            c += __builtin_convertvector(in, U32x8) - __builtin_convertvector(out, U32x8);
            std::memcpy(columns.data() + i, &c, sizeof c);
        }
        for (; i < stride; ++i) {
            columns[i] += entering[i];
            columns[i] -= leaving[i];
        }
    };
    for (int y = 0; y < height; ++y) {
        if (y > 0) {
            const bool leaves = y - r - 1 >= 0;
            const bool enters = y + r < height;
            if (enters) {
                DirectionDifferenceRow(width, height, g, y + r, rowOf(y + r));
            }
            if (leaves && enters) {
                replace(rowOf(y + r), rowOf(y - r - 1));
            } else if (leaves) {
                remove(rowOf(y - r - 1));
            } else if (enters) {
                add(rowOf(y + r));
            }
        }
        onRow(y, static_cast<const std::uint32_t*>(columns.data()));
    }
}

// Direction sums of the (2r + 1)^2 window (clipped) of every pixel, with d1 and d2 already x 71 / 100,
// handed to visit(x, y, h, d1, v, d2) row by row, left to right: running sums across the column sums
// of SlideDirectionColumns give each window.
template <typename Visit>
void SlideDirectionSums(int width, int height, const Image2D g, int r, Visit visit) {
    const std::size_t w = static_cast<std::size_t>(width);
    SlideDirectionColumns(width, height, g, r, [&](int y, const std::uint32_t* ch) {
        const std::uint32_t* cd1 = ch + w;
        const std::uint32_t* cv = ch + 2 * w;
        const std::uint32_t* cd2 = ch + 3 * w;
        std::int64_t h = 0, d1 = 0, v = 0, d2 = 0;
        for (int x = 0; x <= std::min(r, width - 1); ++x) {
            h += ch[x];
            d1 += cd1[x];
            v += cv[x];
            d2 += cd2[x];
        }
        for (int x = 0; x < width; ++x) {
            if (x > 0) {
                if (x + r < width) {
                    h += ch[x + r];
                    d1 += cd1[x + r];
                    v += cv[x + r];
                    d2 += cd2[x + r];
                }
                if (x - r - 1 >= 0) {
                    h -= ch[x - r - 1];
                    d1 -= cd1[x - r - 1];
                    v -= cv[x - r - 1];
                    d2 -= cd2[x - r - 1];
                }
            }
            visit(x, y, h, d1 * 71 / 100, v, d2 * 71 / 100);
        }
    });
}

// Whether SlideDirectionRows serves windows of radius r: every window sum (at most (2r + 1)^2 x 510)
// times 71 stays below 2^32 / 100, so that the sums, their x 71 / 100 forms and every step of the flow
// rule's narrow form fit 32 bits (r up to 16).
inline bool DirectionRowsFit(int r) {
    return r >= 0 && static_cast<std::int64_t>(2 * r + 1) * (2 * r + 1) * 510 * 71 < 42'949'672;
}

// The same sums as SlideDirectionSums, a row at a time: visitRow(y, h, d1, v, d2) receives `width`
// sums per direction (d1 and d2 already x 71 / 100). Only for a radius that DirectionRowsFit, and only
// when VectorStagesOn().
template <typename VisitRow>
PORTAVIA_FP_AVX2 void SlideDirectionRows(int width, int height, const Image2D g, int r, VisitRow visitRow) {
    typedef std::uint32_t U32x8 __attribute__((vector_size(32)));
    if (width <= 0 || height <= 0 || !DirectionRowsFit(r)) {
        return;
    }
    const std::size_t w = static_cast<std::size_t>(width);
    // Running totals of the column sums (w + 1 per plane; they may wrap around, their differences are
    // exact) and the window sums of the row.
    std::vector<std::uint32_t> prefix(4 * (w + 1), 0);
    std::vector<std::uint32_t> sums(4 * w, 0);
    SlideDirectionColumns(width, height, g, r, [&](int y, const std::uint32_t* columns) {
        {
            // The four planes' running totals side by side (four independent chains).
            std::uint32_t* p0 = prefix.data();
            std::uint32_t* p1 = p0 + (w + 1);
            std::uint32_t* p2 = p1 + (w + 1);
            std::uint32_t* p3 = p2 + (w + 1);
            std::uint32_t r0 = 0, r1 = 0, r2 = 0, r3 = 0;
            for (std::size_t x = 0; x < w; ++x) {
                p0[x + 1] = r0 += columns[x];
                p1[x + 1] = r1 += columns[w + x];
                p2[x + 1] = r2 += columns[2 * w + x];
                p3[x + 1] = r3 += columns[3 * w + x];
            }
        }
        for (int plane = 0; plane < 4; ++plane) {
            const std::uint32_t* p = prefix.data() + plane * (w + 1);
            std::uint32_t* s = sums.data() + plane * w;
            const bool diagonal = plane == 1 || plane == 3;
            auto clipped = [&](int x) {
                const std::uint32_t sum = p[std::min(x + r + 1, width)] - p[std::max(x - r, 0)];
                return diagonal ? sum * 71u / 100u : sum;
            };
            // Full windows from column r to width - 1 - r eight at a time, clipped ones on their own.
            int x = 0;
            for (; x < std::min(r, width); ++x) {
                s[x] = clipped(x);
            }
            for (; x + 8 <= width - r; x += 8) {
                U32x8 high, low;
                std::memcpy(&high, p + x + r + 1, sizeof high);
                std::memcpy(&low, p + x - r, sizeof low);
                U32x8 window = high - low;
                if (diagonal) {
                    window = window * 71u / 100u;
                }
                std::memcpy(s + x, &window, sizeof window);
            }
            for (; x < width; ++x) {
                s[x] = clipped(x);
            }
        }
        const auto* h = reinterpret_cast<const std::int32_t*>(sums.data());
        visitRow(y, h, h + w, h + 2 * w, h + 3 * w);
    });
}
