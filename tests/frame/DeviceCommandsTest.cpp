// The device pane's tree commands on a temporary "Client.mdb": removing, renaming, adding through
// the dialog hooks, finding a controller's readers against a simulated controller, the USB-memory
// drive nodes and the removal from the server.
#include "frame/DeviceCommands.h"

#include "DevicePaneTestSupport.h"
#include "module/QlacSim.h"
#include "terminal/TerminalControlCommands.h"
#include "tests/common/SessionHelpers.h"
#include "tests/sdk/vt/VtFixture.h"

#include <chrono>
#include <future>
#include <thread>

using namespace devicetreetest;

namespace {

// Fixture for the pane's commands. Each test stores records, fills the tree, selects a node and
// runs a command, then compares three places that must agree: the tree, the device map and the
// table in the local database. Answers to message boxes are queued before the command that asks.
class DeviceCommands : public DevicePaneLogicTest {
  protected:
    // A controller 30 with readers 21 and 22 on COM3, a terminal 5 alone on COM4, a terminal 6
    // through the server, all stored.
    void StoreSite() {
        CDeviceRecord controller = MakeDevice(30, kFamilyQLACon, kLinkSerial, "COM3");
        // The link between controller and readers is kept on both sides: the controller names the
        // reader ids, and each reader names its controller.
        controller.nReader1ID = 21;
        controller.nReader2ID = 22;
        Store(controller);
        for (uint32_t id : {21u, 22u}) {
            CDeviceRecord reader = MakeDevice(id, kFamilyModuleReader, kLinkSerial, "COM3");
            // Holds the parent's device id, not a flag; 30 places the reader under controller 30
            // in the tree.
            reader.bHasParent = 30;
            Store(reader);
        }
        Store(MakeDevice(5, kFamilyTalonis, kLinkSerial, "COM4"));
        CDeviceRecord server = MakeDevice(6, kFamilyTalonis, kLinkServer);
        // The status is also the image number in the tree, which is why the dump further down
        // shows this device as "d6 #18".
        server.nStatus = 18;
        Store(server);
        // The tree is built from the stored records, so filling comes last; a record stored later
        // has no node until the next filling.
        pane.FillDeviceTree();
    }
    // Ids in the local table, read by a database connection of the test's own so that the pane's
    // view of its data plays no part. The sort makes the result comparable with a plain list.
    std::vector<int> StoredIds() {
        std::vector<int> ids;
        for (const auto& row :
             RawDb(LocalPath()).Rows("SELECT nDeviceID FROM tb_localdevice ORDER BY nDeviceID")) {
            ids.push_back(std::stoi(row[0]));
        }
        return ids;
    }
    // Ids in the map's own walking order. The tests compare them unsorted with ascending lists, so
    // they also rely on that order.
    std::vector<int> MapIds() {
        std::vector<int> ids;
        g_DeviceMap.ForEach([&](int id, const CDeviceRecord&) { ids.push_back(id); });
        return ids;
    }
};

} // namespace

