// Smoothing along the ridge flow and binarisation of the grey image into a black-and-white ridge image.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "VectorStages.h"
#if PORTAVIA_FP_VECTOR
#include <immintrin.h>
#endif

#include "DirectionSums.h"
#include "FlowRule.h"
#include "Normalize.h"
#include "Orientation.h"
#include "PipelineStages.h"
#include "SlidingWindow.h"

namespace {

struct LineTap {
    std::int8_t dy;
    std::int8_t dx;
    std::uint16_t weight;
};

#include "tables/line_kernels.inc"

constexpr std::int64_t kLineTotal = 112211;

// Window means of a byte image, clipped to the image and truncated, into `means` (row by row).
void WindowMeans(int width, int height, const Image2D image, int r, std::vector<std::uint8_t>& means) {
    means.resize(static_cast<std::size_t>(width) * height);
    WindowMeanBytes(width, height, image, r, means.data());
}

// Smooths pixels of an image held with a margin of zero pixels around it (loaded by Load) along their
// codes: per-code pointer offsets serve every pixel, and where a kernel reaches outside the image a mask
// of the inside pixels gives the weight of its taps that count.
class LineSmoother {
  public:
    static constexpr int kMargin = 6; // no tap reaches further

    LineSmoother(int width, int height)
        : width_(width), height_(height), stride_(static_cast<std::size_t>(width) + 2 * kMargin),
          size_(stride_ * (static_cast<std::size_t>(height) + 2 * kMargin)), pixels_(size_), inside_(size_),
          rows_(static_cast<std::size_t>(height)) {
        std::memset(pixels_.data(), 0, size_);
        std::memset(inside_.data(), 0, size_);
        for (int y = 0; y < height; ++y) {
            const std::size_t start = Index(y, 0);
            rows_[y] = pixels_.data() + start;
            std::memset(inside_.data() + start, 1, static_cast<std::size_t>(width));
        }
        // Every kernel padded to the longest one with taps of weight 0 on the centre, so that the
        // loop has a fixed length.
        const int stride = static_cast<int>(stride_);
        for (int code = 0; code < 120; ++code) {
            for (int k = 0; k < kMaxTaps; ++k) {
                const bool used = k < kLineTapCount[code];
                offset_[code][k] = used ? kLineTaps[code][k].dy * stride + kLineTaps[code][k].dx : 0;
                weight_[code][k] = used ? kLineTaps[code][k].weight : 0;
                if (used) {
                    reachY_[code] = std::max(reachY_[code], std::abs(kLineTaps[code][k].dy));
                    reachX_[code] = std::max(reachX_[code], std::abs(kLineTaps[code][k].dx));
                }
            }
        }
#if PORTAVIA_FP_VECTOR
        BuildPairs();
#endif
    }
    // Row y smoothed along the codes of its pixels (codes[x] & 0x7f, as At takes them) into out[x];
    // where `active` is given, only the pixels with active[x] & activeMask not 0 are written. The same
    // bytes as At.
    void SmoothRow(int y, const std::uint8_t* codes, std::uint8_t* out, const std::uint8_t* active = nullptr,
                   std::uint8_t activeMask = 0xff) const {
        int x = 0;
#if PORTAVIA_FP_VECTOR
        // Sixteen pixels at a time where every kernel stays inside the image.
        if (VectorStagesOn() && y >= kMargin && y < height_ - kMargin) {
            for (; x < std::min(kMargin, width_); ++x) {
                if (!active || (active[x] & activeMask)) {
                    out[x] = static_cast<std::uint8_t>(At(y, x, codes[x] & 0x7f));
                }
            }
            const int done = SmoothInterior(y, x, codes, out, active, activeMask);
            // The rest of the inner pixels as one more group of sixteen ending at the last inner pixel
            // (the pixels it shares with the previous group come out the same again).
            if (done > x && done < width_ - kMargin) {
                SmoothInterior(y, width_ - kMargin - 16, codes, out, active, activeMask);
                x = width_ - kMargin;
            } else {
                x = done;
            }
        }
#endif
        for (; x < width_; ++x) {
            if (!active || (active[x] & activeMask)) {
                out[x] = static_cast<std::uint8_t>(At(y, x, codes[x] & 0x7f));
            }
        }
    }
    // Takes a copy of the image to smooth.
    void Load(const Image2D image) {
        for (int y = 0; y < height_; ++y) {
            std::memcpy(rows_[y], image[y], static_cast<std::size_t>(width_));
        }
    }
    // The loaded image.
    Image2D Rows() {
        return rows_.data();
    }

