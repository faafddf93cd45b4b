// The rule that turns the four directional sums of a window into a direction code and a weakness, in
// a form the stages can inline.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "Orientation.h"
#include "VectorStages.h"
#if PORTAVIA_FP_VECTOR
#include <immintrin.h>
#endif

// The rule on one integer width; the 32-bit form serves every window of a working image.
template <typename T, bool kWeakness = true> inline FlowEstimate FlowFromSumsOf(T h, T d1, T v, T d2) {
    const T largest = std::max(std::max(h, d1), std::max(v, d2));
    // Pair of neighbouring directions with the smallest sum, tested in the order (d1, v), (v, d2),
    // (h, d2), (h, d1) and replaced only on a strictly smaller sum: lower-code member c, higher-code
    // member e; b is orthogonal to c and d to e (h to v, d1 to d2).
    int chosen = 0;
    T best = d1 + v;
    if (v + d2 < best) {
        chosen = 1;
        best = v + d2;
    }
    if (d2 + h < best) {
        chosen = 2;
        best = d2 + h;
    }
    if (h + d1 < best) {
        chosen = 3;
    }
    T c, e, b, d;
    int start;
    switch (chosen) {
    case 0:
        c = d1, e = v, b = d2, d = h, start = 45;
        break;
    case 1:
        c = v, e = d2, b = h, d = d1, start = 75;
        break;
    case 2:
        c = d2, e = h, b = d1, d = v, start = 105;
        break;
    default:
        c = h, e = d1, b = v, d = d2, start = 15;
        break;
    }
    const T g = b + e + c + d - 4 * largest;
    if (g == 0) {
        return {kNoDirection, 255, largest};
    }
    const T step = (3 * b + e - 3 * d - c) * 15 / g;
    if constexpr (sizeof(T) < sizeof(std::int64_t)) {
        // A step far outside the code range would overflow the narrow products below.
        if (step > 200 || step < -200) {
            return FlowFromSumsOf<std::int64_t, kWeakness>(h, d1, v, d2);
        }
    }
    // Codes wrap around 180 degrees; keep them within 0..119.
    int code = static_cast<int>((start + step) % 120);
    if (code < 0) {
        code += 120;
    }
    if constexpr (!kWeakness) {
        return {code, 255, largest};
    }
    if (e < c) {
        c = e;
        b = d;
    }
    const T g2 = (15 - (step < 0 ? -step : step)) * (b - c) / 30;
    c = c < g2 ? 0 : c - g2;
    T weakness = 255;
    if (b + g2 != 0) {
        weakness = c * 255 / (b + g2);
    }
    weakness = std::clamp<T>(weakness, T(0), T(255));
    return {code, static_cast<int>(weakness), largest};
}

// The direction code alone of the rule (the weakness is not worked out).
inline int FlowCodeFromSums(std::int32_t h, std::int32_t d1, std::int32_t v, std::int32_t d2) {
    constexpr std::int32_t kNarrow = 4'000'000;
    if (h >= 0 && d1 >= 0 && v >= 0 && d2 >= 0 && h < kNarrow && d1 < kNarrow && v < kNarrow &&
        d2 < kNarrow) {
        return FlowFromSumsOf<std::int32_t, false>(h, d1, v, d2).code;
    }
    return FlowFromSumsOf<std::int64_t, false>(h, d1, v, d2).code;
}

// The whole rule on sums that fit the narrow form (any window of a working image).
inline FlowEstimate FlowFromNarrowSums(std::int32_t h, std::int32_t d1, std::int32_t v, std::int32_t d2) {
    constexpr std::int32_t kNarrow = 4'000'000;
    if (h >= 0 && d1 >= 0 && v >= 0 && d2 >= 0 && h < kNarrow && d1 < kNarrow && v < kNarrow &&
        d2 < kNarrow) {
        return FlowFromSumsOf<std::int32_t>(h, d1, v, d2);
    }
    return FlowFromSumsOf<std::int64_t>(h, d1, v, d2);
}

