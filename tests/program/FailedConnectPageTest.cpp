// The parameter pages of the program as it ships, shown for a terminal (or a Quillet Plus reader)
// whose connect failed after another one's page was read: the greyed page shows nothing of the
// other device. It shows the failed terminal's own values when they were read whole on its link (it
// fell silent), and no row, text or tick when they never were (its simulator stopped).
#include "ProgramDriver.h"

#include "../frame/RegistryTestSupport.h"

#include "core/StringTable.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "devconfig/ui/ParamView.h"
#include "devconfig/ui/QL2ParamView.h"
#include "devconfig/ui/QL2WiegandView.h"
#include "frame/FrameIds.h"
#include "frame/ui/MainFrame.h"
#include "terminal/TerminalConfigCommands.h"
#include "terminal/TerminalSimulator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace failedconnectpagetest {

using e2e::ProgramDriver;
using portavia::sim::TerminalSimulator;

constexpr uint32_t kFirstId = 13;  // connected, its page read last
constexpr uint32_t kSecondId = 12; // its connect fails
constexpr uint16_t kOpModeBlock = 48;
// The page's value controls: the six schedule combos (the last one "2중 인증 시간"), the 1:N mode,
// T&A key and T&A mode, the two Mifare options and the two fingerprint texts.
const char* const kCombos[] = {"ctl1620", "ctl1032", "ctl1033", "ctl1034", "ctl1028",
                               "ctl1030", "ctl1025", "ctl1024", "ctl1026"};
const char* const kChecks[] = {"ctl1017", "ctl1023"};
const char* const kEdits[] = {"ctl1012", "ctl1013"};

using Shown = std::map<std::string, std::string>;

// What the page's value controls show: a combo's text ("" without a current row), a box "1" or "0".
Shown ShownValues(QWidget* page) {
    Shown shown;
    for (const char* name : kCombos) {
        auto* combo = ProgramDriver::Find<QComboBox>(page, QString::fromLatin1(name));
        shown[name] = combo == nullptr            ? "?"
                      : combo->currentIndex() < 0 ? ""
                                                  : combo->currentText().toStdString();
    }
    for (const char* name : kChecks) {
        auto* box = ProgramDriver::Find<QCheckBox>(page, QString::fromLatin1(name));
        shown[name] = box == nullptr ? "?" : box->isChecked() ? "1" : "0";
    }
    for (const char* name : kEdits) {
        auto* edit = ProgramDriver::Find<QLineEdit>(page, QString::fromLatin1(name));
        shown[name] = edit == nullptr ? "?" : edit->text().toStdString();
    }
    return shown;
}

// Terminal 13's operation mode differs from the factory's in every control of the page: its 1:1
// method schedules, 1:N mode and schedule, T&A key and mode, dual authentication ("항상 적용") and
// Mifare cards not used.
void GiveFirstItsOwnMode(TerminalSimulator& sim) {
    std::vector<uint8_t> block = portavia::sim::simFactoryConfigBlock(kOpModeBlock, 8);
    const auto put = [&](int offset, uint32_t value) { std::memcpy(block.data() + offset, &value, 4); };
    put(0, 1024);
    put(4, 1042);
    put(8, 1060);
    put(12, 1072);
    const uint8_t schedules[] = {254, 253, 253, 253, 253, 1, 254};
    std::memcpy(block.data() + 16, schedules, sizeof schedules);
    put(24, 135);
    sim.with(kFirstId, [&](portavia::sim::SimTerminal& t) {
        t.state<portavia::sim::ConfigStore>().blocks[kOpModeBlock] = block;
        return 0;
    });
}

struct Case {
    const char* name;
    bool secondReadBefore; // terminal 12's page was read before terminal 13's
};

class FailedConnectPage : public ::testing::TestWithParam<Case> {};

