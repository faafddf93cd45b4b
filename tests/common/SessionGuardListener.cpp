// Linked into every test program: a test during which the link's addressed device was used outside
// a device session fails, with the reports naming the member and where the code is.
#include "core/guard/SessionGuard.h"

#include <gtest/gtest.h>

namespace {

class SessionGuardListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        // What an earlier test's threads left behind is not this test's.
        TakeOutsideSessionReports();
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        // Still the running test's result here: the listeners hear of the end before the printer.
        for (const std::string& report : TakeOutsideSessionReports()) {
            ADD_FAILURE() << report;
        }
    }
};

const bool g_installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SessionGuardListener);
    return true;
}();

} // namespace
