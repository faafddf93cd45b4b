#include "Foreground.h"

#include "WindowSum.h"

int ForegroundMask(const ExtractParams* params, int width, int height, Image2D orientation,
                   const Image2D weakness, const SingularList* singular, int r) {
    if (width <= 0 || height <= 0) {
        return 255;
    }
    const int floor = params->foregroundWeakness;
    WindowSum clear;
    clear.Build(width, height, [&](int x, int y) { return weakness[y][x] < floor ? 1 : 0; });
    const std::int64_t half = static_cast<std::int64_t>(2 * r + 1) * (2 * r + 1) / 2;
    std::int64_t sum = 0;
    std::int64_t count = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::int64_t n = clear.Window(x, y, r);
            if (n <= half && !NearSingular(singular, y, x, 256)) {
                orientation[y][x] |= 0x80;
                continue;
            }
            sum += weakness[y][x];
            ++count;
        }
    }
    return count ? static_cast<int>(sum / count) : 255;
}