TEST_F(DeviceCommands, RemovingAControllerTakesItsReadersAndAReaderLeavesItsController) {
    StoreSite();
    // A reader under the controller: the controller stays.
    pane.SelectNode(NodeOfDevice(21));
    // The removal takes no argument and works on the selected node, so each removal here follows a
    // SelectNode.
    pane.RemoveSelected();
    EXPECT_EQ(NodeOfDevice(21), nullptr);
    ASSERT_NE(NodeOfDevice(30), nullptr);
    EXPECT_EQ(StoredIds(), (std::vector<int>{5, 6, 22, 30}));

    // The controller: its remaining reader goes with it, and the emptied port node too.
    pane.SelectNode(NodeOfDevice(30));
    // Reader 22 is not selected, yet leaves with controller 30. COM3 then has no device left, and
    // its node goes as well.
    pane.RemoveSelected();
    EXPECT_EQ(StoredIds(), (std::vector<int>{5, 6}));
    EXPECT_EQ(MapIds(), (std::vector<int>{5, 6}));
    EXPECT_EQ(pane.FindConnectionNode("COM3"), nullptr);
    // The walk marker must be back at 0 after a removal, and the selection must rest on a node
    // that still exists, here the root.
    EXPECT_EQ(g_DeviceWalkActive, 0);
    EXPECT_EQ(pane.DeviceTree().Selected(), pane.DeviceTree().Root());

    // The last device of COM4 takes the port node.
    pane.SelectNode(NodeOfDevice(5));
    pane.RemoveSelected();
    EXPECT_EQ(pane.FindConnectionNode("COM4"), nullptr);
    // Each dumped line is the node's text and its image number, indented by two spaces per level.
    // What remains of the site is the root, the server node and device 6.
    EXPECT_EQ(Dump(pane.DeviceTree()), (QStringList{"모든 장치 #0", "  Portavia Server #2", "    d6 #18"}));
}

TEST_F(DeviceCommands, RemovingEverythingLeavesTheRootAndKeepsServerDevices) {
    StoreSite();
    pane.SelectNode(pane.DeviceTree().Root());
    EXPECT_TRUE(pane.IsCommandEnabled(ID_REMOVE_ALL));
    // The answer is queued before the command runs, because the command asks during the call.
    // Cancel must leave the five stored devices and the walk marker untouched.
    m_prompter.AnswerMessage(IDCANCEL);
    pane.OnCommand(ID_REMOVE_ALL);
    EXPECT_EQ(StoredIds().size(), 5u) << "declined: nothing goes";
    EXPECT_EQ(g_DeviceWalkActive, 0);

    m_prompter.AnswerMessage(IDOK);
    pane.OnCommand(ID_REMOVE_ALL);
    EXPECT_EQ(m_prompter.Messages().last(), "모든 포트와 장치를 제거하시겠습니까?");
    EXPECT_EQ(Dump(pane.DeviceTree()), QStringList{"모든 장치 #0"});
    // Device 6 has lost its tree node but is still in the table and the map, since it belongs to
    // the server. That is why the next filling can show it again.
    EXPECT_EQ(StoredIds(), (std::vector<int>{6}));
    EXPECT_EQ(MapIds(), (std::vector<int>{6}));
    // With nothing under the root there is nothing to remove, although device 6 is still in the
    // map.
    EXPECT_FALSE(pane.IsCommandEnabled(ID_REMOVE_ALL));
    pane.FillDeviceTree();
    EXPECT_NE(NodeOfDevice(6), nullptr) << "back at the next filling";
}

TEST_F(DeviceCommands, RemovingAPortAsksFirst) {
    StoreSite();
    pane.SelectNode(pane.FindConnectionNode("COM3"));
    // A port node has no name of its own to change, unlike a device node.
    EXPECT_FALSE(pane.IsCommandEnabled(ID_DEVICE_RENAME));
    m_prompter.AnswerMessage(IDOK);
    pane.OnCommand(ID_DEVICE_REMOVE);
    EXPECT_EQ(m_prompter.Messages(), QStringList{"이 포트에서 장치를 제거하시겠습니까?"});
    // The controller and both readers on COM3 go after one question; devices 5 and 6 hang on other
    // nodes and stay.
    EXPECT_EQ(StoredIds(), (std::vector<int>{5, 6}));
    EXPECT_EQ(pane.FindConnectionNode("COM3"), nullptr);
}

TEST_F(DeviceCommands, AnEmptyNameLoadsAsTheDefaultName) {
    StoreSite();
    pane.SelectNode(NodeOfDevice(5));
    host.renameOk = true;
    // The host supplies the text of the rename box. The empty text is accepted and stored as it
    // is; the default name appears when the record is loaded, so the table and the map differ
    // after the reload.
    host.renameTo = "";
    pane.OnCommand(ID_DEVICE_RENAME);
    EXPECT_EQ(host.calls.filter("rename"), QStringList{"rename d5"});
    EXPECT_EQ(RawDb(LocalPath()).Value("SELECT strName FROM tb_localdevice WHERE nDeviceID=5"), "");
    // The default name is made during loading, so without this reload the map would not show it.
    ASSERT_TRUE(ReloadDevices(0));
    EXPECT_EQ(g_DeviceMap.Lookup(5)->strName, "[5] 새 Talonis");

    // A name with a quote is stored as it is; Cancel changes nothing.
    pane.FillDeviceTree();
    pane.SelectNode(NodeOfDevice(5));
    // An apostrophe ends a string in SQL, so this name would break the update if it were pasted
    // into the statement unescaped.
    host.renameTo = "Gate's";
    pane.RenameDevice();
    EXPECT_EQ(NodeOfDevice(5)->text, "Gate's");
    host.renameOk = false;
    // The host still offers a text while the box reports Cancel; the stored name shows that the
    // result decides, not the text.
    host.renameTo = "ignored";
    pane.SelectNode(NodeOfDevice(5));
    pane.RenameDevice();
    EXPECT_EQ(RawDb(LocalPath()).Value("SELECT strName FROM tb_localdevice WHERE nDeviceID=5"), "Gate's");
}

TEST_F(DeviceCommands, AddingKeepsWhatTheDialogFoundOnlyOnOk) {
    StoreSite();
    // Builds a dialog hook that registers a new device as a search would, then answers OK for id 8
    // and Cancel for any other id. The record is therefore in the map before the pane learns the
    // answer.
    const auto found = [](uint32_t id) {
        return [id] {
            CDeviceRecord record = MakeDevice(id, kFamilyTalonis, kLinkSerial, "COM7");
            record.bNew = 1;
            RegisterDeviceRecord(&record);
            return id == 8 ? int(IDOK) : int(IDCANCEL);
        };
    };
    // The command counts as handled even though the dialog is cancelled, hence the true result.
    EXPECT_TRUE(pane.OnCommand(ID_DEVICE_NEW)) << "without the dialog: cancelled, nothing registered";
    EXPECT_EQ(MapIds().size(), 5u);

    DevicePaneHooks().addDeviceDialog = found(7);
    // The hook has put device 7 into the map, so after Cancel the pane must take it out again
    // without touching the five older devices.
    pane.AddDevice();
    EXPECT_EQ(g_DeviceMap.Lookup(7), nullptr);
    EXPECT_EQ(MapIds().size(), 5u) << "the old devices stay";

    DevicePaneHooks().addDeviceDialog = found(8);
    // The task panel leads to the same adding as the menu command. This time the answer is OK, so
    // device 8 is stored and gets a node.
    pane.OnTaskPanelClick(1, 154);
    EXPECT_EQ(StoredIds(), (std::vector<int>{5, 6, 8, 21, 22, 30}));
    EXPECT_NE(NodeOfDevice(8), nullptr);
    EXPECT_EQ(pane.DeviceTree().Selected(), pane.DeviceTree().Root()) << "the status walk ran";
}

// The dialog's USB-memory search counts the drives it finds; after Cancel the count is that of the
// tree's drive nodes again, so the drive list of the next dialog is not held disabled.
TEST_F(DeviceCommands, CancellingTheAddDialogCountsTheTreesDriveNodesAgain) {
    CDeviceRecord terminal = MakeDevice(2, kFamilyTalonis, kLinkUsbMemory);
    terminal.strMountPoint = "/media/a";
    terminal.nStatus = 16;
    Store(terminal);
    pane.FillDeviceTree();
    // The starting count is asserted, because the final 1 would prove little if the tree had not
    // counted the drive before.
    ASSERT_EQ(g_UsbDriveNodeCount, 1);
    DevicePaneHooks().addDeviceDialog = [] {
        CDeviceRecord found = MakeDevice(1600, kFamilyTalonis, kLinkUsbMemory);
        found.strMountPoint = "/media/b";
        found.bNew = 1;
        RegisterDeviceRecord(&found);
        ++g_UsbDriveNodeCount; // as the search reports a drive with terminals
        return int(IDCANCEL);
    };
    // The hook raises the count to 2 and cancels. The found terminal must leave the map and the
    // count must return to the one drive node in the tree.
    pane.AddDevice();
    EXPECT_EQ(g_DeviceMap.Lookup(1600), nullptr);
    EXPECT_EQ(g_UsbDriveNodeCount, 1);
}

// The controller reports readers 0 and 5. An id of 0 stands for no reader, so one device record is
// created, and both reported values replace the ids kept in the controller's record.
TEST_F(DeviceCommands, ControllerReadersZeroAndFiveTouchDeviceFiveOnly) {
    auto qlac = portavia::sim::QlacSim::Create();
    qlac->With([](portavia::sim::QlacState& s, portavia::sim::QlacFaults&) {
        s.controllerId = 30;
        s.readerIds[0] = 0;
        s.readerIds[1] = 5;
        return 0;
    });
    CDeviceRecord controller = MakeDevice(30, kFamilyQLACon, kLinkTcp);
    // Leads the record to the simulated controller; the reader found below takes over this port.
    controller.nIPPort = qlac->Port();
    controller.nReader1ID = 9; // forgotten: the controller reports 0
    controller.nStatus = kImageControllerOffline;
    Store(controller);
    pane.FillDeviceTree();
    pane.SelectNode(NodeOfDevice(30));
    EXPECT_TRUE(pane.IsCommandEnabled(ID_CONTROLLER_READERS));

    pane.OnCommand(ID_CONTROLLER_READERS);
    EXPECT_EQ(m_texts.ids.front(), 66407);
    // Neither the reported 0 nor the forgotten 9 has become a device.
    EXPECT_EQ(MapIds(), (std::vector<int>{5, 30}));
    const CDeviceRecord& reader = *g_DeviceMap.Lookup(5);
    EXPECT_EQ(reader.strName, "[5] 새 Quillet");
    EXPECT_EQ(reader.bHasParent, 30);
    EXPECT_EQ(reader.nProtocol, kFamilyModuleReader);
    // The new reader is reached through its controller, so it carries the controller's link type
    // and port, together with the module reader family.
    EXPECT_EQ(reader.nCommType, kLinkTcp);
    EXPECT_EQ(reader.nIPPort, qlac->Port());
    EXPECT_EQ(g_DeviceMap.Lookup(30)->nReader1ID, 0);
    EXPECT_EQ(g_DeviceMap.Lookup(30)->nReader2ID, 5);

    // Loading again from the database shows that the parent link and the reader ids were stored
    // and not just changed in the map.
    ASSERT_TRUE(ReloadDevices(0));
    EXPECT_EQ(g_DeviceMap.Lookup(5)->bHasParent, 30);
    EXPECT_EQ(g_DeviceMap.Lookup(30)->nReader2ID, 5);
    pane.FillDeviceTree();
    EXPECT_EQ(NodeOfDevice(5)->parent, NodeOfDevice(30));
}

TEST_F(DeviceCommands, RemovingADriveNodeEjectsThatDrive) {
    QStringList ejected;
    // Stands in for the real ejecting: it notes the mount point and answers 1, after which the
    // pane treats the drive as gone.
    DevicePaneHooks().ejectDrive = [&](const QString& mount) {
        ejected << mount;
        return 1;
    };
    for (uint32_t id : {2u, 3u}) {
        CDeviceRecord terminal = MakeDevice(id, kFamilyTalonis, kLinkUsbMemory);
        // Two mount points give two drive nodes, each with one terminal.
        terminal.strMountPoint = id == 2 ? "/media/a" : "/media/b";
        terminal.nStatus = 16;
        Store(terminal);
    }
    pane.FillDeviceTree();
    ASSERT_EQ(g_UsbDriveNodeCount, 2);

    pane.SelectNode(NodeOfDevice(3));
    InSession([] { theApp.m_strMountPoint = "/media/a"; }); // the drive the application holds
    pane.RemoveSelected(); // the last terminal of drive b: the drive node goes with it
    // The ejected drive is that of the removed terminal, not the one the application holds. The
    // held mount point therefore stays, and one drive node is left in the count.
    EXPECT_EQ(ejected, QStringList{"/media/b"});
    EXPECT_EQ(InSession([] { return theApp.m_strMountPoint.Get(); }), "/media/a");
    EXPECT_EQ(g_UsbDriveNodeCount, 1);

    // The test selects nothing before this command. The drive the application holds is ejected,
    // its mount point is cleared and terminal 2 leaves the table with its node.
    pane.OnCommand(ID_USB_SAFE_REMOVE);
    EXPECT_EQ(ejected, (QStringList{"/media/b", "/media/a"}));
    EXPECT_EQ(InSession([] { return theApp.m_strMountPoint.Get(); }), "");
    EXPECT_EQ(g_UsbDriveNodeCount, 0);
    EXPECT_TRUE(StoredIds().empty());
}

TEST_F(DeviceCommands, ADriveRemovedWhileAWorkerHoldsTheLinkIsNotPutBackByIt) {
    CDeviceRecord terminal = MakeDevice(2, kFamilyTalonis, kLinkUsbMemory);
    terminal.strMountPoint = "/media/a";
    terminal.nStatus = 16;
    Store(terminal);
    pane.FillDeviceTree();
    ASSERT_EQ(g_UsbDriveNodeCount, 1);
    InSession([] { theApp.m_strMountPoint = "/media/a"; });

    // Once the drive is ejected, a worker (the monitoring's, a search's) takes the link in a session
    // of its own, which puts the link's drive back when it ends. It ends when the removal has
    // returned, or after a while when the removal waits for it.
    std::promise<void> removed;
    // Declared outside the hook so that the thread outlives the hook's call and can be joined at
    // the end.
    std::thread worker;
    DevicePaneHooks().ejectDrive = [&](const QString&) {
        // Makes the hook wait until the worker's session exists. Without it the hook could return
        // first, and the removal might finish before the worker had taken the link.
        std::promise<void> held;
        // A future can be taken from a promise once, so this hook is good for a single ejecting.
        worker = std::thread([&held, done = removed.get_future()] {
            const CDeviceSession session(CDeviceSession::Background);
            held.set_value();
            // The limit prevents a deadlock: if the removal waits for this session, the signal
            // that it has returned cannot come before the session ends.
            done.wait_for(std::chrono::milliseconds(500));
        });
        held.get_future().wait();
        return 1;
    };
    pane.OnCommand(ID_USB_SAFE_REMOVE);
    removed.set_value();
    // Not joinable means that the hook never ran, and the checks below would then prove nothing.
    ASSERT_TRUE(worker.joinable());
    // The session puts the link's drive back when it ends, so the mount point may be read only
    // after the worker is finished.
    worker.join();
    EXPECT_EQ(g_UsbDriveNodeCount, 0);
    EXPECT_EQ(InSession([] { return theApp.m_strMountPoint->toStdString(); }), "");
}

TEST_F(DeviceCommands, ASilentServerAsksAfterFourCallsAndRetryTriesAgain) {
    StoreSite();
    theApp.m_hServer = -1; // no server link: every call fails
    pane.SelectNode(NodeOfDevice(6));
    EXPECT_EQ(g_SelectedNodeKind, kTreeServerTerminal);
    // Two answers for two boxes: Retry starts another attempt, which fails and asks again, and
    // Ignore ends the command. Device 6 stays registered because the server never confirmed its
    // removal.
    m_prompter.AnswerMessage(IDRETRY);
    m_prompter.AnswerMessage(IDIGNORE);
    pane.OnCommand(ID_SERVER_REMOVE);
    EXPECT_EQ(m_prompter.Messages(),
              (QStringList{"서버로부터 정보를 받지 못했습니다.", "서버로부터 정보를 받지 못했습니다."}));
    EXPECT_NE(g_DeviceMap.Lookup(6), nullptr);

    // The server and its devices are not removed by the removal commands.
    pane.SelectNode(NodeOfDevice(6));
    // The general removal does nothing on a server device; neither its node nor its record
    // changes.
    pane.RemoveSelected();
    EXPECT_NE(NodeOfDevice(6), nullptr);
    EXPECT_NE(g_DeviceMap.Lookup(6), nullptr);
}

TEST_F(DeviceCommands, VirtualTerminalsStayWhenTheirDeletionFailsOrIsDeclined) {
    CDeviceRecord terminal = MakeDevice(2, kFamilyTalonis, kLinkUsbMemory);
    terminal.strMountPoint = "/media/a";
    terminal.nStatus = 16;
    Store(terminal);
    pane.FillDeviceTree();
    pane.SelectNode(NodeOfDevice(2)); // the stick is not there: no handle

    m_prompter.AnswerMessage(IDYES);
    pane.OnCommand(ID_USB_DELETE_ONE);
    EXPECT_EQ(m_prompter.Messages(),
              QStringList{"선택한 가상 장치를 USB 메모리로부터 완전히 삭제하시겠습니까?"});
    // 66408 comes when the command starts and 66412 when the deletion has failed. A deletion that
    // works ends with 66410 instead, as in the next test.
    EXPECT_EQ(m_texts.ids, (std::vector<int>{66408, 66412}));
    EXPECT_NE(NodeOfDevice(2), nullptr);
    EXPECT_EQ(StoredIds(), (std::vector<int>{2}));

    m_prompter.AnswerMessage(IDNO);
    pane.OnCommand(ID_USB_DELETE_ALL);
    EXPECT_EQ(m_prompter.Messages().last(),
              "선택한 USB 메모리의 모든 가상 장치들을 완전히 삭제하시겠습니까?");
    EXPECT_NE(NodeOfDevice(2), nullptr);
    // After No, the last text is still the one from the start of the command, with no result text
    // after it.
    EXPECT_EQ(m_texts.ids.back(), 66408) << "declined: no result shown";
}

TEST_F(DeviceCommands, AVirtualTerminalDeletedFromItsStickLeavesTheTree) {
    vtfix::Stick stick;
    stick.addTerminal(2);
    CDeviceRecord terminal = MakeDevice(2, kFamilyTalonis, kLinkUsbMemory);
    terminal.strMountPoint = QString::fromStdString(stick.root());
    terminal.nStatus = 17;
    Store(terminal);
    pane.FillDeviceTree();
    pane.SelectNode(NodeOfDevice(2));
    // The deletion goes through an open handle of the stick, and the record in the map is where
    // the pane finds it. The handle is set after the filling, directly in the map's record,
    // because the local copy has already been stored.
    int handle = -1;
    ASSERT_EQ(TQ_OpenUSBMemory(stick.root().c_str(), &handle), 0);
    g_DeviceMap.Lookup(2)->hSdk = handle;
    // Makes sure that the terminal's folder is there first, so that its absence later is the work
    // of the command.
    ASSERT_TRUE(vtfix::Exists(stick.path(2, "")));

    m_prompter.AnswerMessage(IDYES);
    pane.OnCommand(ID_USB_DELETE_ONE);
    EXPECT_FALSE(vtfix::Exists(stick.path(2, "")));
    EXPECT_EQ(m_texts.ids, (std::vector<int>{66408, 66410}));
    EXPECT_EQ(NodeOfDevice(2), nullptr);
    EXPECT_TRUE(StoredIds().empty());
    // The drive node is looked up by its label, which contains the mount point. It stays although
    // its last terminal is gone, unlike after RemoveSelected, which takes an emptied drive node
    // along.
    EXPECT_NE(pane.FindConnectionNode(QStringLiteral("가상 USB 장치(%1)").arg(terminal.strMountPoint)),
              nullptr)
        << "the drive node stays";
}

