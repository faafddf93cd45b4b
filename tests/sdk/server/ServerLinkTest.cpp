// Opening and closing the TLS link to the server program: credentials, certificate checks, time
// limits, the one TLS context of the process, and relay workers on several threads.
#include "ServerTestSupport.h"

#include "common/HandleTable.h"
#include "packet/TerminalExchange.h"

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace portavia::test;

namespace {

// A port where nothing listens: bound, then closed again.
uint16_t DeadPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

bool NoHandleOpen() {
    for (int h = 0; h < TQ_MAX_HANDLES; ++h) {
        if (GetHandleRecord(h) != nullptr)
            return false;
    }
    return true;
}

// The 40-byte close packet for terminal ID 0, worked out by hand: marker bytes 366, count 1,
// command 519 = 0x0207 (7 + 2): checksum 376 = 0x178.
const Bytes kClosePacket =
    bytes({'{',  '{',  '<', '<', 0, 0, 0, 0, 0, 0, 0, 0, 0,    0,    1, 0, 0,   0,   0,   0,
           0x07, 0x02, 0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0x78, 0x01, 0, 0, '>', '>', '}', '}'});

} // namespace

TEST_F(ServerFixture, ServerDownGivesMinus202AndLeavesNoHandleNorContext) {
    int h = 77;
    EXPECT_EQ(TQ_OpenServer("127.0.0.1", DeadPort(), &h), TQ_ERR_TCP_SOCKET);
    EXPECT_EQ(h, 77);
    EXPECT_TRUE(NoHandleOpen());
    EXPECT_EQ(ServerTlsContext(), nullptr); // TLS is set up only once a server answered
    EXPECT_EQ(TQ_OpenServer("not an address", port, &h), TQ_ERR_TCP_SOCKET);
    EXPECT_TRUE(NoHandleOpen());
}

TEST_F(ServerFixture, SecondOpenReusesTheContextAndCloseSends519) {
    const int a = open();
    void* context = ServerTlsContext();
    ASSERT_NE(context, nullptr);
    const int b = open();
    EXPECT_NE(a, b);
    EXPECT_EQ(ServerTlsContext(), context);
    EXPECT_EQ(ServerTlsCredentialLoads(), 1u);
    // The server saw the client's certificate on both connections. It notes a name when its own
    // side of the handshake ends, which may come after the client's side has ended.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (server->clientNames().size() < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(server->clientNames(), (std::vector<std::string>{"portavia-client", "portavia-client"}));
    TQHandleRecord* r = GetHandleRecord(a);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->type, TQ_HANDLE_SERVER);
    EXPECT_EQ(r->defaultTimeout, 6000);

    EXPECT_EQ(TQ_CloseServer(a), TQ_OK);
    ASSERT_TRUE(server->waitForCommand(519, 3000));
    auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].wire, kClosePacket);
    EXPECT_EQ(GetHandleRecord(a), nullptr);
    EXPECT_EQ(TQ_CloseServer(a), TQ_ERR_INVALID_HANDLE);
    EXPECT_EQ(TQ_CloseServer(b), TQ_OK);
}

TEST_F(ServerFixture, CloseSends519EvenAfterAFailedExchangeAndFreesABrokenSession) {
    const int h = open();
    TQ_SetDefaultTimeout(h, 300);
    server->setFaults({.silent = true});
    uint8_t info[TQ_SERVER_INFO_SIZE];
    const int rc = TQ_GetServerInformation(h, info);
    EXPECT_TRUE(rc == TQ_ERR_RECEIVE || rc == TQ_ERR_RECEIVE_TIMEOUT) << rc;
    server->setFaults({});
    EXPECT_EQ(TQ_CloseServer(h), TQ_OK);
    EXPECT_TRUE(server->waitForCommand(519, 3000));

    // The server drops the connection: the close still succeeds (no SIGPIPE) and frees the handle.
    const int g = open();
    TQ_SetDefaultTimeout(g, 300);
    server->dropConnections();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(TQ_GetServerInformation(g, info), TQ_OK); // its request draws a reset from the server
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(TQ_CloseServer(g), TQ_OK); // writes to a reset connection
    EXPECT_TRUE(NoHandleOpen());
}

TEST_F(ServerFixture, ServerCertificateMustBeSignedByTheCaAndNameTheAddress) {
    const TestPki& pki = Pki();
    int h = -1;
    startServer({pki.rogueServer.certificatePem, pki.rogueServer.keyPem, pki.caPem});
    EXPECT_EQ(TQ_OpenServer("127.0.0.1", port, &h), TQ_ERR_TLS_CONNECT);
    EXPECT_TRUE(NoHandleOpen());

    startServer({pki.serverOtherName.certificatePem, pki.serverOtherName.keyPem, pki.caPem});
    EXPECT_EQ(TQ_OpenServer("127.0.0.1", port, &h), TQ_ERR_TLS_CONNECT);
    ServerTlsSettings s;
    s.serverName = "server.example"; // the name the certificate gives
    SetServerTlsSettings(s);
    ASSERT_EQ(TQ_OpenServer("127.0.0.1", port, &h), TQ_OK);
    EXPECT_EQ(TQ_CloseServer(h), TQ_OK);
    s.serverName.clear();
    s.checkServerName = false; // an old installation whose certificate names nothing useful
    SetServerTlsSettings(s);
    ASSERT_EQ(TQ_OpenServer("127.0.0.1", port, &h), TQ_OK);
    EXPECT_EQ(TQ_CloseServer(h), TQ_OK);
}