    __attribute__((always_inline)) int At(int row, int column, int code) const {
        const std::uint8_t* p = pixels_.data() + Index(row, column);
        const int s = static_cast<int>(stride_);
        if (code >= 120) {
            if (row < 1 || column < 1 || row >= height_ - 1 || column >= width_ - 1) {
                return SmoothAlongCode(width_, height_, const_cast<Image2D>(rows_.data()), row, column, code);
            }
            const int sum = p[-s - 1] + p[-s] + p[-s + 1] + p[-1] + p[0] + p[1] + p[s - 1] + p[s] + p[s + 1];
            return sum / 9;
        }
        const std::int32_t* offsets = offset_[code];
        const std::int32_t* weights = weight_[code];
        std::int32_t sum = static_cast<std::int32_t>(kLineCentre[code]) * p[0];
#pragma GCC unroll 15
        for (int k = 0; k < kMaxTaps; ++k) {
            sum += weights[k] * (p[-offsets[k]] + p[offsets[k]]);
        }
        // Every kernel's weights add up to kLineTotal.
        if (row >= reachY_[code] && column >= reachX_[code] && row < height_ - reachY_[code] &&
            column < width_ - reachX_[code]) {
            return static_cast<int>(static_cast<std::uint32_t>(sum) / static_cast<std::uint32_t>(kLineTotal));
        }
        return Clipped(row, column, code, sum);
    }

  private:
#if PORTAVIA_FP_VECTOR
    // Kernel index of a code: the line kernel of codes 0..119, the 3 x 3 mean (kMeanKernel) for the rest.
    static constexpr int kMeanKernel = 120;
    static constexpr int kPairs = 8; // the centre and 15 taps, two terms per pair

    // The kernels in pairs of terms for 16-bit multiply-adds: term 0 is the centre (offset 0, counted
    // once), term t >= 1 is tap t - 1 (applied at -offset and +offset); padding terms weigh 0.
    void BuildPairs() {
        const int s = static_cast<int>(stride_);
        for (int k = 0; k <= kMeanKernel; ++k) {
            int offsets[2 * kPairs] = {};
            int weights[2 * kPairs] = {};
            int terms = 1;
            if (k < kMeanKernel) {
                weights[0] = kLineCentre[k];
                for (int t = 0; t < kLineTapCount[k]; ++t) {
                    offsets[terms] = kLineTaps[k][t].dy * s + kLineTaps[k][t].dx;
                    weights[terms++] = kLineTaps[k][t].weight;
                }
            } else {
                weights[0] = 1;
                for (int o : {1, s - 1, s, s + 1}) {
                    offsets[terms] = o;
                    weights[terms++] = 1;
                }
            }
            pairCount_[k] = (terms + 1) / 2;
            for (int pair = 0; pair < kPairs; ++pair) {
                pairOffset_[k][2 * pair] = offsets[2 * pair];
                pairOffset_[k][2 * pair + 1] = offsets[2 * pair + 1];
                pairWeight_[k][pair] =
                    static_cast<std::int32_t>(static_cast<std::uint32_t>(weights[2 * pair]) |
                                              (static_cast<std::uint32_t>(weights[2 * pair + 1]) << 16));
            }
        }
    }

