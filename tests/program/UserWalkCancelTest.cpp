// The user pane's walks over several devices in the program as it ships, cancelled from their
// progress pop-up: "체크된 사용자를 장치에 전송" to terminals behind the server program (the relay
// workers, here eight at a time) that take the link and never answer, and "체크된 사용자를 장치에서 삭제"
// over terminals reached directly of which all but the first never answer. Each ends soon after the
// cancel, asks no device after it, gives every device it left a line of its own, and its last line
// says it was cancelled with the count of devices its progress showed.
#include "ProgramDriver.h"
#include "SendSupport.h"

#include "CancelSupport.h"
#include "ServerSetup.h"

#include "../frame/RegistryTestSupport.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "frame/FrameIds.h"
#include "frame/ui/DeviceSelectDlg.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/PopupDialogs.h"
#include "frame/ui/TransferResultDlg.h"
#include "terminal/TerminalSimulator.h"
#include "terminal/TerminalUserStore.h"
#include "tests/common/LoopGapWatch.h"
#include "users/UserData.h"
#include "users/UserListLogic.h"
#include "users/UserSendEngine.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace userwalkcanceltest {

using e2e::PopupCancel;
using e2e::ProgramDriver;
using e2e::SilentAfterOne;
using portavia::sim::SimTerminal;
using portavia::sim::TerminalSimulator;

// The reply time-outs of a server link and of a TCP link (the SDK's defaults).
constexpr qint64 kServerTimeoutMs = 6000;
constexpr qint64 kTcpTimeoutMs = 4000;
constexpr int kSendCheckedTask = 174;   // "체크된 사용자를 장치에 전송"
constexpr int kDeleteCheckedTask = 239; // "체크된 사용자를 장치에서 삭제"
constexpr int kSynchroniseTask = 135;   // "모든 사용자를 장치와 동기화"
constexpr uint16_t kDisableCommand = 6;
constexpr int kNotVisitedText = 46913; // "처리되지 않음 (중단됨)"

// The result line of a device ("장치[ID:n] ...").
QString LineOf(const QStringList& lines, uint32_t id) {
    for (const QString& line : lines) {
        if (line.contains(QStringLiteral("[ID:%1]").arg(id))) {
            return line;
        }
    }
    return {};
}

// The user pane with every user checked; the device choice then checks the devices (`chosen` is set
// once it is closed), and the result dialog's text lands in `result`.
void ChooseDevicesAndKeepResult(ProgramDriver& driver, const std::vector<uint32_t>& ids, bool& chosen,
                                QString& result, const QString& shotName) {
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_USERS));
    ASSERT_TRUE(
        ProgramDriver::ClickButton(driver.Frame().findChild<QWidget*>(QStringLiteral("CUserCheckDlg")),
                                   QStringLiteral("1247"))); // "모두 체크"
    driver.OnNextModal([ids, &chosen](QWidget* dialog) {
        auto* choice = qobject_cast<CDeviceSelectDlg*>(dialog);
        ASSERT_NE(choice, nullptr);
        for (uint32_t id : ids) {
            const QModelIndex item = choice->Tree().FindDevice(id);
            ASSERT_TRUE(item.isValid()) << id;
            choice->Tree().Click(item);
        }
        choice->OkButton()->click();
        chosen = true;
    });
    driver.OnNextModal([&driver, &result, shotName](QWidget* dialog) {
        auto* shown = qobject_cast<CTransferResultDlg*>(dialog);
        ASSERT_NE(shown, nullptr);
        result = shown->ResultEdit()->toPlainText();
        driver.Screenshot(dialog, shotName);
        shown->accept();
    });
}

// The two walks with a relay phase: the send of the checked users and their deletion.
struct RelayCase {
    const char* name;
    int task;
    const char* progressMarker; // of the relay phase's progress text
    const char* shot;
};

void PrintTo(const RelayCase& c, std::ostream* os) {
    *os << c.shot;
}

class RelayPhaseCancel : public ::testing::TestWithParam<RelayCase> {};

