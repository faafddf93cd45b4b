// Digest of the minutia candidates of a pipeline run (count, then x, y, direction, type and quality of
// each, little-endian), to pin the ridge stages in regression tests and tools.
#pragma once

#include <cstdint>

#include "Pipeline.h"
#include "StageChecksum.h"

inline std::uint64_t CandidateChecksum(const PipelineOutput& output) {
    std::uint64_t hash = 1469598103934665603ull;
    for (int i = 0; i < output.candidateCount && i < kMaxCandidates; ++i) {
        const std::uint8_t bytes[8] = {static_cast<std::uint8_t>(output.x[i] & 0xff),
                                       static_cast<std::uint8_t>((output.x[i] >> 8) & 0xff),
                                       static_cast<std::uint8_t>(output.y[i] & 0xff),
                                       static_cast<std::uint8_t>((output.y[i] >> 8) & 0xff),
                                       static_cast<std::uint8_t>(output.direction[i] & 0xff),
                                       static_cast<std::uint8_t>((output.direction[i] >> 8) & 0xff),
                                       output.type[i],
                                       output.quality[i]};
        hash = StageChecksum(bytes, 8, hash);
    }
    return hash;
}
