// Commands of the window that talk to a terminal, in the program as it ships, against two terminals
// an earlier run stored: the blacklist page's "추가" and the door page's "문 열기". Their device
// calls run in device steps: while the terminal answered its connect and then fell silent, the
// window keeps answering with the wait cursor up, and the failure shows when the time-out ends. A
// terminal that answers slowly gets what the command sends, with the window answering, and the
// other terminal gets nothing.
#include "ProgramDriver.h"
#include "TerminalConfigReads.h"

#include "../frame/RegistryTestSupport.h"

#include "core/app/DeviceSession.h"
#include "core/app/PortaviaApp.h"
#include "portavia_sdk.h"
#include "core/ConfigCaches.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/TextFill.h"
#include "core/app/DeviceStep.h"
#include "devconfig/ui/BlacklistView.h"
#include "frame/DeviceTree.h"
#include "frame/FrameIds.h"
#include "frame/ui/MainFrame.h"
#include "logs/monitor/MonitorData.h"
#include "logs/monitor/ui/MonitoringListView.h"
#include "terminal/TerminalConfigCommands.h"
#include "terminal/TerminalControlCommands.h"
#include "terminal/TerminalSimulator.h"
#include "terminal/TerminalTableCommands.h"
#include "tests/common/LoopGapWatch.h"

#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace windowcommandsteptest {

using e2e::ProgramDriver;
using portavia::sim::TerminalSimulator;

constexpr uint32_t kTerminalId = 12;
constexpr uint32_t kOtherTerminalId = 13;
constexpr uint32_t kBlockedUser = 4711;

enum class Command { BlacklistAdd, DoorOpen };

size_t BlacklistLength(TerminalSimulator& sim, uint32_t id) {
    return sim.with(id, [](portavia::sim::SimTerminal& t) {
        return t.state<portavia::sim::BlacklistStore>().entries.size();
    });
}

bool BlacklistHolds(TerminalSimulator& sim, uint32_t id, uint32_t user) {
    const auto wanted = portavia::sim::makeBlacklistEntry(1, user);
    return sim.with(id, [&](portavia::sim::SimTerminal& t) {
        for (const auto& entry : t.state<portavia::sim::BlacklistStore>().entries) {
            if (entry == wanted) {
                return true;
            }
        }
        return false;
    });
}

size_t DoorRequests(TerminalSimulator& sim, uint32_t id) {
    return sim.with(id, [](portavia::sim::SimTerminal& t) {
        return t.state<portavia::sim::RelayDoorState>().requests.size();
    });
}

// The installation: two terminals stored by an earlier run, the program started, and the command's
// page shown with its terminal's values read.
struct Site {
    explicit Site(Command what) : command(what) {
        terminals.addTerminal(kTerminalId, 8);
        terminals.addTerminal(kOtherTerminalId, 8);
        e2e::GiveOneDoor(terminals, kTerminalId);
        e2e::GiveSystemInfo(terminals, kTerminalId, "TQM-100", "1.42");      // a model with the blacklist
        e2e::GiveSystemInfo(terminals, kOtherTerminalId, "TQM-100", "1.42"); // a model with the blacklist
    }

    void Open() {
        const uint16_t port = terminals.listenTcp();
        ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
            ASSERT_TRUE(
                e2e::StoreLoopbackDevice(kTerminalId, kFamilyTalonis, 8, port, kImageTerminalOffline));
            ASSERT_TRUE(
                e2e::StoreLoopbackDevice(kOtherTerminalId, kFamilyTalonis, 8, port, kImageTerminalOffline));
        }));
        if (command == Command::BlacklistAdd) {
            auto* blacklist =
                e2e::OpenDevicePage<CTalonisBlackListView>(driver, kTerminalId, kTalonisInfoView);
            ASSERT_NE(blacklist, nullptr);
            page = blacklist;
            button = blacklist->Button(3);
            ASSERT_NE(button, nullptr);
            ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return button->isEnabled() && page->isEnabled(); }))
                << "the blacklist page never read";
            ASSERT_TRUE(ProgramDriver::Type(page, QStringLiteral("ctl1117"), QString::number(kBlockedUser)));
        } else {
            CMonitoringDoor* doors = e2e::OpenDoorPage(driver, 1);
            ASSERT_NE(doors, nullptr) << "the terminal's door is listed";
            ASSERT_EQ(g_DoorList.GetAt(0)->nDeviceID, int(kTerminalId));
            doors->OnGridClick(0, 0);
            ASSERT_TRUE(g_DoorList.GetAt(0)->bChecked);
            button = doors->OpenButton();
            ASSERT_TRUE(button->isEnabled());
        }
        ProgramDriver::Pump(100); // its first paint
        terminals.clearFrames();
    }

    // The link the window holds waits 2.5 s for a reply and 3 s for a card, not 4 s and 10 s: how
    // long is not what these tests are about.
    static void ShortenTheWait() {
        CDeviceSession session;
        TQ_SetDefaultTimeout(theApp.m_hSdk, 2500);
        TQ_SetInputTimeout(theApp.m_hSdk, 3000);
    }
    // The command's terminal answers nothing from now on (its link stays open); the other one
    // answers, so that only the command's terminal is waited for.
    void Silence() {
        ShortenTheWait();
        terminals.with(kTerminalId, [](portavia::sim::SimTerminal& t) { return t.answersLeft = 0; });
    }

    void Slow() {
        portavia::sim::Faults faults = terminals.faults();
        faults.replyDelayMs =
            250; // the door command over the window's pass mark: on its thread it would fail it
        terminals.setFaults(faults);
    }

    // Clicks the command's button on the window's thread with the pause watch on; notes whether the
    // wait cursor showed while a step ran, and saves a screenshot then.
    e2e::Measured Click(const QString& shotName) {
        return e2e::MeasureOnWindowThread([&] { QTest::mouseClick(button, Qt::LeftButton); },
                                          [&, shotName] {
                                              const QCursor* cursor = QApplication::overrideCursor();
                                              if (DeviceStepRunning() && cursor != nullptr &&
                                                  cursor->shape() == Qt::WaitCursor && !waitCursorShown) {
                                                  waitCursorShown = true;
                                                  driver.Screenshot(&driver.Frame(), shotName);
                                              }
                                          });
    }

    // The box the command ends with when its terminal did not take it.
    QString FailureText() const {
        if (command == Command::BlacklistAdd) {
            return QString::asprintf(LoadString(4512).toUtf8().constData(), kTerminalId);
        }
        return FillInOrder(LoadString(72530), {QString::number(kTerminalId), QStringLiteral("1"), QString()});
    }

    Command command;
    TerminalSimulator terminals{registrytest::SimConfigWithSdkKeys()};
    ProgramDriver driver;
    QPushButton* button = nullptr;
    QWidget* page = nullptr; // the blacklist page
    bool waitCursorShown = false;
};

