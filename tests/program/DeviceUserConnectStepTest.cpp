// The device-user window ("장치별 사용자 관리") of the program as it ships, choosing a terminal that an
// earlier run stored and that now takes the link and never answers: the connect runs in a device
// step, so the window keeps answering while the terminal is waited for, and the failure is told when
// the time-out ends.
#include "ProgramDriver.h"

#include "core/StringTable.h"
#include "frame/DeviceTree.h"
#include "frame/FrameIds.h"
#include "frame/ui/MainFrame.h"
#include "tests/common/LoopGapWatch.h"
#include "users/ui/DeviceUserDlg.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cstdio>

namespace deviceuserconnectsteptest {

using e2e::ProgramDriver;

constexpr uint32_t kSilentId = 15;
constexpr int kDeviceUsersTask = 175;
constexpr int kReadFailedText = 2198;
constexpr qint64 kReplyTimeoutMs = 4000;

TEST(ProgramDeviceUserConnect, ASilentTerminalChosenKeepsTheWindowAnsweringAndIsTold) {
    // Switched on once the program is up: the start-up walk finds it unreachable at once, and the
    // window's choice below meets its silence.
    const e2e::SilentTerminals silent({kSilentId}, SilentPeer::Power::Off);
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] { ASSERT_TRUE(silent.Store()); }));
    silent.SwitchOn();
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_USERS));

    qint64 chooseMs = -1;
    qint64 gapMs = -1;
    int traced = 0;
    driver.OnNextModal([&](QWidget* dialog) {
        auto* window = qobject_cast<CDeviceUserDlg*>(dialog);
        ASSERT_NE(window, nullptr);
        ProgramDriver::Pump(200); // the window's first paint
        traced = int(driver.trace.size());
        bool choosing = true;
        LoopGapWatch watch([&] { return choosing; }, 2);
        ProgramDriver::Pump(30); // past the ticks the watch leaves out
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(window->SelectDevice(kSilentId));
        chooseMs = clock.elapsed();
        ProgramDriver::Pump(30); // a window that stood still until now shows it at the next tick
        choosing = false;
        gapMs = watch.LongestGapMs();
        window->reject();
    });
    ASSERT_TRUE(driver.ClickTask(kDeviceUsersTask));
    ASSERT_TRUE(driver.WaitForModalSteps(30000));
    std::fprintf(stderr, "device-user window, silent terminal: %lld ms, longest pause %lld ms\n",
                 static_cast<long long>(chooseMs), static_cast<long long>(gapMs));

    EXPECT_GT(chooseMs, kReplyTimeoutMs / 2) << "the terminal was asked";
    EXPECT_LT(gapMs, kLoopGapLimitMs) << "the window thread stood still while the terminal was waited for";
    EXPECT_TRUE(driver.trace.mid(traced).contains(QStringLiteral("message:") + LoadString(kReadFailedText)))
        << driver.trace.mid(traced).join(u'|').toStdString();
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace deviceuserconnectsteptest
