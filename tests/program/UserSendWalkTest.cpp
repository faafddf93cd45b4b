// "사용자 전송" of the user pane in the program as it ships, over devices an earlier run stored with
// the users it kept: a terminal that answers, two that take the link and never answer, and one whose
// link drops in the middle of the send. The device calls run off the window's thread between the
// send's questions: the window keeps painting throughout, the Abort/Retry/Ignore box about the
// dropped terminal is answered Retry then Ignore, and the result lines say how far each got.
#include "ProgramDriver.h"

#include "../frame/RegistryTestSupport.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/DeviceStep.h"
#include "frame/DeviceRegistry.h"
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
#include "tests/common/SilentPeer.h"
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

constexpr int kSendCheckedTask = 174; // "사용자 전송"
constexpr uint16_t kDisableCommand = 6;
constexpr uint32_t kAnsweringId = 11;
constexpr uint32_t kSilentIds[] = {21, 22};
constexpr uint32_t kDroppingId = 31;
constexpr uint32_t kUsers = 6;
// The dropping terminal takes this many users; the link drops while the next one is announced.
constexpr uint32_t kTakenBeforeDrop = 2;

// A simulated terminal with the firmware text of its system information (batches from 1.4 on).
std::unique_ptr<TerminalSimulator> TerminalWithFirmware(uint32_t id, const char* firmware) {
    auto sim = std::make_unique<TerminalSimulator>(registrytest::SimConfigWithSdkKeys());
    sim->addTerminal(id, 8);
    sim->with(id, [&](SimTerminal& t) {
        std::vector<uint8_t>& block = t.state<portavia::sim::ConfigStore>().blocks[65];
        block.assign(portavia::sim::simConfigBlockSize(65), 0);
        std::memcpy(block.data() + kSysInfoFirmwareOffset, firmware, std::strlen(firmware));
        return 0;
    });
    return sim;
}

std::set<uint32_t> HeldUsers(TerminalSimulator& sim, uint32_t id) {
    return sim.with(id, [](SimTerminal& t) {
        std::set<uint32_t> ids;
        for (const auto& [userId, user] : t.state<portavia::sim::UserStore>().users) {
            ids.insert(userId);
        }
        return ids;
    });
}

