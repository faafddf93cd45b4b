// Clear answers on a terminal's pages of the program as it ships: a terminal stored by an earlier
// run, its page opened from the device tree. On the network page a wrong address and a port out of
// its range are typed and "적용" pressed; on the set-up page an output time over 32 bits is typed.
// Each is refused with a message naming the field, and nothing the user did not see is written to
// the terminal.
#include "ProgramDriver.h"

#include "../frame/RegistryTestSupport.h"

#include "core/GlobalMaps.h"
#include "core/InputChecks.h"
#include "core/StringTable.h"
#include "devconfig/ui/TalonisInfoView.h"
#include "devconfig/ui/TalonisNetworkView.h"
#include "devconfig/ui/TalonisSetupView.h"
#include "frame/DeviceRegistry.h"
#include "frame/DeviceTree.h"
#include "frame/FrameIds.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/FrameView.h"
#include "frame/ui/MainFrame.h"
#include "platform/ui/QtPrompter.h"
#include "terminal/TerminalConfigCommands.h"
#include "terminal/TerminalSimulator.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

#include <arpa/inet.h>

#include <cstring>

#include <gtest/gtest.h>

namespace {

using e2e::ProgramDriver;
using portavia::sim::TerminalSimulator;

constexpr uint32_t kPageTerminalId = 12;
constexpr uint16_t kWriteConfigCommand = 49;

int ConfigWrites(const TerminalSimulator& terminal) {
    int writes = 0;
    for (const auto& frame : terminal.frames()) {
        writes +=
            frame.header.terminalId == kPageTerminalId && frame.header.command == kWriteConfigCommand ? 1 : 0;
    }
    return writes;
}

// Starts the program with the simulated terminal on `port` stored as an earlier run stores it,
// selects the terminal in the device tree and brings the tab that holds its page `Page` to the front.
template <class Page>
void OpenTerminalPage(ProgramDriver& driver, uint16_t port, Page** page) {
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(
            e2e::StoreLoopbackDevice(kPageTerminalId, kFamilyTalonis, 8, port, kImageTerminalOffline));
    }));
    CMainFrame& frame = driver.Frame();
    const CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(kPageTerminalId));
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->nStatus, kImageTerminalConnected);

    QString nodeText;
    for (const CTreeNode* node : frame.DevicePane()->Logic().DeviceTree().AllNodes()) {
        if (node->data == kPageTerminalId && node->image == kImageTerminalConnected) {
            nodeText = node->text;
        }
    }
    ASSERT_FALSE(nodeText.isEmpty());
    ASSERT_TRUE(driver.ClickDeviceNode(nodeText));
    ASSERT_EQ(frame.CurrentView(), kTalonisInfoView);
    QWidget* view = frame.View(kTalonisInfoView);
    *page = view->findChild<Page*>();
    auto* tabs = view->findChild<QTabWidget*>();
    ASSERT_NE(*page, nullptr);
    ASSERT_NE(tabs, nullptr);
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->widget(i) == *page || tabs->widget(i)->isAncestorOf(*page)) {
            tabs->setCurrentIndex(i);
        }
    }
}

TEST(ProgramDevicePages, TheNetworkPageRefusesAWrongAddressAndAPortOutOfRangeNamingTheField) {
    TerminalSimulator terminal(registrytest::SimConfigWithSdkKeys());
    terminal.addTerminal(kPageTerminalId, 8);
    const uint16_t port = terminal.listenTcp();

    ProgramDriver driver;
    CTalonisNetworkView* network = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenTerminalPage(driver, port, &network));
    auto* type = ProgramDriver::Find<QComboBox>(network, QStringLiteral("ctl1022"));
    ASSERT_NE(type, nullptr);
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return type->isEnabled(); }))
        << "the page never read the terminal";

    // Ethernet with a fixed address: the address and port fields can be edited.
    type->setCurrentIndex(type->findData(1));
    emit type->activated(type->currentIndex());
    ASSERT_TRUE(ProgramDriver::ClickButton(network, QStringLiteral("ctl1037")));
    ProgramDriver::Pump(20);

    struct Case {
        const char* name;
        const char* ip;
        const char* port;
        QString message;
    };
    const Case cases[] = {
        {"address", "999.1.2.3", "1470",
         BadAddressMessage(LoadString(47284), QStringLiteral("999.1.2.3"))}, // once written as 231.1.2.3
        {"port", "10.0.0.2", "70000",
         NumberRangeMessage(LoadString(47287), QStringLiteral("70000"), 1, 65535)}, // once kept the old port
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ProgramDriver::Type(network, QStringLiteral("ctl1038"), QString::fromLatin1(c.ip)));
        ASSERT_TRUE(ProgramDriver::Type(network, QStringLiteral("ctl1012"), QString::fromLatin1(c.port)));
        terminal.clearFrames();
        driver.prompter.messages.clear();
        ASSERT_TRUE(ProgramDriver::ClickButton(network, QStringLiteral("적용")));
        ASSERT_TRUE(driver.WaitForModalSteps());
        ProgramDriver::Pump(50);
        EXPECT_EQ(driver.prompter.messages, QStringList{c.message});
        EXPECT_EQ(ConfigWrites(terminal), 0) << "something reached the terminal";
        EXPECT_EQ(network->findChild<QLineEdit*>(QStringLiteral("ctl1038"))->text(),
                  QString::fromLatin1(c.ip))
            << "the field keeps what was typed";

        // The message box as the user sees it, with the page behind it.
        const QString folder = qEnvironmentVariable("PORTAVIA_E2E_SCREENSHOTS");
        if (!folder.isEmpty()) {
            CQtPrompter real;
            CScopedPrompter scope(&real);
            driver.OnNextModal([&](QWidget* box) {
                ProgramDriver::Pump(100);
                QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(folder).filePath(
                    QStringLiteral("network-page-refused-%1.png").arg(QString::fromLatin1(c.name))));
                box->close();
            });
            ASSERT_TRUE(ProgramDriver::ClickButton(network, QStringLiteral("적용")));
            ASSERT_TRUE(driver.WaitForModalSteps());
        }
    }
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// The terminal set-up page: an output time over 32 bits typed into its field is refused as it is
// typed, with a message naming the field and the range; the field shows again the value kept, and
// "적용" writes what the field shows.
TEST(ProgramDevicePages, TheSetupPageRefusesAnOutputTimeOver32BitsNamingTheFieldAndWritesTheValueKept) {
    TerminalSimulator terminal(registrytest::SimConfigWithSdkKeys());
    terminal.addTerminal(kPageTerminalId, 8);
    const uint16_t port = terminal.listenTcp();

    ProgramDriver driver;
    CTalonisSetupView* setup = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenTerminalPage(driver, port, &setup));
    auto* pulse = ProgramDriver::Find<QLineEdit>(setup, QStringLiteral("ctl1012"));
    ASSERT_NE(pulse, nullptr);
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return pulse->isEnabled(); }))
        << "the page never read the terminal";

    // Typed key by key: every shorter number is taken as it comes, the tenth digit is refused.
    terminal.clearFrames();
    driver.prompter.messages.clear();
    ProgramDriver::Type(setup, QStringLiteral("ctl1012"), QStringLiteral("4294967296"));
    ProgramDriver::Pump(50);
    EXPECT_EQ(driver.prompter.messages,
              QStringList{NumberRangeMessage(LoadString(47228), QStringLiteral("4294967296"), 0, UINT32_MAX)})
        << "once kept the last number in silence while the field showed 4294967296";
    EXPECT_EQ(pulse->text(), QStringLiteral("429496729")) << "the field shows the value kept";
    EXPECT_EQ(ConfigWrites(terminal), 0);

    // The message box as the user sees it, with the page behind it.
    const QString folder = qEnvironmentVariable("PORTAVIA_E2E_SCREENSHOTS");
    if (!folder.isEmpty()) {
        CQtPrompter real;
        CScopedPrompter scope(&real);
        driver.OnNextModal([&](QWidget* box) {
            ProgramDriver::Pump(700);
            QGuiApplication::primaryScreen()->grabWindow(0).save(
                QDir(folder).filePath(QStringLiteral("setup-page-refused-output-time.png")));
            box->close();
        });
        pulse->setFocus();
        pulse->end(false);
        QTest::sendKeyEvent(QTest::Click, pulse, Qt::Key_unknown, QStringLiteral("9"), Qt::NoModifier);
        ASSERT_TRUE(driver.WaitForModalSteps());
        EXPECT_EQ(pulse->text(), QStringLiteral("429496729"));
    }

    ASSERT_TRUE(ProgramDriver::ClickButton(setup, QStringLiteral("적용")));
    ASSERT_TRUE(driver.WaitForModalSteps());
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return ConfigWrites(terminal) > 0; }));
    ProgramDriver::Pump(50);
    const std::vector<uint8_t> io = terminal.with(kPageTerminalId, [](portavia::sim::SimTerminal& t) {
        return t.state<portavia::sim::ConfigStore>().blocks[2];
    });
    ASSERT_GE(io.size(), 24u);
    uint32_t written = 0;
    std::memcpy(&written, io.data() + 20, 4);
    EXPECT_EQ(written, 429496729u);
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace
