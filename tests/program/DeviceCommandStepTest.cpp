// The device commands of the device pane and the pages and dialogs that call them, in the program as
// it ships, against devices an earlier run stored that answered their connect and then fell silent:
// a terminal's restart (asked first), its parameter page's clock buttons, the reset-code dialog's
// read, and the opening of every door of the access controllers (one box per controller between
// its steps). Each runs its device calls in device steps: the window keeps answering while the
// device is waited for, the wait cursor shows meanwhile, and the command's failure text is shown
// when the time-out ends. A terminal that answers slowly gets the command, and the other terminal
// on the same link does not.
#include "ProgramDriver.h"

#include "../frame/RegistryTestSupport.h"

#include "core/ErrorStrings.h"
#include "core/StringTable.h"
#include "core/app/DeviceStep.h"
#include "devconfig/ui/ParamView.h"
#include "frame/DeviceCommands.h"
#include "frame/DeviceOps.h"
#include "frame/DeviceTree.h"
#include "frame/FrameIds.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/MainFrame.h"
#include "portavia_sdk.h"
#include "sim/module/QlacSim.h"
#include "terminal/TerminalControlCommands.h"
#include "terminal/TerminalSimulator.h"
#include "tests/common/LoopGapWatch.h"

#include <QCheckBox>
#include <QCursor>
#include <QDateEdit>
#include <QDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace devicecommandsteptest {

using e2e::ProgramDriver;
using portavia::sim::TerminalSimulator;

constexpr uint32_t kTerminalId = 12;
constexpr uint32_t kOtherTerminalId = 13;
constexpr uint32_t kControllerId = 7;
constexpr qint64 kReplyTimeoutMs = 4000; // the SDK's reply time-out of a TCP link

QString WithId(int id, uint32_t deviceId) {
    return QString::asprintf(LoadString(id).toUtf8().constData(), deviceId);
}

bool WaitCursorShown() {
    return QGuiApplication::overrideCursor() != nullptr &&
           QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
}

// The texts the SDK's code has for a terminal, with the link up or down.
QStringList TerminalErrorTexts(std::initializer_list<int> codes) {
    QStringList texts;
    for (const int code : codes) {
        for (const bool connected : {true, false}) {
            texts << QStringLiteral("status:") + LoadString(GetTQErrorStringId(code, connected));
        }
    }
    return texts;
}

// Two terminals on one simulated link, or an access controller, stored by an earlier run; the
// program started and the first terminal selected (its parameter page shown).
struct Site {
    explicit Site(bool withController = false) : controllerSite(withController) {
        terminals.addTerminal(kTerminalId, 8);
        terminals.addTerminal(kOtherTerminalId, 8);
        controller->With([](auto& state, auto&) {
            state.controllerId = int32_t(kControllerId);
            state.opmode = 1; // two doors
            return 0;
        });
    }

    void Open() {
        const uint16_t port = terminals.listenTcp();
        ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
            if (controllerSite) {
                ASSERT_TRUE(e2e::StoreLoopbackDevice(kControllerId, kFamilyQLACon, 6,
                                                     uint16_t(controller->Port()),
                                                     kImageControllerConnected));
                return;
            }
            ASSERT_TRUE(
                e2e::StoreLoopbackDevice(kTerminalId, kFamilyTalonis, 8, port, kImageTerminalConnected));
            ASSERT_TRUE(
                e2e::StoreLoopbackDevice(kOtherTerminalId, kFamilyTalonis, 8, port, kImageTerminalConnected));
        }));
        // The commands' wait cursor, as the program's wiring shows it, noted.
        std::function<void(bool)> shown = DeviceOpsHooks().waitCursor;
        ASSERT_TRUE(shown);
        DeviceOpsHooks().waitCursor = [this, shown](bool on) {
            waitCursorDepth += on ? 1 : -1;
            shown(on);
        };
        if (controllerSite) {
            ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_DEVICES));
            ProgramDriver::Pump(100);
            return;
        }
        page = e2e::OpenDevicePage<CTalonisParameterView>(driver, kTerminalId, kTalonisInfoView);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return page->isEnabled(); })) << "the page never read";
        ProgramDriver::Pump(100); // its first paint
    }

    // The terminal answers nothing from now on (its link stays open).
    void SilenceTerminal() {
        terminals.with(kTerminalId, [](portavia::sim::SimTerminal& t) { t.answersLeft = 0; });
    }
    // The controller answers the connect of the next command, nothing after it.
    void SilenceControllerAfterConnect() {
        const size_t asked = controller->Requests().size();
        controller->With([asked](auto&, auto& faults) { return faults.silentAfter = int(asked) + 1; });
    }

    // Runs the command on the window's thread with the pause watch on; notes whether the wait cursor
    // showed while a step ran, and saves a screenshot of the window then.
    e2e::Measured Measure(const std::function<void()>& command, const QString& shotName) {
        return e2e::MeasureOnWindowThread(command, [&, shotName] {
            if (DeviceStepRunning() && waitCursorDepth > 0 && WaitCursorShown() && !busyShown) {
                busyShown = true;
                driver.Screenshot(&driver.Frame(), shotName);
            }
        });
    }

    bool controllerSite;
    TerminalSimulator terminals{registrytest::SimConfigWithSdkKeys()};
    std::unique_ptr<portavia::sim::QlacSim> controller = portavia::sim::QlacSim::Create();
    ProgramDriver driver;
    CTalonisParameterView* page = nullptr;
    bool busyShown = false;
    int waitCursorDepth = 0; // the commands' wait cursor is on while above 0
};

