// Linked into every test program: a test during which a simulated device got a settings write it
// should not have got (sim/guard/WriteGuard.h: a block or value not read over the same link, a stale
// value from before the device restarted) fails, naming the write.
#include "guard/WriteGuard.h"

#include <gtest/gtest.h>

namespace {

class WriteGuardListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { portavia::sim::takeUnreadWriteReports(); }
    void OnTestEnd(const ::testing::TestInfo&) override {
        for (const std::string& report : portavia::sim::takeUnreadWriteReports()) {
            ADD_FAILURE() << portavia::sim::kPrintedReportPrefix << report;
        }
    }
};

const bool g_installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new WriteGuardListener);
    return true;
}();

} // namespace
