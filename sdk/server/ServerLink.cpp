/*
 * Opens, carries and closes TLS sessions over non-blocking TCP sockets for handles of type
 * TQ_HANDLE_SERVER. An open reserves a handle, connects, prepares the shared context, does the
 * handshake and watches the new session briefly; the socket and session go into the handle record
 * once all of that has succeeded. Receive and send fetch the session from that record and turn
 * OpenSSL's want-read and want-write answers into bounded waits on the socket. g_tlsMutex guards
 * the context and its flags, while the traffic of a session runs without it.
 */
#include "server/ServerLink.h"

#include "common/SocketWait.h"
#include "server/ServerSettings.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAfterOpenPauseMs = 100;
constexpr uint16_t kCloseCommand = 519;
// The TLS 1.2 suites: forward secrecy (ephemeral ECDH or DH) with an AEAD cipher, and never an
// anonymous, pre-shared-key or unencrypted one (the server must show a certificate the CA
// signed). The TLS 1.3 suites are the library's, all of them ephemeral and AEAD.
constexpr const char* kCipherList =
    "ECDHE+AESGCM:ECDHE+CHACHA20:DHE+AESGCM:DHE+CHACHA20:!aNULL:!eNULL:!PSK:!SRP";
// A server program of the era before TLS 1.2 has no AEAD suite: when the settings allow such a
// version, ephemeral key exchanges with CBC ciphers are offered too, still never a static one.
constexpr const char* kOldVersionCipherList =
    "ECDHE+AESGCM:ECDHE+CHACHA20:DHE+AESGCM:DHE+CHACHA20:ECDHE+AES:DHE+AES:!aNULL:!eNULL:!PSK:!SRP";
// OpenSSL counts the intermediate CA certificates here, not the server's own or the trusted root.
// With 2, a chain of server certificate, two intermediates and root still passes, and a third
// intermediate fails the handshake.
constexpr int kVerifyDepth = 2;

std::mutex g_tlsMutex; // library start, context, credentials
bool g_libraryStarted = false;
// Kept when loading the credentials fails, so a later open resumes at the loading step instead of
// making a new context.
SSL_CTX* g_context = nullptr;
bool g_credentialsLoaded = false;
uint64_t g_credentialLoads = 0;

// Measured on the steady clock, so setting the system time neither shortens nor stretches a time
// limit.
long long ElapsedMs(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// Never negative, because poll takes a negative timeout as "wait for ever". With a limit of 6000
// ms, 1500 ms elapsed gives 4500, and 6200 ms elapsed gives 0.
int RemainingMs(Clock::time_point since, int limitMs) {
    const long long left = limitMs - ElapsedMs(since);
    return left > 0 ? static_cast<int>(left) : 0;
}

// ---------------------------------------------------------------------------------------------
// A socket BIO that never raises SIGPIPE (a write to a session the server has dropped must fail,
// not end the program) and never closes the socket: the handle owns it.

int SocketOf(BIO* b) {
    // The descriptor is stored in the BIO's data pointer itself, not behind it, so there is
    // nothing to allocate or free for it.
    return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(b)));
}

