// The smart-card commands that talk to a device, in the program as it ships: the card information
// dialog (its device's connect when it opens, a card read and a format through that device) and the
// terminal layout view of a terminal's parameter page. Their device calls run as device steps: the
// window keeps answering while a device that is silent is waited for, the dialog greys meanwhile, and
// the device's failure is shown once its time-out has ended. A format through a slow reader reaches
// that reader and no other.
#include "ProgramDriver.h"
#include "TerminalConfigReads.h"

#include "../frame/RegistryTestSupport.h"

#include "cards/CardSettings.h"
#include "cards/ui/CardInfoDlg.h"
#include "cards/ui/CardLayoutDlg.h"
#include "core/ConfigCaches.h"
#include "core/StringTable.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "devconfig/ui/ParamView.h"
#include "frame/FrameIds.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/DeviceSelectDlg.h"
#include "frame/ui/MainFrame.h"
#include "terminal/TerminalConfigCommands.h"
#include "terminal/TerminalSimulator.h"
#include "tests/common/LoopGapWatch.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace carddevicesteptest {

using e2e::ProgramDriver;
using portavia::sim::TerminalSimulator;

constexpr uint32_t kSilentId = 31;
constexpr uint32_t kTerminalId = 12;
constexpr uint32_t kPlusId = 33;
constexpr uint32_t kOtherPlusId = 34;
constexpr uint32_t kOtherTerminalId = 13;
constexpr int kCardInfoTask = 219;
constexpr int kCardLayoutTask = 178;

// A terminal of a Mifare model on the simulator.
void AddMifareTerminal(TerminalSimulator& terminals, uint32_t id) {
    terminals.addTerminal(id, 8);
    e2e::GiveSystemInfo(terminals, id, "TQM-100", "1.40");
}

QString DeviceText(int id, uint32_t deviceId) {
    return QString::asprintf(LoadString(id).toUtf8().constData(), deviceId);
}

QPushButton* ButtonWithText(QWidget* root, int textId) {
    for (auto* button : root->findChildren<QPushButton*>()) {
        if (button->text() == LoadString(textId)) {
            return button;
        }
    }
    return nullptr;
}

// The silence a command meets: from the start (the device takes the link and never answers), or
// after the device answered while the command's window opened.
enum class Command { CardInfoOpen, CardInfoRead, LayoutView };

struct StepCase {
    const char* name;
    Command command;
};

void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.name;
}

class CardDeviceStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(CardDeviceStep, ASilentDeviceKeepsTheWindowAnsweringAndEndsWithItsFailure) {
    const Command command = GetParam().command;
    // Switched on once the program is up (the start-up walk is refused at once).
    const e2e::SilentTerminals silent({kSilentId}, SilentPeer::Power::Off);
    TerminalSimulator terminals(registrytest::SimConfigWithSdkKeys());
    AddMifareTerminal(terminals, kTerminalId);
    terminals.addTerminal(kPlusId, 17);
    const uint16_t port = terminals.listenTcp();
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        switch (command) {
        case Command::CardInfoOpen:
            ASSERT_TRUE(silent.Store());
            break;
        case Command::CardInfoRead:
            ASSERT_TRUE(e2e::StoreLoopbackDevice(kPlusId, kFamilyQL2Reader, 17, port, kImagePlusConnected));
            break;
        case Command::LayoutView:
            ASSERT_TRUE(e2e::StoreLoopbackDevice(kTerminalId, kFamilyTalonis, 8, port, kImageTerminalOffline));
            break;
        }
    }));
    silent.SwitchOn();
    const auto silence = [&] {
        portavia::sim::Faults faults = terminals.faults();
        faults.silent = true;
        terminals.setFaults(faults);
    };

    QPushButton* layoutButton = nullptr;
    if (command == Command::LayoutView) {
        auto* page = e2e::OpenDevicePage<CTalonisParameterView>(driver, kTerminalId, kTalonisInfoView);
        ASSERT_NE(page, nullptr);
        layoutButton = ProgramDriver::Find<QPushButton>(page, QStringLiteral("ctl1015"));
        ASSERT_NE(layoutButton, nullptr);
        ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return layoutButton->isEnabled(); }));
        ProgramDriver::Pump(100);
        silence();
    } else {
        ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_SMARTCARDS));
        ProgramDriver::Pump(100);
    }

    // What the user saw: the dialog's failure line, and whether it greyed while a step waited.
    QString failureLine;
    bool greyedWhileWaiting = false;
    bool dialogShown = false;
    driver.OnNextModal([&](QWidget* dialog) {
        dialogShown = true;
        if (command == Command::CardInfoRead) {
            auto* throughDevice = dialog->findChild<QCheckBox*>();
            ASSERT_NE(throughDevice, nullptr);
            if (!throughDevice->isChecked()) {
                throughDevice->click();
            }
            QPushButton* read = ButtonWithText(dialog, 49103);
            ASSERT_NE(read, nullptr);
            ASSERT_TRUE(read->isEnabled()) << "the reader's buttons were not offered";
            silence();
            read->click(); // Abort in the failure's question
        }
        if (auto* line = dialog->findChild<QLabel*>(QStringLiteral("CardReadFailure"))) {
            failureLine = line->text();
        }
        driver.Screenshot(dialog, QStringLiteral("card-step-%1-ended").arg(GetParam().name));
        qobject_cast<QDialog*>(dialog)->reject();
    });
    driver.ForgetStatus();
    const int traced = int(driver.trace.size());
    const e2e::Measured measured = e2e::MeasureOnWindowThread(
        [&] {
            if (command == Command::LayoutView) {
                QTest::mouseClick(layoutButton, Qt::LeftButton);
            } else {
                ASSERT_TRUE(driver.ClickTask(kCardInfoTask));
            }
            ASSERT_TRUE(driver.WaitForModalSteps(30000));
        },
        [&] {
            if (!DeviceStepRunning()) {
                return;
            }
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<CSmartCardInfoDlg*>(top);
                if (dialog && dialog->isVisible() && !dialog->isEnabled() && !greyedWhileWaiting) {
                    greyedWhileWaiting = true;
                    driver.Screenshot(dialog, QStringLiteral("card-step-%1-waiting").arg(GetParam().name));
                }
            }
        });
    const QStringList shown = driver.trace.mid(traced);
    std::fprintf(stderr, "%s with a silent device: %lld ms, longest pause %lld ms\n", GetParam().name,
                 static_cast<long long>(measured.ms), static_cast<long long>(measured.gapMs));

    EXPECT_GT(measured.ms, 1000) << "the device was not waited for";
    EXPECT_LT(measured.gapMs, kLoopGapLimitMs) << "the window stood still while the device was waited for";
    EXPECT_TRUE(dialogShown);
    switch (command) {
    case Command::CardInfoOpen: {
        // "장치[ID:31]에 연결하지 못했습니다: <reason>"
        const QString named = DeviceText(62191, kSilentId) + QStringLiteral(": ");
        EXPECT_TRUE(failureLine.startsWith(named) && failureLine.size() > named.size())
            << failureLine.toStdString();
        break;
    }
    case Command::CardInfoRead: {
        // "카드 읽기 실패: <reason>", after the question that offered to try again.
        const QString named = LoadString(2056) + QStringLiteral(": ");
        EXPECT_TRUE(failureLine.startsWith(named) && failureLine.size() > named.size())
            << failureLine.toStdString();
        EXPECT_EQ(shown.filter(QStringLiteral("message:") + LoadString(2056)).size(), 1)
            << shown.join(u'|').toStdString();
        EXPECT_TRUE(greyedWhileWaiting) << "the dialog did not show that it waits";
        break;
    }
    case Command::LayoutView: {
        // The box names the terminal and what the link gave, before the view opens.
        const QString named = QStringLiteral("message:") + DeviceText(4511, kTerminalId) + QStringLiteral("\r\n");
        const QStringList boxes = shown.filter(named);
        ASSERT_EQ(boxes.size(), 1) << shown.join(u'|').toStdString();
        EXPECT_GT(boxes.front().size(), named.size()) << "the failure's reason";
        break;
    }
    }
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