struct CommandCase {
    const char* name;
    Command command;
};

class WindowCommandStep : public ::testing::TestWithParam<CommandCase> {};

// The terminal answered while the page was read, then falls silent: the command keeps the window
// answering with the wait cursor up and ends with its failure box.
TEST_P(WindowCommandStep, ASilentTerminalKeepsTheWindowAnsweringAndEndsWithTheFailure) {
    Site site(GetParam().command);
    ASSERT_NO_FATAL_FAILURE(site.Open());
    site.Silence();
    const int traced = int(site.driver.trace.size());
    const e2e::Measured measured = site.Click(QStringLiteral("command-waiting-%1").arg(GetParam().name));
    ProgramDriver::Pump(50);
    const QStringList shown = site.driver.trace.mid(traced);
    std::fprintf(stderr, "%s on a silent terminal: %lld ms, longest pause %lld ms\n", GetParam().name,
                 static_cast<long long>(measured.ms), static_cast<long long>(measured.gapMs));

    EXPECT_LT(measured.gapMs, kLoopGapLimitMs) << "the window stood still while the terminal was waited for";
    EXPECT_TRUE(site.waitCursorShown) << "no wait cursor while the terminal was waited for";
    const QStringList boxes = shown.filter(QRegularExpression(QStringLiteral("^message:")));
    ASSERT_EQ(boxes.size(), 1) << shown.join(u'|').toStdString();
    EXPECT_TRUE(boxes.first().startsWith(QStringLiteral("message:") + site.FailureText()))
        << boxes.first().toStdString();
    EXPECT_GT(boxes.first().size(), QStringLiteral("message:").size() + site.FailureText().size() - 1)
        << "the box says why";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor stayed";
    EXPECT_EQ(site.driver.ExitThroughMenu(), 0);
}

// A terminal that answers each request only after a while: what the command sends reaches it, with
// the window answering meanwhile, and the other terminal on the same link gets nothing.
TEST_P(WindowCommandStep, ASlowTerminalGetsTheCommandWithTheWindowAnswering) {
    Site site(GetParam().command);
    ASSERT_NO_FATAL_FAILURE(site.Open());
    site.Slow();
    const size_t otherListBefore = BlacklistLength(site.terminals, kOtherTerminalId);
    const int traced = int(site.driver.trace.size());
    const e2e::Measured measured = site.Click(QStringLiteral("command-slow-%1").arg(GetParam().name));
    ProgramDriver::Pump(50);
    const QStringList shown = site.driver.trace.mid(traced);
    std::fprintf(stderr, "%s on a slow terminal: %lld ms, longest pause %lld ms\n", GetParam().name,
                 static_cast<long long>(measured.ms), static_cast<long long>(measured.gapMs));

    EXPECT_LT(measured.gapMs, kLoopGapLimitMs) << "the window stood still while the terminal was written";
    EXPECT_TRUE(shown.filter(QRegularExpression(QStringLiteral("^message:"))).isEmpty())
        << shown.join(u'|').toStdString();
    if (site.command == Command::BlacklistAdd) {
        EXPECT_TRUE(BlacklistHolds(site.terminals, kTerminalId, kBlockedUser));
        EXPECT_EQ(BlacklistLength(site.terminals, kOtherTerminalId), otherListBefore);
        auto* count = site.page->findChild<QLineEdit*>(QStringLiteral("ctl1022"));
        ASSERT_NE(count, nullptr);
        EXPECT_EQ(count->text(), QString::number(BlacklistLength(site.terminals, kTerminalId)))
            << "the page's list took the entry";
    } else {
        EXPECT_EQ(DoorRequests(site.terminals, kTerminalId), 1u);
        EXPECT_EQ(DoorRequests(site.terminals, kOtherTerminalId), 0u);
    }
    EXPECT_EQ(site.driver.ExitThroughMenu(), 0);
}

INSTANTIATE_TEST_SUITE_P(ProgramWindowCommand, WindowCommandStep,
                         ::testing::Values(CommandCase{"blacklistAdd", Command::BlacklistAdd},
                                           CommandCase{"doorOpen", Command::DoorOpen}),
                         [](const ::testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

} // namespace windowcommandsteptest
