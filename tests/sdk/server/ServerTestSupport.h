// Certificates made by the tests (OpenSSL), a private temporary folder for the credential files,
// and a fixture with a simulated server program in front of simulated terminals.
#pragma once

#include "../packet/PacketTestSupport.h"
#include "server/ServerLink.h"
#include "server/ServerSettings.h"
#include "server/ServerSimulator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace portavia::test {

// A key and its certificate, PEM.
struct Credential {
    std::string certificatePem;
    std::string keyPem; // not encrypted
};

struct TestPki {
    std::string caPem;                 // the CA both sides trust
    Credential server;                 // signed by the CA, names IP 127.0.0.1
    Credential serverRsa;              // the same with an RSA key (for the RSA key exchange)
    Credential serverOtherName;        // signed by the CA, names DNS server.example only
    Credential rogueServer;            // signed by another CA, names IP 127.0.0.1
    Credential client;                 // signed by the CA, CN "portavia-client"
    std::string clientKeyEncryptedPem; // the client key under DES-EDE3-CBC
    std::string passPhrase;            // of that key, 22 characters
    Credential rogueClient;            // signed by the other CA
};

// Made once per test program.
const TestPki& Pki();

// A folder of mode 0700 under the system's temporary folder, removed with everything in it.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }
    // Writes name in the folder with the mode and returns its path.
    std::string write(const std::string& name, const std::string& text, unsigned mode = 0600) const;

  private:
    std::string path_;
};

// Writes the client's credential files and the credentials file naming them; returns its path.
std::string WriteClientCredentials(const TempFolder& folder, const std::string& caPem,
                                   const std::string& certificatePem, const std::string& keyPem,
                                   const std::string& passPhrase);

// The SDK's TLS state forgotten, then the test client's credentials (Pki()) written into the folder and
// named as the SDK's credentials file.
void UseTestClientCredentials(const TempFolder& folder);

// The SDK started with the test keys and the client's credentials file, a terminal simulator with
// terminal 7 and a server program that lists terminals 7 (relayed) and 9 (not reachable).
struct ServerFixture : ::testing::Test {
    TempFolder folder;
    sim::TerminalSimulator terminals{TestSimConfig()};
    std::unique_ptr<sim::ServerSimulator> server;
    uint16_t port = 0;

    void SetUp() override;
    void TearDown() override;

    // A server with this identity, listening; replaces the one there is.
    void startServer(const sim::ServerIdentity& identity);
    sim::ServerIdentity goodIdentity() const;
    // TQ_OpenServer to the simulated server; fails the test when it does not open.
    int open();
};

} // namespace portavia::test
