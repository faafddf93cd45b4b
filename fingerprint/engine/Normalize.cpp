/*
 * Smooths an 8-bit grey image, stretches its local contrast and equalises its histogram over the
 * textured area. WindowMeanBytes is the shared core: it turns sliding window sums into truncated
 * means, which BoxMean copies back over the image and NormaliseContrast uses as local deviation.
 * SmoothMean3x3 has its own path for the smallest window. NormaliseContrast expects its second
 * image to hold local means already, so a mean pass has to come first. EqualiseHistogram stands
 * apart and builds its own map of 8 x 8 cells. The vector helpers do whole groups of pixels, and
 * scalar loops finish each row by the same rule.
 */
#include "Normalize.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "SlidingWindow.h"
#include "VectorStages.h"

#if PORTAVIA_FP_VECTOR
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#if PORTAVIA_FP_VECTOR
// Means of full windows x .. end - 1 eight at a time, (sum x magic) >> 32 as the scalar form works
// them out (magic below 2^32: windows of two pixels or more). Returns the first column not done.
PORTAVIA_FP_AVX2 int FullWindowMeans(const std::uint32_t* prefix, int r, int x, int end, std::uint64_t magic,
                                     std::uint8_t* m) {
    const __m256i factor = _mm256_set1_epi64x(static_cast<long long>(magic));
    const __m256i highHalves = _mm256_set1_epi64x(static_cast<long long>(0xffffffff00000000ull));
    for (; x + 8 <= end; x += 8) {
        // The difference of the two prefix entries is the sum over columns x - r .. x + r. With
        // end = width - r the last entry read is prefix[width], so the prefix row needs width + 1
        // entries.
        const __m256i sum =
            _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(prefix + x + r + 1)),
                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prefix + x - r)));
        // _mm256_mul_epu32 multiplies only the low 32 bits of each 64-bit lane, so the eight sums
        // go through in two halves. For the even columns the quotient is the high half of the
        // product and is shifted down into place.
        const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(sum, factor), 32);
        // The odd columns are shifted down to be multiplied. Their quotients come out in the high
        // halves, which is where odd columns belong, so masking off the low halves is enough
        // before the two sets are joined.
        const __m256i odd =
            _mm256_and_si256(_mm256_mul_epu32(_mm256_srli_epi64(sum, 32), factor), highHalves);
        const __m256i q = _mm256_or_si256(even, odd);
        // The packs work inside each 128-bit half: afterwards the first four means sit at the
        // bottom of the lower half and the other four at the bottom of the upper half, and the
        // unpack puts the two groups side by side. A mean of bytes is at most 255, so saturation
        // changes nothing.
        const __m256i words = _mm256_packus_epi32(q, q);
        const __m256i bytes = _mm256_packus_epi16(words, words);
        const __m128i eight =
            _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(m + x), eight);
    }
    return x;
}

