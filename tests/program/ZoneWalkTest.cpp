// Zones end to end, as the program wires them: an earlier run left zone 12 (members 13 and 41, an
// anti-passback sub-zone of all three and an authentication-limit sub-zone of the master) on three
// simulated terminals. The zone view's "적용" reports its outcome; "추가/편집" takes 41 out of the zone
// (out of its sub-zones too, on the master and in its own block), and the tree and the view show
// the stored zone at once; "제거" of a sub-zone and "구역 삭제" leave no row of what they removed.
#include "ProgramDriver.h"
#include "TerminalConfigReads.h"

#include "access/ZoneWizard.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/DeviceStep.h"
#include "core/ZoneConfig.h"
#include "core/db/AdoDatabase.h"
#include "core/db/DbSchema.h"
#include "frame/DeviceTree.h"
#include "frame/DeviceTreePane.h"
#include "frame/FrameIds.h"
#include "frame/ZoneCommands.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/FrameView.h"
#include "frame/ui/MainFrame.h"
#include "platform/Prompter.h"
#include "tests/common/RawDb.h"

#include <QAction>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QWizard>

#include "../frame/RegistryTestSupport.h"
#include "terminal/TerminalSimulator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

namespace {

using e2e::ProgramDriver;
using portavia::sim::ConfigStore;
using portavia::sim::SimTerminal;
using portavia::sim::TerminalSimulator;

constexpr uint32_t kMaster = 12;
constexpr uint32_t kStays = 13;
constexpr uint32_t kLeaves = 41;
constexpr uint32_t kLoopback = 0x0100007F; // 127.0.0.1 as the blocks keep it

std::vector<uint8_t> EmptyZoneBlock() {
    return std::vector<uint8_t>(kZoneBlockSize, 0);
}

// The master's block: members 13 and 41, sub-zone 0 (anti-passback: 12 and 13 entry, 41 exit) and
// sub-zone 1 (authentication limit: 12).
std::vector<uint8_t> MasterBlock() {
    std::vector<uint8_t> bytes = EmptyZoneBlock();
    const TQZoneConfig zone(bytes.data());
    zone.SetRole(TQZoneConfig::kRoleMaster);
    zone.SetSwitches(1, 0, 1);
    zone.SetMember(0, int32_t(kStays), kLoopback, -1);
    zone.SetMember(1, int32_t(kLeaves), kLoopback, -1);
    zone.SetMemberCount(2);
    zone.SetSubZoneCount(2);
    zone.SetSubZoneInt(0, TQZoneConfig::kSubZoneKind, TQZoneConfig::kSubZoneAntiPassback);
    zone.SetSubZoneInt(0, TQZoneConfig::kSubZoneNumber, 0);
    zone.SetSubZoneMember(0, 0, int32_t(kMaster), 1);
    zone.SetSubZoneMember(0, 1, int32_t(kStays), 1);
    zone.SetSubZoneMember(0, 2, int32_t(kLeaves), 2);
    zone.SetSubZoneInt(0, TQZoneConfig::kSubZoneMemberCount, 3);
    zone.SetSubZoneMode(0, 1);
    zone.SetSubZoneInt(1, TQZoneConfig::kSubZoneKind, TQZoneConfig::kSubZoneAuthLimit);
    zone.SetSubZoneInt(1, TQZoneConfig::kSubZoneNumber, 1);
    zone.SetSubZoneMember(1, 0, int32_t(kMaster), 0);
    zone.SetSubZoneInt(1, TQZoneConfig::kSubZoneMemberCount, 1);
    zone.SetMasterAddress(kLoopback);
    return bytes;
}

std::vector<uint8_t> MemberBlock() {
    std::vector<uint8_t> bytes = EmptyZoneBlock();
    const TQZoneConfig zone(bytes.data());
    zone.SetRole(TQZoneConfig::kRoleMember);
    zone.SetSwitches(1, 0, 1);
    zone.SetMasterAddress(kLoopback);
    zone.SetSubZoneLink(2);
    return bytes;
}

class ZoneTerminals {
  public:
    ZoneTerminals() {
        for (auto [id, block] : {std::pair{kMaster, MasterBlock()}, std::pair{kStays, MemberBlock()},
                                 std::pair{kLeaves, MemberBlock()}}) {
            sim.addTerminal(id, 8);
            e2e::GiveSystemInfo(sim, id, "TQM", "1.42");
            sim.with(id, [&, block = block](SimTerminal& t) {
                t.state<ConfigStore>().blocks[99] = block;
                return 0;
            });
        }
        port = sim.listenTcp();
    }
    std::vector<uint8_t> Block(uint32_t id) {
        return sim.with(id, [](SimTerminal& t) { return t.state<ConfigStore>().blocks[99]; });
    }

