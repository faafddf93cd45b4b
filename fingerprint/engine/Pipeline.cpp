/*
 * Turns a grey working image into a record of minutiae candidates, then thins that record to a
 * final set. One long function runs the stages in fixed order over three images whose contents
 * change on the way. normalised holds in turn the contrast image, the flow weakness, any band
 * weights or smoothing strengths, the black-and-white ridges and the skeleton. orientation holds a
 * direction code per pixel, with bit 7 read as background by later stages. Moving a stage
 * therefore changes what its neighbours read. SelectFinalMinutiae is a separate step that needs
 * only the finished record.
 */
#include "Pipeline.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Foreground.h"
#include "Geometry.h"
#include "Normalize.h"
#include "Orientation.h"
#include "PipelineStages.h"

std::uint8_t RunExtractionPipeline(const ExtractParams* params, int width, int height, Image2D image,
                                   PipelineOutput* output) {
    return RunExtractionPipelineObserved(params, width, height, image, output, nullptr);
}

namespace {

// The candidate arrays keep their old contents, since a count of 0 puts them out of use. A map
// byte of 255 reads as no direction, because 255 & 0x7f is 127.
void ClearOutput(PipelineOutput* output) {
    output->candidateCount = 0;
    output->singular.count = 0;
    output->ridgeEdgeRatio = 0;
    output->mapWidth = 0;
    output->mapHeight = 0;
    std::memset(output->blockMap, 255, sizeof(output->blockMap));
}

} // namespace

