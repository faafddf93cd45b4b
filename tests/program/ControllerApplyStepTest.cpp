// "적용" of the controller page in the program as it ships, against a simulated controller: the
// controller's calls run in device steps, so the window keeps answering while they go out, and the
// settings reach the controller as before ("쓰기 성공").
#include "ProgramDriver.h"

#include "core/StringTable.h"
#include "frame/DeviceTree.h"
#include "frame/FrameIds.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/DeviceTreeModel.h"
#include "frame/ui/FrameView.h"
#include "frame/ui/MainFrame.h"
#include "sim/module/QlacSim.h"
#include "tests/common/LoopGapWatch.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <cstdio>

namespace controllerapplysteptest {

using e2e::ProgramDriver;

constexpr uint32_t kControllerId = 7;

TEST(ProgramControllerApply, ApplyWritesTheControllerWithTheWindowAnswering) {
    auto controller = portavia::sim::QlacSim::Create();
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kControllerId, kFamilyQLACon, 6, uint16_t(controller->Port()),
                                             kImageControllerConnected));
    }));
    CMainFrame& frame = driver.Frame();
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_DEVICES));

    const CTreeNode* node = nullptr;
    for (const CTreeNode* each : frame.DevicePane()->Logic().DeviceTree().AllNodes()) {
        if (each->data == kControllerId && each->image != kImageConnection) {
            node = each;
        }
    }
    ASSERT_NE(node, nullptr);
    QTreeView* tree = frame.DevicePane()->DeviceTreeView();
    tree->expandAll();
    const QModelIndex index = static_cast<CDeviceTreeModel*>(tree->model())->IndexOf(node);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(index).center());
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return frame.CurrentView() == kQLAConInfoView; }));
    ProgramDriver::Pump(300); // the page read and painted
    auto* apply = frame.View(kQLAConInfoView)->findChild<QPushButton*>(QStringLiteral("ctl1050"));
    ASSERT_NE(apply, nullptr);
    ASSERT_TRUE(apply->isEnabled()) << "the controller's settings were read";
    driver.ForgetStatus();
    const int traced = int(driver.trace.size());
    // A controller that takes a while, so that the apply on the window's thread would hold it past
    // the pass mark.
    controller->With([](auto&, auto& faults) { return faults.replyDelayMs = 150; });

    bool applying = false;
    LoopGapWatch watch([&] { return applying; }, 2);
    QElapsedTimer clock;
    applying = true;
    ProgramDriver::Pump(30); // past the ticks the watch leaves out
    clock.start();
    QTest::mouseClick(apply, Qt::LeftButton);
    const qint64 applyMs = clock.elapsed();
    ProgramDriver::Pump(30); // a window that stood still until now shows it at the next tick
    applying = false;
    const qint64 gapMs = watch.LongestGapMs();
    std::fprintf(stderr, "controller apply: %lld ms, longest pause %lld ms\n",
                 static_cast<long long>(applyMs), static_cast<long long>(gapMs));

    EXPECT_TRUE(driver.trace.mid(traced).contains(QStringLiteral("status:") + LoadString(4509)))
        << driver.trace.mid(traced).join(u'|').toStdString();
    EXPECT_LT(gapMs, kLoopGapLimitMs) << "the window thread stood still while the controller was written";
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace controllerapplysteptest