    // Sixteen pixels from q on as 16-bit lanes.
    PORTAVIA_FP_AVX2 static __m256i Widen(const std::uint8_t* q) {
        return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)));
    }

    // The kernel sums (before the division) of the 16 pixels from p on over `kPairCount` pairs of
    // terms, as two vectors: `low` holds pixels 0-3 and 8-11, `high` pixels 4-7 and 12-15. Every weight is
    // below 2^15 and every pixel sum below 2^9, so the 16-bit multiply-adds are exact, and the totals
    // (at most 255 x 112211) fit 32 bits; integer sums do not depend on the order of their terms.
    template <int kPairCount>
    PORTAVIA_FP_AVX2 static void KernelSums(const std::uint8_t* p, const std::int32_t* offsets,
                                            const std::int32_t* pairWeights, __m256i* low, __m256i* high) {
        __m256i l = _mm256_setzero_si256();
        __m256i h = _mm256_setzero_si256();
        __m256i a = Widen(p);
#pragma GCC unroll 8
        for (int pair = 0; pair < kPairCount; ++pair) {
            if (pair > 0) {
                const int o = offsets[2 * pair];
                a = _mm256_add_epi16(Widen(p - o), Widen(p + o));
            }
            const int o = offsets[2 * pair + 1];
            const __m256i b = _mm256_add_epi16(Widen(p - o), Widen(p + o));
            const __m256i w = _mm256_set1_epi32(pairWeights[pair]);
            l = _mm256_add_epi32(l, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), w));
            h = _mm256_add_epi32(h, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), w));
        }
        *low = l;
        *high = h;
    }

    // q / kLineTotal lane by lane for 0 <= q <= 255 x kLineTotal: (q x m) >> 48 with m = ceil(2^48 /
    // kLineTotal), m x kLineTotal = 2^48 + e, 0 <= e < kLineTotal. Then q x m / 2^48 exceeds q /
    // kLineTotal by q x e / (kLineTotal x 2^48), below 1 / kLineTotal since q x e < 255 x kLineTotal^2 <
    // 2^48: it never reaches the next integer, so the floor is exact.
    PORTAVIA_FP_AVX2 static __m256i DivideByLineTotal(__m256i q) {
        constexpr std::uint64_t kMagic = ((std::uint64_t{1} << 48) + kLineTotal - 1) / kLineTotal;
        static_assert(kMagic < (std::uint64_t{1} << 32) &&
                      255 * kLineTotal * kLineTotal < (std::int64_t{1} << 48));
        const __m256i m = _mm256_set1_epi64x(static_cast<long long>(kMagic));
        const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(q, m), 48);
        const __m256i odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(q, 32), m), 48);
        return _mm256_or_si256(even, _mm256_slli_epi64(odd, 32));
    }

    // q / 9 lane by lane for 0 <= q <= 2295 (a 3 x 3 sum of bytes): (q x 7282) >> 16. 7282 / 2^16
    // exceeds 1 / 9 by 2 / (9 x 2^16), so q = 9k + j (j < 9) gives k + (j + 2q / 2^16) / 9, and
    // j + 2q / 2^16 < 9 while q < 2^15: the floor is k.
    PORTAVIA_FP_AVX2 static __m256i DivideByNine(__m256i q) {
        return _mm256_srli_epi32(_mm256_mullo_epi32(q, _mm256_set1_epi32(7282)), 16);
    }

    // Pixels x .. of row y, sixteen at a time while every kernel stays inside the image: each kernel
    // that occurs among the sixteen is applied to all of them, and its results kept where it belongs.
    // Returns the first pixel not done.
    PORTAVIA_FP_AVX2 int SmoothInterior(int y, int x, const std::uint8_t* codes, std::uint8_t* out,
                                        const std::uint8_t* active, std::uint8_t activeMask) const {
        const __m128i meanKernel = _mm_set1_epi8(static_cast<char>(kMeanKernel));
        const __m128i zero = _mm_setzero_si128();
        alignas(16) std::uint8_t kernel[16];
        for (; x + 16 <= width_ - kMargin; x += 16) {
            std::uint32_t pending = 0xffff;
            __m128i keep = zero; // bytes of `out` that stay
            if (active) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(active + x));
                keep = _mm_cmpeq_epi8(_mm_and_si128(a, _mm_set1_epi8(static_cast<char>(activeMask))), zero);
                pending = ~static_cast<std::uint32_t>(_mm_movemask_epi8(keep)) & 0xffff;
                if (!pending) {
                    continue;
                }
            }
            const __m128i kernels =
                _mm_min_epu8(_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + x)),
                                           _mm_set1_epi8(0x7f)),
                             meanKernel);
            _mm_store_si128(reinterpret_cast<__m128i*>(kernel), kernels);
            // The kernel of every lane in the order of the sums (pixels 0-3, 8-11 | 4-7, 12-15), 32 bits
            // each.
            // A group whose kernel changes from nearly every pixel to the next is cheaper pixel by pixel.
            const std::uint32_t same = static_cast<std::uint32_t>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(kernels, _mm_slli_si128(kernels, 1))));
            if (__builtin_popcount(~same & 0xfffe) >= 12) {
                for (; pending; pending &= pending - 1) {
                    const int i = __builtin_ctz(pending);
                    out[x + i] = static_cast<std::uint8_t>(At(y, x + i, kernel[i]));
                }
                continue;
            }
            const __m128i order = _mm_shuffle_epi32(kernels, 0xd8); // 0-3, 8-11, 4-7, 12-15 by groups of four
            const __m256i lowKernels = _mm256_cvtepu8_epi32(order);
            const __m256i highKernels = _mm256_cvtepu8_epi32(_mm_srli_si128(order, 8));
            const std::uint8_t* p = pixels_.data() + Index(y, x);
            __m256i low = _mm256_setzero_si256();
            __m256i high = _mm256_setzero_si256();
            // A kernel that only one pixel of the group takes costs less worked out for that pixel alone.
            int singles = 0;
            int singleAt[16];
            int singleValue[16];
            while (pending) {
                const int k = kernel[__builtin_ctz(pending)];
                const std::uint32_t lanes =
                    static_cast<std::uint32_t>(
                        _mm_movemask_epi8(_mm_cmpeq_epi8(kernels, _mm_set1_epi8(static_cast<char>(k))))) &
                    pending;
                pending &= ~lanes;
                if ((lanes & (lanes - 1)) == 0) {
                    const int i = __builtin_ctz(lanes);
                    singleAt[singles] = i;
                    singleValue[singles++] = At(y, x + i, k);
                    continue;
                }
                __m256i l, h;
                if (k < kMeanKernel) {
                    // Kernels of 5, 11 to 15 taps: pairs of terms from 3 to 8.
                    switch (pairCount_[k]) {
                    case 3:
                        KernelSums<3>(p, pairOffset_[k], pairWeight_[k], &l, &h);
                        break;
                    case 6:
                        KernelSums<6>(p, pairOffset_[k], pairWeight_[k], &l, &h);
                        break;
                    case 7:
                        KernelSums<7>(p, pairOffset_[k], pairWeight_[k], &l, &h);
                        break;
                    default:
                        KernelSums<kPairs>(p, pairOffset_[k], pairWeight_[k], &l, &h);
                        break;
                    }
                    l = DivideByLineTotal(l);
                    h = DivideByLineTotal(h);
                } else {
                    KernelSums<3>(p, pairOffset_[k], pairWeight_[k], &l, &h);
                    l = DivideByNine(l);
                    h = DivideByNine(h);
                }
                const __m256i kv = _mm256_set1_epi32(k);
                low = _mm256_blendv_epi8(low, l, _mm256_cmpeq_epi32(lowKernels, kv));
                high = _mm256_blendv_epi8(high, h, _mm256_cmpeq_epi32(highKernels, kv));
            }
            // Bytes in pixel order: packing the halves gives 0-3, 4-7 | 8-11, 12-15 per 128-bit half.
            const __m256i words = _mm256_packus_epi32(low, high);
            const __m128i bytes =
                _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
            __m128i* o = reinterpret_cast<__m128i*>(out + x);
            _mm_storeu_si128(o, active ? _mm_blendv_epi8(bytes, _mm_loadu_si128(o), keep) : bytes);
            for (int j = 0; j < singles; ++j) {
                out[x + singleAt[j]] = static_cast<std::uint8_t>(singleValue[j]);
            }
        }
        return x;
    }

    std::int32_t pairOffset_[kMeanKernel + 1][2 * kPairs] = {};
    std::int32_t pairWeight_[kMeanKernel + 1][kPairs] = {};
    int pairCount_[kMeanKernel + 1] = {}; // pairs that carry a weight
#endif

    // Taps outside the image read 0 and count only through the weights of the inside ones.
    __attribute__((noinline)) int Clipped(int row, int column, int code, std::int32_t sum) const {
        const std::int32_t* offsets = offset_[code];
        const std::int32_t* weights = weight_[code];
        const std::uint8_t* m = inside_.data() + Index(row, column);
        std::int32_t used = kLineCentre[code];
        for (int k = 0; k < kMaxTaps; ++k) {
            used += weights[k] * (m[-offsets[k]] + m[offsets[k]]);
        }
        return static_cast<int>(static_cast<std::uint32_t>(sum) / static_cast<std::uint32_t>(used));
    }

    static constexpr int kMaxTaps = 15;
    std::size_t Index(int row, int column) const {
        return (static_cast<std::size_t>(row) + kMargin) * stride_ + static_cast<std::size_t>(column) +
               kMargin;
    }
    int width_;
    int height_;
    std::size_t stride_;
    std::size_t size_;
    ScratchBytes pixels_;
    ScratchBytes inside_; // 1 inside the image, 0 in the margin
    std::vector<std::uint8_t*> rows_;
    std::int32_t offset_[120][kMaxTaps] = {};
    std::int32_t weight_[120][kMaxTaps] = {};
    int reachY_[120] = {}; // largest |dy| and |dx| of the taps of a code
    int reachX_[120] = {};
};

} // namespace

int SmoothAlongCode(int width, int height, const Image2D image, int row, int column, int code) {
    if (code < 0 || code >= 120) {
        int sum = 0;
        int count = 0;
        for (int y = std::max(row - 1, 0); y <= std::min(row + 1, height - 1); ++y) {
            for (int x = std::max(column - 1, 0); x <= std::min(column + 1, width - 1); ++x) {
                sum += image[y][x];
                ++count;
            }
        }
        return sum / count;
    }
    const LineTap* taps = kLineTaps[code];
    const int n = kLineTapCount[code];
    std::int64_t sum = static_cast<std::int64_t>(kLineCentre[code]) * image[row][column];
    if (row >= 6 && column >= 6 && row < height - 6 && column < width - 6) {
        for (int k = 0; k < n; ++k) {
            sum += static_cast<std::int64_t>(taps[k].weight) * (image[row - taps[k].dy][column - taps[k].dx] +
                                                                image[row + taps[k].dy][column + taps[k].dx]);
        }
        return static_cast<int>(sum / kLineTotal);
    }
    std::int64_t used = kLineCentre[code];
    for (int k = 0; k < n; ++k) {
        for (int sign = -1; sign <= 1; sign += 2) {
            const int y = row + sign * taps[k].dy;
            const int x = column + sign * taps[k].dx;
            if (y >= 0 && y < height && x >= 0 && x < width) {
                sum += static_cast<std::int64_t>(taps[k].weight) * image[y][x];
                used += taps[k].weight;
            }
        }
    }
    return static_cast<int>(sum / used);
}

int LineKernel(int code, int* centre, int* dy, int* dx, int* weight) {
    if (code < 0 || code >= 120) {
        return 0;
    }
    *centre = kLineCentre[code];
    for (int k = 0; k < kLineTapCount[code]; ++k) {
        dy[k] = kLineTaps[code][k].dy;
        dx[k] = kLineTaps[code][k].dx;
        weight[k] = kLineTaps[code][k].weight;
    }
    return kLineTapCount[code];
}

int SmoothingStrength(const ExtractParams* params, int weakness) {
    const int high = params->weaknessHigh;
    const int low = params->weaknessLow;
    const int span = high - low;
    if (span <= 0) {
        return 0;
    }
    const int c = std::min(weakness, high);
    int amount = std::max(c - low, 0) * params->smoothRange;
    int level = params->smoothBase;
    // Strength levels are three bits wide.
    while (amount >= span / 2 && level < 7) {
        amount -= span;
        ++level;
    }
    return std::clamp(level, 0, 7);
}

int DirectionProfile(int code) {
    return kDirectionProfile[code & 0x7f];
}

int Sin100(int degrees) {
    return kSin100[((degrees % 360) + 360) % 360];
}

int Cos100(int degrees) {
    return kCos100[((degrees % 360) + 360) % 360];
}

void OrientedSmooth(int width, int height, Image2D image, const Image2D orientation) {
    if (width <= 0 || height <= 0) {
        return;
    }
    LineSmoother smoother(width, height);
    smoother.Load(image);
    for (int y = 0; y < height; ++y) {
        smoother.SmoothRow(y, orientation[y], image[y]);
    }
}

void LocalMeanThreshold(int width, int height, Image2D image, int r) {
    if (width <= 0 || height <= 0) {
        return;
    }
    ScratchBytes means(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    WindowMeanBytes(width, height, image, r, means.data());
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* m = means.data() + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            image[y][x] = image[y][x] >= m[x] ? 255 : 0;
        }
    }
}

void BandedBinarise(const ExtractParams* params, int width, int height, const Image2D grey, Image2D out) {
    if (width <= 0 || height <= 0) {
        return;
    }
    std::vector<std::uint8_t> nearMeans;
    std::vector<std::uint8_t> farMeans;
    WindowMeans(width, height, grey, static_cast<int>(params->nearRadius), nearMeans);
    WindowMeans(width, height, grey, static_cast<int>(params->farRadius), farMeans);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            out[y][x] = grey[y][x] >= ((nearMeans[i] + farMeans[i]) >> 1) ? 255 : 0;
        }
    }
}

void RidgeFrequencyWeight(int width, int height, Image2D image, const Image2D orientation, int r) {
    if (width <= 0 || height <= 0) {
        return;
    }
    // Planes: foreground pixels and mixed pixels (both ridge and valley in the 3 x 3 window).
    std::vector<std::uint8_t> foreground(static_cast<std::size_t>(width) * height, 0);
    std::vector<std::uint8_t> mixed(static_cast<std::size_t>(width) * height, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (orientation[y][x] & 0x80) {
                continue;
            }
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            foreground[i] = 1;
            if (y == 0 || x == 0 || y == height - 1 || x == width - 1) {
                continue;
            }
            int sum = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                sum += image[y + dy][x - 1] + image[y + dy][x] + image[y + dy][x + 1];
            }
            mixed[i] = sum >= 9 && sum <= 2286;
        }
    }
    SlideWindow<2>(
        width, height, r,
        [&](int y, std::int32_t* out) {
            const std::size_t base = static_cast<std::size_t>(y) * width;
            for (int x = 0; x < width; ++x) {
                out[x] = foreground[base + x];
                out[width + x] = mixed[base + x];
            }
        },
        [&](int x, int y, const std::int64_t* sums, int) {
            int weight = 0;
            if (sums[0] != 0) {
                weight = static_cast<int>(sums[1] * 255 / sums[0]) *
                         kDirectionProfile[orientation[y][x] & 0x7f] / 100;
            }
            image[y][x] = static_cast<std::uint8_t>(std::min(weight, 255));
        });
}

void BandedThreshold(const ExtractParams* params, int width, int height, Image2D image,
                     const Image2D weight) {
    if (width <= 0 || height <= 0) {
        return;
    }
    std::vector<std::uint8_t> nearMeans;
    std::vector<std::uint8_t> midMeans;
    std::vector<std::uint8_t> farMeans;
    WindowMeans(width, height, image, static_cast<int>(params->nearRadius), nearMeans);
    WindowMeans(width, height, image, static_cast<int>(params->midRadius), midMeans);
    WindowMeans(width, height, image, static_cast<int>(params->farRadius), farMeans);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            const int w = weight[y][x];
            int mean = farMeans[i];
            if (w >= params->bandHigh) {
                mean = nearMeans[i];
            } else if (w >= params->bandLow) {
                mean = midMeans[i];
            }
            image[y][x] = image[y][x] >= mean ? 255 : 0;
        }
    }
}

void ReorientAndSmooth(const ExtractParams*, int width, int height, Image2D image, int r) {
    if (width <= 0 || height <= 0) {
        return;
    }
    LineSmoother smoother(width, height);
    smoother.Load(image);
    if (VectorStagesOn() && DirectionRowsFit(r)) {
        std::vector<std::uint8_t> codes(static_cast<std::size_t>(width));
        SlideDirectionRows(width, height, smoother.Rows(), r,
                           [&](int y, const std::int32_t* h, const std::int32_t* d1, const std::int32_t* v,
                               const std::int32_t* d2) {
                               FlowRow<false>(width, h, d1, v, d2, -1, codes.data(), nullptr);
                               smoother.SmoothRow(y, codes.data(), image[y]);
                           });
        return;
    }
    SlideDirectionSums(width, height, smoother.Rows(), r, [&](int x, int y, int h, int d1, int v, int d2) {
        image[y][x] = static_cast<std::uint8_t>(smoother.At(y, x, FlowCodeFromSums(h, d1, v, d2)));
    });
}