// Overwrites image as it goes. A refused run returns 255 with the record already cleared, so the
// return value alone does not tell it from a run without foreground.
std::uint8_t RunExtractionPipelineObserved(const ExtractParams* params, int width, int height, Image2D image,
                                           PipelineOutput* output, PipelineObserver* observer) {
    ClearOutput(output);
    int bw = 0;
    int bh = 0;
    BlockGrid(width, height, &bw, &bh);
    // Nothing to work on, or a smoothing-strength range that would never count down: refused.
    if (bw <= 0 || bh <= 0 || !image || params->weaknessHigh <= params->weaknessLow) {
        return 255;
    }
    Image2D normalised = AllocImage2D(width, height);
    Image2D orientation = AllocImage2D(width, height);
    Image2D inputCopy = nullptr;
    if (!normalised || !orientation) {
        FreeImage2D(normalised, height);
        FreeImage2D(orientation, height);
        return 255;
    }
    // 1. Optional copy of the input for the flatness test.
    if (params->keepInputCopy) {
        // A failed copy does not stop the run: inputCopy stays null and FilterMinutiae receives it
        // that way.
        inputCopy = AllocImage2D(width, height);
        if (inputCopy) {
            CopyImage2D(width, height, image, inputCopy);
        }
    }
    // 2-3. Mean smoothing and local contrast normalisation.
    SmoothMean3x3(width, height, image);
    // BoxMean works in place, so it gets a copy while image keeps the smoothed grey values for
    // NormaliseContrast.
    CopyImage2D(width, height, image, normalised);
    BoxMean(width, height, normalised, 16);
    NormaliseContrast(width, height, image, normalised, 16);
    SmoothMean3x3(width, height, normalised);
    SmoothMean3x3(width, height, normalised);
    if (observer) {
        observer->OnImage("normalised", width, height, normalised);
    }
    // 4. Block directions and their mask.
    std::vector<std::uint8_t> directions(static_cast<std::size_t>(bw) * bh, 255);
    std::vector<std::uint8_t> weakness(static_cast<std::size_t>(bw) * bh, 255);
    BlockOrientation(params, width, height, normalised, bw, bh, directions.data(), weakness.data());
    BlockMask(params, bw, bh, directions.data(), weakness.data());
    if (observer) {
        observer->OnBlockMap("block-directions", bw, bh, directions.data());
        observer->OnBlockMap("block-weakness", bw, bh, weakness.data());
    }
    // 5. The output block map (at most 40 x 40).
    output->mapWidth = static_cast<std::uint8_t>(std::min(bw, kBlockMapStride));
    output->mapHeight = static_cast<std::uint8_t>(std::min(bh, kBlockMapStride));
    for (int row = 0; row < output->mapHeight; ++row) {
        std::memcpy(output->blockMap + row * kBlockMapStride,
                    directions.data() + static_cast<std::size_t>(row) * bw, output->mapWidth);
    }
    // 6. Singular candidates on the block map.
    SingularList candidates;
    FindSingularCandidates(bw, bh, directions.data(), &candidates);
    directions = {};
    weakness = {};
    // 7. Pixel directions; the weakness replaces the normalised image.
    PixelOrientation(params, width, height, normalised, orientation, 12);
    if (observer) {
        observer->OnImage("orientation", width, height, orientation);
        observer->OnImage("weakness", width, height, normalised);
    }
    // 8. Singular points and the foreground.
    LocateSingularPoints(width, height, orientation, &candidates, &output->singular);
    const int meanWeakness =
        ForegroundMask(params, width, height, orientation, normalised, &output->singular, 16);
    if (observer) {
        observer->OnImage("foreground", width, height, orientation);
    }
    // 9-12. Smoothing along the flow and binarisation.
    OrientedSmooth(width, height, image, orientation);
    // BandedBinarise writes to normalised so that image stays grey. RidgeFrequencyWeight then
    // replaces those black-and-white pixels with weights, and BandedThreshold uses the weights to
    // pick the near, middle or far mean for each pixel.
    if (params->bandedBinarise) {
        BandedBinarise(params, width, height, image, normalised);
        RidgeFrequencyWeight(width, height, normalised, orientation, 16);
        BoxMean(width, height, normalised, 16);
        BandedThreshold(params, width, height, image, normalised);
    } else {
        LocalMeanThreshold(width, height, image, 5);
    }
    // Smoothing a black-and-white image brings back grey values, so this block ends by
    // thresholding again. With all three settings at 0 the first binarisation stands.
    if (static_cast<std::int64_t>(params->reorientPasses) + params->smoothBase + params->smoothRange != 0) {
        for (std::uint32_t pass = 0; pass < params->reorientPasses; ++pass) {
            ReorientAndSmooth(params, width, height, image, 12);
        }
        if (params->smoothBase + params->smoothRange != 0) {
            // The strength goes into the low three bits of normalised and StrengthSmooth counts it
            // down to 0. A band weight of 173 with strength 3 becomes 171, then 168 after three
            // rounds, and 168 is what BandedThreshold reads.
            WeaknessStrength(params, width, height, image, orientation, normalised, &output->singular, 12);
            StrengthSmooth(width, height, image, orientation, normalised);
        }
        if (params->bandedBinarise) {
            BandedThreshold(params, width, height, image, normalised);
        } else {
            LocalMeanThreshold(width, height, image, 5);
        }
    }
    // A pixel turns white when at least five of its 3 x 3 pixels are white: 5 x 255 = 1275 reaches
    // the limit of 1152, 4 x 255 = 1020 does not. The image border is set to white.
    MajorityClean(width, height, image);
    if (observer) {
        observer->OnImage("ridges", width, height, image);
    }
    // 13. The black-and-white image for the caller.
    if (params->exportRidgeImage && params->ridgeImageOut) {
        CopyImage2D(width, height, image, params->ridgeImageOut);
    }
    // 14. Ridge-edge ratio on the masked black-and-white image.
    CopyImage2D(width, height, image, normalised);
    MaskImage2D(width, height, image, orientation);
    output->ridgeEdgeRatio =
        static_cast<std::uint8_t>(RidgeEdgeRatio(width, height, normalised, orientation));
    // 15. Skeleton, repair, minutiae.
    ThinRidges(params, width, height, normalised);
    BridgeRidgeGaps(width, height, normalised, orientation, 15);
    CleanBifurcations(width, height, normalised, orientation, 10, 15);
    if (observer) {
        observer->OnImage("skeleton", width, height, normalised);
    }
    DetectMinutiae(width, height, normalised, orientation, output, 20, 20, 10, 10);
    FilterMinutiae(params, width, height, inputCopy, orientation, output, meanWeakness);
    // SelectFinalMinutiae does not test for negative directions, so rejected entries must be gone
    // before it runs.
    CompactCandidates(output);
    // 16. Release.
    FreeImage2D(inputCopy, height);
    // Must come before normalised is freed. With the export on, the caller's image ends as the
    // masked skeleton, otherwise as the masked black-and-white ridges.
    if (params->exportRidgeImage) {
        CopyImage2D(width, height, normalised, image);
        MaskImage2D(width, height, image, orientation);
    }
    FreeImage2D(normalised, height);
    FreeImage2D(orientation, height);
    return static_cast<std::uint8_t>(meanWeakness);
}