TEST_F(ServerFixture, ServerRefusesAClientCertificateOfAnotherCa) {
    const TestPki& pki = Pki();
    SetServerTlsConfigPath(WriteClientCredentials(folder, pki.caPem, pki.rogueClient.certificatePem,
                                                  pki.rogueClient.keyPem, ""));
    int h = -1;
    EXPECT_EQ(TQ_OpenServer("127.0.0.1", port, &h), TQ_ERR_TLS_CONNECT);
    EXPECT_TRUE(NoHandleOpen());
    EXPECT_TRUE(server->clientNames().empty());
}

TEST_F(ServerFixture, OldProtocolVersionsOnlyWhenTheSettingsAllowThem) {
    portavia::sim::ServerIdentity old = goodIdentity();
    old.maxProtocolVersion = TLS1_1_VERSION;
    old.securityLevel = 0;
    startServer(old);
    int h = -1;
    EXPECT_EQ(TQ_OpenServer("127.0.0.1", port, &h), TQ_ERR_TLS_CONNECT);
    ServerTlsSettings s;
    s.minProtocolVersion = TLS1_VERSION;
    s.securityLevel = 0;
    SetServerTlsSettings(s);
    ASSERT_EQ(TQ_OpenServer("127.0.0.1", port, &h), TQ_OK);
    EXPECT_EQ(TQ_CloseServer(h), TQ_OK);
}

TEST_F(ServerFixture, OnlySuitesWithForwardSecrecyAreTaken) {
    struct Case {
        const char* serverSuites; // TLS 1.2 suites of the server; empty: TLS 1.3 and the library's
        int serverMax;
        int clientMin; // the client's lowest version setting
        bool opens;
    } cases[] = {
        {"", 0, TLS1_2_VERSION, true},
        {"ECDHE-RSA-AES256-GCM-SHA384", TLS1_2_VERSION, TLS1_2_VERSION, true},
        {"ECDHE-RSA-CHACHA20-POLY1305", TLS1_2_VERSION, TLS1_2_VERSION, true},
        {"AES128-GCM-SHA256", TLS1_2_VERSION, TLS1_2_VERSION, false}, // RSA key exchange
        {"AES256-SHA256", TLS1_2_VERSION, TLS1_2_VERSION, false},
        {"ECDHE-RSA-AES128-SHA", TLS1_2_VERSION, TLS1_2_VERSION, false}, // no AEAD
        // An old server, allowed by the settings: CBC, but still an ephemeral key exchange.
        {"ECDHE-RSA-AES128-SHA", TLS1_1_VERSION, TLS1_VERSION, true},
        {"AES128-SHA", TLS1_1_VERSION, TLS1_VERSION, false},
    };
    const TestPki& pki = Pki();
    for (const Case& c : cases) {
        // An RSA key, so that the server can offer the RSA key exchange.
        portavia::sim::ServerIdentity identity{pki.serverRsa.certificatePem, pki.serverRsa.keyPem, pki.caPem};
        identity.cipherList = c.serverSuites;
        identity.maxProtocolVersion = c.serverMax;
        ServerTlsSettings s;
        s.minProtocolVersion = c.clientMin;
        if (c.serverMax != 0 && c.serverMax < TLS1_2_VERSION)
            identity.securityLevel = s.securityLevel = 0;
        SetServerTlsSettings(s);
        startServer(identity);
        int h = -1;
        if (c.opens) {
            ASSERT_EQ(TQ_OpenServer("127.0.0.1", port, &h), TQ_OK) << c.serverSuites;
            EXPECT_EQ(TQ_CloseServer(h), TQ_OK);
        } else {
            EXPECT_EQ(TQ_OpenServer("127.0.0.1", port, &h), TQ_ERR_TLS_CONNECT) << c.serverSuites;
            EXPECT_TRUE(NoHandleOpen()) << c.serverSuites;
        }
    }
    ResetServerTlsSettings();
}

