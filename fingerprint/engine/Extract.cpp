/*
 * Turns a grey fingerprint image into minutiae, singular points, a block map and a quality score.
 * ExtractCapturedImage resamples a scanner image to working size and hands it to
 * ExtractFeaturesObserved, which trims it, scales it, runs the pipeline and converts the results
 * to template resolution before rating them. The image buffer is overwritten on the way, and
 * params carries the crop offsets back to the caller. A result of 0 stands both for input that was
 * refused and for a finished extraction that failed acceptance.
 */
#include "Extract.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "Geometry.h"
#include "Normalize.h"
#include "Pipeline.h"

namespace {

// Trimming works in whole cells, so pixels beyond the last full cell are dropped: a width of 300
// gives 37 cells, at most 296 pixels.
constexpr int kCell = 8;
constexpr int kMaxWorkSide = 640;

struct Rect {
    int left, top, right, bottom; // cells, inclusive
};

// Counts cells with a variance above `level` in columns c0..c1 and rows r0..r1 (inclusive).
int CountAbove(const std::vector<int>& v, int cw, int c0, int c1, int r0, int r1, int level) {
    int n = 0;
    for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) {
            if (v[static_cast<std::size_t>(r) * cw + c] > level) {
                ++n;
            }
        }
    }
    return n;
}

// Walks outward from the centre to the first weak column on each side, then does the same for rows
// within the columns kept. A side where no weak line turns up before the image edge keeps its base
// value. With T = 2 and B = 21, half is 10, so a column needs at least 11 cells above 100 to stay.
Rect TightRect(const std::vector<int>& v, int cw, int ch, const Rect& base, std::uint32_t mode) {
    const int L = base.left, R = base.right, T = base.top, B = base.bottom;
    const int half = (B - T + 1) * 50 / 100;
    const int centreColumn = (L + R) / 2;
    int left = L;
    for (int c = centreColumn; c >= 0; --c) {
        if (CountAbove(v, cw, c, c, T, B - 1, 100) <= half) {
            left = c + 1;
            break;
        }
    }
    int right = R;
    for (int c = centreColumn; c < cw; ++c) {
        if (CountAbove(v, cw, c, c, T, B - 1, 100) <= half) {
            right = c - 1;
            break;
        }
    }
    const int width = right - left + 1;
    Rect out{left, T, right, B};
    // A weak centre column stops both walks at once, giving left = centre + 1, right = centre - 1
    // and a width of -1. Returning here keeps that width out of the division below, and TrimImage
    // then falls back to the base rectangle because the kept width is under its minimum.
    if (width <= 0) {
        return out;
    }
    const int limit = width * 50 / 100;
    const int centreRow = (T + B) / 2;
    for (int r = centreRow; r >= 0; --r) {
        if (CountAbove(v, cw, left, right, r, r, 100) <= limit) {
            out.top = r + 1;
            break;
        }
    }
    for (int r = centreRow; r < ch; ++r) {
        if (CountAbove(v, cw, left, right, r, r, 100) <= limit) {
            out.bottom = r - 1;
            break;
        }
    }
    // Higher modes also limit the area to a share of the whole cell grid by cutting rows evenly
    // from top and bottom. For 40 x 40 cells in mode 4 the share is 800 cells; at width 32 the cap
    // is 25 rows, so rows 2..37 (36 high) become 7..31.
    if (mode >= 3) {
        const int p = mode == 3 ? 75 : (mode == 4 ? 50 : 33);
        const int cap = (cw * ch * p / 100) / width;
        const int height = out.bottom - out.top + 1;
        if (height > cap) {
            out.top += (height - cap) / 2;
            out.bottom = out.top + cap - 1;
        }
    }
    return out;
}

} // namespace

