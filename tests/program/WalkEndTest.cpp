// How the walks over several devices end in the program as it ships: "시간 설정" of the tree's root
// over terminals an earlier run stored that now take the link and never answer is cancelled from its
// progress pop-up (Escape, or its cancel button), ends soon after and says so with the count its
// progress showed; so does the rule send; and the end of "장치 목록 새로 고침" over forty devices,
// with a terminal chosen in the tree, applies what the walk read (the door list among it) without
// holding the window.
#include "ProgramDriver.h"

#include "../frame/RegistryTestSupport.h"

#include "core/GlobalMaps.h"
#include "frame/CommandOutcome.h"
#include "frame/DeviceCommands.h"
#include "frame/DeviceRegistry.h"
#include "frame/DeviceTree.h"
#include "frame/DeviceWalk.h"
#include "frame/FrameIds.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/PopupController.h"
#include "frame/ui/PopupDialogs.h"
#include "frame/ui/DeviceSelectDlg.h"
#include "frame/ui/TransferResultDlg.h"
#include "sim/module/QlacSim.h"
#include "terminal/TerminalSimulator.h"
#include "tests/common/LoopGapWatch.h"
#include "users/UserData.h"
#include "users/UserListLogic.h"

#include <QApplication>
#include <QTextEdit>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace walkendtest {

using e2e::ProgramDriver;
using portavia::sim::TerminalSimulator;

// The reply time-out of a TCP link (the SDK's default for TQ_HANDLE_TCP).
constexpr qint64 kReplyTimeoutMs = 4000;
constexpr int kRefreshTask = 257; // "장치 목록 새로 고침"
constexpr uint32_t kAnsweringId = 12;

// How the user cancels: Escape on the pop-up, or its cancel button.
enum class CancelBy { Escape, Button };

class TimeSetCancel : public ::testing::TestWithParam<CancelBy> {};

TEST_P(TimeSetCancel, EndsWithinTwoTimeOutsAndItsLastLineSaysHowFarItCame) {
    TerminalSimulator terminal(registrytest::SimConfigWithSdkKeys());
    terminal.addTerminal(kAnsweringId, 8);
    const uint16_t port = terminal.listenTcp();
    // More silent terminals than the walk asks at once: uncancelled, the last of them would be
    // waited for after the first ones' time-out.
    const e2e::SilentTerminals silent(e2e::IdsFrom(101, 10));
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kAnsweringId, kFamilyTalonis, 8, port, kImageTerminalOffline));
        ASSERT_TRUE(silent.Store());
    }));
    CMainFrame& frame = driver.Frame();
    ASSERT_TRUE(driver.ClickDeviceNode(frame.DevicePane()->Logic().DeviceTree().Root()->text));
    CDeviceWalk::SetParallel(4);

    // Once the pop-up has shown for a moment, the user cancels; what it showed last is kept.
    CProgressPopupDlg* popup = frame.Popups()->ProgressPopup();
    QString lastProgress;
    bool cancelled = false;
    QElapsedTimer shown;
    qint64 cancelledAt = -1;
    QElapsedTimer clock;
    LoopGapWatch watch({}, 2, [&] {
        if (!popup->isVisible()) {
            return;
        }
        lastProgress = popup->TextControl()->text();
        if (cancelled) {
            return;
        }
        if (!shown.isValid()) {
            shown.start();
            return;
        }
        if (shown.elapsed() < 500) {
            return;
        }
        auto* button = popup->findChild<QPushButton*>(QStringLiteral("1493"));
        driver.Screenshot(popup, QStringLiteral("time-set-progress"));
        if (GetParam() == CancelBy::Escape) {
            QTest::keyClick(popup, Qt::Key_Escape);
        } else {
            ASSERT_NE(button, nullptr);
            EXPECT_TRUE(button->isVisible() && button->isEnabled()) << "the pop-up offers no cancel";
            QTest::mouseClick(button, Qt::LeftButton);
        }
        cancelled = true;
        cancelledAt = clock.elapsed();
    });
    driver.prompter.messages.clear();
    clock.start();
    frame.DevicePane()->OnMenuCommand(ID_TIME_OF_SELECTED);
    const qint64 tookMs = clock.elapsed();
    CDeviceWalk::SetParallel(32);
    std::fprintf(stderr, "time set: %lld ms, cancelled at %lld ms\n", static_cast<long long>(tookMs),
                 static_cast<long long>(cancelledAt));
    ASSERT_TRUE(cancelled) << "the time set ended before it could be cancelled";
    EXPECT_LT(watch.LongestGapMs(), kLoopGapLimitMs);
    EXPECT_LT(tookMs, 2 * kReplyTimeoutMs) << "the devices not yet asked were waited for";

    // The last line says it was cancelled, with the count of the progress it showed last.
    const QString last = LastCommandOutcome();
    std::fprintf(stderr, "last progress: %s\nlast line: %s\n", qPrintable(lastProgress), qPrintable(last));
    EXPECT_TRUE(last.contains(QStringLiteral("취소"))) << last.toStdString();
    const auto [shownDone, shownTotal] = e2e::ProgressCount(lastProgress);
    const auto [saidDone, saidTotal] = e2e::ProgressCount(last);
    EXPECT_EQ(shownTotal, 11) << lastProgress.toStdString();
    EXPECT_EQ(saidTotal, shownTotal) << last.toStdString();
    EXPECT_GE(saidDone, shownDone);
    EXPECT_LT(saidDone, saidTotal);
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

INSTANTIATE_TEST_SUITE_P(ProgramWalkEnd, TimeSetCancel, ::testing::Values(CancelBy::Escape, CancelBy::Button),
                         [](const auto& info) {
                             return std::string(info.param == CancelBy::Escape ? "Escape" : "Button");
                         });

// "상태 확인" of the tree's root over silent terminals, two asked at a time, cancelled with the device
// pane's "취소" while the first two are waited for: the last line in the status bar says that the
// check was cancelled and how many it asked of how many, the count of its progress line.
TEST(ProgramWalkEnd, ACancelledStatusCheckEndsWithItsCancelledLine) {
    const e2e::SilentTerminals silent(e2e::IdsFrom(101, 6));
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] { ASSERT_TRUE(silent.Store()); }));
    CMainFrame& frame = driver.Frame();
    ASSERT_TRUE(driver.ClickDeviceNode(frame.DevicePane()->Logic().DeviceTree().Root()->text));
    CDeviceWalk::SetParallel(2);
    QString lastProgress;
    bool clicked = false;
    QElapsedTimer shown;
    LoopGapWatch watch({}, 2, [&] {
        auto* line = frame.DevicePane()->findChild<QLabel*>(QStringLiteral("WalkProgress"));
        auto* cancel = frame.DevicePane()->findChild<QPushButton*>(QStringLiteral("WalkCancel"));
        if (line != nullptr && line->isVisible()) {
            lastProgress = line->text();
        }
        if (clicked || cancel == nullptr || !cancel->isVisible() || !cancel->isEnabled()) {
            return;
        }
        if (!shown.isValid()) {
            shown.start();
        } else if (shown.elapsed() > 300) {
            QTest::mouseClick(cancel, Qt::LeftButton);
            clicked = true;
        }
    });
    frame.DevicePane()->OnMenuCommand(ID_STATUS_SELECTED);
    CDeviceWalk::SetParallel(32);
    ASSERT_TRUE(clicked);
    const QString last = frame.findChild<QLabel*>(QStringLiteral("StatusText"))->text();
    std::fprintf(stderr, "progress: %s\nlast line: %s\n", qPrintable(lastProgress), qPrintable(last));
    EXPECT_TRUE(last.contains(QStringLiteral("취소"))) << last.toStdString();
    EXPECT_EQ(e2e::ProgressCount(last).second, e2e::ProgressCount(lastProgress).second) << last.toStdString();
    EXPECT_EQ(e2e::ProgressCount(last).second, 6);
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// "상태 확인" of the tree's root over three silent terminals and a silent controller with a reader
// under it, as an earlier run stored them: the walk's progress and its last line count the same five
// devices (the controller, which has a reader under it, is asked after the others, not beside them).
TEST(ProgramWalkEnd, TheStatusCheckProgressCountsTheDevicesItsLastLineCounts) {
    constexpr uint32_t kControllerId = 7;
    const e2e::SilentTerminals silent(e2e::IdsFrom(101, 3));
    auto controller = portavia::sim::QlacSim::Create();
    controller->With([](auto&, auto& faults) { return faults.silent = true; });
    const auto deviceOnController = [&](uint32_t id, int family) {
        CDeviceRecord record;
        record.nDeviceID = id;
        record.nDeviceType = 6;
        record.nProtocol = family;
        record.nCommType = kLinkTcp;
        record.nIPAddr = inet_addr("127.0.0.1");
        record.nIPPort = uint16_t(controller->Port());
        record.nStatus = kImageControllerConnected;
        record.bNew = 1;
        return record;
    };
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(silent.Store());
        CDeviceRecord head = deviceOnController(kControllerId, kFamilyQLACon);
        head.nReader1ID = 21;
        ASSERT_EQ(InsertLocalDevice(&head), 1);
        CDeviceRecord reader = deviceOnController(21, kFamilyModuleReader);
        reader.bHasParent = kControllerId;
        ASSERT_EQ(InsertLocalDevice(&reader), 1);
    }));
    CMainFrame& frame = driver.Frame();
    ASSERT_TRUE(driver.ClickDeviceNode(frame.DevicePane()->Logic().DeviceTree().Root()->text));
    QString lastProgress;
    LoopGapWatch watch({}, 2, [&] {
        auto* line = frame.DevicePane()->findChild<QLabel*>(QStringLiteral("WalkProgress"));
        if (line != nullptr && line->isVisible()) {
            lastProgress = line->text();
        }
    });
    frame.DevicePane()->OnMenuCommand(ID_STATUS_SELECTED);
    const QString last = frame.findChild<QLabel*>(QStringLiteral("StatusText"))->text();
    std::fprintf(stderr, "progress: %s\nlast line: %s\n", qPrintable(lastProgress), qPrintable(last));
    // "상태 확인: 장치 m대 중 k대 완료": m is the count the progress showed.
    const QRegularExpressionMatch said =
        QRegularExpression(QStringLiteral("(\\d+)대 중 (\\d+)대")).match(last);
    ASSERT_TRUE(said.hasMatch()) << last.toStdString();
    EXPECT_EQ(said.captured(1).toInt(), 5) << last.toStdString();
    EXPECT_EQ(e2e::ProgressCount(lastProgress).second, said.captured(1).toInt())
        << lastProgress.toStdString();
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// "모든 장치에 전송" of the access pane over one terminal that answers and ten that never do, each
// connected in a device step of its own in turn: the progress pop-up's cancel button, pressed during
// the step of the second, ends the send after that step, and the result's last line says so.
TEST(ProgramWalkEnd, TheRuleSendCancelledFromItsPopupStopsAfterTheDeviceItWaitsFor) {
    constexpr int kSendTask = 181; // "모든 장치에 전송"
    TerminalSimulator terminal(registrytest::SimConfigWithSdkKeys());
    terminal.addTerminal(1, 8);
    const uint16_t port = terminal.listenTcp();
    const e2e::SilentTerminals silent(e2e::IdsFrom(101, 10));
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(e2e::StoreLoopbackDevice(1, kFamilyTalonis, 8, port, kImageTerminalOffline));
        ASSERT_TRUE(silent.Store());
    }));
    CMainFrame& frame = driver.Frame();
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_ACCESS)); // the classic model's question is closed
    ASSERT_TRUE(driver.WaitForModalSteps());
    QStringList lines;
    driver.OnNextModal([&](QWidget* dialog) {
        auto* shown = qobject_cast<CTransferResultDlg*>(dialog);
        ASSERT_NE(shown, nullptr);
        lines = shown->m_strResult.split(QLatin1Char('\n'));
        dialog->close();
    });

    CProgressPopupDlg* popup = frame.Popups()->ProgressPopup();
    bool cancelled = false;
    QElapsedTimer shown;
    LoopGapWatch watch({}, 2, [&] {
        if (cancelled || !popup->isVisible()) {
            return;
        }
        if (!shown.isValid()) {
            shown.start();
        } else if (shown.elapsed() > 1000) { // the second device's step waits for its time-out
            driver.Screenshot(popup, QStringLiteral("rule-send-cancel"));
            QTest::mouseClick(popup->findChild<QPushButton*>(QStringLiteral("1493")), Qt::LeftButton);
            cancelled = true;
        }
    });
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(driver.ClickTask(kSendTask));
    ASSERT_TRUE(driver.WaitForModalSteps(60000));
    const qint64 sendMs = clock.elapsed();
    std::fprintf(stderr, "rule send: %lld ms\n", static_cast<long long>(sendMs));
    ASSERT_TRUE(cancelled);
    EXPECT_LT(watch.LongestGapMs(), kLoopGapLimitMs);
    EXPECT_LT(sendMs, 2 * kReplyTimeoutMs) << "the devices after the cancel were connected";
    ASSERT_EQ(lines.size(), 12) << lines.join(QLatin1Char('\n')).toStdString();
    const QString last = lines.back();
    EXPECT_TRUE(last.contains(QStringLiteral("취소"))) << last.toStdString();
    const auto [visited, total] = e2e::ProgressCount(last);
    EXPECT_EQ(total, 11) << last.toStdString();
    EXPECT_EQ(visited, 2) << last.toStdString();
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// "체크된 사용자를 장치에 전송" to a terminal that answers and three that never do: the progress
// pop-up's cancel button, pressed while the first terminal takes the users, ends the send before the
// silent ones are connected, and the result's last line says so.
TEST(ProgramWalkEnd, TheUserSendCancelledFromItsPopupLeavesTheDevicesAfterIt) {
    constexpr int kSendCheckedTask = 174; // "체크된 사용자를 장치에 전송"
    TerminalSimulator terminal(registrytest::SimConfigWithSdkKeys());
    terminal.addTerminal(11, 8);
    const uint16_t port = terminal.listenTcp();
    const e2e::SilentTerminals silent(e2e::IdsFrom(21, 3));
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(e2e::StoreLoopbackDevice(11, kFamilyTalonis, 8, port, kImageTerminalOffline));
        ASSERT_TRUE(silent.Store());
        for (uint32_t id = 1; id <= 40; ++id) {
            auto user = std::make_unique<CUserData>();
            user->nUserID = id;
            user->strUserName = QStringLiteral("사용자 %1").arg(id);
            ASSERT_EQ(g_UserListLogic.InsertUser(user.get()), 1);
            user.release(); // the list holds it
        }
    }));
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_USERS));
    ASSERT_TRUE(
        ProgramDriver::ClickButton(driver.Frame().findChild<QWidget*>(QStringLiteral("CUserCheckDlg")),
                                   QStringLiteral("1247"))); // "모두 체크"
    driver.OnNextModal([&](QWidget* dialog) {
        auto* choice = qobject_cast<CDeviceSelectDlg*>(dialog);
        ASSERT_NE(choice, nullptr);
        for (uint32_t id : {11u, 21u, 22u, 23u}) {
            choice->Tree().Click(choice->Tree().FindDevice(id));
        }
        choice->OkButton()->click();
    });
    QString result;
    driver.OnNextModal([&](QWidget* dialog) {
        auto* shown = qobject_cast<CTransferResultDlg*>(dialog);
        ASSERT_NE(shown, nullptr);
        result = shown->ResultEdit()->toPlainText();
        driver.Screenshot(dialog, QStringLiteral("user-send-cancelled"));
        shown->accept();
    });
    CProgressPopupDlg* popup = driver.Frame().Popups()->ProgressPopup();
    bool cancelled = false;
    LoopGapWatch watch({}, 2, [&] {
        if (!cancelled && popup->isVisible()) {
            QTest::mouseClick(popup->findChild<QPushButton*>(QStringLiteral("1493")), Qt::LeftButton);
            cancelled = true;
        }
    });
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(driver.ClickTask(kSendCheckedTask));
    ASSERT_TRUE(driver.WaitForModalSteps(60000));
    const qint64 sendMs = clock.elapsed();
    std::fprintf(stderr, "user send: %lld ms\n%s\n", static_cast<long long>(sendMs), qPrintable(result));
    ASSERT_TRUE(cancelled);
    EXPECT_LT(watch.LongestGapMs(), kLoopGapLimitMs);
    EXPECT_LT(sendMs, kReplyTimeoutMs) << "a silent terminal was connected after the cancel";
    const QStringList lines = result.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.back().contains(QStringLiteral("취소"))) << result.toStdString();
    const auto [visited, total] = e2e::ProgressCount(lines.back());
    EXPECT_EQ(visited, 1) << lines.back().toStdString();
    EXPECT_EQ(total, 4) << lines.back().toStdString();
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// The installation of the issue: forty terminals stored by an earlier run, thirty that answer (one
// simulator each) and ten that take the link and never answer.
struct FortyTerminals {
    std::vector<std::unique_ptr<TerminalSimulator>> sims;
    e2e::SilentTerminals silent{e2e::IdsFrom(101, 10)};
    std::vector<std::pair<uint32_t, uint16_t>> answering;

    FortyTerminals() {
        for (uint32_t id = 1; id <= 30; ++id) {
            auto sim = std::make_unique<TerminalSimulator>(registrytest::SimConfigWithSdkKeys());
            sim->addTerminal(id, 8);
            answering.emplace_back(id, sim->listenTcp());
            sims.push_back(std::move(sim));
        }
    }
    void Store() const {
        for (const auto& [id, port] : answering) {
            ASSERT_TRUE(e2e::StoreLoopbackDevice(id, kFamilyTalonis, 8, port, kImageTerminalOffline));
        }
        ASSERT_TRUE(silent.Store());
    }
};

TEST(ProgramWalkEnd, TheEndOfAReloadOfFortyDevicesKeepsTheWindowAnswering) {
    FortyTerminals site;
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] { site.Store(); }));
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_DEVICES));
    // The user had chosen an answering terminal before the reload.
    const std::function<CTreeNode*(CTreeNode*)> find = [&](CTreeNode* node) -> CTreeNode* {
        if (!node->HasChildren() && node->data == 1) {
            return node;
        }
        for (const auto& child : node->children) {
            if (CTreeNode* found = find(child.get())) {
                return found;
            }
        }
        return nullptr;
    };
    CTreeNode* chosen = find(driver.Frame().DevicePane()->Logic().DeviceTree().Root());
    ASSERT_NE(chosen, nullptr);
    ASSERT_TRUE(driver.ClickDeviceNode(chosen->text));
    ProgramDriver::Pump(500);

    // From the click until a moment after the command has returned: the walk, the application of
    // what it read (the trees, the zones, the door list) and the outcome line, all of it.
    bool commandDone = false;
    QElapsedTimer afterDone;
    LoopGapWatch watch([&] { return !commandDone || afterDone.elapsed() < 300; }, 2);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(driver.ClickTask(kRefreshTask));
    commandDone = true;
    afterDone.start();
    const qint64 refreshMs = clock.elapsed();
    ProgramDriver::Pump(400);
    const qint64 gapMs = watch.LongestGapMs();
    std::fprintf(stderr, "reload of forty: %lld ms, longest pause %lld ms\n",
                 static_cast<long long>(refreshMs), static_cast<long long>(gapMs));
    EXPECT_LT(gapMs, kLoopGapLimitMs) << "the window stood still while the walk's results were applied";
    EXPECT_LT(refreshMs, 2 * kReplyTimeoutMs);
    int connected = 0;
    for (const auto& [id, port] : site.answering) {
        const CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(id));
        connected += record != nullptr && record->nStatus == kImageTerminalConnected ? 1 : 0;
    }
    EXPECT_EQ(connected, 30);
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace walkendtest
