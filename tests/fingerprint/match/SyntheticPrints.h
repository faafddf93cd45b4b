// Minutiae sets made by construction for matcher tests and benchmarks: a pseudo-random print with a
// smooth block direction field, and exact rigid transforms of it (with the block map carried along).
#pragma once

#include "MinutiaeSet.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdint>
#include <memory>

namespace synthetic {

struct SetDeleter {
    void operator()(MinutiaeSet* s) const { FreeMinutiaeSet(s, nullptr); }
};
using SetPtr = std::unique_ptr<MinutiaeSet, SetDeleter>;

inline SetPtr NewSet() {
    MinutiaeSet* s = nullptr;
    CreateMinutiaeSet(&s, nullptr);
    s->count = 0;
    s->mapWidth = 0;
    s->mapHeight = 0;
    return SetPtr(s);
}

struct Lcg {
    uint32_t state;
    explicit Lcg(uint32_t seed) : state(seed * 2654435761u + 1) {}
    int Next(int bound) {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 8) % static_cast<uint32_t>(bound));
    }
};

// Direction of the ridge flow at a pixel, degrees 0..179: a smooth loop-like field.
inline double FlowDegrees(double x, double y) {
    const double a = std::atan2(y - 150.0, x - 140.0) * 180.0 / std::numbers::pi;
    double d = std::fmod(a * 0.5 + 90.0 + 720.0, 180.0);
    return d;
}

inline uint8_t DegreesToCode(double deg) {
    int c = static_cast<int>(std::lround(std::fmod(deg + 360.0, 180.0) / 1.5));
    return static_cast<uint8_t>(c % 120);
}

// n minutiae at least `spacing` pixels apart inside a 19 x 22 block print (304 x 352 pixels); the blocks
// of the outer ring are background.
inline SetPtr MakePrint(uint32_t seed, int n, int spacing = 14) {
    SetPtr s = NewSet();
    Lcg rng(seed);
    s->mapWidth = 19;
    s->mapHeight = 22;
    for (int r = 0; r < s->mapHeight; ++r) {
        for (int c = 0; c < s->mapWidth; ++c) {
            const bool border = r == 0 || c == 0 || r == s->mapHeight - 1 || c == s->mapWidth - 1;
            s->blockMap[r * kBlockMapStride + c] =
                border ? kBlockEmpty : DegreesToCode(FlowDegrees(16.0 * c + 8, 16.0 * r + 8));
        }
    }
    int tries = 0;
    while (s->count < n && tries < 200000) {
        ++tries;
        const int x = 20 + rng.Next(16 * 17 - 8);
        const int y = 20 + rng.Next(16 * 20 - 8);
        bool close = false;
        for (int i = 0; i < s->count && !close; ++i) {
            const int dx = s->x[i] - x, dy = s->y[i] - y;
            close = dx * dx + dy * dy < spacing * spacing;
        }
        if (close) {
            continue;
        }
        const int i = s->count++;
        s->x[i] = static_cast<int16_t>(x);
        s->y[i] = static_cast<int16_t>(y);
        s->angle[i] = static_cast<int16_t>(rng.Next(360));
        s->type[i] = static_cast<uint8_t>(rng.Next(2));
        s->quality[i] = static_cast<uint8_t>(50 + rng.Next(20));
    }
    return s;
}

