// The frame's answer to a shortcut-bar selection change, against a recording host.
#include "core/app/AdminRights.h"
#include "core/app/PortaviaApp.h"
#include "frame/FrameIds.h"
#include "frame/PaneChange.h"
#include "platform/Prompter.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// Answers ChangePane's queries from public fields that a test sets, and logs the actions it is
// asked to take. The queries leave no entry, apart from AskAccessModel, so an empty log means that
// nothing was done.
class FakeHost : public IPaneChangeHost {
  public:
    int current = 1;
    int last = 1;
    bool unsent = false;
    int tab = 0;
    int family = 0;
    int modelAnswer = 2;
    bool modelCheck = false;
    bool switchWorks = true;
    bool logGrid = false;
    QStringList calls;

    int CurrentView() const override { return current; }
    int LastShownView() const override { return last; }
    bool AccessDataUnsent() const override { return unsent; }
    void SendAccessRules(bool extended) override { calls << (extended ? "SendEx" : "Send"); }
    void StartMonitoring() override { calls << "Start"; }
    void StopMonitoring() override { calls << "Stop"; }
    int DevicePaneTab() const override { return tab; }
    void ConnectSelectedDevice() override { calls << "Connect"; }
    int CurrentDeviceFamily() const override { return family; }
    int AskAccessModel(bool& dontAskAgain) override {
        calls << "AskModel";
        dontAskAgain = modelCheck;
        return modelAnswer;
    }
    // Sets both options only when the switch works. A failed switch therefore leaves them as they
    // were, which the test of the failed clearing relies on.
    bool SwitchToExtendedModel() override {
        calls << "Switch";
        if (switchWorks) {
            theApp.UseAccessGroupEx = 1;
            theApp.UseAccessGroupExAsk = 1;
        }
        return switchWorks;
    }
    // Writes down the option values at the moment of the call. "Save 1 1" thus proves that the
    // switch came before the saving, not merely that both happened.
    void SaveAccessModelOptions() override {
        calls << QStringLiteral("Save %1 %2").arg(theApp.UseAccessGroupEx).arg(theApp.UseAccessGroupExAsk);
    }
    void ShowViewCount(int view) override { calls << QStringLiteral("Count %1").arg(view); }
    void UpdateViewCaption(int view) override { calls << QStringLiteral("Caption %1").arg(view); }
    bool LogViewHasGrid() const override { return logGrid; }
    void CancelScheduledDownload() override { calls << "CancelDownload"; }
    void ApplyLogRowCount() override { calls << "RowCount"; }
    void RefreshDeviceViewIfFlagged(int view) override { calls << QStringLiteral("Refresh %1").arg(view); }

    // Applies a result as the frame does.
    void Apply(const PaneChangeResult& r) {
        if (r.answer == 1) {
            current = r.view;
            last = r.view;
        }
    }
};

class PaneChangeTest : public ::testing::Test {
  protected:
    // Starts with the old access model, its question still open, and every right, so that a test
    // changes just the condition it is about.
    void SetUp() override {
        theApp.UseAccessGroupEx = 0;
        theApp.UseAccessGroupExAsk = 0;
        theApp.m_nManageAuthority = kAllRights;
        prompter.onUnexpected = [](const QString& q) {
            ADD_FAILURE() << "unexpected question: " << q.toStdString();
        };
    }
    void TearDown() override {
        EXPECT_TRUE(prompter.Exhausted());
        theApp.m_nManageAuthority = 0;
    }
    CScriptedPrompter prompter;
    CScopedPrompter scope{&prompter};
    FakeHost host;
};

TEST_F(PaneChangeTest, ItemsChooseTheirViewsAndTitles) {
    struct Case {
        int item;
        int view;
        int title;
    };
    const Case cases[] = {
        {32775, 1, 195}, {32784, 3, 197}, {32779, 5, 199}, {32783, 6, 200}, {32785, 9, 236}};
    // The results are not applied, so each item is chosen from view 1 and the cases do not depend
    // on their order.
    for (const Case& c : cases) {
        const PaneChangeResult r = ChangePane(host, c.item);
        EXPECT_EQ(r.answer, 1);
        EXPECT_EQ(r.view, c.view) << c.item;
        EXPECT_EQ(r.titleId, c.title) << c.item;
    }
    host.current = 6;
    EXPECT_EQ(ChangePane(host, 32786).view, 6); // any other id keeps the view
}

TEST_F(PaneChangeTest, DevicesItemFollowsTheFamilyOrTheZoneTab) {
    // Pairs of device family and expected view. Families 1 and 0 both lead to view 2, and the
    // title stays 196 whichever view is chosen.
    const std::pair<int, int> families[] = {{2, 7}, {3, 8}, {5, 10}, {1, 2}, {0, 2}};
    for (auto [family, view] : families) {
        host.family = family;
        const PaneChangeResult r = ChangePane(host, 32776);
        EXPECT_EQ(r.view, view) << family;
        EXPECT_EQ(r.titleId, 196);
    }
    EXPECT_TRUE(host.calls.contains("Connect"));
    host.calls.clear();
    // Tab 1 shows view 11, which is refreshed without connecting to the selected device.
    host.tab = 1;
    EXPECT_EQ(ChangePane(host, 32776).view, 11);
    EXPECT_FALSE(host.calls.contains("Connect"));
    EXPECT_TRUE(host.calls.contains("Refresh 11"));
    // For tab 2 the item has no view of its own, so the current one, 3, is kept.
    host.tab = 2;
    host.current = 3;
    EXPECT_EQ(ChangePane(host, 32776).view, 3);
}

TEST_F(PaneChangeTest, LeavingUnsentAccessRulesWithCancelKeepsThePane) {
    host.current = host.last = 4;
    host.unsent = true;
    // Cancel ends the change before any action: the answer is -1, and the empty log shows that no
    // rules were sent.
    prompter.AnswerMessage(IDCANCEL);
    const PaneChangeResult r = ChangePane(host, 32775);
    EXPECT_EQ(r.answer, -1);
    EXPECT_EQ(host.current, 4);
    ASSERT_EQ(prompter.asked.size(), 1u);
    // The mask drops the icon and default-button bits, so the comparison is about the set of
    // buttons alone.
    EXPECT_EQ(prompter.asked[0].style & MB_BUTTONMASK, unsigned(MB_YESNOCANCEL));
    EXPECT_TRUE(host.calls.isEmpty());
}

TEST_F(PaneChangeTest, LeavingUnsentAccessRulesWithYesSendsThemFirst) {
    host.current = host.last = 12;
    host.unsent = true;
    theApp.UseAccessGroupEx = 1;
    prompter.AnswerMessage(IDYES);
    EXPECT_EQ(ChangePane(host, 32775).view, 1);
    // The rules must go out ahead of every other action of the change, hence the check of the
    // first entry. With the extended model in use it is the extended form that is sent.
    EXPECT_EQ(host.calls.first(), "SendEx");
    // No also lets the change go on, but without sending. TearDown's check for unused answers
    // proves that the question was asked this second time too.
    prompter.AnswerMessage(IDNO);
    host.last = 4;
    host.calls.clear();
    EXPECT_EQ(ChangePane(host, 32775).view, 1);
    EXPECT_FALSE(host.calls.contains("SendEx"));
}

TEST_F(PaneChangeTest, AccessModelNoWithCheckIsNotAskedAgain) {
    host.modelAnswer = 2;
    host.modelCheck = true;
    // Answer 2 is No. With the check box set, only the "ask" option becomes 1, and the pair is
    // saved as 0 and 1.
    PaneChangeResult r = ChangePane(host, 32778);
    EXPECT_EQ(r.view, 4);
    EXPECT_EQ(r.titleId, 198);
    EXPECT_EQ(theApp.UseAccessGroupExAsk, 1);
    EXPECT_TRUE(host.calls.contains("Save 0 1"));
    // Moves the host to view 4, so the second selection starts where the first one ended.
    host.Apply(r);
    host.calls.clear();
    r = ChangePane(host, 32778);
    EXPECT_EQ(r.view, 4);
    EXPECT_FALSE(host.calls.contains("AskModel"));
}

