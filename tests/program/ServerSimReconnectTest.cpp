// "서버 재 접속" against the shipped server program simulator, started as a process as its README
// says (its certificate, key and client CA, the SDK key file, a Mifare terminal behind it with
// --type 8): a terminal that an earlier run kept as reached through the server; the server's address
// saved in its dialog ("Connect Server", 저장); then "서버 재 접속" from the menu of the server's node
// in the device tree, whose question "DB로부터 모든 데이터를 다시 읽어들입니까?" is answered No. The
// server answers as a server in service, so the program says "서버에 연결되었습니다", and the walk
// that follows reaches the terminal through the server: its node shows it connected through the
// server, and its model, read through the server, is the Mifare terminal's. Then the server program
// restarted on its port while the program kept its link: one "서버 재 접속" connects again.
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

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace serversimreconnecttest {

using e2e::ProgramDriver;
using simprocess::SimProcess;

constexpr uint32_t kTerminalId = 41;
constexpr int kReloadQuestion = 40200;  // "DB로부터 모든 데이터를 다시 읽어들입니까?"
constexpr int kServerConnected = 40000; // "서버에 연결되었습니다"
constexpr int kServerUnreachable = 40004; // "서버에 접속할 수 없습니다"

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

// The shipped server program with the terminal behind it, started as a person starts it; port 0: any
// free one.
std::unique_ptr<SimProcess> StartServerSim(const portavia::test::TempFolder& files, const std::string& keys,
                                           uint16_t port) {
    const auto& pki = portavia::test::Pki();
    return std::make_unique<SimProcess>(
        "server_sim",
        std::vector<std::string>{"--cert", files.write("server.pem", pki.server.certificatePem), "--key",
                                 files.write("server.key", pki.server.keyPem), "--client-ca",
                                 files.write("ca.pem", pki.caPem), "--keys", keys, "--id",
                                 std::to_string(kTerminalId), "--type", "8", "--port", std::to_string(port)});
}

// The program started on an earlier run that kept the terminal as reached through the server (of the
// type the search gives), with the server link's credentials, and the server's address saved in its
// dialog once the start-up walk is done.
void StartProgramAtServer(ProgramDriver& driver, const portavia::test::TempFolder& files, uint16_t port) {
    const auto& pki = portavia::test::Pki();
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
}

// "서버 재 접속" from the menu of the server's node, its question answered No, until the walk that
// follows has ended: what the program showed meanwhile.
void ReconnectFromServerNode(ProgramDriver& driver, QStringList& shown) {
    CMainFrame& frame = driver.Frame();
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
    shown = driver.trace.mid(traced);
}

// The server program started on any free port, then the program at it.
class ProgramServerSimReconnect : public ::testing::Test {
  protected:
    void StartAll() {
        keys = files.path() + "/sdk-keys.conf";
        ASSERT_TRUE(simprocess::WriteSdkKeyFile(keys, PlaceholderSdkKeys()));
        server = StartServerSim(files, keys, 0);
        port = server->WaitForPort("tls 127.0.0.1 ");
        ASSERT_NE(port, 0) << "server_sim did not start";
        ASSERT_NO_FATAL_FAILURE(StartProgramAtServer(driver, files, port));
    }

    ProgramDriver driver;
    portavia::test::TempFolder files;
    std::string keys;
    std::unique_ptr<SimProcess> server;
    uint16_t port = 0;
};

TEST_F(ProgramServerSimReconnect, TheShippedServerSimulatorAnswersConnectedAndTheWalkReachesItsTerminal) {
    ASSERT_NO_FATAL_FAILURE(StartAll());
    CMainFrame& frame = driver.Frame();

    QStringList shown;
    ASSERT_NO_FATAL_FAILURE(ReconnectFromServerNode(driver, shown));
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

// The server program stopped and started again on the same port while the program kept its link: one
// "서버 재 접속" says "서버에 연결되었습니다" (the dead link given up for a new one at once, without
// "서버에 접속할 수 없습니다"), and the walk reaches the terminal through the new server.
TEST_F(ProgramServerSimReconnect, OneReconnectReachesTheServerProgramStartedAgain) {
    ASSERT_NO_FATAL_FAILURE(StartAll());
    CMainFrame& frame = driver.Frame();
    QStringList shown;
    ASSERT_NO_FATAL_FAILURE(ReconnectFromServerNode(driver, shown));
    ASSERT_TRUE(shown.contains(QStringLiteral("status:") + LoadString(kServerConnected)))
        << shown.join(u'|').toStdString();
    const CTreeNode* terminal = e2e::DeviceNode(frame, kTerminalId);
    ASSERT_NE(terminal, nullptr);
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return terminal->image == kImageServerTerminalConnected; }));

    // The server program restarts: the kept link is dead.
    EXPECT_EQ(server->Stop(), 0);
    server = StartServerSim(files, keys, port);
    ASSERT_EQ(server->WaitForPort("tls 127.0.0.1 "), port) << "server_sim did not start on its port again";

    ASSERT_NO_FATAL_FAILURE(ReconnectFromServerNode(driver, shown));
    EXPECT_TRUE(shown.contains(QStringLiteral("status:") + LoadString(kServerConnected)))
        << shown.join(u'|').toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("status:") + LoadString(kServerUnreachable)))
        << shown.join(u'|').toStdString();
    terminal = e2e::DeviceNode(frame, kTerminalId);
    ASSERT_NE(terminal, nullptr);
    EXPECT_TRUE(ProgramDriver::WaitUntil([&] { return terminal->image == kImageServerTerminalConnected; }))
        << "image " << terminal->image;
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace serversimreconnecttest
