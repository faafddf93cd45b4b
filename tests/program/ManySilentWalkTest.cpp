// Walks over many devices that take the link and never answer, in the program as it ships: "시간
// 설정" and "상태 확인" of the tree's root over seventy silent terminals (each on a TCP link of its
// own) beside one that answers end within two reply time-outs however many of them are silent, with
// a last line that counts the devices as the progress did; and "체크된 사용자를 장치에 전송" to
// seventeen silent terminals behind the server program ends within the time one of them takes alone,
// with a failure line for each in the registry's order; "상태 확인" and "시간 설정" over ten silent
// terminals behind the server program and one that answers end within two server time-outs, and a
// cancel of them starts no other terminal; "다른 장치에 적용" of a terminal's set-up page over seventy
// silent terminals and two that answer waits for the silent ones once, together; and the start-up's
// walk of a later run reaches the terminals behind the server at the address the earlier run saved.
#include "ProgramDriver.h"
#include "ServerSetup.h"

#include "../frame/RegistryTestSupport.h"
#include "../sdk/server/ServerTestSupport.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/PortaviaApp.h"
#include "devconfig/ui/TalonisInfoView.h"
#include "devconfig/ui/TalonisSetupView.h"
#include "frame/CommandOutcome.h"
#include "frame/DeviceCommands.h"
#include "frame/DeviceRegistry.h"
#include "frame/DeviceTree.h"
#include "frame/DeviceWalk.h"
#include "frame/FrameIds.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/DeviceTreeModel.h"
#include "frame/ui/DeviceSelectDlg.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/PopupController.h"
#include "frame/ui/PopupDialogs.h"
#include "frame/ui/TransferResultDlg.h"
#include "server/ServerSimulator.h"
#include "terminal/TerminalControlCommands.h"
#include "terminal/TerminalSimulator.h"
#include "tests/common/LoopGapWatch.h"
#include "users/UserData.h"
#include "users/UserListLogic.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTextEdit>
#include <QTreeView>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <vector>

