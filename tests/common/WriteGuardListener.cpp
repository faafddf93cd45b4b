// Linked into every test program: a test during which a simulated device got a settings write of a
// block that was not read whole from it on the same connection fails, naming the write.
#include "guard/WriteGuard.h"

#include <gtest/gtest.h>

namespace {

class WriteGuardListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { portavia::sim::takeUnreadWriteReports(); }
    void OnTestEnd(const ::testing::TestInfo&) override {
        for (const std::string& report : portavia::sim::takeUnreadWriteReports()) {
            ADD_FAILURE() << "settings write of a block not read whole on this connection: " << report;
        }
    }
};

const bool g_installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new WriteGuardListener);
    return true;
}();

} // namespace
