// Listing the users a device holds, their marks, colours and cells, and the dialog's device tree.
#include "tests/common/ConfigStoreTestAccess.h"
#include "tests/users/DeviceUserTestSupport.h"

#include "tests/common/DeviceLockProbe.h"

#include "module/ModuleSim.h"
#include "module/ModuleSimRules.h"
#include "module/ModuleSimUsers.h"
#include "users/ui/DeviceUserDlg.h"
#include "tests/common/SessionHelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableView>

// A named namespace keeps the using-directives below out of the other files of the unity unit.
namespace deviceuserlisttest {

using namespace duitest;

class DeviceUserListTest : public DeviceUserFixture {};

// Each firmware text gets a terminal of its own holding the same two users, so the cases differ by
// firmware alone. User 5 is also in the database under another name and is marked as different;
// user 6 is on the terminal only and gets the colours of a new user.
TEST_F(DeviceUserListTest, TerminalFirmwareChoosesTheReadAndMarksRows) {
    struct Case {
        const char* firmware;
        CDeviceUserLogic::Family family;
        size_t privateInfos;
        const char* groups; // the group cell of user 5
    };
    const Case cases[] = {
        {"1.2", CDeviceUserLogic::TalonisBasic, 0, "254, 253"},
        {"1.21", CDeviceUserLogic::TalonisEx, 0, "전체 출입, 전체 제한"},
        {"1.3", CDeviceUserLogic::TalonisEx, 1, "전체 출입, 전체 제한"},
    };
    AddDbUser(5, QStringLiteral("pc name"));
    uint32_t id = 1;
    for (const Case& c : cases) {
        AddDevice(id, c.firmware);
        TQUserHeaderEx five = TerminalUser(5, "device name", 2);
        five.base.securityLevel = 0;
        // The FF bytes leave no text. FE and FD are groups 254 and 253, which TalonisEx shows by
        // name (all access, all restricted) and TalonisBasic as numbers.
        five.base.accessGroups = 0xFFFFFEFDu;
        // One bit set in the mask of a user with two fingers gives "2 (1)" in the second cell.
        five.base.duressMask = 0x2;
        PutTerminalUser(id, five);
        PutTerminalUser(id, TerminalUser(6));
        // The private info is stored whatever the firmware, so the count of 0 for 1.2 and 1.21
        // shows that it was not read, not that the terminal had none.
        m_sim.with(id, [](portavia::sim::SimTerminal& t) {
            portavia::sim::StoredPrivateInfo info;
            portavia::sim::putU32(info.record.data(), 5);
            t.state<portavia::sim::UserStore>().privateInfo[5] = info;
            return 0;
        });

        m_logic->ReadDeviceUsers(id);
        EXPECT_EQ(m_logic->m_family, c.family) << c.firmware;
        EXPECT_EQ(m_logic->m_privateInfos.size(), c.privateInfos) << c.firmware;
        ASSERT_EQ(m_logic->RowCount(), 2) << c.firmware;
        EXPECT_TRUE(m_logic->m_bControlsEnabled);
        // AddDevice registered the terminal with status 9, so the 10 comes from the read.
        EXPECT_EQ(g_DeviceMap.Lookup(int(id))->nStatus, 10);
        EXPECT_EQ(RowCells(RowOf(5)),
                  (QStringList{QStringLiteral("         5"), "2 (1)", QString::fromUtf8(c.groups),
                               QStringLiteral("장치설정을 따름"), QStringLiteral("다름")}))
            << c.firmware;
        EXPECT_EQ(RowCells(RowOf(6))[2], QStringLiteral("없음"));
        EXPECT_EQ(RowCells(RowOf(6))[4], QString());
        const QModelIndex different = m_logic->index(RowOf(5), 0);
        const QModelIndex fresh = m_logic->index(RowOf(6), 0);
        EXPECT_EQ(different.data(CDeviceUserLogic::kTextColourRole).toUInt(), 0xFFFFFFu);
        EXPECT_EQ(different.data(CDeviceUserLogic::kBackgroundColourRole).toUInt(), 0xFF0000u);
        EXPECT_EQ(fresh.data(CDeviceUserLogic::kTextColourRole).toUInt(), 0xFFFFFFu);
        EXPECT_EQ(fresh.data(CDeviceUserLogic::kBackgroundColourRole).toUInt(), 0x008000u);
        EXPECT_EQ(m_logic->UserCountText(), QStringLiteral("2"));
        // User 5 brings 2 fingers and user 6 none; the number in brackets allows two templates to
        // a finger, 2 x 2 = 4.
        EXPECT_EQ(m_logic->FingerprintCountText(), QStringLiteral("2 (4)"));
        ++id;
    }
}

TEST_F(DeviceUserListTest, EmptyOrShortTerminalListsWhatItReturns) {
    AddDevice(1, "1.2");
    m_logic->ReadDeviceUsers(1);
    EXPECT_EQ(m_logic->RowCount(), 0); // -306: an empty device, no failure
    EXPECT_EQ(m_logic->FingerprintCountText(), QStringLiteral("0 (0)"));
    EXPECT_TRUE(m_logic->m_bControlsEnabled);

    // The terminal reports 10 users and returns 8: 8 rows, none of user 0.
    for (uint32_t u = 1; u <= 8; ++u) {
        PutTerminalUser(1, TerminalUser(u));
    }
    // Only the reply to command 35 is replaced; the store still holds the 8 users put in above, so
    // the reported count and the data disagree.
    m_sim.setHandler(35, [](portavia::sim::CommandContext& ctx) { ctx.reply(0, 10, 0); });
    m_logic->ReadDeviceUsers(1);
    ASSERT_EQ(m_logic->RowCount(), 8);
    // Entries sized by the reported 10 and left zeroed would show up as rows with user ID 0.
    EXPECT_EQ(RowOf(0), -1);
}

// Level 7 becomes 0 in the header the logic keeps, not just in the cell text, so code that later
// reads m_qlPlusUsers sees 0 as well. Of the groups 0xFFFFFFFE only the low byte FE, 254, gives a
// text, "all access".
TEST_F(DeviceUserListTest, QuilletPlusCodeAboveFiveShowsTheDeviceSetting) {
    AddDevice(20, "1.10", true);
    TQUserHeaderQLPlus h{};
    h.userId = 9;
    h.securityLevel = 7;
    h.fingerCount = 1;
    h.duress[0] = 1;
    h.accessGroups = 0xFFFFFFFEu;
    PutQLPlusUser(20, h);
    m_logic->ReadDeviceUsers(20);
    ASSERT_EQ(m_logic->m_family, CDeviceUserLogic::QLPlus);
    ASSERT_EQ(m_logic->RowCount(), 1);
    EXPECT_EQ(RowCells(0), (QStringList{QStringLiteral("         9"), "1 (1)", QStringLiteral("전체 출입"),
                                        QStringLiteral("장치설정을 따름"), QString()}));
    EXPECT_EQ(m_logic->m_qlPlusUsers[0].securityLevel, 0);
}

TEST_F(DeviceUserListTest, UnreachableDeviceShowsTheFailedIcon) {
    // AddDevice returns the registry's own record, so changing the port through it redirects the
    // read that follows.
    CDeviceRecord* record = AddDevice(1, "1.3");
    record->nIPPort = 1; // nothing listens there
    std::vector<std::pair<uint32_t, int>> icons;
    m_logic->onStateChanged = [&](uint32_t device, int icon) { icons.emplace_back(device, icon); };
    LockProbingPrompter probing;
    CScopedPrompter scoped(&probing);
    // The answer is queued first because the box opens inside ReadDeviceUsers, which waits for it.
    probing.AnswerMessage(IDOK);
    m_logic->ReadDeviceUsers(1);
    EXPECT_EQ(probing.Messages(), QStringList{LoadString(2198)});
    EXPECT_EQ(probing.lockFreeDuringBox, std::vector<bool>{true})
        << "the box waited with the device lock held";
    EXPECT_EQ(icons, (std::vector<std::pair<uint32_t, int>>{{1u, 9}}));
    EXPECT_EQ(m_logic->RowCount(), 0);
}

// The reader tests talk to a simulated module over a TCP link, not to the terminal simulator of
// the base fixture. SetUp connects last, after user 77, the registry record and the cached config
// are in place, so a test body can call the reader methods at once.
class DeviceUserReaderListTest : public DeviceUserFixture {
  protected:
    void SetUp() override {
        DeviceUserFixture::SetUp();
        SetSleeper(nullptr); // the module link waits in real time
        MQ_CloseSocket();
        m_module = portavia::sim::ModuleSim::CreateTcp(false);
        ASSERT_TRUE(m_module);
        m_module->AddModule(9);
        m_rules = std::make_unique<portavia::sim::ModuleRulesSim>(*m_module);
        m_users = std::make_unique<portavia::sim::ModuleUsersSim>(*m_module, m_rules.get());
        m_users->With([](portavia::sim::ModuleUsersSim& u) {
            // Sub-index 1 is stored ahead of sub-index 0, and the fill bytes tell them apart:
            // choosing by sub-index 0 gives bytes of 2, taking the first entry would give 1.
            u.State(9).users[77] = {{1, std::vector<uint8_t>(384, 1)}, {0, std::vector<uint8_t>(384, 2)}};
            return 0;
        });
        m_rules->With([](portavia::sim::ModuleRulesSim& r) {
            r.State(9).securityLevel[77] = 12;
            r.State(9).userGroups[77] = 0xFFFF0203u;
            return 0;
        });
        // Reader 9 (module 9, version 6) on its TCP link, connected as the program connects it.
        CDeviceRecord record;
        record.nKeyID = 9;
        record.nDeviceID = 9;
        record.nProtocol = kFamilyModuleReader;
        record.nDeviceType = 2;
        record.nCommType = kLinkTcp;
        record.nIPAddr = inet_addr("127.0.0.1");
        record.nIPPort = int(m_module->Port());
        g_DeviceMap.AddCopy(record);
        auto config = std::make_unique<CMQReaderConfig>();
        config->nDeviceID = 9;
        ConfigStoreTestAccess::SetLoaded(config->bModuleInfoLoaded, 1);
        config->nModuleVersion = 6;
        g_MQReaderConfigCache.SetAt(9, std::move(config));
        // Read before the connect, which can change both values; TearDown writes them back.
        m_protocolBefore = {MQ_GetProtocol(), MQ_GetModuleID()};
        CDeviceSession session;
        ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(9)), kConnectOk);
    }
    // The simulators are members and outlive this method, so the module is still there while the
    // link is closed.
    void TearDown() override {
        // The program's module link too, not only the library's socket.
        InSession([] { theApp.CloseMQConnection(); });
        MQ_SetProtocol(m_protocolBefore.first, m_protocolBefore.second); // as the next fixture expects
        DeviceUserFixture::TearDown();
    }
    std::pair<int, int> m_protocolBefore{0, 0};
    // Lists the users of reader 9 (module version 6) and checks them all.
    void ListAndCheckReaderUsers() {
        m_logic->m_nDeviceId = 9;
        m_logic->m_nModuleVersion = 6;
        // A failed ASSERT leaves only this helper, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE. CheckAll comes after the listing because it needs the rows to
        // exist.
        ASSERT_EQ(m_logic->ListReaderUsers(), 1);
        m_logic->CheckAll();
    }
    // Members are destroyed in reverse order: the users go before the rules they point to, and
    // both before the module they were built on.
    std::unique_ptr<portavia::sim::ModuleSim> m_module;
    std::unique_ptr<portavia::sim::ModuleRulesSim> m_rules;
    std::unique_ptr<portavia::sim::ModuleUsersSim> m_users;
};

// Both versions list the same user from the same module data. Version 5 shows "not supported" for
// groups and level; version 6 shows the groups of 0xFFFF0203 without the two FF bytes and leaves
// the level empty, although the module holds 12.
TEST_F(DeviceUserReaderListTest, ModuleVersionChoosesTheColumns) {
    struct Case {
        int version;
        const char* groups;
        const char* level;
    };
    const Case cases[] = {{5, "지원되지않음", "지원되지않음"}, {6, "3, 2", ""}};
    for (const Case& c : cases) {
        m_logic->FreeDeviceUsers();
        m_logic->m_nModuleVersion = c.version;
        ASSERT_EQ(m_logic->ListReaderUsers(), 1) << c.version;
        ASSERT_EQ(m_logic->RowCount(), 1);
        EXPECT_EQ(RowCells(0),
                  (QStringList{QStringLiteral("        77"), "1 (1)", QString::fromUtf8(c.groups),
                               QString::fromUtf8(c.level), QString()}))
            << c.version;
        // A new reader user is black on white.
        EXPECT_EQ(m_logic->index(0, 0).data(CDeviceUserLogic::kBackgroundColourRole).toUInt(), 0xFFFFFFu);
    }
}

// Zero groups are turned into 254, not 0. The same CUserData is then read into again, so the
// second check also shows that the old 254 is overwritten: the low bytes become 03 and 02.
TEST_F(DeviceUserReaderListTest, ImportedGroupsAndLevelOfAReaderUser) {
    m_rules->With([](portavia::sim::ModuleRulesSim& r) {
        r.State(9).userGroups[77] = 0;
        return 0;
    });
    CUserData user;
    ASSERT_EQ(m_logic->ReadReaderAccessGroups(user, 77), 1);
    EXPECT_EQ(user.nAccessGroup, 254u); // four zero groups
    m_rules->With([](portavia::sim::ModuleRulesSim& r) {
        r.State(9).userGroups[77] = 0xFFFF0203u;
        return 0;
    });
    ASSERT_EQ(m_logic->ReadReaderAccessGroups(user, 77), 1);
    EXPECT_EQ(user.nAccessGroup & 0xFFFFu, 0x0203u);

    // A new user of module version 6 gets the templates read, and the count is what was stored.
    ASSERT_NO_FATAL_FAILURE(ListAndCheckReaderUsers());
    m_logic->OnImport();
    const CUserData* imported = g_UserList.FindUserByID(77);
    ASSERT_NE(imported, nullptr);
    EXPECT_EQ(imported->nTemplateNum, 1);
    EXPECT_EQ(imported->pTemplate[0][0], 2); // sub-index 0
    EXPECT_EQ(imported->nSecurityLevel, 10); // code 12
}

// The reader's groups are 0xFFFF0203, the user's own 0xFFFFFF05. An import that assigned the
// groups before reading the templates and then stopped would leave 03 behind, so both the object
// in memory and the database row are checked after the abort.
TEST_F(DeviceUserReaderListTest, AbortInAnExistingUsersReadLeavesTheUserAsItWas) {
    m_users->With([](portavia::sim::ModuleUsersSim& u) {
        // Two templates, neither at sub-index 0: the first template cannot be read.
        u.State(9).users[77] = {{1, std::vector<uint8_t>(384, 1)}, {3, std::vector<uint8_t>(384, 2)}};
        return 0;
    });
    CUserData* existing = AddDbUser(77, QStringLiteral("kept"));
    existing->nAccessGroup = 0xFFFFFF05u;
    ASSERT_EQ(g_UserListLogic.UpdateUser(existing), 1);
    ASSERT_NO_FATAL_FAILURE(ListAndCheckReaderUsers());
    m_logic->runOverwriteDialog = [](const QString&) { return 1; };
    m_prompter.AnswerMessage(IDABORT); // 2102
    m_logic->OnImport();
    EXPECT_TRUE(m_prompter.Messages()[0].startsWith(
        QStringLiteral("사용자[ID:77]의 첫번째 지문데이터를 읽는데 실패하였습니다\r\n")));
    EXPECT_EQ(existing->nAccessGroup, 0xFFFFFF05u);
    EXPECT_EQ(RawDb(MainPath()).Rows("SELECT nAccessGroup1 FROM tb_userinfo WHERE nUserID=77")[0][0], "5");
}

// No simulated terminal stands behind these devices; the records carry just what places them in
// the tree.
class DeviceUserTreeTest : public DeviceUserFixture {
  protected:
    static void Add(uint32_t id, int link, const QString& port, int parent = 0, int reader1 = 0,
                    int status = 10) {
        CDeviceRecord record;
        record.nKeyID = int(id);
        record.nDeviceID = id;
        record.strName = QStringLiteral("d%1").arg(id);
        record.nCommType = link;
        record.strComPort = port;
        // Zero-based number from the port name: "COM3" gives 3 - 1 = 2, and an empty name gives 0
        // - 1 = -1, because toInt returns 0 for text that is no number.
        record.nComPortNo = port.mid(3).toInt() - 1;
        record.nIPAddr = inet_addr("10.0.0.7");
        record.bHasParent = parent;
        record.nReader1ID = reader1;
        record.nStatus = status;
        g_DeviceMap.AddCopy(record);
    }
    static QStringList Titles(const DeviceUserTreeNode& node) {
        QStringList titles;
        for (const DeviceUserTreeNode& child : node.children) {
            titles << child.title;
        }
        return titles;
    }
};

TEST_F(DeviceUserTreeTest, GroupsByLinkAndRelayDevicesTwice) {
    Add(1, kLinkSerial, QStringLiteral("COM3"));
    Add(2, kLinkSerial, QStringLiteral("COM3"));
    Add(3, kLinkTcp, QString(), 0, 4, 3); // a controller whose reader 1 is device 4
    // The name COM9 must not open a port group: the link type decides, and the device goes under
    // the server.
    Add(4, kLinkServer, QStringLiteral("COM9"), 3);
    std::vector<DeviceUserTreeNode> tree = BuildDeviceUserTree();
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_EQ(tree[0].title, QStringLiteral("모든 장치"));
    EXPECT_EQ(Titles(tree[0]), (QStringList{"COM3", "10.0.0.7", "Portavia Server"}));
    EXPECT_EQ(Titles(tree[0].children[0]), (QStringList{"d1", "d2"})); // one group for the port
    EXPECT_EQ(tree[0].children[2].icon, 1);
    EXPECT_EQ(Titles(tree[0].children[2]), QStringList{"d4"});
    ASSERT_EQ(tree[0].children[1].children.size(), 1u);
    EXPECT_EQ(Titles(tree[0].children[1].children[0]), QStringList{"d4"}); // again under its controller

    // Selecting the controller clears the list.
    m_logic->m_bControlsEnabled = true;
    m_logic->m_nUserCount = 3;
    m_logic->SelectItem(3, 3);
    EXPECT_FALSE(m_logic->m_bControlsEnabled);
    EXPECT_EQ(m_logic->RowCount(), 0);
    EXPECT_EQ(m_logic->FingerprintCountText(), QStringLiteral("0 (0)"));
    EXPECT_EQ(m_logic->UserCountText(), QStringLiteral("0"));
}

// SelectDevice reads the terminal with the dialog's own logic, and both rows are there without the
// test running the event loop. User 5 is missing from the database, so row 0 has the new-user
// background 0x008000, here QColor(0, 128, 0).
TEST_F(DeviceUserListTest, DialogListsASimulatedTerminal) {
    AddDevice(1, "1.3");
    PutTerminalUser(1, TerminalUser(5, "kim", 1));
    PutTerminalUser(1, TerminalUser(6, "lee"));
    AddDbUser(6, QStringLiteral("lee"));
    CDeviceUserDlg dialog;
    ASSERT_TRUE(dialog.SelectDevice(1));
    EXPECT_EQ(dialog.Logic().RowCount(), 2);
    EXPECT_EQ(dialog.UserCount()->text(), QStringLiteral("2"));
    EXPECT_EQ(dialog.FingerCount()->text(), QStringLiteral("1 (2)"));
    EXPECT_TRUE(dialog.List()->isEnabled());
    EXPECT_EQ(dialog.List()->model()->index(0, 0).data(Qt::BackgroundRole).value<QColor>(),
              QColor(0, 128, 0));

    const QString folder = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
    // The picture is written only if the variable names a folder; save does not create one, so it
    // has to exist.
    if (!folder.isEmpty()) {
        dialog.show();
        EXPECT_TRUE(dialog.grab().save(QDir(folder).filePath(QStringLiteral("DeviceUserDlg.png"))));
    }
}

} // namespace deviceuserlisttest

namespace deviceuserlisttest {

// A terminal of 10,000 users against a database holding users 1..3,000 as the terminal has them and
// 3,001..6,000 with another name: the rows the dialog's fill adds in slices from the event loop are
// the rows of the listing made in one go, hidden same users or not, and the commands wait for them.
TEST_F(DeviceUserListTest, RowsAddedInSlicesAreTheRowsOfTheListingInOneGo) {
    AddDevice(1, "1.3");
    m_sim.with(1, [](portavia::sim::SimTerminal& t) {
        auto& store = t.state<portavia::sim::UserStore>();
        store.userCapacity = 10000;
        for (uint32_t id = 1; id <= 10000; ++id) {
            const TQUserHeaderEx h = TerminalUser(id, "name");
            std::memcpy(store.users[id].header.data(), &h, sizeof h);
            store.users[id].templates.clear();
        }
        return 0;
    });
    g_UserList.Reserve(6000);
    for (uint32_t id = 1; id <= 6000; ++id) {
        auto* user = new CUserData;
        user->nUserID = id;
        user->strUserName = id <= 3000 ? QStringLiteral("name") : QStringLiteral("other");
        // These three fields match what TerminalUser puts into the header, so the name alone
        // decides: users 1 to 3,000 are the same and 3,001 to 6,000 differ, while 6,001 to 10,000
        // are new.
        user->nAdminLevel = kAdminLevelUser;
        user->nTQSecurityLevel = 260;
        user->nAccessGroup = 0xFFFFFFFFu;
        g_UserList.AddTail(user);
    }
    const auto rowsOf = [](const CDeviceUserLogic& logic) {
        std::vector<QStringList> rows;
        for (int r = 0; r < logic.RowCount(); ++r) {
            QStringList row;
            for (int c = 0; c < CDeviceUserLogic::ColumnCount; ++c) {
                row << logic.CellText(r, c);
            }
            // The mark is appended as an extra cell, so one comparison of the rows covers texts,
            // marks and order.
            row << QString::number(logic.MarkOfRow(r));
            rows.push_back(row);
        }
        return rows;
    };
    for (const bool hide : {false, true}) {
        CDeviceUserLogic whole;
        whole.m_bHideSameUsers = hide ? 1 : 0;
        whole.ReadDeviceUsers(1);
        // Hiding drops the 3,000 users that are the same, 10,000 - 3,000 = 7,000, and the first
        // row is then one that differs.
        ASSERT_EQ(whole.RowCount(), hide ? 7000 : 10000);
        ASSERT_EQ(whole.MarkOfRow(0), hide ? kMarkDifferent : kMarkSame) << "no user is the same";

        CDeviceUserLogic sliced;
        sliced.SetFillInSlices(true);
        sliced.m_bHideSameUsers = hide ? 1 : 0;
        int filled = 0;
        sliced.onRowsFilled = [&filled] { ++filled; };
        sliced.ReadDeviceUsers(1);
        // The test has run no events since the read returned, so part of the rows must still be
        // pending.
        ASSERT_TRUE(sliced.Filling()) << "the rows were added in one go";
        EXPECT_LT(sliced.RowCount(), whole.RowCount());
        // During the fill CheckAll must have no effect, or it would mark only the rows added so
        // far.
        sliced.CheckAll();
        EXPECT_EQ(sliced.CheckedCount(), 0) << "a command acted on half the rows";
        QElapsedTimer clock;
        clock.start();
        // The fill goes on while events are processed. The limit of 20 seconds turns a fill that
        // does not end into a failed check below instead of a hang.
        while (sliced.Filling() && clock.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        ASSERT_FALSE(sliced.Filling());
        EXPECT_EQ(filled, 1);
        EXPECT_TRUE(sliced.m_bControlsEnabled);
        EXPECT_EQ(rowsOf(sliced), rowsOf(whole)) << "hide " << hide;
        EXPECT_EQ(sliced.UserCountText(), whole.UserCountText());
        EXPECT_EQ(sliced.FingerprintCountText(), whole.FingerprintCountText());
    }
}

} // namespace deviceuserlisttest
