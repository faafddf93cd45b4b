// "설정 변경" of a Quillet Plus reader in the program as it ships, against a reader whose LAN UDP
// side has fallen silent (it still answers on its TCP link, so it is selected and connected as
// usual): the reads run in a device step, so the window keeps answering while they are waited for,
// and the administrator is told that the reader could not be read, never shown a dialog of blanks
// with ID 0.
#include "ProgramDriver.h"

#include "../frame/RegistryTestSupport.h"

#include "core/ErrorStrings.h"
#include "core/StringTable.h"
#include "devconfig/UdpNetwork.h"
#include "devconfig/ui/UdpNetworkDlg.h"
#include "frame/DeviceCommands.h"
#include "frame/DeviceTree.h"
#include "frame/FrameIds.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/FoundDevicesDlg.h"
#include "frame/ui/MainFrame.h"
#include "lan/LanPeerSimulator.h"
#include "terminal/TerminalSimulator.h"
#include "tests/common/LoopGapWatch.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QMenu>
#include <QSettings>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace udpnetworksteptest {

using e2e::ProgramDriver;
using portavia::sim::LanCipher;
using portavia::sim::LanDeviceConfig;
using portavia::sim::LanFaults;
using portavia::sim::LanPeerSimulator;
using portavia::sim::TerminalSimulator;

constexpr uint32_t kReaderId = 21;
constexpr qint64 kLanReplyMs = 3000; // the SDK's reply time-out of the LAN configuration calls

std::unique_ptr<LanPeerSimulator> SilentLanReader(bool silent) {
    const SdkKeys keys = PlaceholderSdkKeys();
    std::array<uint8_t, 32> phrase{};
    std::array<uint8_t, 32> block{};
    std::memcpy(phrase.data(), keys.lanPassPhrase, 32);
    std::memcpy(block.data(), keys.derivationBlock, 32);
    auto lan = std::make_unique<LanPeerSimulator>(LanCipher::derive(phrase, block));
    LanDeviceConfig reader;
    reader.terminalId = kReaderId;
    reader.address = "127.0.0.1"; // where the stored record says the reader is
    reader.blocks[80] = std::vector<uint8_t>(0x3000, 0);
    reader.blocks[81] = std::vector<uint8_t>(0xEC, 0);
    lan->addDevice(reader);
    LanFaults faults;
    faults.silent = silent;
    lan->setFaults(kReaderId, faults);
    return lan;
}

// The program started on the data an earlier run stored: the reader answering on its TCP link, the
// program's LAN link going to `lan`, and the reader's node selected.
class ProgramUdpNetwork : public ::testing::Test {
  protected:
    void StartWithReader(bool silentOnTheLan) {
        sim.addTerminal(kReaderId, 16);
        const uint16_t port = sim.listenTcp();
        lan = SilentLanReader(silentOnTheLan);
        const uint16_t lanPort = lan->start();
        ASSERT_TRUE(driver.PrepareEarlierRun([&] {
            ASSERT_TRUE(e2e::StoreLoopbackDevice(kReaderId, kFamilyQL2Reader, 16, port, kImagePlusConnected));
        }));
        {
            QSettings settings(driver.SettingsPath(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("Portavia/LanPort"), lanPort);
            settings.setValue(QStringLiteral("Portavia/LanBroadcast"), QStringLiteral("127.255.255.255"));
        }
        ASSERT_TRUE(driver.Start());
        ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return driver.Frame().StartupLoadDone(); }, 30000));
        node = const_cast<CTreeNode*>(e2e::DeviceNode(driver.Frame(), kReaderId));
        ASSERT_NE(node, nullptr);
        ASSERT_TRUE(driver.ClickDeviceNode(node->text));
    }

    TerminalSimulator sim{registrytest::SimConfigWithSdkKeys()};
    std::unique_ptr<LanPeerSimulator> lan;
    ProgramDriver driver;
    CTreeNode* node = nullptr;
};

TEST_F(ProgramUdpNetwork, AReaderSilentOnTheLanIsNamedWithTheWindowAnsweringAndNoDialogOfBlanks) {
    ASSERT_NO_FATAL_FAILURE(StartWithReader(true));
    CMainFrame& frame = driver.Frame();
    ASSERT_EQ(node->image, kImagePlusConnected) << "the reader answers on its TCP link";
    // "설정 변경" is offered for it.
    QMenu* menu = frame.DevicePane()->DeviceContextMenu(node);
    ASSERT_NE(menu, nullptr);
    bool offered = false;
    for (QAction* action : menu->actions()) {
        offered = offered || (action->data().toInt() == ID_READER_NETWORK && action->isEnabled());
    }
    delete menu;
    ASSERT_TRUE(offered);
    ProgramDriver::Pump(200);

    const int tracedBefore = int(driver.trace.size());
    bool running = false;
    LoopGapWatch watch([&] { return running; }, 2);
    QElapsedTimer clock;
    clock.start();
    running = true;
    ProgramDriver::Pump(30); // past the ticks the watch leaves out
    clock.restart();
    frame.DevicePane()->OnMenuCommand(ID_READER_NETWORK);
    const qint64 commandMs = clock.elapsed();
    ProgramDriver::Pump(30); // a window that stood still until now shows it at the next tick
    running = false;
    const qint64 gapMs = watch.LongestGapMs();
    std::fprintf(stderr, "UDP dialog against a silent reader: %lld ms, longest pause %lld ms\n",
                 static_cast<long long>(commandMs), static_cast<long long>(gapMs));
    ASSERT_TRUE(driver.WaitForModalSteps());

    EXPECT_GT(commandMs, kLanReplyMs / 2) << "the reader was asked";
    EXPECT_LT(gapMs, kLoopGapLimitMs) << "the window thread stood still while the reader was waited for";
    const QStringList during = driver.trace.mid(tracedBefore);
    const QString failure =
        QString::asprintf(LoadString(4511).toUtf8().constData(), static_cast<unsigned>(kReaderId));
    EXPECT_TRUE(during.contains(QStringLiteral("message:") + failure)) << during.join(u'|').toStdString();
    for (const QString& entry : during) {
        EXPECT_FALSE(entry.contains(QStringLiteral("CQLPlusNetworkDlg"))) << "a dialog of blanks opened";
    }
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// The dialog open on a reader that answered its opening reads and has then fallen silent on the
// LAN: each of its buttons asks the reader in a device step, so the window keeps answering while the
// reader is waited for, and says when the time-out ends that the reader did not answer. Before that,
// "저장" against the answering reader writes what the simulator then holds.
TEST_F(ProgramUdpNetwork, TheDialogsButtonsKeepTheWindowAnsweringAndSayWhenTheReaderFellSilent) {
    ASSERT_NO_FATAL_FAILURE(StartWithReader(false));
    CMainFrame& frame = driver.Frame();

    const QString readFailed =
        QString::asprintf(LoadString(4511).toUtf8().constData(), static_cast<unsigned>(kReaderId));
    // Where each button's failure shows: the dialog's outcome line, and for some the status pop-up.
    struct ButtonCase {
        int button;
        const char* name;
        QString outcome; // empty: the line is not the button's
        QString status;  // empty: no status text expected
    };
    const ButtonCase cases[] = {
        {1025, "system 새로 고침", readFailed, {}},
        {1005, "network 새로 고침", readFailed, {}},
        {1026, "저장", readFailed, readFailed},
        {1021, "장치 재시작", {}, LoadString(GetTQErrorStringId(TQ_ERR_RECEIVE_TIMEOUT, false))},
    };
    bool ran = false;
    driver.OnNextModal([&](QWidget* widget) {
        auto* dialog = qobject_cast<CQLPlusNetworkDlg*>(widget);
        ASSERT_NE(dialog, nullptr);
        ran = true;
        // Against the answering reader: "저장" writes the edited address, gateway and port.
        ProgramDriver::Type(dialog, QStringLiteral("ctl1017"), QStringLiteral("127.0.0.1"));
        ProgramDriver::Type(dialog, QStringLiteral("ctl1040"), QStringLiteral("10.1.2.254"));
        ProgramDriver::Type(dialog, QStringLiteral("ctl1012"), QStringLiteral("5005"));
        QTest::mouseClick(dialog->Button(1026), Qt::LeftButton);
        EXPECT_EQ(dialog->Outcome()->text(), LoadString(4509)); // "쓰기 성공"
        const auto block = lan->block(kReaderId, kQLPlusConfigType);
        ASSERT_TRUE(block.has_value());
        ASSERT_EQ(block->size(), size_t(kQLPlusConfigSize));
        EXPECT_EQ(BlockAddressText(block->data() + kUdpIpOffset), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(BlockAddressText(block->data() + kUdpGatewayOffset), QStringLiteral("10.1.2.254"));
        uint32_t written = 0;
        std::memcpy(&written, block->data() + kUdpPortOffset, 4);
        EXPECT_EQ(written, 5005u);
        driver.Screenshot(dialog, QStringLiteral("udp-dialog-saved"));

        LanFaults silent;
        silent.silent = true;
        lan->setFaults(kReaderId, silent);
        for (const ButtonCase& c : cases) {
            SCOPED_TRACE(c.name);
            dialog->Outcome()->clear();
            driver.ForgetStatus();
            const int traced = int(driver.trace.size());
            bool clicking = true;
            LoopGapWatch watch([&] { return clicking; }, 2);
            ProgramDriver::Pump(30); // past the ticks the watch leaves out
            QElapsedTimer clock;
            clock.start();
            QTest::mouseClick(dialog->Button(c.button), Qt::LeftButton);
            const qint64 clickMs = clock.elapsed();
            ProgramDriver::Pump(30);
            clicking = false;
            const qint64 gapMs = watch.LongestGapMs();
            std::fprintf(stderr, "%s against a silent reader: %lld ms, longest pause %lld ms\n", c.name,
                         static_cast<long long>(clickMs), static_cast<long long>(gapMs));
            EXPECT_GT(clickMs, kLanReplyMs / 2) << "the reader was asked";
            EXPECT_LT(gapMs, kLoopGapLimitMs)
                << "the window thread stood still while the reader was waited for";
            if (!c.outcome.isEmpty()) {
                EXPECT_EQ(dialog->Outcome()->text(), c.outcome);
            }
            const QStringList shown = driver.trace.mid(traced);
            if (!c.status.isEmpty()) {
                EXPECT_TRUE(shown.contains(QStringLiteral("status:") + c.status))
                    << shown.join(u'|').toStdString();
            }
            if (const QString folder = qEnvironmentVariable("PORTAVIA_E2E_SCREENSHOTS"); !folder.isEmpty()) {
                // The whole screen: the status pop-up beside the dialog.
                QGuiApplication::primaryScreen()->grabWindow(0).save(
                    QDir(folder).filePath(QStringLiteral("udp-dialog-silent-%1.png").arg(c.button)));
            }
        }
        dialog->accept();
    });
    frame.DevicePane()->OnMenuCommand(ID_READER_NETWORK);
    ASSERT_TRUE(driver.WaitForModalSteps(60000));
    EXPECT_TRUE(ran) << "the dialog did not open";
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// While the dialog's opening reads wait for a reader silent on the LAN, the main window takes the
// user's clicks: its menu opens.
TEST_F(ProgramUdpNetwork, TheWindowTakesClicksWhileTheDialogsOpeningReadsWait) {
    ASSERT_NO_FATAL_FAILURE(StartWithReader(true));
    CMainFrame& frame = driver.Frame();

    bool menuOpened = false;
    QTimer::singleShot(500, [&] {
        QMenuBar* bar = frame.menuBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(bar->actions().front()).center());
        ProgramDriver::Pump(50);
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        menuOpened = popup != nullptr && popup->isVisible();
        if (menuOpened) {
            driver.Screenshot(&frame, QStringLiteral("menu-open-while-the-network-dialog-reads"));
            popup->close();
        }
    });
    QElapsedTimer clock;
    clock.start();
    frame.DevicePane()->OnMenuCommand(ID_READER_NETWORK);
    ASSERT_TRUE(driver.WaitForModalSteps());
    EXPECT_GT(clock.elapsed(), kLanReplyMs / 2) << "the reader was asked";
    EXPECT_TRUE(menuOpened) << "the click on the menu bar was thrown away";
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// A click delivered through the window system at the widget's middle, as a user's: it meets the
// modality and the enabled state of what is under it.
void ClickThroughWindow(QWidget* widget) {
    QWidget* window = widget->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      widget->mapTo(window, widget->rect().center()));
    ProgramDriver::Pump(30);
}

// A network block with a value in every field, and marker bytes around them.
std::vector<uint8_t> HeldNetworkBlock() {
    std::vector<uint8_t> held(kQLPlusConfigSize, 0x5A);
    const uint8_t fields[] = {
        0,    0,    0,   0,  // DHCP off
        192,  168,  7,   20, // IP
        192,  168,  7,   1,  // gateway
        255,  255,  255, 0,  // subnet
        10,   9,    8,   7,  // server
        0xBF, 0x05, 0,   0,  // port 1471
        1,    1,             // server used, clock kept in step
    };
    std::memcpy(held.data() + kUdpDhcpOffset, fields, sizeof fields);
    return held;
}

// The dialog opened while the reader's network block came short (its identity answered); the reader
// answers from then on. The network fields stay blank and take no input, and "저장" writes nothing
// over the reader's gateway, subnet, server, server use and clock sync, saying why. Once "새로 고침"
// reads the block, a save writes the address and the port typed and nothing else.
void SaveOverANetworkBlockNotRead(ProgramDriver& driver, LanPeerSimulator& lan, CQLPlusNetworkDlg* dialog,
                                  const QString& shot) {
    const std::vector<uint8_t> held = HeldNetworkBlock();
    lan.setFaults(kReaderId, LanFaults{}); // the reader answers from now on
    const QString readFailed =
        QString::asprintf(LoadString(4511).toUtf8().constData(), static_cast<unsigned>(kReaderId));
    EXPECT_EQ(dialog->Outcome()->text(), readFailed);
    EXPECT_EQ(dialog->Edit(1015)->text(), QString::number(kReaderId)) << "the identity was read";
    for (const int field : {1017, 1040, 1020, 1038, 1012}) {
        EXPECT_TRUE(dialog->Edit(field)->text().isEmpty()) << field;
    }
    EXPECT_FALSE(dialog->Button(1026)->isEnabled()) << "저장 offered for a block never read";
    driver.Screenshot(dialog, shot);

    // The user types the address and the port, and clicks 저장.
    ProgramDriver::Type(dialog, QStringLiteral("ctl1017"), QStringLiteral("127.0.0.1"));
    ProgramDriver::Type(dialog, QStringLiteral("ctl1012"), QStringLiteral("5005"));
    ClickThroughWindow(dialog->Button(1026));
    EXPECT_EQ(lan.block(kReaderId, kQLPlusConfigType), held) << "fields never read were written";
    EXPECT_EQ(dialog->Outcome()->text(), readFailed);

    // The network group's 새로 고침 reads the block: its fields and 저장 take input.
    ClickThroughWindow(dialog->Button(1005));
    EXPECT_EQ(dialog->Edit(1040)->text(), QStringLiteral("192.168.7.1"));
    ASSERT_TRUE(dialog->Button(1026)->isEnabled());
    ASSERT_TRUE(ProgramDriver::Type(dialog, QStringLiteral("ctl1017"), QStringLiteral("127.0.0.1")));
    ASSERT_TRUE(ProgramDriver::Type(dialog, QStringLiteral("ctl1012"), QStringLiteral("5005")));
    ClickThroughWindow(dialog->Button(1026));
    EXPECT_EQ(dialog->Outcome()->text(), LoadString(4509)); // "쓰기 성공"
    std::vector<uint8_t> expected = held;
    const uint8_t ip[4] = {127, 0, 0, 1};
    std::memcpy(expected.data() + kUdpIpOffset, ip, 4);
    expected[kUdpPortOffset] = 0x8D; // 5005
    expected[kUdpPortOffset + 1] = 0x13;
    EXPECT_EQ(lan.block(kReaderId, kQLPlusConfigType), expected);
}

// The identity block of the reader, its ID in it.
std::vector<uint8_t> ReaderIdentityBlock() {
    std::vector<uint8_t> system(kQLPlusSysInfoSize, 0);
    for (int i = 0; i < 4; ++i) {
        system[size_t(kSysInfoIdOffset + i)] = uint8_t(kReaderId >> (8 * i));
    }
    return system;
}

LanFaults NetworkBlockShort() {
    LanFaults faults;
    faults.shortReads[kQLPlusConfigType] = 0x80; // every field inside, the rest missing
    return faults;
}

// "설정 변경" of the reader's node.
TEST_F(ProgramUdpNetwork, ANetworkBlockNotReadIsNeverWritten) {
    ASSERT_NO_FATAL_FAILURE(StartWithReader(false));
    lan->setBlock(kReaderId, kQLPlusSysInfoType, ReaderIdentityBlock());
    lan->setBlock(kReaderId, kQLPlusConfigType, HeldNetworkBlock());
    lan->setFaults(kReaderId, NetworkBlockShort());
    bool ran = false;
    driver.OnNextModal([&](QWidget* widget) {
        auto* dialog = qobject_cast<CQLPlusNetworkDlg*>(widget);
        ASSERT_NE(dialog, nullptr);
        ran = true;
        SaveOverANetworkBlockNotRead(driver, *lan, dialog, QStringLiteral("udp-dialog-network-not-read"));
        dialog->accept();
    });
    driver.Frame().DevicePane()->OnMenuCommand(ID_READER_NETWORK);
    ASSERT_TRUE(driver.WaitForModalSteps(60000));
    EXPECT_TRUE(ran) << "the dialog did not open";
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// The add-device dialog's LAN search finds the reader; the found-devices dialog's network button
// opens the same dialog on it, with the same outcome.
TEST(ProgramUdpNetworkFound, ANetworkBlockNotReadIsNeverWrittenFromTheFoundDevices) {
    std::unique_ptr<LanPeerSimulator> lan = SilentLanReader(false);
    lan->setBlock(kReaderId, kQLPlusConfigType, HeldNetworkBlock());
    lan->setBlock(kReaderId, kQLPlusSysInfoType, ReaderIdentityBlock());
    const uint16_t lanPort = lan->start();
    ProgramDriver driver;
    ASSERT_TRUE(driver.PrepareEarlierRun([] {}));
    {
        QSettings settings(driver.SettingsPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Portavia/LanPort"), lanPort);
        settings.setValue(QStringLiteral("Portavia/LanBroadcast"), QStringLiteral("127.255.255.255"));
    }
    ASSERT_TRUE(driver.Start());
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return driver.Frame().StartupLoadDone(); }, 30000));
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_DEVICES));

    bool searched = false;
    bool edited = false;
    driver.OnNextModal([&](QWidget* dialog) {
        ProgramDriver::ClickButton(dialog, QStringLiteral("1041")); // Quillet Plus
        ProgramDriver::ClickButton(dialog, QStringLiteral("1553")); // LAN
        ProgramDriver::ClickButton(dialog, QStringLiteral("1234")); // 검색
        auto* ok = ProgramDriver::Find<QPushButton>(dialog, QStringLiteral("1"));
        searched = ok != nullptr && ProgramDriver::WaitUntil([ok] { return ok->isEnabled(); }, 30000);
        // The search has read what it needs; from here the network block comes short.
        lan->setFaults(kReaderId, NetworkBlockShort());
        if (ok != nullptr) {
            ok->click();
        }
    });
    driver.OnNextModal([&](QWidget* widget) {
        auto* found = qobject_cast<CFoundDevicesDlg*>(widget);
        ASSERT_NE(found, nullptr);
        auto* view = ProgramDriver::Find<QListView>(found, QStringLiteral("1212"));
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->model()->rowCount(), 1);
        view->setCurrentIndex(view->model()->index(0, 0));
        ASSERT_TRUE(found->Button(5)->isEnabled());
        ClickThroughWindow(found->Button(5)); // the dialog's step runs inside
        ClickThroughWindow(found->Button(1));
    });
    driver.OnNextModal([&](QWidget* widget) {
        auto* dialog = qobject_cast<CQLPlusNetworkDlg*>(widget);
        ASSERT_NE(dialog, nullptr);
        edited = true;
        SaveOverANetworkBlockNotRead(driver, *lan, dialog,
                                     QStringLiteral("udp-dialog-found-network-not-read"));
        dialog->accept();
    });
    ASSERT_TRUE(driver.ClickTask(154));
    ASSERT_TRUE(driver.WaitForModalSteps(60000));
    EXPECT_TRUE(searched);
    EXPECT_TRUE(edited) << "the dialog did not open";
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace udpnetworksteptest
