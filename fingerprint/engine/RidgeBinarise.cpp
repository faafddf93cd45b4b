// Smoothing along the ridge flow and binarisation of the grey image into a black-and-white ridge image.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "DirectionSums.h"
#include "FlowRule.h"
#include "Normalize.h"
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

// Window means of a byte image, clipped to the image and truncated, into `means` (row by row).
void WindowMeans(int width, int height, const Image2D image, int r, std::vector<std::uint8_t>& means) {
    means.resize(static_cast<std::size_t>(width) * height);
    WindowMeanBytes(width, height, image, r, means.data());
}

// Smooths pixels of an image held with a margin of zero pixels around it (loaded by Load) along their
// codes: per-code pointer offsets serve every pixel, and where a kernel reaches outside the image a mask
// of the inside pixels gives the weight of its taps that count.
class LineSmoother {
  public:
    static constexpr int kMargin = 6; // no tap reaches further

    LineSmoother(int width, int height)
        : width_(width), height_(height), stride_(static_cast<std::size_t>(width) + 2 * kMargin),
          size_(stride_ * (static_cast<std::size_t>(height) + 2 * kMargin)), pixels_(size_), inside_(size_),
          rows_(static_cast<std::size_t>(height)) {
        std::memset(pixels_.data(), 0, size_);
        std::memset(inside_.data(), 0, size_);
        for (int y = 0; y < height; ++y) {
            const std::size_t start = Index(y, 0);
            rows_[y] = pixels_.data() + start;
            std::memset(inside_.data() + start, 1, static_cast<std::size_t>(width));
        }
        // Every kernel padded to the longest one with taps of weight 0 on the centre, so that the
        // loop has a fixed length.
        const int stride = static_cast<int>(stride_);
        for (int code = 0; code < 120; ++code) {
            for (int k = 0; k < kMaxTaps; ++k) {
                const bool used = k < kLineTapCount[code];
                offset_[code][k] = used ? kLineTaps[code][k].dy * stride + kLineTaps[code][k].dx : 0;
                weight_[code][k] = used ? kLineTaps[code][k].weight : 0;
                if (used) {
                    reachY_[code] = std::max(reachY_[code], std::abs(kLineTaps[code][k].dy));
                    reachX_[code] = std::max(reachX_[code], std::abs(kLineTaps[code][k].dx));
                }
            }
        }
    }
    // Takes a copy of the image to smooth.
    void Load(const Image2D image) {
        for (int y = 0; y < height_; ++y) {
            std::memcpy(rows_[y], image[y], static_cast<std::size_t>(width_));
        }
    }
    // The loaded image.
    Image2D Rows() { return rows_.data(); }

    __attribute__((always_inline)) int At(int row, int column, int code) const {
        const std::uint8_t* p = pixels_.data() + Index(row, column);
        const int s = static_cast<int>(stride_);
        if (code >= 120) {
            if (row < 1 || column < 1 || row >= height_ - 1 || column >= width_ - 1) {
                return SmoothAlongCode(width_, height_, const_cast<Image2D>(rows_.data()), row, column, code);
            }
            const int sum = p[-s - 1] + p[-s] + p[-s + 1] + p[-1] + p[0] + p[1] + p[s - 1] + p[s] + p[s + 1];
            return sum / 9;
        }
        const std::int32_t* offsets = offset_[code];
        const std::int32_t* weights = weight_[code];
        std::int32_t sum = static_cast<std::int32_t>(kLineCentre[code]) * p[0];
#pragma GCC unroll 15
        for (int k = 0; k < kMaxTaps; ++k) {
            sum += weights[k] * (p[-offsets[k]] + p[offsets[k]]);
        }
        // Every kernel's weights add up to kLineTotal.
        if (row >= reachY_[code] && column >= reachX_[code] && row < height_ - reachY_[code] &&
            column < width_ - reachX_[code]) {
            return static_cast<int>(static_cast<std::uint32_t>(sum) / static_cast<std::uint32_t>(kLineTotal));
        }
        return Clipped(row, column, code, sum);
    }