#if PORTAVIA_FP_VECTOR
namespace flow_vector {

typedef std::int32_t I32x8 __attribute__((vector_size(32)));
typedef double F64x8 __attribute__((vector_size(64)));

PORTAVIA_FP_AVX2 inline I32x8 Splat(std::int32_t v) {
    return I32x8{} + v;
}

// The truncated quotient n / d lane by lane (no d is 0), as integer division gives it: a double holds
// every 32-bit integer and their quotient q is rounded once. An integer q comes out exact; otherwise
// the next integer away from zero lies at least 1 / |d| beyond q while the rounding moves q by at most
// |q| x 2^-53 = |n| / |d| x 2^-53 < 1 / |d|, so truncating the rounded quotient gives the same integer.
PORTAVIA_FP_AVX2 inline I32x8 Quotient(I32x8 n, I32x8 d) {
    return __builtin_convertvector(__builtin_convertvector(n, F64x8) / __builtin_convertvector(d, F64x8),
                                   I32x8);
}

// The eight lanes (each 0..255) as bytes at out.
PORTAVIA_FP_AVX2 inline void StoreBytes(I32x8 lanes, std::uint8_t* out) {
    const __m256i v = reinterpret_cast<__m256i>(lanes);
    const __m256i words = _mm256_packus_epi32(v, v);
    const __m256i bytes = _mm256_packus_epi16(words, words);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out),
                     _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1)));
}

// a3 where m3 is set, else a2 where m2 is set, else a1 where m1 is set, else a0.
PORTAVIA_FP_AVX2 inline I32x8 Pick(I32x8 m1, I32x8 m2, I32x8 m3, I32x8 a0, I32x8 a1, I32x8 a2, I32x8 a3) {
    return m3 ? a3 : (m2 ? a2 : (m1 ? a1 : a0));
}

// FlowFromSumsOf<std::int32_t> on eight windows at once, on sums of 0 .. 589,560 (windows that
// DirectionRowsFit). Lanes whose step leaves -200 .. 200 are set in `slow` (their code and weakness are
// not the rule's; the scalar rule works them out); in the other lanes every intermediate value is that
// of the scalar form. (With u = largest - sum for each direction, the step is 15 (3 ub + ue - 3 ud - uc)
// / (ub + ue + uc + ud), at most 45 in size, so no lane is slow; the guard stays as in the scalar form.)
template <bool kWeakness>
PORTAVIA_FP_AVX2 __attribute__((always_inline)) inline void
FlowLanes(I32x8 h, I32x8 d1, I32x8 v, I32x8 d2, I32x8* code, I32x8* weakness, I32x8* largest, I32x8* slow) {
    const I32x8 big1 = h > d1 ? h : d1;
    const I32x8 big2 = v > d2 ? v : d2;
    const I32x8 big = big1 > big2 ? big1 : big2;
    *largest = big;
    // The pair with the smallest sum in the scalar order: (d1, v), (v, d2), (h, d2), (h, d1).
    const I32x8 s0 = d1 + v;
    const I32x8 s1 = v + d2;
    const I32x8 s2 = d2 + h;
    const I32x8 s3 = h + d1;
    const I32x8 m1 = s1 < s0;
    I32x8 best = m1 ? s1 : s0;
    const I32x8 m2 = s2 < best;
    best = m2 ? s2 : best;
    const I32x8 m3 = s3 < best;
    I32x8 c = Pick(m1, m2, m3, d1, v, d2, h);
    const I32x8 e = Pick(m1, m2, m3, v, d2, h, d1);
    I32x8 b = Pick(m1, m2, m3, d2, h, d1, v);
    const I32x8 d = Pick(m1, m2, m3, h, d1, v, d2);
    const I32x8 start = Pick(m1, m2, m3, Splat(45), Splat(75), Splat(105), Splat(15));
    const I32x8 g = b + e + c + d - 4 * big;
    const I32x8 flat = g == 0;
    const I32x8 rawStep = Quotient((3 * b + e - 3 * d - c) * 15, flat ? Splat(1) : g);
    *slow = ~flat & ((rawStep > 200) | (rawStep < -200));
    // Slow lanes go on with a bounded step so that nothing below overflows; they are replaced anyway.
    const I32x8 step = rawStep > 200 ? Splat(200) : (rawStep < -200 ? Splat(-200) : rawStep);
    // (start + step) % 120 made non-negative, for start + step in -185 .. 305.
    I32x8 wrapped = start + step;
    wrapped = wrapped < 0 ? wrapped + 120 : wrapped;
    wrapped = wrapped < 0 ? wrapped + 120 : wrapped;
    wrapped = wrapped >= 120 ? wrapped - 120 : wrapped;
    wrapped = wrapped >= 120 ? wrapped - 120 : wrapped;
    *code = flat ? Splat(kNoDirection) : wrapped;
    if constexpr (kWeakness) {
        const I32x8 swap = e < c;
        c = swap ? e : c;
        b = swap ? d : b;
        const I32x8 size = step < 0 ? -step : step;
        const I32x8 g2 = Quotient((15 - size) * (b - c), Splat(30));
        c = c < g2 ? Splat(0) : c - g2;
        const I32x8 divisor = b + g2;
        const I32x8 none = divisor == 0;
        I32x8 w = Quotient(c * 255, none ? Splat(1) : divisor);
        w = none ? Splat(255) : w;
        w = w < 0 ? Splat(0) : (w > 255 ? Splat(255) : w);
        *weakness = flat ? Splat(255) : w;
    }
}

} // namespace flow_vector
#endif

// The rule on a row of `count` windows whose sums fit the narrow form (see DirectionRowsFit): direction
// codes into `code`, and with kWeakness the weakness into `weakness`, 255 where the largest sum is not
// above `floor`. The same bytes as FlowFromSumsOf<std::int32_t> window by window. Only when
// VectorStagesOn().
template <bool kWeakness>
PORTAVIA_FP_AVX2 inline void FlowRow(int count, const std::int32_t* h, const std::int32_t* d1,
                                     const std::int32_t* v, const std::int32_t* d2, std::int64_t floor,
                                     std::uint8_t* code, std::uint8_t* weakness) {
    auto one = [&](int x) {
        const FlowEstimate f = FlowFromSumsOf<std::int32_t, kWeakness>(h[x], d1[x], v[x], d2[x]);
        code[x] = static_cast<std::uint8_t>(f.code);
        if constexpr (kWeakness) {
            weakness[x] = static_cast<std::uint8_t>(floor >= f.largest ? 255 : f.weakness);
        }
    };
    int x = 0;
#if PORTAVIA_FP_VECTOR
    using namespace flow_vector;
    const std::int32_t floor32 = static_cast<std::int32_t>(std::clamp<std::int64_t>(floor, -1, INT32_MAX));
    for (; x + 8 <= count; x += 8) {
        I32x8 vh, vd1, vv, vd2;
        std::memcpy(&vh, h + x, sizeof vh);
        std::memcpy(&vd1, d1 + x, sizeof vd1);
        std::memcpy(&vv, v + x, sizeof vv);
        std::memcpy(&vd2, d2 + x, sizeof vd2);
        I32x8 c, w, largest, slow;
        FlowLanes<kWeakness>(vh, vd1, vv, vd2, &c, &w, &largest, &slow);
        StoreBytes(c, code + x);
        if constexpr (kWeakness) {
            StoreBytes(floor32 >= largest ? Splat(255) : w, weakness + x);
        }
        for (int lanes = _mm256_movemask_ps(reinterpret_cast<__m256>(slow)); lanes; lanes &= lanes - 1) {
            one(x + __builtin_ctz(static_cast<unsigned>(lanes)));
        }
    }
#endif
    for (; x < count; ++x) {
        one(x);
    }
}