// Seventeen terminals behind the server program that take every relayed request and answer none
// (eight relay workers at a time) and a terminal reached directly that answers. The walk is
// cancelled while the first eight wait for their terminals: it ends once they have timed out (one
// server time-out, not twice per terminal), no further terminal and not the direct one is asked,
// and the last line counts the devices as the progress did.
TEST_P(RelayPhaseCancel, StartsNoFurtherWorkerAndSaysHowFarItCame) {
    const RelayCase& param = GetParam();
    // Seventeen silent terminals behind the server program, one reached directly that answers.
    e2e::ServerSetup relays(e2e::IdsFrom(201, 17));
    constexpr uint32_t kDirectId = 11;
    TerminalSimulator direct(registrytest::SimConfigWithSdkKeys());
    direct.addTerminal(kDirectId, 8);
    const uint16_t directPort = direct.listenTcp();

    ProgramDriver driver;
    ASSERT_TRUE(driver.PrepareEarlierRun([&] {
        ASSERT_TRUE(
            e2e::StoreLoopbackDevice(kDirectId, kFamilyTalonis, 8, directPort, kImageTerminalOffline));
        ASSERT_TRUE(relays.Store());
        e2e::StoreUsers(3, false);
    }));
    relays.NameCredentials(driver);
    ASSERT_TRUE(driver.Start());
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return driver.Frame().StartupLoadDone(); }, 30000));
    relays.PointProgramAtServer();
    // Eight relay workers at a time, so that some terminals wait for a free one when the cancel
    // comes.
    CUserSendEngine::SetRelayParallel(8);

    std::vector<uint32_t> chosen = relays.Ids();
    chosen.push_back(kDirectId);
    QString result;
    bool walking = false;
    const QString shot = QString::fromLatin1(param.shot);
    ASSERT_NO_FATAL_FAILURE(
        ChooseDevicesAndKeepResult(driver, chosen, walking, result, shot + QStringLiteral("-result")));
    const int directFramesBefore = int(direct.frames().size());
    PopupCancel cancel(driver, QString::fromUtf8(param.progressMarker), shot + QStringLiteral("-progress"));
    // The walk from the device choice up to its result.
    LoopGapWatch watch([&] { return walking && result.isEmpty(); }, 2, [&] { cancel.Tick(); });
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(driver.ClickTask(param.task));
    ASSERT_TRUE(driver.WaitForModalSteps(90000));
    const qint64 sendMs = clock.elapsed();
    CUserSendEngine::SetRelayParallel(0);
    std::fprintf(stderr, "relay phase: %lld ms\nlast progress: %s\n%s\n", static_cast<long long>(sendMs),
                 qPrintable(cancel.lastProgress), qPrintable(result));
    ASSERT_TRUE(cancel.cancelled) << "the relay phase could not be cancelled";
    EXPECT_LT(watch.LongestGapMs(), kLoopGapLimitMs) << "the window stood still while the relays ran";
    EXPECT_LT(sendMs, 2 * kServerTimeoutMs) << "the walk went on after the cancel";

    // The first eight terminals were asked once each and not again; no later one was asked, nor
    // the direct terminal.
    const auto relayedPackets = relays.Server().relayed();
    std::map<uint32_t, int> disables;
    std::set<uint32_t> asked;
    for (const auto& [terminal, command] : relayedPackets) {
        asked.insert(terminal);
        disables[terminal] += command == kDisableCommand ? 1 : 0;
    }
    for (uint32_t id = 201; id <= 208; ++id) {
        EXPECT_EQ(disables[id], 1) << "terminal " << id;
    }
    for (uint32_t id = 209; id <= 217; ++id) {
        EXPECT_EQ(asked.count(id), 0u) << "terminal " << id << " was asked after the cancel";
    }
    EXPECT_EQ(int(direct.frames().size()), directFramesBefore) << "the direct terminal was asked";

    // Every device it left has its line; the last line says it was cancelled, with the count of
    // devices the progress showed.
    const QStringList lines = result.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    for (uint32_t id = 209; id <= 217; ++id) {
        EXPECT_TRUE(LineOf(lines, id).contains(LoadString(kNotVisitedText))) << id;
    }
    EXPECT_TRUE(LineOf(lines, kDirectId).contains(LoadString(kNotVisitedText)));
    const QString last = lines.back();
    EXPECT_TRUE(last.startsWith(QString::fromUtf8(param.name) + QStringLiteral(" 취소됨")))
        << last.toStdString();
    e2e::ExpectCountedAsShown(last, cancel.lastProgress, 18, 8);
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

