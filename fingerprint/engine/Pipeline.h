// The fixed stage order of one extraction and the record it produces.
#pragma once

#include <cstdint>

#include "ExtractParams.h"
#include "Image2D.h"
#include "MinutiaeSet.h"
#include "Template.h"
#include "Singular.h"

inline constexpr int kMaxCandidates = 1000;

struct PipelineOutput {
    std::int32_t candidateCount;
    std::int16_t x[kMaxCandidates];
    std::int16_t y[kMaxCandidates];
    std::int16_t direction[kMaxCandidates]; // degrees 0..359, negative = rejected
    std::uint8_t type[kMaxCandidates];      // 0 ridge ending, 1 bifurcation
    std::uint8_t quality[kMaxCandidates];   // 0..255
    SingularList singular;                  // pixel coordinates of the working image
    std::uint8_t ridgeEdgeRatio;
    std::uint8_t mapWidth; // at most 40
    std::uint8_t mapHeight;
    std::uint8_t blockMap[kBlockMapBytes]; // row stride 40, pre-filled with 255
};

// Receives intermediate results of a pipeline run for inspection (tools and tests only).
class PipelineObserver {
  public:
    virtual ~PipelineObserver() = default;
    // A working-size image after the named stage ("normalised", "orientation", "weakness", "foreground",
    // "ridges", "skeleton").
    virtual void OnImage(const char* stage, int width, int height, const Image2D image) = 0;
    // A block map after the named stage ("block-directions", "block-weakness"), bw x bh bytes row by row.
    virtual void OnBlockMap(const char* stage, int bw, int bh, const std::uint8_t* map) = 0;
    // The pipeline's record and mean foreground weakness, before the final selection.
    virtual void OnOutput(const PipelineOutput* /*output*/, int /*meanWeakness*/) {}
};

// Runs every stage on the width x height working image; returns the mean flow weakness of the
// foreground (255 when there is none).
std::uint8_t RunExtractionPipeline(const ExtractParams* params, int width, int height, Image2D image,
                                   PipelineOutput* output);
// The same with an observer (may be null).
std::uint8_t RunExtractionPipelineObserved(const ExtractParams* params, int width, int height, Image2D image,
                                           PipelineOutput* output, PipelineObserver* observer);
// Keeps, in order, the candidates whose direction is not negative.
void CompactCandidates(PipelineOutput* output);
// Fills the set with the candidates well inside the ridge area that have fewer than two close neighbours.
void SelectFinalMinutiae(const PipelineOutput* output, MinutiaeSet* set);
