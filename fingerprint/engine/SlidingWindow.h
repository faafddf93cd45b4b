// Running sums over (2r + 1) x (2r + 1) windows clipped to the image: per column, the sums over the
// window's rows are updated by the row entering and the row leaving; across a row, a running sum over
// 2r + 1 of these column sums gives each pixel's window. The work per pixel does not depend on r.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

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
