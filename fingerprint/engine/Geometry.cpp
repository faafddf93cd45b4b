/*
 * Integer helpers for ratings, directions and distances that work by division, table lookup and
 * bisection instead of floating point.
 */
#include "Geometry.h"

#include <cstdlib>

namespace {
#include "tables/extract_atan.inc"
} // namespace

int RateLinear(int v, int low, int high) {
    // Tested first, so low == high does not reach the division.
    if (v >= high) {
        return 20;
    }
    if (v <= low) {
        return 0;
    }
    return (v - low) * 20 / (high - low);
}

int DirectionBetween(int x1, int y1, int x2, int y2) {
    int dx = x2 - x1;
    int dy = y2 - y1;
    // Halving both offsets roughly keeps their ratio while bringing the table indices down to
    // 0..49.
    while (std::abs(dx) >= 50 || std::abs(dy) >= 50) {
        dx >>= 1;
        dy >>= 1;
    }
    int g = kAtanDegrees[std::abs(dx)][std::abs(dy)];
    if (dx > 0) {
        if (dy < 0) {
            g = 360 - g;
        }
    } else if (dy > 0) {
        g = 180 - g;
    } else {
        g = 180 + g;
    }
    int result = 180 - g;
    if (result < 0) {
        result += 360;
    }
    return result;
}

bool IsNear(int dx, int dy, int limit) {
    if (std::abs(dx) > 1024 || std::abs(dy) > 1024) {
        return false;
    }
    const long long d2 = static_cast<long long>(dx) * dx + static_cast<long long>(dy) * dy;
    if (d2 > 1048576) {
        return false;
    }
    // Binary search over the squares of 0..1024 (a square above 1024 only arises for d2 = 1024^2).
    long long r = 1024;
    long long step = 1024;
    while (step > 1) {
        step >>= 1;
        // For offsets (3, 4) d2 is 25: r halves down to 8, then goes 4, 6, 5, and 5 is compared
        // with limit.
        if (r * r > d2) {
            r -= step;
        } else {
            r += step;
        }
    }
    return r < limit;
}
