/*
 * Collects reports in process-wide state under one mutex, so threads can report, drain the list
 * and change the settings concurrently.
 */
#include "guard/WriteGuard.h"

#include <cstdio>
#include <mutex>

namespace portavia::sim {

namespace {

std::mutex g_lock;
std::vector<std::string> g_reports;
bool g_printed = false;
int g_allowed = 0;

} // namespace

void reportUnreadWrite(const std::string& what) {
    const std::lock_guard<std::mutex> hold(g_lock);
    // A report made now is dropped for good, neither printed nor kept for a later take.
    if (g_allowed > 0) {
        return;
    }
    if (g_printed) {
        std::fprintf(stderr, "%s%s\n", kPrintedReportPrefix, what.c_str());
    }
    g_reports.push_back(what);
}

std::vector<std::string> takeUnreadWriteReports() {
    const std::lock_guard<std::mutex> hold(g_lock);
    std::vector<std::string> taken;
    taken.swap(g_reports);
    return taken;
}

UnreadWritesAllowed::UnreadWritesAllowed() {
    const std::lock_guard<std::mutex> hold(g_lock);
    // A count rather than a flag, so that overlapping objects keep reports off until the last one
    // is destroyed.
    ++g_allowed;
}

UnreadWritesAllowed::~UnreadWritesAllowed() {
    const std::lock_guard<std::mutex> hold(g_lock);
    --g_allowed;
}

void setUnreadWritesPrinted(bool printed) {
    const std::lock_guard<std::mutex> hold(g_lock);
    g_printed = printed;
}

} // namespace portavia::sim
