// A command's device steps in the program as it ships, with other things happening in their gaps:
// a box that something else opens while a step runs takes the user's click (the windows behind it
// refuse input meanwhile), a close of the main window asked during the step is acted on once the
// command has ended, and the log schedule's timer that comes inside the command's question waits for
// the command rather than connect its own device between two of the command's device calls.
#include "ProgramDriver.h"
#include "SendSupport.h"

#include "../frame/RegistryTestSupport.h"

#include "core/DeviceRecord.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/DeviceStep.h"
#include "frame/DeviceTree.h"
#include "frame/FrameIds.h"
#include "frame/ui/DeviceSelectDlg.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/TransferResultDlg.h"
#include "logs/ui/LogListView.h"
#include "platform/Prompter.h"
#include "platform/ui/QtPrompter.h"
#include "terminal/TerminalConfigCommands.h"
#include "terminal/TerminalControlCommands.h"
#include "terminal/TerminalSimulator.h"
#include "users/UserData.h"
#include "users/UserListLogic.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace commandgap {

using e2e::ProgramDriver;
using portavia::sim::SimTerminal;
using portavia::sim::TerminalSimulator;

constexpr int kSendCheckedTask = 174; // "체크된 사용자를 장치에 전송"
constexpr int kNewLogsTask = 169;     // "최근 로그 가져오기"
constexpr uint16_t kLockCommand = 96; // the communication lock
constexpr uint16_t kReadLogCommand = 18;
constexpr uint16_t kLogCountCommand = 20;
constexpr uint32_t kUsers = 4;

// The user pane shown with every user checked.
void CheckEveryUser(ProgramDriver& driver) {
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_USERS));
    ASSERT_TRUE(
        ProgramDriver::ClickButton(driver.Frame().findChild<QWidget*>(QStringLiteral("CUserCheckDlg")),
                                   QStringLiteral("1247"))); // "모두 체크"
}

// The device choice of a command: the devices ticked as the user ticks them, then OK.
ProgramDriver::ModalStep ChooseDevices(std::vector<uint32_t> ids, int autoDownload = -1) {
    return [ids, autoDownload](QWidget* dialog) {
        auto* choice = qobject_cast<CDeviceSelectDlg*>(dialog);
        ASSERT_NE(choice, nullptr);
        for (uint32_t id : ids) {
            choice->Tree().Click(choice->Tree().FindDevice(id));
        }
        if (autoDownload >= 0) {
            choice->AutoDownloadButton(autoDownload)->click();
        }
        choice->OkButton()->click();
    };
}

ProgramDriver::ModalStep AcceptResult(QString* result = nullptr) {
    return [result](QWidget* dialog) {
        auto* shown = qobject_cast<CTransferResultDlg*>(dialog);
        ASSERT_NE(shown, nullptr);
        if (result) {
            *result = shown->ResultEdit()->toPlainText();
        }
        shown->accept();
    };
}

// Clicks a button of a box with the mouse, as the user does.
void ClickWithMouse(QMessageBox* box, QMessageBox::StandardButton which) {
    QAbstractButton* button = box->button(which);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

// While a user send waits for a terminal that never answers (its connection step runs off the window's
// thread), the user asks to close the main window, and then a message that the scanner manager's
// thread posts opens a box. The box takes the user's click at once; the close request, refused
// during the step, is acted on after the send has ended: the exit question is asked then.
TEST(ProgramCommandGap, ABoxOpenedDuringAStepTakesTheClickAndACloseAskedThenFollowsTheCommand) {
    // Switched on once the program is up (the start-up walk is refused at once).
    const e2e::SilentTerminals silent({21}, SilentPeer::Power::Off);
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(silent.Store());
        e2e::StoreUsers(kUsers);
    }));
    silent.SwitchOn();
    CheckEveryUser(driver);
    CMainFrame& frame = driver.Frame();

    CQtPrompter realBoxes; // the box must be a real one, to be clicked
    bool boxClicked = false;
    bool closeAsked = false;
    bool boxOpenedInStep = false;
    bool endedByTest = false;
    std::atomic<int> boxAnswer{0};
    driver.OnNextModal(ChooseDevices({21}));
    driver.OnNextModal([&](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        ASSERT_NE(box, nullptr);
        boxOpenedInStep = DeviceStepRunning();
        driver.Screenshot(&frame, QStringLiteral("command-gap-box"));
        ClickWithMouse(box, QMessageBox::Ok);
        boxClicked = true;
    });
    driver.OnNextModal(AcceptResult());
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (closeAsked || !DeviceStepRunning()) {
            return;
        }
        closeAsked = true;
        frame.windowHandle()->close(); // the window system's close request
        SetPrompter(&realBoxes);
        std::thread scanner([&boxAnswer] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [&boxAnswer] {
                    boxAnswer = AfxMessageBox(QStringLiteral("스캐너 장치 수를 넘었습니다"), MB_OK);
                },
                Qt::QueuedConnection);
        });
        scanner.join();
        // What ends the box if the click did not (the send runs inside the task's click): the test
        // must not hang.
        QTimer::singleShot(4000, [&endedByTest] {
            if (auto* stuck = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                endedByTest = true;
                stuck->hide(); // without a close request, which the refusal would drop
            }
        });
    });
    poll.start();
    const int questionsBefore = int(driver.prompter.messages.size());
    ASSERT_TRUE(driver.ClickTask(kSendCheckedTask));
    ProgramDriver::WaitUntil([&] { return boxAnswer != 0; }, 8000);
    SetPrompter(&driver.prompter);
    poll.stop();
    EXPECT_FALSE(endedByTest) << "the user's click on the box was refused";
    EXPECT_TRUE(boxClicked);
    EXPECT_TRUE(boxOpenedInStep);
    EXPECT_EQ(boxAnswer, IDOK);
    ASSERT_TRUE(driver.WaitForModalSteps(30000));

    // The close asked during the step: the exit question once the send has ended (answered No).
    ASSERT_TRUE(closeAsked);
    EXPECT_TRUE(ProgramDriver::WaitUntil(
        [&] { return driver.prompter.messages.mid(questionsBefore).contains(LoadString(2573)); }, 3000))
        << "the close request was lost";
    EXPECT_TRUE(frame.isVisible());
}

