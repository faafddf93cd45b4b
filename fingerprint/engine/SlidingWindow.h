// Running sums over (2r + 1) x (2r + 1) windows clipped to the image: per column, the sums over the
// window's rows are updated by the row entering and the row leaving; across a row, a running sum over
// 2r + 1 of these column sums gives each pixel's window. The work per pixel does not depend on r.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// K planes of values at once. `rowValues(y, out)` writes the K values of every pixel of row y into
// out[k * width + x]; it is called for each row twice (entering and leaving), so it must read data that
// `visit` does not change. `visit(x, y, sums, count)` receives the K window sums of pixel (x, y) and the
// number of pixels in its clipped window; it runs row by row, left to right.
template <int K, typename RowValues, typename Visit>
void SlideWindow(int width, int height, int r, RowValues rowValues, Visit visit) {
    if (width <= 0 || height <= 0) {
        return;
    }
    const std::size_t w = static_cast<std::size_t>(width);
    std::vector<std::int32_t> columns(K * w, 0);
    std::vector<std::int32_t> row(K * w, 0);
    auto apply = [&](int y, int sign) {
        rowValues(y, row.data());
        for (std::size_t i = 0; i < K * w; ++i) {
            columns[i] += sign * row[i];
        }
    };
    for (int y = 0; y <= std::min(r, height - 1); ++y) {
        apply(y, 1);
    }
    std::int64_t sums[K];
    for (int y = 0; y < height; ++y) {
        if (y > 0) {
            if (y + r < height) {
                apply(y + r, 1);
            }
            if (y - r - 1 >= 0) {
                apply(y - r - 1, -1);
            }
        }
        const int rows = std::min(y + r, height - 1) - std::max(y - r, 0) + 1;
        for (int k = 0; k < K; ++k) {
            sums[k] = 0;
        }
        for (int x = 0; x <= std::min(r, width - 1); ++x) {
            for (int k = 0; k < K; ++k) {
                sums[k] += columns[k * w + x];
            }
        }
        for (int x = 0; x < width; ++x) {
            if (x > 0) {
                if (x + r < width) {
                    for (int k = 0; k < K; ++k) {
                        sums[k] += columns[k * w + x + r];
                    }
                }
                if (x - r - 1 >= 0) {
                    for (int k = 0; k < K; ++k) {
                        sums[k] -= columns[k * w + x - r - 1];
                    }
                }
            }
            const int cols = std::min(x + r, width - 1) - std::max(x - r, 0) + 1;
            visit(x, y, static_cast<const std::int64_t*>(sums), rows * cols);
        }
    }
}

// Truncated quotients sum / count of window sums of bytes (sum at most 255 x count) by one
// multiplication: with m = floor(2^32 / count) + 1, (sum x m) >> 32 is exact while sum x count < 2^32,
// which holds for every count up to kMaxCount.
class WindowDivider {
  public:
    static constexpr int kMaxCount = 4103;
    static const WindowDivider& Instance() {
        static const WindowDivider divider;
        return divider;
    }
    // count 1..kMaxCount.
    std::uint32_t operator()(std::uint32_t sum, int count) const {
        return static_cast<std::uint32_t>((static_cast<std::uint64_t>(sum) * magic_[count]) >> 32);
    }
    // The multiplier of a count (1..kMaxCount).
    std::uint64_t Magic(int count) const { return magic_[count]; }

  private:
    WindowDivider() : magic_(kMaxCount + 1, 0) {
        for (int c = 1; c <= kMaxCount; ++c) {
            magic_[c] = (std::uint64_t{1} << 32) / static_cast<std::uint64_t>(c) + 1;
        }
    }
    std::vector<std::uint64_t> magic_;
};