INSTANTIATE_TEST_SUITE_P(ProgramCardDevice, CardDeviceStep,
                         ::testing::Values(StepCase{"card-info-open", Command::CardInfoOpen},
                                           StepCase{"card-info-read", Command::CardInfoRead},
                                           StepCase{"layout-view", Command::LayoutView}),
                         [](const ::testing::TestParamInfo<StepCase>& info) {
                             QString name = QString::fromLatin1(info.param.name);
                             return name.remove(u'-').toStdString();
                         });

// Two Quillet Plus readers that answer each request only after a while: "포맷" of the card information
// dialog formats the card on the reader chosen in the dialog, with the window answering meanwhile, and
// the other reader formats nothing.
TEST(ProgramCardDevice, FormatThroughASlowReaderReachesThatReaderAlone) {
    TerminalSimulator terminals(registrytest::SimConfigWithSdkKeys());
    terminals.addTerminal(kPlusId, 17);
    terminals.addTerminal(kOtherPlusId, 17);
    for (const uint32_t id : {kPlusId, kOtherPlusId}) { // a blank card held to each
        terminals.with(id, [](portavia::sim::SimTerminal& t) {
            t.state<portavia::sim::MifareStore>().cardPresent = true;
        });
    }
    const uint16_t port = terminals.listenTcp();
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kPlusId, kFamilyQL2Reader, 17, port, kImagePlusConnected));
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kOtherPlusId, kFamilyQL2Reader, 17, port, kImagePlusConnected));
    }));
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_SMARTCARDS));
    ProgramDriver::Pump(100);
    const auto formats = [&](uint32_t id) {
        int count = -1;
        terminals.with(id, [&](portavia::sim::SimTerminal& t) {
            count = t.state<portavia::sim::MifareStore>().formats;
        });
        return count;
    };

    bool chosenFirst = false;
    driver.OnNextModal([&](QWidget* dialog) {
        auto* throughDevice = dialog->findChild<QCheckBox*>();
        ASSERT_NE(throughDevice, nullptr);
        if (!throughDevice->isChecked()) {
            throughDevice->click();
        }
        chosenFirst = static_cast<CSmartCardInfoDlg*>(dialog)->logic().state().selectedDevice == 0;
        QPushButton* format = ButtonWithText(dialog, 49113);
        ASSERT_NE(format, nullptr);
        ASSERT_TRUE(format->isEnabled());
        portavia::sim::Faults faults = terminals.faults();
        faults.replyDelayMs = 1200; // each step over the window's pass mark
        terminals.setFaults(faults);
        driver.ForgetStatus();
        format->click();
        qobject_cast<QDialog*>(dialog)->reject();
    });
    const int traced = int(driver.trace.size());
    const e2e::Measured measured = e2e::MeasureOnWindowThread([&] {
        ASSERT_TRUE(driver.ClickTask(kCardInfoTask));
        ASSERT_TRUE(driver.WaitForModalSteps(30000));
    });
    const QStringList shown = driver.trace.mid(traced);
    std::fprintf(stderr, "format through a slow reader: %lld ms, longest pause %lld ms\n",
                 static_cast<long long>(measured.ms), static_cast<long long>(measured.gapMs));

    EXPECT_TRUE(chosenFirst) << "the dialog chose the first reader";
    EXPECT_EQ(formats(kPlusId), 1) << shown.join(u'|').toStdString();
    EXPECT_EQ(formats(kOtherPlusId), 0) << "the other reader formatted a card";
    EXPECT_TRUE(shown.contains(QStringLiteral("status:") + LoadString(2052))) << shown.join(u'|').toStdString();
    EXPECT_LT(measured.gapMs, kLoopGapLimitMs) << "the window stood still while the reader was waited for";
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}


// The card view's terminal layout sent to another terminal while the window's current device is a
// terminal that fell silent: the layout reaches the chosen terminal alone, and putting the silent
// terminal back as the current device afterwards keeps the window answering.
TEST(ProgramCardDevice, TerminalLayoutToAnotherTerminalWritesItAndPutsBackASilentCurrentOne) {
    // Switched on once the program is up (the start-up walk is refused at once).
    const e2e::SilentTerminals silent({kSilentId}, SilentPeer::Power::Off);
    TerminalSimulator terminals(registrytest::SimConfigWithSdkKeys());
    AddMifareTerminal(terminals, kTerminalId);
    AddMifareTerminal(terminals, kOtherTerminalId);
    const uint16_t port = terminals.listenTcp();
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(silent.Store());
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kTerminalId, kFamilyTalonis, 8, port, kImageTerminalOffline));
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kOtherTerminalId, kFamilyTalonis, 8, port, kImageTerminalOffline));
    }));
    silent.SwitchOn();
    CMainFrame& frame = driver.Frame();
    // The silent terminal selected: the window's current device, which the command puts back.
    const CTreeNode* node = e2e::DeviceNode(frame, kSilentId);
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_DEVICES));
    frame.DevicePane()->SelectNode(node->handle);
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return !DeviceStepRunning(); }, 10000));
    ProgramDriver::Pump(200);
    ASSERT_EQ(theApp.WindowCurrentDevice().nDeviceID, kSilentId);
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_SMARTCARDS));
    ProgramDriver::Pump(100);
    const auto layoutOf = [&](uint32_t id) {
        TerminalLayout layout;
        terminals.with(id, [&](portavia::sim::SimTerminal& t) {
            layout = TerminalLayoutOf(t.state<portavia::sim::MifareStore>().configuration.data());
        });
        return layout;
    };
    ASSERT_EQ(layoutOf(kTerminalId), TerminalLayout{});

    std::optional<TerminalLayout> sent;
    const int traced = int(driver.trace.size());
    driver.OnNextModal([&](QWidget* dialog) { // the card format: the terminal's
        auto* terminal = dialog->findChild<QRadioButton*>(QStringLiteral("ctl1630"));
        ASSERT_NE(terminal, nullptr);
        terminal->click();
        qobject_cast<QDialog*>(dialog)->accept();
    });
    driver.OnNextModal([&](QWidget* dialog) {
        auto* setup = qobject_cast<CMifareLayoutSetupDlg*>(dialog);
        ASSERT_NE(setup, nullptr);
        setup->DefaultsButton()->click();
        ASSERT_NE(setup->Layout(), TerminalLayout{});
        driver.OnNextModal([&](QWidget* shown) {
            auto* choice = qobject_cast<CDeviceSelectDlg*>(shown);
            ASSERT_NE(choice, nullptr);
            choice->Tree().Click(choice->Tree().FindDevice(kTerminalId));
            choice->OkButton()->click();
        });
        ASSERT_TRUE(setup->ApplyButton()->isEnabled());
        setup->ApplyButton()->click();
        sent = setup->Layout();
        setup->reject();
    });
    const e2e::Measured measured = e2e::MeasureOnWindowThread([&] {
        ASSERT_TRUE(driver.ClickTask(kCardLayoutTask));
        ASSERT_TRUE(driver.WaitForModalSteps(30000));
    });
    std::fprintf(stderr, "terminal layout to another terminal, a silent one put back: %lld ms, longest pause %lld ms\n",
                 static_cast<long long>(measured.ms), static_cast<long long>(measured.gapMs));

    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(layoutOf(kTerminalId), *sent) << "the chosen terminal did not take the layout";
    EXPECT_EQ(layoutOf(kOtherTerminalId), TerminalLayout{}) << "a terminal not chosen got the layout";
    const QStringList shown = driver.trace.mid(traced);
    EXPECT_TRUE(shown.filter(QStringLiteral("CTransferResultDlg")).isEmpty()) << shown.join(u'|').toStdString();
    EXPECT_GT(measured.ms, 1000) << "the silent terminal was not put back";
    EXPECT_LT(measured.gapMs, kLoopGapLimitMs) << "the window stood still while the silent terminal was waited for";
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace carddevicesteptest
