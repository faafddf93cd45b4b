// The sends that connect their devices one after the other, in the program as it ships, over one
// terminal that answers and ten that take the link and never answer (each on a TCP link of its
// own): "모든 장치에 전송" of the access rules, "체크된 사용자를 장치에 전송" and "체크된 사용자를
// 장치에서 삭제". Once the first silent terminal has cost its connect, the others are asked all at
// once, so each send ends within two reply time-outs however many of them are silent (one after the
// other they took ten and more); the answering terminal is served, each silent one has its line with
// the text of a failed connect, and the window answers throughout.
#include "ProgramDriver.h"
#include "SendSupport.h"

#include "../frame/RegistryTestSupport.h"

#include "access/AccessGroupsEx.h"
#include "access/AccessList.h"
#include "access/HolidaysEx.h"
#include "core/ConfigCaches.h"
#include "core/ErrorStrings.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/PortaviaApp.h"
#include "frame/FrameIds.h"
#include "frame/ui/DeviceSelectDlg.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/TransferResultDlg.h"
#include "portavia_sdk.h"
#include "terminal/TerminalConfigCommands.h"
#include "terminal/TerminalSimulator.h"
#include "terminal/TerminalTableCommands.h"
#include "terminal/TerminalUserStore.h"
#include "tests/common/LoopGapWatch.h"
#include "users/UserData.h"
#include "users/UserListLogic.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace manysilentsendtest {

using e2e::kHolidayGroups;
using e2e::ProgramDriver;
using portavia::sim::SimTerminal;
using portavia::sim::TerminalSimulator;

constexpr qint64 kReplyTimeoutMs = 4000; // a TCP link's (the SDK's default)
// The answering terminal's own time and the program's, on top of the two time-outs.
constexpr qint64 kMarginMs = 2500;
constexpr uint32_t kAnsweringId = 11;
constexpr uint32_t kSilentCount = 10;
constexpr uint32_t kUsers = 6;
constexpr uint32_t kDeviceOnlyUser = 99;    // on the terminal, not on the PC
constexpr int kRuleSendTask = 181;          // "모든 장치에 전송" of the access pane
constexpr int kSendCheckedTask = 174;       // "체크된 사용자를 장치에 전송"
constexpr int kDeleteFromDevicesTask = 239; // "체크된 사용자를 장치에서 삭제"

enum class Send { Rules, Users, Deletion };

struct SendCase {
    const char* name;
    Send send;
};

// A result line of a device as the send writes it for a failed connect to a terminal that took the
// link and never answered.
QString NotConnectedLine(Send send, uint32_t id) {
    const QString notConnected = LoadString(GetTQErrorStringId(TQ_ERR_RECEIVE, false));
    const QString outcome = send == Send::Rules ? QString::asprintf(LoadString(67802).toUtf8().constData(),
                                                                    notConnected.toUtf8().constData())
                                                : notConnected;
    return QString::asprintf(LoadString(40204).toUtf8().constData(), id, outcome.toUtf8().constData())
        .trimmed();
}

class ManySilentSend : public ::testing::TestWithParam<SendCase> {};