// The normalised pixels of a row (see NormaliseContrast), 16 at a time; returns the first pixel not done.
// (g - lo) x 255 / (hi - lo) comes from a float division: numerator and divisor are integers below 2^24,
// so the quotient is rounded once and truncating it gives the integer quotient (as in Quotient of the
// flow rule).
PORTAVIA_FP_AVX2 int NormaliseRow(int width, const std::uint8_t* dev, const std::uint8_t* grey,
                                  std::uint8_t* m) {
    int x = 0;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i full = _mm256_set1_epi16(255);
    for (; x + 16 <= width; x += 16) {
        // Widened to signed 16-bit lanes, so that mean - d may fall below 0 and mean + d may pass
        // 255 before they are clamped.
        const __m256i d = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dev + x)));
        const __m256i g = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(grey + x)));
        const __m256i mean = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + x)));
        const __m256i lo = _mm256_max_epi16(_mm256_sub_epi16(mean, d), zero);
        const __m256i hi = _mm256_min_epi16(_mm256_add_epi16(mean, d), full);
        // Quotients for every lane (a divisor of 0 replaced by 1; those lanes are chosen otherwise).
        const __m256i span = _mm256_sub_epi16(hi, lo);
        const __m256i divisor = _mm256_max_epi16(span, _mm256_set1_epi16(1));
        // Clamped at 0 because the quotient widens these lanes as unsigned numbers; a pixel below
        // lo gets its final 0 from a blend further down.
        const __m256i above = _mm256_max_epi16(_mm256_sub_epi16(g, lo), zero);
        auto quotient = [&](__m128i n16, __m128i d16) PORTAVIA_FP_AVX2 {
            const __m256 n =
                _mm256_cvtepi32_ps(_mm256_mullo_epi32(_mm256_cvtepu16_epi32(n16), _mm256_set1_epi32(255)));
            const __m256 q = _mm256_div_ps(n, _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(d16)));
            return _mm256_cvttps_epi32(q);
        };
        // Eight floats fill a register, so pixels 0..7 and 8..15 are divided separately. A pixel
        // above hi can reach at most 255 x 255 / 1 = 65025, which still fits the unsigned 16-bit
        // pack, and is replaced by 255 afterwards.
        const __m256i q0 = quotient(_mm256_castsi256_si128(above), _mm256_castsi256_si128(divisor));
        const __m256i q1 = quotient(_mm256_extracti128_si256(above, 1), _mm256_extracti128_si256(divisor, 1));
        // Back to 16-bit lanes in pixel order.
        __m256i out = _mm256_permute4x64_epi64(_mm256_packus_epi32(q0, q1), 0xd8);
        // g <= lo gives 0, g >= hi gives 255, lo == hi gives g (in that order of precedence, last first).
        out =
            _mm256_blendv_epi8(out, zero, _mm256_cmpgt_epi16(_mm256_add_epi16(lo, _mm256_set1_epi16(1)), g));
        // AVX2 compares 16-bit lanes only for equal and greater, so g >= hi is written as g + 1 >
        // hi; the values stay at or below 256 and cannot overflow.
        out =
            _mm256_blendv_epi8(out, full, _mm256_cmpgt_epi16(_mm256_add_epi16(g, _mm256_set1_epi16(1)), hi));
        // This has to be the last blend: with lo == hi every pixel has met at least one of the two
        // tests before it and holds 0 or 255 by now.
        out = _mm256_blendv_epi8(out, g, _mm256_cmpeq_epi16(lo, hi));
        const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(out), _mm256_extracti128_si256(out, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(m + x), bytes);
    }
    return x;
}
#endif

} // namespace

// SlideByteWindow hands over, for each row y, the prefix sums across the columns and the number of
// image rows in the window. A mean is then the difference of two prefix entries divided by rows x
// columns. Sizes and radius are not checked here; BoxMean and NormaliseContrast reject empty
// images and negative radii before they call.
void WindowMeanBytes(int width, int height, const std::uint8_t* const* image, int r, std::uint8_t* means) {
    const WindowDivider& divide = WindowDivider::Instance();
    const int side = 2 * r + 1;
    // side x side is the largest pixel count a window can have, so one test settles for the whole
    // image whether the multipliers cover every count. Larger windows use plain division.
    const bool byMagic = side * side <= WindowDivider::kMaxCount;
    SlideByteWindow(
        width, height, r, [&](int y) { return static_cast<const std::uint8_t*>(image[y]); },
        [&](int y, const std::uint32_t* prefix, int rows) {
            std::uint8_t* m = means + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
            // Works for clipped columns too. For r = 2, column 0 of a wide enough image covers
            // columns 0..2, so with 5 rows the divisor is 15 instead of 25.
            auto mean = [&](int x) {
                const std::uint32_t sum = WindowSum(prefix, width, r, x);
                const int count = rows * WindowColumns(width, r, x);
                return static_cast<std::uint8_t>(byMagic ? divide(sum, count)
                                                         : sum / static_cast<std::uint32_t>(count));
            };
            // With width <= 2r no column has an unclipped window, so there is no middle part to
            // split off; for width < r the left border loop below would even write past the row.
            if (!byMagic || width <= 2 * r) {
                for (int x = 0; x < width; ++x) {
                    m[x] = mean(x);
                }
                return;
            }
            // Columns r .. width - 1 - r have windows of full width.
            for (int x = 0; x < r; ++x) {
                m[x] = mean(x);
            }
            // All middle columns share the count rows x side, so one multiplier serves the whole
            // row.
            const std::uint64_t magic = divide.Magic(rows * side);
            int x = r;
#if PORTAVIA_FP_VECTOR
            // A count of 1 (r = 0) is kept from the vector code because its multiplier does not
            // fit a 32-bit factor; the scalar loop multiplies in 64 bits.
            if (rows * side >= 2 && VectorStagesOn()) {
                x = FullWindowMeans(prefix, r, x, width - r, magic, m);
            }
#endif
            for (; x < width - r; ++x) {
                const std::uint32_t sum = prefix[x + r + 1] - prefix[x - r];
                m[x] = static_cast<std::uint8_t>((sum * magic) >> 32);
            }
            for (int x = width - r; x < width; ++x) {
                m[x] = mean(x);
            }
        });
}