int BioWrite(BIO* b, const char* data, int length) {
    BIO_clear_retry_flags(b);
    const ssize_t n = ::send(SocketOf(b), data, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
    // SSL_get_error reports SSL_ERROR_WANT_WRITE from this flag. Without it a full send buffer
    // would look like a broken connection, and the loops above would give up instead of waiting.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_write(b);
    return static_cast<int>(n);
}

int BioRead(BIO* b, char* out, int length) {
    BIO_clear_retry_flags(b);
    const ssize_t n = ::recv(SocketOf(b), out, static_cast<size_t>(length), MSG_DONTWAIT);
    // A result of 0 means the peer closed the connection. It sets no retry flag, so callers see an
    // ended session rather than a reason to wait.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_read(b);
    return static_cast<int>(n);
}

// OpenSSL flushes its BIO while sending handshake messages and takes a failed flush as a failed
// write, so flush must answer 1 although nothing is buffered here. Other commands are answered 0,
// meaning unsupported.
long BioCtrl(BIO*, int command, long, void*) {
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

// A BIO whose method has a create function starts uninitialised, and OpenSSL refuses to read or
// write through it until this flag is set.
int BioCreate(BIO* b) {
    BIO_set_init(b, 1);
    return 1;
}

const BIO_METHOD* SocketBioMethod() {
    // A function-local static, so the first sessions opened on several threads at once still share
    // one method table and use up one BIO type index.
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR,
                                     "portavia server socket");
        if (m != nullptr) {
            BIO_meth_set_write(m, BioWrite);
            BIO_meth_set_read(m, BioRead);
            BIO_meth_set_ctrl(m, BioCtrl);
            BIO_meth_set_create(m, BioCreate);
        }
        return m;
    }();
    return method;
}

// Null when either the method table or the BIO cannot be made; Handshake then frees the session
// and reports failure.
BIO* NewSocketBio(int fd) {
    const BIO_METHOD* m = SocketBioMethod();
    BIO* b = m != nullptr ? BIO_new(m) : nullptr;
    if (b != nullptr)
        BIO_set_data(b, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
    return b;
}

// ---------------------------------------------------------------------------------------------
// Credentials into the context, from memory.

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

// The BIO reads straight from the string without copying it, so the text must stay alive and
// unchanged until the BIO is gone.
BioPtr MemoryBio(const std::string& text) {
    return BioPtr(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

int LoadCertificateAuthority(SSL_CTX* ctx, const std::string& pem) {
    BioPtr bio = MemoryBio(pem);
    X509_STORE* store = X509_STORE_new();
    if (!bio || store == nullptr) {
        X509_STORE_free(store);
        return TQ_ERR_TLS_CA;
    }
    int added = 0;
    while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        // The store takes its own reference to an added certificate, so the one held here is
        // released whether or not adding worked.
        if (X509_STORE_add_cert(store, cert) == 1)
            ++added;
        X509_free(cert);
    }
    ERR_clear_error(); // the end of the text
    if (added == 0) {
        X509_STORE_free(store);
        return TQ_ERR_TLS_CA;
    }
    // Replaces the context's previous store as a whole. The system's CA certificates are not
    // loaded, so a server must chain to one from the credentials.
    SSL_CTX_set_cert_store(ctx, store); // the context owns it now
    return TQ_OK;
}

int LoadCertificateChain(SSL_CTX* ctx, const std::string& pem) {
    BioPtr bio = MemoryBio(pem);
    if (!bio)
        return TQ_ERR_TLS_CERTIFICATE;
    // The PEM reader skips blocks of other types, so a private key in the same text does no harm.
    // The first certificate must be the client's own, since the rest are added as its chain.
    X509* leaf = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
    const bool ok = leaf != nullptr && SSL_CTX_use_certificate(ctx, leaf) == 1;
    X509_free(leaf);
    if (!ok)
        return TQ_ERR_TLS_CERTIFICATE;
    // Empties the chain left by an earlier attempt that failed later on, for instance at the
    // private key; otherwise the retry would append the same certificates again. It acts on the
    // certificate just selected, so it must follow SSL_CTX_use_certificate.
    SSL_CTX_clear_chain_certs(ctx);
    while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        // On success the context takes over the certificate without a new reference, so it is
        // freed here only when the call fails.
        if (SSL_CTX_add0_chain_cert(ctx, cert) != 1) {
            X509_free(cert);
            return TQ_ERR_TLS_CERTIFICATE;
        }
    }
    ERR_clear_error();
    return TQ_OK;
}

int LoadPrivateKey(SSL_CTX* ctx, const std::string& pem, std::string& passPhrase) {
    BioPtr bio = MemoryBio(pem);
    if (!bio)
        return TQ_ERR_TLS_KEY;
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, TlsPasswordCallback, &passPhrase);
    // The last check compares the key with the certificate already in the context, so
    // LoadCertificateChain has to run first. A readable key belonging to another certificate is
    // refused here rather than during a handshake.
    const bool ok =
        key != nullptr && SSL_CTX_use_PrivateKey(ctx, key) == 1 && SSL_CTX_check_private_key(ctx) == 1;
    EVP_PKEY_free(key);
    return ok ? TQ_OK : TQ_ERR_TLS_KEY;
}