TEST_F(DeviceCommands, MaintenanceCommandsActOnTheSelectedNode) {
    StoreSite();
    // Children before their parent, depth first.
    EXPECT_EQ(pane.SubtreeDeviceIds(pane.DeviceTree().Root()), (std::vector<uint32_t>{5, 6, 21, 22, 30}));

    // The clocks of a connection node's devices: the silent one is listed at the end.
    portavia::sim::TerminalSimulator sim(SimConfigWithSdkKeys());
    const uint16_t port = sim.listenTcp();
    for (uint32_t id : {11u, 12u, 13u}) {
        sim.addTerminal(id, 8);
        CDeviceRecord terminal = MakeDevice(id, kFamilyTalonis, kLinkTcp);
        // Terminals 11 and 12 share the simulator's port. 13 is known to the simulator too, but
        // its record points to a port where no one answers.
        terminal.nIPPort = id == 13 ? 1 : port; // nothing listens for 13
        Store(terminal);
    }
    pane.FillDeviceTree();
    // Devices linked by TCP hang under a node named after their address, so one selection covers
    // 11, 12 and 13.
    pane.SelectNode(pane.FindConnectionNode(QStringLiteral("127.0.0.1")));
    EXPECT_TRUE(pane.IsCommandEnabled(ID_TIME_OF_SELECTED));
    m_prompter.AnswerMessage(IDOK);
    pane.OnCommand(ID_TIME_OF_SELECTED);
    for (uint32_t id : {11u, 12u}) {
        EXPECT_TRUE(sim.with(id, [](portavia::sim::SimTerminal& t) {
            return t.state<portavia::sim::TerminalControlState>().clockSet;
        })) << id;
    }
    // One box reports the failures of the whole run, and it names the failed devices only.
    ASSERT_EQ(m_prompter.Messages().size(), 1);
    EXPECT_TRUE(m_prompter.Messages()[0].contains(QStringLiteral("장치[ID:13] d13")));
    EXPECT_FALSE(m_prompter.Messages()[0].contains(QStringLiteral("ID:11]")));

    // Menu states follow the connected device and the selected record.
    pane.SelectNode(NodeOfDevice(11));
    EXPECT_TRUE(pane.IsCommandEnabled(ID_DEVICE_RESTART));
    // Changed in the map without filling the tree again: the menu state follows the record's
    // current status, and 20 allows authorising but not the reverse.
    g_DeviceMap.Lookup(11)->nStatus = 20;
    EXPECT_TRUE(pane.IsCommandEnabled(ID_SERVER_AUTHORISE));
    EXPECT_FALSE(pane.IsCommandEnabled(ID_SERVER_DEAUTHORISE));
    EXPECT_FALSE(pane.IsCommandEnabled(ID_READER_NETWORK)) << "no network dialog yet";
    pane.SelectNode(NodeOfDevice(13));
    // 13 did not answer, so a restart is not offered, while 11 in the same connection node has it.
    EXPECT_FALSE(pane.IsCommandEnabled(ID_DEVICE_RESTART));

    // "전체 문 열기" reaches every controller: the one on a dead port says so.
    m_prompter.AnswerMessage(IDOK);
    // StoreSite put controller 30 on COM3, where nothing answers, so the last box must be about
    // that controller.
    pane.OnCommand(ID_DOORS_OPEN);
    EXPECT_TRUE(
        m_prompter.Messages().back().startsWith(QStringLiteral("컨트롤러[ID:30]의 문을 제어할 수 없습니다")));
}