void WeaknessStrength(const ExtractParams* params, int width, int height, const Image2D image,
                      Image2D orientation, Image2D strength, const SingularList* singular, int r) {
    if (width <= 0 || height <= 0) {
        return;
    }
    // The strength of every weakness (0..255), and the rows that come near a singular point.
    std::uint8_t levels[256];
    for (int c = 0; c < 256; ++c) {
        levels[c] = static_cast<std::uint8_t>(SmoothingStrength(params, c));
    }
    std::vector<std::uint8_t> nearRows(static_cast<std::size_t>(height), 0);
    for (int y = 0; singular && y < height; ++y) {
        nearRows[y] = static_cast<std::uint8_t>(RowNearSingular(singular, y, 9));
    }
    if (VectorStagesOn() && DirectionRowsFit(r)) {
        std::vector<std::uint8_t> codes(static_cast<std::size_t>(width));
        std::vector<std::uint8_t> weak(static_cast<std::size_t>(width));
        SlideDirectionRows(width, height, image, r,
                           [&](int y, const std::int32_t* h, const std::int32_t* d1, const std::int32_t* v,
                               const std::int32_t* d2) {
                               FlowRow<true>(width, h, d1, v, d2, -1, codes.data(), weak.data());
                               std::uint8_t* o = orientation[y];
                               std::uint8_t* s = strength[y];
                               if (!nearRows[y]) {
                                   // No singular point near the row: background pixels get level 0.
                                   for (int x = 0; x < width; ++x) {
                                       const std::uint8_t background = o[x] & 0x80;
                                       o[x] = static_cast<std::uint8_t>(codes[x] | background);
                                       const std::uint8_t level = background ? 0 : levels[weak[x]];
                                       s[x] = static_cast<std::uint8_t>((s[x] & 0xf8) | level);
                                   }
                                   return;
                               }
                               for (int x = 0; x < width; ++x) {
                                   const bool background = (o[x] & 0x80) != 0;
                                   o[x] = static_cast<std::uint8_t>(codes[x] | (background ? 0x80 : 0));
                                   s[x] &= 0xf8;
                                   if (background || (nearRows[y] && NearSingular(singular, y, x, 9))) {
                                       continue;
                                   }
                                   s[x] |= levels[weak[x]];
                               }
                           });
        return;
    }
    SlideDirectionSums(width, height, image, r, [&](int x, int y, int h, int d1, int v, int d2) {
        const FlowEstimate f = FlowFromNarrowSums(h, d1, v, d2);
        const bool background = (orientation[y][x] & 0x80) != 0;
        orientation[y][x] = static_cast<std::uint8_t>(f.code | (background ? 0x80 : 0));
        std::uint8_t& s = strength[y][x];
        s &= 0xf8;
        if (background || (nearRows[y] && NearSingular(singular, y, x, 9))) {
            return;
        }
        s |= levels[f.weakness];
    });
}

void StrengthSmooth(int width, int height, Image2D image, const Image2D orientation, Image2D strength) {
    if (width <= 0 || height <= 0) {
        return;
    }
    LineSmoother smoother(width, height);
    // Rounds while any pixel has strength left (low three bits); each smooths those pixels once along
    // their codes, from the image as it was at the start of the round, and takes one from their strength.
    // Rows without strength left are passed over.
    std::vector<std::uint8_t> rowLeft(static_cast<std::size_t>(height), 0);
    bool any = false;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* s = strength[y];
        for (int x = 0; x < width; ++x) {
            if (s[x] & 7) {
                rowLeft[y] = 1;
                any = true;
                break;
            }
        }
    }
    while (any) {
        any = false;
        smoother.Load(image);
        for (int y = 0; y < height; ++y) {
            if (!rowLeft[y]) {
                continue;
            }
            std::uint8_t* s = strength[y];
            smoother.SmoothRow(y, orientation[y], image[y], s, 7);
            std::uint8_t left = 0;
            for (int x = 0; x < width; ++x) {
                s[x] = static_cast<std::uint8_t>(s[x] - ((s[x] & 7) != 0 ? 1 : 0));
                left |= s[x] & 7;
            }
            rowLeft[y] = left != 0;
            any |= left != 0;
        }
    }
}

void MajorityClean(int width, int height, Image2D image) {
    if (width <= 0 || height <= 0) {
        return;
    }
    if (width >= 3 && height >= 3) {
        std::vector<std::uint8_t> above(image[0], image[0] + width);
        std::vector<std::uint8_t> current(static_cast<std::size_t>(width));
        std::vector<std::uint16_t> columns(static_cast<std::size_t>(width));
        std::vector<std::uint16_t> sums(static_cast<std::size_t>(width));
        for (int y = 1; y < height - 1; ++y) {
            std::memcpy(current.data(), image[y], static_cast<std::size_t>(width));
            Sum3x3Row(width, above.data(), current.data(), image[y + 1], columns.data(), sums.data());
            std::uint8_t* out = image[y];
            for (int x = 1; x < width - 1; ++x) {
                out[x] = sums[x] >= 1152 ? 255 : 0;
            }
            above.swap(current);
        }
    }
    std::memset(image[0], 255, static_cast<std::size_t>(width));
    std::memset(image[height - 1], 255, static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        image[y][0] = 255;
        image[y][width - 1] = 255;
    }
}