TEST_P(ManySilentSend, WaitsForTheSilentTerminalsOnceAndServesTheAnsweringOne) {
    const Send send = GetParam().send;
    TerminalSimulator answering(registrytest::SimConfigWithSdkKeys());
    answering.addTerminal(kAnsweringId, 8);
    answering.with(kAnsweringId, [send](SimTerminal& t) {
        e2e::SetFirmware(t, "1.4");
        // A user of its own, which neither send touches; the deletion finds the PC's users too.
        std::vector<uint32_t> held{kDeviceOnlyUser};
        if (send == Send::Deletion) {
            held.insert(held.end(), {1, 2, 3, 4, 5, 6});
        }
        for (uint32_t user : held) {
            std::memcpy(t.state<portavia::sim::UserStore>().users[user].header.data(), &user, 4);
        }
        return 0;
    });
    const uint16_t port = answering.listenTcp();
    const e2e::SilentTerminals silent(e2e::IdsFrom(101, kSilentCount));
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kAnsweringId, kFamilyTalonis, 8, port, kImageTerminalOffline));
        ASSERT_TRUE(silent.Store());
        e2e::StoreUsers(kUsers);
        if (send == Send::Rules) {
            e2e::StoreExtendedRules();
        }
    }));
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return driver.Frame().StartupLoadDone(); }, 60000));
    CMainFrame& frame = driver.Frame();

    if (send == Send::Rules) {
        ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_ACCESS));
        ASSERT_TRUE(driver.WaitForModalSteps());
        ASSERT_EQ(frame.CurrentView(), kAccessViewEx);
    } else {
        ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_USERS));
        ASSERT_TRUE(ProgramDriver::ClickButton(frame.findChild<QWidget*>(QStringLiteral("CUserCheckDlg")),
                                               QStringLiteral("1247"))); // "모두 체크"
    }
    QElapsedTimer clock;
    qint64 sendMs = -1;
    bool walking = false; // from the start of the send to its result
    QString result;
    if (send != Send::Rules) {
        driver.OnNextModal([&](QWidget* dialog) {
            // Every device chosen, one by one.
            auto* choice = qobject_cast<CDeviceSelectDlg*>(dialog);
            ASSERT_NE(choice, nullptr);
            choice->Tree().Click(choice->Tree().FindDevice(kAnsweringId));
            for (uint32_t id : silent.Ids()) {
                choice->Tree().Click(choice->Tree().FindDevice(id));
            }
            clock.start();
            walking = true;
            choice->OkButton()->click();
        });
    }
    driver.OnNextModal([&](QWidget* dialog) {
        sendMs = clock.elapsed();
        walking = false;
        auto* results = qobject_cast<CTransferResultDlg*>(dialog);
        ASSERT_NE(results, nullptr);
        result = results->ResultEdit()->toPlainText();
        results->accept();
    });
    LoopGapWatch watch([&] { return walking; }, 2);
    if (send == Send::Rules) {
        clock.start();
        walking = true;
    }
    ASSERT_TRUE(driver.ClickTask(send == Send::Rules   ? kRuleSendTask
                                 : send == Send::Users ? kSendCheckedTask
                                                       : kDeleteFromDevicesTask));
    ASSERT_TRUE(driver.WaitForModalSteps(180000));
    std::fprintf(stderr, "%s: %lld ms\n%s\n", GetParam().name, static_cast<long long>(sendMs),
                 qPrintable(result));
    ASSERT_GE(sendMs, 0) << "no result was shown";
    EXPECT_LT(sendMs, 2 * kReplyTimeoutMs + kMarginMs) << "the silent terminals were waited for in turns";
    EXPECT_LT(watch.LongestGapMs(), kLoopGapLimitMs);

    // One line per device, in the registry's order: the answering terminal served, each silent one
    // not connected.
    const QStringList lines = result.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), qsizetype(kSilentCount + 1)) << result.toStdString();
    const QString served = send == Send::Rules   ? LoadString(67800)
                           : send == Send::Users ? LoadString(2156)
                                                 : LoadString(2563);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("장치[ID:%1]").arg(kAnsweringId)))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(served)) << lines[0].toStdString();
    for (uint32_t i = 0; i < kSilentCount; ++i) {
        EXPECT_EQ(lines[qsizetype(i) + 1].toStdString(),
                  NotConnectedLine(send, silent.Ids()[i]).toStdString());
    }

    // What the answering terminal holds now.
    switch (send) {
    case Send::Rules:
        answering.with(kAnsweringId, [](SimTerminal& t) {
            const auto& tables = t.state<portavia::sim::AccessTableStore>();
            EXPECT_EQ(tables.holidaysEx.records.size(), std::size(kHolidayGroups));
            EXPECT_EQ(tables.groupsEx.records.size(), 1u);
            return 0;
        });
        break;
    case Send::Users:
        EXPECT_EQ(e2e::HeldUsers(answering, kAnsweringId), (std::set<uint32_t>{1, 2, 3, 4, 5, 6, kDeviceOnlyUser}));
        answering.with(kAnsweringId, [](SimTerminal& t) {
            // Each user the PC sent holds its template.
            for (const auto& [userId, user] : t.state<portavia::sim::UserStore>().users) {
                if (userId != kDeviceOnlyUser) {
                    EXPECT_FALSE(user.templates.empty()) << userId;
                }
            }
            return 0;
        });
        break;
    case Send::Deletion:
        EXPECT_EQ(e2e::HeldUsers(answering, kAnsweringId), (std::set<uint32_t>{kDeviceOnlyUser}));
        break;
    }
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

INSTANTIATE_TEST_SUITE_P(ProgramManySilentSend, ManySilentSend,
                         ::testing::Values(SendCase{"rule send", Send::Rules},
                                           SendCase{"user send", Send::Users},
                                           SendCase{"user deletion", Send::Deletion}),
                         [](const auto& info) {
                             switch (info.param.send) {
                             case Send::Rules:
                                 return std::string("RuleSend");
                             case Send::Users:
                                 return std::string("UserSend");
                             default:
                                 return std::string("UserDeletion");
                             }
                         });

} // namespace manysilentsendtest