// An empty image or a negative radius leaves everything untouched, and r = 0 gives each pixel back
// unchanged.
void BoxMean(int width, int height, Image2D image, int r) {
    if (width <= 0 || height <= 0 || r < 0) {
        return;
    }
    // The windows read the image as it was before this pass.
    ScratchBytes means(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    WindowMeanBytes(width, height, image, r, means.data());
    for (int y = 0; y < height; ++y) {
        std::memcpy(image[y], means.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
                    static_cast<std::size_t>(width));
    }
}

// Filters in place with two saved rows: `above` keeps the old row y - 1 and `current` the old row
// y, while row y + 1 is read from the image itself because it has not been overwritten yet.
void SmoothMean3x3(int width, int height, Image2D image) {
    // The code below needs at least one inner row and one inner column. BoxMean gives smaller
    // images the same clipped means and turns away sizes of 0.
    if (width < 3 || height < 3) {
        BoxMean(width, height, image, 1);
        return;
    }
    const std::size_t w = static_cast<std::size_t>(width);
    // Rows as they were before this pass: the one above and the current one.
    std::vector<std::uint8_t> above(image[0], image[0] + w);
    std::vector<std::uint8_t> current(w);
    std::vector<std::uint16_t> columns(w);
    std::vector<std::uint16_t> sums(w);
    auto edgeRow = [&](int y, const std::uint8_t* up, const std::uint8_t* row, const std::uint8_t* down) {
        // Row 0 or the last row: windows of 2 rows (up or down is null).
        const std::uint8_t* other = up ? up : down;
        std::uint8_t* out = image[y];
        for (int x = 0; x < width; ++x) {
            int sum = 0;
            int count = 0;
            // Clipping leaves 4 pixels in the corners and 6 in the other columns, which is why the
            // count is taken along with the sum.
            for (int c = std::max(x - 1, 0); c <= std::min(x + 1, width - 1); ++c) {
                sum += row[c] + other[c];
                count += 2;
            }
            out[x] = static_cast<std::uint8_t>(sum / count);
        }
    };
    {
        std::memcpy(current.data(), image[0], w);
        edgeRow(0, nullptr, current.data(), image[1]);
    }
    for (int y = 1; y < height - 1; ++y) {
        std::memcpy(current.data(), image[y], w);
        const std::uint8_t* up = above.data();
        const std::uint8_t* row = current.data();
        const std::uint8_t* down = image[y + 1];
        Sum3x3Row(width, up, row, down, columns.data(), sums.data());
        std::uint8_t* out = image[y];
        // `columns` holds the three-row sum of each column. The windows of the first and last
        // pixel cover two columns, so two entries are added and divided by 2 x 3 = 6.
        out[0] = static_cast<std::uint8_t>((columns[0] + columns[1]) / 6);
        out[width - 1] = static_cast<std::uint8_t>((columns[width - 2] + columns[width - 1]) / 6);
        int x = 1;
#if defined(__SSE2__)
        // s / 9 as (s x 7282) >> 16, exact for every sum of nine bytes (s < 2^15; see DivideByNine of the
        // line smoothing).
        for (; x + 17 <= width; x += 16) {
            // The bound x + 17 <= width puts the last of the 16 columns at width - 2 at most, so
            // the store does not touch the edge pixel written above. The largest sum, 9 x 255 =
            // 2295, gives 2295 x 7282 >> 16 = 255.
            const __m128i nine = _mm_set1_epi16(7282);
            const __m128i low =
                _mm_mulhi_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums.data() + x)), nine);
            const __m128i high =
                _mm_mulhi_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums.data() + x + 8)), nine);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(low, high));
        }