// Window sums of a byte image over (2r + 1) x (2r + 1) windows clipped to the image, a row at a time.
// `rowAt(y)` gives row y as bytes; it is read when the row enters the windows and again when it leaves,
// so it must not change in between. `visitRow(y, prefix, rows)` receives the running totals of the
// column sums of row y (prefix[x] = columns 0 .. x - 1, width + 1 entries; see WindowSum) and the
// number of rows of its windows.
template <typename RowAt, typename VisitRow>
void SlideByteWindow(int width, int height, int r, RowAt rowAt, VisitRow visitRow) {
    typedef std::uint32_t U32x4 __attribute__((vector_size(16)));
    typedef std::uint8_t U8x4 __attribute__((vector_size(4)));
    if (width <= 0 || height <= 0 || r < 0) {
        return;
    }
    const std::size_t w = static_cast<std::size_t>(width);
    // Column sums over the window's rows and their running totals; the totals may wrap around, their
    // differences stay exact.
    std::vector<std::uint32_t> columns(w, 0);
    std::vector<std::uint32_t> prefix(w + 1, 0);
    auto update = [&](int y, bool entering) {
        const std::uint8_t* p = rowAt(y);
        std::uint32_t* c = columns.data();
        std::size_t x = 0;
#if defined(__SSE2__)
        // Sixteen bytes widened to four groups of four 32-bit lanes (the vector conversion of four
        // bytes at a time would take them one by one).
        const __m128i zero = _mm_setzero_si128();
        for (; x + 16 <= w; x += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x));
            const __m128i low = _mm_unpacklo_epi8(bytes, zero);
            const __m128i high = _mm_unpackhi_epi8(bytes, zero);
            const __m128i values[4] = {_mm_unpacklo_epi16(low, zero), _mm_unpackhi_epi16(low, zero),
                                       _mm_unpacklo_epi16(high, zero), _mm_unpackhi_epi16(high, zero)};
            for (int k = 0; k < 4; ++k) {
                auto* at = reinterpret_cast<__m128i*>(c + x + 4 * k);
                const __m128i sums = _mm_loadu_si128(at);
                _mm_storeu_si128(at,
                                 entering ? _mm_add_epi32(sums, values[k]) : _mm_sub_epi32(sums, values[k]));
            }
        }
#endif
        for (; x + 4 <= w; x += 4) {
            U8x4 bytes;
            U32x4 sums;
            std::memcpy(&bytes, p + x, sizeof bytes);
            std::memcpy(&sums, c + x, sizeof sums);
            const U32x4 values = __builtin_convertvector(bytes, U32x4);
            sums = entering ? sums + values : sums - values;
            std::memcpy(c + x, &sums, sizeof sums);
        }
        for (; x < w; ++x) {
            c[x] = entering ? c[x] + p[x] : c[x] - p[x];
        }
    };
    for (int y = 0; y <= std::min(r, height - 1); ++y) {
        update(y, true);
    }
    for (int y = 0; y < height; ++y) {
        if (y > 0) {
            if (y + r < height) {
                update(y + r, true);
            }
            if (y - r - 1 >= 0) {
                update(y - r - 1, false);
            }
        }
        std::uint32_t running = 0;
        for (std::size_t x = 0; x < w; ++x) {
            running += columns[x];
            prefix[x + 1] = running;
        }
        visitRow(y, static_cast<const std::uint32_t*>(prefix.data()),
                 std::min(y + r, height - 1) - std::max(y - r, 0) + 1);
    }
}

// The number of columns of the clipped window of column x.
inline int WindowColumns(int width, int r, int x) {
    return std::min(x + r, width - 1) - std::max(x - r, 0) + 1;
}

// The window sum of column x from the running totals handed out by SlideByteWindow.
inline std::uint32_t WindowSum(const std::uint32_t* prefix, int width, int r, int x) {
    return prefix[std::min(x + r + 1, width)] - prefix[std::max(x - r, 0)];
}

// The sums of the 3 x 3 windows of the pixels x = 1 .. width - 2 of a row (its neighbours above and
// below given) into sums[x]; `columns` is room for width entries.
inline void Sum3x3Row(int width, const std::uint8_t* up, const std::uint8_t* row, const std::uint8_t* down,
                      std::uint16_t* columns, std::uint16_t* sums) {
    typedef std::uint8_t U8x16 __attribute__((vector_size(16)));
    typedef std::uint16_t U16x16 __attribute__((vector_size(32)));
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        U8x16 a, b, c;
        std::memcpy(&a, up + x, sizeof a);
        std::memcpy(&b, row + x, sizeof b);
        std::memcpy(&c, down + x, sizeof c);
        const U16x16 v = __builtin_convertvector(a, U16x16) + __builtin_convertvector(b, U16x16) +
                         __builtin_convertvector(c, U16x16);
        std::memcpy(columns + x, &v, sizeof v);
    }
    for (; x < width; ++x) {
        columns[x] = static_cast<std::uint16_t>(up[x] + row[x] + down[x]);
    }
    x = 1;
    for (; x + 17 <= width; x += 16) {
        U16x16 l, m, r;
        std::memcpy(&l, columns + x - 1, sizeof l);
        std::memcpy(&m, columns + x, sizeof m);
        std::memcpy(&r, columns + x + 1, sizeof r);
        const U16x16 s = l + m + r;
        std::memcpy(sums + x, &s, sizeof s);
    }
    for (; x < width - 1; ++x) {
        sums[x] = static_cast<std::uint16_t>(columns[x - 1] + columns[x] + columns[x + 1]);
    }
}
