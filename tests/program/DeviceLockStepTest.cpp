// Commands of the main window and its dialogs that talk to one device or to every device, in the
// program as it ships: locking all devices, locking the chosen access controller, the firmware
// upgrade of a terminal and the device chosen in the password-reset dialog. Their device calls run in
// device steps, so the window paints and answers while a device that answered its connect and then
// fell silent is waited for; once its time-out has ended the user is told which device failed. The
// commands that write a device write the device they name, slow as it may be, and no other.
#include "ProgramDriver.h"

#include "../frame/RegistryTestSupport.h"

#include "core/ErrorStrings.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/OptionsLogic.h"
#include "core/app/PortaviaApp.h"
#include "core/ui/OptionsDlg.h"
#include "frame/FrameIds.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/FirmwareUpgradeDlg.h"
#include "frame/ui/KeyEntryDlg.h"
#include "frame/ui/LockPasswordDlg.h"
#include "frame/ui/MainFrame.h"
#include "OptionsSteps.h"
#include "sim/module/QlacSim.h"
#include "terminal/TerminalControlCommands.h"
#include "terminal/TerminalSimulator.h"
#include "portavia_sdk.h"
#include "tests/common/LoopGapWatch.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace devicelocksteptest {

using e2e::ProgramDriver;
using portavia::sim::SimTerminal;
using portavia::sim::TerminalControlState;
using portavia::sim::TerminalSimulator;

constexpr uint32_t kTerminalId = 21;
constexpr uint32_t kPlusId = 33;
constexpr uint32_t kControllerId = 7;
constexpr uint32_t kOtherControllerId = 8;

constexpr uint16_t kDisableDevice = 6;      // the terminal's "disable" before the upgrade
constexpr uint16_t kLockCommunication = 96; // the communication lock
constexpr int kLockFailedText = 2170;       // "장치[ID:%u] 잠금 실패"
constexpr int kConnectFailedText = 62191;   // "장치[ID:%u]에 연결하지 못했습니다"
constexpr int kUpgradeSucceededText = 2114;
constexpr int kKeyEntryOk = 68701;

QString WithId(int stringId, uint32_t id) {
    return QString::asprintf(LoadString(stringId).toUtf8().constData(), static_cast<unsigned>(id));
}

// Clicks the device's node in the device pane's tree (the stored devices have no names to tell them
// apart by), and waits for its selection to end.
void ClickNode(CMainFrame& frame, uint32_t id) {
    ASSERT_TRUE(e2e::ClickNode(frame, id)) << id;
    ASSERT_TRUE(ProgramDriver::WaitUntil([id] { return theApp.WindowCurrentDevice().nDeviceID == id; }));
    ProgramDriver::Pump(200);
}

// Runs a command of the device's context menu in the device pane, which must offer it enabled.
bool RunContextCommand(CMainFrame& frame, uint32_t id, int command) {
    auto* node = const_cast<CTreeNode*>(e2e::DeviceNode(frame, id));
    QMenu* menu = node ? frame.DevicePane()->DeviceContextMenu(node) : nullptr;
    if (menu == nullptr) {
        return false;
    }
    QAction* offered = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->data().toInt() == command && action->isEnabled()) {
            offered = action;
        }
    }
    if (offered != nullptr) {
        offered->trigger();
    }
    delete menu;
    return offered != nullptr;
}

// The bytes of a firmware image of the given size that the terminal takes: its mark, then filler.
QByteArray FirmwareImage(int size) {
    return QByteArray("TQFW") + QByteArray(size - 4, 'F');
}