#else
        typedef std::uint16_t U16x16 __attribute__((vector_size(32)));
        typedef std::uint8_t U8x16 __attribute__((vector_size(16)));
        for (; x + 17 <= width; x += 16) {
            // memcpy serves as the unaligned load and store. Each quotient is at most 2295 / 9 =
            // 255, so narrowing to bytes loses nothing.
            U16x16 v;
            std::memcpy(&v, sums.data() + x, sizeof v);
            const U8x16 q = __builtin_convertvector(v / 9, U8x16);
            std::memcpy(out + x, &q, sizeof q);
        }
#endif
        for (; x < width - 1; ++x) {
            out[x] = static_cast<std::uint8_t>(sums[x] / 9);
        }
        // The old row y becomes the row above y + 1. Swapping only exchanges the buffers; the
        // stale row left in `current` is overwritten at the start of the next turn.
        above.swap(current);
    }
    // After the loop `above` holds the old row height - 2. The last row is saved first because
    // edgeRow writes over it while still reading its neighbours.
    std::memcpy(current.data(), image[height - 1], w);
    edgeRow(height - 1, above.data(), current.data(), nullptr);
}

// Maps the range mean - d .. mean + d, clamped to 0..255, onto the full scale, where d is the
// window mean of |grey - mean|. For mean 100, d 20 and grey 110, lo is 80, hi is 120 and the
// result is 30 x 255 / 40 = 191.
void NormaliseContrast(int width, int height, const Image2D grey, Image2D mean, int r) {
    if (width <= 0 || height <= 0 || r < 0) {
        return;
    }
    const std::size_t w = static_cast<std::size_t>(width);
    // The spread |G - M| of every pixel, taken before the means are replaced, and its window means.
    ScratchBytes spread(w * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        std::uint8_t* s = spread.data() + static_cast<std::size_t>(y) * w;
        const std::uint8_t* g = grey[y];
        const std::uint8_t* m = mean[y];
        for (std::size_t x = 0; x < w; ++x) {
            s[x] = static_cast<std::uint8_t>(std::abs(g[x] - m[x]));
        }
    }
    // WindowMeanBytes takes its image as row pointers, while the spread lies in one block.
    std::vector<const std::uint8_t*> spreadRows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        spreadRows[y] = spread.data() + static_cast<std::size_t>(y) * w;
    }
    ScratchBytes deviation(w * static_cast<std::size_t>(height));
    WindowMeanBytes(width, height, spreadRows.data(), r, deviation.data());
    // (g - lo) x 255 / (hi - lo) by multiplication: the quotient tables of WindowDivider are exact for
    // numerators up to 255 x 255 and divisors up to 255.
    const WindowDivider& divide = WindowDivider::Instance();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* dev = deviation.data() + static_cast<std::size_t>(y) * w;
        const std::uint8_t* g = grey[y];
        // The means can be replaced while they are read: the deviations are complete by now, and
        // each pixel uses only its own entry of this row.
        std::uint8_t* m = mean[y];
        std::size_t x = 0;
#if PORTAVIA_FP_VECTOR
        if (VectorStagesOn()) {
            x = static_cast<std::size_t>(NormaliseRow(width, dev, g, m));
        }
#endif
        for (; x < w; ++x) {
            const int d = dev[x];
            const int lo = std::max(m[x] - d, 0);
            const int hi = std::min(m[x] + d, 255);
            const int gx = g[x];
            int out;
            // lo equals hi only when d is 0, a window without spread. The grey value passes
            // through, and the division below never sees a divisor of 0.
            if (lo == hi) {
                out = gx;
            } else if (gx <= lo) {
                out = 0;
            } else if (gx >= hi) {
                out = 255;
            } else {
                // Here lo < gx < hi, so the divisor is at least 2 and the result lies in 1..254; 0
                // and 255 come only from the branches above.
                out = static_cast<int>(divide(static_cast<std::uint32_t>((gx - lo) * 255), hi - lo));
            }
            m[x] = static_cast<std::uint8_t>(out);
        }
    }
}

namespace {

// The cell grid with a frame of empty cells: cell (cx, cy) is at (cx + 1, cy + 1).
struct CellGrid {
    int cw;
    int ch;
    // Row stride is cw + 2. The cells hold only 0 or 1, which EdgeCount relies on when it adds
    // them up.
    std::vector<std::uint8_t> cells;
    CellGrid(int w, int h) : cw(w), ch(h), cells(static_cast<std::size_t>(w + 2) * (h + 2), 0) {}
    // Accepts cx from -1 to cw and cy from -1 to ch, so callers can look at the direct neighbours
    // of any cell without a bounds check.
    std::uint8_t& At(int cx, int cy) { return cells[static_cast<std::size_t>(cy + 1) * (cw + 2) + (cx + 1)]; }
    // Number of set cells above, right, below and left, 0..4; diagonals do not count.
    int EdgeCount(int cx, int cy) {
        return At(cx, cy - 1) + At(cx + 1, cy) + At(cx, cy + 1) + At(cx - 1, cy);
    }
};

// Keeps only the largest 8-connected region of set cells (the first reached in row order on a tie).
void KeepLargestRegion(CellGrid& grid) {
    const int cw = grid.cw;
    const int ch = grid.ch;
    // 0 means not visited, and regions are numbered from 1. This array has no frame, so the fill
    // checks its bounds before indexing it.
    std::vector<int> label(static_cast<std::size_t>(cw) * ch, 0);
    std::vector<int> stack;
    int best = 0;
    int bestSize = 0;
    int next = 0;
    for (int cy = 0; cy < ch; ++cy) {
        for (int cx = 0; cx < cw; ++cx) {
            if (!grid.At(cx, cy) || label[static_cast<std::size_t>(cy) * cw + cx]) {
                continue;
            }
            ++next;
            int size = 0;
            // Flood fill with an explicit stack. A cell is labelled when it is pushed, not when it
            // is popped, so it enters the stack once and is counted once.
            stack.assign(1, cy * cw + cx);
            label[static_cast<std::size_t>(cy) * cw + cx] = next;
            while (!stack.empty()) {
                const int at = stack.back();
                stack.pop_back();
                ++size;
                const int x = at % cw;
                const int y = at / cw;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx;
                        const int ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= cw || ny >= ch || !grid.At(nx, ny)) {
                            continue;
                        }
                        int& l = label[static_cast<std::size_t>(ny) * cw + nx];
                        if (!l) {
                            l = next;
                            stack.push_back(ny * cw + nx);
                        }
                    }
                }
            }
            if (size > bestSize) {
                bestSize = size;
                best = next;
            }
        }
    }
    for (int cy = 0; cy < ch; ++cy) {
        for (int cx = 0; cx < cw; ++cx) {
            // In an empty grid best stays 0, which is also the label of unvisited cells; without
            // the extra test on best every cell would be set.
            grid.At(cx, cy) = label[static_cast<std::size_t>(cy) * cw + cx] == best && best ? 1 : 0;
        }
    }
}

} // namespace

