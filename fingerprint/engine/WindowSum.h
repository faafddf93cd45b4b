// Summed-area table over an integer plane: every clipped rectangular window sum in constant time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

class WindowSum {
  public:
    // `value(x, y)` gives the plane's value at column x, row y.
    template <typename Value> void Build(int width, int height, Value value) {
        width_ = width;
        height_ = height;
        table_.assign(static_cast<std::size_t>(width + 1) * static_cast<std::size_t>(height + 1), 0);
        for (int y = 0; y < height; ++y) {
            std::int64_t row = 0;
            for (int x = 0; x < width; ++x) {
                row += value(x, y);
                At(x + 1, y + 1) = At(x + 1, y) + row;
            }
        }
    }
    // Sum over columns x0..x1 and rows y0..y1, clipped to the plane; the clipped pixel count goes to
    // `count` when given.
    std::int64_t Sum(int x0, int y0, int x1, int y1, int* count = nullptr) const {
        x0 = std::max(x0, 0);
        y0 = std::max(y0, 0);
        x1 = std::min(x1, width_ - 1);
        y1 = std::min(y1, height_ - 1);
        if (x1 < x0 || y1 < y0) {
            if (count) {
                *count = 0;
            }
            return 0;
        }
        if (count) {
            *count = (x1 - x0 + 1) * (y1 - y0 + 1);
        }
        return At(x1 + 1, y1 + 1) - At(x0, y1 + 1) - At(x1 + 1, y0) + At(x0, y0);
    }
    // Sum over the (2r + 1) x (2r + 1) window around (x, y), clipped.
    std::int64_t Window(int x, int y, int r, int* count = nullptr) const {
        return Sum(x - r, y - r, x + r, y + r, count);
    }

  private:
    std::int64_t& At(int x, int y) { return table_[static_cast<std::size_t>(y) * (width_ + 1) + x]; }
    std::int64_t At(int x, int y) const { return table_[static_cast<std::size_t>(y) * (width_ + 1) + x]; }
    int width_ = 0;
    int height_ = 0;
    std::vector<std::int64_t> table_;
};