TEST_F(ServerFixture, CredentialFailuresAndTheirCodes) {
    const TestPki& pki = Pki();
    struct Case {
        const char* what;
        std::string ca, certificate, key, pass;
        int expected;
    };
    const Case cases[] = {
        {"CA is no certificate", "garbage", pki.client.certificatePem, pki.clientKeyEncryptedPem,
         pki.passPhrase, TQ_ERR_TLS_CA},
        {"chain is no certificate", pki.caPem, "", pki.clientKeyEncryptedPem, pki.passPhrase,
         TQ_ERR_TLS_CERTIFICATE},
        {"wrong pass phrase", pki.caPem, pki.client.certificatePem, pki.clientKeyEncryptedPem, "wrong",
         TQ_ERR_TLS_KEY},
        {"key of another certificate", pki.caPem, pki.client.certificatePem, pki.rogueClient.keyPem, "",
         TQ_ERR_TLS_KEY},
    };
    int h = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetServerTlsConfigPath(WriteClientCredentials(folder, c.ca, c.certificate, c.key, c.pass));
        EXPECT_EQ(TQ_OpenServer("127.0.0.1", port, &h), c.expected);
        EXPECT_TRUE(NoHandleOpen());
    }
    // Files others may read are refused, and so is a credentials file that is missing.
    const std::string good = WriteClientCredentials(folder, pki.caPem, pki.client.certificatePem,
                                                    pki.clientKeyEncryptedPem, pki.passPhrase);
    ::chmod((folder.path() + "/client.pem").c_str(), 0640);
    SetServerTlsConfigPath(good);
    EXPECT_EQ(TQ_OpenServer("127.0.0.1", port, &h), TQ_ERR_FILE_IO);
    SetServerTlsConfigPath(folder.path() + "/none.conf");
    EXPECT_EQ(TQ_OpenServer("127.0.0.1", port, &h), TQ_ERR_FILE_IO);
    EXPECT_EQ(ServerTlsCredentialLoads(), 0u);

    // Credentials that failed are loaded again by the next open, into the same context.
    void* context = ServerTlsContext();
    ASSERT_NE(context, nullptr);
    ::chmod((folder.path() + "/client.pem").c_str(), 0600);
    SetServerTlsConfigPath(good);
    ASSERT_EQ(TQ_OpenServer("127.0.0.1", port, &h), TQ_OK);
    EXPECT_EQ(ServerTlsContext(), context);
    EXPECT_EQ(ServerTlsCredentialLoads(), 1u);
    EXPECT_EQ(TQ_CloseServer(h), TQ_OK);
}

TEST_F(ServerFixture, CredentialsGivenInMemory) {
    const TestPki& pki = Pki();
    SetServerTlsConfigPath("");
    SetServerTlsCredentials(
        {pki.caPem, pki.client.certificatePem, pki.clientKeyEncryptedPem, pki.passPhrase});
    const int h = open();
    EXPECT_EQ(TQ_CloseServer(h), TQ_OK);
    ClearServerTlsCredentials();
}

TEST_F(ServerFixture, HandshakeOfAStalledServerEndsAtTheTimeLimit) {
    server->setFaults({.stallHandshake = true});
    ServerTlsSettings s;
    s.handshakeTimeoutMs = 300;
    SetServerTlsSettings(s);
    int h = -1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(TQ_OpenServer("127.0.0.1", port, &h), TQ_ERR_TLS_CONNECT);
    const auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_LT(spent, std::chrono::milliseconds(3000));
    EXPECT_TRUE(NoHandleOpen());
}

TEST_F(ServerFixture, RelayWorkersOnSeveralThreadsEachWithTheirOwnHandle) {
    constexpr int kWorkers = 6;
    for (uint32_t id = 11; id < 11 + kWorkers; ++id) {
        terminals.addTerminal(id);
        server->addTerminal({.id = id});
    }
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            int h = -1;
            if (TQ_OpenServer("127.0.0.1", port, &h) != TQ_OK) {
                ++failures;
                return;
            }
            if (TQ_SetDeviceID(h, 11 + static_cast<uint32_t>(w), w % 2) != TQ_OK)
                ++failures;
            for (int i = 0; i < 5; ++i) {
                if (TQ_CheckSystemStatus(h) != TQ_OK) // relayed to the worker's terminal
                    ++failures;
            }
            if (TQ_CloseServer(h) != TQ_OK)
                ++failures;
        });
    }
    for (auto& t : workers)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(ServerTlsCredentialLoads(), 1u);
    EXPECT_TRUE(NoHandleOpen());
    const auto relayed = server->relayed();
    EXPECT_EQ(relayed.size(), 5u * kWorkers);
    for (uint32_t id = 11; id < 11 + kWorkers; ++id)
        EXPECT_EQ(std::count(relayed.begin(), relayed.end(), std::make_pair(id, uint16_t{4})), 5) << id;
}

namespace {

// A server that answers one byte every 60 ms: the reply's time-out is a deadline, which the bytes
// that keep coming do not extend (the 40-byte answer would need 2.4 s).
TEST_F(ServerFixture, DrippedAnswerEndsAtTheTimeOut) {
    const int h = open();
    TQ_SetDefaultTimeout(h, 300);
    portavia::sim::ServerFaults faults;
    faults.byteIntervalMs = 60;
    server->setFaults(faults);
    const auto start = std::chrono::steady_clock::now();
    const int rc = TQ_SetLogMonitorMode(h, 1);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(rc == TQ_ERR_RECEIVE || rc == TQ_ERR_RECEIVE_TIMEOUT) << rc;
    EXPECT_LT(took, std::chrono::milliseconds(300 + 700));
    server->setFaults({});
    TQ_CloseServer(h);
}

} // namespace
