// The access rules sent from the access pane of the program as it ships, in either model, over
// devices and rules an earlier run stored: a terminal that answers, one that takes the link and never
// answers, and one whose link the simulator drops in the middle of the send and which refuses the
// access groups. (Sends past several silent terminals are the many-silent tests'.) The window keeps painting
// throughout, with the progress pop-up over the busy cursor; the questions come between the device steps and
// are answered Retry (the dropped link) and Ignore (the refused groups); every device gets its line.
#include "ProgramDriver.h"
#include "SendSupport.h"

#include "../frame/RegistryTestSupport.h"

#include "access/AccessGroups.h"
#include "access/AccessGroupsEx.h"
#include "access/AccessList.h"
#include "access/DoorZones.h"
#include "access/Holidays.h"
#include "access/HolidaysEx.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "frame/DeviceTree.h"
#include "frame/FrameIds.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/PopupController.h"
#include "frame/ui/PopupDialogs.h"
#include "frame/ui/TransferResultDlg.h"
#include "platform/Prompter.h"
#include "terminal/TerminalSimulator.h"
#include "terminal/TerminalTableCommands.h"
#include "tests/common/LoopGapWatch.h"

#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace rulesendwalk {

using e2e::kHolidayGroups;
using e2e::ProgramDriver;
using e2e::StoreExtendedRules;
using portavia::sim::AccessTableStore;
using portavia::sim::TerminalSimulator;

constexpr int kSendTask = 181; // "모든 장치에 전송" of the access pane
constexpr uint16_t kRemoveHoliday = 84;
constexpr uint16_t kRemoveGroup = 87;
constexpr uint32_t kAnsweringId = 1;
constexpr uint32_t kSilentId = 2;
constexpr uint32_t kDroppingId = 4;

QString ResultLine(uint32_t id, const QString& outcome) {
    return QString::asprintf(LoadString(40204).toUtf8().constData(), id, outcome.toUtf8().constData())
        .trimmed();
}

// The rules of the earlier run, stored through the access lists' own functions: three holiday
// groups and an access group for the door zone of the answering and the dropping terminal.
void StoreClassicRules() {
    for (int index : kHolidayGroups) {
        CHolidayGroupData group;
        group.nIndex = index;
        group.strName = QStringLiteral("휴일 %1").arg(index);
        ASSERT_EQ(InsertHolidayGroup(group), 1);
    }
    CDoorZoneData doors;
    doors.nIndex = 1;
    doors.strName = QStringLiteral("정문");
    doors.nMembers[0] = int(kAnsweringId);
    doors.nMembers[1] = int(kDroppingId);
    doors.nMemberCount = 2;
    ASSERT_EQ(InsertDoorZone(doors), 1);
    CAccessGroupData group;
    group.nIndex = 7;
    group.strName = QStringLiteral("직원");
    group.nDoorZones[0] = 1;
    group.nDoorZoneCount = 1;
    ASSERT_EQ(InsertAccessGroup(group), 1);
}

// What the send showed.
struct SendSeen {
    qint64 longestGapMs = -1;
    bool looked = false;
    QString progress; // the progress pop-up's text while the first silent terminal was waited for
    bool busyCursor = false;
    QStringList asked;
    QStringList lines; // of the result dialog
};

