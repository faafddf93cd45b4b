// Settings of the TLS link to the server program, and where its credentials come from.
//
// TLS settings (ServerTlsSettings): the lowest protocol version accepted, whether the server's
// certificate must name the address (or the name) the SDK connected to, OpenSSL's security level,
// and the time limits of the connect and the handshake. The defaults are TLS 1.2, check on, level
// 2 and 6000 ms; an older server program needs them lowered (TLS1_VERSION, check off, level 0).
//
// Credentials: the CA certificate that signed the server's certificate, the client certificate
// chain, its private key and the key's pass phrase. They are configuration, never data of the
// program, and come from one of:
//   - SetServerTlsCredentials (a program that keeps them elsewhere, and the tests), else
//   - a credentials file named by SetServerTlsConfigPath (the program's setting), else by the
//     environment variable PORTAVIA_SERVER_TLS. It holds lines "name = value" ('#' starts a
//     comment), each value the path of a file (relative paths are taken from the credentials
//     file's folder):
//         ca_file          = ca.pem        CA certificate(s), PEM
//         certificate_file = client.pem    client certificate, then its chain, PEM (may hold the key)
//         key_file         = client.pem    private key, PEM, may be encrypted (default: certificate_file)
//         pass_phrase_file = pass.txt      the key's pass phrase on the first line (optional)
//     The credentials file and every file it names must be regular files of the user running the
//     program that nobody else may read or write (mode 0600 or 0400), at most 1 MiB each.
// The texts are read into memory and handed to OpenSSL from there: nothing is written to disk,
// and no credential is logged or put into an error text. Safe to call from any thread.
#ifndef PORTAVIA_SDK_SERVER_SETTINGS_H
#define PORTAVIA_SDK_SERVER_SETTINGS_H

#include <cstdint>
#include <string>

constexpr const char* kServerTlsConfigEnvironmentVariable = "PORTAVIA_SERVER_TLS";
constexpr size_t kServerCredentialFileMax = 1u << 20;

struct ServerTlsSettings {
    int minProtocolVersion = 0x0303; // TLS1_2_VERSION; TLS1_VERSION (0x0301) for an old server
    bool checkServerName = true;     // the certificate must name serverName, or the address
    std::string serverName;          // name to check; empty: the address given to TQ_OpenServer
    int securityLevel = 2;           // OpenSSL security level of the context and each session
    int connectTimeoutMs = 6000;     // TCP connect
    int handshakeTimeoutMs = 6000;   // TLS handshake
    // Largest result TQ_SelectRecord allocates for (bytes); a larger announced size gives -106.
    uint32_t selectResultLimit = 64u << 20;
};

void SetServerTlsSettings(const ServerTlsSettings& settings);
ServerTlsSettings GetServerTlsSettings();
void ResetServerTlsSettings();

struct ServerTlsCredentials {
    std::string caPem;          // CA certificate(s)
    std::string certificatePem; // client certificate followed by its chain
    std::string keyPem;         // private key (empty: taken from certificatePem)
    std::string passPhrase;     // pass phrase of an encrypted key
};

enum class ServerCredentialStatus {
    Loaded,     // read (or given by the caller)
    NoPath,     // neither credentials given nor a credentials file named
    Missing,    // a file does not exist or cannot be read
    NotPrivate, // a file is not a regular file of this user, is open to others, or too large
    Malformed,  // a line of the credentials file is not "name = value", or a name is unknown
};

// Credentials given by the caller take the place of the credentials file until cleared.
void SetServerTlsCredentials(const ServerTlsCredentials& credentials);
void ClearServerTlsCredentials();

// The credentials file setting; an empty path falls back to the environment variable.
void SetServerTlsConfigPath(const std::string& path);
std::string ServerTlsConfigPath();

// The current credentials: the caller's, else those of the credentials file. On any status but
// Loaded, out is left empty.
ServerCredentialStatus LoadServerTlsCredentials(ServerTlsCredentials& out);

// Overwrites the texts before they are released.
void WipeServerTlsCredentials(ServerTlsCredentials& credentials);

#endif