struct CommandCase {
    const char* name;
    bool controller;    // the controller falls silent (else the terminal)
    qint64 leastWaitMs; // the command waited this long at least (the device was asked)
    // Runs the command on the window's thread (a question answered before it).
    std::function<void(Site&)> run;
    // The failure entries of the trace, one of which must show ("status:...", "message:...").
    std::function<QStringList()> failures;
};

void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

class DeviceCommandStep : public ::testing::TestWithParam<CommandCase> {};

TEST_P(DeviceCommandStep, ASilentDeviceKeepsTheWindowAnsweringAndEndsWithTheFailureText) {
    const CommandCase& c = GetParam();
    Site site(c.controller);
    ASSERT_NO_FATAL_FAILURE(site.Open());
    if (c.controller) {
        site.SilenceControllerAfterConnect();
    } else {
        site.SilenceTerminal();
    }
    site.driver.ForgetStatus();
    const int traced = int(site.driver.trace.size());
    const e2e::Measured measured =
        site.Measure([&] { c.run(site); }, QStringLiteral("device-command-waiting-%1").arg(c.name));
    ASSERT_TRUE(site.driver.WaitForModalSteps());
    ProgramDriver::Pump(50);
    const QStringList shown = site.driver.trace.mid(traced);
    std::fprintf(stderr, "%s against a silent device: %lld ms, longest pause %lld ms\n", c.name,
                 static_cast<long long>(measured.ms), static_cast<long long>(measured.gapMs));

    EXPECT_GT(measured.ms, c.leastWaitMs) << "the device was asked";
    EXPECT_LT(measured.gapMs, kLoopGapLimitMs) << "the window stood still while the device was waited for";
    EXPECT_TRUE(site.busyShown) << "no wait cursor while the device was waited for";
    bool failureShown = false;
    for (const QString& failure : c.failures()) {
        failureShown = failureShown || shown.contains(failure);
    }
    EXPECT_TRUE(failureShown) << shown.join(u'|').toStdString();
    EXPECT_EQ(site.waitCursorDepth, 0) << "the wait cursor stayed";
    EXPECT_EQ(site.driver.ExitThroughMenu(), 0);
}