int ConfigureContext(SSL_CTX* ctx, const ServerTlsSettings& settings) {
    ServerTlsCredentials c;
    if (LoadServerTlsCredentials(c) != ServerCredentialStatus::Loaded)
        return TQ_ERR_FILE_IO;
    // Set before anything is loaded, because OpenSSL measures the client certificate and its chain
    // against this level as they are added. A weak certificate for an old server would be refused
    // at the default level.
    SSL_CTX_set_security_level(ctx, settings.securityLevel);
    int rc = LoadCertificateAuthority(ctx, c.caPem);
    if (rc == TQ_OK)
        rc = LoadCertificateChain(ctx, c.certificatePem);
    if (rc == TQ_OK)
        rc = LoadPrivateKey(ctx, c.keyPem.empty() ? c.certificatePem : c.keyPem, c.passPhrase);
    // Done on success and failure alike, before rc is looked at. The context keeps its own parsed
    // objects, so it no longer needs the texts.
    WipeServerTlsCredentials(c);
    if (rc != TQ_OK)
        return rc;
    // Makes the handshake fail when the server's certificate does not verify. With no callback
    // given, nothing overrides that result.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_verify_depth(ctx, kVerifyDepth);
    if (SSL_CTX_set_cipher_list(ctx, kCipherList) != 1)
        return TQ_ERR_TLS_INIT;
    // Lets a read carry on past records without application data, such as messages TLS 1.3 sends
    // after the handshake.
    SSL_CTX_set_mode(ctx, SSL_MODE_AUTO_RETRY);
    SSL_CTX_set_options(ctx, SSL_OP_ALL);
    return TQ_OK;
}

// The library, the context and the credentials, each set up once. 0 or a status code.
int PrepareTls(const ServerTlsSettings& settings) {
    // Held through the whole set-up, file reading included, so a second open waits and then finds
    // the work done. The settings mutex is taken inside this one; the settings code never takes
    // this one, which keeps the order free of deadlock.
    std::lock_guard lock(g_tlsMutex);
    if (!g_libraryStarted) {
        if (OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr) != 1)
            return TQ_ERR_TLS_INIT;
        g_libraryStarted = true;
    }
    if (g_context == nullptr) {
        g_context = SSL_CTX_new(TLS_client_method());
        if (g_context == nullptr)
            return TQ_ERR_TLS_INIT;
        SSL_CTX_set_default_passwd_cb(g_context, TlsPasswordCallback);
    }
    // Once set, later opens keep the loaded credentials even if the configured ones have changed
    // since. Protocol version, ciphers and security level do follow the current settings, as
    // Handshake applies them to each session.
    if (g_credentialsLoaded)
        return TQ_OK;
    const int rc = ConfigureContext(g_context, settings);
    ERR_clear_error();
    if (rc != TQ_OK)
        return rc;
    g_credentialsLoaded = true;
    ++g_credentialLoads;
    return TQ_OK;
}

