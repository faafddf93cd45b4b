// Smoothing along the ridge flow and binarisation of the grey image into a black-and-white ridge image.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "FlowRule.h"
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

// A copy of the whole image, so that a pass reads every input as it was before the pass.
class ImageCopy {
  public:
    ImageCopy(int width, int height, const Image2D image) : width_(width), height_(height) {
        rows_.resize(static_cast<std::size_t>(height));
        // Every byte is copied in below, so the block is not cleared first.
        data_.reset(new std::uint8_t[static_cast<std::size_t>(width) * height]);
        for (int y = 0; y < height; ++y) {
            rows_[y] = data_.get() + static_cast<std::size_t>(y) * width;
            std::memcpy(rows_[y], image[y], static_cast<std::size_t>(width));
        }
    }
    Image2D rows() { return rows_.data(); }

  private:
    int width_;
    int height_;
    std::vector<std::uint8_t*> rows_;
    std::unique_ptr<std::uint8_t[]> data_;
};

// Window means of a byte image, clipped to the image and truncated, into `means` (row by row). Column
// sums over the window's rows are updated row by row and a running sum runs across them; the full
// windows of the interior take their quotient from a table.
void WindowMeans(int width, int height, const Image2D image, int r, std::vector<std::uint8_t>& means) {
    means.resize(static_cast<std::size_t>(width) * height);
    const int side = 2 * r + 1;
    const int full = side * side;
    std::vector<std::uint8_t> quotient(static_cast<std::size_t>(full) * 255 + 1);
    for (int sum = 0, q = 0, next = full; sum <= full * 255; ++sum) {
        if (sum == next) {
            ++q;
            next += full;
        }
        quotient[sum] = static_cast<std::uint8_t>(q);
    }
    std::vector<std::int32_t> columns(static_cast<std::size_t>(width), 0);
    for (int y = 0; y <= std::min(r, height - 1); ++y) {
        for (int x = 0; x < width; ++x) {
            columns[x] += image[y][x];
        }
    }
    for (int y = 0; y < height; ++y) {
        if (y > 0) {
            if (y + r < height) {
                const std::uint8_t* in = image[y + r];
                for (int x = 0; x < width; ++x) {
                    columns[x] += in[x];
                }
            }
            if (y - r - 1 >= 0) {
                const std::uint8_t* out = image[y - r - 1];
                for (int x = 0; x < width; ++x) {
                    columns[x] -= out[x];
                }
            }
        }
        const int rows = std::min(y + r, height - 1) - std::max(y - r, 0) + 1;
        std::uint8_t* m = means.data() + static_cast<std::size_t>(y) * width;
        std::int32_t sum = 0;
        for (int x = 0; x <= std::min(r, width - 1); ++x) {
            sum += columns[x];
        }
        for (int x = 0; x < width; ++x) {
            if (x > 0) {
                if (x + r < width) {
                    sum += columns[x + r];
                }
                if (x - r - 1 >= 0) {
                    sum -= columns[x - r - 1];
                }
            }
            const int count = rows * (std::min(x + r, width - 1) - std::max(x - r, 0) + 1);
            m[x] = static_cast<std::uint8_t>(count == full ? quotient[sum] : sum / count);
        }
    }
}