// Users 1..kUsers with one template each, stored as the user list stores a new user.
void StoreUsers() {
    for (uint32_t id = 1; id <= kUsers; ++id) {
        auto user = std::make_unique<CUserData>();
        user->nUserID = id;
        user->strUserName = QStringLiteral("사용자 %1").arg(id);
        user->nTemplateNum = 1;
        std::memset(user->AllocTemplate(0), int(id), kTemplateBytes);
        ASSERT_EQ(g_UserListLogic.InsertUser(user.get()), 1);
        user.release(); // the list holds it
    }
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

TEST(ProgramUserSend, TheSendWalksTheDevicesWhileTheWindowPaintsAndAsksBetweenSteps) {
    auto answering = TerminalWithFirmware(kAnsweringId, "1.4");
    const uint16_t answeringPort = answering->listenTcp();
    auto dropping = TerminalWithFirmware(kDroppingId, "1.3");
    const uint16_t droppingPort = dropping->listenTcp();
    std::vector<std::unique_ptr<SilentPeer>> silent;
    for (size_t i = 0; i < std::size(kSilentIds); ++i) {
        silent.push_back(std::make_unique<SilentPeer>());
    }

    ProgramDriver driver;
    ASSERT_TRUE(driver.PrepareEarlierRun([&] {
        ASSERT_TRUE(
            e2e::StoreLoopbackDevice(kAnsweringId, kFamilyTalonis, 8, answeringPort, kImageTerminalOffline));
        for (size_t i = 0; i < silent.size(); ++i) {
            ASSERT_TRUE(e2e::StoreLoopbackDevice(kSilentIds[i], kFamilyTalonis, 8, silent[i]->Port(),
                                                 kImageTerminalConnected));
        }
        ASSERT_TRUE(
            e2e::StoreLoopbackDevice(kDroppingId, kFamilyTalonis, 8, droppingPort, kImageTerminalOffline));
        StoreUsers();
    }));
    ASSERT_TRUE(driver.Start());
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return driver.Frame().StartupLoadDone(); }, 30000));
    CMainFrame& frame = driver.Frame();
    ASSERT_EQ(g_UserList.GetCount(), size_t(kUsers));
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_USERS));
    ASSERT_TRUE(ProgramDriver::ClickButton(frame.findChild<QWidget*>(QStringLiteral("CUserCheckDlg")),
                                           QStringLiteral("1247"))); // "모두 체크"

    // The dropping terminal: every disable is answered until the one before user 3's enrolment,
    // whose answer never comes whole: the link closes, and so does every link opened to it later.
    std::atomic<int> disables{0};
    dropping->setHandler(kDisableCommand, [&](portavia::sim::CommandContext& ctx) {
        // The send's own disable, then one before each user.
        if (++disables == int(kTakenBeforeDrop) + 2) {
            portavia::sim::Faults faults;
            faults.closeAfterPackets = 0;
            ctx.simulator().setFaults(faults);
        }
        ctx.terminal().state<portavia::sim::TerminalControlState>().disabled = true;
        ctx.reply(0);
    });

    // The choice: every device, then OK; the send runs until the result dialog opens.
    std::atomic<bool> sending{false};
    driver.OnNextModal([&](QWidget* dialog) {
        auto* choice = qobject_cast<CDeviceSelectDlg*>(dialog);
        ASSERT_NE(choice, nullptr);
        for (uint32_t id : {kAnsweringId, kSilentIds[0], kSilentIds[1], kDroppingId}) {
            choice->Tree().Click(choice->Tree().FindDevice(id));
        }
        driver.prompter.AnswerMessage(IDRETRY);
        driver.prompter.AnswerMessage(IDIGNORE);
        sending = true;
        choice->OkButton()->click();
    });
    // The time from the last turn of the loop to the result dialog: a send that held the window's
    // thread throughout leaves no turn to note its gap at.
    QElapsedTimer clock;
    clock.start();
    qint64 lastTurnMs = 0;
    qint64 gapToResultMs = 0;
    QString result;
    driver.OnNextModal([&](QWidget* dialog) {
        gapToResultMs = clock.elapsed() - lastTurnMs;
        sending = false;
        auto* shown = qobject_cast<CTransferResultDlg*>(dialog);
        ASSERT_NE(shown, nullptr);
        result = shown->ResultEdit()->toPlainText();
        driver.Screenshot(dialog, QStringLiteral("user-send-result"));
        shown->accept();
    });
    bool shot = false;
    bool progressShown = false;
    LoopGapWatch watch([&] { return sending.load(); }, 0,
                       [&] {
                           lastTurnMs = clock.elapsed();
                           if (!DeviceStepRunning()) {
                               return;
                           }
                           const QWidget* popup = frame.Popups() ? frame.Popups()->ProgressPopup() : nullptr;
                           progressShown = progressShown || (popup && popup->isVisible());
                           if (!shot && disables >= 2) {
                               SaveWindowWithProgress(frame, QStringLiteral("user-send-walk"));
                               shot = true;
                           }
                       });
    const int questionsBefore = int(driver.prompter.messages.size());
    ASSERT_TRUE(driver.ClickTask(kSendCheckedTask));
    ASSERT_TRUE(driver.WaitForModalSteps(120000));
    const qint64 gapMs = std::max(watch.LongestGapMs(), gapToResultMs);
    std::fprintf(stderr, "%s\n", qPrintable(result));

    EXPECT_LT(gapMs, kLoopGapLimitMs) << "the window thread's event loop stood still";
    EXPECT_GT(watch.MeasuredTicks(), 100) << "the send was watched";
    EXPECT_TRUE(progressShown);

    // The questions: two boxes about user 3 on the dropping terminal (Retry, then Ignore); each names
    // the device. The user's private information that follows finds the link closed and ends the
    // terminal's part without another box.
    const QStringList questions = driver.prompter.messages.mid(questionsBefore);
    ASSERT_EQ(questions.size(), 2) << questions.join(QStringLiteral(" | ")).toStdString();
    for (const QString& question : questions) {
        EXPECT_TRUE(question.contains(QStringLiteral("사용자[ID:3]"))) << question.toStdString();
        EXPECT_TRUE(question.contains(QStringLiteral("장치[ID:%1]").arg(kDroppingId)))
            << question.toStdString();
    }

    // The answering terminal holds every user, the dropping one those before the drop.
    EXPECT_EQ(HeldUsers(*answering, kAnsweringId), (std::set<uint32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(HeldUsers(*dropping, kDroppingId), (std::set<uint32_t>{1, 2}));

    // One line for each device, in the registry's order; the dropping terminal's name the user it
    // stopped at: the ignored enrolment, then its private information.
    const QStringList lines = result.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5) << result.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("장치[ID:11] 전송 결과 : 전송 성공"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("장치[ID:21] 전송 결과 : ")));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("장치[ID:22] 전송 결과 : ")));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("장치[ID:31] 사용자[ID:3] 전송 결과 : ")));
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("장치[ID:31] 사용자[ID:3] 전송 결과 : ")));
    for (int i = 1; i < lines.size(); ++i) {
        EXPECT_FALSE(lines[i].endsWith(QStringLiteral("전송 성공"))) << lines[i].toStdString();
    }
}

} // namespace usersendwalk
