// The zone commands and the controller's reader check in the program as it ships, against devices an
// earlier run stored: their device calls run in device steps. A master that answered the start-up
// walk and then fell silent keeps the window answering through every time-out of the zone view's
// "적용" and "다시 가져오기" and of "구역 삭제", the view or the cursor shows the wait, and the failure
// names the master when the time-out ends; a controller that falls silent does the same for "장치
// 확인". Devices that answer slowly take the zone view's switches with the window answering, and a
// terminal outside the zone gets nothing.
#include "ProgramDriver.h"
#include "TerminalConfigReads.h"

#include "../frame/RegistryTestSupport.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/ZoneConfig.h"
#include "core/app/DeviceStep.h"
#include "core/db/AdoDatabase.h"
#include "core/db/DbSchema.h"
#include "devconfig/ui/QlacInfoView.h"
#include "frame/CommandOutcome.h"
#include "frame/DeviceCommands.h"
#include "frame/DeviceTree.h"
#include "frame/DeviceTreePane.h"
#include "frame/FrameIds.h"
#include "frame/ZoneCommands.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/MainFrame.h"
#include "platform/Prompter.h"
#include "sim/module/QlacSim.h"
#include "terminal/TerminalSimulator.h"
#include "tests/common/LoopGapWatch.h"

#include <QAction>
#include <QCheckBox>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string_view>

