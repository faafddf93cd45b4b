// "서버 재 접속" against the shipped server program simulator, started as a process as its README
// says (its certificate, key and client CA, the SDK key file, a Mifare terminal behind it with
// --type 8): a terminal that an earlier run kept as reached through the server; the server's address
// saved in its dialog ("Connect Server", 저장); then "서버 재 접속" from the menu of the server's node
// in the device tree, whose question "DB로부터 모든 데이터를 다시 읽어들입니까?" is answered No. The
// server answers as a server in service, so the program says "서버에 연결되었습니다", and the walk
// that follows reaches the terminal through the server: its node shows it connected through the
// server, and its model, read through the server, is the Mifare terminal's.
#include "ProgramDriver.h"

#include "../sdk/server/ServerTestSupport.h"
#include "../sim/SimProcess.h"

#include "cipher/KeyConfig.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/ConnectionInfo.h"
#include "frame/DeviceRegistry.h"
#include "frame/FrameIds.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/MainFrame.h"

#include <QMenu>
#include <QPointer>
#include <QSettings>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace serversimreconnecttest {

using e2e::ProgramDriver;
using simprocess::SimProcess;

constexpr uint32_t kTerminalId = 41;
constexpr int kReloadQuestion = 40200;  // "DB로부터 모든 데이터를 다시 읽어들입니까?"
constexpr int kServerConnected = 40000; // "서버에 연결되었습니다"

// The server's address saved in its dialog, as a user types it.
void SaveServerAddressInDialog(ProgramDriver& driver, uint16_t port) {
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

TEST(ProgramServerSimReconnect, TheShippedServerSimulatorAnswersConnectedAndTheWalkReachesItsTerminal) {
    ProgramDriver driver;
    portavia::test::TempFolder files;
    const auto& pki = portavia::test::Pki();
    const std::string keys = files.path() + "/sdk-keys.conf";
    ASSERT_TRUE(simprocess::WriteSdkKeyFile(keys, PlaceholderSdkKeys()));
    SimProcess server("server_sim", {"--cert", files.write("server.pem", pki.server.certificatePem), "--key",
                                     files.write("server.key", pki.server.keyPem), "--client-ca",
                                     files.write("ca.pem", pki.caPem), "--keys", keys, "--id",
                                     std::to_string(kTerminalId), "--type", "8"});
    const uint16_t port = server.WaitForPort("tls 127.0.0.1 ");
    ASSERT_NE(port, 0) << "server_sim did not start";

    // The terminal as an earlier run kept it: reached through the server, of the type the search gives.
    ASSERT_TRUE(driver.PrepareEarlierRun([] {
        CDeviceRecord record;
        record.nDeviceID = kTerminalId;
        record.nDeviceType = 7;
        record.nProtocol = kFamilyTalonis;
        record.nCommType = kLinkServer;
        record.nStatus = kImageServerTerminalOffline;
        record.bNew = 1;
        ASSERT_EQ(InsertLocalDevice(&record), 1);
    }));
    {
        QSettings settings(driver.SettingsPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Portavia/ServerTlsConfigFile"),
                          QString::fromStdString(portavia::test::WriteClientCredentials(
                              files, pki.caPem, pki.client.certificatePem, pki.client.keyPem, "")));
    }
    ASSERT_TRUE(driver.Start());
    CMainFrame& frame = driver.Frame();
    ASSERT_TRUE(ProgramDriver::WaitUntil(
        [&] { return frame.StartupLoadDone() && !frame.DevicePane()->Logic().Walking(); }, 60000));
    ASSERT_NO_FATAL_FAILURE(SaveServerAddressInDialog(driver, port));

    const CTreeNode* terminal = e2e::DeviceNode(frame, kTerminalId);
    ASSERT_NE(terminal, nullptr);
    ASSERT_NE(terminal->parent, nullptr);
    auto* serverNode = const_cast<CTreeNode*>(terminal->parent);
    ASSERT_TRUE(driver.ClickDeviceNode(serverNode->text));
    // The pane owns the menu; it goes at the latest with the pane.
    const QPointer<QMenu> menu(frame.DevicePane()->DeviceContextMenu(serverNode));
    ASSERT_NE(menu, nullptr);
    QAction* reconnect = nullptr;
    for (QAction* action : menu->actions()) {
        reconnect = action->data().toInt() == ID_RELOAD_ALL ? action : reconnect;
    }
    ASSERT_NE(reconnect, nullptr) << "the server's node offers no \"서버 재 접속\"";
    ASSERT_TRUE(reconnect->isEnabled());

    driver.ForgetStatus();
    const qsizetype traced = driver.trace.size();
    driver.prompter.AnswerMessage(IDNO);
    reconnect->trigger();
    ASSERT_TRUE(driver.WaitForModalSteps(60000));
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return !frame.DevicePane()->Logic().Walking(); }, 60000));
    delete menu.data();
    const QStringList shown = driver.trace.mid(traced);
    EXPECT_TRUE(shown.contains(QStringLiteral("message:") + LoadString(kReloadQuestion)))
        << shown.join(u'|').toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("status:") + LoadString(kServerConnected)))
        << shown.join(u'|').toStdString();

    const CTreeNode* reached = e2e::DeviceNode(frame, kTerminalId);
    ASSERT_NE(reached, nullptr);
    EXPECT_TRUE(ProgramDriver::WaitUntil([&] { return reached->image == kImageServerTerminalConnected; }))
        << "image " << reached->image;
    const CDeviceRecord* record = g_DeviceMap.FindById(static_cast<int>(kTerminalId));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->nDeviceType, 8) << "the model text read through the server";
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace serversimreconnecttest