// Smooths pixels of a contiguous source image (row stride = width) along their codes; interior pixels
// use per-code pointer offsets, the others the clipped general form.
class LineSmoother {
  public:
    LineSmoother(int width, int height, const Image2D source)
        : width_(width), height_(height), source_(source) {
        // Every kernel padded to the longest one with taps of weight 0 on the centre, so that the
        // interior loop has a fixed length.
        for (int code = 0; code < 120; ++code) {
            for (int k = 0; k < kMaxTaps; ++k) {
                const bool used = k < kLineTapCount[code];
                offset_[code][k] = used ? kLineTaps[code][k].dy * width + kLineTaps[code][k].dx : 0;
                weight_[code][k] = used ? kLineTaps[code][k].weight : 0;
            }
        }
    }
    int At(int row, int column, int code) const {
        if (code >= 120) {
            if (row < 1 || column < 1 || row >= height_ - 1 || column >= width_ - 1) {
                return SmoothAlongCode(width_, height_, source_, row, column, code);
            }
            const std::uint8_t* p = source_[row] + column;
            const int sum = p[-width_ - 1] + p[-width_] + p[-width_ + 1] + p[-1] + p[0] + p[1] +
                            p[width_ - 1] + p[width_] + p[width_ + 1];
            return sum / 9;
        }
        if (row < 6 || column < 6 || row >= height_ - 6 || column >= width_ - 6) {
            return SmoothAlongCode(width_, height_, source_, row, column, code);
        }
        const std::uint8_t* p = source_[row] + column;
        const std::int32_t* offsets = offset_[code];
        const std::int32_t* weights = weight_[code];
        std::int32_t sum = static_cast<std::int32_t>(kLineCentre[code]) * p[0];
#pragma GCC unroll 15
        for (int k = 0; k < kMaxTaps; ++k) {
            sum += weights[k] * (p[-offsets[k]] + p[offsets[k]]);
        }
        return static_cast<int>(static_cast<std::uint32_t>(sum) / static_cast<std::uint32_t>(kLineTotal));
    }

  private:
    static constexpr int kMaxTaps = 15;
    int width_;
    int height_;
    Image2D source_;
    std::int32_t offset_[120][kMaxTaps] = {};
    std::int32_t weight_[120][kMaxTaps] = {};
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
    ImageCopy before(width, height, image);
    const LineSmoother smoother(width, height, before.rows());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image[y][x] = static_cast<std::uint8_t>(smoother.At(y, x, orientation[y][x] & 0x7f));
        }
    }
}

void LocalMeanThreshold(int width, int height, Image2D image, int r) {
    if (width <= 0 || height <= 0) {
        return;
    }
    std::vector<std::uint8_t> means;
    WindowMeans(width, height, image, r, means);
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

namespace {

// The four directional differences (H, D1, V, D2) of every pixel of row y, interleaved per pixel; the
// outermost rows and columns contribute nothing.
void DifferenceRow(int width, int height, const Image2D g, int y, std::int32_t* out) {
    std::fill(out, out + 4 * width, 0);
    if (y == 0 || y == height - 1) {
        return;
    }
    const std::uint8_t* up = g[y - 1];
    const std::uint8_t* row = g[y];
    const std::uint8_t* down = g[y + 1];
    for (int x = 1; x < width - 1; ++x) {
        const int o = row[x];
        std::int32_t* d = out + 4 * x;
        d[0] = std::abs(o - row[x - 1]) + std::abs(o - row[x + 1]);
        d[1] = std::abs(o - up[x - 1]) + std::abs(o - down[x + 1]);
        d[2] = std::abs(o - up[x]) + std::abs(o - down[x]);
        d[3] = std::abs(o - up[x + 1]) + std::abs(o - down[x - 1]);
    }
}

// Direction sums of the (2r + 1)^2 window (clipped) of every pixel, with d1 and d2 already x 71 / 100,
// handed to visit(x, y, h, d1, v, d2) row by row. Each row's differences are formed once and kept in a
// ring while they are inside the window; 32-bit sums hold any window of a working image.
template <typename Visit>
void SlideDirectionSums(int width, int height, const Image2D g, int r, Visit visit) {
    const int ringRows = 2 * r + 2;
    const std::size_t stride = 4 * static_cast<std::size_t>(width);
    // Each ring row is written in full by DifferenceRow before it is read.
    std::unique_ptr<std::int32_t[]> ring(new std::int32_t[stride * ringRows]);
    std::vector<std::int32_t> columns(stride, 0);
    auto rowOf = [&](int y) { return ring.get() + stride * static_cast<std::size_t>(y % ringRows); };
    auto add = [&](const std::int32_t* row, int sign) {
        for (std::size_t i = 0; i < stride; ++i) {
            columns[i] += sign * row[i];
        }
    };
    for (int y = 0; y <= std::min(r, height - 1); ++y) {
        DifferenceRow(width, height, g, y, rowOf(y));
        add(rowOf(y), 1);
    }
    for (int y = 0; y < height; ++y) {
        if (y > 0) {
            if (y - r - 1 >= 0) {
                add(rowOf(y - r - 1), -1);
            }
            if (y + r < height) {
                DifferenceRow(width, height, g, y + r, rowOf(y + r));
                add(rowOf(y + r), 1);
            }
        }
        std::int32_t s[4] = {0, 0, 0, 0};
        for (int x = 0; x <= std::min(r, width - 1); ++x) {
            for (int k = 0; k < 4; ++k) {
                s[k] += columns[4 * x + k];
            }
        }
        for (int x = 0; x < width; ++x) {
            if (x > 0) {
                if (x + r < width) {
                    for (int k = 0; k < 4; ++k) {
                        s[k] += columns[4 * (x + r) + k];
                    }
                }
                if (x - r - 1 >= 0) {
                    for (int k = 0; k < 4; ++k) {
                        s[k] -= columns[4 * (x - r - 1) + k];
                    }
                }
            }
            visit(x, y, s[0], s[1] * 71 / 100, s[2], s[3] * 71 / 100);
        }
    }
}

} // namespace

void ReorientAndSmooth(const ExtractParams*, int width, int height, Image2D image, int r) {
    if (width <= 0 || height <= 0) {
        return;
    }
    ImageCopy before(width, height, image);
    Image2D source = before.rows();
    const LineSmoother smoother(width, height, source);
    SlideDirectionSums(width, height, source, r, [&](int x, int y, int h, int d1, int v, int d2) {
        image[y][x] = static_cast<std::uint8_t>(smoother.At(y, x, FlowCodeFromSums(h, d1, v, d2)));
    });
}

void WeaknessStrength(const ExtractParams* params, int width, int height, const Image2D image,
                      Image2D orientation, Image2D strength, const SingularList* singular, int r) {
    if (width <= 0 || height <= 0) {
        return;
    }
    SlideDirectionSums(width, height, image, r, [&](int x, int y, int h, int d1, int v, int d2) {
        const FlowEstimate f = FlowFromNarrowSums(h, d1, v, d2);
        const bool background = (orientation[y][x] & 0x80) != 0;
        orientation[y][x] = static_cast<std::uint8_t>(f.code | (background ? 0x80 : 0));
        std::uint8_t& s = strength[y][x];
        s &= 0xf8;
        if (background || (singular && NearSingular(singular, y, x, 9))) {
            return;
        }
        s |= static_cast<std::uint8_t>(SmoothingStrength(params, f.weakness));
    });
}

void StrengthSmooth(int width, int height, Image2D image, const Image2D orientation, Image2D strength) {
    if (width <= 0 || height <= 0) {
        return;
    }
    std::vector<std::uint8_t> data(static_cast<std::size_t>(width) * height);
    std::vector<std::uint8_t*> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        rows[y] = data.data() + static_cast<std::size_t>(y) * width;
    }
    const LineSmoother smoother(width, height, rows.data());
    for (;;) {
        bool any = false;
        for (int y = 0; y < height && !any; ++y) {
            for (int x = 0; x < width; ++x) {
                if (strength[y][x] & 7) {
                    any = true;
                    break;
                }
            }
        }
        if (!any) {
            return;
        }
        for (int y = 0; y < height; ++y) {
            std::memcpy(rows[y], image[y], static_cast<std::size_t>(width));
        }
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                std::uint8_t& s = strength[y][x];
                if ((s & 7) == 0) {
                    continue;
                }
                image[y][x] = static_cast<std::uint8_t>(smoother.At(y, x, orientation[y][x] & 0x7f));
                s = static_cast<std::uint8_t>(s - 1);
            }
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
        for (int y = 1; y < height - 1; ++y) {
            std::memcpy(current.data(), image[y], static_cast<std::size_t>(width));
            const std::uint8_t* below = image[y + 1];
            for (int x = 1; x < width - 1; ++x) {
                const int sum = above[x - 1] + above[x] + above[x + 1] + current[x - 1] + current[x] +
                                current[x + 1] + below[x - 1] + below[x] + below[x + 1];
                image[y][x] = sum >= 1152 ? 255 : 0;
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