// A firmware image of the given size.
QString FirmwareFile(const ProgramDriver& driver, int size) {
    const QString path = driver.DataFolder().filePath(QStringLiteral("firmware.bin"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(FirmwareImage(size));
    }
    return path;
}

// The key entry of the controller's lock: the password typed and confirmed.
void TypeKeyOnNextDialog(ProgramDriver& driver, const QString& key) {
    driver.OnNextModal([key](QWidget* dialog) {
        ASSERT_NE(qobject_cast<CKeyEntryDlg*>(dialog), nullptr);
        ProgramDriver::Type(dialog, QStringLiteral("1285"), key);
        ProgramDriver::ClickButton(dialog, LoadString(kKeyEntryOk));
    });
}

// The program with a terminal and a Quillet Plus reader on one terminal simulator and an access
// controller, all of which an earlier run stored and which answer at the start.
class DeviceCommandRun {
  public:
    DeviceCommandRun() {
        terminals.addTerminal(kTerminalId, 8);
        terminals.addTerminal(kPlusId, 16);
        m_terminalPort = terminals.listenTcp();
        controller->With([](auto& state, auto&) { return state.controllerId = int32_t(kControllerId); });
    }

    bool Start() {
        bool stored = false;
        if (!driver.PrepareEarlierRun([&] {
                stored = e2e::StoreLoopbackDevice(kTerminalId, kFamilyTalonis, 8, m_terminalPort,
                                                  kImageTerminalConnected) &&
                         e2e::StoreLoopbackDevice(kPlusId, kFamilyQL2Reader, 16, m_terminalPort,
                                                  kImagePlusConnected) &&
                         e2e::StoreLoopbackDevice(kControllerId, kFamilyQLACon, 6,
                                                  uint16_t(controller->Port()), kImageControllerConnected);
            }) ||
            !stored || !driver.Start() ||
            !ProgramDriver::WaitUntil([&] { return driver.Frame().StartupLoadDone(); }, 30000)) {
            return false;
        }
        return driver.ClickShortcut(ID_SHORTCUT_DEVICES);
    }

    TerminalSimulator terminals{registrytest::SimConfigWithSdkKeys()};
    std::unique_ptr<portavia::sim::QlacSim> controller = portavia::sim::QlacSim::Create();
    ProgramDriver driver;

  private:
    uint16_t m_terminalPort = 0;
};

// ---- A device that answered its connect and then falls silent ----

struct SilentCase {
    const char* name;
    // Makes the device fall silent and readies what the command asks (run before the command).
    std::function<void(DeviceCommandRun&)> prepare;
    // The command, measured on the window's thread. What the user was told of the failure, or empty.
    std::function<QString(DeviceCommandRun&, e2e::Measured&)> run;
    // The failure texts the user may see (one of them must be seen).
    std::function<QStringList()> failure;
};

class SilentDeviceCommand : public ::testing::TestWithParam<SilentCase> {};

// The trace entries of the program since `from` that begin with `prefix` followed by `text`.
bool Shown(const ProgramDriver& driver, int from, const QString& prefix, const QString& text) {
    for (const QString& entry : driver.trace.mid(from)) {
        if (entry.startsWith(prefix + text)) {
            return true;
        }
    }
    return false;
}

TEST_P(SilentDeviceCommand, TheWindowAnswersWhileItWaitsAndTheFailureIsNamed) {
    const SilentCase& c = GetParam();
    DeviceCommandRun run;
    ASSERT_TRUE(run.Start());
    ASSERT_NO_FATAL_FAILURE(c.prepare(run));
    if (HasFatalFailure()) {
        return;
    }
    run.driver.ForgetStatus();
    const int traced = int(run.driver.trace.size());
    e2e::Measured measured;
    const QString told = c.run(run, measured);
    std::fprintf(stderr, "%s: %lld ms, longest pause %lld ms\n", c.name, static_cast<long long>(measured.ms),
                 static_cast<long long>(measured.gapMs));

    EXPECT_GT(measured.ms, 1000) << "the silent device was waited for";
    EXPECT_GE(measured.gapMs, 0);
    EXPECT_LT(measured.gapMs, kLoopGapLimitMs)
        << "the window thread stood still while the device was waited for";
    const QStringList failures = c.failure();
    bool named = false;
    for (const QString& failure : failures) {
        named = named || (!told.isEmpty() && told == failure) ||
                Shown(run.driver, traced, QStringLiteral("message:"), failure) ||
                Shown(run.driver, traced, QStringLiteral("status:"), failure);
    }
    EXPECT_TRUE(named) << "expected: " << failures.join(u'|').toStdString()
                       << "\ntold: " << told.toStdString() << "\n"
                       << run.driver.trace.mid(traced).join(u'|').toStdString();
    ASSERT_TRUE(run.driver.WaitForModalSteps(30000));
    EXPECT_EQ(run.driver.ExitThroughMenu(), 0);
}

const SilentCase kSilentCases[] = {
    {"LockAllDevices",
     // The terminal takes the connect and never answers the lock; the Quillet Plus reader locks.
     [](DeviceCommandRun& run) {
         run.terminals.with(kTerminalId,
                            [](SimTerminal& t) { return t.silentFor.insert(kLockCommunication).second; });
         run.driver.prompter.AnswerMessage(IDIGNORE);
     },
     [](DeviceCommandRun& run, e2e::Measured& measured) {
         measured = e2e::MeasureOnWindowThread([&] { EXPECT_TRUE(run.driver.ClickMenu(ID_LOCK_ALL)); });
         EXPECT_TRUE(run.terminals.with(kPlusId, [](SimTerminal& t) {
             return t.state<portavia::sim::CommunicationLock>().locked;
         })) << "the devices after the silent one were locked";
         return QString();
     },
     [] { return QStringList{WithId(kLockFailedText, kTerminalId)}; }},
    {"LockController",
     // The controller chosen in the tree answers its connect, then nothing.
     [](DeviceCommandRun& run) {
         ASSERT_NO_FATAL_FAILURE(ClickNode(run.driver.Frame(), kControllerId));
         run.controller->With([](auto&, auto& faults) { return faults.silent = true; });
         TypeKeyOnNextDialog(run.driver, QStringLiteral("1234"));
     },
     [](DeviceCommandRun& run, e2e::Measured& measured) {
         measured = e2e::MeasureOnWindowThread(
             [&] { EXPECT_TRUE(RunContextCommand(run.driver.Frame(), kControllerId, ID_LOCK_CONTROLLER)); });
         return QString();
     },
     [] { return QStringList{WithId(kLockFailedText, kControllerId)}; }},
    {"TerminalFirmwareUpgrade",
     // The terminal chosen in the tree answers its connect, never the "disable" that starts the upgrade.
     [](DeviceCommandRun& run) {
         ASSERT_NO_FATAL_FAILURE(ClickNode(run.driver.Frame(), kTerminalId));
         run.terminals.with(kTerminalId,
                            [](SimTerminal& t) { return t.silentFor.insert(kDisableDevice).second; });
         run.driver.prompter.AnswerChooser(FirmwareFile(run.driver, 5000));
     },
     [](DeviceCommandRun& run, e2e::Measured& measured) {
         QString status;
         run.driver.OnNextModal([&](QWidget* dialog) {
             ASSERT_NE(qobject_cast<CFirmwareUpgradeDlg*>(dialog), nullptr);
             ProgramDriver::ClickButton(dialog, QStringLiteral("271"));
             ProgramDriver::Pump(200); // the dialog's first paint
             bool screenshot = false;
             measured = e2e::MeasureOnWindowThread(
                 [&] { EXPECT_TRUE(ProgramDriver::ClickButton(dialog, QStringLiteral("1"))); },
                 [&] {
                     if (!screenshot && QApplication::overrideCursor() != nullptr) {
                         screenshot = true;
                         run.driver.Screenshot(dialog, QStringLiteral("firmware-upgrade-waits"));
                     }
                 });
             status = ProgramDriver::Find<QLabel>(dialog, QStringLiteral("273"))->text();
             EXPECT_TRUE(ProgramDriver::Find<QPushButton>(dialog, QStringLiteral("1"))->isEnabled());
             ProgramDriver::ClickButton(dialog, QStringLiteral("2"));
         });
         EXPECT_TRUE(run.driver.ClickMenu(ID_FIRMWARE_UPGRADE));
         EXPECT_TRUE(run.driver.WaitForModalSteps(30000));
         return status;
     },
     // The receive that found the link silent, or that ran out of time.
     [] {
         return QStringList{LoadString(GetTQErrorStringId(TQ_ERR_RECEIVE, true)),
                            LoadString(GetTQErrorStringId(TQ_ERR_RECEIVE_TIMEOUT, true))};
     }},
    {"PasswordResetDeviceChoice",
     // "환경 설정", "잠금 비밀번호 변경", "초기화 코드로 초기화": the Quillet Plus reader chosen in the
     // dialog's list is connected; it has fallen silent since the start.
     [](DeviceCommandRun& run) {
         ASSERT_NO_FATAL_FAILURE(ClickNode(run.driver.Frame(), kControllerId));
         portavia::sim::Faults silent;
         silent.silent = true;
         run.terminals.setFaults(silent);
     },
     [](DeviceCommandRun& run, e2e::Measured& measured) {
         ProgramDriver& driver = run.driver;
         driver.OnNextModal([](QWidget* dialog) {
             auto* options = qobject_cast<COptionsDlg*>(dialog);
             ASSERT_NE(options, nullptr);
             QTimer::singleShot(0, options, [options] {
                 e2e::ClickOption(options, IDC_LOCK_PASSWORD);
                 options->reject(); // once the password dialog has closed
             });
         });
         driver.OnNextModal([](QWidget* dialog) {
             ASSERT_NE(qobject_cast<CLockPasswordDlg*>(dialog), nullptr);
             QTimer::singleShot(0, dialog, [dialog] {
                 ProgramDriver::ClickButton(dialog, QStringLiteral("344"));
                 qobject_cast<QDialog*>(dialog)->reject(); // once the reset dialog has closed
             });
         });
         driver.OnNextModal([&](QWidget* dialog) {
             const auto choose = [&] {
                 ASSERT_NE(qobject_cast<CPasswordResetDlg*>(dialog), nullptr);
                 auto* devices = ProgramDriver::Find<QComboBox>(dialog, QStringLiteral("1163"));
                 ASSERT_NE(devices, nullptr);
                 const int plus = devices->findData(int(kPlusId));
                 ASSERT_GE(plus, 0) << "the reader is not offered";
                 ASSERT_NE(plus, devices->currentIndex());
                 ProgramDriver::Pump(200); // the dialog's first paint
                 bool screenshot = false;
                 measured = e2e::MeasureOnWindowThread(
                     [&] { devices->setCurrentIndex(plus); },
                     [&] {
                         if (!screenshot && QApplication::overrideCursor() != nullptr) {
                             screenshot = true;
                             driver.Screenshot(dialog, QStringLiteral("reset-device-waits"));
                         }
                     });
             };
             choose();
             qobject_cast<QDialog*>(dialog)->reject();
         });
         EXPECT_TRUE(driver.ClickMenu(ID_OPTIONS));
         EXPECT_TRUE(driver.WaitForModalSteps(30000));
         return QString();
     },
     [] { return QStringList{WithId(kConnectFailedText, kPlusId) + QStringLiteral(": ")}; }},
};

void PrintTo(const SilentCase& c, std::ostream* os) {
    *os << c.name;
}

INSTANTIATE_TEST_SUITE_P(ProgramDeviceCommand, SilentDeviceCommand, ::testing::ValuesIn(kSilentCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Commands that write a device: the device they name, slow as it is, and no other ----

// "컨트롤러 잠금" on the controller chosen in the tree, a slow one, with a second controller on a
// link of its own: the chosen one takes the lock block, the other none.
TEST(ProgramDeviceCommandWrite, TheControllerLockGoesToTheChosenSlowControllerAlone) {
    DeviceCommandRun run;
    auto other = portavia::sim::QlacSim::Create();
    other->With([](auto& state, auto&) { return state.controllerId = int32_t(kOtherControllerId); });
    bool stored = false;
    ASSERT_TRUE(run.driver.PrepareEarlierRun([&] {
        stored = e2e::StoreLoopbackDevice(kControllerId, kFamilyQLACon, 6, uint16_t(run.controller->Port()),
                                          kImageControllerConnected) &&
                 e2e::StoreLoopbackDevice(kOtherControllerId, kFamilyQLACon, 6, uint16_t(other->Port()),
                                          kImageControllerConnected);
    }));
    ASSERT_TRUE(stored);
    ASSERT_TRUE(run.driver.Start());
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return run.driver.Frame().StartupLoadDone(); }, 30000));
    ASSERT_TRUE(run.driver.ClickShortcut(ID_SHORTCUT_DEVICES));
    ASSERT_NO_FATAL_FAILURE(ClickNode(run.driver.Frame(), kControllerId));
    run.controller->With([](auto&, auto& faults) { return faults.replyDelayMs = 1200; });
    TypeKeyOnNextDialog(run.driver, QStringLiteral("gate-7"));
    run.driver.ForgetStatus();
    const int traced = int(run.driver.trace.size());

    const e2e::Measured measured = e2e::MeasureOnWindowThread(
        [&] { EXPECT_TRUE(RunContextCommand(run.driver.Frame(), kControllerId, ID_LOCK_CONTROLLER)); });
    std::fprintf(stderr, "lock the slow controller: %lld ms, longest pause %lld ms\n",
                 static_cast<long long>(measured.ms), static_cast<long long>(measured.gapMs));
    run.controller->With([](auto&, auto& faults) { return faults.replyDelayMs = 0; });

    EXPECT_GT(measured.ms, 300) << "the slow controller was waited for";
    EXPECT_LT(measured.gapMs, kLoopGapLimitMs)
        << "the window thread stood still while the controller answered";
    std::array<uint8_t, 12> expected{};
    std::memcpy(expected.data(), "gate-7", 6);
    EXPECT_TRUE(run.controller->With(
        [&](auto& state, auto&) { return state.locked && state.lockBlock == expected; }));
    EXPECT_FALSE(other->With([](auto& state, auto&) { return state.locked; }))
        << "the other controller was locked";
    EXPECT_TRUE(Shown(run.driver, traced, QStringLiteral("status:"), LoadString(2143)))
        << run.driver.trace.mid(traced).join(u'|').toStdString();
    EXPECT_EQ(run.driver.ExitThroughMenu(), 0);
}

// The firmware upgrade of the terminal chosen in the tree, a slow one: it receives the whole image,
// the Quillet Plus reader on the same simulator receives nothing, and the dialog says it succeeded.
TEST(ProgramDeviceCommandWrite, TheFirmwareGoesToTheChosenSlowTerminalAlone) {
    DeviceCommandRun run;
    ASSERT_TRUE(run.Start());
    ASSERT_NO_FATAL_FAILURE(ClickNode(run.driver.Frame(), kTerminalId));
    portavia::sim::Faults slow;
    slow.replyDelayMs = 500; // the upgrade over the window's pass mark
    run.terminals.setFaults(slow);
    const QString image = FirmwareFile(run.driver, 6000);
    run.driver.prompter.AnswerChooser(image);

    e2e::Measured measured;
    QString status;
    run.driver.OnNextModal([&](QWidget* dialog) {
        ASSERT_NE(qobject_cast<CFirmwareUpgradeDlg*>(dialog), nullptr);
        ProgramDriver::ClickButton(dialog, QStringLiteral("271"));
        ProgramDriver::Pump(200);
        measured =
            e2e::MeasureOnWindowThread([&] { ProgramDriver::ClickButton(dialog, QStringLiteral("1")); });
        status = ProgramDriver::Find<QLabel>(dialog, QStringLiteral("273"))->text();
    });
    ASSERT_TRUE(run.driver.ClickMenu(ID_FIRMWARE_UPGRADE));
    ASSERT_TRUE(run.driver.WaitForModalSteps(30000)); // the dialog closes by itself
    run.terminals.setFaults({});
    std::fprintf(stderr, "upgrade the slow terminal: %lld ms, longest pause %lld ms\n",
                 static_cast<long long>(measured.ms), static_cast<long long>(measured.gapMs));

    EXPECT_GT(measured.ms, 400) << "the slow terminal was waited for";
    EXPECT_LT(measured.gapMs, kLoopGapLimitMs) << "the window thread stood still while the terminal answered";
    EXPECT_EQ(status, LoadString(kUpgradeSucceededText));
    const auto firmwareOf = [&](uint32_t id) {
        return run.terminals.with(id,
                                  [](SimTerminal& t) { return t.state<TerminalControlState>().firmware; });
    };
    const QByteArray sent = FirmwareImage(6000);
    EXPECT_EQ(firmwareOf(kTerminalId), std::vector<uint8_t>(sent.begin(), sent.end()));
    EXPECT_TRUE(firmwareOf(kPlusId).empty()) << "the other device received the image";
    EXPECT_EQ(run.driver.ExitThroughMenu(), 0);
}

} // namespace devicelocksteptest