  private:
    // Taps outside the image read 0 and count only through the weights of the inside ones.
    __attribute__((noinline)) int Clipped(int row, int column, int code, std::int32_t sum) const {
        const std::int32_t* offsets = offset_[code];
        const std::int32_t* weights = weight_[code];
        const std::uint8_t* m = inside_.data() + Index(row, column);
        std::int32_t used = kLineCentre[code];
        for (int k = 0; k < kMaxTaps; ++k) {
            used += weights[k] * (m[-offsets[k]] + m[offsets[k]]);
        }
        return static_cast<int>(static_cast<std::uint32_t>(sum) / static_cast<std::uint32_t>(used));
    }

    static constexpr int kMaxTaps = 15;
    std::size_t Index(int row, int column) const {
        return (static_cast<std::size_t>(row) + kMargin) * stride_ + static_cast<std::size_t>(column) +
               kMargin;
    }
    int width_;
    int height_;
    std::size_t stride_;
    std::size_t size_;
    ScratchBytes pixels_;
    ScratchBytes inside_; // 1 inside the image, 0 in the margin
    std::vector<std::uint8_t*> rows_;
    std::int32_t offset_[120][kMaxTaps] = {};
    std::int32_t weight_[120][kMaxTaps] = {};
    int reachY_[120] = {}; // largest |dy| and |dx| of the taps of a code
    int reachX_[120] = {};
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
    LineSmoother smoother(width, height);
    smoother.Load(image);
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
    ScratchBytes means(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    WindowMeanBytes(width, height, image, r, means.data());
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

void ReorientAndSmooth(const ExtractParams*, int width, int height, Image2D image, int r) {
    if (width <= 0 || height <= 0) {
        return;
    }
    LineSmoother smoother(width, height);
    smoother.Load(image);
    SlideDirectionSums(width, height, smoother.Rows(), r, [&](int x, int y, int h, int d1, int v, int d2) {
        image[y][x] = static_cast<std::uint8_t>(smoother.At(y, x, FlowCodeFromSums(h, d1, v, d2)));
    });
}

void WeaknessStrength(const ExtractParams* params, int width, int height, const Image2D image,
                      Image2D orientation, Image2D strength, const SingularList* singular, int r) {
    if (width <= 0 || height <= 0) {
        return;
    }
    // The strength of every weakness (0..255), and the rows that come near a singular point.
    std::uint8_t levels[256];
    for (int c = 0; c < 256; ++c) {
        levels[c] = static_cast<std::uint8_t>(SmoothingStrength(params, c));
    }
    std::vector<std::uint8_t> nearRows(static_cast<std::size_t>(height), 0);
    for (int y = 0; singular && y < height; ++y) {
        nearRows[y] = static_cast<std::uint8_t>(RowNearSingular(singular, y, 9));
    }
    SlideDirectionSums(width, height, image, r, [&](int x, int y, int h, int d1, int v, int d2) {
        const FlowEstimate f = FlowFromNarrowSums(h, d1, v, d2);
        const bool background = (orientation[y][x] & 0x80) != 0;
        orientation[y][x] = static_cast<std::uint8_t>(f.code | (background ? 0x80 : 0));
        std::uint8_t& s = strength[y][x];
        s &= 0xf8;
        if (background || (nearRows[y] && NearSingular(singular, y, x, 9))) {
            return;
        }
        s |= levels[f.weakness];
    });
}

void StrengthSmooth(int width, int height, Image2D image, const Image2D orientation, Image2D strength) {
    if (width <= 0 || height <= 0) {
        return;
    }
    LineSmoother smoother(width, height);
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
        smoother.Load(image);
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
        std::vector<std::uint16_t> columns(static_cast<std::size_t>(width));
        std::vector<std::uint16_t> sums(static_cast<std::size_t>(width));
        for (int y = 1; y < height - 1; ++y) {
            std::memcpy(current.data(), image[y], static_cast<std::size_t>(width));
            Sum3x3Row(width, above.data(), current.data(), image[y + 1], columns.data(), sums.data());
            std::uint8_t* out = image[y];
            for (int x = 1; x < width - 1; ++x) {
                out[x] = sums[x] >= 1152 ? 255 : 0;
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
