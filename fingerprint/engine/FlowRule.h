// The rule that turns the four directional sums of a window into a direction code and a weakness, in
// a form the stages can inline.
#pragma once

#include <algorithm>
#include <cstdint>

#include "Orientation.h"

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