TEST_F(PaneChangeTest, AccessModelYesSwitchesToTheExtendedView) {
    // Answer 1 is Yes: the switch sets both options, they are saved as 1 and 1, and the count is
    // shown for view 12 instead of 4.
    host.modelAnswer = 1;
    const PaneChangeResult r = ChangePane(host, 32778);
    EXPECT_EQ(r.view, 12);
    EXPECT_TRUE(host.calls.contains("Save 1 1"));
    EXPECT_TRUE(host.calls.contains("Count 12"));
}

// The question stores an option: a profile that may not manage the access rules (the read-only
// one, or one with every other right) sees the model in use and nothing is stored.
TEST_F(PaneChangeTest, AccessModelIsAskedOnlyOfAProfileThatManagesTheAccessRules) {
    host.modelAnswer = 1;
    struct Case {
        int manage;
        bool asked;
    };
    // The first two profiles lack the access right, the second of them lacking nothing else. The
    // third has that right alone, which is enough to be asked.
    for (const Case c : {Case{kReadOnlyManageRights, false}, Case{kAllRights & ~kManageAccess, false},
                         Case{kManageAccess, true}}) {
        SCOPED_TRACE(c.manage);
        theApp.m_nManageAuthority = c.manage;
        // Both options go back to 0 on each pass, so that a skipped question is due to the rights
        // and not to an option stored earlier.
        theApp.UseAccessGroupEx = 0;
        theApp.UseAccessGroupExAsk = 0;
        host.calls.clear();
        const PaneChangeResult r = ChangePane(host, 32778);
        if (c.asked) {
            EXPECT_EQ(r.view, 12);
            EXPECT_TRUE(host.calls.contains("AskModel"));
            continue;
        }
        EXPECT_EQ(r.view, 4);
        EXPECT_EQ(r.titleId, 198);
        // Compares the whole log: no question, no switch and no saving, just the count of the view
        // shown.
        EXPECT_EQ(host.calls, QStringList({"Count 4"}));
        EXPECT_EQ(theApp.UseAccessGroupEx, 0);
        EXPECT_EQ(theApp.UseAccessGroupExAsk, 0);
    }
}

TEST_F(PaneChangeTest, FailedClearingKeepsTheOptionsSavesThemAndShowsView4) {
    host.modelAnswer = 1;
    host.switchWorks = false;
    // Yes was answered but the switch failed. The options are still saved, unchanged as 0 and 0,
    // so the question stays as open as it was before this selection.
    const PaneChangeResult r = ChangePane(host, 32778);
    EXPECT_EQ(r.view, 4);
    EXPECT_EQ(theApp.UseAccessGroupEx, 0);
    EXPECT_EQ(theApp.UseAccessGroupExAsk, 0);
    EXPECT_TRUE(host.calls.contains("Save 0 0"));
}

TEST_F(PaneChangeTest, MonitoringStopsWhenLeavingItsViewAndTheLogDownloadIsCancelled) {
    host.current = host.last = 5;
    host.logGrid = true;
    // From view 5 to view 6: monitoring stops, and the row count is applied because the log view
    // has a grid. A scheduled download is left alone on the way in; it is cancelled on leaving
    // view 6.
    ChangePane(host, 32783);
    EXPECT_TRUE(host.calls.contains("Stop"));
    EXPECT_TRUE(host.calls.contains("RowCount"));
    EXPECT_FALSE(host.calls.contains("CancelDownload"));
    host.calls.clear();
    // Only the current view moves to 6, while the last shown view is still 5. Returning to 5 must
    // not stop monitoring, and the result asks the caller to start it.
    host.current = 6;
    const PaneChangeResult r = ChangePane(host, 32779);
    EXPECT_FALSE(host.calls.contains("Stop"));
    EXPECT_TRUE(r.startMonitoring) << "the caller starts it once the view is shown";
    EXPECT_TRUE(host.calls.contains("CancelDownload"));
}

} // namespace
