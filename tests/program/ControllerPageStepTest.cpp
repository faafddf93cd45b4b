// Selecting an access controller in the program as it ships shows the controller page, which reads
// the controller's relay and switch settings: the reads run in a device step, so the window keeps
// answering while the controller is waited for. A controller an earlier run stored that answers the
// connect and then falls silent: the page shows that it reads (greyed, the reading line) and, when
// the time-out ends, the failure text; a controller that answers shows its settings as before.
#include "ProgramDriver.h"

#include "core/StringTable.h"
#include "core/app/DeviceStep.h"
#include "devconfig/ui/QlacInfoView.h"
#include "frame/DeviceTree.h"
#include "frame/FrameIds.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/DeviceTreeModel.h"
#include "frame/ui/MainFrame.h"
#include "sim/module/QlacSim.h"
#include "tests/common/LoopGapWatch.h"

#include <QDir>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <cstdio>

namespace controllerpagesteptest {

using e2e::ProgramDriver;

constexpr uint32_t kControllerId = 7;

struct PageCase {
    const char* name;
    bool silentAfterConnect;
};

class ControllerPage : public ::testing::TestWithParam<PageCase> {};

TEST_P(ControllerPage, SelectingTheControllerReadsItsPageWithTheWindowAnswering) {
    const PageCase& c = GetParam();
    auto controller = portavia::sim::QlacSim::Create();
    controller->With([](auto& state, auto&) {
        state.controllerId = int32_t(kControllerId);
        state.opmode = 1; // two doors
        state.unlock[1] = 3000;
        state.unlock[2] = 5000;
        state.switches[12] = {3, 1, 700};
        return 0;
    });
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kControllerId, kFamilyQLACon, 6, uint16_t(controller->Port()),
                                             kImageControllerConnected));
    }));
    CMainFrame& frame = driver.Frame();
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_DEVICES));
    frame.SwitchView(kQLAConInfoView); // its first paint (fonts), which is no device's
    ProgramDriver::Pump(100);
    auto* page = dynamic_cast<CQLAConInfoView*>(frame.View(kQLAConInfoView));
    ASSERT_NE(page, nullptr);

    const CTreeNode* node = nullptr;
    for (const CTreeNode* each : frame.DevicePane()->Logic().DeviceTree().AllNodes()) {
        if (each->data == kControllerId && each->image != kImageConnection) {
            node = each;
        }
    }
    ASSERT_NE(node, nullptr);
    if (c.silentAfterConnect) {
        // The selection's connect is answered, nothing after it: the mode the start-up walk read
        // counts only on its own line, so the page reads it again, and that read fails.
        const size_t asked = controller->Requests().size();
        controller->With([asked](auto&, auto& faults) { return faults.silentAfter = int(asked) + 1; });
    }
    driver.ForgetStatus();
    const int traced = int(driver.trace.size());
    const QString reading =
        QString::asprintf(LoadString(4506).toUtf8().constData(), static_cast<unsigned>(kControllerId));

    // The window and its pop-ups: the whole screen when the screenshots are asked for.
    const auto screenShot = [&](const QString& name) {
        driver.Screenshot(&frame, name);
        if (const QString folder = qEnvironmentVariable("PORTAVIA_E2E_SCREENSHOTS"); !folder.isEmpty()) {
            QGuiApplication::primaryScreen()->grabWindow(0).save(
                QDir(folder).filePath(name + QStringLiteral("-screen.png")));
        }
    };
    // While the page reads: the window's pauses, and what it shows meanwhile.
    bool selecting = false;
    bool busySeen = false;
    LoopGapWatch watch([&] { return selecting; }, 2,
                       [&] {
                           if (!selecting || busySeen || page->isEnabled()) {
                               return;
                           }
                           const bool waitCursor =
                               QGuiApplication::overrideCursor() != nullptr &&
                               QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
                           // Greyed under the wait cursor while a step waits; the line that says so is looked
                           // for afterwards (a slow build may show it only after the tick that saw the rest).
                           if (waitCursor && DeviceStepRunning()) {
                               busySeen = true;
                               driver.Screenshot(&frame, QStringLiteral("controller-page-busy"));
                           }
                       });
    QTreeView* tree = frame.DevicePane()->DeviceTreeView();
    tree->expandAll();
    const QModelIndex index = static_cast<CDeviceTreeModel*>(tree->model())->IndexOf(node);
    selecting = true;
    ProgramDriver::Pump(30); // past the ticks the watch leaves out
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(index).center());
    // The selection's work starts from the event loop once the click has been handled.
    ProgramDriver::Pump(30); // a window that stood still until now shows it at the next tick
    const qint64 selectMs = clock.elapsed();
    selecting = false;
    const qint64 gapMs = watch.LongestGapMs();
    std::fprintf(stderr, "%s: %lld ms, longest pause %lld ms\n", c.name, static_cast<long long>(selectMs),
                 static_cast<long long>(gapMs));
    const QStringList shown = driver.trace.mid(traced);

    EXPECT_EQ(frame.CurrentView(), kQLAConInfoView);
    EXPECT_EQ(node->image, kImageControllerConnected) << "the connect was answered";
    EXPECT_LT(gapMs, kLoopGapLimitMs) << "the window thread stood still while the controller was read";
    EXPECT_TRUE(page->isEnabled());
    auto* apply = page->findChild<QPushButton*>(QStringLiteral("ctl1050"));
    ASSERT_NE(apply, nullptr);
    // The page's read failure (the mode and rate), and the relay settings' own.
    const QString failure =
        QStringLiteral("status:") +
        QString::asprintf(LoadString(4511).toUtf8().constData(), static_cast<unsigned>(kControllerId));
    const QString relayFailure = QStringLiteral("status:") + LoadString(2173);
    if (c.silentAfterConnect) {
        EXPECT_GT(selectMs, 1000) << "the silent controller was waited for";
        EXPECT_TRUE(busySeen) << "nothing showed that the page reads: " << shown.join(u'|').toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("status:") + reading)) << shown.join(u'|').toStdString();
        EXPECT_TRUE(shown.contains(failure)) << shown.join(u'|').toStdString();
        EXPECT_FALSE(apply->isEnabled()) << "nothing read, nothing to apply";
        EXPECT_FALSE(page->RelayView()->DoorGroup()->isEnabled());
        screenShot(QStringLiteral("controller-page-failed"));

        // "켜짐", which the page leaves on after a failed read, switches the relay in a step too.
        QPushButton* on = page->RelayView()->Button(1021);
        ASSERT_TRUE(on != nullptr && on->isEnabled());
        ProgramDriver::Pump(2100); // the failure's pop-up goes
        driver.ForgetStatus();
        const int before = int(driver.trace.size());
        bool switching = true;
        LoopGapWatch relayWatch([&] { return switching; }, 2);
        ProgramDriver::Pump(30);
        clock.restart();
        QTest::mouseClick(on, Qt::LeftButton);
        const qint64 switchMs = clock.elapsed();
        ProgramDriver::Pump(30);
        switching = false;
        const qint64 relayGapMs = relayWatch.LongestGapMs();
        std::fprintf(stderr, "relay on: %lld ms, longest pause %lld ms\n", static_cast<long long>(switchMs),
                     static_cast<long long>(relayGapMs));
        EXPECT_GT(switchMs, 1000) << "the silent controller was waited for";
        EXPECT_LT(relayGapMs, kLoopGapLimitMs)
            << "the window thread stood still while the relay was switched";
        EXPECT_TRUE(driver.trace.mid(before).contains(QStringLiteral("status:") + LoadString(2197)))
            << driver.trace.mid(before).join(u'|').toStdString();

        // The switch tab shows nothing as read either: switch 6's group stays off.
        QTabBar* tabs = page->TabControl()->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        ProgramDriver::Pump(30);
        ASSERT_EQ(page->TabControl()->currentIndex(), 1);
        EXPECT_FALSE(page->SwitchView()->Group(1036)->isEnabled());
        EXPECT_FALSE(page->SwitchView()->ContactCombo()->isEnabled());
    } else {
        EXPECT_FALSE(shown.contains(failure) || shown.contains(relayFailure))
            << shown.join(u'|').toStdString();
        EXPECT_TRUE(page->ModeRadio(1)->isChecked());
        EXPECT_EQ(page->RelayView()->Edit(1335)->text(), QStringLiteral("3000"));
        EXPECT_TRUE(apply->isEnabled());
        driver.Screenshot(&frame, QStringLiteral("controller-page-read"));
    }
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

INSTANTIATE_TEST_SUITE_P(ProgramControllerPage, ControllerPage,
                         ::testing::Values(PageCase{"SilentAfterConnect", true},
                                           PageCase{"Answering", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace controllerpagesteptest
