// The driver's trace of the status pop-up, which the tests of the window's outcomes read: a text
// that shows and goes before the window's loop turns again is in the trace all the same.
#include "ProgramDriver.h"

#include "frame/ui/MainFrame.h"

#include <gtest/gtest.h>

namespace {

using e2e::ProgramDriver;

TEST(ProgramDriverTrace, AStatusThatShowsAndGoesWithinOneTurnOfTheLoopIsTraced) {
    ProgramDriver driver;
    ASSERT_TRUE(driver.Start());
    CMainFrame& frame = driver.Frame();
    ProgramDriver::Pump(50);
    driver.ForgetStatus();
    const qsizetype from = driver.trace.size();
    // No event is handled between these calls: as on a busy machine, where the watcher's timer
    // does not come round before the next step hides the pop-up or puts another text in it.
    frame.ShowStatusMessage(QStringLiteral("first"), 2000);
    frame.ShowStatusMessage(QStringLiteral("second"), 2000);
    frame.HidePopups();
    frame.ShowStatusMessage(QStringLiteral("second"), 2000);
    frame.HidePopups();
    ProgramDriver::Pump(50);
    EXPECT_EQ(driver.trace.mid(from).filter(QStringLiteral("status:")),
              (QStringList{QStringLiteral("status:first"), QStringLiteral("status:second"),
                           QStringLiteral("status:second")}))
        << driver.trace.mid(from).join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace
