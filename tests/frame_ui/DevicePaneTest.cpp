// The device pane's widgets: the tree views over the pane's trees, the task panel by rights, the
// context menus with their enabled entries, and a picture of the pane for a person to look at.
#include "frame/ui/DevicePane.h"

#include "core/GlobalMaps.h"
#include "core/app/PortaviaApp.h"
#include "frame/DeviceCommands.h"
#include "frame/FrameIds.h"
#include "frame/ui/DeviceNodeIcons.h"
#include "frame/ui/DeviceTreeModel.h"
#include "platform/Prompter.h"
#include "transport/Transports.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Builds one record for the tree. The link type decides where the device hangs, so the serial port
// fields are filled even for devices on TCP or behind the server.
CDeviceRecord PaneDevice(uint32_t id, int family, int link, const char* address, int status) {
    CDeviceRecord record;
    record.nDeviceID = id;
    record.nKeyID = int(id);
    record.nProtocol = family;
    // The device type follows from the family: 6 for a controller, 16 for a QL2 reader and 8 for
    // the rest, which here includes module reader 31.
    record.nDeviceType = family == kFamilyQLACon ? 6 : family == kFamilyQL2Reader ? 16 : 8;
    record.nCommType = link;
    record.strComPort = "COM2";
    // The port number counts from zero, so COM2 is 1.
    record.nComPortNo = 1;
    record.nIPAddr = inet_addr(address);
    record.nIPPort = 1; // nothing listens: a selection fails at once
    record.nStatus = status;
    record.strName = QStringLiteral("장치 %1").arg(id);
    return record;
}

// Fixture with six devices on four connections: 11 and 12 share one address, 13 has its own,
// controller 30 with its reader 31 is on COM2, and 40 comes through the server. The row counts and
// positions in the tests rest on this set.
class DevicePaneWidget : public ::testing::Test {
  protected:
    void SetUp() override {
        // A question without a scripted answer fails the test.
        prompter.onUnexpected = [](const QString& q) { ADD_FAILURE() << "unexpected: " << q.toStdString(); };
        theApp.m_nManageAuthority = -1;
        theApp.m_nViewAuthority = -1;
        // All eight port names lead to a path that does not exist, so selecting a serial device
        // cannot open a real port on the machine running the tests.
        for (int n = 1; n <= 8; ++n) {
            SetSerialPortPath("COM" + std::to_string(n), "/dev/portavia-test-no-such-port");
        }
        g_DeviceMap.AddCopy(PaneDevice(11, kFamilyTalonis, kLinkTcp, "192.168.0.10", 10));
        g_DeviceMap.AddCopy(PaneDevice(12, kFamilyTalonis, kLinkTcp, "192.168.0.10", 9));
        g_DeviceMap.AddCopy(PaneDevice(13, kFamilyQL2Reader, kLinkTcp, "192.168.0.30", 13));
        CDeviceRecord controller = PaneDevice(30, kFamilyQLACon, kLinkSerial, "0.0.0.0", 3);
        // The link between controller and reader is written on both sides: the controller names
        // reader 31, and the reader's bHasParent holds the controller's ID, 30, rather than a
        // plain yes or no.
        controller.nReader1ID = 31;
        g_DeviceMap.AddCopy(controller);
        CDeviceRecord reader = PaneDevice(31, kFamilyModuleReader, kLinkSerial, "0.0.0.0", 7);
        reader.bHasParent = 30;
        g_DeviceMap.AddCopy(reader);
        g_DeviceMap.AddCopy(PaneDevice(40, kFamilyTalonis, kLinkServer, "0.0.0.0", 20));
    }
    void TearDown() override {
        // The pane goes before the map it was filled from is emptied.
        pane.reset();
        g_DeviceMap.RemoveAll();
        ClearSerialPortPaths();
        theApp.m_nManageAuthority = 0;
        theApp.m_nViewAuthority = 0;
        // Answers that were scripted but never asked for also count as a failure.
        EXPECT_TRUE(prompter.Exhausted());
    }
    // Each call replaces the pane, so a reference from an earlier call is dead afterwards. Rights
    // have to be set before the call for the new pane to be built under them.
    CDevicePane& Make() {
        pane = std::make_unique<CDevicePane>(QStringLiteral("장치"));
        pane->resize(260, 600);
        pane->FillDeviceTree();
        return *pane;
    }
    // Turns a menu into a list that can be compared in one go, with " (off)" after each disabled
    // entry, so a check covers order, wording and state together.
    static QStringList Texts(QMenu* menu) {
        QStringList texts;
        for (QAction* action : menu->actions()) {
            texts << action->text() + (action->isEnabled() ? "" : " (off)");
        }
        return texts;
    }

    // The order of these members matters: the scope points at the prompter, so the prompter is
    // declared first and destroyed last, after the pane and the scope.
    CScriptedPrompter prompter;
    CScopedPrompter scope{&prompter};
    std::unique_ptr<CDevicePane> pane;
};

} // namespace

TEST_F(DevicePaneWidget, TreeViewShowsTheFilledTreeExpanded) {
    CDevicePane& p = Make();
    QAbstractItemModel* model = p.DeviceTreeView()->model();
    ASSERT_EQ(model->rowCount(), 1);
    const QModelIndex root = model->index(0, 0);
    EXPECT_EQ(root.data().toString(), "모든 장치");
    EXPECT_TRUE(root.data(Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(model->rowCount(root), 4); // two addresses, COM2, the server
    const QModelIndex address = model->index(0, 0, root);
    EXPECT_EQ(address.data().toString(), "192.168.0.10");
    EXPECT_EQ(address.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(0, 0, 255));
    EXPECT_EQ(model->rowCount(address), 2);
    // Row 2 is COM2 because the two address nodes come before it and the server after it.
    const QModelIndex port = model->index(2, 0, root);
    EXPECT_EQ(port.data().toString(), "COM2");
    const QModelIndex controller = model->index(0, 0, port);
    EXPECT_EQ(model->index(0, 0, controller).data().toString(), "장치 31");
    // The test itself expands nothing; filling the tree has to leave the root, the port and the
    // controller open.
    EXPECT_TRUE(p.DeviceTreeView()->isExpanded(root));
    EXPECT_TRUE(p.DeviceTreeView()->isExpanded(port));
    EXPECT_TRUE(p.DeviceTreeView()->isExpanded(controller));
    // Every image number below kNodeImageCount needs an icon, so a newly added number without a
    // drawing fails here.
    for (int image = 0; image < kNodeImageCount; ++image) {
        EXPECT_FALSE(DeviceNodeIcon(image).isNull()) << image;
    }

    // A removal reaches the view row by row.
    CTreeNode* serverNode = p.Logic().FindConnectionNode("Portavia Server");
    // The root had four connections, and the model must report three as soon as the node is gone,
    // without a refill.
    p.Logic().DeviceTree().Remove(serverNode);
    EXPECT_EQ(model->rowCount(root), 3);

    // The zone page fills the zone tree when it comes to the front.
    p.SetCurrentTab(1);
    EXPECT_EQ(p.CurrentTab(), 1);
    QAbstractItemModel* zones = p.ZoneTreeView()->model();
    const QModelIndex zoneRoot = zones->index(0, 0);
    EXPECT_EQ(zoneRoot.data().toString(), "모든 구역");
    EXPECT_EQ(zones->index(0, 0, zoneRoot).data().toString(), "구역 없음");
}

TEST_F(DevicePaneWidget, ClicksAndSelectionsReachTheLogicBothWays) {
    CDevicePane& p = Make();
    auto* model = static_cast<CDeviceTreeModel*>(p.DeviceTreeView()->model());
    const QModelIndex port = model->IndexOf(p.Logic().FindConnectionNode("COM2"));
    p.DeviceTreeView()->setCurrentIndex(port);
    // The view's choice reaches the logic from the event loop, once the view's own handling is over.
    QApplication::processEvents();
    EXPECT_EQ(p.SelectionKind(), kTreeConnection);
    EXPECT_EQ(p.SelectedNode(), p.Logic().FindConnectionNode("COM2")->handle);

    // Handle 0 stands for the root. In this direction, from the logic to the view, the change is
    // visible at once and no events need to be processed.
    p.SelectNode(0);
    EXPECT_EQ(p.DeviceTreeView()->currentIndex(), model->index(0, 0));
    EXPECT_EQ(p.SelectionKind(), kTreeRoot);

    // A selected node that goes away selects nothing else behind the pane's back.
    CTreeNode* address = p.Logic().FindConnectionNode("192.168.0.30");
    p.DeviceTreeView()->setCurrentIndex(model->IndexOf(address));
    QApplication::processEvents();
    // Without this check the null selection below would prove nothing, since the choice might
    // never have arrived.
    ASSERT_EQ(p.Logic().DeviceTree().Selected(), address);
    p.Logic().DeviceTree().Remove(address);
    EXPECT_EQ(p.Logic().DeviceTree().Selected(), nullptr);
    // The kind keeps the value of the last selection even though no node is selected any more, so
    // code must not take it as proof that a node exists.
    EXPECT_EQ(p.SelectionKind(), kTreeConnection);
    // Qt's item views normally move the current index to a neighbour when its row is removed; here
    // it has to become invalid.
    EXPECT_FALSE(p.DeviceTreeView()->currentIndex().isValid());
}

TEST_F(DevicePaneWidget, TasksAndMenusFollowTheRights) {
    // With no management right and only view right 128, two tasks remain and the root has no
    // context menu, which is reported as null.
    theApp.m_nManageAuthority = 0;
    theApp.m_nViewAuthority = 128;
    CDevicePane& viewer = Make();
    EXPECT_EQ(viewer.TaskPanel()->TaskIds(), (std::vector<int>{164, 257}));
    EXPECT_EQ(viewer.DeviceContextMenu(viewer.Logic().DeviceTree().Root()), nullptr);

    // Management right 64 puts tasks 154, 163 and 155 in and brings the context menus. The new
    // Make() destroys the viewer's pane, so viewer is not used after it.
    theApp.m_nManageAuthority = 64;
    CDevicePane& manager = Make();
    EXPECT_EQ(manager.TaskPanel()->TaskIds(), (std::vector<int>{154, 163, 155, 164, 257}));
    EXPECT_EQ(manager.TaskPanel()->TaskCaption(257), "장치 목록 새로 고침");
    // The caller owns the returned menu, hence the unique_ptr.
    std::unique_ptr<QMenu> root(manager.DeviceContextMenu(manager.Logic().DeviceTree().Root()));
    ASSERT_TRUE(root);
    EXPECT_EQ(Texts(root.get()), (QStringList{"새 장치 추가", "상태 확인", "시간 설정", "장치 제거",
                                              "전체 문 열기", "전체 문 잠금"}));
    std::unique_ptr<QMenu> server(
        manager.DeviceContextMenu(manager.Logic().FindConnectionNode("Portavia Server")->children[0].get()));
    ASSERT_TRUE(server);
    // Not refused by the server (state 20) and not connected: no authorisation, no restart.
    EXPECT_EQ(Texts(server.get()), (QStringList{"상태 확인", "시간 설정", "이름 변경", "서버에서 제거",
                                                "인증서 발급 (off)", "장치 재시작 (off)"}));
    // The zone entry is listed but disabled under these rights.
    std::unique_ptr<QMenu> zone(manager.ZoneContextMenu(manager.Logic().ZoneTree().Root()));
    ASSERT_TRUE(zone);
    EXPECT_EQ(Texts(zone.get()), QStringList{"새 구역 생성 (off)"});
}

// Writes a picture of the pane for a person to look at: PORTAVIA_SCREENSHOT_DIR=<folder>.
TEST_F(DevicePaneWidget, Screenshot) {
    // Without the folder the test reports itself as skipped, not as passed.
    const QString folder = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
    if (folder.isEmpty()) {
        GTEST_SKIP() << "PORTAVIA_SCREENSHOT_DIR not set";
    }
    CDevicePane& p = Make();
    p.show();
    p.SelectNode(p.Logic().FindConnectionNode("COM2")->handle);
    QApplication::processEvents();
    EXPECT_TRUE(p.grab().save(folder + "/device_pane.png"));
    // Each image has a column 20 pixels wide, with room for 26, in two rows. Image 3 is drawn at x
    // 62 in the upper row and at x 60 in the lower.
    QPixmap icons(26 * 20, 40);
    icons.fill(Qt::white);
    {
        // The inner block ends the painter before the pixmap is scaled and saved, as a pixmap must
        // not be used elsewhere while it is being painted on.
        QPainter painter(&icons);
        for (int image = 0; image < kNodeImageCount; ++image) {
            painter.drawPixmap(image * 20 + 2, 2, DeviceNodeIcon(image).pixmap(16, 16));
            // The lower row shows the same 16-pixel icon stretched to 18, so the two sizes can be
            // compared.
            painter.drawPixmap(image * 20, 20, DeviceNodeIcon(image).pixmap(16, 16).scaled(18, 18));
        }
    }
    EXPECT_TRUE(icons.scaled(icons.size() * 3).save(folder + "/device_node_images.png"));
}