INSTANTIATE_TEST_SUITE_P(ProgramUserWalkCancel, RelayPhaseCancel,
                         ::testing::Values(RelayCase{"사용자 전송", kSendCheckedTask,
                                                     "서버에 연결된 장치에 사용자", "relay-send"},
                                           RelayCase{"장치와 사용자 동기화", kSynchroniseTask,
                                                     "서버에 연결된 장치에 사용자", "relay-sync"},
                                           RelayCase{"장치에서 사용자 삭제", kDeleteCheckedTask,
                                                     "서버에 연결된 장치에서 사용자", "relay-delete"}),
                         [](const auto& info) {
                             return std::string(info.param.task == kSendCheckedTask   ? "Send"
                                                : info.param.task == kSynchroniseTask ? "Synchronise"
                                                                                      : "Deletion");
                         });

// "체크된 사용자를 장치에서 삭제" over a terminal that answers and holds the users, then five terminals
// that take the link and never answer: the pop-up, up while the first silent one is connected, is
// cancelled; the deletion ends within that device's time-out, connects none of the others, and says
// so in its last line with the count its progress showed.
TEST(ProgramUserWalkCancel, TheDeletionFromDevicesCancelledFromItsPopupLeavesTheDevicesAfterIt) {
    SilentAfterOne terminals;
    constexpr uint32_t kAnsweringId = SilentAfterOne::kAnsweringId;
    terminals.PutUsersOnAnswering(3);
    ProgramDriver driver;
    ASSERT_NO_FATAL_FAILURE(terminals.Start(driver, [] { e2e::StoreUsers(3, false); }));

    std::vector<uint32_t> chosen{kAnsweringId};
    chosen.insert(chosen.end(), terminals.silentIds.begin(), terminals.silentIds.end());
    QString result;
    bool walking = false;
    ASSERT_NO_FATAL_FAILURE(
        ChooseDevicesAndKeepResult(driver, chosen, walking, result, QStringLiteral("user-delete-cancelled")));
    PopupCancel cancel(driver, QStringLiteral("[ID:21]"), QStringLiteral("user-delete-progress"));
    // The walk from the device choice up to its result.
    LoopGapWatch watch([&] { return walking && result.isEmpty(); }, 2, [&] { cancel.Tick(); });
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(driver.ClickTask(kDeleteCheckedTask));
    ASSERT_TRUE(driver.WaitForModalSteps(90000));
    const qint64 deleteMs = clock.elapsed();
    std::fprintf(stderr, "deletion: %lld ms\nlast progress: %s\n%s\n", static_cast<long long>(deleteMs),
                 qPrintable(cancel.lastProgress), qPrintable(result));
    ASSERT_TRUE(cancel.cancelled) << "the deletion could not be cancelled";
    EXPECT_LT(watch.LongestGapMs(), kLoopGapLimitMs);
    EXPECT_LT(deleteMs, 2 * kTcpTimeoutMs) << "silent terminals were connected after the cancel";

    // The answering terminal lost the users; no terminal after the one waited for was asked.
    const auto held = terminals.Sim(kAnsweringId).with(kAnsweringId, [](SimTerminal& t) {
        return t.state<portavia::sim::UserStore>().users.size();
    });
    EXPECT_EQ(held, 0u);
    terminals.ExpectAskedUpToTheFirstSilent();

    const QStringList lines = result.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    for (uint32_t id : {22u, 23u, 24u, 25u}) {
        EXPECT_TRUE(LineOf(lines, id).contains(LoadString(kNotVisitedText))) << id;
    }
    const QString last = lines.back();
    EXPECT_TRUE(last.contains(QStringLiteral("취소"))) << last.toStdString();
    e2e::ExpectCountedAsShown(last, cancel.lastProgress, 6, 2);
    EXPECT_TRUE(last.contains(QStringLiteral("1대 완료"))) << last.toStdString();
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace userwalkcanceltest
