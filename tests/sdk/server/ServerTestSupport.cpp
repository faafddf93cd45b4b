/*
 * Builds a throwaway certificate hierarchy in memory, writes the client's share of it to disk and
 * puts a simulated server in front of each test. Keys and certificates start as raw OpenSSL
 * objects, are turned into PEM text and then freed, so callers only ever see strings. The
 * hierarchy is made on first use and shared by the whole process, while the folder, the simulators
 * and the port belong to one fixture. The SDK's credentials path is process-wide state, which is
 * why both SetUp and TearDown set it.
 */
#include "ServerTestSupport.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace portavia::test {

namespace {

// Plain pointers without a destructor: a copy shares the same two objects, so each pair goes to
// Free exactly once and is not used afterwards.
struct Issued {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
};

// With a null cipher the key is written unencrypted and pass has no effect.
std::string Pem(EVP_PKEY* key, const EVP_CIPHER* cipher = nullptr, const std::string& pass = {}) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, cipher, reinterpret_cast<const unsigned char*>(pass.data()),
                             static_cast<int>(pass.size()), nullptr, nullptr);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    // data points into the BIO's own buffer, so the text has to be copied out before BIO_free.
    std::string s(data, static_cast<size_t>(n));
    BIO_free(bio);
    return s;
}

std::string Pem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string s(data, static_cast<size_t>(n));
    BIO_free(bio);
    return s;
}

// value is in OpenSSL's configuration syntax, where a leading "critical," marks the extension as
// critical. A self-signed certificate is passed as its own issuer.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context gives the extension code access to the certificate: "hash" for the subject key
    // identifier is computed from its public key, so the key must already be set.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr)
        throw std::runtime_error("certificate extension");
    // X509_add_ext appends (-1) a copy, so the local extension is still owned here and is freed.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A new P-256 key (RSA 2048 when rsa) and its certificate, signed by the issuer (self-signed
// without one).
Issued Issue(const char* commonName, const Issued* issuer, bool ca, const char* altName, bool rsa = false) {
    // Gives every certificate of the process its own serial number, whichever CA signs it. It
    // needs no lock because Issue is reached only through the one-time initialisation in Pki.
    static long serial = 1;
    Issued out;
    out.key = rsa ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256");
    out.cert = X509_new();
    // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(out.cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(out.cert), serial++);
    // Validity starts an hour in the past, so a small clock difference does not make a fresh
    // certificate "not yet valid".
    X509_gmtime_adj(X509_getm_notBefore(out.cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(out.cert), 7 * 24 * 3600);
    X509_set_pubkey(out.cert, out.key);
    X509_NAME* name = X509_get_subject_name(out.cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName),
                               -1, -1, 0);
    // A self-signed certificate takes its issuer name from itself, so the subject name must be
    // filled in before this point.
    X509* issuerCert = issuer ? issuer->cert : out.cert;
    X509_set_issuer_name(out.cert, X509_get_subject_name(issuerCert));
    AddExtension(out.cert, issuerCert, NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
    AddExtension(out.cert, issuerCert, NID_subject_key_identifier, "hash");
    if (ca)
        AddExtension(out.cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    if (altName != nullptr)
        AddExtension(out.cert, issuerCert, NID_subject_alt_name, altName);
    // Signing comes last because the signature covers all the fields and extensions set above; a
    // later change would invalidate it.
    X509_sign(out.cert, issuer ? issuer->key : out.key, EVP_sha256());
    return out;
}

Credential Keep(const Issued& i) {
    return {Pem(i.cert), Pem(i.key)};
}

void Free(Issued& i) {
    X509_free(i.cert);
    EVP_PKEY_free(i.key);
}

// Each rogue credential is signed by the second CA, which never reaches the result, so a test can
// make verification fail on the signer alone: rogueServer has the same name and address as server.
TestPki MakePki() {
    TestPki p;
    Issued ca = Issue("Portavia Test CA", nullptr, true, nullptr);
    Issued other = Issue("Another CA", nullptr, true, nullptr);
    Issued server = Issue("server", &ca, false, "IP:127.0.0.1");
    Issued serverRsa = Issue("server", &ca, false, "IP:127.0.0.1", true);
    Issued named = Issue("server.example", &ca, false, "DNS:server.example");
    Issued rogue = Issue("server", &other, false, "IP:127.0.0.1");
    Issued client = Issue("portavia-client", &ca, false, nullptr);
    Issued rogueClient = Issue("rogue-client", &other, false, nullptr);
    p.caPem = Pem(ca.cert);
    p.server = Keep(server);
    p.serverRsa = Keep(serverRsa);
    p.serverOtherName = Keep(named);
    p.rogueServer = Keep(rogue);
    p.client = Keep(client);
    p.passPhrase = "test-pass-phrase-22chr";
    // This is the same key as in p.client, so the client certificate matches either form of it.
    p.clientKeyEncryptedPem = Pem(client.key, EVP_des_ede3_cbc(), p.passPhrase);
    p.rogueClient = Keep(rogueClient);
    for (Issued* i : {&ca, &other, &server, &serverRsa, &named, &rogue, &client, &rogueClient})
        Free(*i);
    return p;
}

} // namespace

const TestPki& Pki() {
    // A local static is initialised once even when threads race; if MakePki throws, the next call
    // tries again.
    static const TestPki pki = MakePki();
    return pki;
}

TempFolder::TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/portavia-tls-XXXXXX";
    // mkdtemp replaces the six X characters in place, which is why the pattern is a mutable string
    // and becomes the path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("temporary folder");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::string TempFolder::write(const std::string& name, const std::string& text, unsigned mode) const {
    const std::string file = path_ + "/" + name;
    ::unlink(file.c_str());
    // The old name was unlinked first, so this makes a new file instead of writing through a link
    // or into a file with other permissions. It starts at 0600, and fchmod then sets the exact
    // mode, which the umask would otherwise reduce.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("writing " + file);
    ::fchmod(fd, mode);
    ::close(fd);
    return file;
}