// The print turned by `degrees` about its centre and moved by (dx, dy), in the engine's convention: a
// positive turn carries the direction from one minutia to another from d to d + degrees (y downwards),
// and each minutia's angle from a to a - degrees. Minutiae leaving the 640 x 640 frame are dropped
// (the others keep their order); the block map is carried along.
inline SetPtr Transform(const MinutiaeSet& a, double degrees, int dx, int dy) {
    SetPtr b = NewSet();
    const double t = degrees * std::numbers::pi / 180.0, c = std::cos(t), s = std::sin(t);
    const double cx = 16.0 * a.mapWidth / 2, cy = 16.0 * a.mapHeight / 2;
    auto fwdX = [&](double x, double y) { return c * (x - cx) - s * (y - cy) + cx + dx; };
    auto fwdY = [&](double x, double y) { return s * (x - cx) + c * (y - cy) + cy + dy; };
    int maxX = 0, maxY = 0;
    for (int i = 0; i < a.count; ++i) {
        const int x = static_cast<int>(std::lround(fwdX(a.x[i], a.y[i])));
        const int y = static_cast<int>(std::lround(fwdY(a.x[i], a.y[i])));
        if (x < 0 || y < 0 || x >= 640 || y >= 640) {
            continue;
        }
        const int k = b->count++;
        b->x[k] = static_cast<int16_t>(x);
        b->y[k] = static_cast<int16_t>(y);
        b->angle[k] =
            static_cast<int16_t>(((a.angle[i] - static_cast<int>(std::lround(degrees))) % 360 + 360) % 360);
        b->type[k] = a.type[i];
        b->quality[k] = a.quality[i];
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
    b->mapWidth = static_cast<uint8_t>(std::min(maxX / 16 + 2, 40));
    b->mapHeight = static_cast<uint8_t>(std::min(maxY / 16 + 2, 40));
    for (int r = 0; r < b->mapHeight; ++r) {
        for (int col = 0; col < b->mapWidth; ++col) {
            const double X = 16.0 * col + 8 - dx - cx, Y = 16.0 * r + 8 - dy - cy;
            const double u = c * X + s * Y + cx, v = -s * X + c * Y + cy;
            const int ac = static_cast<int>(std::floor(u / 16)), ar = static_cast<int>(std::floor(v / 16));
            uint8_t value = kBlockEmpty;
            if (ac >= 0 && ar >= 0 && ac < a.mapWidth && ar < a.mapHeight) {
                const uint8_t src = a.blockMap[ar * kBlockMapStride + ac];
                if ((src & 0x7f) != 0x7f) {
                    value = DegreesToCode(src * 1.5 + degrees);
                }
            }
            b->blockMap[r * kBlockMapStride + col] = value;
        }
    }
    return b;
}

// A second impression of the same finger: turned, moved, with a fifth of the minutiae missing, as many
// spurious ones added and the positions jittered by a pixel or two.
inline SetPtr SecondImpression(const MinutiaeSet& a, uint32_t seed) {
    Lcg rng(seed);
    SetPtr b = Transform(a, rng.Next(61) - 30, rng.Next(41) - 20 + 20, rng.Next(41) - 20 + 20);
    int kept = 0;
    for (int i = 0; i < b->count; ++i) {
        if (rng.Next(5) == 0) {
            continue;
        }
        b->x[kept] = static_cast<int16_t>(std::clamp(b->x[i] + rng.Next(5) - 2, 0, 639));
        b->y[kept] = static_cast<int16_t>(std::clamp(b->y[i] + rng.Next(5) - 2, 0, 639));
        b->angle[kept] = static_cast<int16_t>((b->angle[i] + rng.Next(11) - 5 + 360) % 360);
        b->type[kept] = b->type[i];
        b->quality[kept] = b->quality[i];
        ++kept;
    }
    const int extra = std::min(b->count - kept, 200 - kept);
    for (int e = 0; e < extra; ++e) {
        b->x[kept] = static_cast<int16_t>(16 + rng.Next(16 * (b->mapWidth - 2)));
        b->y[kept] = static_cast<int16_t>(16 + rng.Next(16 * (b->mapHeight - 2)));
        b->angle[kept] = static_cast<int16_t>(rng.Next(360));
        b->type[kept] = static_cast<uint8_t>(rng.Next(2));
        b->quality[kept] = static_cast<uint8_t>(50 + rng.Next(20));
        ++kept;
    }
    b->count = kept;
    return b;
}

} // namespace synthetic
