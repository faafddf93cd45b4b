// The device pane without its widgets: the trees filled from device maps, node kinds, images and
// menus, and the selection reaction against simulated terminals and controllers.
#include "frame/CommandOutcome.h"
#include "frame/DeviceTreePane.h"

#include "DevicePaneTestSupport.h"
#include "frame/DeviceCommands.h"
#include "module/QlacSim.h"
#include "terminal/TerminalControlCommands.h"

using namespace devicetreetest;

// Checks the device pane's logic with no widgets behind it. The first tests call plain lookup
// functions: image to node kind to popup, link result to state image, and selection to enabled
// commands. The fixture tests put records into the global g_DeviceMap, let the pane build its
// trees from them, and read the result back through Dump, the Find functions and a host that
// records view calls as text. The last tests add simulated terminals and a controller, so that
// selecting a node talks to something that answers. Records must be in the map before a tree is
// filled, and the global hooks a test sets are put back at its end.
TEST(DeviceNodeKinds, ImagesGiveKindsAndPopups) {
    struct Case {
        int image, kind, popup;
    };
    // Every image from 0 to 25 is listed once. The added -1 stands for an image outside that
    // range, which gets kind 3 and popup 3 just as 21 and 25 do.
    const Case cases[] = {
        {0, 0, 0},   {1, 7, 8},    {2, 1, 1},    {3, 2, 2},    {4, 2, 2},  {5, 2, 2},   {6, 3, 3},
        {7, 3, 3},   {8, 3, 3},    {9, 3, 3},    {10, 3, 3},   {11, 3, 3}, {12, 9, 11}, {13, 9, 11},
        {14, 9, 11}, {15, 5, 4},   {16, 6, 5},   {17, 6, 5},   {18, 8, 6}, {19, 8, 7},  {20, 8, 6},
        {21, 3, 3},  {22, 10, 12}, {23, 10, 12}, {24, 10, 12}, {25, 3, 3}, {-1, 3, 3},
    };
    for (const Case& c : cases) {
        const int kind = DeviceNodeKindForImage(c.image);
        EXPECT_EQ(kind, c.kind) << c.image;
        // The popup needs the image as well as the kind: 18, 19 and 20 are all kind 8, yet 19
        // opens popup 7 and the other two popup 6.
        EXPECT_EQ(DeviceMenuPopup(kind, c.image), c.popup) << c.image;
    }
    // No image above yields kind 4, so it is passed in directly; a kind without a popup gives -1.
    EXPECT_EQ(DeviceMenuPopup(4, 9), -1);
    for (int kind : {0, 1, 5, 2, 3, 4, -1}) {
        // at() throws for a kind missing from the map, so a kind added to the loop without an
        // expected popup fails the test instead of comparing with a default 0.
        EXPECT_EQ(ZoneMenuPopup(kind),
                  (std::map<int, int>{{0, 0}, {1, 0}, {5, 0}, {2, 1}, {3, 1}, {4, 2}, {-1, -1}}).at(kind));
    }
    // Comparing vectors pins the order of the commands as well as their presence.
    EXPECT_EQ(DeviceMenuCommands(7), (std::vector<int>{32824, 32866, 32818, 32903, 32900, 32862, 32915}));
    EXPECT_EQ(ZoneMenuCommands(1), (std::vector<int>{32906, 32905}));
    // 12 is the highest popup in the table above; an index past it gives an empty list, not an
    // error.
    EXPECT_TRUE(DeviceMenuCommands(13).empty());
}

TEST(DeviceNodeKinds, ConnectionResultsGiveStateImages) {
    using F = StateFamily;
    struct Case {
        F family;
        int link;
        int ok, locked, refused, other;
    };
    // The image depends on the link as well as the family. A terminal through the server has four
    // different images, while on a serial link a refusal and any other failure share image 9. A
    // Quillet Plus reader on TCP shares 14 between locked and refused but keeps 12 for the rest.
    const Case cases[] = {
        {F::Controller, kLinkTcp, 3, 5, 4, 4},        {F::Terminal, kLinkUsbMemory, 17, 16, 16, 16},
        {F::Terminal, kLinkServer, 19, 21, 20, 18},   {F::Terminal, kLinkSerial, 10, 11, 9, 9},
        {F::PlusReader, kLinkServer, 23, 25, 24, 22}, {F::PlusReader, kLinkTcp, 13, 14, 14, 12},
        {F::ModuleReader, kLinkSerial, 7, 8, 6, 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StateImageFor(c.family, c.link, 97), c.ok);
        EXPECT_EQ(StateImageFor(c.family, c.link, 161), c.locked);
        EXPECT_EQ(StateImageFor(c.family, c.link, -403), c.refused);
        EXPECT_EQ(StateImageFor(c.family, c.link, 0), c.other);
        // -404 lies right beside the refusal code -403 but must land with 0 in the last column, so
        // a range check on negative results would be wrong here.
        EXPECT_EQ(StateImageFor(c.family, c.link, -404), c.other);
    }
}

TEST(DeviceCommandStates, FollowTheSelection) {
    struct Case {
        int command;
        DeviceCommandState state;
        bool enabled;
    };
    // Rows for one command differ in as little as a single field, to show which one decides. For
    // 32859 on the root only the first flag changes the answer. 32867 needs both the second flag
    // and the number 2: flag off with 2 is disabled, flag on with 3 is disabled, flag on with 2 is
    // enabled.
    const Case cases[] = {
        {32818, {kTreeConnection, true, true, 0}, false},  {32818, {kTreeDevice, false, false, 0}, true},
        {32800, {kTreeRoot, true, false, 0}, false},       {32800, {kTreeController, true, false, 0}, true},
        {32859, {kTreeRoot, false, false, 0}, false},      {32859, {kTreeRoot, true, false, 0}, true},
        {32817, {kTreeConnection, true, false, 0}, true},  {32867, {kTreeController, false, false, 2}, false},
        {32867, {kTreeController, false, true, 3}, false}, {32867, {kTreeController, false, true, 2}, true},
        {32822, {kTreeDevice, false, false, 0}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsDeviceCommandEnabled(c.command, c.state), c.enabled) << c.command;
    }
}

TEST(DeviceCommandStates, ZoneCommandsWaitForTheirHandlers) {
    theApp.m_nManageAuthority = -1; // the pane's commands check the device-management right
    CDevicePaneLogic pane;
    // With no handler registered the command is disabled, and OnCommand returns false to say that
    // nobody took it.
    EXPECT_FALSE(pane.IsCommandEnabled(32904));
    EXPECT_FALSE(pane.OnCommand(32904));
    std::vector<int> ran;
    AddDevicePaneCommand(32904, [&] { ran.push_back(32904); });
    // The optional third argument decides whether the command is enabled; 32904 was added without
    // one and counts as enabled.
    AddDevicePaneCommand(
        32905, [&] { ran.push_back(32905); }, [] { return false; });
    // The second handler keeps the first.
    EXPECT_TRUE(pane.IsCommandEnabled(32904));
    EXPECT_FALSE(pane.IsCommandEnabled(32905));
    EXPECT_FALSE(pane.IsCommandEnabled(32906));
    // OnCommand does not ask the enabling function: 32905 reports itself disabled and still runs
    // when it is sent.
    EXPECT_TRUE(pane.OnCommand(32905));
    EXPECT_TRUE(pane.OnCommand(32904));
    EXPECT_EQ(ran, (std::vector<int>{32905, 32904}));
    // Without the right nothing runs.
    theApp.m_nManageAuthority = 0;
    // A command refused for lack of the right still returns true, so it counts as handled; only
    // the unchanged list shows that the handler did not run.
    EXPECT_TRUE(pane.OnCommand(32904));
    EXPECT_EQ(ran, (std::vector<int>{32905, 32904}));
    // The handlers hold a reference to the local list and sit in a global, so they must go before
    // this test returns. Left in place they would also make 32904 look registered to later tests.
    DevicePaneHooks() = CDevicePaneHooks{};
}

TEST_F(DevicePaneLogicTest, FillingGroupsDevicesByLinkAndPlacesAttachedReaders) {
    // An empty map.
    pane.FillDeviceTree();
    // The root node exists even without devices.
    EXPECT_EQ(Dump(pane.DeviceTree()), QStringList{"모든 장치 #0"});
    EXPECT_EQ(Dump(pane.ZoneTree()), (QStringList{"모든 구역 #0", "  구역 없음 #2"}));
    EXPECT_EQ(g_UsbDriveNodeCount, 0);

    auto add = [](CDeviceRecord record) { g_DeviceMap.AddCopy(record); };
    add(MakeDevice(1, kFamilyTalonis, kLinkSerial, "COM3"));
    add(MakeDevice(2, kFamilyTalonis, kLinkTcp));
    add(MakeDevice(3, kFamilyTalonis, kLinkSerial, "COM3")); // shares COM3
    add(MakeDevice(4, kFamilyQL2Reader, kLinkTcp));          // shares 127.0.0.1
    CDeviceRecord usb = MakeDevice(5, kFamilyTalonis, kLinkUsbMemory);
    usb.strMountPoint = "/media/stick";
    add(usb);
    add(MakeDevice(6, kFamilyTalonis, kLinkServer));
    add(MakeDevice(7, kFamilyTalonis, 4)); // no such link: left out
    CDeviceRecord controller = MakeDevice(30, kFamilyQLACon, kLinkTcp);
    // Only reader 21 gets a record below. 22 is named by the controller alone, which the lookups
    // at the end rely on.
    controller.nReader1ID = 21;
    controller.nReader2ID = 22;
    add(controller);
    CDeviceRecord reader = MakeDevice(21, kFamilyModuleReader, kLinkTcp);
    reader.bHasParent = 30; // the controller's ID, not 1
    add(reader);
    CDeviceRecord orphan = MakeDevice(23, kFamilyModuleReader, kLinkSerial, "COM3");
    orphan.bHasParent = 99;
    add(orphan);
    CDeviceRecord stray = MakeDevice(24, kFamilyModuleReader, kLinkTcp, "COM9");
    stray.nIPAddr = inet_addr("127.0.0.3");
    stray.bHasParent = 99;
    add(stray);
    CDeviceRecord viaServer = MakeDevice(25, kFamilyQL2Reader, kLinkServer);
    viaServer.bHasParent = 30; // through the server: always at its connection node
    add(viaServer);

    pane.FillDeviceTree();
    // Devices 1 and 3 share one COM3 node, and 2, 4 and 30 share one address node. Reader 21 moves
    // beneath its controller because 30 is in the map. The parent 99 of 23 and 24 is not, so 23
    // goes to the COM3 node already there, while 24 stands directly beneath the root, after the
    // new node for its address.
    EXPECT_EQ(Dump(pane.DeviceTree()), (QStringList{
                                           "모든 장치 #0",
                                           "  COM3 #2",
                                           "    d1 #9",
                                           "    d3 #9",
                                           "    d23 #9",
                                           "  127.0.0.1 #2",
                                           "    d2 #9",
                                           "    d4 #9",
                                           "    d30 #9",
                                           "      d21 #9",
                                           "  가상 USB 장치(/media/stick) #15",
                                           "    d5 #9",
                                           "  Portavia Server #2",
                                           "    d6 #9",
                                           "    d25 #9",
                                           "  127.0.0.3 #2",
                                           "  d24 #9",
                                       }));
    EXPECT_EQ(g_UsbDriveNodeCount, 1);
    EXPECT_EQ(pane.FindControllerNode(21)->data, 30u);
    // 22 has no record and no node, yet its controller is found, so the search goes by the reader
    // IDs stored in the controller and not by the reader's own parent field.
    EXPECT_EQ(pane.FindControllerNode(22)->data, 30u);
    EXPECT_EQ(pane.FindControllerNode(23), nullptr);
    // Counts direct children only: 2, 4 and 30. Reader 21 hangs one level deeper, beneath 30.
    EXPECT_EQ(pane.FindConnectionNode("127.0.0.1")->children.size(), 3u);
    EXPECT_EQ(pane.FindConnectionNode("127.0.0.2"), nullptr);
    EXPECT_EQ(pane.DeviceTree().ExpandedDepth(), 2);
}

TEST_F(DevicePaneLogicTest, ZoneTreeShowsEligibleDevicesUnderTheirMasters) {
    AddZone(40, "Lobby");
    AddZone(41, "Lobby"); // the same name makes no second node
    AddZone(50, "Yard");
    auto add = [](uint32_t id, int family, int link, int firmware, int zone, int master) {
        CDeviceRecord record = MakeDevice(id, family, link);
        record.nFirmwareVersion = firmware;
        record.nZoneID = zone;
        record.nZoneMasterID = master;
        g_DeviceMap.AddCopy(record);
    };
    add(40, kFamilyTalonis, kLinkTcp, 1420, 40, 40);    // master of Lobby
    add(42, kFamilyTalonis, kLinkTcp, 1300, 40, 40);    // member, firmware 1.3
    add(43, kFamilyTalonis, kLinkTcp, 1290, 0, 0);      // firmware 1.29: left out
    add(44, kFamilyQL2Reader, kLinkServer, 0, 0, 0);    // Quillet Plus whatever its firmware
    add(45, kFamilyTalonis, kLinkSerial, 1420, 0, 0);   // serial: left out
    add(46, kFamilyTalonis, kLinkTcp, 1420, 60, 60);    // master of a zone not in the list
    add(47, kFamilyTalonis, kLinkTcp, 1420, 60, 46);    // its member: master node missing
    add(48, kFamilyModuleReader, kLinkTcp, 9000, 0, 0); // not a terminal family
    pane.FillZoneTree();
    // Devices 46 and 47 appear nowhere, not even in the last group: that group takes devices
    // without a zone, and these two name zone 60, which has no node. Yard stays visible although
    // it has no master or member.
    EXPECT_EQ(Dump(pane.ZoneTree()), (QStringList{
                                         "모든 구역 #0",
                                         "  Lobby #1",
                                         "    d40 #9",
                                         "      d42 #9",
                                         "  Yard #1",
                                         "  구역 없음 #2",
                                         "    d44 #9",
                                     }));
    EXPECT_TRUE(pane.ZoneTree().Root()->children[0]->children[0]->bold);
    EXPECT_EQ(pane.FindZoneMasterNode(40)->data, 40u);
    // A zone node carries the zone's ID as its data; there is no device 50.
    EXPECT_EQ(pane.FindZoneNode("Yard")->data, 50u);

    // Zone-node kinds and the zone view.
    host.view = kTalonisInfoView;
    // The kind follows from where the node sits: 2 for a zone, 3 for its master, 4 for a member
    // below the master, 1 for the group without a zone and 5 for a device in that group.
    CTreeNode* lobby = pane.FindZoneNode("Lobby");
    pane.SelectZoneNode(lobby);
    EXPECT_EQ(pane.GetZoneNodeKind(), 2);
    EXPECT_EQ(host.calls, (QStringList{"switch 11", "zone Lobby"})) << "a zone node names its master";
    pane.SelectZoneNode(lobby->children[0].get());
    EXPECT_EQ(pane.GetZoneNodeKind(), 3);
    pane.SelectZoneNode(lobby->children[0]->children[0].get());
    EXPECT_EQ(pane.GetZoneNodeKind(), 4);
    pane.SelectZoneNode(pane.FindZoneNode("구역 없음"));
    EXPECT_EQ(pane.GetZoneNodeKind(), 1);
    EXPECT_EQ(host.calls.last(), "clear zone");
    pane.SelectZoneNode(pane.FindZoneNode("구역 없음")->children[0].get());
    EXPECT_EQ(pane.GetZoneNodeKind(), 5);
    // Selects by ID instead of by node. Yard has no master device, so the zone node itself has to
    // be found.
    pane.SelectZoneItem(50);
    EXPECT_EQ(pane.ZoneTree().Selected()->text, "Yard");
    EXPECT_EQ(pane.GetZoneNodeKind(), 2);
}

TEST_F(DevicePaneLogicTest, RightClickShowsMenusOnlyWithManageRight64) {
    g_DeviceMap.AddCopy(MakeDevice(1, kFamilyTalonis, kLinkSerial, "COM3"));
    pane.FillDeviceTree();
    CTreeNode* port = pane.FindConnectionNode("COM3");
    // All of the low 16 bits except 64, so no other right can stand in for it.
    theApp.m_nManageAuthority = 0xFFFF & ~64;
    EXPECT_EQ(pane.OnDeviceTreeRightClick(port), -1);
    EXPECT_EQ(pane.DeviceTree().Selected(), nullptr) << "nothing selected either";
    EXPECT_EQ(pane.OnZoneTreeRightClick(pane.ZoneTree().Root()), -1);
    theApp.m_nManageAuthority = 64;
    // The return value is the popup to show. The click also selects the node, which is why the
    // global kind has changed on the next line.
    EXPECT_EQ(pane.OnDeviceTreeRightClick(port), 1);
    EXPECT_EQ(g_SelectedNodeKind, kTreeConnection);
    EXPECT_EQ(pane.OnZoneTreeRightClick(pane.ZoneTree().Root()), 0);
}

TEST_F(DevicePaneLogicTest, SelectionAndStatusWalkShowEachDevicesState) {
    portavia::sim::TerminalSimulator sim(SimConfigWithSdkKeys());
    const uint16_t port = sim.listenTcp();
    sim.addTerminal(11, 8);
    sim.addTerminal(12, 8);
    // The lock makes 12 answer with a refusal of its own, so the walk meets three different
    // outcomes: 11 connects, 12 is locked and 13 is silent.
    sim.with(12, [](portavia::sim::SimTerminal& t) {
        return t.state<portavia::sim::CommunicationLock>().locked = true;
    });
    auto qlac = portavia::sim::QlacSim::Create();
    qlac->With([](portavia::sim::QlacState& s, portavia::sim::QlacFaults&) { return s.controllerId = 20; });

    for (uint32_t id : {11u, 12u, 13u}) {
        CDeviceRecord terminal = MakeDevice(id, kFamilyTalonis, kLinkTcp);
        terminal.nIPPort = id == 13 ? 1 : port; // 13: nothing listens
        RegisterDeviceRecord(&terminal);
    }
    CDeviceRecord controller = MakeDevice(20, kFamilyQLACon, kLinkTcp);
    controller.nIPPort = qlac->Port();
    // Starts from a failure image, so the 3 expected after the walk can only come from a check
    // that reached the controller.
    controller.nStatus = 4;
    RegisterDeviceRecord(&controller);
    pane.FillDeviceTree();

    host.view = kQLAConInfoView;
    // The walk visits the devices one after another, then returns the selection to the root and
    // clears its active flag.
    pane.RefreshDeviceTree();
    EXPECT_EQ(pane.DeviceTree().Selected(), pane.DeviceTree().Root());
    EXPECT_EQ(g_DeviceWalkActive, 0);
    // The controller view is showing, so selecting a terminal by hand would record this very call,
    // as the next block shows.
    EXPECT_FALSE(host.calls.contains("switch 8")) << "a walk switches no view";
    const std::map<uint32_t, int> images = {{11, 10}, {12, 11}, {13, 9}, {20, 3}};
    for (const auto& [id, image] : images) {
        // The state is kept twice, in the record and on the tree node, and both must agree after
        // the walk.
        EXPECT_EQ(g_DeviceMap.Lookup(int(id))->nStatus, image) << id;
        EXPECT_EQ(NodeOfDevice(id)->image, image) << id;
    }

    // A selection by the user switches from another family's view and refreshes the family's.
    host.view = kQLAConInfoView;
    host.calls.clear();
    pane.SelectNode(NodeOfDevice(11));
    EXPECT_EQ(g_SelectedNodeKind, kTreeDevice);
    EXPECT_EQ(host.calls, (QStringList{"switch 8", "refresh 8"}));
    host.calls.clear();
    pane.SelectNode(NodeOfDevice(20));
    EXPECT_EQ(g_SelectedNodeKind, kTreeController);
    EXPECT_EQ(host.calls, (QStringList{"switch 7", "refresh 7"}));

    // The root while the zone view is shown gives the terminal view; with the users shown it stays.
    host.view = kDeviceGroupInfoView;
    host.calls.clear();
    pane.SelectNode(pane.DeviceTree().Root());
    EXPECT_EQ(host.calls, (QStringList{"switch 8", "refresh 8"}));
    host.view = kUserListView;
    host.calls.clear();
    // F5 with the user list showing reaches the host with no call at all, neither a switch nor a
    // refresh.
    pane.OnKeyF5();
    EXPECT_TRUE(host.calls.isEmpty());

    // Every status check ends with a word in the status bar: the device, or how many answered.
    QStringList bar;
    // The hook writes into a local list by reference, so it has to be cleared at the end of the
    // test.
    StatusBarTextHook() = [&bar](const QString& text) { bar << text; };
    pane.SelectNode(NodeOfDevice(13));
    pane.CheckSelectedStatus();
    EXPECT_EQ(bar.last(), QStringLiteral("상태 확인: 장치[ID:13] d13 - 실패: 연결되지 않음"));
    pane.SelectNode(NodeOfDevice(11));
    pane.CheckSelectedStatus();
    EXPECT_EQ(bar.last(), QStringLiteral("상태 확인: 장치[ID:11] d11 - 완료"));
    pane.SelectNode(pane.DeviceTree().Root());
    pane.CheckAllStatus();
    EXPECT_EQ(bar.last(), QStringLiteral("상태 확인: 장치 4대 중 2대 완료")); // 12 is locked, 13 silent

    // A device that drops off outside a command is named once, until it is connected again.
    bar.clear();
    ResetDeviceStateNotes();
    g_DeviceMap.Lookup(11)->nStatus = 9; // as the monitoring worker marks it
    pane.OnDeviceStateChanged(11);
    // The second report of the same loss must add no line, which the comparison with a one-entry
    // list proves.
    pane.OnDeviceStateChanged(11);
    EXPECT_EQ(bar, QStringList{QStringLiteral("장치[ID:11] d11의 연결이 끊어졌습니다")});
    EXPECT_EQ(NodeOfDevice(11)->image, 9);
    g_DeviceMap.Lookup(11)->nStatus = 10;
    pane.OnDeviceStateChanged(11);
    g_DeviceMap.Lookup(11)->nStatus = 9;
    pane.OnDeviceStateChanged(11);
    // Status 10 ends the silence without writing anything itself, so the second loss is the only
    // new line: one before, two now.
    EXPECT_EQ(bar.size(), 2);
    StatusBarTextHook() = nullptr;
}