    TerminalSimulator sim{registrytest::SimConfigWithSdkKeys()};
    uint16_t port = 0;
};

// The zone-tree node with the item data at any depth, and its parent's text.
CTreeNode* ZoneNode(CMainFrame& frame, uint32_t data) {
    std::function<CTreeNode*(CTreeNode*)> find = [&](CTreeNode* node) -> CTreeNode* {
        for (const auto& child : node->children) {
            if (child->data == data && child->image != kImageZone) {
                return child.get();
            }
            if (CTreeNode* found = find(child.get())) {
                return found;
            }
        }
        return nullptr;
    };
    return find(frame.DevicePane()->Logic().ZoneTree().Root());
}

QString ParentText(CMainFrame& frame, uint32_t id) {
    CTreeNode* node = ZoneNode(frame, id);
    return node && node->parent ? node->parent->text : QStringLiteral("<none>");
}

int ZoneRootCount(CMainFrame& frame) {
    int zones = 0;
    for (const auto& child : frame.DevicePane()->Logic().ZoneTree().Root()->children) {
        zones += child->image == kImageZone ? 1 : 0;
    }
    return zones;
}

QString ShownCount(CMainFrame& frame) {
    auto* count = frame.View(kDeviceGroupInfoView)->findChild<QLineEdit*>(QStringLiteral("1537"));
    return count ? count->text() : QStringLiteral("<no field>");
}

// Runs `look` at the first turn of the window's loop that no device step serves: the first turn after
// the command that stored the change (its device steps serve the loop while they wait).
void AtFirstTurnAfterSteps(const std::function<void()>& look) {
    QTimer::singleShot(0, [look] {
        if (DeviceStepRunning()) {
            AtFirstTurnAfterSteps(look);
            return;
        }
        look();
    });
}

bool DeviceWalkOver(CMainFrame& frame) {
    return !frame.DevicePane()->Logic().Walking();
}

TEST(ProgramZones, ADeviceLeavingAZoneLeavesItsSubZonesAndTheTreeAndViewAgreeAtOnce) {
    ZoneTerminals devices;
    // A terminal that never answers: every status walk lasts a reply time-out.
    e2e::SilentTerminals silent({77});
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        for (uint32_t id : {kMaster, kStays, kLeaves}) {
            ASSERT_TRUE(e2e::StoreLoopbackDevice(id, kFamilyTalonis, 8, devices.port, kImageTerminalOffline));
        }
        ASSERT_TRUE(silent.Store());
        constexpr std::string_view group = "INSERT INTO tb_devicegroup (strGroupName, nGroupID, nMasterID, "
                                           "nTreeOrder, bGroup, nDeviceID) VALUES (?, ?, ?, 0, 1, 0)";
        ASSERT_EQ(DbExecute(TABLE_DEVICEGROUP, group.data(), int(group.size()),
                            {QStringLiteral("로비"), int(kMaster), int(kMaster)}),
                  kDbOk);
        constexpr std::string_view sub =
            "INSERT INTO tb_devicezone (nIndex, strZoneName, nGroupID, nType) VALUES (?, ?, ?, ?)";
        ASSERT_EQ(DbExecute(TABLE_DEVICEZONE, sub.data(), int(sub.size()),
                            {0, QStringLiteral("정문"), int(kMaster), TQZoneConfig::kSubZoneAntiPassback}),
                  kDbOk);
        ASSERT_EQ(DbExecute(TABLE_DEVICEZONE, sub.data(), int(sub.size()),
                            {1, QStringLiteral("제한"), int(kMaster), TQZoneConfig::kSubZoneAuthLimit}),
                  kDbOk);
    }));
    CMainFrame& frame = driver.Frame();
    ASSERT_TRUE(
        ProgramDriver::WaitUntil([&] { return frame.StartupLoadDone() && DeviceWalkOver(frame); }, 30000));
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return ZoneNode(frame, kLeaves) != nullptr; }, 30000));
    ASSERT_EQ(ParentText(frame, kLeaves), ZoneNode(frame, kMaster)->text) << "41 under the master";

    // The zone shown in the zone view.
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_DEVICES));
    frame.DevicePane()->SetCurrentTab(1);
    ProgramDriver::Pump(30);
    frame.DevicePane()->Logic().SelectZoneItem(int(kMaster));
    ProgramDriver::Pump(30);
    ASSERT_EQ(frame.CurrentView(), kDeviceGroupInfoView);
    EXPECT_EQ(ShownCount(frame), QStringLiteral("3"));
    driver.Screenshot(&frame, QStringLiteral("zone-view"));

    // "적용": the switches reach the master and its members, and the status bar says so.
    {
        driver.ForgetStatus();
        const qsizetype from = driver.trace.size();
        ASSERT_TRUE(ProgramDriver::ClickButton(frame.View(kDeviceGroupInfoView), QStringLiteral("1051")));
        ProgramDriver::Pump(50);
        EXPECT_TRUE(driver.trace.mid(from).contains(QStringLiteral("status:") + LoadString(4509)))
            << driver.trace.mid(from).join(QStringLiteral(" | ")).toStdString();
    }

    // "추가/편집": 41 unticked, no sub-zone work, finish.
    QString parentSeen;
    QString countSeen;
    driver.OnNextModal([&](QWidget* dialog) {
        auto* wizard = qobject_cast<QWizard*>(dialog);
        ASSERT_NE(wizard, nullptr);
        ASSERT_EQ(wizard->currentId(), kPageMembers);
        auto* members = qobject_cast<QStandardItemModel*>(
            wizard->currentPage()->findChild<QListView*>(QStringLiteral("1027"))->model());
        ASSERT_NE(members, nullptr);
        bool unticked = false;
        for (int row = 0; row < members->rowCount(); ++row) {
            if (members->item(row)->data(Qt::UserRole).toUInt() == kLeaves) {
                members->item(row)->setCheckState(Qt::Unchecked);
                unticked = true;
            }
        }
        ASSERT_TRUE(unticked);
        wizard->next();
        ASSERT_EQ(wizard->currentId(), kPageSync);
        wizard->next();
        ASSERT_EQ(wizard->currentId(), kPageSubZoneChoice);
        driver.Screenshot(dialog, QStringLiteral("zone-wizard-subzones"));
        for (auto* radio : wizard->currentPage()->findChildren<QRadioButton*>(QStringLiteral("1039"))) {
            radio->setChecked(true);
        }
        wizard->next();
        ASSERT_EQ(wizard->currentId(), kPageComplete);
        driver.Screenshot(dialog, QStringLiteral("zone-wizard-summary"));
        // What the tree and the view show right after the change is stored (the first turn of the
        // window's loop after Finish that no device step of the command serves).
        AtFirstTurnAfterSteps([&] {
            parentSeen = ParentText(frame, kLeaves);
            countSeen = ShownCount(frame);
        });
        wizard->button(QWizard::FinishButton)->click();
    });
    ASSERT_TRUE(ProgramDriver::ClickButton(frame.View(kDeviceGroupInfoView), QStringLiteral("1042")));
    ASSERT_TRUE(driver.WaitForModalSteps(60000));
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return DeviceWalkOver(frame); }, 30000));
    ProgramDriver::Pump(50);

    // The devices' blocks: the master's member list and both sub-zones without 41, and 41's own
    // block out of the zone.
    const std::vector<uint8_t> master = devices.Block(kMaster);
    const TQZoneConfigConst masterZone(master.data());
    ASSERT_EQ(masterZone.MemberCount(), 1);
    EXPECT_EQ(masterZone.MemberId(0), int32_t(kStays));
    ASSERT_EQ(masterZone.SubZoneCount(), 2);
    EXPECT_EQ(masterZone.SubZoneMemberCount(0), 2);
    EXPECT_FALSE(masterZone.SubZoneHasMember(0, int32_t(kLeaves)));
    EXPECT_TRUE(masterZone.SubZoneHasMember(0, int32_t(kStays)));
    EXPECT_EQ(masterZone.SubZoneMemberCount(1), 1);
    const std::vector<uint8_t> left = devices.Block(kLeaves);
    const TQZoneConfigConst leftZone(left.data());
    EXPECT_EQ(leftZone.Role(), TQZoneConfig::kRoleNone);
    EXPECT_EQ(leftZone.SubZoneLink(), 0);
    EXPECT_EQ(leftZone.MasterAddress(), 0u);

    // The tree and the view agreed with the stored zone from the first moment.
    const QString noZone = LoadString(30056);
    EXPECT_EQ(parentSeen, noZone);
    EXPECT_EQ(countSeen, QStringLiteral("2"));
    EXPECT_EQ(ParentText(frame, kLeaves), noZone);
    EXPECT_EQ(ShownCount(frame), QStringLiteral("2"));
    driver.Screenshot(&frame, QStringLiteral("zone-view-after-edit"));

    // "제거" of the authentication-limit sub-zone (the first row: the last sub-zone first): its name
    // row goes with it.
    {
        auto* list = frame.View(kDeviceGroupInfoView)->findChild<QTableView*>(QStringLiteral("1027"));
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->model()->index(0, 0).data().toString(), QStringLiteral("1"));
        list->selectRow(0);
        driver.prompter.AnswerMessage(IDYES);
        ASSERT_TRUE(ProgramDriver::ClickButton(frame.View(kDeviceGroupInfoView), QStringLiteral("1022")));
        ProgramDriver::Pump(50);
        ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return DeviceWalkOver(frame); }, 30000));
        EXPECT_EQ(TQZoneConfigConst(devices.Block(kMaster).data()).SubZoneCount(), 1);
        RawDb rows(GetProgramFilePath(QStringLiteral("PortaviaData.mdb")), false);
        EXPECT_EQ(rows.Rows("SELECT nIndex, strZoneName FROM tb_devicezone ORDER BY nIndex"),
                  (std::vector<std::vector<std::string>>{{"0", "정문"}}));
    }

    // "구역 삭제" through the zone tree's menu: no row of the zone or of its sub-zones stays, and the
    // tree shows no zone at once.
    QMenu* menu = nullptr;
    QAction* remove = e2e::ZoneDeleteAction(frame, &menu);
    ASSERT_NE(remove, nullptr);
    ASSERT_TRUE(remove->isEnabled());
    driver.prompter.AnswerMessage(IDYES);
    int zonesSeen = -1;
    AtFirstTurnAfterSteps([&] { zonesSeen = ZoneRootCount(frame); });
    remove->trigger();
    menu->deleteLater();
    ProgramDriver::Pump(50);
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return DeviceWalkOver(frame); }, 30000));
    EXPECT_EQ(zonesSeen, 0);
    EXPECT_EQ(ZoneRootCount(frame), 0);
    RawDb raw(GetProgramFilePath(QStringLiteral("PortaviaData.mdb")), false);
    EXPECT_EQ(raw.Value("SELECT count(*) FROM tb_devicegroup"), "0");
    EXPECT_EQ(raw.Value("SELECT count(*) FROM tb_devicezone"), "0");

    EXPECT_TRUE(e2e::UnexpectedEmptyHooks(driver.emptyHooks).isEmpty())
        << e2e::UnexpectedEmptyHooks(driver.emptyHooks).join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace
