#include "Normalize.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "SlidingWindow.h"

void BoxMean(int width, int height, Image2D image, int r) {
    if (width <= 0 || height <= 0) {
        return;
    }
    // The windows read the image as it was before this pass.
    Image2D source = AllocImage2D(width, height);
    if (!source) {
        return;
    }
    CopyImage2D(width, height, image, source);
    SlideWindow<1>(
        width, height, r,
        [&](int y, std::int32_t* out) {
            for (int x = 0; x < width; ++x) {
                out[x] = source[y][x];
            }
        },
        [&](int x, int y, const std::int64_t* sums, int n) {
            image[y][x] = static_cast<std::uint8_t>(sums[0] / n);
        });
    FreeImage2D(source, height);
}

void SmoothMean3x3(int width, int height, Image2D image) {
    BoxMean(width, height, image, 1);
}

void NormaliseContrast(int width, int height, const Image2D grey, Image2D mean, int r) {
    if (width <= 0 || height <= 0) {
        return;
    }
    // The spread |G - M| of every pixel, taken before the means are replaced.
    Image2D spread = AllocImage2D(width, height);
    if (!spread) {
        return;
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            spread[y][x] = static_cast<std::uint8_t>(std::abs(grey[y][x] - mean[y][x]));
        }
    }
    SlideWindow<1>(
        width, height, r,
        [&](int y, std::int32_t* out) {
            for (int x = 0; x < width; ++x) {
                out[x] = spread[y][x];
            }
        },
        [&](int x, int y, const std::int64_t* sums, int n) {
            const int d = static_cast<int>(sums[0] / n);
            const int m = mean[y][x];
            const int g = grey[y][x];
            const int lo = std::max(m - d, 0);
            const int hi = std::min(m + d, 255);
            int out;
            if (lo == hi) {
                out = g;
            } else if (g <= lo) {
                out = 0;
            } else if (g >= hi) {
                out = 255;
            } else {
                out = (g - lo) * 255 / (hi - lo);
            }
            mean[y][x] = static_cast<std::uint8_t>(out);
        });
    FreeImage2D(spread, height);
}

namespace {

// The cell grid with a frame of empty cells: cell (cx, cy) is at (cx + 1, cy + 1).
struct CellGrid {
    int cw;
    int ch;
    std::vector<std::uint8_t> cells;
    CellGrid(int w, int h) : cw(w), ch(h), cells(static_cast<std::size_t>(w + 2) * (h + 2), 0) {}
    std::uint8_t& At(int cx, int cy) { return cells[static_cast<std::size_t>(cy + 1) * (cw + 2) + (cx + 1)]; }
    int EdgeCount(int cx, int cy) {
        return At(cx, cy - 1) + At(cx + 1, cy) + At(cx, cy + 1) + At(cx - 1, cy);
    }
};

// Keeps only the largest 8-connected region of set cells (the first reached in row order on a tie).
void KeepLargestRegion(CellGrid& grid) {
    const int cw = grid.cw;
    const int ch = grid.ch;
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
            grid.At(cx, cy) = label[static_cast<std::size_t>(cy) * cw + cx] == best && best ? 1 : 0;
        }
    }
}

} // namespace

void EqualiseHistogram(const ExtractParams* params, const Image2D source, Image2D destination, int width,
                       int height) {
    const int cw = width / 8;
    const int ch = height / 8;
    if (width <= 0 || height <= 0) {
        return;
    }
    CopyImage2D(width, height, source, destination);
    if (cw <= 0 || ch <= 0) {
        return;
    }
    CellGrid grid(cw, ch);
    // 1. Ridge-area cells by the Sobel gradient over the inner 6 x 6 pixels.
    const long long level = static_cast<long long>(params->edgeLevel) * 72;
    for (int cy = 0; cy < ch; ++cy) {
        for (int cx = 0; cx < cw; ++cx) {
            long long sum = 0;
            for (int y = cy * 8 + 1; y <= cy * 8 + 6; ++y) {
                const std::uint8_t* up = source[y - 1];
                const std::uint8_t* g = source[y];
                const std::uint8_t* down = source[y + 1];
                for (int x = cx * 8 + 1; x <= cx * 8 + 6; ++x) {
                    const int gx =
                        2 * (g[x - 1] - g[x + 1]) + up[x - 1] + down[x - 1] - up[x + 1] - down[x + 1];
                    const int gy = 2 * (up[x] - down[x]) + up[x - 1] + up[x + 1] - down[x - 1] - down[x + 1];
                    sum += std::abs(gx) + std::abs(gy);
                }
            }
            grid.At(cx, cy) = sum >= level ? 1 : 0;
        }
    }
    // 2. Clean-up in row order, in place: lone ridge cells go, then nearly enclosed empty cells fill.
    for (int cy = 0; cy < ch; ++cy) {
        for (int cx = 0; cx < cw; ++cx) {
            if (grid.At(cx, cy) && grid.EdgeCount(cx, cy) <= 1) {
                grid.At(cx, cy) = 0;
            }
        }
    }
    for (int cy = 0; cy < ch; ++cy) {
        for (int cx = 0; cx < cw; ++cx) {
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
        for (int cx = first; first >= 0 && cx <= last; ++cx) {
            grown.At(cx, cy) = 1;
        }
    }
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
    long long histogram[256] = {};
    long long total = 0;
    for (int cy = 0; cy < ch; ++cy) {
        for (int cx = 0; cx < cw; ++cx) {
            if (!grown.At(cx, cy)) {
                continue;
            }
            for (int y = cy * 8; y < cy * 8 + 8; ++y) {
                for (int x = cx * 8; x < cx * 8 + 8; ++x) {
                    ++histogram[source[y][x]];
                }
            }
            total += 64;
        }
    }
    std::uint8_t table[256] = {};
    if (total > 0) {
        long long cumulative = 0;
        for (int v = 0; v < 256; ++v) {
            cumulative += histogram[v];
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