// Mode 0, or an image smaller than one cell, leaves the image and its size alone and only clears
// the offsets. Mode 1 keeps the rectangle of content columns and rows; from mode 2 on TightRect
// may narrow it.
void TrimImage(ExtractParams* params, int* width, int* height, Image2D image) {
    const int cw = *width / kCell;
    const int ch = *height / kCell;
    if (params->trimMode == 0 || cw <= 0 || ch <= 0) {
        params->cropX = 0;
        params->cropY = 0;
        return;
    }
    // 1. Variance of every cell.
    std::vector<int> v(static_cast<std::size_t>(cw) * ch, 0);
    for (int r = 0; r < ch; ++r) {
        for (int c = 0; c < cw; ++c) {
            long long s1 = 0;
            long long s2 = 0;
            for (int y = r * kCell; y < r * kCell + kCell; ++y) {
                for (int x = c * kCell; x < c * kCell + kCell; ++x) {
                    const int g = image[y][x];
                    s1 += g;
                    s2 += g * g;
                }
            }
            // Scaled variance, capped at 255. A flat cell gives 0; one with half its pixels at 110
            // and half at 130 has s1 = 7680 and s2 = 928000, which leaves 6400 and then 80: enough
            // for content (above 15), too little for TightRect (above 100).
            const long long var = (s2 - s1 * s1 / kCell / kCell) / kCell / 10;
            v[static_cast<std::size_t>(r) * cw + c] = static_cast<int>(std::min<long long>(var, 255));
        }
    }
    // 2. Content columns.
    const int columnNeed = ch * 25 / 100;
    int L = -1;
    int R = -1;
    // L and R are the first and last columns that pass, so weak columns between them are kept.
    // With 40 rows, columnNeed is 10 and a column needs 11 cells.
    for (int c = 0; c < cw; ++c) {
        if (CountAbove(v, cw, c, c, 0, ch - 1, 15) > columnNeed) {
            if (L < 0) {
                L = c;
            }
            R = c;
        }
    }
    // No column passed: keep the full width rather than end up with an empty rectangle.
    if (L < 0) {
        L = 0;
        R = cw - 1;
    }
    // 3. Content rows within those columns.
    const int rowNeed = (R - L + 1) * 25 / 100;
    int T = -1;
    int B = -1;
    for (int r = 0; r < ch; ++r) {
        if (CountAbove(v, cw, L, R, r, r, 15) > rowNeed) {
            if (T < 0) {
                T = r;
            }
            B = r;
        }
    }
    if (T < 0) {
        T = 0;
        B = ch - 1;
    }
    // 4-6. The kept rectangle.
    const Rect base{L, T, R, B};
    Rect keep = base;
    if (params->trimMode >= 2) {
        keep = TightRect(v, cw, ch, base, params->trimMode);
        const int keptWidth = (keep.right - keep.left + 1) * kCell;
        const int keptHeight = (keep.bottom - keep.top + 1) * kCell;
        const bool whole = keep.left == 0 && keep.top == 0 && keep.right == cw - 1 && keep.bottom == ch - 1;
        // A tight rectangle of 8 cells or fewer either way is too small to use, and one covering
        // the whole grid has trimmed nothing; in both cases the base rectangle, which may still
        // cut margins, is used.
        if (keptWidth <= 64 || keptHeight <= 64 || whole) {
            keep = base;
        }
    }
    // 7. Move the kept rectangle to the top-left corner.
    const int newWidth = (keep.right - keep.left + 1) * kCell;
    const int newHeight = (keep.bottom - keep.top + 1) * kCell;
    const int x0 = keep.left * kCell;
    const int y0 = keep.top * kCell;
    // Rows must go top to bottom: the source row is never above its target, so no row is
    // overwritten before it is read. With y0 = 0 both lie in the same row and can overlap, hence
    // memmove.
    for (int r = 0; r < newHeight; ++r) {
        std::memmove(image[r], image[y0 + r] + x0, static_cast<std::size_t>(newWidth));
    }
    *width = newWidth;
    *height = newHeight;
    params->cropX = static_cast<std::uint32_t>(x0);
    params->cropY = static_cast<std::uint32_t>(y0);
}

