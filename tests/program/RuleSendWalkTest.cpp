// The access rules sent from the access pane of the program as it ships, over devices and rules an
// earlier run stored: a terminal that answers, two that take the link and never answer, and one
// whose link the simulator drops in the middle of the holidays and which refuses the access group.
// The window keeps painting throughout; the questions come between the device steps and are
// answered Retry (the dropped link) and Ignore (the refused group); every device gets its line.
#include "ProgramDriver.h"

#include "../frame/RegistryTestSupport.h"

#include "access/AccessGroups.h"
#include "access/AccessList.h"
#include "access/DoorZones.h"
#include "access/Holidays.h"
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
#include "tests/common/SilentPeer.h"

#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace rulesendwalk {

using e2e::ProgramDriver;
using portavia::sim::AccessTableStore;
using portavia::sim::TerminalSimulator;

constexpr int kSendTask = 181; // "모든 장치에 전송" of the access pane
constexpr uint16_t kRemoveHoliday = 84;
constexpr uint32_t kAnsweringId = 1;
constexpr uint32_t kSilentIds[] = {2, 3};
constexpr uint32_t kDroppingId = 4;
constexpr uint32_t kHolidayGroups[] = {1, 2, 3};
constexpr uint32_t kAccessGroup = 7;

std::vector<uint32_t> HolidayKeys(TerminalSimulator& sim, uint32_t id) {
    return sim.with(id, [](portavia::sim::SimTerminal& t) {
        std::vector<uint32_t> keys;
        for (const auto& [key, record] : t.state<AccessTableStore>().holidays.records) {
            keys.push_back(key);
        }
        return keys;
    });
}
size_t GroupCount(TerminalSimulator& sim, uint32_t id) {
    return sim.with(
        id, [](portavia::sim::SimTerminal& t) { return t.state<AccessTableStore>().groups.records.size(); });
}

QString ResultLine(uint32_t id, const QString& outcome) {
    return QString::asprintf(LoadString(40204).toUtf8().constData(), id, outcome.toUtf8().constData())
        .trimmed();
}

// The rules of the earlier run, stored through the access lists' own functions: three holiday
// groups, a door zone of the answering and the dropping terminal, an access group in it.
void StoreRules() {
    for (uint32_t index : kHolidayGroups) {
        CHolidayGroupData group;
        group.nIndex = int(index);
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
    group.nIndex = int(kAccessGroup);
    group.strName = QStringLiteral("직원");
    group.nDoorZones[0] = 1;
    group.nDoorZoneCount = 1;
    ASSERT_EQ(InsertAccessGroup(group), 1);
}

TEST(ProgramRuleSend, TheWindowPaintsWhileTheRulesGoOutAndTheQuestionsComeBetweenTheSteps) {
    TerminalSimulator answering(registrytest::SimConfigWithSdkKeys());
    answering.addTerminal(kAnsweringId, 8);
    const uint16_t answeringPort = answering.listenTcp();
    TerminalSimulator dropping(registrytest::SimConfigWithSdkKeys());
    dropping.addTerminal(kDroppingId, 8);
    const uint16_t droppingPort = dropping.listenTcp();
    // Its table takes no access group: the group's add is refused.
    dropping.with(kDroppingId, [](portavia::sim::SimTerminal& t) {
        t.state<AccessTableStore>().groups.limit = 0;
        return 0;
    });
    // Once its holidays are cleared, the link closes after three more packets: the first holiday's
    // disable and add go through, the second holiday's disable is never answered.
    auto dropped = std::make_shared<bool>(false);
    dropping.setHandler(kRemoveHoliday, [dropped](portavia::sim::CommandContext& ctx) {
        ctx.terminal().state<AccessTableStore>().holidays.records.clear();
        ctx.reply(0);
        if (!*dropped) {
            *dropped = true;
            portavia::sim::Faults faults;
            faults.closeAfterPackets = 3;
            ctx.simulator().setFaults(faults);
        }
    });
    std::vector<std::unique_ptr<SilentPeer>> silent;
    for (size_t i = 0; i < std::size(kSilentIds); ++i) {
        silent.push_back(std::make_unique<SilentPeer>());
    }

    ProgramDriver driver;
    ASSERT_TRUE(driver.PrepareEarlierRun([&] {
        ASSERT_TRUE(
            e2e::StoreLoopbackDevice(kAnsweringId, kFamilyTalonis, 8, answeringPort, kImageTerminalOffline));
        for (size_t i = 0; i < silent.size(); ++i) {
            ASSERT_TRUE(e2e::StoreLoopbackDevice(kSilentIds[i], kFamilyTalonis, 8, silent[i]->Port(),
                                                 kImageTerminalConnected));
        }
        ASSERT_TRUE(
            e2e::StoreLoopbackDevice(kDroppingId, kFamilyTalonis, 8, droppingPort, kImageTerminalOffline));
        StoreRules();
    }));
    ASSERT_TRUE(driver.Start());
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return driver.Frame().StartupLoadDone(); }, 30000));
    CMainFrame& frame = driver.Frame();
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_ACCESS)); // the model's question is closed: classic
    ASSERT_TRUE(driver.WaitForModalSteps());
    ASSERT_EQ(frame.CurrentView(), kAccessView);
    ASSERT_EQ(g_HolidayGroupMap.GetCount(), int(std::size(kHolidayGroups)));

    // The box of the dropped link finds the link back (the terminal is reached again on Retry).
    const auto record = driver.prompter.record;
    driver.prompter.record = [&](const QString& entry) {
        if (entry.startsWith(QStringLiteral("message:"))) {
            dropping.setFaults({});
        }
        record(entry);
    };
    driver.prompter.AnswerMessage(IDRETRY);
    driver.prompter.AnswerMessage(IDIGNORE);
    QString result;
    driver.OnNextModal([&](QWidget* dialog) {
        auto* shown = qobject_cast<CTransferResultDlg*>(dialog);
        ASSERT_NE(shown, nullptr);
        result = shown->m_strResult;
        dialog->close();
    });
    const int messagesBefore = int(driver.prompter.messages.size());

    // The whole command, questions and result dialog included, with a look at the window while the
    // first silent terminal is waited for: the progress pop-up names it over the busy cursor.
    QElapsedTimer clock;
    bool looked = false;
    QString progressShown;
    bool busyCursor = false;
    LoopGapWatch watch({}, 0, [&] {
        if (looked || clock.elapsed() < 1500) {
            return;
        }
        looked = true;
        if (frame.Popups()->IsProgressShown()) {
            progressShown = frame.Popups()->ProgressPopup()->State().ShownText();
        }
        busyCursor = QGuiApplication::overrideCursor() != nullptr &&
                     QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
        if (const QString folder = qEnvironmentVariable("PORTAVIA_E2E_SCREENSHOTS"); !folder.isEmpty()) {
            QGuiApplication::primaryScreen()->grabWindow(0).save(
                QDir(folder).filePath(QStringLiteral("rule-send-progress.png")));
        }
    });
    ProgramDriver::Pump(50);
    clock.start();
    ASSERT_TRUE(driver.ClickTask(kSendTask));
    ASSERT_TRUE(driver.WaitForModalSteps());
    const qint64 sendMs = clock.elapsed();
    const qint64 gapMs = watch.LongestGapMs();
    std::fprintf(stderr, "rule send: %lld ms\n", static_cast<long long>(sendMs));

    EXPECT_TRUE(looked);
    EXPECT_EQ(progressShown, QStringLiteral("장치[ID:2]로 전송"));
    EXPECT_TRUE(busyCursor);
    EXPECT_LT(gapMs, kLoopGapLimitMs) << "the window thread's event loop stood still";
    EXPECT_TRUE(driver.prompter.Exhausted());

    // The questions, in turn: the dropped link, then the refused group, both on the dropping terminal.
    const QStringList asked = driver.prompter.messages.mid(messagesBefore);
    ASSERT_EQ(asked.size(), 2) << asked.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(asked[0].startsWith(QStringLiteral("장치[ID:4]에 휴일군 전송에 실패하였습니다\r\n")));
    EXPECT_TRUE(asked[1].startsWith(QStringLiteral("장치[ID:4]에 출입그룹 전송에 실패하였습니다\r\n")));

    // What the terminals hold: every holiday group on both, the access group on the one that took it.
    const std::vector<uint32_t> allHolidays(std::begin(kHolidayGroups), std::end(kHolidayGroups));
    EXPECT_EQ(HolidayKeys(answering, kAnsweringId), allHolidays);
    EXPECT_EQ(GroupCount(answering, kAnsweringId), 1u);
    EXPECT_TRUE(*dropped);
    EXPECT_EQ(HolidayKeys(dropping, kDroppingId), allHolidays) << "Retry sent the holiday again";
    EXPECT_EQ(GroupCount(dropping, kDroppingId), 0u);

    // One line per device, and the send counted as not complete.
    const QStringList lines = result.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4) << result.toStdString();
    EXPECT_EQ(lines[0], ResultLine(kAnsweringId, LoadString(67800)));
    const QString notReached = LoadString(67802).section(QStringLiteral("%s"), 0, 0);
    for (int i = 1; i <= 2; ++i) {
        EXPECT_TRUE(lines[i].startsWith(ResultLine(kSilentIds[i - 1], notReached))) << lines[i].toStdString();
    }
    EXPECT_TRUE(lines[3].contains(QStringLiteral("장치[ID:4]에 출입그룹 전송에 실패하였습니다")))
        << lines[3].toStdString();
    EXPECT_EQ(g_AccessRulesUnsent, 1);
    EXPECT_TRUE(ProgramDriver::WaitUntil(
        [&] { return driver.trace.contains(QStringLiteral("status:") + LoadString(2180)); }, 3000))
        << "the status pop-up says the send failed";
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace rulesendwalk