TEST_F(DevicePaneLogicTest, SyncTimeSetsDevicesAboveTenAndGoesOnAfterTwoFailures) {
    portavia::sim::TerminalSimulator sim(SimConfigWithSdkKeys());
    const uint16_t port = sim.listenTcp();
    // The two IDs lie on either side of the limit: 10 is left alone and 11 gets its clock set.
    for (uint32_t id : {10u, 11u}) {
        sim.addTerminal(id, 8);
        CDeviceRecord terminal = MakeDevice(id, kFamilyTalonis, kLinkTcp);
        terminal.nIPPort = port;
        RegisterDeviceRecord(&terminal);
    }
    pane.FillDeviceTree();
    theApp.SyncTime = 1;
    // Asks the simulated terminal itself, so the check does not depend on what the pane believes
    // it sent.
    const auto clockSet = [&](uint32_t id) {
        return sim.with(id, [](portavia::sim::SimTerminal& t) {
            return t.state<portavia::sim::TerminalControlState>().clockSet;
        });
    };
    pane.SelectNode(NodeOfDevice(10));
    pane.SelectNode(NodeOfDevice(11));
    EXPECT_FALSE(clockSet(10));
    EXPECT_TRUE(clockSet(11));
    EXPECT_TRUE(m_texts.texts.isEmpty());

    int setRequests = 0;
    // From here on each clock command is counted and answered with 101, which the pane takes as a
    // failure; connecting is not affected.
    sim.setHandler(3, [&](portavia::sim::CommandContext& ctx) {
        ++setRequests;
        ctx.reply(101);
    });
    // 11 is still selected from above, so the selection moves away first and then comes back.
    pane.SelectNode(pane.DeviceTree().Root());
    pane.SelectNode(NodeOfDevice(11));
    // One selection makes two attempts and then gives up, with a single message for both failures.
    EXPECT_EQ(setRequests, 2);
    EXPECT_EQ(m_texts.texts, QStringList{"장치[ID:11]의 시간을 설정하는데 실패하였습니다"});
    EXPECT_EQ(m_texts.lastMilliseconds, 2000);
    EXPECT_EQ(NodeOfDevice(11)->image, kImageTerminalConnected) << "the selection went on";

    // Without manage right 64 no clock is set.
    theApp.m_nManageAuthority = 0;
    // The counting handler is still installed, so after this reset any clock command sent without
    // the right would show up in the count.
    setRequests = 0;
    pane.SelectNode(pane.DeviceTree().Root());
    pane.SelectNode(NodeOfDevice(11));
    EXPECT_EQ(setRequests, 0);
}
