// The download schedule: set by the device choice while the log view is current, ticks of the
// timer, the questions of the pane's tasks and the cancellations.
#include "LogTestSupport.h"

#include "core/app/DeviceStep.h"
#include "frame/PaneActions.h"

#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

using namespace logtest;

namespace {

class LogSchedule : public LogFixture {};

TEST_F(LogSchedule, APeriodChosenInTheLogViewSchedulesTheTicks) {
    host.periodChoice = 2; // 30 minutes
    EXPECT_EQ(logic->DownloadNewLogs(), 1);
    EXPECT_EQ(host.periodRowShown, std::vector<bool>{true});
    EXPECT_EQ(logic->IsScheduled(), 1);
    EXPECT_EQ(logic->ScheduleInterval(), 1800000);
    EXPECT_EQ(timers.Remaining(kScheduleTimerId), 1800000);
    EXPECT_EQ(host.states.back(), 1);

    // A tick downloads without the dialog and arms the timer again.
    timers.Advance(1800000);
    EXPECT_EQ(host.dialogRuns, 1);
    EXPECT_EQ(timers.Remaining(kScheduleTimerId), 1800000);
    EXPECT_EQ(popups.status, (std::vector<int>{2543, 2543}));

    logic->CancelScheduledDownload();
    EXPECT_EQ(logic->IsScheduled(), 0);
    EXPECT_FALSE(timers.IsArmed(kScheduleTimerId));
    EXPECT_EQ(host.states.back(), 0);
}

TEST_F(LogSchedule, ATickDuringAnotherCommandsDeviceStepWaitsForIt) {
    host.periodChoice = 2;
    logic->DownloadNewLogs();
    ASSERT_EQ(logic->IsScheduled(), 1);
    const size_t shown = popups.status.size();
    // The tick comes while the window's loop is served by a step of another command.
    bool tickedInStep = false;
    QTimer::singleShot(50, [&] {
        tickedInStep = DeviceStepRunning();
        timers.Advance(1800000);
    });
    RunDeviceStep([] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
    ASSERT_TRUE(tickedInStep);
    EXPECT_EQ(popups.status.size(), shown); // nothing downloaded inside the step
    EXPECT_EQ(timers.Remaining(kScheduleTimerId), 1000);
    timers.Advance(1000); // after it, the tick downloads and the period goes on
    EXPECT_EQ(popups.status.size(), shown + 1);
    EXPECT_EQ(timers.Remaining(kScheduleTimerId), 1800000);
}

// A tick that comes while another command is in progress but no step of it runs: inside the command's
// question between two of its steps (the pane task holds the command), or while a dialog of it is up.
// The tick waits for the command rather than connect its own devices between two of that command's
// steps; once the command has ended the next try downloads.
struct CommandInProgressCase {
    const char* name;
    std::function<std::function<void()>()> begin; // starts the command; what it returns ends it
};

const CommandInProgressCase kCommandCases[] = {
    {"ACommandsQuestionBetweenItsSteps",
     [] {
         auto command = std::make_shared<std::optional<CCommandInProgress>>(std::in_place);
         return std::function<void()>([command] { command->reset(); });
     }},
    {"AModalDialogOfACommand",
     [] {
         StepWindows().modalOpen = [] { return true; };
         return std::function<void()>([] { StepWindows().modalOpen = nullptr; });
     }},
};

TEST_F(LogSchedule, ATickDuringAnotherCommandWaitsForItsEnd) {
    for (const CommandInProgressCase& c : kCommandCases) {
        SCOPED_TRACE(c.name);
        host.periodChoice = 2;
        logic->DownloadNewLogs();
        ASSERT_EQ(logic->IsScheduled(), 1);
        const size_t shown = popups.status.size();
        const std::function<void()> end = c.begin();
        timers.Advance(1800000);
        EXPECT_EQ(popups.status.size(), shown); // nothing downloaded inside the command
        EXPECT_EQ(timers.Remaining(kScheduleTimerId), 1000);
        timers.Advance(1000); // still inside it: tried again later
        EXPECT_EQ(popups.status.size(), shown);
        end();
        timers.Advance(1000);
        EXPECT_EQ(popups.status.size(), shown + 1);
        EXPECT_EQ(timers.Remaining(kScheduleTimerId), 1800000);
        logic->CancelScheduledDownload();
    }
}

TEST_F(LogSchedule, NoPeriodRowOutsideTheLogView) {
    host.current = false;
    host.periodChoice = 3;
    logic->DownloadNewLogs();
    EXPECT_EQ(host.periodRowShown, std::vector<bool>{false});
    EXPECT_EQ(logic->IsScheduled(), 0);
}

TEST_F(LogSchedule, ADatabaseFailureOfATickStopsTheSchedule) {
    portavia::sim::TerminalSimulator sim(SimKeys());
    const uint16_t port = sim.listenTcp();
    sim.addTerminal(3);
    AddDevice(3, kFamilyTalonis, kLinkTcp, port);
    host.choose = {3};
    host.periodChoice = 1;
    logic->DownloadNewLogs();
    ASSERT_EQ(logic->IsScheduled(), 1);
    EXPECT_EQ(g_DeviceMap.Lookup(3)->bSelected, 1); // kept for the ticks

    // The starting-point query fails on the tick: 2568, and the schedule ends.
    RawDb(MainPath(), false).Exec("ALTER TABLE tb_reportslist RENAME TO gone");
    prompter.AnswerMessage(IDOK); // the reload's database failure
    timers.Advance(900000);
    EXPECT_TRUE(popups.Shown(2568));
    EXPECT_EQ(logic->IsScheduled(), 0);
    EXPECT_FALSE(timers.IsArmed(kScheduleTimerId));
    EXPECT_EQ(host.states.back(), 0);
    RawDb(MainPath(), false).Exec("ALTER TABLE gone RENAME TO tb_reportslist");
}

TEST_F(LogSchedule, AllLogsAsksBeforeCancellingTheSchedule) {
    host.periodChoice = 1;
    logic->DownloadNewLogs();
    prompter.AnswerMessage(IDNO);
    EXPECT_EQ(logic->DownloadAllLogs(), 1);
    EXPECT_EQ(logic->IsScheduled(), 1);
    EXPECT_EQ(host.dialogRuns, 1);
    prompter.AnswerMessage(IDYES);
    logic->DownloadAllLogs();
    EXPECT_EQ(logic->IsScheduled(), 0);
    EXPECT_EQ(host.dialogRuns, 2);
    EXPECT_EQ(host.periodRowShown.back(), false);
    EXPECT_EQ(prompter.Messages().front(), QStringLiteral("예약 전송을 해제 하시겠습니까?"));
}

// The pane's cancel task: 2566 without a schedule; a frame switching to another view cancels it.
class ScheduleViewOps : public IFrameViewOps {
  public:
    explicit ScheduleViewOps(CLogListLogic& logic) : m_logic(logic) {}
    bool HasGrid() const override { return true; }
    bool IsDownloadScheduled() const override { return m_logic.IsScheduled() != 0; }
    void CancelScheduledDownload() override { m_logic.CancelScheduledDownload(); }

  private:
    CLogListLogic& m_logic;
};

TEST_F(LogSchedule, PaneCancelTask) {
    ScheduleViewOps ops(*logic);
    SetFrameViewLookup([&](int index) -> IFrameViewOps* { return index == 6 ? &ops : nullptr; });
    RunLogPaneTask(238);
    EXPECT_EQ(popups.status.back(), 2566);
    host.periodChoice = 3;
    logic->DownloadNewLogs();
    prompter.AnswerMessage(IDYES);
    RunLogPaneTask(238);
    EXPECT_EQ(logic->IsScheduled(), 0);
    EXPECT_EQ(host.states.back(), 0);
    SetFrameViewLookup(nullptr);
}

} // namespace
