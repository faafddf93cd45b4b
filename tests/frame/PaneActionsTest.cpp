// What the pane tasks do, against recording views and hooks.
#include "core/app/PortaviaApp.h"
#include "frame/FrameHooks.h"
#include "frame/PaneActions.h"
#include "platform/MainFrameSink.h"
#include "platform/Prompter.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <map>

namespace {

// Logs each command it receives as text, view command ids in decimal, so a test can compare the
// exact order of calls. Cancelling clears the scheduled flag as well, so a later task sees that
// nothing is scheduled any more.
struct RecordingView : IFrameViewOps {
    QStringList calls;
    bool scheduled = false;
    int sendResult = 0;
    bool IsDownloadScheduled() const override { return scheduled; }
    void CancelScheduledDownload() override {
        calls << "Cancel";
        scheduled = false;
    }
    void SetDownloadedFlag() override { calls << "Downloaded"; }
    int SendToAllDevices() override {
        calls << "Send";
        return sendResult;
    }
    bool OnViewCommand(int id) override {
        calls << QString::number(id);
        return true;
    }
};

// Routes the tasks' views, status messages, hooks and questions to recorders. All four are
// process-wide, so TearDown has to undo what SetUp and the tests installed.
class PaneActionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The map creates a view the first time an index is asked for, so the lookup does not
        // return null. Map nodes keep their address on later inserts, so a reference to one view
        // stays valid while others appear.
        SetFrameViewLookup([this](int index) -> IFrameViewOps* { return &views[index]; });
        SetMainFrameSink(&sink);
        prompter.onUnexpected = [](const QString& q) { ADD_FAILURE() << "unexpected: " << q.toStdString(); };
        theApp.UseAccessGroupEx = 0;
        // A master administrator: the tasks check their rights where they run.
        theApp.m_nManageAuthority = -1;
        theApp.m_nViewAuthority = -1;
    }
    void TearDown() override {
        theApp.m_nManageAuthority = 0;
        theApp.m_nViewAuthority = 0;
        // The lookup captures this fixture and the sink is its member, so both go before the
        // fixture is destroyed. The hooks hold references to locals of a test that has already
        // returned.
        SetFrameViewLookup({});
        SetMainFrameSink(nullptr);
        FrameHooks() = CFrameHooks{};
        theApp.UseAccessGroupEx = 0;
        // An answer left over means that an expected question was not asked.
        EXPECT_TRUE(prompter.Exhausted());
    }
    struct Sink : IMainFrameSink {
        QList<int> ids;
        void ShowStatusMessageById(int id, int) override { ids << id; }
        void ShowStatusMessage(const QString&, int) override {}
        void ShowProgressById(int, int) override {}
        void ShowProgress(const QString&, int) override {}
        void HidePopups() override {}
        void HideSplash(int) override {}
    } sink;
    std::map<int, RecordingView> views;
    CScriptedPrompter prompter;
    // Declared after the prompter it points to, so it is destroyed first.
    CScopedPrompter scope{&prompter};
};

TEST_F(PaneActionsTest, SendingCheckedUsersNeedsACheckedUserSynchronisingDoesNot) {
    QStringList calls;
    FrameHooks().anyUserChecked = [] { return false; };
    FrameHooks().saveCurrentDevice = [&] { calls << "save"; };
    FrameHooks().restoreSavedDevice = [&] { calls << "restore"; };
    // The option comes in by reference. The 7 written here becomes UserPaneSelectOption and is
    // offered to the next dialog, which is why the last expectation reads "select 1 0 7".
    FrameHooks().deviceSelectDialog = [&](bool send, bool sync, int& option) {
        calls << QStringLiteral("select %1 %2 %3").arg(send).arg(sync).arg(option);
        option = 7;
        return 1;
    };
    FrameHooks().sendUsersToDevices = [&] { calls << "send"; };

    // With nobody checked, task 174 stops at message 2200, before the current device is even
    // saved.
    RunUserPaneTask(174);
    EXPECT_EQ(sink.ids, QList<int>{2200});
    EXPECT_TRUE(calls.isEmpty());

    // Task 135 passes send 0 and sync 1 and does not need a checked user. The saved device is
    // restored after the sending.
    RunUserPaneTask(135);
    EXPECT_EQ(calls, (QStringList{"save", "select 0 1 0", "send", "restore"}));
    EXPECT_EQ(UserPaneSelectOption(), 7);

    calls.clear();
    FrameHooks().anyUserChecked = [] { return true; };
    RunUserPaneTask(174);
    EXPECT_EQ(calls, (QStringList{"save", "select 1 0 7", "send", "restore"}));
}