// The log reads a terminal received (the count of logs and the blocks).
size_t LogReads(const TerminalSimulator& sim, uint32_t id) {
    size_t reads = 0;
    for (const auto& frame : sim.frames()) {
        if (frame.header.terminalId == id &&
            (frame.header.command == kLogCountCommand || frame.header.command == kReadLogCommand)) {
            ++reads;
        }
    }
    return reads;
}

// The log view scheduled to download terminal 13's new logs every 15 minutes. "Lock all devices" from
// the menu: terminal 12 refuses its first lock, and the Abort/Retry/Ignore box comes between two of
// the command's device calls, with the device lock let go. The schedule's timer comes inside that
// box: it waits for the command (before, it connected terminal 13 there, and Retry then went to
// whatever device the tick left current), and downloads once the command has ended.
TEST(ProgramCommandGap, TheScheduledDownloadWaitsForTheCommandWhoseQuestionIsOpen) {
    TerminalSimulator first(registrytest::SimConfigWithSdkKeys());
    first.addTerminal(12, 8);
    const uint16_t firstPort = first.listenTcp();
    TerminalSimulator scheduled(registrytest::SimConfigWithSdkKeys());
    scheduled.addTerminal(13, 8);
    const uint16_t scheduledPort = scheduled.listenTcp();
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(e2e::StoreLoopbackDevice(12, kFamilyTalonis, 8, firstPort, kImageTerminalOffline));
        ASSERT_TRUE(e2e::StoreLoopbackDevice(13, kFamilyTalonis, 8, scheduledPort, kImageTerminalOffline));
    }));
    CMainFrame& frame = driver.Frame();

    // The schedule: new logs of terminal 13 every 15 minutes.
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_LOGS));
    auto* logView = dynamic_cast<CLogListView*>(frame.View(kLogListView));
    ASSERT_NE(logView, nullptr);
    driver.OnNextModal(ChooseDevices({13}, 1));
    ASSERT_TRUE(driver.ClickTask(kNewLogsTask));
    ASSERT_TRUE(driver.WaitForModalSteps(30000));
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return logView->Logic().IsDownloading() == 0; }, 30000));
    ASSERT_EQ(logView->Logic().IsScheduled(), 1);
    QTimer* scheduleTimer = nullptr;
    for (QTimer* timer : logView->findChildren<QTimer*>()) {
        if (timer->isActive() && timer->interval() == 900000) {
            scheduleTimer = timer;
        }
    }
    ASSERT_NE(scheduleTimer, nullptr);

    // Terminal 12 refuses its first lock.
    std::atomic<int> locks{0};
    first.setHandler(kLockCommand, [&](portavia::sim::CommandContext& ctx) {
        if (++locks == 1) {
            ctx.reply(101);
            return;
        }
        ctx.terminal().state<portavia::sim::CommunicationLock>().locked = true;
        ctx.reply(0);
    });
    // Terminal 13 takes its lock and stays open for the schedule's downloads.
    std::atomic<int> scheduledLocks{0};
    scheduled.setHandler(kLockCommand, [&](portavia::sim::CommandContext& ctx) {
        ++scheduledLocks;
        ctx.reply(0);
    });
    // In the box: the schedule's timer comes, and the box stays up a while.
    size_t readsBeforeBox = 0;
    size_t readsInBox = 0;
    bool inBox = false;
    const auto recordBefore = driver.prompter.record;
    driver.prompter.record = [&](const QString& entry) {
        recordBefore(entry);
        if (inBox || !entry.startsWith(QStringLiteral("message:"))) {
            return;
        }
        inBox = true;
        readsBeforeBox = LogReads(scheduled, 13);
        scheduleTimer->start(0);
        ProgramDriver::Pump(1500);
        readsInBox = LogReads(scheduled, 13) - readsBeforeBox;
    };
    driver.prompter.AnswerMessage(IDRETRY);
    ASSERT_TRUE(driver.ClickMenu(ID_LOCK_ALL));
    driver.prompter.record = recordBefore;
    ASSERT_TRUE(inBox) << "the lock's question was not asked; locks " << locks << ": "
                       << driver.trace.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(readsInBox, 0u) << "the schedule talked to terminal 13 inside the lock's question";
    // Retry locked terminal 12 itself, and the command went on to terminal 13.
    EXPECT_EQ(locks, 2);
    EXPECT_TRUE(
        first.with(12, [](SimTerminal& t) { return t.state<portavia::sim::CommunicationLock>().locked; }));
    EXPECT_EQ(scheduledLocks, 1);

    // Once the command has ended the waiting tick downloads, and the schedule goes on.
    EXPECT_TRUE(ProgramDriver::WaitUntil([&] { return LogReads(scheduled, 13) > readsBeforeBox; }, 10000))
        << "the deferred tick never downloaded";
    EXPECT_TRUE(ProgramDriver::WaitUntil([&] { return logView->Logic().IsDownloading() == 0; }, 30000));
    EXPECT_EQ(logView->Logic().IsScheduled(), 1);
}

} // namespace commandgap