// Only whole cells take part: up to 7 pixels left over at the right and bottom are never
// equalised. The cell map goes from gradient test to filled area in steps that build on each
// other, and pixels are remapped only once it is final.
void EqualiseHistogram(const ExtractParams* params, const Image2D source, Image2D destination, int width,
                       int height) {
    const int cw = width / 8;
    const int ch = height / 8;
    if (width <= 0 || height <= 0) {
        return;
    }
    // Pixels outside the ridge area keep this copy, also when the image is too small for a single
    // cell; the last loop remaps the copied pixels in place.
    CopyImage2D(width, height, source, destination);
    if (cw <= 0 || ch <= 0) {
        return;
    }
    CellGrid grid(cw, ch);
    // 1. Ridge-area cells by the Sobel gradient over the inner 6 x 6 pixels.
    const long long level = static_cast<long long>(params->edgeLevel) * 72;
    // Per pixel |gx| + |gy| a row at a time (eight pixels at once), then the cells' inner columns.
    typedef std::uint8_t U8x8 __attribute__((vector_size(8)));
    typedef std::int16_t I16x8 __attribute__((vector_size(16)));
    const int last = cw * 8 - 1; // columns 1 .. last - 1 are needed
    std::vector<std::int16_t> gradient(static_cast<std::size_t>(width) + 16, 0);
    std::vector<std::int64_t> sums(static_cast<std::size_t>(cw), 0);
    for (int cy = 0; cy < ch; ++cy) {
        std::fill(sums.begin(), sums.end(), 0);
        // Rows 1..6 of the cell, so the rows above and below are still part of it and no read
        // leaves the image.
        for (int y = cy * 8 + 1; y <= cy * 8 + 6; ++y) {
            const std::uint8_t* up = source[y - 1];
            const std::uint8_t* g = source[y];
            const std::uint8_t* down = source[y + 1];
            auto load = [](const std::uint8_t* p) {
                U8x8 v;
                std::memcpy(&v, p, sizeof v);
                return __builtin_convertvector(v, I16x8);
            };
            int x = 1;
            // The load at x + 1 reads up to column x + 8, still inside the row. With cw = 2, last
            // is 15: one vector step does columns 1..8 and the scalar loop does 9..14.
            for (; x + 8 <= last && x + 9 <= width; x += 8) {
                const I16x8 ul = load(up + x - 1), uc = load(up + x), ur = load(up + x + 1);
                const I16x8 gl = load(g + x - 1), gr = load(g + x + 1);
                const I16x8 dl = load(down + x - 1), dc = load(down + x), dr = load(down + x + 1);
                // |gx| and |gy| are each at most 4 x 255 = 1020, so their sum of at most 2040 fits
                // 16 bits.
                const I16x8 gx = 2 * (gl - gr) + ul + dl - ur - dr;
                const I16x8 gy = 2 * (uc - dc) + ul + ur - dl - dr;
                const I16x8 sum = (gx < 0 ? -gx : gx) + (gy < 0 ? -gy : gy);
                std::memcpy(gradient.data() + x, &sum, sizeof sum);
            }
            for (; x < last; ++x) {
                const int gx = 2 * (g[x - 1] - g[x + 1]) + up[x - 1] + down[x - 1] - up[x + 1] - down[x + 1];
                const int gy = 2 * (up[x] - down[x]) + up[x - 1] + up[x + 1] - down[x - 1] - down[x + 1];
                gradient[x] = static_cast<std::int16_t>(std::abs(gx) + std::abs(gy));
            }
            for (int cx = 0; cx < cw; ++cx) {
                const std::int16_t* p = gradient.data() + cx * 8;
                sums[cx] += p[1] + p[2] + p[3] + p[4] + p[5] + p[6];
            }
        }
        for (int cx = 0; cx < cw; ++cx) {
            // 36 pixels are summed against edgeLevel x 72, so a cell is set when its |gx| + |gy|
            // averages at least 2 x edgeLevel.
            grid.At(cx, cy) = sums[cx] >= level ? 1 : 0;
        }
    }
    // 2. Clean-up in row order, in place: lone ridge cells go, then nearly enclosed empty cells fill.
    for (int cy = 0; cy < ch; ++cy) {
        for (int cx = 0; cx < cw; ++cx) {
            // Cells cleared earlier in the pass no longer count, so a line one cell thick vanishes
            // whole: of three cells in a row the first has one neighbour and goes, which leaves
            // the second with one, and then the third with none.
            if (grid.At(cx, cy) && grid.EdgeCount(cx, cy) <= 1) {
                grid.At(cx, cy) = 0;
            }
        }
    }
    for (int cy = 0; cy < ch; ++cy) {
        for (int cx = 0; cx < cw; ++cx) {
            // Frame cells count as empty, so a corner cell, with two neighbours inside the grid,
            // is never filled. A cell filled here counts for those after it.
            if (!grid.At(cx, cy) && grid.EdgeCount(cx, cy) >= 3) {
                grid.At(cx, cy) = 1;
            }
        }
    }
    // 3. The largest region only.
    KeepLargestRegion(grid);
    // 4. Grow by one cell.
    CellGrid grown = grid;
    for (int cy = 0; cy < ch; ++cy) {
        for (int cx = 0; cx < cw; ++cx) {
            if (grid.At(cx, cy)) {
                continue;
            }
            bool touch = false;
            for (int dy = -1; dy <= 1 && !touch; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    // Reads `grid` while the result goes to `grown`; within a single grid the new
                    // cells would spread further during the same pass.
                    if (grid.At(cx + dx, cy + dy)) {
                        touch = true;
                        break;
                    }
                }
            }
            if (touch) {
                grown.At(cx, cy) = 1;
            }
        }
    }
    // 5. Fill rows, then columns, between their first and last ridge cells.
    for (int cy = 0; cy < ch; ++cy) {
        int first = -1;
        int last = -1;
        for (int cx = 0; cx < cw; ++cx) {
            if (grown.At(cx, cy)) {
                if (first < 0) {
                    first = cx;
                }
                last = cx;
            }
        }
        // A row 0 1 0 0 1 0 becomes 0 1 1 1 1 0. In an empty row first and last are both -1, and
        // without the test on first the loop would set a frame cell.
        for (int cx = first; first >= 0 && cx <= last; ++cx) {
            grown.At(cx, cy) = 1;
        }
    }
    // This pass also sees the cells added by the row pass, so swapping the two can give a
    // different area.
    for (int cx = 0; cx < cw; ++cx) {
        int first = -1;
        int last = -1;
        for (int cy = 0; cy < ch; ++cy) {
            if (grown.At(cx, cy)) {
                if (first < 0) {
                    first = cy;
                }
                last = cy;
            }
        }
        for (int cy = first; first >= 0 && cy <= last; ++cy) {
            grown.At(cx, cy) = 1;
        }
    }
    // 6. Histogram of the ridge-area pixels and the equalisation table.
    // Four partial counts, so that neighbouring pixels of one grey level do not wait on each other.
    long long histogram[256] = {};
    long long total = 0;
    std::vector<std::uint32_t> partial(4 * 256, 0);
    for (int cy = 0; cy < ch; ++cy) {
        for (int cx = 0; cx < cw; ++cx) {
            if (!grown.At(cx, cy)) {
                continue;
            }
            for (int y = cy * 8; y < cy * 8 + 8; ++y) {
                // Source and destination may be one image, so all counting has to finish before
                // the first pixel is remapped.
                const std::uint8_t* p = source[y] + cx * 8;
                for (int x = 0; x < 8; x += 4) {
                    ++partial[p[x]];
                    ++partial[256 + p[x + 1]];
                    ++partial[512 + p[x + 2]];
                    ++partial[768 + p[x + 3]];
                }
            }
            total += 64;
        }
    }
    for (int v = 0; v < 256; ++v) {
        histogram[v] =
            static_cast<long long>(partial[v]) + partial[256 + v] + partial[512 + v] + partial[768 + v];
    }
    std::uint8_t table[256] = {};
    // With total 0 no cell is set, so the zero table is never applied.
    if (total > 0) {
        long long cumulative = 0;
        for (int v = 0; v < 256; ++v) {
            cumulative += histogram[v];
            // Rounded share of pixels up to level v on a scale of 256, less 1. With total 640, a
            // cumulative count of 320 gives 82240 / 640 = 128, so 127; the full count gives 255,
            // and a count of 0 gives -1, clamped to 0. The table never decreases, so the order of
            // grey levels is kept.
            const long long t = (cumulative * 256 + total / 2) / total - 1;
            table[v] = static_cast<std::uint8_t>(t < 0 ? 0 : (t > 255 ? 255 : t));
        }
    }
    for (int cy = 0; cy < ch; ++cy) {
        for (int cx = 0; cx < cw; ++cx) {
            if (!grown.At(cx, cy)) {
                continue;
            }
            for (int y = cy * 8; y < cy * 8 + 8; ++y) {
                for (int x = cx * 8; x < cx * 8 + 8; ++x) {
                    destination[y][x] = table[destination[y][x]];
                }
            }
        }
    }
}
