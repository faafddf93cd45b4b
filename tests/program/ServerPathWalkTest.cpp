// A terminal behind the server program, reached the way a user reaches it in the program as it
// ships: the server's address saved in its dialog ("Connect Server", 저장); "새 장치 추가" with the
// LAN search, where the Quillet Plus reader found is set to work through the server in "네트워크
// 설정 수정"; the status walk after the add; then the address saved again (which closes the link)
// and "서버 재 접속" from the menu of the server's node in the device tree, whose question "DB로부터
// 모든 데이터를 다시 읽어들입니까?" is answered No. Both walks reach the reader through the server
// (the relayed requests), and its node shows it connected through the server.
#include "ProgramDriver.h"

#include "../frame/RegistryTestSupport.h"
#include "../sdk/server/ServerTestSupport.h"

#include "cipher/KeyConfig.h"
#include "core/DeviceRecord.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/ConnectionInfo.h"
#include "devconfig/ui/UdpNetworkDlg.h"
#include "frame/FrameIds.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/FoundDevicesDlg.h"
#include "frame/ui/MainFrame.h"
#include "lan/LanPeerSimulator.h"
#include "server/ServerSimulator.h"
#include "terminal/TerminalSimulator.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>

namespace serverpathwalktest {

using e2e::ProgramDriver;
using portavia::sim::LanCipher;
using portavia::sim::LanDeviceConfig;
using portavia::sim::LanPeerSimulator;
using portavia::sim::ServerSimulator;
using portavia::sim::TerminalSimulator;

constexpr uint32_t kReaderId = 41;
constexpr int kReloadQuestion = 40200;  // "DB로부터 모든 데이터를 다시 읽어들입니까?"
constexpr int kServerConnected = 40000; // "서버에 연결되었습니다"
constexpr int kAddDeviceTask = 154;

// The reader on the LAN, answering the search and its configuration blocks (the program's LAN key).
std::unique_ptr<LanPeerSimulator> LanReader() {
    const SdkKeys keys = PlaceholderSdkKeys();
    std::array<uint8_t, 32> phrase{};
    std::array<uint8_t, 32> block{};
    std::memcpy(phrase.data(), keys.lanPassPhrase, 32);
    std::memcpy(block.data(), keys.derivationBlock, 32);
    auto lan = std::make_unique<LanPeerSimulator>(LanCipher::derive(phrase, block));
    LanDeviceConfig reader;
    reader.terminalId = kReaderId;
    reader.address = "127.0.0.7";
    reader.blocks[80] = std::vector<uint8_t>(0x3000, 0);
    const uint32_t tcpPort = 5005; // the reader's TCP port field, at 120
    std::memcpy(reader.blocks[80].data() + 120, &tcpPort, sizeof tcpPort);
    reader.blocks[81] = std::vector<uint8_t>(0xEC, 0);
    lan->addDevice(reader);
    return lan;
}

// The requests the server relayed to the reader so far.
size_t RelayedToReader(const ServerSimulator& server) {
    size_t n = 0;
    for (const auto& [id, command] : server.relayed()) {
        n += id == kReaderId ? 1 : 0;
    }
    return n;
}

// The server's address saved in its dialog.
void SaveServerAddress(ProgramDriver& driver, uint16_t port) {
    bool saved = false;
    driver.OnNextModal([&](QWidget* dialog) {
        ASSERT_TRUE(ProgramDriver::Type(dialog, QStringLiteral("1038"), QStringLiteral("127.0.0.1")));
        auto* field = ProgramDriver::Find<QSpinBox>(dialog, QStringLiteral("1012"));
        ASSERT_NE(field, nullptr);
        field->setValue(port);
        saved = ProgramDriver::ClickButton(dialog, QStringLiteral("1021")); // 저장
    });
    ASSERT_TRUE(driver.ClickMenu(ID_CONNECT_SERVER));
    ASSERT_TRUE(driver.WaitForModalSteps(30000));
    ASSERT_TRUE(saved);
}

// "서버 재 접속" from the menu of the server's node, with No to its question: the question was
// asked, and the server said connected.
void ReconnectAnsweringNo(ProgramDriver& driver) {
    CMainFrame& frame = driver.Frame();
    const CTreeNode* reader = e2e::DeviceNode(frame, kReaderId);
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(reader->parent, nullptr);
    auto* serverNode = const_cast<CTreeNode*>(reader->parent);
    ASSERT_TRUE(driver.ClickDeviceNode(serverNode->text));
    std::unique_ptr<QMenu> menu(frame.DevicePane()->DeviceContextMenu(serverNode));
    ASSERT_NE(menu, nullptr);
    QAction* reconnect = nullptr;
    for (QAction* action : menu->actions()) {
        reconnect = action->data().toInt() == ID_RELOAD_ALL ? action : reconnect;
    }
    ASSERT_NE(reconnect, nullptr) << "the server's node offers no \"서버 재 접속\"";
    ASSERT_TRUE(reconnect->isEnabled());

    driver.ForgetStatus();
    const int traced = int(driver.trace.size());
    driver.prompter.AnswerMessage(IDNO);
    reconnect->trigger();
    ASSERT_TRUE(driver.WaitForModalSteps(60000));
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return !frame.DevicePane()->Logic().Walking(); }, 60000));
    const QStringList shown = driver.trace.mid(traced);
    EXPECT_TRUE(shown.contains(QStringLiteral("message:") + LoadString(kReloadQuestion)))
        << shown.join(u'|').toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("status:") + LoadString(kServerConnected)))
        << shown.join(u'|').toStdString();
}

