#include "Foreground.h"

#include "SlidingWindow.h"

int ForegroundMask(const ExtractParams* params, int width, int height, Image2D orientation,
                   const Image2D weakness, const SingularList* singular, int r) {
    if (width <= 0 || height <= 0) {
        return 255;
    }
    const int floor = params->foregroundWeakness;
    const std::int64_t half = static_cast<std::int64_t>(2 * r + 1) * (2 * r + 1) / 2;
    std::int64_t sum = 0;
    std::int64_t count = 0;
    SlideWindow<1>(
        width, height, r,
        [&](int y, std::int32_t* out) {
            for (int x = 0; x < width; ++x) {
                out[x] = weakness[y][x] < floor ? 1 : 0;
            }
        },
        [&](int x, int y, const std::int64_t* clear, int) {
            if (clear[0] <= half && !NearSingular(singular, y, x, 256)) {
                orientation[y][x] |= 0x80;
                return;
            }
            sum += weakness[y][x];
            ++count;
        });
    return count ? static_cast<int>(sum / count) : 255;
}