// A non-blocking TCP connection to the server within the time limit, or -1.
int ConnectSocket(const sockaddr_in& peer, int timeoutMs) {
    // Non-blocking so that connecting and all later traffic can be bounded by waits; close-on-exec
    // so that a program started by this process does not inherit the connection.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    SetStreamSocketOptions(fd);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    // The local port is left at zero, so the system picks a free one.
    const bool connected = ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                           ConnectWithin(fd, peer, timeoutMs);
    if (!connected) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A TLS session on the connected socket, handshake done within the time limit; null on failure.
SSL* Handshake(int fd, const char* address, const ServerTlsSettings& settings) {
    SSL* ssl = nullptr;
    {
        // The lock covers reading g_context and SSL_new, which takes its own reference to the
        // context. The handshake runs outside it, so one slow server does not hold up other opens.
        std::lock_guard lock(g_tlsMutex);
        ssl = SSL_new(g_context);
    }
    if (ssl == nullptr)
        return nullptr;
    BIO* bio = NewSocketBio(fd);
    bool ok = bio != nullptr;
    if (ok) {
        // One BIO serves both directions and passes to the session here, so from now on SSL_free
        // releases it.
        SSL_set_bio(ssl, bio, bio);
        SSL_set_security_level(ssl, settings.securityLevel);
        // The default minimum 0x0303 equals TLS1_2_VERSION and selects kCipherList; a setting of
        // 0x0301 is lower and selects the list with the CBC ciphers added. Set per session,
        // because the context is configured once while settings may change between opens.
        ok = SSL_set_min_proto_version(ssl, settings.minProtocolVersion) == 1 &&
             SSL_set_cipher_list(ssl, settings.minProtocolVersion < TLS1_2_VERSION ? kOldVersionCipherList
                                                                                   : kCipherList) == 1;
    }
    if (ok && settings.checkServerName) {
        // Without a name, the certificate must carry the IP address that was dialled. With one, it
        // must match that host name, which is also sent to the server so that it can choose its
        // certificate. Turning the check off skips this comparison, but the chain must still
        // verify.
        if (settings.serverName.empty()) {
            ok = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), address) == 1;
        } else {
            ok = SSL_set1_host(ssl, settings.serverName.c_str()) == 1 &&
                 SSL_set_tlsext_host_name(ssl, settings.serverName.c_str()) == 1;
        }
    }
    const auto start = Clock::now();
    while (ok) {
        // On a non-blocking socket each call goes as far as it can, so it is repeated after every
        // wait until the handshake completes. The waits draw on one shared limit: with 6000 ms
        // allowed and 1500 ms used, the next lasts at most 4500 ms.
        const int r = SSL_connect(ssl);
        if (r == 1)
            return ssl;
        const int e = SSL_get_error(ssl, r);
        const int left = RemainingMs(start, settings.handshakeTimeoutMs);
        if (e == SSL_ERROR_WANT_READ)
            ok = left > 0 && WaitFor(fd, POLLIN, left) == 1;
        else if (e == SSL_ERROR_WANT_WRITE)
            ok = left > 0 && WaitFor(fd, POLLOUT, left) == 1;
        else
            ok = false;
    }
    SSL_free(ssl); // frees the BIO too; the socket stays open
    ERR_clear_error();
    return nullptr;
}

// The pause after the handshake, watching the session: under TLS 1.3 the server checks the
// client's certificate after the client has finished its part, so a refusal arrives as an alert
// just after SSL_connect succeeded. False when the server refused or closed the session.
bool SettlesWithin(SSL* ssl, int fd, int pauseMs) {
    const auto start = Clock::now();
    for (;;) {
        uint8_t b = 0;
        size_t n = 0;
        // Peeking makes OpenSSL process waiting records, an alert included, while leaving
        // application data in place for the first ServerTlsReceive.
        const int r = SSL_peek_ex(ssl, &b, 1, &n);
        if (r == 1)
            break; // the server is already talking
        const int e = SSL_get_error(ssl, r);
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE)
            return false;
        const int left = RemainingMs(start, pauseMs);
        if (left == 0)
            break;
        if (WaitFor(fd, e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, left) < 0)
            return false;
    }
    // Sleeps out the rest even when the server spoke early, so a successful open always takes the
    // full pause. Data after 30 ms of a 100 ms pause leaves about 70 ms to sleep.
    const int left = RemainingMs(start, pauseMs);
    if (left > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(left));
    return true;
}

