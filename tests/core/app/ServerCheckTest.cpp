// The server check against a simulated server program over TLS.
#include "AppTestSupport.h"

#include "cipher/KeyConfig.h"
#include "portavia_sdk.h"
#include "server/ServerLink.h"
#include "server/ServerSettings.h"
#include "server/ServerSimulator.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// A key and its certificate: a CA (self-signed) or one signed by the CA.
struct Issued {
    // The deleter is a plain function pointer, so it has to be given here; a default-made pointer
    // of this type would not compile. Both members start empty and are filled by Issue, and the
    // struct can be moved but not copied.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};
    std::unique_ptr<X509, decltype(&X509_free)> cert{nullptr, X509_free};
    std::string certPem;
    std::string keyPem;
};

// Takes the BIO over and frees it. The data pointer leads into the BIO's own buffer, so the copy
// has to be made before the free.
std::string ReadBio(BIO* bio) {
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string text(data, size_t(n));
    BIO_free(bio);
    return text;
}

// The context carries both certificates because a value such as "hash" is worked out from the
// subject's public key. X509_add_ext stores a copy, so the extension made here is freed here.
void Extend(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// With no CA given, the certificate names itself as issuer and is signed with its own key.
Issued Issue(const char* commonName, const Issued* ca, const char* altName) {
    static long serial = 1;
    Issued out;
    out.key.reset(EVP_EC_gen("P-256"));
    out.cert.reset(X509_new());
    X509* cert = out.cert.get();
    // The field counts from zero: 2 means X.509 version 3, the version that may carry extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    // The key goes in before the extensions, since the subject key identifier is a hash of it.
    X509_set_pubkey(cert, out.key.get());
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509* issuer = ca ? ca->cert.get() : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(issuer));
    Extend(cert, issuer, NID_basic_constraints, ca ? "CA:FALSE" : "critical,CA:TRUE");
    Extend(cert, issuer, NID_subject_key_identifier, "hash");
    if (!ca) {
        Extend(cert, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    if (altName) {
        Extend(cert, issuer, NID_subject_alt_name, altName);
    }
    // Signing comes last because the signature covers the fields and extensions set above.
    X509_sign(cert, ca ? ca->key.get() : out.key.get(), EVP_sha256());
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    out.certPem = ReadBio(bio);
    bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, out.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    out.keyPem = ReadBio(bio);
    return out;
}

portavia::sim::TerminalKeys SimulatorKeys() {
    const SdkKeys sdk = CurrentSdkKeys();
    portavia::sim::TerminalKeys keys;
    std::memcpy(keys.builtInKey.data(), sdk.builtInKey, 32);
    std::memcpy(keys.lanPassPhrase.data(), sdk.lanPassPhrase, 32);
    std::memcpy(keys.packetPassPhrase.data(), sdk.packetPassPhrase, 32);
    std::memcpy(keys.derivationBlock.data(), sdk.derivationBlock, 32);
    return keys;
}

using ServerCheckTest = AppTest;

TEST_F(ServerCheckTest, AnsweredCheckKeepsTheSecondWordAndGivesTheFirst) {
    TQ_InitSDK();
    ResetServerTlsContext();
    const Issued ca = Issue("Portavia Test CA", nullptr, nullptr);
    // The alternative name is the address the client connects to below, so a check of the peer's
    // address can succeed.
    const Issued server = Issue("server", &ca, "IP:127.0.0.1");
    const Issued client = Issue("portavia-client", &ca, nullptr);
    SetServerTlsCredentials({ca.certPem, client.certPem, client.keyPem, std::string()});

    portavia::sim::ServerSimulator simulator({server.certPem, server.keyPem, ca.certPem}, SimulatorKeys());
    simulator.with([](portavia::sim::ServerState& state) {
        // Two different words show which goes where: 1 comes back as the check's result, 2 lands
        // in m_nServerInformation and g_ServerDatabaseKind.
        const int32_t words[2] = {1, 2};
        std::memcpy(state.information.data(), words, sizeof(words));
    });
    const uint16_t port = simulator.listen();
    int handle = -1;
    ASSERT_EQ(TQ_OpenServer("127.0.0.1", port, &handle), 0);
    theApp.m_hServer = handle;

    EXPECT_EQ(theApp.CheckServerConnection(), 1);
    EXPECT_EQ(theApp.m_nServerInformation, 2);
    EXPECT_EQ(g_ServerDatabaseKind, 2);
    EXPECT_EQ(theApp.m_hServer, handle);
    EXPECT_TRUE(Sleeps().empty());

    // The server goes away: the link is closed after five pauses.
    simulator.stop();
    // The pauses run on the test's thread, so the sleeper records them without waiting.
    EXPECT_EQ(theApp.CheckServerConnection(), 2);
    EXPECT_EQ(theApp.m_hServer, -1);
    EXPECT_EQ(Sleeps(), (std::vector<int>{1000, 1000, 1000, 1000, 1000}));
    EXPECT_EQ(theApp.m_nServerInformation, 2);

    // These settings belong to the process, so they are put back for the tests that follow.
    TQ_InitSDK();
    ClearServerTlsCredentials();
    ResetServerTlsContext();
}

} // namespace