TEST(ProgramServerPath, AReaderSetToTheServerInItsNetworkDialogIsReachedThroughTheServer) {
    TerminalSimulator relayed(registrytest::SimConfigWithSdkKeys());
    relayed.addTerminal(kReaderId, 17);
    ServerSimulator server(portavia::sim::ServerIdentity{portavia::test::Pki().server.certificatePem,
                                                         portavia::test::Pki().server.keyPem,
                                                         portavia::test::Pki().caPem},
                           registrytest::SimConfigWithSdkKeys().keys);
    server.addTerminal({.id = kReaderId, .deviceType = 17});
    server.with([](portavia::sim::ServerState& state) { return state.information[0] = 1; }); // in service
    server.relayTo(&relayed);
    const uint16_t serverPort = server.listen();
    auto lan = LanReader();
    const uint16_t lanPort = lan->start();

    ProgramDriver driver;
    portavia::test::TempFolder credentials;
    ASSERT_TRUE(driver.PrepareEarlierRun([] {}));
    {
        const auto& pki = portavia::test::Pki();
        QSettings settings(driver.SettingsPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Portavia/ServerTlsConfigFile"),
                          QString::fromStdString(portavia::test::WriteClientCredentials(
                              credentials, pki.caPem, pki.client.certificatePem, pki.client.keyPem, "")));
        settings.setValue(QStringLiteral("Portavia/LanPort"), lanPort);
        settings.setValue(QStringLiteral("Portavia/LanBroadcast"), QStringLiteral("127.255.255.255"));
    }
    ASSERT_TRUE(driver.Start());
    CMainFrame& frame = driver.Frame();
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return frame.StartupLoadDone(); }, 60000));

    ASSERT_NO_FATAL_FAILURE(SaveServerAddress(driver, serverPort));

    // The reader found by the LAN search, set to the server in its network dialog, then added.
    QString outcome;
    driver.OnNextModal([&](QWidget* dialog) {
        ProgramDriver::ClickButton(dialog, QStringLiteral("1041")); // Quillet Plus
        ProgramDriver::ClickButton(dialog, QStringLiteral("1553")); // LAN UDP search
        ProgramDriver::ClickButton(dialog, QStringLiteral("1234")); // 검색
        auto* ok = ProgramDriver::Find<QPushButton>(dialog, QStringLiteral("1"));
        ASSERT_NE(ok, nullptr);
        ASSERT_TRUE(ProgramDriver::WaitUntil([ok] { return ok->isEnabled(); }, 30000));
        driver.OnNextModal([&](QWidget* shown) {
            auto* found = qobject_cast<CFoundDevicesDlg*>(shown);
            ASSERT_NE(found, nullptr);
            auto* list = ProgramDriver::Find<QListView>(found, QStringLiteral("1212"));
            ASSERT_NE(list, nullptr);
            ASSERT_EQ(list->model()->rowCount(), 1);
            list->selectionModel()->setCurrentIndex(list->model()->index(0, 0),
                                                    QItemSelectionModel::ClearAndSelect);
            driver.OnNextModal([&](QWidget* network) {
                auto* dialog = qobject_cast<CQLPlusNetworkDlg*>(network);
                ASSERT_NE(dialog, nullptr);
                auto* useServer = ProgramDriver::Find<QCheckBox>(dialog, QStringLiteral("ctl1505"));
                ASSERT_NE(useServer, nullptr);
                QTest::mouseClick(useServer, Qt::LeftButton, {}, QPoint(6, useServer->height() / 2));
                ASSERT_TRUE(useServer->isChecked());
                ProgramDriver::Type(dialog, QStringLiteral("ctl1017"), QStringLiteral("127.0.0.7"));
                ProgramDriver::Type(dialog, QStringLiteral("ctl1038"), QStringLiteral("127.0.0.1"));
                QTest::mouseClick(dialog->Button(1026), Qt::LeftButton); // 저장
                outcome = dialog->Outcome()->text();
                dialog->accept();
            });
            QTest::mouseClick(found->Button(5), Qt::LeftButton);    // 네트워크 설정 수정
            QTest::mouseClick(found->Button(1247), Qt::LeftButton); // tick every device found
            found->Button(1)->click();
        });
        ok->click();
    });
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_DEVICES));
    ASSERT_TRUE(driver.ClickTask(kAddDeviceTask));
    ASSERT_TRUE(driver.WaitForModalSteps(60000));
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return !frame.DevicePane()->Logic().Walking(); }, 60000));
    EXPECT_EQ(outcome, LoadString(4509)); // "쓰기 성공"
    const auto written = lan->block(kReaderId, 80);
    ASSERT_TRUE(written.has_value());

    const CDeviceRecord* record = g_DeviceMap.FindById(static_cast<int>(kReaderId));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->nCommType, kLinkServer);
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return RelayedToReader(server) > 0; }, 30000))
        << "the walk after the add did not reach the reader through the server";
    const CTreeNode* node = e2e::DeviceNode(frame, kReaderId);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->image, kImageServerPlusConnected);
    EXPECT_EQ(record->nDeviceType, 17); // its model text, read through the server

    {
        SCOPED_TRACE("서버 재 접속 after the address was saved again");
        ASSERT_NO_FATAL_FAILURE(SaveServerAddress(driver, serverPort));
        const size_t before = RelayedToReader(server);
        ReconnectAnsweringNo(driver);
        EXPECT_GT(RelayedToReader(server), before) << "the walk of the reload did not reach the reader";
        const CTreeNode* again = e2e::DeviceNode(frame, kReaderId);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->image, kImageServerPlusConnected);
        const CDeviceRecord* reloaded = g_DeviceMap.FindById(static_cast<int>(kReaderId));
        ASSERT_NE(reloaded, nullptr);
        EXPECT_EQ(reloaded->nCommType, kLinkServer) << "the link was not stored";
    }
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace serverpathwalktest
