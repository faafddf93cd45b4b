// The main window under the offscreen platform: views, bar items, start view, closing, placement,
// private messages, pane states and commands.
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/PortaviaApp.h"
#include "core/app/TemplateServices.h"
#include "cipher/KeyConfig.h"
#include "portavia_sdk.h"
#include "terminal/TerminalSimulator.h"
#include "core/db/AdoDatabase.h"
#include "core/db/AdoWrapper.h"
#include "frame/DeviceRegistry.h"
#include "frame/DeviceCommands.h"
#include "frame/DeviceWalk.h"
#include "frame/FrameHooks.h"
#include "frame/FrameIds.h"
#include "frame/FrameLogic.h"
#include "frame/SharedDialogRules.h"
#include "SimScanners.h"
#include "fingerprint/scanner/ScannerApi.h"
#include "frame/ui/FrameView.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/Panes.h"
#include "frame/ui/ShortcutBar.h"
#include "platform/Prompter.h"
#include "platform/SettingsFile.h"
#include "tests/common/SilentPeer.h"
#include "tests/common/TestPaths.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <arpa/inet.h>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Runs the event loop until the condition holds, at most five seconds (for reports that come from
// another thread).
template <typename F> bool ProcessEventsUntil(F condition) {
    // The elapsed time is checked only while the condition fails, so a condition that holds at
    // once returns true without running an event.
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 5000) {
            return false;
        }
        // Each pass handles pending events for up to 20 ms and then tests the condition again,
        // which is how a report posted by another thread gets its turn on this one.
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Gives each test its own folder for settings and databases, and a prompter that answers from a
// script. A test sets rights, options and hooks first where the start-up must see them, then calls
// Open(); TearDown() closes whatever frame is left.
class MainFrameTest : public ::testing::Test {
  protected:
    // The home folder and the settings path are set before the databases are opened, so the files
    // land in the temporary folder. A failed ASSERT here skips the test body, but TearDown() still
    // runs.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        qputenv("PORTAVIA_HOME", dir.path().toUtf8());
        SetSettingsFilePath(dir.filePath("profile.ini"));
        CAdoDatabase::ResetProcessFlags();
        ASSERT_TRUE(g_MainDatabase.Open(MakeConnectionString(dir.filePath("PortaviaData.mdb"))));
        // The device pane loads the devices of "Client.mdb".
        ASSERT_TRUE(OpenLocalDatabase());
        // A question no test has scripted an answer for becomes a test failure that names the
        // question.
        prompter.onUnexpected = [](const QString& q) { ADD_FAILURE() << "unexpected: " << q.toStdString(); };
        // -1 sets every bit of both masks, so a test starts with full rights unless it narrows
        // them before Open().
        SetRights(-1, -1);
        // These options live in the global application object and outlast a test, so they are set
        // back for each one.
        theApp.UseAccessGroupEx = 0;
        theApp.UseAccessGroupExAsk = 0;
    }
    // The frame goes first, while the hooks, the device map and the databases it works with are
    // still in place; only then are they cleared.
    void TearDown() override {
        if (frame) {
            Close();
        }
        // Hooks set by a test capture its local variables by reference, so none may survive into
        // the next test.
        FrameHooks() = CFrameHooks{};
        g_DeviceMap.RemoveAll();
        g_MainDatabase.Release();
        g_LocalDatabase.Release();
        SetSettingsFilePath(QString());
        qunsetenv("PORTAVIA_HOME");
        SetRights(0, 0);
        // Checked last because Close() above queues one more answer, which the closing question
        // has to use up.
        EXPECT_TRUE(prompter.Exhausted());
    }
    static void SetRights(int view, int manage) {
        theApp.m_nViewAuthority = view;
        theApp.m_nManageAuthority = manage;
    }
    CMainFrame& Open() {
        // Closing the frame closes "Client.mdb"; a frame opened again finds it open.
        if (!g_LocalDatabase.IsConnection()) {
            EXPECT_TRUE(OpenLocalDatabase());
        }
        // The new frame is built before the old pointer is replaced, so an earlier frame must have
        // gone through Close() already, or two would exist at once.
        frame = std::make_unique<CMainFrame>();
        // Runs what the constructor posted, so the caller gets a frame whose start-up messages
        // have been delivered.
        QApplication::processEvents();
        return *frame;
    }
    // Closes with Yes and lets the frame go.
    void Close() {
        // The answer is queued before close(), because the question is asked inside that call.
        prompter.AnswerMessage(IDYES);
        frame->close();
        // The empty pointer tells TearDown() that there is nothing left to close.
        frame.reset();
    }
    // The cast gives null when another class of view stands at the index, so a test may use this
    // only for an index that holds a placeholder.
    CPlaceholderView* Placeholder(int index) { return dynamic_cast<CPlaceholderView*>(frame->View(index)); }

    QTemporaryDir dir;
    CScriptedPrompter prompter;
    // Declared after the prompter it points to and before the frame. Members are destroyed in
    // reverse order, so the frame goes first, then this scope, then the prompter.
    CScopedPrompter scope{&prompter};
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(MainFrameTest, AllRightsAdministratorGetsEverything) {
    CMainFrame& f = Open();
    // View indexes start at 1 and run to 12. The null check is an ASSERT because the next line
    // dereferences the view.
    for (int index = 1; index <= 12; ++index) {
        ASSERT_NE(f.View(index), nullptr) << index;
        EXPECT_EQ(f.View(index)->objectName(), FrameViewClassName(index));
    }
    EXPECT_EQ(f.ShortcutBar()->ItemIds(),
              (std::vector<int>{32775, 32776, 32784, 32778, 32783, 32779, 32785}));
    // The last item is in the list of ids but starts hidden, so seven ids give six visible ones.
    EXPECT_FALSE(f.ShortcutBar()->IsItemVisible(32785));
    EXPECT_EQ(f.ShortcutBar()->VisibleItemIds().size(), 6u);
    EXPECT_EQ(f.CurrentView(), 1);
    EXPECT_EQ(f.ShownView(), f.View(1));
    EXPECT_EQ(f.ShortcutBar()->SelectedItem(), 32775);
    EXPECT_EQ(f.CaptionText(), LoadString(32775));
    EXPECT_EQ(f.windowTitle(), "Portavia");
    EXPECT_EQ(f.m_bReady, 1);
    EXPECT_EQ(GetMainFrameSink(), &f);
    // The start-up load reached the views.
    EXPECT_TRUE(Placeholder(1)->calls.contains("RefreshAllRows"));
    EXPECT_TRUE(Placeholder(12)->calls.contains("ReloadAllLists"));
    EXPECT_TRUE(Placeholder(5)->calls.contains("RebuildDoorList"));
    EXPECT_TRUE(Placeholder(9)->calls.contains("LoadUserEvents"));
}

// The hook is set before Open() because the load happens during start-up. The vector shows both
// how often it ran and with what argument: once, with 1.
TEST_F(MainFrameTest, StartUpLoadReachesTheEventKindsThroughTheHook) {
    std::vector<int> loads;
    FrameHooks().loadTnaUserEvents = [&loads](int reload) {
        loads.push_back(reload);
        return true;
    };
    Open();
    EXPECT_EQ(loads, std::vector<int>{1});
}

TEST_F(MainFrameTest, ClosingAsksAndNoKeepsTheWindowOpen) {
    CMainFrame& f = Open();
    prompter.AnswerMessage(IDNO);
    // close() returns false when the window refuses the close event, which is what the answer No
    // must lead to.
    EXPECT_FALSE(f.close());
    EXPECT_TRUE(f.isVisible());
    // Checked with ASSERT because the next line reads the first entry, which would not exist if
    // nothing had been asked.
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked[0].text, "프로그램을 종료하시겠습니까?");
    EXPECT_EQ(f.m_bClosing, 0);
    prompter.AnswerMessage(IDYES);
    EXPECT_TRUE(f.close());
    EXPECT_EQ(f.m_bClosing, 1);
    EXPECT_EQ(f.m_scanners.matcher, nullptr);
    // The window is already closed, so the pointer is emptied here; otherwise TearDown() would
    // queue another answer and close it a second time.
    frame.reset();
}

TEST_F(MainFrameTest, UserLogsOnlyAdministratorHasTheLogItemAlone) {
    // 65536 is a single bit (0x10000) of the view rights, and the manage rights are empty.
    SetRights(65536, 0);
    CMainFrame& f = Open();
    EXPECT_EQ(f.ShortcutBar()->ItemIds(), std::vector<int>{32783});
    // The bar's last item is hidden after loading its state, but stays reachable.
    f.ShortcutBar()->SetItemVisible(32783, true);
    EXPECT_EQ(f.CurrentView(), 6);
    EXPECT_EQ(f.ShownView(), f.View(6));
    // The caption here is string 200, not the string with the item's own id as for item 32775.
    EXPECT_EQ(f.CaptionText(), LoadString(200));
}