namespace zonecommandsteptest {

using e2e::ProgramDriver;
using portavia::sim::ConfigStore;
using portavia::sim::SimTerminal;
using portavia::sim::TerminalSimulator;

constexpr uint32_t kMaster = 12;
constexpr uint32_t kMember = 13;
constexpr uint32_t kOutside = 14; // a terminal in no zone, on the member's link
constexpr uint32_t kControllerId = 7;
constexpr uint32_t kLoopback = 0x0100007F;

QString DeviceText(int id, uint32_t deviceId) {
    return QString::asprintf(LoadString(id).toUtf8().constData(), deviceId);
}

bool WaitCursorShown() {
    return QGuiApplication::overrideCursor() != nullptr &&
           QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
}

// The master's block: member 13, sub-zone 0 (anti-passback: 12 entry, 13 exit).
std::vector<uint8_t> MasterBlock() {
    std::vector<uint8_t> bytes(kZoneBlockSize, 0);
    const TQZoneConfig zone(bytes.data());
    zone.SetRole(TQZoneConfig::kRoleMaster);
    zone.SetSwitches(1, 0, 1);
    zone.SetMember(0, int32_t(kMember), kLoopback, -1);
    zone.SetMemberCount(1);
    zone.SetSubZoneCount(1);
    zone.SetSubZoneInt(0, TQZoneConfig::kSubZoneKind, TQZoneConfig::kSubZoneAntiPassback);
    zone.SetSubZoneInt(0, TQZoneConfig::kSubZoneNumber, 0);
    zone.SetSubZoneMember(0, 0, int32_t(kMaster), 1);
    zone.SetSubZoneMember(0, 1, int32_t(kMember), 2);
    zone.SetSubZoneInt(0, TQZoneConfig::kSubZoneMemberCount, 2);
    zone.SetSubZoneMode(0, 1);
    zone.SetMasterAddress(kLoopback);
    return bytes;
}

std::vector<uint8_t> MemberBlock() {
    std::vector<uint8_t> bytes(kZoneBlockSize, 0);
    const TQZoneConfig zone(bytes.data());
    zone.SetRole(TQZoneConfig::kRoleMember);
    zone.SetSwitches(1, 0, 1);
    zone.SetMasterAddress(kLoopback);
    zone.SetSubZoneLink(1);
    return bytes;
}

void AddTerminal(TerminalSimulator& sim, uint32_t id, std::vector<uint8_t> zoneBlock) {
    sim.addTerminal(id, 8);
    e2e::GiveSystemInfo(sim, id, "TQM", "1.42");
    sim.with(id, [&](SimTerminal& t) {
        t.state<ConfigStore>().blocks[99] = zoneBlock;
        return 0;
    });
}

// Zone 12 (member 13) stored by an earlier run; the master on a link of its own, the member and a
// terminal outside the zone on another. The program started, its walk over, the zone view shown.
struct ZoneSite {
    void Open() {
        AddTerminal(masterSim, kMaster, MasterBlock());
        AddTerminal(memberSim, kMember, MemberBlock());
        AddTerminal(memberSim, kOutside, std::vector<uint8_t>(kZoneBlockSize, 0));
        const uint16_t masterPort = masterSim.listenTcp();
        const uint16_t memberPort = memberSim.listenTcp();
        ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
            ASSERT_TRUE(
                e2e::StoreLoopbackDevice(kMaster, kFamilyTalonis, 8, masterPort, kImageTerminalOffline));
            for (uint32_t id : {kMember, kOutside}) {
                ASSERT_TRUE(
                    e2e::StoreLoopbackDevice(id, kFamilyTalonis, 8, memberPort, kImageTerminalOffline));
            }
            constexpr std::string_view group =
                "INSERT INTO tb_devicegroup (strGroupName, nGroupID, "
                "nMasterID, nTreeOrder, bGroup, nDeviceID) VALUES (?, ?, ?, 0, 1, 0)";
            ASSERT_EQ(DbExecute(TABLE_DEVICEGROUP, group.data(), int(group.size()),
                                {QStringLiteral("로비"), int(kMaster), int(kMaster)}),
                      kDbOk);
            constexpr std::string_view sub =
                "INSERT INTO tb_devicezone (nIndex, strZoneName, nGroupID, nType) VALUES (?, ?, ?, ?)";
            ASSERT_EQ(
                DbExecute(TABLE_DEVICEZONE, sub.data(), int(sub.size()),
                          {0, QStringLiteral("정문"), int(kMaster), TQZoneConfig::kSubZoneAntiPassback}),
                kDbOk);
        }));
        CMainFrame& frame = driver.Frame();
        ASSERT_TRUE(ProgramDriver::WaitUntil(
            [&] { return frame.StartupLoadDone() && !frame.DevicePane()->Logic().Walking(); }, 30000));
        ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_DEVICES));
        frame.DevicePane()->SetCurrentTab(1);
        ProgramDriver::Pump(30);
        frame.DevicePane()->Logic().SelectZoneItem(int(kMaster));
        ProgramDriver::Pump(30);
        ASSERT_EQ(frame.CurrentView(), kDeviceGroupInfoView);
        view = frame.View(kDeviceGroupInfoView);
        ProgramDriver::Pump(100); // its first paint
    }

    void Silence(TerminalSimulator& sim) {
        portavia::sim::Faults faults = sim.faults();
        faults.silent = true;
        sim.setFaults(faults);
    }

    // Runs the command with the pause watch on; notes whether the wait showed while a step ran (the
    // wait cursor; the view greyed too when `viewGreys`), with a screenshot then.
    e2e::Measured Measure(const std::function<void()>& command, bool viewGreys, const QString& shotName) {
        return e2e::MeasureOnWindowThread(command, [&, viewGreys, shotName] {
            if (DeviceStepRunning() && !busySeen && WaitCursorShown() && (!viewGreys || !view->isEnabled())) {
                busySeen = true;
                driver.Screenshot(&driver.Frame(), shotName);
            }
        });
    }

    TerminalSimulator masterSim{registrytest::SimConfigWithSdkKeys()};
    TerminalSimulator memberSim{registrytest::SimConfigWithSdkKeys()};
    ProgramDriver driver;
    QWidget* view = nullptr;
    bool busySeen = false;
};

// "구역 삭제" from the zone tree's menu.
void DeleteZoneThroughMenu(ZoneSite& site) {
    CMainFrame& frame = site.driver.Frame();
    QMenu* menu = nullptr;
    QAction* remove = e2e::ZoneDeleteAction(frame, &menu);
    ASSERT_NE(remove, nullptr);
    site.driver.prompter.AnswerMessage(IDYES);
    remove->trigger();
    menu->deleteLater();
}

struct ZoneCase {
    const char* name;
    std::function<void(ZoneSite&)> command;
    bool viewGreys;
    int failureText; // with the master's ID
};

