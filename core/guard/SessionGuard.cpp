#include "core/guard/SessionGuard.h"

#include <QtGlobal>

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <mutex>

namespace {
std::mutex g_mutex;
std::vector<std::string> g_reports;
// The reports kept at most until a test takes them (the program never takes them).
constexpr size_t kKeptReports = 1000;

// The code address as the file that holds it and the offset inside it (what addr2line takes).
std::string Location(const void* where) {
    Dl_info info{};
    if (where != nullptr && dladdr(where, &info) != 0 && info.dli_fname != nullptr) {
        const auto offset = reinterpret_cast<uintptr_t>(where) - reinterpret_cast<uintptr_t>(info.dli_fbase);
        char text[32];
        std::snprintf(text, sizeof text, "+0x%zx", static_cast<size_t>(offset));
        return std::string(info.dli_fname) + text;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%p", where);
    return text;
}
} // namespace

void ReportOutsideSession(const char* member) {
    const void* where = __builtin_return_address(0);
    const std::string report = std::string(member) + " used outside a device session, at " + Location(where);
    qWarning("%s", report.c_str());
    const std::lock_guard<std::mutex> lock(g_mutex);
    if (g_reports.size() < kKeptReports) {
        g_reports.push_back(report);
    }
}

std::vector<std::string> TakeOutsideSessionReports() {
    const std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<std::string> taken;
    taken.swap(g_reports);
    return taken;
}
