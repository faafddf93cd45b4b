// The user pane's transfers to devices in the program as it ships, over devices an earlier run
// stored with the users it kept: a terminal that answers, one that takes the link and never answers,
// and one whose link drops in the middle of the walk (sends past several silent terminals are the
// many-silent tests'). The device calls run off the window's
// thread between the walk's questions: the window keeps painting throughout, the Abort/Retry/Ignore
// box about the dropped terminal is answered by the prompter, and the result lines say how far each
// device got.
#include "ProgramDriver.h"
#include "SendSupport.h"

#include "../frame/RegistryTestSupport.h"

#include "core/ConfigCaches.h"
#include "core/DeviceRecord.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/DeviceStep.h"
#include "frame/DeviceRegistry.h"
#include "frame/DeviceTree.h"
#include "frame/FrameIds.h"
#include "frame/ui/DeviceSelectDlg.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/PopupController.h"
#include "frame/ui/PopupDialogs.h"
#include "frame/ui/TransferResultDlg.h"
#include "platform/Prompter.h"
#include "terminal/TerminalConfigCommands.h"
#include "terminal/TerminalControlCommands.h"
#include "terminal/TerminalSimulator.h"
#include "terminal/TerminalUserStore.h"
#include "tests/common/LoopGapWatch.h"
#include "users/UserData.h"
#include "users/UserListLogic.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace usersendwalk {

using e2e::ProgramDriver;
using portavia::sim::SimTerminal;
using portavia::sim::TerminalSimulator;

constexpr int kSendCheckedTask = 174;       // "체크된 사용자를 장치에 전송"
constexpr int kDeleteFromDevicesTask = 239; // "체크된 사용자를 장치에서 삭제"
constexpr uint16_t kDisableCommand = 6;
constexpr uint32_t kAnsweringId = 11;
constexpr uint32_t kSilentId = 21;
constexpr uint32_t kDroppingId = 31;
constexpr uint32_t kUsers = 6;
// The dropping terminal takes (or loses) this many users; its link drops at the next one.
constexpr int kDoneBeforeDrop = 2;

// A simulated terminal with the firmware text of its system information.
std::unique_ptr<TerminalSimulator> TerminalWithFirmware(uint32_t id, const char* firmware) {
    auto sim = std::make_unique<TerminalSimulator>(registrytest::SimConfigWithSdkKeys());
    sim->addTerminal(id, 8);
    sim->with(id, [&](SimTerminal& t) {
        e2e::SetFirmware(t, firmware);
        return 0;
    });
    return sim;
}

// The main window with the progress pop-up drawn where it stands over it.
void SaveWindowWithProgress(CMainFrame& frame, const QString& name) {
    const QString folder = qEnvironmentVariable("PORTAVIA_E2E_SCREENSHOTS");
    if (folder.isEmpty()) {
        return;
    }
    QPixmap shot = frame.grab();
    if (QWidget* popup = frame.Popups() ? frame.Popups()->ProgressPopup() : nullptr;
        popup && popup->isVisible()) {
        QPainter painter(&shot);
        painter.drawPixmap(frame.mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))), popup->grab());
    }
    shot.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// What one walk showed: its result text and how the window's loop turned meanwhile.
struct WalkSeen {
    QString result;
    qint64 longestGapMs = 0;
    int turns = 0;
    bool progressShown = false;
};

// The program started on the stored devices and users, the user pane shown with every user checked.
class UserWalk {
  public:
    explicit UserWalk(std::vector<uint32_t> silentIds) : m_silent(std::move(silentIds)) {
        answering = TerminalWithFirmware(kAnsweringId, "1.4");
        dropping = TerminalWithFirmware(kDroppingId, "1.3");
    }

    void Start() {
        const uint16_t answeringPort = answering->listenTcp();
        const uint16_t droppingPort = dropping->listenTcp();
        ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
            ASSERT_TRUE(e2e::StoreLoopbackDevice(kAnsweringId, kFamilyTalonis, 8, answeringPort,
                                                 kImageTerminalOffline));
            ASSERT_TRUE(m_silent.Store());
            ASSERT_TRUE(e2e::StoreLoopbackDevice(kDroppingId, kFamilyTalonis, 8, droppingPort,
                                                 kImageTerminalOffline));
            e2e::StoreUsers(kUsers);
        }));
        ASSERT_EQ(g_UserList.GetCount(), size_t(kUsers));
        ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_USERS));
        ASSERT_TRUE(
            ProgramDriver::ClickButton(driver.Frame().findChild<QWidget*>(QStringLiteral("CUserCheckDlg")),
                                       QStringLiteral("1247"))); // "모두 체크"
    }

    // The dropping terminal answers every disable until the one before its third user's turn (the
    // walk's own disable comes first, then one before each user), whose answer never comes whole:
    // the link closes, and so does every link opened to it later.
    void DropAtThirdUser() {
        dropping->setHandler(kDisableCommand, [this](portavia::sim::CommandContext& ctx) {
            if (++disables == kDoneBeforeDrop + 2) {
                portavia::sim::Faults faults;
                faults.closeAfterPackets = 0;
                ctx.simulator().setFaults(faults);
            }
            ctx.terminal().state<portavia::sim::TerminalControlState>().disabled = true;
            ctx.reply(0);
        });
    }

    // Clicks the pane's task, chooses every device with the answers to the walk's questions queued,
    // and reads the result dialog; the window's loop is watched from OK to the result.
    WalkSeen Run(int task, const std::vector<int>& answers) {
        WalkSeen seen;
        CMainFrame& frame = driver.Frame();
        std::atomic<bool> walking{false};
        driver.OnNextModal([&](QWidget* dialog) {
            auto* choice = qobject_cast<CDeviceSelectDlg*>(dialog);
            ASSERT_NE(choice, nullptr);
            choice->Tree().Click(choice->Tree().FindDevice(kAnsweringId));
            for (uint32_t id : m_silent.Ids()) {
                choice->Tree().Click(choice->Tree().FindDevice(id));
            }
            choice->Tree().Click(choice->Tree().FindDevice(kDroppingId));
            for (int answer : answers) {
                driver.prompter.AnswerMessage(answer);
            }
            walking = true;
            choice->OkButton()->click();
        });
        // The time from the last turn of the loop to the result dialog: a walk that held the
        // window's thread throughout leaves no turn to note its gap at.
        QElapsedTimer clock;
        clock.start();
        qint64 lastTurnMs = 0;
        qint64 gapToResultMs = 0;
        driver.OnNextModal([&](QWidget* dialog) {
            gapToResultMs = clock.elapsed() - lastTurnMs;
            walking = false;
            auto* shown = qobject_cast<CTransferResultDlg*>(dialog);
            ASSERT_NE(shown, nullptr);
            seen.result = shown->ResultEdit()->toPlainText();
            driver.Screenshot(dialog, QStringLiteral("user-walk-result"));
            shown->accept();
        });
        bool shot = false;
        LoopGapWatch watch([&] { return walking.load(); }, 0,
                           [&] {
                               lastTurnMs = clock.elapsed();
                               if (!DeviceStepRunning()) {
                                   return;
                               }
                               const QWidget* popup =
                                   frame.Popups() ? frame.Popups()->ProgressPopup() : nullptr;
                               seen.progressShown = seen.progressShown || (popup && popup->isVisible());
                               if (!shot && disables >= 2) {
                                   SaveWindowWithProgress(frame, QStringLiteral("user-walk-%1").arg(task));
                                   shot = true;
                               }
                           });
        m_questionsBefore = int(driver.prompter.messages.size());
        EXPECT_TRUE(driver.ClickTask(task));
        EXPECT_TRUE(driver.WaitForModalSteps(120000));
        seen.longestGapMs = std::max(watch.LongestGapMs(), gapToResultMs);
        seen.turns = watch.MeasuredTicks();
        std::fprintf(stderr, "%s\n", qPrintable(seen.result));
        return seen;
    }
    // The questions the last walk asked.
    QStringList Questions() const { return driver.prompter.messages.mid(m_questionsBefore); }

    std::unique_ptr<TerminalSimulator> answering;
    std::unique_ptr<TerminalSimulator> dropping;
    std::atomic<int> disables{0};
    ProgramDriver driver;

  private:
    e2e::SilentTerminals m_silent;
    int m_questionsBefore = 0;
};

