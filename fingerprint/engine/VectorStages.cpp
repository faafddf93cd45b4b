/*
 * Combines a process-wide atomic switch, on by default, with a processor check made once and kept,
 * so asking is cheap.
 */
#include "VectorStages.h"

#include <atomic>

namespace {

bool Available() {
#if PORTAVIA_FP_VECTOR
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
}

std::atomic<bool> gVectorStages{true};

} // namespace

bool VectorStagesOn() {
    return gVectorStages.load(std::memory_order_relaxed) && Available();
}

void SetVectorStages(bool on) {
    gVectorStages.store(on, std::memory_order_relaxed);
}