TEST_F(MainFrameTest, NoRightsNoViewNoItem) {
    SetRights(0, 0);
    CMainFrame& f = Open();
    EXPECT_EQ(f.CurrentView(), 0);
    EXPECT_EQ(f.ShortcutBar()->ItemCount(), 0);
    EXPECT_EQ(f.ShownView(), nullptr);
    // Missing rights take away the items and the shown view, but the view objects are still
    // created, so code that fetches one by index gets no null.
    for (int index = 1; index <= 12; ++index) {
        EXPECT_NE(f.View(index), nullptr);
    }
}

TEST_F(MainFrameTest, MinimumSizeAndPlacement) {
    {
        // The inner block ends the reference to the first frame, which Close() destroys, before
        // the second one is opened.
        CMainFrame& f = Open();
        EXPECT_EQ(f.minimumSize(), QSize(896, 740));
        EXPECT_EQ(f.size(), QSize(896, 740)); // nothing stored: the default size
        f.resize(1000, 800);
        f.move(20, 30);
        // Lets the move and the resize be delivered before Close(), so the new size is the one the
        // next frame finds.
        QApplication::processEvents();
        Close();
    }
    CMainFrame& f = Open();
    EXPECT_EQ(f.size(), QSize(1000, 800));
    // Qt holds a resize to the minimum size, so 100 x 100 becomes 896 x 740.
    f.resize(100, 100);
    EXPECT_EQ(f.size(), QSize(896, 740));
}

TEST_F(MainFrameTest, MonitorCountMessageOnlyWhileView5) {
    CMainFrame& f = Open();
    Placeholder(5)->eventCount = 42;
    // With view 3 shown the count message must leave the status text alone, so a marker text is
    // set to prove that nothing overwrote it.
    f.SwitchView(3);
    f.SetStatusText("before");
    f.PostFrameMessage(0x8065);
    // PostFrameMessage() only queues; without a pass of the event loop the checks would run before
    // the message is handled.
    QApplication::processEvents();
    EXPECT_EQ(f.StatusText(), "before");
    f.SwitchView(5);
    f.PostFrameMessage(0x8065);
    QApplication::processEvents();
    // The text is the event count set on view 5 above, read when the message is handled.
    EXPECT_EQ(f.StatusText(), "42");

    // The count messages left the icon at 307. The next two messages change it: 0x8066 gives 304
    // and 0x8067 gives 303.
    EXPECT_EQ(f.StatusIcon(), 307);
    f.PostFrameMessage(0x8066);
    QApplication::processEvents();
    EXPECT_EQ(f.StatusIcon(), 304);
    f.PostFrameMessage(0x8067);
    QApplication::processEvents();
    EXPECT_EQ(f.StatusIcon(), 303);
}

TEST_F(MainFrameTest, PaneStateLines) {
    CMainFrame& f = Open();
    EXPECT_EQ(f.MonitoringPane()->StateText(), "상태: 모니터링 안함");
    f.MonitoringPane()->ShowMonitoringState(1);
    EXPECT_EQ(f.MonitoringPane()->StateText(), "상태: 모니터링 중입니다");
    EXPECT_EQ(f.LogPane()->StateText(), "상태: 가져오기 예약없음");
    // The schedule line changes here because SetUp() gave full rights; with the log right 65536
    // alone it would stay as it is.
    f.LogPane()->ShowScheduleState(1);
    EXPECT_EQ(f.LogPane()->StateText(), "상태: 가져오기 예약됨");
}

TEST_F(MainFrameTest, CommandsFollowThePolicyWhateverWayTheyArrive) {
    theApp.UseAccessGroupEx = 1;
    CMainFrame& f = Open();
    QAction* doorZone = f.MenuAction(32850);
    ASSERT_NE(doorZone, nullptr);
    // Called directly and not through the menu action, so the command itself has to apply the
    // policy and a disabled menu entry is not what stops it.
    f.OnCommand(32850);
    EXPECT_FALSE(Placeholder(4)->calls.contains("Command 32850"));
    // The option changes while the frame is open and the same command now passes, so the policy is
    // read at each command and not kept from the start.
    theApp.UseAccessGroupEx = 0;
    f.OnCommand(32850);
    EXPECT_TRUE(Placeholder(4)->calls.contains("Command 32850"));

    // The menu 32844 runs the access pane's task 218 on the access view in use.
    f.OnCommand(32844);
    EXPECT_TRUE(Placeholder(4)->calls.contains("Command 218"));

    // Command 32830 belongs to view 1 and is dropped while view 5 is shown; after the switch to
    // view 1 the same call reaches it.
    f.SwitchView(5);
    f.OnCommand(32830);
    EXPECT_FALSE(Placeholder(1)->calls.contains("Command 32830"));
    f.SwitchView(1);
    f.OnCommand(32830);
    EXPECT_TRUE(Placeholder(1)->calls.contains("Command 32830"));

    f.OnCommand(32772);
    EXPECT_EQ(f.Theme(), 1);
    f.OnCommand(32794);
    EXPECT_TRUE(f.FieldChooser()->isVisible());
    EXPECT_TRUE(f.ShortcutBar()->IsLastItemVisible() == false);
    f.OnCommand(32788);
    EXPECT_TRUE(f.ShortcutBar()->IsLastItemVisible());
}

TEST_F(MainFrameTest, DevicesItemShowsTheViewOfTheCurrentFamily) {
    // A stored controller that does not answer (nothing listens on its port).
    CDeviceRecord controller;
    controller.strName = "Door A";
    controller.nDeviceID = 77;
    controller.nKeyID = 77;
    controller.nDeviceType = 6;
    controller.nProtocol = 2;
    controller.nCommType = 1;
    // The address is held in network byte order: on a little-endian machine the bytes in memory
    // are 7F 00 00 01.
    controller.nIPAddr = 0x0100007F; // 127.0.0.1
    controller.nIPPort = 1;
    controller.strComPort = "COM1";
    controller.strBaudrate = "115200";
    RegisterDeviceRecord(&controller);
    // The record is stored before Open(), since the device pane loads its devices during start-up.
    // Lookup() supplies the registered entry, not the local record.
    ASSERT_EQ(InsertLocalDevice(g_DeviceMap.Lookup(77)), 1);
    CMainFrame& f = Open();
    ASSERT_TRUE(f.ShortcutBar()->SelectItem(32776));
    EXPECT_EQ(f.CurrentView(), 7);
    // The status walk asked the controller in a session of its own: the view shows it once it is chosen.
    EXPECT_FALSE(Placeholder(7)->Text().contains("Door A"));
    for (CTreeNode* node : f.DevicePane()->Logic().DeviceTree().AllNodes()) {
        // The key alone does not single out the device: nodes with the connection image are left
        // out, so only the device's own node is selected.
        if (node->data == 77 && node->image != kImageConnection) {
            f.DevicePane()->Logic().SelectNode(node);
        }
    }
    EXPECT_TRUE(Placeholder(7)->Text().contains("Door A"));
    EXPECT_EQ(f.StatusText(), "전체 장치 수: 1");
    // The item is left and chosen again, so that the second choice picks the view from the pane's
    // new tab: view 11 in place of 7.
    f.ShortcutBar()->SelectItem(32775);
    f.DevicePane()->SetCurrentTab(1);
    f.ShortcutBar()->SelectItem(32776);
    EXPECT_EQ(f.CurrentView(), 11);
}

TEST_F(MainFrameTest, LeavingUnsentAccessRulesWithCancelKeepsTheAccessPane) {
    // With this flag set, entering the access item does not bring up the access model question, so
    // the only question in this test is the one on leaving.
    theApp.UseAccessGroupExAsk = 1;
    CMainFrame& f = Open();
    ASSERT_TRUE(f.ShortcutBar()->SelectItem(32778));
    EXPECT_EQ(f.CurrentView(), 4);
    // Set once the access view is shown, so that unsent data matters only for the step that leaves
    // it.
    FrameHooks().accessDataUnsent = [] { return true; };
    prompter.AnswerMessage(IDCANCEL);
    // Cancel makes SelectItem() return false, and both the selected item and the shown view must
    // stay as they were.
    EXPECT_FALSE(f.ShortcutBar()->SelectItem(32775));
    EXPECT_EQ(f.ShortcutBar()->SelectedItem(), 32778);
    EXPECT_EQ(f.ShownView(), f.View(4));
}

TEST_F(MainFrameTest, ShortcutBarStateIsKept) {
    {
        CMainFrame& f = Open();
        f.ShortcutBar()->SetItemVisible(32776, false);
        // The item states reach the next frame through the settings file, so the first frame has
        // to be closed before the second is opened.
        Close();
    }
    CMainFrame& f = Open();
    EXPECT_FALSE(f.ShortcutBar()->IsItemVisible(32776));
    EXPECT_TRUE(f.ShortcutBar()->IsItemVisible(32779));
    // The last item is hidden again after the stored states are loaded, whatever else was stored.
    EXPECT_FALSE(f.ShortcutBar()->IsItemVisible(32785));
}

TEST_F(MainFrameTest, PanesTasksByRights) {
    // 64 | 2 sets two view right bits and no manage right, which leaves the card pane with just
    // the two tasks below.
    SetRights(64 | 2, 0);
    CMainFrame& f = Open();
    CTaskPanel* cards = f.Pane(32784)->TaskPanel();
    EXPECT_EQ(cards->TaskIds(), (std::vector<int>{178, 220}));
    EXPECT_EQ(cards->TaskCaption(178), "카드 레이아웃 편집");
    cards->ClickTask(220);
    EXPECT_TRUE(Placeholder(3)->calls.contains("Command 220"));
    // A pane can be without a task panel, in which case TaskPanel() gives null.
    EXPECT_EQ(f.Pane(32785)->TaskPanel(), nullptr);
}

} // namespace

namespace {

TEST_F(MainFrameTest, ReloadAllAsksOnlyWithTheServer) {
    int userLoads = 0;
    // Adds up the argument of each load. Start-up passes 1, so the sum is 1 after Open(); the
    // refused reload and the answer No leave it there, and Yes brings it to 2.
    FrameHooks().loadUsers = [&userLoads](int clear) { userLoads += clear; };
    CMainFrame& f = Open();
    // 2 stands for no connection here and 1 for a connection. With 2 the command ends at the
    // pop-up, without a question.
    FrameHooks().checkServerConnection = [] { return 2; };
    f.OnCommand(32901);
    EXPECT_EQ(f.StatusPopupText(), "서버에 접속할 수 없습니다");
    FrameHooks().checkServerConnection = [] { return 1; };
    prompter.AnswerMessage(IDNO);
    f.OnCommand(32901);
    // One question after two commands shows that the attempt without a server asked nothing.
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked[0].text, "DB로부터 모든 데이터를 다시 읽어들입니까?");
    EXPECT_EQ(f.StatusPopupText(), "서버에 연결되었습니다");
    EXPECT_EQ(userLoads, 1);
    prompter.AnswerMessage(IDYES);
    f.OnCommand(32901);
    EXPECT_EQ(userLoads, 2);
}

// "Reload all" and the controller's reader check reached from the event loop of a device walk (a
// terminal that takes the link and never answers keeps the walk waiting): neither touches the server
// link or the current device, nor fills the device tree again under the walk that marks its nodes;
// the user is told to try again later. After the walk both run.
struct CommandDuringWalk {
    const char* name;
    std::function<void(CMainFrame&)> issue;
};

TEST_F(MainFrameTest, ReloadsAndTheReaderCheckWaitForARunningWalk) {
    int serverChecks = 0;
    CMainFrame& f = Open();
    // Set after Open(), so the counter starts at 0 whatever the start-up does with the server.
    FrameHooks().checkServerConnection = [&serverChecks] {
        ++serverChecks;
        // Reporting no connection lets the last reload end at its pop-up, so this test needs no
        // scripted answer for it.
        return 2;
    };
    const CommandDuringWalk commands[] = {
        {"ReloadAll", [](CMainFrame& frame) { frame.OnCommand(ID_RELOAD_ALL); }},
        {"ControllerReaders",
         [](CMainFrame& frame) { frame.DevicePane()->OnPaneCommand(ID_CONTROLLER_READERS); }},
    };
    SilentPeer silent;
    CWalkProbe probe;
    probe.key = 77;
    probe.deviceId = 77;
    probe.family = kFamilyTalonis;
    probe.ipAddr = inet_addr("127.0.0.1");
    probe.port = silent.Port();
    probe.link = kLinkTcp;
    for (const CommandDuringWalk& command : commands) {
        SCOPED_TRACE(command.name);
        // Filled in by the timer while the walk runs; once Run() has returned, Running() could no
        // longer show that the command came during a walk.
        bool walking = false;
        QString shown;
        f.HidePopups();
        // Armed before Run(), which does not return until the walk ends. The timer fires 200 ms
        // later from the event loop inside the walk, while the silent peer keeps it waiting.
        QTimer::singleShot(200, [&] {
            walking = CDeviceWalk::Running();
            command.issue(f);
            shown = f.StatusPopupText();
        });
        CDeviceWalk::Run({probe}, {});
        EXPECT_TRUE(walking);
        // Holds for both commands because the counter is shared and not set back between the
        // passes.
        EXPECT_EQ(serverChecks, 0);
        EXPECT_EQ(shown, LoadString(60122));
    }
    // The same command after the walk does ask the server, which shows that the refusal was tied
    // to the walk.
    f.OnCommand(ID_RELOAD_ALL);
    EXPECT_EQ(serverChecks, 1);
    EXPECT_EQ(f.StatusPopupText(), "서버에 접속할 수 없습니다");
}

TEST_F(MainFrameTest, TipBreaksLinesAndStatusTextHasAGuard) {
    CMainFrame& f = Open();
    // The text holds a backslash followed by the letter n, not a line feed; the tip turns that
    // pair into a line break of its own markup.
    f.ShowTip(QPoint(10, 10), "Title", "one\\ntwo", -3, 2, 4, 0, 0);
    EXPECT_TRUE(f.TipText().contains("one<br>two"));
    EXPECT_TRUE(f.TipText().contains("<b>Title</b>"));
    f.SetStatusText("전체 사용자 수: 3");
    EXPECT_EQ(f.StatusText(), "전체 사용자 수: 3");
}

} // namespace

namespace {

TEST_F(MainFrameTest, ScannerReportsArePostedAndHandledOnTheWindowThread) {
    auto backend = std::make_shared<simscanner::SimScannerBackend>();
    // The backend is set before Open(), so the frame's start-up already works with the simulated
    // one.
    SetScannerBackend(backend);
    SetScannerMessageHook([](const char*) {});
    CMainFrame& f = Open();
    EXPECT_EQ(f.m_scanners.count, 0);
    // The matcher exists with no scanner plugged in; only the scanner handle depends on the count.
    EXPECT_NE(f.m_scanners.matcher, nullptr);
    backend->PlugCamera("CAM-0", 0);
    // The plug report comes from another thread and is posted to the window, so the count changes
    // only when events are processed here.
    EXPECT_TRUE(ProcessEventsUntil([&] { return f.m_scanners.count == 1; }));
    EXPECT_NE(f.m_scanners.scanner, nullptr);
    backend->UnplugCamera(backend->CameraIdentifier(0));
    EXPECT_TRUE(ProcessEventsUntil([&] { return f.m_scanners.count == 0; }));
    EXPECT_EQ(f.m_scanners.scanner, nullptr);
    // The frame is closed while the backend is still set, and only then is the backend taken away.
    Close();
    SetScannerBackend(nullptr);
    SetScannerMessageHook(nullptr);
}

// Two cameras, the first pulled out: the manager renumbers the second, and the frame's scanner (the
// one the user sheet captures with) is that camera, not a handle that names nothing.
TEST_F(MainFrameTest, UnpluggingTheFirstOfTwoScannersKeepsCaptureWorking) {
    std::vector<uint8_t> print;
    // The check comes before the backend and the frame are set up, so a skipped test leaves
    // nothing to undo.
    if (!simscanner::LoadScannerImage(FpDataDir() + "/FVC2002_DB1_B/101_1.png", 288, 320, &print)) {
        GTEST_SKIP() << "public fingerprint images not found";
    }
    auto backend = std::make_shared<simscanner::SimScannerBackend>();
    SetScannerBackend(backend);
    SetScannerMessageHook([](const char*) {});
    CMainFrame& f = Open();
    backend->PlugCamera("CAM-0", 0);
    // Waiting for each camera in turn fixes the order, so index 0 below is surely CAM-0.
    ASSERT_TRUE(ProcessEventsUntil([&] { return f.m_scanners.count == 1; }));
    auto second = backend->PlugCamera("CAM-1", 0);
    // Only the second camera gets images, so a capture that succeeds after the first is pulled out
    // must come from the second.
    second->script().Set({simscanner::ImageShot(print, 288, 320), simscanner::ImageShot(print, 288, 320)});
    ASSERT_TRUE(ProcessEventsUntil([&] { return f.m_scanners.count == 2; }));
    backend->UnplugCamera(backend->CameraIdentifier(0));
    ASSERT_TRUE(ProcessEventsUntil([&] { return f.m_scanners.count == 1; }));
    ASSERT_NE(f.m_scanners.scanner, nullptr);
    EXPECT_EQ(CaptureImage(f.m_scanners.scanner), 0);
    ScannerEntryInfo info;
    ASSERT_EQ(GetScannerEntryInfo(f.m_scanners.scanner, &info), 0);
    EXPECT_EQ(info.imageEmpty, 0);
    EXPECT_EQ(info.isoOutput, theApp.UseISOTemplate) << "the parameter is set on the new handle";
    Close();
    SetScannerBackend(nullptr);
    SetScannerMessageHook(nullptr);
}

// The scanner settings come from the settings file's [Scanners] section; an environment variable
// that is set overrides its value.
TEST_F(MainFrameTest, ScannerSettingsComeFromTheSettingsFileWithTheEnvironmentOverThem) {
    simscanner::RegisterSimulatedScanners();
    // The folders hold different numbers of scanners, one stored and two overriding, so the count
    // alone tells which folder was used.
    QTemporaryDir stored;
    QTemporaryDir overriding;
    QDir().mkpath(stored.filePath("vx2-S1"));
    QDir().mkpath(overriding.filePath("vx2-E1"));
    QDir().mkpath(overriding.filePath("vx2-E2"));
    {
        // The block lets go of the settings object before the configuration is read from the file.
        auto settings = OpenSettingsFile();
        settings->setValue("Scanners/SimFolder", stored.path());
        settings->setValue("Scanners/Vx2UsbId", "1234:abcd");
        settings->setValue("Scanners/DigentLibrary", "/opt/scanner/libdfp.so");
    }
    SetScannerMessageHook([](const char*) {});
    // The variable is saved and removed, so a value from the surrounding environment cannot
    // override the stored folder in the first half.
    const QByteArray before = qgetenv("PORTAVIA_SCANNER_SIM");
    qunsetenv("PORTAVIA_SCANNER_SIM");
    const ScannerConfig config = ScannerConfigFromSettingsFile();
    EXPECT_EQ(config.simulatedFolder, stored.path().toStdString());
    // Both halves of the stored "1234:abcd" are read as hexadecimal: vendor 0x1234 and product
    // 0xabcd. An id with no stored value stays at -1.
    EXPECT_EQ(config.cameraVendorId, 0x1234);
    EXPECT_EQ(config.cameraProductId, 0xabcd);
    EXPECT_EQ(config.ezUsbVendorId, -1);
    EXPECT_EQ(config.digentLibrary, "/opt/scanner/libdfp.so");
    {
        CMainFrame& f = Open();
        EXPECT_EQ(f.m_scanners.count, 1) << "the stored folder's one scanner";
        Close();
    }
    qputenv("PORTAVIA_SCANNER_SIM", overriding.path().toUtf8());
    {
        CMainFrame& f = Open();
        EXPECT_EQ(f.m_scanners.count, 2) << "the environment's folder";
        Close();
    }
    // A variable that was unset and one that was empty look the same here; both end up unset.
    if (before.isEmpty()) {
        qunsetenv("PORTAVIA_SCANNER_SIM");
    } else {
        qputenv("PORTAVIA_SCANNER_SIM", before);
    }
    SetScannerMessageHook(nullptr);
}

} // namespace

namespace {

TEST_F(MainFrameTest, MonitoringPaneForwardsFrameCommandsOnly) {
    CMainFrame& f = Open();
    EXPECT_TRUE(f.MonitoringPane()->ForwardCommand(32830));
    EXPECT_TRUE(Placeholder(1)->calls.contains("Command 32830"));
    // 32869 + 100 is 32969, an id above those the pane forwards, and 32767 lies below them. A
    // refused id returns false.
    EXPECT_FALSE(f.MonitoringPane()->ForwardCommand(32869 + 100));
    EXPECT_FALSE(f.MonitoringPane()->ForwardCommand(32767));
}

TEST_F(MainFrameTest, ScheduleStateNeedsTheLogRights) {
    SetRights(65536, 0);
    CMainFrame& f = Open();
    // The text is compared with its own earlier value, so the check holds whatever line this pane
    // starts with.
    const QString before = f.LogPane()->StateText();
    f.LogPane()->ShowScheduleState(1);
    EXPECT_EQ(f.LogPane()->StateText(), before);
    EXPECT_EQ(f.LogPane()->FilterPanel(), LogFilterPanel::EventFilter);
}

} // namespace

namespace {

TEST_F(MainFrameTest, AccessModelQuestionNoWithCheckIsNotAskedAgain) {
    // SetUp() leaves both access group options at 0, the state in which entering the access item
    // brings up the question.
    CMainFrame& f = Open();
    int asked = 0;
    SetQuestionHandler([&](CQuestionRequest& question) {
        ++asked;
        EXPECT_EQ(question.caption, "옵션 설정 및 적용");
        EXPECT_EQ(question.checkText, "다음부터 묻지 않기");
        question.dontAskAgain = 1;
        // 2 is the answer No. Together with the ticked box it sets UseAccessGroupExAsk to 1, and
        // the second visit below then asks nothing.
        return 2;
    });
    ASSERT_TRUE(f.ShortcutBar()->SelectItem(32778));
    EXPECT_EQ(f.CurrentView(), 4);
    EXPECT_EQ(theApp.UseAccessGroupExAsk, 1);
    f.ShortcutBar()->SelectItem(32775);
    f.ShortcutBar()->SelectItem(32778);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(f.CurrentView(), 4);
    // The handler captures the local counter by reference, so it must be removed before the test
    // returns.
    SetQuestionHandler({});
}

} // namespace

TEST_F(MainFrameTest, AStoredTerminalThatAnswersShowsConnectedInTheDevicePane) {
    // A fresh start: no device is current yet (the status walk asks each terminal on a link of its
    // own and makes none current; the device views follow the family it reached).
    {
        // The session object lives for this block only, so it is held while the current connection
        // is reset and gone before the frame's walk begins.
        const CDeviceSession session;
        theApp.m_Connection = DefaultConnectionInfo();
    }
    TQ_InitSDK();
    const SdkKeys keys = PlaceholderSdkKeys();
    SetSdkKeys(keys);
    portavia::sim::SimulatorConfig config;
    // The simulator gets the same four 32-byte keys as the SDK, so that both ends of the link
    // agree.
    std::memcpy(config.keys.packetPassPhrase.data(), keys.packetPassPhrase, 32);
    std::memcpy(config.keys.lanPassPhrase.data(), keys.lanPassPhrase, 32);
    std::memcpy(config.keys.derivationBlock.data(), keys.derivationBlock, 32);
    std::memcpy(config.keys.builtInKey.data(), keys.builtInKey, 32);
    portavia::sim::TerminalSimulator sim(config);
    // The id 11 and the type 8 are repeated in the stored record below; the walk has to find the
    // terminal the record describes.
    sim.addTerminal(11, 8);
    ITemplateServices matching;
    // The services object is a local variable, so the global pointer to it is set back to null
    // before the test ends.
    SetTemplateServices(&matching);

    CDeviceRecord terminal;
    terminal.strName = "Lobby";
    terminal.nDeviceID = 11;
    terminal.nKeyID = 11;
    terminal.nDeviceType = 8;
    terminal.nProtocol = kFamilyTalonis;
    terminal.nCommType = kLinkTcp;
    terminal.nIPAddr = 0x0100007F; // 127.0.0.1
    // listenTcp() returns the port the simulator listens on, so the simulator must be listening
    // before the record is registered and stored.
    terminal.nIPPort = sim.listenTcp();
    terminal.strComPort = "COM1";
    terminal.strBaudrate = "115200";
    terminal.nStatus = 9;
    RegisterDeviceRecord(&terminal);
    ASSERT_EQ(InsertLocalDevice(g_DeviceMap.Lookup(11)), 1);

    CMainFrame& f = Open();
    CDevicePaneLogic& pane = f.DevicePane()->Logic();
    CTreeNode* address = pane.FindConnectionNode("127.0.0.1");
    ASSERT_NE(address, nullptr);
    // The terminal hangs below the node of its address. The count is an ASSERT because the next
    // lines read the first child.
    ASSERT_EQ(address->children.size(), 1u);
    EXPECT_EQ(address->children[0]->text, "Lobby");
    EXPECT_EQ(address->children[0]->image, 10) << "connected by the start-up status walk";
    // The walk marks the terminal as connected but does not select it: the root stays selected.
    EXPECT_EQ(pane.DeviceTree().Selected(), pane.DeviceTree().Root());
    ASSERT_TRUE(f.ShortcutBar()->SelectItem(32776));
    EXPECT_EQ(f.CurrentView(), 8);

    // Closed here and not left to TearDown(), because the simulator and the template services are
    // local and would be gone by then.
    Close();
    SetTemplateServices(nullptr);
    TQ_InitSDK();
}