TEST_F(PaneActionsTest, ScheduledDownloadAnsweredNoNeitherDownloadsNorCancels) {
    RecordingView& log = views[6];
    log.scheduled = true;
    prompter.AnswerMessage(IDNO);
    RunLogPaneTask(169);
    EXPECT_TRUE(log.calls.isEmpty());
    EXPECT_TRUE(log.scheduled);

    // Yes cancels the schedule and sets the downloaded flag before the command itself reaches the
    // view.
    prompter.AnswerMessage(IDYES);
    RunLogPaneTask(237);
    EXPECT_EQ(log.calls, (QStringList{"Cancel", "Downloaded", "237"}));
}

TEST_F(PaneActionsTest, CancellingAScheduleThatIsNotThereSays2566) {
    // Without a schedule there is only the message; a question here would fail the test through
    // onUnexpected.
    RunLogPaneTask(238);
    EXPECT_EQ(sink.ids, QList<int>{2566});
    views[6].scheduled = true;
    prompter.AnswerMessage(IDYES);
    RunLogPaneTask(238);
    EXPECT_EQ(views[6].calls, QStringList{"Cancel"});
    // Together these two tasks add one Cancel and one command 172. The Cancel comes although the
    // schedule is already gone, and no question is asked.
    RunLogPaneTask(172);
    RunLogPaneTask(258);
    EXPECT_EQ(views[6].calls, (QStringList{"Cancel", "Cancel", "172"}));
}

TEST_F(PaneActionsTest, AccessTasksGoToTheViewOfTheModelInUse) {
    RunAccessPaneTask(218);
    RunAccessPaneTask(159);
    EXPECT_EQ(views[4].calls, (QStringList{"218", "159"}));
    // The option picks the view: 0 sends the task to view 4, 1 to view 12.
    theApp.UseAccessGroupEx = 1;
    RunAccessPaneTask(160);
    EXPECT_EQ(views[12].calls, QStringList{"160"});
    prompter.AnswerMessage(IDOK);
    // In the extended model task 159 asks one question, and view 4 keeps the two calls it had.
    RunAccessPaneTask(159);
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(views[4].calls.size(), 2);
}

TEST_F(PaneActionsTest, SendToAllDevicesReportsItsResult) {
    // A result of 3 is reported with message 2180, a result of 0 with 2156.
    views[4].sendResult = 3;
    RunAccessPaneTask(181);
    views[4].sendResult = 0;
    RunAccessPaneTask(181);
    EXPECT_EQ(sink.ids, (QList<int>{2180, 2156}));
}

TEST_F(PaneActionsTest, MonitoringSettingsStopMonitoringFirst) {
    QStringList calls;
    FrameHooks().stopMonitoring = [&] { calls << "stop"; };
    FrameHooks().startMonitoring = [&] { calls << "start"; };
    FrameHooks().showMonitorEventSettings = [&] { calls << "settings"; };
    RunMonitoringPaneTask(166);
    RunMonitoringPaneTask(167);
    RunMonitoringPaneTask(168);
    // The log is compared once after the three tasks, so it fixes the order across them: a stop
    // precedes the settings and another stop comes last.
    EXPECT_EQ(calls, (QStringList{"stop", "settings", "start", "stop"}));
}

TEST_F(PaneActionsTest, SmartCardTasks) {
    RunSmartCardPaneTask(176);
    RunSmartCardPaneTask(178);
    RunSmartCardPaneTask(183);
    EXPECT_EQ(views[1].calls, QStringList{"176"});
    EXPECT_EQ(views[3].calls, (QStringList{"178", "183"}));
}

} // namespace