namespace manysilentwalktest {

using e2e::ProgramDriver;
using portavia::sim::ServerSimulator;
using portavia::sim::SimTerminal;
using portavia::sim::TerminalControlState;
using portavia::sim::TerminalSimulator;

// The reply time-outs of a TCP link and of a server link (the SDK's defaults).
constexpr qint64 kReplyTimeoutMs = 4000;
constexpr qint64 kServerTimeoutMs = 6000;
constexpr uint32_t kAnsweringId = 12;
// More silent terminals than twice the 32 lines the walk used to ask at once: asked 32 at a time,
// the last of them would be waited for after two others' time-outs.
constexpr uint32_t kSilentCount = 70;
constexpr int kSendCheckedTask = 174; // "체크된 사용자를 장치에 전송"
constexpr int kSendDoneText = 2156;

// "m대 중 k대" of a finished walk's last line: m and k, or {-1, -1}.
std::pair<int, int> CountOf(const QString& line) {
    const QRegularExpressionMatch said =
        QRegularExpression(QStringLiteral("(\\d+)대 중 (\\d+)대")).match(line);
    return said.hasMatch() ? std::pair(said.captured(1).toInt(), said.captured(2).toInt())
                           : std::pair(-1, -1);
}

// A walk started from the device pane's root, with the window watched: how long it took, the
// progress its pop-up or the pane's walk line showed last, its last line, the window's longest pause.
struct WalkRun {
    qint64 tookMs = 0;
    QString lastProgress;
    QString lastLine;
    qint64 longestGapMs = 0;
};

WalkRun WalkFromTheRoot(ProgramDriver& driver, int command, const char* name) {
    WalkRun run;
    CMainFrame& frame = driver.Frame();
    EXPECT_TRUE(driver.ClickDeviceNode(frame.DevicePane()->Logic().DeviceTree().Root()->text));
    CProgressPopupDlg* popup = frame.Popups()->ProgressPopup();
    LoopGapWatch watch({}, 2, [&] {
        if (popup->isVisible() && e2e::ProgressCount(popup->TextControl()->text()).second > 0) {
            run.lastProgress = popup->TextControl()->text();
        }
        auto* line = frame.DevicePane()->findChild<QLabel*>(QStringLiteral("WalkProgress"));
        if (line != nullptr && line->isVisible() && e2e::ProgressCount(line->text()).second > 0) {
            run.lastProgress = line->text();
        }
    });
    driver.prompter.messages.clear();
    QElapsedTimer clock;
    clock.start();
    frame.DevicePane()->OnMenuCommand(command);
    run.tookMs = clock.elapsed();
    run.longestGapMs = watch.LongestGapMs();
    run.lastLine = command == ID_TIME_OF_SELECTED
                       ? LastCommandOutcome()
                       : frame.findChild<QLabel*>(QStringLiteral("StatusText"))->text();
    std::fprintf(stderr, "%s: %lld ms\nlast progress: %s\nlast line: %s\n", name,
                 static_cast<long long>(run.tookMs), qPrintable(run.lastProgress), qPrintable(run.lastLine));
    return run;
}

struct WalkCase {
    const char* name;
    int command;
    int connected; // what the last line counts as done: the answering terminal
};

class ManySilentTerminals : public ::testing::TestWithParam<WalkCase> {};

// The walk over the root asks every terminal at once: the seventy silent ones cost one reply
// time-out together, not one per 32 of them; the window answers throughout, and the last line counts
// the seventy-one devices the progress counted.
TEST_P(ManySilentTerminals, TheWalkEndsWithinTwoTimeOutsAndItsLastLineCountsEveryDevice) {
    TerminalSimulator terminal(registrytest::SimConfigWithSdkKeys());
    terminal.addTerminal(kAnsweringId, 8);
    const uint16_t port = terminal.listenTcp();
    const e2e::SilentTerminals silent(e2e::IdsFrom(101, kSilentCount));
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kAnsweringId, kFamilyTalonis, 8, port, kImageTerminalOffline));
        ASSERT_TRUE(silent.Store());
    }));
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return driver.Frame().StartupLoadDone(); }, 60000));
    const WalkRun run = WalkFromTheRoot(driver, GetParam().command, GetParam().name);
    const qint64 tookMs = run.tookMs;
    const QString& last = run.lastLine;
    const QString& lastProgress = run.lastProgress;
    EXPECT_LT(tookMs, 2 * kReplyTimeoutMs) << "the silent terminals were waited for in turns";
    EXPECT_LT(run.longestGapMs, kLoopGapLimitMs);

    const int total = int(kSilentCount) + 1;
    EXPECT_EQ(e2e::ProgressCount(lastProgress).second, total) << lastProgress.toStdString();
    EXPECT_EQ(CountOf(last), std::pair(total, GetParam().connected)) << last.toStdString();
    EXPECT_FALSE(last.contains(QStringLiteral("취소"))) << last.toStdString();
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

INSTANTIATE_TEST_SUITE_P(ProgramManySilent, ManySilentTerminals,
                         ::testing::Values(WalkCase{"time set", ID_TIME_OF_SELECTED, 1},
                                           WalkCase{"status check", ID_STATUS_SELECTED, 1}),
                         [](const auto& info) {
                             return std::string(info.param.command == ID_TIME_OF_SELECTED ? "TimeSet"
                                                                                          : "StatusCheck");
                         });

// Seventeen terminals behind the server program that take every relayed request and answer none, and
// one that answers: each silent one costs its relay worker two server time-outs (its disable is
// tried again once); all are served at once, so the send ends within the time of one of them (eight
// at a time, it took three times that). Every terminal has its line, in the registry's order, and
// no silent one is reported as served.
TEST(ProgramManySilent, TheUserSendToManySilentTerminalsBehindTheServerEndsWithinOneDevicesTime) {
    constexpr uint32_t kAnsweringRelayId = 218;
    e2e::ServerSetup terminals(e2e::IdsFrom(201, 18), {kAnsweringRelayId});
    const std::vector<uint32_t>& relayIds = terminals.Ids();

    ProgramDriver driver;
    ASSERT_TRUE(driver.PrepareEarlierRun([&] {
        ASSERT_TRUE(terminals.Store());
        for (uint32_t id = 1; id <= 3; ++id) {
            auto user = std::make_unique<CUserData>();
            user->nUserID = id;
            user->strUserName = QStringLiteral("사용자 %1").arg(id);
            ASSERT_EQ(g_UserListLogic.InsertUser(user.get()), 1);
            user.release(); // the list holds it
        }
    }));
    terminals.NameCredentials(driver);
    ASSERT_TRUE(driver.Start());
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return driver.Frame().StartupLoadDone(); }, 60000));
    terminals.PointProgramAtServer();

    // Every user checked, every terminal chosen; the result dialog's text is kept.
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_USERS));
    ASSERT_TRUE(
        ProgramDriver::ClickButton(driver.Frame().findChild<QWidget*>(QStringLiteral("CUserCheckDlg")),
                                   QStringLiteral("1247"))); // "모두 체크"
    bool walking = false;
    QString result;
    driver.OnNextModal([&relayIds, &walking](QWidget* dialog) {
        auto* choice = qobject_cast<CDeviceSelectDlg*>(dialog);
        ASSERT_NE(choice, nullptr);
        for (uint32_t id : relayIds) {
            const QModelIndex item = choice->Tree().FindDevice(id);
            ASSERT_TRUE(item.isValid()) << id;
            choice->Tree().Click(item);
        }
        choice->OkButton()->click();
        walking = true;
    });
    QElapsedTimer clock;
    qint64 sendMs = -1;
    driver.OnNextModal([&](QWidget* dialog) {
        sendMs = clock.elapsed();
        auto* shown = qobject_cast<CTransferResultDlg*>(dialog);
        ASSERT_NE(shown, nullptr);
        result = shown->ResultEdit()->toPlainText();
        shown->accept();
    });
    LoopGapWatch watch([&] { return walking && result.isEmpty(); }, 2);
    clock.start();
    ASSERT_TRUE(driver.ClickTask(kSendCheckedTask));
    ASSERT_TRUE(driver.WaitForModalSteps(120000));
    std::fprintf(stderr, "relay send: %lld ms\n%s\n", static_cast<long long>(sendMs), qPrintable(result));
    ASSERT_GE(sendMs, 0) << "no result was shown";
    EXPECT_LT(sendMs, 3 * kServerTimeoutMs) << "the silent terminals were waited for in waves";
    EXPECT_LT(watch.LongestGapMs(), kLoopGapLimitMs);

    // One line per terminal, in the registry's order; the answering one took the users.
    const QStringList lines = result.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), qsizetype(relayIds.size())) << result.toStdString();
    for (size_t i = 0; i < relayIds.size(); ++i) {
        const QString& line = lines[qsizetype(i)];
        EXPECT_TRUE(line.contains(QStringLiteral("[ID:%1]").arg(relayIds[i]))) << line.toStdString();
        EXPECT_EQ(line.contains(LoadString(kSendDoneText)), relayIds[i] == kAnsweringRelayId)
            << line.toStdString();
    }
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// Ten terminals behind the server program that never answer and one that does: "상태 확인" and
// "시간 설정" of the tree's root ask them all at once, each on a server connection of its own, so the
// walk ends within two server time-outs (one after the other it took ten). The answering terminal is
// connected as a selection connects it (its system information read, its state image), its clock
// set by "시간 설정" alone (the status walk leaves the clocks of terminals behind the server alone);
// no silent one shows another's answer; the last line counts the devices the progress counted; and
// a selection of the answering terminal afterwards goes through the program's own server connection
// as before.
struct ServerWalkCase {
    int command;
    bool clockSet;  // the answering terminal's clock set by the walk
    bool treeShows; // the tree's images follow the walk
};

class ManySilentTerminalsBehindTheServer : public ::testing::TestWithParam<ServerWalkCase> {};

TEST_P(ManySilentTerminalsBehindTheServer, TheWalkEndsWithinTwoServerTimeOuts) {
    constexpr uint32_t kAnsweringRelayId = 312;
    constexpr uint32_t kSilentRelayCount = 10;
    std::vector<uint32_t> ids = e2e::IdsFrom(301, kSilentRelayCount);
    ids.push_back(kAnsweringRelayId);
    e2e::ServerSetup terminals(ids, {kAnsweringRelayId});
    ProgramDriver driver;
    ASSERT_TRUE(driver.PrepareEarlierRun([&] {
        ASSERT_TRUE(terminals.Store());
    }));
    terminals.NameCredentials(driver);
    ASSERT_TRUE(driver.Start());
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return driver.Frame().StartupLoadDone(); }, 60000));
    terminals.PointProgramAtServer();
    theApp.SyncTime = 1; // a status walk sets the clocks it may
    const WalkRun run = WalkFromTheRoot(driver, GetParam().command, "server walk");
    CMainFrame& frame = driver.Frame();
    const qint64 tookMs = run.tookMs;
    const QString& last = run.lastLine;
    const QString& lastProgress = run.lastProgress;
    EXPECT_LT(tookMs, 2 * kServerTimeoutMs) << "the silent terminals were waited for in turns";
    EXPECT_LT(run.longestGapMs, kLoopGapLimitMs);
    EXPECT_EQ(e2e::ProgressCount(lastProgress).second, int(ids.size())) << lastProgress.toStdString();
    EXPECT_EQ(CountOf(last), std::pair(int(ids.size()), 1)) << last.toStdString();
    EXPECT_FALSE(last.contains(QStringLiteral("취소"))) << last.toStdString();

    // The answering terminal as its connect leaves it; the silent ones not connected.
    const CDeviceRecord* answering = g_DeviceMap.FindById(int(kAnsweringRelayId));
    ASSERT_NE(answering, nullptr);
    EXPECT_EQ(answering->nStatus, kImageServerTerminalConnected);
    EXPECT_EQ(answering->nDeviceType, 8) << "its system information names the model it was stored as";
    const CTalonisConfig* config = g_TalonisConfigCache.FindById(int(kAnsweringRelayId));
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->bSysInfoLoaded, 1);
    EXPECT_EQ(terminals.Terminals().with(kAnsweringRelayId,
                                     [](SimTerminal& t) { return t.state<TerminalControlState>().clockSet; }),
              GetParam().clockSet);
    for (uint32_t id : ids) {
        const CDeviceRecord* record = g_DeviceMap.FindById(int(id));
        ASSERT_NE(record, nullptr);
        const CTreeNode* node = e2e::DeviceNode(frame, id);
        ASSERT_NE(node, nullptr);
        const int expected =
            id == kAnsweringRelayId ? kImageServerTerminalConnected : kImageServerTerminalOffline;
        EXPECT_EQ(record->nStatus, expected) << id;
        EXPECT_EQ(record->nDeviceType, 8) << id;
        if (GetParam().treeShows) {
            EXPECT_EQ(node->image, expected) << id;
        }
    }

    // A selection afterwards: through the program's server connection, which stays open.
    const int serverLink = theApp.m_hServer;
    ASSERT_NE(serverLink, -1);
    QTreeView* view = frame.DevicePane()->DeviceTreeView();
    view->expandAll();
    const QModelIndex index =
        static_cast<CDeviceTreeModel*>(view->model())->IndexOf(e2e::DeviceNode(frame, kAnsweringRelayId));
    ASSERT_TRUE(index.isValid());
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    ASSERT_TRUE(ProgramDriver::WaitUntil(
        [&] { return theApp.WindowCurrentDevice().nDeviceID == kAnsweringRelayId; }));
    EXPECT_EQ(theApp.m_hServer, serverLink);
    EXPECT_EQ(answering->hSdk, serverLink);
    EXPECT_EQ(answering->nStatus, kImageServerTerminalConnected);
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

INSTANTIATE_TEST_SUITE_P(ProgramManySilent, ManySilentTerminalsBehindTheServer,
                         ::testing::Values(ServerWalkCase{ID_TIME_OF_SELECTED, true, false},
                                           ServerWalkCase{ID_STATUS_SELECTED, false, true}),
                         [](const auto& info) {
                             return std::string(info.param.command == ID_TIME_OF_SELECTED ? "TimeSet"
                                                                                          : "StatusCheck");
                         });

// The progress pop-up's "취소" during "상태 확인" or "시간 설정" of the root over six silent terminals
// behind the server program, asked two at a time: no other terminal is asked after the press (the
// server relayed nothing to them), the walk waits for the two being asked only, and the last line
// says it was cancelled with the count of the two done, as the progress counted them.
class CancelledWalkBehindTheServer : public ::testing::TestWithParam<int> {};

TEST_P(CancelledWalkBehindTheServer, AsksNoOtherTerminalAndCountsTheDoneOnes) {
    constexpr uint32_t kCount = 6;
    constexpr int kAskedAtOnce = 2;
    const std::vector<uint32_t> ids = e2e::IdsFrom(401, kCount);
    e2e::ServerSetup terminals(ids);
    ProgramDriver driver;
    ASSERT_TRUE(driver.PrepareEarlierRun([&] {
        ASSERT_TRUE(terminals.Store());
    }));
    terminals.NameCredentials(driver);
    ASSERT_TRUE(driver.Start());
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return driver.Frame().StartupLoadDone(); }, 60000));
    terminals.PointProgramAtServer();
    CMainFrame& frame = driver.Frame();
    ASSERT_TRUE(driver.ClickDeviceNode(frame.DevicePane()->Logic().DeviceTree().Root()->text));

    // A moment after the walk shows its cancel button (the pop-up's, or the one beside the pane's
    // walk line), the user presses it; the progress it showed last is kept.
    CProgressPopupDlg* popup = frame.Popups()->ProgressPopup();
    QString lastProgress;
    bool cancelled = false;
    QElapsedTimer shown;
    LoopGapWatch watch(
        [] { return CDeviceWalk::Running(); }, 2,
        [&] {
            if (!CDeviceWalk::Running()) {
                return;
            }
            auto* line = frame.DevicePane()->findChild<QLabel*>(QStringLiteral("WalkProgress"));
            if (popup->isVisible() && e2e::ProgressCount(popup->TextControl()->text()).second > 0) {
                lastProgress = popup->TextControl()->text();
            } else if (line != nullptr && line->isVisible() && e2e::ProgressCount(line->text()).second > 0) {
                lastProgress = line->text();
            }
            QPushButton* button =
                popup->isVisible() ? popup->findChild<QPushButton*>(QStringLiteral("1493")) : nullptr;
            if (button == nullptr || !button->isVisible() || !button->isEnabled()) {
                button = frame.DevicePane()->findChild<QPushButton*>(QStringLiteral("WalkCancel"));
            }
            if (cancelled || button == nullptr || !button->isVisible() || !button->isEnabled()) {
                return;
            }
            if (!shown.isValid()) {
                shown.start();
            } else if (shown.elapsed() >= 500) {
                QTest::mouseClick(button, Qt::LeftButton);
                cancelled = true;
            }
        });
    CDeviceWalk::SetParallel(kAskedAtOnce);
    QElapsedTimer clock;
    clock.start();
    frame.DevicePane()->OnMenuCommand(GetParam());
    const qint64 tookMs = clock.elapsed();
    CDeviceWalk::SetParallel(0);
    const QString last = GetParam() == ID_TIME_OF_SELECTED
                             ? LastCommandOutcome()
                             : frame.findChild<QLabel*>(QStringLiteral("StatusText"))->text();
    std::fprintf(stderr, "cancelled server walk: %lld ms\nlast progress: %s\nlast line: %s\n",
                 static_cast<long long>(tookMs), qPrintable(lastProgress), qPrintable(last));
    ASSERT_TRUE(cancelled) << "the walk ended before its cancel button could be pressed";
    EXPECT_LT(tookMs, 2 * kServerTimeoutMs) << "more than the two being asked were waited for";
    EXPECT_LT(watch.LongestGapMs(), kLoopGapLimitMs);

    std::set<uint32_t> asked;
    for (const auto& [id, command] : terminals.Server().relayed()) {
        asked.insert(id);
    }
    EXPECT_EQ(asked.size(), size_t(kAskedAtOnce)) << "a terminal was asked after the cancel";
    EXPECT_TRUE(last.contains(QStringLiteral("취소"))) << last.toStdString();
    EXPECT_TRUE(last.contains(QStringLiteral("(%1/%2 ").arg(kAskedAtOnce).arg(kCount))) << last.toStdString();
    // The progress counted the same devices (its last count may not have been painted yet).
    EXPECT_EQ(e2e::ProgressCount(lastProgress).second, int(kCount)) << lastProgress.toStdString();
    EXPECT_LE(e2e::ProgressCount(lastProgress).first, kAskedAtOnce) << lastProgress.toStdString();
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

INSTANTIATE_TEST_SUITE_P(ProgramManySilent, CancelledWalkBehindTheServer,
                         ::testing::Values(ID_TIME_OF_SELECTED, ID_STATUS_SELECTED), [](const auto& info) {
                             return std::string(info.param == ID_TIME_OF_SELECTED ? "TimeSet"
                                                                                  : "StatusCheck");
                         });

// The start-up's walk of a run after the one that saved the server program's address (the server
// connection dialog's 저장): the ten silent terminals behind the server and the one that answers are
// asked at once through the saved address: the last of them is asked before the first one's time-out
// has run, and the walk ends with the answering terminal connected (the window's pauses at login are
// LoginPauseTest's).
TEST(ProgramManySilent, TheStartupWalkReachesTheTerminalsBehindTheServerAtTheSavedAddress) {
    constexpr uint32_t kAnsweringRelayId = 512;
    std::vector<uint32_t> ids = e2e::IdsFrom(501, 10);
    ids.push_back(kAnsweringRelayId);
    e2e::ServerSetup terminals(ids, {kAnsweringRelayId});
    ProgramDriver driver;
    ASSERT_TRUE(driver.PrepareEarlierRun([&] {
        ASSERT_TRUE(terminals.Store());
        terminals.PointProgramAtServer();
        ASSERT_EQ(theApp.SaveServerAddress(), 1);
    }));
    // A new process: nothing of the earlier run's address is left in memory.
    theApp.ServerIP = 0;
    theApp.ServerPort = 0;
    terminals.NameCredentials(driver);
    // When the first terminal and the last one were asked through the server (the start-up's own work
    // before the walk, which a busy machine stretches, is left out).
    QElapsedTimer clock;
    qint64 firstAskedMs = -1;
    qint64 allAskedMs = -1;
    QTimer look;
    look.setInterval(5);
    QObject::connect(&look, &QTimer::timeout, [&] {
        std::set<uint32_t> asked;
        for (const auto& [id, command] : terminals.Server().relayed()) {
            asked.insert(id);
        }
        if (firstAskedMs < 0 && !asked.empty()) {
            firstAskedMs = clock.elapsed();
        }
        if (allAskedMs < 0 && asked.size() == ids.size()) {
            allAskedMs = clock.elapsed();
        }
    });
    clock.start();
    look.start();
    ASSERT_TRUE(driver.Start());
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return driver.Frame().StartupLoadDone(); }, 60000));
    look.stop();
    std::fprintf(stderr, "start-up walk behind the server: %lld ms after the login, all asked within %lld ms\n",
                 static_cast<long long>(driver.MsSinceLogin()), static_cast<long long>(allAskedMs - firstAskedMs));

    ASSERT_GE(firstAskedMs, 0);
    ASSERT_GE(allAskedMs, 0) << "a terminal was never asked";
    // Asked in turns, the later ones would be asked only after a time-out of the first ones.
    EXPECT_LT(allAskedMs - firstAskedMs, kServerTimeoutMs / 2) << "the silent terminals were waited for in turns";
    for (uint32_t id : ids) {
        const CDeviceRecord* record = g_DeviceMap.FindById(int(id));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->nStatus,
                  id == kAnsweringRelayId ? kImageServerTerminalConnected : kImageServerTerminalOffline)
            << id;
    }
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// "다른 장치에 적용" of the set-up page of a terminal with every device chosen (through the choice's
// root): two that answer and seventy silent ones. The silent ones are asked all at once whether they
// answer before the walk writes (not 32 at a time), so the walk ends within two reply time-outs; the
// answering ones are written and each silent one has its line.
TEST(ProgramManySilent, ApplyToOthersOverManySilentTerminalsWaitsForThemOnce) {
    constexpr uint32_t kPageId = 12;
    constexpr uint32_t kTargetId = 13;
    TerminalSimulator own(registrytest::SimConfigWithSdkKeys());
    TerminalSimulator others(registrytest::SimConfigWithSdkKeys());
    own.addTerminal(kPageId, 8);
    others.addTerminal(kTargetId, 8);
    const uint16_t ownPort = own.listenTcp();
    const uint16_t othersPort = others.listenTcp();
    const e2e::SilentTerminals silent(e2e::IdsFrom(101, kSilentCount));
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kPageId, kFamilyTalonis, 8, ownPort, kImageTerminalOffline));
        ASSERT_TRUE(
            e2e::StoreLoopbackDevice(kTargetId, kFamilyTalonis, 8, othersPort, kImageTerminalOffline));
        ASSERT_TRUE(silent.Store());
    }));
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return driver.Frame().StartupLoadDone(); }, 60000));
    CMainFrame& frame = driver.Frame();
    const CTreeNode* pageNode = e2e::DeviceNode(frame, kPageId);
    ASSERT_NE(pageNode, nullptr);
    ASSERT_TRUE(driver.ClickDeviceNode(pageNode->text));
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return frame.CurrentView() == kTalonisInfoView; }));
    QWidget* view = frame.View(kTalonisInfoView);
    auto* setup = view->findChild<CTalonisSetupView*>();
    auto* tabs = view->findChild<QTabWidget*>();
    ASSERT_NE(setup, nullptr);
    ASSERT_NE(tabs, nullptr);
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->widget(i) == setup || tabs->widget(i)->isAncestorOf(setup)) {
            tabs->setCurrentIndex(i);
        }
    }
    auto* pulse = ProgramDriver::Find<QLineEdit>(setup, QStringLiteral("ctl1012"));
    ASSERT_NE(pulse, nullptr);
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return pulse->isEnabled(); })) << "the page never read";
    ASSERT_TRUE(ProgramDriver::Type(setup, QStringLiteral("ctl1012"), QStringLiteral("4321")));

    QElapsedTimer clock;
    qint64 walkMs = -1;
    QString result;
    bool walking = false; // from OK in the choice to the results
    driver.OnNextModal([&](QWidget* dialog) {
        auto* choice = qobject_cast<CDeviceSelectDlg*>(dialog);
        ASSERT_NE(choice, nullptr);
        // Every device at once, through the root (one by one the choice stops at 32).
        ASSERT_TRUE(choice->Tree().Click(choice->Tree().RootIndex()));
        clock.start();
        walking = true;
        choice->OkButton()->click();
    });
    driver.OnNextModal([&](QWidget* dialog) {
        walkMs = clock.elapsed();
        walking = false;
        auto* shown = qobject_cast<CTransferResultDlg*>(dialog);
        ASSERT_NE(shown, nullptr);
        result = shown->ResultEdit()->toPlainText();
        shown->accept();
    });
    LoopGapWatch watch([&] { return walking; }, 2);
    auto* button = ProgramDriver::Find<QPushButton>(setup, QStringLiteral("ctl1051")); // "다른 장치에 적용"
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    driver.ForgetStatus();
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(driver.WaitForModalSteps(90000));
    std::fprintf(stderr, "apply to others: %lld ms\n", static_cast<long long>(walkMs));
    ASSERT_GE(walkMs, 0) << "no result was shown";
    EXPECT_LT(walkMs, 2 * kReplyTimeoutMs) << "the silent terminals were waited for in turns";
    EXPECT_LT(watch.LongestGapMs(), kLoopGapLimitMs);

    // A line per device: the two that answer written, the silent ones not reached.
    const QStringList lines = result.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), qsizetype(kSilentCount + 2)) << result.toStdString();
    int written = 0;
    int notReached = 0;
    for (const QString& line : lines) {
        written += line.contains(LoadString(4509)) ? 1 : 0;
        notReached += line.contains(LoadString(47102)) ? 1 : 0;
    }
    EXPECT_EQ(written, 2) << result.toStdString();
    EXPECT_EQ(notReached, int(kSilentCount)) << result.toStdString();
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace manysilentwalktest