// Shrinks the map in place by picking the nearest source block. This works only because the new
// size is no larger than the old: each source index is then at or after its target, so it has not
// been overwritten yet. Going from 40 to 30 rows, row 2 reads row (15 + 80) / 30 = 3 and row 29
// reads row 39. A larger or empty target size returns with the map untouched.
void ScaleBlockMap(int oldWidth, int oldHeight, int newWidth, int newHeight, std::uint8_t* map) {
    if (newWidth <= 0 || newHeight <= 0 || newWidth > oldWidth || newHeight > oldHeight) {
        return;
    }
    for (int i = 0; i < newHeight; ++i) {
        const int sourceRow = (newHeight / 2 + i * oldHeight) / newHeight;
        for (int j = 0; j < newWidth; ++j) {
            const int sourceColumn = (newWidth / 2 + j * oldWidth) / newWidth;
            map[i * kBlockMapStride + j] = map[sourceRow * kBlockMapStride + sourceColumn];
        }
    }
}

// Width and height are in blocks; 255 marks an unused block.
int CountMapBlocks(int width, int height, const std::uint8_t* map) {
    int n = 0;
    for (int i = 0; i < height; ++i) {
        for (int j = 0; j < width; ++j) {
            if (map[i * kBlockMapStride + j] != 255) {
                ++n;
            }
        }
    }
    return n;
}

namespace {

// Rounds to nearest for values of zero or more: 103 at 400 dpi becomes (51500 + 200) / 400 = 129
// at 500 dpi.
inline int ToTemplate(int v, int workDpi, int templateDpi) {
    return (v * templateDpi + workDpi / 2) / workDpi;
}

} // namespace

int ExtractFeatures(ExtractParams* params, int width, int height, Image2D image, int scalePercent,
                    MinutiaeSet* set, SingularPoints* singular, int templateSize) {
    return ExtractFeaturesObserved(params, width, height, image, scalePercent, set, singular, templateSize,
                                   nullptr);
}