TEST_P(FailedConnectPage, ShowsNothingOfTheTerminalShownBefore) {
    auto sim = std::make_unique<TerminalSimulator>(registrytest::SimConfigWithSdkKeys());
    for (uint32_t id : {kSecondId, kFirstId}) {
        sim->addTerminal(id, 8);
    }
    GiveFirstItsOwnMode(*sim);
    const uint16_t port = sim->listenTcp();
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kSecondId, kFamilyTalonis, 8, port, kImageTerminalConnected));
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kFirstId, kFamilyTalonis, 8, port, kImageTerminalConnected));
    }));
    CMainFrame& frame = driver.Frame();
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_DEVICES));

    // A terminal's parameter page, once it shows that terminal's read (the op-mode block read whole).
    const auto showPage = [&](uint32_t id) -> CTalonisParameterView* {
        auto* page = e2e::OpenDevicePage<CTalonisParameterView>(driver, id, kTalonisInfoView);
        const bool read = page != nullptr && ProgramDriver::WaitUntil([&] {
                              const CAppConnection::WindowDevice current = theApp.WindowCurrentDevice();
                              return !ConnectStepRunning() && current.nDeviceID == id && current.bConnected &&
                                     page->Combo(1025)->isEnabled() && page->Combo(1025)->currentIndex() >= 0;
                          });
        ProgramDriver::Pump(200);
        return read ? page : nullptr;
    };
    Shown secondOwn;
    if (GetParam().secondReadBefore) {
        CTalonisParameterView* page = showPage(kSecondId);
        ASSERT_NE(page, nullptr);
        secondOwn = ShownValues(page);
    }
    CTalonisParameterView* page = showPage(kFirstId);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] {
        return page->Combo(1030)->currentText() == LoadString(30038);
    })) << "the page never showed terminal 13's dual authentication";
    const Shown first = ShownValues(page);
    if (GetParam().secondReadBefore) {
        ASSERT_NE(secondOwn, first);
        // Terminal 12 falls silent on the link it was read on.
        sim->with(kSecondId, [](portavia::sim::SimTerminal& t) { return t.answersLeft = 0; });
    } else {
        sim.reset(); // both terminals switched off
    }

    ASSERT_TRUE(e2e::ClickNodeThroughWindow(frame, kSecondId));
    ASSERT_TRUE(ProgramDriver::WaitUntil(
        [&] {
            return !ConnectStepRunning() && theApp.WindowCurrentDevice().nDeviceID == kSecondId &&
                   frame.StatusText().startsWith(e2e::NotConnectedText(kSecondId));
        },
        20000))
        << frame.StatusText().toStdString();
    ProgramDriver::Pump(300);
    driver.Screenshot(&frame, QStringLiteral("failed-connect-page-") + QString::fromLatin1(GetParam().name));

    EXPECT_FALSE(page->Combo(1030)->isEnabled()) << "the page is not greyed";
    // Its own read when it was read whole, else blanks; the fingerprint texts are never kept.
    Shown expected = GetParam().secondReadBefore ? secondOwn : Shown{};
    for (const char* name : kCombos) {
        expected.emplace(name, "");
    }
    for (const char* name : kChecks) {
        expected.emplace(name, "0");
    }
    for (const char* name : kEdits) {
        expected[name] = "";
    }
    EXPECT_EQ(ShownValues(page), expected);
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// Shows the tab of the view that holds the page.
void ShowTabOf(QWidget* page) {
    for (QWidget* w = page; w != nullptr; w = w->parentWidget()) {
        if (auto* tabs =
                qobject_cast<QTabWidget*>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr)) {
            tabs->setCurrentWidget(w);
            return;
        }
    }
}

// Reader 31's block differs from the factory's: dual authentication in every mode, the first mode
// not used, and the standard 26-bit Wiegand format in use.
TEST(ProgramFailedConnectReader, TheReaderPageShowsNothingOfTheReaderShownBefore) {
    constexpr uint32_t kShownId = 31;
    constexpr uint32_t kFailedId = 32;
    constexpr uint16_t kReaderBlock = 80;
    auto sim = std::make_unique<TerminalSimulator>(registrytest::SimConfigWithSdkKeys());
    for (uint32_t id : {kShownId, kFailedId}) {
        sim->addTerminal(id, 16);
    }
    std::vector<uint8_t> block = portavia::sim::simFactoryConfigBlock(kReaderBlock, 16);
    block[48] = 253;
    std::fill(block.begin() + 64, block.begin() + 68, uint8_t(1));
    constexpr int kWiegandInUse = 8296, kWiegandFormat = 8328;
    block[kWiegandInUse] = 1;
    const uint32_t standard[] = {0, 0, 1, 26};
    std::memcpy(block.data() + kWiegandFormat, standard, sizeof standard);
    sim->with(kShownId, [&](portavia::sim::SimTerminal& t) {
        t.state<portavia::sim::ConfigStore>().blocks[kReaderBlock] = block;
        return 0;
    });
    const uint16_t port = sim->listenTcp();
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        for (uint32_t id : {kShownId, kFailedId}) {
            ASSERT_TRUE(e2e::StoreLoopbackDevice(id, kFamilyQL2Reader, 16, port, kImagePlusConnected));
        }
    }));
    CMainFrame& frame = driver.Frame();
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_DEVICES));
    auto* page = e2e::OpenDevicePage<CQL2ParameterView>(driver, kShownId, kQL2InfoView);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] {
        return !ConnectStepRunning() && page->ModeCombo(0)->isEnabled() && page->DualCheck(0)->isChecked();
    })) << "the page never showed reader 31";
    // Its Wiegand tab once, then back to the parameter tab.
    auto* wiegand = frame.View(kQL2InfoView)->findChild<CQL2WiegandView*>();
    ASSERT_NE(wiegand, nullptr);
    ShowTabOf(wiegand);
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] {
        return !ConnectStepRunning() && wiegand->UseRadio(0)->isChecked() &&
               !wiegand->Edit(1401)->text().isEmpty();
    })) << "the Wiegand tab never showed reader 31";
    ShowTabOf(page);
    ProgramDriver::Pump(200);

    sim.reset();
    ASSERT_TRUE(e2e::ClickNodeThroughWindow(frame, kFailedId));
    ASSERT_TRUE(ProgramDriver::WaitUntil(
        [&] {
            return !ConnectStepRunning() && theApp.WindowCurrentDevice().nDeviceID == kFailedId &&
                   frame.StatusText().startsWith(e2e::NotConnectedText(kFailedId));
        },
        20000))
        << frame.StatusText().toStdString();
    ProgramDriver::Pump(300);
    driver.Screenshot(&frame, QStringLiteral("failed-connect-reader-page"));

    EXPECT_FALSE(page->ModeCombo(0)->isEnabled()) << "the page is not greyed";
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(page->ModeCombo(k)->currentIndex(), -1) << k;
        EXPECT_FALSE(page->DualCheck(k)->isChecked()) << k;
    }
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(page->OptionCombo(i)->currentIndex(), -1) << i;
    }
    EXPECT_EQ(page->IsoEdit()->text().toStdString(), "");

    // The Wiegand tab: neither choice, no format.
    ShowTabOf(wiegand);
    ProgramDriver::Pump(300);
    driver.Screenshot(&frame, QStringLiteral("failed-connect-reader-wiegand"));
    EXPECT_FALSE(wiegand->UseRadio(0)->isChecked());
    EXPECT_FALSE(wiegand->UseRadio(1)->isChecked());
    EXPECT_EQ(wiegand->Edit(1401)->text().toStdString(), "");
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

const Case kCases[] = {{"never_read", false}, {"read_before", true}};

INSTANTIATE_TEST_SUITE_P(ProgramFailedConnect, FailedConnectPage, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

} // namespace failedconnectpagetest
