/*
 * Sends each report to an optional warning line and to one process-wide sink guarded by a mutex.
 */
#include "platform/RequiredHooks.h"

#include <QtGlobal>
#include <mutex>

namespace {

std::mutex g_sinkMutex;
EmptyHookSink g_sink;

bool WarnOnReport() {
#ifndef NDEBUG
    return true;
#else
    static const bool set = !qEnvironmentVariableIsEmpty("PORTAVIA_REPORT_EMPTY_HOOKS");
    return set;
#endif
}

} // namespace

void ReportEmptyHook(const char* name) {
    if (WarnOnReport()) {
        qWarning("empty required hook called: %s", name);
    }
    // The sink runs from a copy, outside the lock, so a sink that calls SetEmptyHookSink does not
    // deadlock.
    EmptyHookSink sink;
    {
        std::lock_guard<std::mutex> lock(g_sinkMutex);
        sink = g_sink;
    }
    if (sink) {
        sink(QString::fromUtf8(name));
    }
}

EmptyHookSink SetEmptyHookSink(EmptyHookSink sink) {
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    std::swap(g_sink, sink);
    return sink;
}