void ExpectTheWindowTurned(const WalkSeen& seen) {
    EXPECT_LT(seen.longestGapMs, kLoopGapLimitMs) << "the window thread's event loop stood still";
    EXPECT_GT(seen.turns, 100) << "the walk was watched";
    EXPECT_TRUE(seen.progressShown);
}

TEST(ProgramUserSend, TheSendWalksTheDevicesWhileTheWindowPaintsAndAsksBetweenSteps) {
    UserWalk walk({kSilentId});
    walk.Start();
    walk.DropAtThirdUser();
    const WalkSeen seen = walk.Run(kSendCheckedTask, {IDRETRY, IDIGNORE});
    ExpectTheWindowTurned(seen);

    // The questions: two boxes about user 3 on the dropping terminal (Retry, then Ignore); each names
    // the device. The user's private information that follows finds the link closed and ends the
    // terminal's part without another box.
    const QStringList questions = walk.Questions();
    ASSERT_EQ(questions.size(), 2) << questions.join(QStringLiteral(" | ")).toStdString();
    for (const QString& question : questions) {
        EXPECT_TRUE(question.contains(QStringLiteral("사용자[ID:3]"))) << question.toStdString();
        EXPECT_TRUE(question.contains(QStringLiteral("장치[ID:%1]").arg(kDroppingId)))
            << question.toStdString();
    }

    // The answering terminal holds every user, the dropping one those before the drop.
    EXPECT_EQ(e2e::HeldUsers(*walk.answering, kAnsweringId), (std::set<uint32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(e2e::HeldUsers(*walk.dropping, kDroppingId), (std::set<uint32_t>{1, 2}));

    // One line for each device, in the registry's order; the dropping terminal's name the user it
    // stopped at: the ignored enrolment, then its private information.
    const QStringList lines = seen.result.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << seen.result.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("장치[ID:11] 전송 결과 : 전송 성공"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("장치[ID:21] 전송 결과 : ")));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("장치[ID:31] 사용자[ID:3] 전송 결과 : ")));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("장치[ID:31] 사용자[ID:3] 전송 결과 : ")));
    for (int i = 1; i < lines.size(); ++i) {
        EXPECT_FALSE(lines[i].endsWith(QStringLiteral("전송 성공"))) << lines[i].toStdString();
    }
}

// "체크된 사용자를 장치에서 삭제" over the same kind of devices: the box about the dropped terminal is
// answered Retry, then Abort; the terminal after the silent one loses the users before the drop.
TEST(ProgramUserSend, TheDeletionFromDevicesWalksThemWhileTheWindowPaints) {
    UserWalk walk({kSilentId});
    for (TerminalSimulator* sim : {walk.answering.get(), walk.dropping.get()}) {
        const uint32_t id = sim == walk.answering.get() ? kAnsweringId : kDroppingId;
        sim->with(id, [](SimTerminal& t) {
            for (uint32_t user = 1; user <= kUsers; ++user) {
                std::memcpy(t.state<portavia::sim::UserStore>().users[user].header.data(), &user, 4);
            }
            return 0;
        });
    }
    walk.Start();
    walk.DropAtThirdUser();
    const WalkSeen seen = walk.Run(kDeleteFromDevicesTask, {IDRETRY, IDABORT});
    ExpectTheWindowTurned(seen);

    const QStringList questions = walk.Questions();
    ASSERT_EQ(questions.size(), 2) << questions.join(QStringLiteral(" | ")).toStdString();
    for (const QString& question : questions) {
        EXPECT_TRUE(question.contains(QStringLiteral("3"))) << question.toStdString();
        EXPECT_TRUE(question.contains(QStringLiteral("장치[ID:%1]").arg(kDroppingId)))
            << question.toStdString();
    }
    EXPECT_TRUE(e2e::HeldUsers(*walk.answering, kAnsweringId).empty());
    EXPECT_EQ(e2e::HeldUsers(*walk.dropping, kDroppingId), (std::set<uint32_t>{3, 4, 5, 6}));
    const QStringList lines = seen.result.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << seen.result.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("장치[ID:11] 전송 결과 : %1").arg(LoadString(2563)));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("장치[ID:21] 전송 결과 : ")));
    EXPECT_EQ(lines[2], QStringLiteral("장치[ID:31] 사용자[ID:3] 전송 결과 : %1").arg(LoadString(2219)));
}

} // namespace usersendwalk