class ZoneCommandSilentMaster : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(ZoneCommandSilentMaster, KeepsTheWindowAnsweringAndNamesTheMasterWhenItsTimeOutEnds) {
    const ZoneCase& c = GetParam();
    ZoneSite site;
    ASSERT_NO_FATAL_FAILURE(site.Open());
    site.Silence(site.masterSim);
    const int asked = int(site.driver.prompter.messages.size());
    const e2e::Measured measured =
        site.Measure([&] { c.command(site); }, c.viewGreys, QStringLiteral("zone-%1-waiting").arg(c.name));
    ProgramDriver::Pump(50);
    const QStringList boxes = site.driver.prompter.messages.mid(asked);
    std::fprintf(stderr, "%s with a silent master: %lld ms, longest pause %lld ms\n", c.name,
                 static_cast<long long>(measured.ms), static_cast<long long>(measured.gapMs));

    EXPECT_GT(measured.ms, 1000) << "the silent master was not waited for";
    EXPECT_LT(measured.gapMs, kLoopGapLimitMs) << "the window stood still while the master was waited for";
    EXPECT_TRUE(site.busySeen) << "nothing showed the wait";
    EXPECT_FALSE(WaitCursorShown());
    EXPECT_TRUE(site.view->isEnabled()) << "the view stayed greyed";
    EXPECT_TRUE(boxes.filter(DeviceText(c.failureText, kMaster)).size() == 1)
        << boxes.join(u'|').toStdString();
    EXPECT_EQ(site.driver.ExitThroughMenu(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    ProgramZoneCommands, ZoneCommandSilentMaster,
    ::testing::Values(
        ZoneCase{"Apply",
                 [](ZoneSite& site) {
                     QTest::mouseClick(ProgramDriver::Find<QPushButton>(site.view, QStringLiteral("1051")),
                                       Qt::LeftButton);
                 },
                 true, 4511},
        ZoneCase{"ReadAgain",
                 [](ZoneSite& site) {
                     QTest::mouseClick(ProgramDriver::Find<QPushButton>(site.view, QStringLiteral("1031")),
                                       Qt::LeftButton);
                 },
                 true, 4511},
        ZoneCase{"DeleteZone", [](ZoneSite& site) { DeleteZoneThroughMenu(site); }, false, 4512}),
    [](const auto& info) { return std::string(info.param.name); });

// Master and member answer each request only after a while: "적용" writes the switches ticked into
// both with the window answering, and the terminal outside the zone gets no write.
TEST(ProgramZoneCommands, ApplyWritesTheSwitchesIntoSlowMasterAndMemberOnly) {
    ZoneSite site;
    ASSERT_NO_FATAL_FAILURE(site.Open());
    for (TerminalSimulator* sim : {&site.masterSim, &site.memberSim}) {
        portavia::sim::Faults faults = sim->faults();
        faults.replyDelayMs = 150;
        sim->setFaults(faults);
    }
    // Switches: user on, log off, time off (the stored blocks had time and log on, user off).
    ProgramDriver::Find<QCheckBox>(site.view, QStringLiteral("1016"))->setChecked(true);
    ProgramDriver::Find<QCheckBox>(site.view, QStringLiteral("1017"))->setChecked(false);
    ProgramDriver::Find<QCheckBox>(site.view, QStringLiteral("1018"))->setChecked(false);
    site.memberSim.clearFrames();
    site.driver.ForgetStatus();
    const int traced = int(site.driver.trace.size());
    const e2e::Measured measured = site.Measure(
        [&] {
            QTest::mouseClick(ProgramDriver::Find<QPushButton>(site.view, QStringLiteral("1051")),
                              Qt::LeftButton);
        },
        true, QStringLiteral("zone-apply-writing"));
    ProgramDriver::Pump(50);
    std::fprintf(stderr, "apply to a slow zone: %lld ms, longest pause %lld ms\n",
                 static_cast<long long>(measured.ms), static_cast<long long>(measured.gapMs));
    for (auto [sim, id] : {std::pair{&site.masterSim, kMaster}, std::pair{&site.memberSim, kMember}}) {
        const std::vector<uint8_t> block =
            sim->with(id, [](SimTerminal& t) { return t.state<ConfigStore>().blocks[99]; });
        const TQZoneConfigConst zone(block.data());
        EXPECT_EQ(zone.UserSwitch(), 1) << id;
        EXPECT_EQ(zone.LogSwitch(), 0) << id;
        EXPECT_EQ(zone.TimeSwitch(), 0) << id;
        EXPECT_EQ(zone.MasterAddress(), kLoopback) << id;
    }
    EXPECT_EQ(
        TQZoneConfigConst(
            site.masterSim.with(kMaster, [](SimTerminal& t) { return t.state<ConfigStore>().blocks[99]; })
                .data())
            .Role(),
        TQZoneConfig::kRoleMaster);
    EXPECT_EQ(e2e::ConfigWritesTo(site.memberSim, kOutside), 0)
        << "the terminal outside the zone was written";
    EXPECT_TRUE(site.driver.trace.mid(traced).contains(QStringLiteral("status:") + LoadString(4509)))
        << site.driver.trace.mid(traced).join(u'|').toStdString();
    EXPECT_LT(measured.gapMs, kLoopGapLimitMs) << "the window stood still while the zone was written";
    EXPECT_TRUE(site.busySeen);
    EXPECT_EQ(site.driver.ExitThroughMenu(), 0);
}

// "장치 확인" of the selected controller: a controller that answers registers its two readers; one
// that answered the selection and then fell silent keeps the window answering and ends with its
// failure in the status bar.
class ControllerReaders : public ::testing::TestWithParam<bool> {};

TEST_P(ControllerReaders, TheCheckRunsInAStepAndEndsWithItsOutcome) {
    const bool silent = GetParam();
    auto controller = portavia::sim::QlacSim::Create();
    controller->With([](auto& state, auto&) {
        state.controllerId = int32_t(kControllerId);
        return 0;
    });
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kControllerId, kFamilyQLACon, 6, uint16_t(controller->Port()),
                                             kImageControllerConnected));
    }));
    CMainFrame& frame = driver.Frame();
    ASSERT_TRUE(ProgramDriver::WaitUntil(
        [&] { return frame.StartupLoadDone() && !frame.DevicePane()->Logic().Walking(); }, 30000));
    const CTreeNode* node = e2e::DeviceNode(frame, kControllerId);
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(driver.ClickDeviceNode(node->text));
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return frame.CurrentView() == kQLAConInfoView; }));
    QWidget* page = frame.View(kQLAConInfoView);
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return page->isEnabled() && !DeviceStepRunning(); }));
    ProgramDriver::Pump(200);
    if (silent) {
        const size_t asked = controller->Requests().size();
        controller->With([asked](auto&, auto& faults) { return faults.silentAfter = int(asked); });
    }
    bool busySeen = false;
    const e2e::Measured measured = e2e::MeasureOnWindowThread(
        [&] { frame.DevicePane()->OnPaneCommand(ID_CONTROLLER_READERS); },
        [&] {
            if (DeviceStepRunning() && WaitCursorShown() && !busySeen) {
                busySeen = true;
                driver.Screenshot(&frame, QStringLiteral("controller-readers-waiting"));
            }
        });
    ProgramDriver::Pump(50);
    std::fprintf(stderr, "reader check (%s): %lld ms, longest pause %lld ms\n",
                 silent ? "silent" : "answering", static_cast<long long>(measured.ms),
                 static_cast<long long>(measured.gapMs));
    EXPECT_LT(measured.gapMs, kLoopGapLimitMs) << "the window stood still while the controller was asked";
    EXPECT_FALSE(WaitCursorShown());
    const QString outcome = LastCommandOutcome();
    if (silent) {
        EXPECT_GT(measured.ms, 1000) << "the silent controller was not waited for";
        EXPECT_TRUE(busySeen) << "nothing showed the wait";
        EXPECT_TRUE(outcome.startsWith(CommandFailed(32867, kControllerId, QString())))
            << outcome.toStdString();
        EXPECT_EQ(g_DeviceMap.FindById(17), nullptr);
    } else {
        EXPECT_EQ(outcome, CommandDone(32867, kControllerId)) << outcome.toStdString();
        ASSERT_NE(g_DeviceMap.FindById(17), nullptr);
        ASSERT_NE(g_DeviceMap.FindById(18), nullptr);
        EXPECT_EQ(g_DeviceMap.FindById(17)->bHasParent, int(kControllerId));
        EXPECT_EQ(g_DeviceMap.FindById(static_cast<int>(kControllerId))->nReader2ID, 18);
    }
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

INSTANTIATE_TEST_SUITE_P(ProgramControllerReaders, ControllerReaders, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Silent" : "Answering"); });

} // namespace zonecommandsteptest