// Works in place: kept never passes i, so no unread entry is overwritten. Directions 10, -1, 200
// become 10, 200 with a count of 2.
void CompactCandidates(PipelineOutput* output) {
    int kept = 0;
    for (int i = 0; i < output->candidateCount; ++i) {
        if (output->direction[i] < 0) {
            continue;
        }
        output->x[kept] = output->x[i];
        output->y[kept] = output->y[i];
        output->direction[kept] = output->direction[i];
        output->type[kept] = output->type[i];
        output->quality[kept] = output->quality[i];
        ++kept;
    }
    output->candidateCount = kept;
}

// Works on cells of 8 x 8 pixels, four to a block, with a margin of two empty cells on every side;
// a 10 x 10 block map gives 24 x 24 cells.
void SelectFinalMinutiae(const PipelineOutput* output, MinutiaeSet* set) {
    const int mw = output->mapWidth;
    const int mh = output->mapHeight;
    const int cols = 2 * mw + 4;
    const int rows = 2 * mh + 4;
    std::vector<std::uint8_t> cells(static_cast<std::size_t>(cols) * rows, 0);
    auto cell = [&](int r, int c) -> std::uint8_t& { return cells[static_cast<std::size_t>(r) * cols + c]; };
    // 1. Ridge-area cells from the block map.
    for (int i = 0; i < mh; ++i) {
        for (int j = 0; j < mw; ++j) {
            if ((output->blockMap[i * kBlockMapStride + j] & 0x7f) == 127) {
                continue;
            }
            cell(2 * i + 2, 2 * j + 2) = 2;
            cell(2 * i + 2, 2 * j + 3) = 2;
            cell(2 * i + 3, 2 * j + 2) = 2;
            cell(2 * i + 3, 2 * j + 3) = 2;
        }
    }
    // 2. Erosion: ridge cells touching an empty inner cell drop to 1.
    for (int r = 1; r < rows - 1; ++r) {
        for (int c = 1; c < cols - 1; ++c) {
            if (cell(r, c) != 0) {
                continue;
            }
            for (int dr = -1; dr <= 1; ++dr) {
                for (int dc = -1; dc <= 1; ++dc) {
                    if (cell(r + dr, c + dc) == 2) {
                        cell(r + dr, c + dc) = 1;
                    }
                }
            }
        }
    }
    // 3. Candidates inside the eroded area.
    const int n = std::min<int>(output->candidateCount, kMaxCandidates);
    std::vector<char> inside(static_cast<std::size_t>(std::max(n, 0)), 0);
    std::vector<int> neighbours(static_cast<std::size_t>(std::max(n, 0)), 0);
    for (int i = 0; i < n; ++i) {
        // x = 100 gives cell 12, stored at column 14, the first cell of block column 6. The range
        // tests come before the lookup and also drop candidates beyond a cut block map.
        const int cx = output->x[i] >> 3;
        const int cy = output->y[i] >> 3;
        inside[i] = cx >= 0 && cy >= 0 && cx < 2 * mw && cy < 2 * mh && cell(cy + 2, cx + 2) == 2;
    }
    // 4. Close neighbours (distance below 6 pixels).
    for (int i = 0; i < n; ++i) {
        if (!inside[i]) {
            continue;
        }
        // Each pair is visited once and counted for both sides; candidates outside the area do not
        // count as neighbours.
        for (int j = i + 1; j < n; ++j) {
            if (inside[j] && IsNear(output->x[i] - output->x[j], output->y[i] - output->y[j], 6)) {
                ++neighbours[i];
                ++neighbours[j];
            }
        }
    }
    // 5. The set.
    int count = 0;
    for (int i = 0; i < n; ++i) {
        // Counts are complete before anything is dropped, so the result does not depend on order.
        // Two close candidates with no others near both stay, while three that are all close to
        // each other all go.
        if (!inside[i] || neighbours[i] >= 2) {
            continue;
        }
        set->x[count] = output->x[i];
        set->y[count] = output->y[i];
        set->angle[count] = output->direction[i];
        set->quality[count] = output->quality[i];
        set->type[count] = output->type[i];
        ++count;
    }
    set->count = count;
}
