// "다른 장치에 적용" reaching a terminal behind the server program that is busy with another job:
// message 60189, the walk stops, the remembered device is current again, the lines are shown.
#include "DevConfigTestSupport.h"

#include "core/StringTable.h"
#include "devconfig/DoorForm.h"
#include "devconfig/SetupForm.h"
#include "tests/common/RawDb.h"
#include "server/ServerLink.h"
#include "server/ServerSettings.h"
#include "server/ServerSimulator.h"
#include "tests/sdk/server/ServerTestSupport.h"
#include "tests/common/SessionHelpers.h"

using namespace devconfigtest;

namespace {

// Two simulators serve these tests: m_sim answers terminals over direct TCP, while m_behind holds
// terminal 3, which is reached only through the server simulator and the handle in
// theApp.m_hServer.
class BusyTargetTest : public DevConfigFixture {
  protected:
    void SetUp() override {
        DevConfigFixture::SetUp();
        portavia::test::UseTestClientCredentials(m_folder);
        const auto& pki = portavia::test::Pki();
        m_server = std::make_unique<portavia::sim::ServerSimulator>(
            portavia::sim::ServerIdentity{pki.server.certificatePem, pki.server.keyPem, pki.caPem},
            registrytest::SimConfigWithSdkKeys().keys);
        // Terminal 3 is added both to the simulator that plays it and to the server that relays to
        // it, before the link is opened.
        m_behind.addTerminal(3);
        m_server->addTerminal({.id = 3});
        m_server->relayTo(&m_behind);
        // A failure here ends SetUp early and the test body is skipped, but TearDown still runs.
        ASSERT_EQ(TQ_OpenServer("127.0.0.1", m_server->listen(), &theApp.m_hServer), 0);
        m_port = m_sim.listenTcp();
    }
    void TearDown() override {
        TQ_InitSDK();
        m_server.reset();
        SetServerTlsConfigPath("");
        ResetServerTlsContext();
        // theApp outlives the test, so the handle must not carry over into the next one.
        theApp.m_hServer = -1;
        DevConfigFixture::TearDown();
    }

    portavia::test::TempFolder m_folder;
    TerminalSimulator m_behind{registrytest::SimConfigWithSdkKeys()};
    TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
    // Declared after m_behind, so it is destroyed before the simulator it relays to.
    std::unique_ptr<portavia::sim::ServerSimulator> m_server;
    uint16_t m_port = 0;
};

TEST_F(BusyTargetTest, ABusyTargetStopsTheWalkWith60189) {
    Connected(m_sim, m_port, 2);
    Connected(m_sim, m_port, 4);
    // Add fills in a TCP link; the next two lines turn the record into one reached through the
    // server, so port 0 is not used.
    CDeviceRecord* busy = Add(3, 0);
    busy->nCommType = kLinkServer;
    busy->hSdk = theApp.m_hServer;
    portavia::sim::ServerFaults faults;
    // Code 203 is answered for terminal 3 alone.
    faults.replyCodeForTerminal[3] = 203;
    m_server->setFaults(faults);
    // Connected last, so that terminal 1 is the current device whose settings are copied and to
    // which the walk must return.
    Connected(m_sim, m_port, 1);
    CSetupForm setup;
    ASSERT_EQ(setup.Form().Refresh(), 1);
    ChooseDevices({2, 3, 4});
    m_prompter.AnswerMessage(IDOK);
    // The result is 0 although terminal 2 was already written.
    EXPECT_EQ(setup.Form().OnApplyToOthers(), 0);
    EXPECT_EQ(m_prompter.Messages().value(0), LoadString(60189));
    const auto& lines = setup.Form().Results();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].kind, TargetLine::Written);
    EXPECT_EQ(lines[1].kind, TargetLine::Busy);
    EXPECT_EQ(lines[2].kind, TargetLine::NotVisited);
    // Terminal 4 would accept a write, so an empty list shows the walk really ended at 3.
    EXPECT_TRUE(StoreOf(m_sim, 4).writes.empty());
    EXPECT_EQ(m_results.size(), 1);
    EXPECT_EQ(CurrentDeviceId(), 1u);
}

TEST_F(BusyTargetTest, DoorNamesOfATerminalBehindTheServerGoToItsServerRow) {
    ASSERT_TRUE(OpenMain());
    CDeviceRecord* behind = Add(3, 0);
    behind->nCommType = kLinkServer;
    behind->hSdk = theApp.m_hServer;
    ASSERT_EQ(ConnectInSession(behind), kConnectOk);
    CDoorForm door;
    ASSERT_EQ(door.Form().Refresh(), 1);
    door.names = {QStringLiteral("서버문0"), QStringLiteral("서버문1")};
    EXPECT_EQ(door.Form().OnApply(), 1);
    // Reads tb_device in the main database, unlike StoredNames, which looks in tb_localdevice.
    RawDb db(MainPath(), false);
    const auto rows = db.Rows("SELECT strDoor1Name, strDoor2Name FROM tb_device WHERE nDeviceID=3");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "서버문0");
    EXPECT_EQ(rows[0][1], "서버문1");
}

} // namespace
