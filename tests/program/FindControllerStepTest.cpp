// "새 콘트롤러 추가" of the program as it ships, searching a controller whose simulator has fallen
// silent: the search asks it in a device step, so the window keeps answering while it is waited for,
// and the dialog says that the controller was not found.
#include "ProgramDriver.h"

#include "core/StringTable.h"
#include "frame/FrameIds.h"
#include "frame/ui/FindControllerDlg.h"
#include "frame/ui/MainFrame.h"
#include "sim/module/QlacSim.h"
#include "tests/common/LoopGapWatch.h"

#include <QElapsedTimer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdio>

namespace findcontrollersteptest {

using e2e::ProgramDriver;

constexpr int kAddControllerTask = 163;
constexpr int kControllerNotFoundText = 2221;

TEST(ProgramFindController, ASilentControllerSearchedKeepsTheWindowAnsweringAndIsNotFound) {
    auto controller = portavia::sim::QlacSim::Create();
    controller->With([](auto&, auto& faults) { return faults.silent = true; });
    ProgramDriver driver;
    ASSERT_TRUE(driver.Start());
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_DEVICES));

    qint64 searchMs = -1;
    qint64 gapMs = -1;
    bool okEnabled = true;
    int traced = 0;
    driver.OnNextModal([&](QWidget* dialog) {
        ASSERT_NE(qobject_cast<CFindControllerDlg*>(dialog), nullptr);
        ProgramDriver::ClickButton(dialog, QStringLiteral("1236"));
        ProgramDriver::Type(dialog, QStringLiteral("1038"), QStringLiteral("127.0.0.1"));
        ProgramDriver::Type(dialog, QStringLiteral("1238"), QString::number(controller->Port()));
        ProgramDriver::Type(dialog, QStringLiteral("1268"), QStringLiteral("7"));
        ProgramDriver::Pump(200); // the dialog's first paint
        traced = int(driver.trace.size());
        bool searching = true;
        LoopGapWatch watch([&] { return searching; }, 2);
        ProgramDriver::Pump(30); // past the ticks the watch leaves out
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(ProgramDriver::ClickButton(dialog, QStringLiteral("1265")));
        searchMs = clock.elapsed();
        ProgramDriver::Pump(30); // a window that stood still until now shows it at the next tick
        searching = false;
        gapMs = watch.LongestGapMs();
        okEnabled = ProgramDriver::Find<QPushButton>(dialog, QStringLiteral("1"))->isEnabled();
        ProgramDriver::ClickButton(dialog, QStringLiteral("2"));
    });
    ASSERT_TRUE(driver.ClickTask(kAddControllerTask));
    ASSERT_TRUE(driver.WaitForModalSteps(30000));
    std::fprintf(stderr, "find controller, silent controller: %lld ms, longest pause %lld ms\n",
                 static_cast<long long>(searchMs), static_cast<long long>(gapMs));

    EXPECT_GT(searchMs, 300) << "the controller was asked";
    EXPECT_LT(gapMs, kLoopGapLimitMs) << "the window thread stood still while the controller was waited for";
    EXPECT_TRUE(
        driver.trace.mid(traced).contains(QStringLiteral("status:") + LoadString(kControllerNotFoundText)))
        << driver.trace.mid(traced).join(u'|').toStdString();
    EXPECT_FALSE(okEnabled);
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace findcontrollersteptest
