// Hooks and seams that the program must fill. One that is called while still empty is a wiring
// fault: instead of doing nothing silently it is reported, as a warning line in debug builds (or
// when PORTAVIA_REPORT_EMPTY_HOOKS is set) and to the sink that the end-to-end tests install.
// Optional hooks keep the plain `CallHook` of their struct and say "optional" where declared.
#pragma once

#include <QString>
#include <functional>
#include <utility>

// Reports that the required hook `name` ("FrameHooks.startMonitoring") was called empty.
void ReportEmptyHook(const char* name);

// Receives every report (any thread); null leaves only the warning line. Returns the sink it
// replaced.
using EmptyHookSink = std::function<void(const QString& name)>;
EmptyHookSink SetEmptyHookSink(EmptyHookSink sink);

// Calls a required hook; an empty one is reported and gives the fallback.
template <typename R, typename... A, typename... Args>
R CallRequiredHook(const char* name, const std::function<R(A...)>& hook, R fallback, Args&&... args) {
    if (!hook) {
        ReportEmptyHook(name);
        return fallback;
    }
    return hook(std::forward<Args>(args)...);
}
template <typename... A, typename... Args>
void CallRequiredHook(const char* name, const std::function<void(A...)>& hook, Args&&... args) {
    if (!hook) {
        ReportEmptyHook(name);
        return;
    }
    hook(std::forward<Args>(args)...);
}
