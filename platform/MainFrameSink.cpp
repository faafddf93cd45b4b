/*
 * Keeps one atomic pointer to the registered sink, null until one is set.
 */
#include "platform/MainFrameSink.h"

#include <atomic>

namespace {
std::atomic<IMainFrameSink*> g_sink{nullptr};
}

void SetMainFrameSink(IMainFrameSink* sink) {
    g_sink.store(sink);
}

IMainFrameSink* GetMainFrameSink() {
    return g_sink.load();
}