std::string WriteClientCredentials(const TempFolder& folder, const std::string& caPem,
                                   const std::string& certificatePem, const std::string& keyPem,
                                   const std::string& passPhrase) {
    folder.write("ca.pem", caPem);
    folder.write("client.pem", certificatePem + keyPem); // chain and key in one text
    std::string config = "# server link credentials\nca_file = ca.pem\ncertificate_file = client.pem\n";
    // An empty pass phrase stands for an unencrypted key: neither the file nor its configuration
    // line is written.
    if (!passPhrase.empty()) {
        folder.write("pass.txt", passPhrase + "\n");
        config += "pass_phrase_file = " + folder.path() + "/pass.txt\n";
    }
    return folder.write("credentials.conf", config);
}

void UseTestClientCredentials(const TempFolder& folder) {
    // The old state is dropped before the new path is set, so that nothing kept from an earlier
    // test is used with these credentials.
    ResetServerTlsContext();
    ResetServerTlsSettings();
    ClearServerTlsCredentials();
    const TestPki& pki = Pki();
    SetServerTlsConfigPath(WriteClientCredentials(folder, pki.caPem, pki.client.certificatePem,
                                                  pki.clientKeyEncryptedPem, pki.passPhrase));
}

void ServerFixture::SetUp() {
    StartSdk();
    UseTestClientCredentials(folder);
    terminals.addTerminal(7);
    startServer(goodIdentity());
}

void ServerFixture::TearDown() {
    TQ_InitSDK(); // closes what a test left open
    server.reset();
    SetServerTlsConfigPath("");
    ResetServerTlsContext();
}

sim::ServerIdentity ServerFixture::goodIdentity() const {
    const TestPki& pki = Pki();
    return {pki.server.certificatePem, pki.server.keyPem, pki.caPem};
}

void ServerFixture::startServer(const sim::ServerIdentity& identity) {
    // The old server is gone before the new one listens. port is overwritten below, so a value
    // copied before this call may no longer fit.
    server.reset();
    server = std::make_unique<sim::ServerSimulator>(identity, TestSimConfig().keys);
    server->addTerminal({.id = 7});
    server->addTerminal({.id = 9, .state = 2});
    // The server keeps working with the fixture's terminals, which are declared before it and so
    // are destroyed after it. Terminal 7 exists on both sides, 9 only in the server's list.
    server->relayTo(&terminals);
    port = server->listen();
}

int ServerFixture::open() {
    int h = -1;
    const int rc = TQ_OpenServer("127.0.0.1", port, &h);
    // EXPECT is used because the ASSERT macros need a void function; the caller gets -1 and the
    // test goes on, already marked as failed.
    EXPECT_EQ(rc, TQ_OK);
    return rc == TQ_OK ? h : -1;
}

} // namespace portavia::test
