// The server connection test against the server simulator.
#include "frame/ServerConnect.h"

#include "RegistryTestSupport.h"
#include "platform/SettingsFile.h"
#include "server/ServerSimulator.h"
#include "tests/sdk/server/ServerTestSupport.h"

using namespace registrytest;

namespace {

class ServerConnectTest : public RegistryFixture {
  protected:
    void SetUp() override {
        RegistryFixture::SetUp();
        portavia::test::UseTestClientCredentials(m_folder);
        const auto& pki = portavia::test::Pki();
        m_server = std::make_unique<portavia::sim::ServerSimulator>(
            portavia::sim::ServerIdentity{pki.server.certificatePem, pki.server.keyPem, pki.caPem},
            SimConfigWithSdkKeys().keys);
        m_port = m_server->listen();
        m_savedIp = theApp.ServerIP;
        m_savedPort = theApp.ServerPort;
    }
    void TearDown() override {
        theApp.ServerIP = m_savedIp;
        theApp.ServerPort = m_savedPort;
        TQ_InitSDK();
        m_server.reset();
        SetServerTlsConfigPath("");
        ResetServerTlsContext();
        RegistryFixture::TearDown();
    }

    portavia::test::TempFolder m_folder;
    std::unique_ptr<portavia::sim::ServerSimulator> m_server;
    uint16_t m_port = 0;
    int m_savedIp = 0;
    int m_savedPort = 0;
};

TEST_F(ServerConnectTest, ConnectedWithOrWithoutItsDatabase) {
    m_server->with([](portavia::sim::ServerState& s) {
        s.selectAnswers["SELECT COUNT(*) FROM tb_adminprofile WHERE nViewAuthority = -1 AND "
                        "nManageAuthority = -1"] = {.rows = 1, .bytes = {1, 0, 0, 0}};
        return 0;
    });
    EXPECT_EQ(TestServerConnection(0x7F000001u, m_port), 40000);
    EXPECT_EQ(theApp.ServerIP, 0x7F000001);
    EXPECT_EQ(theApp.ServerPort, int(m_port));
    // A server whose database does not answer.
    portavia::sim::ServerFaults faults;
    faults.replyCode = 100;
    m_server->setFaults(faults);
    EXPECT_EQ(TestServerConnection(0x7F000001u, m_port), 60191);
    m_server->setFaults({});
    m_server->stop();
    EXPECT_EQ(TestServerConnection(0x7F000001u, m_port), 40004);
}

} // namespace

namespace {

// The profile's value whose key ends with the name.
QVariant ProfileValue(const QString& name) {
    const auto profile = OpenSettingsFile();
    for (const QString& key : profile->allKeys()) {
        if (key.endsWith(name)) {
            return profile->value(key);
        }
    }
    return {};
}

TEST_F(ServerConnectTest, SaveWritesTheProfileEvenWhenTheDatabaseCannotBeOpened) {
    theApp.m_hServer = 5; // a handle that is closed and forgotten
    int status = 0;
    // A main database path where no file can be (whatever this machine's own data folder holds).
    const QString savedPath = theApp.m_strMainDatabasePath;
    theApp.m_strMainDatabasePath =
        QString::fromStdString(m_folder.path()) + QStringLiteral("/absent/PortaviaData.mdb");
    const int result = SaveServerConnection(0x7F000001u, 4321, &status);
    theApp.m_strMainDatabasePath = savedPath;
    EXPECT_EQ(ProfileValue(QStringLiteral("ServerIP")).toInt(), 0x7F000001);
    EXPECT_EQ(ProfileValue(QStringLiteral("ServerPort")).toInt(), 4321);
    EXPECT_EQ(theApp.m_hServer, -1);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(status, 40004);
}

// The open server link that devices through the server use is closed when another server is saved:
// no record keeps its number (the next open may be given the same one), and it is closed inside a
// session as every use of the link is.
TEST_F(ServerConnectTest, SavingClosesTheServerLinkAndNoRecordKeepsItsNumber) {
    int handle = -1;
    ASSERT_EQ(TQ_OpenServer("127.0.0.1", m_port, &handle), 0);
    theApp.m_hServer = handle;
    CDeviceRecord relayed;
    relayed.nDeviceID = 41;
    relayed.nKeyID = 41;
    relayed.nDeviceType = 8;
    relayed.nProtocol = kFamilyTalonis;
    relayed.nCommType = kLinkServer;
    relayed.hSdk = handle;
    relayed.bNew = 0;
    RegisterDeviceRecord(&relayed);
    g_DeviceMap.Lookup(41)->hSdk = handle; // connected through the server
    const QString savedPath = theApp.m_strMainDatabasePath;
    theApp.m_strMainDatabasePath =
        QString::fromStdString(m_folder.path()) + QStringLiteral("/absent/PortaviaData.mdb");
    int status = 0;
    SaveServerConnection(0x7F000001u, 4321, &status);
    theApp.m_strMainDatabasePath = savedPath;
    EXPECT_EQ(theApp.m_hServer, -1);
    EXPECT_EQ(g_DeviceMap.Lookup(41)->hSdk, -1) << "the closed link's number stays in the record";
    EXPECT_NE(TQ_SetDeviceID(handle, 41, 0), 0) << "the handle is closed";
}

TEST_F(ServerConnectTest, AFailingAdministratorCheckClearsTheReadyFlag) {
    // A main database whose profile table the program cannot query.
    {
        RawDb broken(MainPath());
        broken.Exec("CREATE TABLE tb_adminprofile (nIndex INTEGER PRIMARY KEY)");
    }
    const QString savedPath = theApp.m_strMainDatabasePath;
    theApp.m_strMainDatabasePath = MainPath();
    int status = 0;
    const int result = SaveServerConnection(0x7F000001u, 4321, &status);
    theApp.m_strMainDatabasePath = savedPath;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(status, 60191);
    EXPECT_EQ(theApp.m_bDatabaseReady, 0);
    EXPECT_EQ(ProfileValue(QStringLiteral("ServerPort")).toInt(), 4321);
}

} // namespace