// A return before step 7 leaves set and singular as they were, though the image and the crop
// offsets may already have changed.
int ExtractFeaturesObserved(ExtractParams* params, int width, int height, Image2D image, int scalePercent,
                            MinutiaeSet* set, SingularPoints* singular, int templateSize,
                            PipelineObserver* observer) {
    // Refuse what the stages cannot work on: no image, a scale of 0 or less, no resolution, and a
    // smoothing-strength range whose high bound is not above its low bound.
    if (!image || width <= 0 || height <= 0 || scalePercent <= 0 || params->workDpi == 0 ||
        params->templateDpi == 0 || params->workDpi > 100000 || params->templateDpi > 100000 ||
        params->weaknessHigh <= params->weaknessLow) {
        return 0;
    }
    const int workDpi = static_cast<int>(params->workDpi);
    const int templateDpi = static_cast<int>(params->templateDpi);
    // 1. Equalisation over the ridge area.
    if (params->equaliseHistogram) {
        EqualiseHistogram(params, image, image, width, height);
    }
    // 2. Trimming (in place; the rows keep their places).
    TrimImage(params, &width, &height, image);
    // 3. At most 640 working pixels either way (the block map stays within 40 x 40).
    if (static_cast<long long>(width) * 100 / scalePercent > kMaxWorkSide ||
        static_cast<long long>(height) * 100 / scalePercent > kMaxWorkSide) {
        // Checked after trimming, so a large image with wide margins can still pass. At scale 50 a
        // trimmed width of 320 gives 640 and passes, while 321 gives 642 and is refused.
        return 0;
    }
    // 4. The working image.
    Image2D work = image;
    int workWidth = width;
    int workHeight = height;
    if (scalePercent == 50) {
        workWidth = 2 * width;
        workHeight = 2 * height;
        work = AllocImage2D(workWidth, workHeight);
        if (!work) {
            return 0;
        }
        DoubleImage2D(width, height, image, work);
    } else if (scalePercent != 100) {
        // The ratio a : workDpi equals scalePercent : 100, so 80 percent at 500 dpi gives 400 :
        // 500. A small scale at low resolution can round to 0, as 1 percent of 50 does, and is
        // refused.
        const long long a = static_cast<long long>(scalePercent) * workDpi / 100;
        if (a <= 0) {
            return 0;
        }
        work = ResampleImage2D(width, height, image, static_cast<int>(a), workDpi, &workWidth, &workHeight);
        if (!work) {
            return 0;
        }
    }
    // A working image narrower or lower than one block has no block map to rate.
    if (workWidth / 16 == 0 || workHeight / 16 == 0) {
        // At scale 100 work is the caller's own image, so only a separate working image is freed.
        if (work != image) {
            FreeImage2D(work, workHeight);
        }
        return 0;
    }
    if (observer) {
        observer->OnImage("input", workWidth, workHeight, work);
    }
    // 5. The stages.
    auto output = std::make_unique<PipelineOutput>();
    // u is the mean weakness that both the quality rating and the acceptance test use further
    // down.
    const int u = RunExtractionPipelineObserved(params, workWidth, workHeight, work, output.get(), observer);
    if (observer) {
        observer->OnOutput(output.get(), u);
    }
    // 6. Back to the caller's image.
    if (work != image) {
        // Only a doubled image is copied back, and that must happen before it is freed. After any
        // other rescaling the caller's image stays as trimming left it.
        if (scalePercent == 50) {
            HalveImage2D(workWidth, workHeight, work, image);
        }
        FreeImage2D(work, workHeight);
    }
    // 7. Final minutiae, block map and singular points.
    SelectFinalMinutiae(output.get(), set);
    set->mapWidth = output->mapWidth;
    set->mapHeight = output->mapHeight;
    std::memcpy(set->blockMap, output->blockMap, sizeof(set->blockMap));
    singular->count = std::min(output->singular.count, kMaxSingularPoints);
    for (int i = 0; i < singular->count; ++i) {
        singular->x[i] = output->singular.x[i];
        singular->y[i] = output->singular.y[i];
        singular->direction[i] = output->singular.direction[i];
        singular->kind[i] = output->singular.kind[i];
    }
    singular->ridgeEdgeRatio = output->ridgeEdgeRatio;
    // 8. Template resolution.
    if (workDpi != 500) {
        for (int i = 0; i < set->count; ++i) {
            set->x[i] = static_cast<std::int16_t>(ToTemplate(set->x[i], workDpi, templateDpi));
            set->y[i] = static_cast<std::int16_t>(ToTemplate(set->y[i], workDpi, templateDpi));
        }
        // The old size is saved because ScaleBlockMap needs both sizes after the set's own fields
        // have been overwritten.
        const int oldWidth = set->mapWidth;
        const int oldHeight = set->mapHeight;
        const int newWidth = std::min(ToTemplate(oldWidth, workDpi, templateDpi), kBlockMapStride);
        const int newHeight = std::min(ToTemplate(oldHeight, workDpi, templateDpi), kBlockMapStride);
        set->mapWidth = static_cast<std::uint8_t>(newWidth);
        set->mapHeight = static_cast<std::uint8_t>(newHeight);
        ScaleBlockMap(oldWidth, oldHeight, newWidth, newHeight, set->blockMap);
        for (int i = 0; i < singular->count; ++i) {
            singular->x[i] = static_cast<std::int16_t>(ToTemplate(singular->x[i], workDpi, templateDpi));
            singular->y[i] = static_cast<std::int16_t>(ToTemplate(singular->y[i], workDpi, templateDpi));
        }
        // Scales the opposite way to the coordinates: 40 at 600 dpi becomes (24000 + 250) / 500 =
        // 48 for a 500 dpi template.
        singular->ridgeEdgeRatio =
            static_cast<std::uint8_t>((singular->ridgeEdgeRatio * workDpi + templateDpi / 2) / templateDpi);
    }
    // 9. Fitting to the template size; a map without any used block has no rectangle to fit to.
    if (templateSize != 0 && CountMapBlocks(set->mapWidth, set->mapHeight, set->blockMap) > 0) {
        FitToTemplateSize(params, set, singular, templateSize);
    }
    // 10. Crop offsets at template resolution.
    if (workDpi != 500) {
        params->cropX =
            static_cast<std::uint32_t>(ToTemplate(static_cast<int>(params->cropX), workDpi, templateDpi));
        params->cropY =
            static_cast<std::uint32_t>(ToTemplate(static_cast<int>(params->cropY), workDpi, templateDpi));
    }
    // 11. Quality; a map of no size has no area to rate and is refused.
    if (set->mapWidth == 0 || set->mapHeight == 0) {
        singular->imageQuality = 0;
        return 0;
    }
    const int area =
        CountMapBlocks(set->mapWidth, set->mapHeight, set->blockMap) * 100 / (set->mapWidth * set->mapHeight);
    const int n = set->count;
    singular->imageQuality = static_cast<std::uint8_t>(RateImageQuality(n, area, u));
    // 12. Acceptance.
    return AcceptExtraction(params->acceptMode, u, n);
}

// The minutiae and area ratings count double, and the weakness rating is subtracted.
// ExtractFeaturesObserved stores the result in one byte, so changed weights must keep it within
// 0..255.
int RateImageQuality(int minutiaeCount, int areaPercent, int meanWeakness) {
    return 2 * (RateLinear(minutiaeCount, 10, 30) + RateLinear(areaPercent, 40, 80)) + 20 -
           RateLinear(meanWeakness, 40, 120);
}

// Modes 0 to 2 grow stricter, and any other value gets the strictest limits. A weakness of 170
// with 12 minutiae passes mode 0 but fails mode 1, where weakness must be below 160.
int AcceptExtraction(int acceptMode, int meanWeakness, int minutiaeCount) {
    switch (acceptMode) {
    case 0:
        return meanWeakness < 180 && minutiaeCount >= 10 ? 1 : 0;
    case 1:
        return meanWeakness < 160 && minutiaeCount >= 12 ? 1 : 0;
    case 2:
        return meanWeakness < 140 && minutiaeCount >= 15 ? 1 : 0;
    default:
        return meanWeakness < 120 && minutiaeCount >= 15 ? 1 : 0;
    }
}

// Gives the working size and the ratio a : b of source to working pixels, writing the outputs only
// on success. Kind 1 enlarges by a further 8 percent: 300 pixels at work 400 and template 500 give
// 240 for kind 0 but 259 for kind 1.
bool ScannerWorkSize(int kind, const ExtractParams* params, int imageWidth, int imageHeight, int* workWidth,
                     int* workHeight, int* a, int* b) {
    if (imageWidth <= 0 || imageHeight <= 0 || params->workDpi == 0 || params->templateDpi == 0 ||
        params->workDpi > 100000 || params->templateDpi > 100000) {
        return false;
    }
    const long long work = params->workDpi;
    const long long tmpl = params->templateDpi;
    long long w = 0, h = 0, ra = 0, rb = 0;
    switch (kind) {
    case 0:
    case 2:
        w = imageWidth * work / tmpl;
        h = imageHeight * work / tmpl;
        ra = tmpl;
        rb = work;
        break;
    case 1:
        w = imageWidth * work * 108 / (tmpl * 100);
        h = imageHeight * work * 108 / (tmpl * 100);
        ra = tmpl * 100;
        rb = work * 108;
        break;
    default:
        return false;
    }
    // Bounds the size before it is narrowed to int and used for allocation. The ratio terms fit as
    // well, since the resolution limit keeps them at 10,800,000 or less.
    if (w <= 0 || h <= 0 || w > 4096 || h > 4096) {
        return false;
    }
    *workWidth = static_cast<int>(w);
    *workHeight = static_cast<int>(h);
    *a = static_cast<int>(ra);
    *b = static_cast<int>(rb);
    return true;
}

// Returns -1 only for an unknown kind; a refused size, a failed allocation or resampling and a
// rejected extraction all give 0.
int ExtractCapturedImage(int kind, ExtractParams* params, const std::uint8_t* image, int imageWidth,
                         int imageHeight, MinutiaeSet* set, SingularPoints* singular, int templateSize,
                         PipelineObserver* observer) {
    if (kind < 0 || kind > 2) {
        return -1;
    }
    int w = 0, h = 0, a = 0, b = 0;
    if (!ScannerWorkSize(kind, params, imageWidth, imageHeight, &w, &h, &a, &b)) {
        return 0;
    }
    Image2D work = AllocImage2D(w, h);
    if (!work) {
        return 0;
    }
    int ok = 0;
    if (ResampleFlatImage(image, imageWidth, imageHeight, a, work, w, h, b)) {
        // The scale is 100 because the image has already been resampled to working resolution.
        ok = ExtractFeaturesObserved(params, w, h, work, 100, set, singular, templateSize, observer);
    }
    // h still holds the allocated height, as the extraction trims its own copy of the size.
    FreeImage2D(work, h);
    return ok;
}