// Clicks the button of the terminal's parameter page.
void ClickPageButton(Site& site, const char* name) {
    QPushButton* button = ProgramDriver::Find<QPushButton>(site.page, QString::fromLatin1(name));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

INSTANTIATE_TEST_SUITE_P(
    ProgramDeviceCommand, DeviceCommandStep,
    ::testing::Values(
        CommandCase{"restart", false, kReplyTimeoutMs / 2,
                    [](Site& site) {
                        site.driver.prompter.AnswerMessage(IDYES); // "재시작하시겠습니까?"
                        site.driver.Frame().DevicePane()->OnMenuCommand(ID_DEVICE_RESTART);
                    },
                    [] {
                        return TerminalErrorTexts({TQ_ERR_RECEIVE, TQ_ERR_RECEIVE_TIMEOUT});
                    }},
        CommandCase{"clock_set", false, kReplyTimeoutMs / 2,
                    [](Site& site) { ClickPageButton(site, "ctl1021"); }, // "시간 적용"
                    [] { return QStringList{QStringLiteral("status:") + WithId(67400, kTerminalId)}; }},
        CommandCase{"clock_read", false, kReplyTimeoutMs / 2,
                    [](Site& site) { ClickPageButton(site, "ctl1014"); }, // "시간 가져오기"
                    [] { return QStringList{QStringLiteral("status:") + WithId(67401, kTerminalId)}; }},
        CommandCase{
            "reset_code_read", false, kReplyTimeoutMs / 2,
            [](Site& site) {
                // The dialog offers the selected terminal; its "읽기" asks it for its code.
                site.driver.OnNextModal([&site](QWidget* dialog) {
                    QTest::mouseClick(ProgramDriver::Find<QPushButton>(dialog, QStringLiteral("343")),
                                      Qt::LeftButton);
                    static_cast<QDialog*>(dialog)->reject();
                });
                ASSERT_TRUE(site.driver.ClickMenu(ID_RESET_CODE));
            },
            // The connect that went unanswered closed the link: the read meets the closed handle.
            [] {
                return TerminalErrorTexts({TQ_ERR_RECEIVE, TQ_ERR_RECEIVE_TIMEOUT, TQ_ERR_INVALID_HANDLE});
            }},
        CommandCase{"doors_open", true, 500,
                    [](Site& site) { site.driver.Frame().DevicePane()->OnMenuCommand(ID_DOORS_OPEN); },
                    [] {
                        return QStringList{QStringLiteral("message:") + WithId(67410, kControllerId),
                                           QStringLiteral("message:") + LoadString(67411)};
                    }}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

// A terminal that answers each request only after a while: its restart and its clock set reach it
// with the window answering meanwhile, and never the other terminal on the same link.
TEST(ProgramDeviceCommand, ASlowTerminalGetsTheCommandAndTheOtherTerminalNothing) {
    Site site;
    ASSERT_NO_FATAL_FAILURE(site.Open());
    auto* date = ProgramDriver::Find<QDateEdit>(site.page, QStringLiteral("ctl1031"));
    ASSERT_NE(date, nullptr);
    portavia::sim::Faults faults = site.terminals.faults();
    faults.replyDelayMs = 1200; // longer than the window's pass mark: a command on its thread would fail it
    site.terminals.setFaults(faults);
    const auto clockOf = [&](uint32_t id) {
        return site.terminals.with(
            id, [](portavia::sim::SimTerminal& t) { return t.state<portavia::sim::TerminalControlState>(); });
    };
    const portavia::sim::TerminalControlState otherBefore = clockOf(kOtherTerminalId);

    // "시간 적용" with a day of its own typed into the page (not the PC's time).
    const QDate day(2031, 5, 17);
    auto* time = ProgramDriver::Find<QTimeEdit>(site.page, QStringLiteral("ctl1029"));
    auto* sync = ProgramDriver::Find<QCheckBox>(site.page, QStringLiteral("ctl1016"));
    ASSERT_NE(time, nullptr);
    ASSERT_NE(sync, nullptr);
    if (sync->isChecked()) {
        sync->click(); // the PC's time no longer
    }
    date->setDate(day);
    time->setTime(QTime(12, 0, 0));
    site.driver.ForgetStatus();
    const e2e::Measured set = site.Measure([&] { ClickPageButton(site, "ctl1021"); },
                                           QStringLiteral("device-command-clock-set-slow"));
    const portavia::sim::TerminalControlState written = clockOf(kTerminalId);
    EXPECT_TRUE(written.clockSet);
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(written.now(), QTimeZone::utc()).date(), day);
    EXPECT_LT(set.gapMs, kLoopGapLimitMs) << "the window stood still while the terminal was written";

    site.driver.prompter.AnswerMessage(IDYES);
    const e2e::Measured restart =
        site.Measure([&] { site.driver.Frame().DevicePane()->OnMenuCommand(ID_DEVICE_RESTART); },
                     QStringLiteral("device-command-restart-slow"));
    ProgramDriver::Pump(50);
    std::fprintf(stderr, "slow terminal: clock set %lld ms (pause %lld), restart %lld ms (pause %lld)\n",
                 static_cast<long long>(set.ms), static_cast<long long>(set.gapMs),
                 static_cast<long long>(restart.ms), static_cast<long long>(restart.gapMs));
    EXPECT_EQ(clockOf(kTerminalId).restarts, 1);
    EXPECT_LT(restart.gapMs, kLoopGapLimitMs) << "the window stood still while the terminal restarted";

    const portavia::sim::TerminalControlState other = clockOf(kOtherTerminalId);
    EXPECT_EQ(other.restarts, otherBefore.restarts) << "the other terminal was restarted";
    EXPECT_EQ(other.clockSet, otherBefore.clockSet) << "the other terminal's clock was set";
    EXPECT_EQ(site.driver.ExitThroughMenu(), 0);
}

} // namespace devicecommandsteptest