// The program started over the four devices and the rules `store` keeps, the access view of the
// model opened, then "모든 장치에 전송" clicked with Retry and Ignore queued for the questions; the
// dropping terminal's link comes back while a box is up.
void SendFromTheAccessPane(TerminalSimulator& dropping, const std::function<void()>& store, int view,
                           SendSeen& seen) {
    TerminalSimulator answering(registrytest::SimConfigWithSdkKeys());
    answering.addTerminal(kAnsweringId, 8);
    const uint16_t answeringPort = answering.listenTcp();
    const uint16_t droppingPort = dropping.listenTcp();
    const e2e::SilentTerminals silent({kSilentId});

    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(
            e2e::StoreLoopbackDevice(kAnsweringId, kFamilyTalonis, 8, answeringPort, kImageTerminalOffline));
        ASSERT_TRUE(silent.Store());
        ASSERT_TRUE(
            e2e::StoreLoopbackDevice(kDroppingId, kFamilyTalonis, 8, droppingPort, kImageTerminalOffline));
        store();
    }));
    CMainFrame& frame = driver.Frame();
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_ACCESS)); // the classic model's question is closed
    ASSERT_TRUE(driver.WaitForModalSteps());
    ASSERT_EQ(frame.CurrentView(), view);

    const auto record = driver.prompter.record;
    driver.prompter.record = [&](const QString& entry) {
        if (entry.startsWith(QStringLiteral("message:"))) {
            dropping.setFaults({});
        }
        record(entry);
    };
    driver.prompter.AnswerMessage(IDRETRY);
    driver.prompter.AnswerMessage(IDIGNORE);
    driver.OnNextModal([&](QWidget* dialog) {
        auto* shown = qobject_cast<CTransferResultDlg*>(dialog);
        ASSERT_NE(shown, nullptr);
        seen.lines = shown->m_strResult.split(QLatin1Char('\n'));
        dialog->close();
    });
    const qsizetype messagesBefore = driver.prompter.messages.size();

    // The whole command, questions and result dialog included, with a look at the window while the
    // first silent terminal is waited for.
    QElapsedTimer clock;
    LoopGapWatch watch({}, 0, [&] {
        if (seen.looked || !clock.isValid() || clock.elapsed() < 1500) {
            return;
        }
        seen.looked = true;
        if (frame.Popups()->IsProgressShown()) {
            seen.progress = frame.Popups()->ProgressPopup()->State().ShownText();
        }
        seen.busyCursor = QGuiApplication::overrideCursor() != nullptr &&
                          QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
        if (const QString folder = qEnvironmentVariable("PORTAVIA_E2E_SCREENSHOTS"); !folder.isEmpty()) {
            QGuiApplication::primaryScreen()->grabWindow(0).save(
                QDir(folder).filePath(QStringLiteral("rule-send-progress-view%1.png").arg(view)));
        }
    });
    ProgramDriver::Pump(50);
    clock.start();
    ASSERT_TRUE(driver.ClickTask(kSendTask));
    ASSERT_TRUE(driver.WaitForModalSteps());
    const qint64 sendMs = clock.elapsed();
    seen.longestGapMs = watch.LongestGapMs();
    std::fprintf(stderr, "rule send: %lld ms\n", static_cast<long long>(sendMs));
    seen.asked = driver.prompter.messages.mid(messagesBefore);
    EXPECT_TRUE(driver.prompter.Exhausted());
    EXPECT_EQ(g_AccessRulesUnsent, 1);
    EXPECT_TRUE(ProgramDriver::WaitUntil(
        [&] { return driver.trace.contains(QStringLiteral("status:") + LoadString(2180)); }, 3000))
        << "the status pop-up says the send failed";
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
    // The answering terminal took every table.
    answering.with(kAnsweringId, [&](portavia::sim::SimTerminal& t) {
        const AccessTableStore& tables = t.state<AccessTableStore>();
        if (view == kAccessView) {
            EXPECT_EQ(tables.holidays.records.size(), std::size(kHolidayGroups));
            EXPECT_EQ(tables.groups.records.size(), 1u);
        } else {
            EXPECT_EQ(tables.holidaysEx.records.size(), std::size(kHolidayGroups));
            EXPECT_EQ(tables.groupsEx.records.size(), 1u);
        }
        return 0;
    });
}

// What both models show the same way.
void ExpectTheWindowAnsweredAndEveryDeviceHasItsLine(const SendSeen& seen, const QString& droppedBox) {
    EXPECT_LT(seen.longestGapMs, kLoopGapLimitMs) << "the window thread's event loop stood still";
    EXPECT_TRUE(seen.looked);
    EXPECT_EQ(seen.progress, QStringLiteral("장치[ID:2]로 전송"));
    EXPECT_TRUE(seen.busyCursor);

    // The questions, in turn, both on the dropping terminal: the dropped link, then the refused groups.
    ASSERT_EQ(seen.asked.size(), 2) << seen.asked.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(seen.asked[0].startsWith(droppedBox + QStringLiteral("\r\n"))) << seen.asked[0].toStdString();
    EXPECT_TRUE(seen.asked[1].startsWith(QStringLiteral("장치[ID:4]에 출입그룹 전송에 실패하였습니다\r\n")));

    ASSERT_EQ(seen.lines.size(), 3) << seen.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(seen.lines[0], ResultLine(kAnsweringId, LoadString(67800)));
    const QString notReached = LoadString(67802).section(QStringLiteral("%s"), 0, 0);
    EXPECT_TRUE(seen.lines[1].startsWith(ResultLine(kSilentId, notReached))) << seen.lines[1].toStdString();
    EXPECT_TRUE(seen.lines[2].startsWith(ResultLine(kDroppingId, LoadString(67803).section(u'%', 0, 0))));
    EXPECT_TRUE(seen.lines[2].contains(QStringLiteral("장치[ID:4]에 출입그룹 전송에 실패하였습니다")))
        << seen.lines[2].toStdString();
}