SSL* SessionOf(int handle) {
    if (!IsHandleOfType(handle, TQ_HANDLE_SERVER))
        return nullptr;
    return static_cast<SSL*>(GetHandleRecord(handle)->tlsSession);
}

// Ends the session and the connection and frees the handle.
void TearDown(int handle) {
    TQHandleRecord* r = GetHandleRecord(handle);
    if (auto* ssl = static_cast<SSL*>(r->tlsSession)) {
        // Needs the socket still open, since it writes through the BIO; that is why the descriptor
        // is closed last.
        SSL_shutdown(ssl); // one close_notify, not waited for
        SSL_free(ssl);
        ERR_clear_error();
    }
    r->tlsSession = nullptr;
    if (r->fd >= 0)
        ::close(r->fd);
    r->fd = -1;
    FreeHandle(handle);
}

// Bytes waiting in the socket are parts of encrypted records. Dropping some would break the record
// sequence and with it the session, so a purge reports success and leaves them alone.
int PurgeNothing(int) {
    return 0;
}

int CloseServer(int handle) {
    return TQ_CloseServer(handle);
}

} // namespace

int TlsPasswordCallback(char* buffer, int size, int, void* userdata) {
    const auto* phrase = static_cast<const std::string*>(userdata);
    // A phrase that does not fit is refused rather than cut short, as a truncated one could not
    // decrypt the key. The copy has no terminator; the returned length tells OpenSSL where it
    // ends.
    if (buffer == nullptr || phrase == nullptr || size < 0 || phrase->size() > static_cast<size_t>(size))
        return 0;
    std::memcpy(buffer, phrase->data(), phrase->size());
    return static_cast<int>(phrase->size());
}

void* ServerTlsContext() {
    std::lock_guard lock(g_tlsMutex);
    return g_context;
}

uint64_t ServerTlsCredentialLoads() {
    std::lock_guard lock(g_tlsMutex);
    return g_credentialLoads;
}

void ResetServerTlsContext() {
    std::lock_guard lock(g_tlsMutex);
    // Freeing a null context does nothing, so a reset before the first open is harmless.
    // g_libraryStarted stays set, because OpenSSL's own initialisation is not undone.
    SSL_CTX_free(g_context);
    g_context = nullptr;
    g_credentialsLoaded = false;
    g_credentialLoads = 0;
}

void FillServerTransportOps(int type, TransportOps& ops) {
    if (type != TQ_HANDLE_SERVER)
        return;
    ops.receive = ServerTlsReceive;
    ops.send = ServerTlsSend;
    ops.purgeInput = PurgeNothing;
    ops.purgeOutput = PurgeNothing;
    ops.close = CloseServer;
}

int ServerTlsReceive(int handle, uint8_t* buffer, uint32_t length, int timeoutMs) {
    SSL* ssl = SessionOf(handle);
    if (ssl == nullptr)
        return -1;
    const int fd = GetHandleRecord(handle)->fd;
    uint32_t got = 0;
    const auto start = Clock::now(); // one deadline for the whole receive
    while (got < length) {
        const size_t want = length - got;
        size_t n = 0;
        // SSL_get_error also looks at the thread's error queue, so an entry left by earlier work
        // could make a plain want-read look like a failure.
        ERR_clear_error();
        // Read first and wait afterwards: OpenSSL may already hold decrypted bytes that poll on
        // the socket cannot see. One call returns at most one record's worth, so for 1000 bytes
        // sent as 600 and 400 the loop runs twice.
        const int r = SSL_read_ex(ssl, buffer + got, want, &n);
        if (r == 1) {
            got += static_cast<uint32_t>(n);
            continue;
        }
        const int e = SSL_get_error(ssl, r);
        const int left = RemainingMs(start, timeoutMs);
        // Stays -1 for errors other than the two want states, which ends the receive below. Bytes
        // gathered before such an error are not reported.
        int ready = -1;
        if (e == SSL_ERROR_WANT_READ)
            ready = left > 0 ? WaitFor(fd, POLLIN, left) : 0;
        else if (e == SSL_ERROR_WANT_WRITE)
            ready = left > 0 ? WaitFor(fd, POLLOUT, left) : 0;
        if (ready == 0)
            break; // nothing more within the time: what arrived so far
        if (ready < 0) {
            ERR_clear_error();
            return -1;
        }
    }
    return static_cast<int>(got);
}

int ServerTlsSend(int handle, const uint8_t* buffer, uint32_t length, int timeoutMs) {
    SSL* ssl = SessionOf(handle);
    if (ssl == nullptr)
        return -1;
    if (length == 0)
        return 0;
    const int fd = GetHandleRecord(handle)->fd;
    for (;;) {
        size_t n = 0;
        ERR_clear_error();
        // Partial writes are not enabled, so success means the whole buffer was taken. After a
        // wait OpenSSL requires the same data and length again, which is why the arguments never
        // change between rounds.
        const int r = SSL_write_ex(ssl, buffer, length, &n);
        if (r == 1)
            return static_cast<int>(n);
        const int e = SSL_get_error(ssl, r);
        int ready = -1;
        if (e == SSL_ERROR_WANT_WRITE)
            ready = WaitFor(fd, POLLOUT, timeoutMs);
        else if (e == SSL_ERROR_WANT_READ)
            ready = WaitFor(fd, POLLIN, timeoutMs);
        if (ready != 1) {
            ERR_clear_error();
            return -1;
        }
    }
}

extern "C" int TQ_OpenServer(const char* address, int port, int* handle) {
    if (handle == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    // One copy serves the whole open, so settings changed by another thread in the meantime cannot
    // mix with these.
    const ServerTlsSettings settings = GetServerTlsSettings();
    sockaddr_in peer{};
    // A bad address is remembered rather than returned at once: it ends in TQ_ERR_TCP_SOCKET like
    // a failed connect, and a full handle table is reported ahead of it.
    const bool addressOk = ParseAddress(address, port, &peer);
    const int h = AllocateHandle(TQ_HANDLE_SERVER);
    if (h < 0)
        return TQ_ERR_NO_FREE_HANDLE;
    const int fd = addressOk ? ConnectSocket(peer, settings.connectTimeoutMs) : -1;
    if (fd < 0) {
        FreeHandle(h);
        return TQ_ERR_TCP_SOCKET;
    }
    // Follows the connect, so an unreachable server is reported before any credential file is
    // read.
    const int rc = PrepareTls(settings);
    if (rc != TQ_OK) {
        ::close(fd);
        FreeHandle(h);
        return rc;
    }
    SSL* ssl = Handshake(fd, address, settings);
    if (ssl == nullptr) {
        ::close(fd);
        FreeHandle(h);
        return TQ_ERR_TLS_CONNECT;
    }
    if (!SettlesWithin(ssl, fd, kAfterOpenPauseMs)) {
        SSL_free(ssl);
        ERR_clear_error();
        ::close(fd);
        FreeHandle(h);
        return TQ_ERR_TLS_CONNECT;
    }
    // The record is filled in and *handle written only now, so a failed open leaves the caller's
    // variable untouched.
    TQHandleRecord* r = GetHandleRecord(h);
    r->fd = fd;
    r->peer = peer;
    r->tlsSession = ssl;
    *handle = h;
    return TQ_OK;
}

extern "C" int TQ_CloseServer(int handle) {
    if (!IsHandleOfType(handle, TQ_HANDLE_SERVER))
        return TQ_ERR_INVALID_HANDLE;
    // Tell the server the session ends; no reply is awaited and a failure changes nothing.
    TQ_SendSinglePacket(handle, kCloseCommand, 0, 0, 0, GetHandleRecord(handle)->defaultTimeout);
    // The close command travels through the TLS session, so it has to be sent before the session
    // is taken down.
    TearDown(handle);
    return TQ_OK;
}