// The clearing command answers as the terminal does; the first time, the link closes `packets`
// packets later. True once it dropped.
std::shared_ptr<bool> DropLinkAfterClearing(TerminalSimulator& sim, uint16_t clearing, int packets,
                                            std::function<void(AccessTableStore&)> clear) {
    auto dropped = std::make_shared<bool>(false);
    sim.setHandler(clearing, [dropped, packets, clear](portavia::sim::CommandContext& ctx) {
        clear(ctx.terminal().state<AccessTableStore>());
        ctx.reply(0);
        if (!*dropped) {
            *dropped = true;
            portavia::sim::Faults faults;
            faults.closeAfterPackets = packets;
            ctx.simulator().setFaults(faults);
        }
    });
    return dropped;
}

TEST(ProgramRuleSend, TheClassicSendLetsTheWindowPaintAndAsksBetweenTheDeviceSteps) {
    TerminalSimulator dropping(registrytest::SimConfigWithSdkKeys());
    dropping.addTerminal(kDroppingId, 8);
    dropping.with(kDroppingId, [](portavia::sim::SimTerminal& t) {
        t.state<AccessTableStore>().groups.limit = 0; // the access group's add is refused
        return 0;
    });
    // Once its holidays are cleared, the link closes after three more packets: the first holiday's
    // disable and add go through, the second holiday's disable is never answered.
    const auto dropped = DropLinkAfterClearing(
        dropping, kRemoveHoliday, 3, [](AccessTableStore& tables) { tables.holidays.records.clear(); });
    SendSeen seen;
    SendFromTheAccessPane(dropping, StoreClassicRules, kAccessView, seen);
    ExpectTheWindowAnsweredAndEveryDeviceHasItsLine(
        seen, QStringLiteral("장치[ID:4]에 휴일군 전송에 실패하였습니다"));
    EXPECT_TRUE(*dropped);
    dropping.with(kDroppingId, [](portavia::sim::SimTerminal& t) {
        EXPECT_EQ(t.state<AccessTableStore>().holidays.records.size(), std::size(kHolidayGroups))
            << "Retry sent the second holiday again";
        return 0;
    });
}

TEST(ProgramRuleSend, TheExtendedSendLetsTheWindowPaintAndAsksBetweenTheDeviceSteps) {
    TerminalSimulator dropping(registrytest::SimConfigWithSdkKeys());
    dropping.addTerminal(kDroppingId, 8);
    dropping.with(kDroppingId, [](portavia::sim::SimTerminal& t) {
        t.state<AccessTableStore>().groupsEx.limit = 0; // the access group table is refused
        return 0;
    });
    // Once its classic groups are cleared (the last clearing), the link closes after the next packet:
    // the disable before the holiday table is answered, the table itself is not.
    const auto dropped = DropLinkAfterClearing(
        dropping, kRemoveGroup, 1, [](AccessTableStore& tables) { tables.groups.records.clear(); });
    SendSeen seen;
    SendFromTheAccessPane(dropping, StoreExtendedRules, kAccessViewEx, seen);
    ExpectTheWindowAnsweredAndEveryDeviceHasItsLine(
        seen, QStringLiteral("장치[ID:4]에 휴일군 전송에 실패하였습니다"));
    EXPECT_TRUE(*dropped);
    dropping.with(kDroppingId, [](portavia::sim::SimTerminal& t) {
        EXPECT_EQ(t.state<AccessTableStore>().holidaysEx.records.size(), std::size(kHolidayGroups))
            << "Retry sent the holiday table again";
        return 0;
    });
}

} // namespace rulesendwalk
