/*
 * Keeps the TLS settings and the sources of the credentials for the whole process, behind one
 * mutex, and hands them out as copies. A load prefers credentials given by the caller; otherwise
 * it finds the path of the credentials file, parses it and reads the files it names. Credential
 * texts are overwritten when they are replaced, cleared or dropped after a failed read.
 */
#include "server/ServerSettings.h"

#include "common/PrivateFile.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>

namespace {

std::mutex g_mutex;
ServerTlsSettings g_settings;
std::string g_configPath;
// Optional, so that "none given" differs from credentials whose texts are empty; the latter still
// take the place of the file.
std::optional<ServerTlsCredentials> g_callerCredentials;

// A plain memset on memory about to be released may be optimised away; OPENSSL_cleanse is not.
void Wipe(std::string& s) {
    if (!s.empty())
        OPENSSL_cleanse(s.data(), s.size());
    s.clear();
}

// One credential file, read whole: Loaded, Missing or NotPrivate.
ServerCredentialStatus ReadCredentialFile(const std::string& path, std::string& out) {
    switch (ReadPrivateFile(path, kServerCredentialFileMax, out)) {
    case PrivateFileStatus::Loaded:
        return ServerCredentialStatus::Loaded;
    case PrivateFileStatus::Missing:
        return ServerCredentialStatus::Missing;
    case PrivateFileStatus::NotPrivate:
        break;
    }
    return ServerCredentialStatus::NotPrivate;
}

std::string Resolve(const std::string& configPath, std::string_view value) {
    if (!value.empty() && value.front() == '/')
        return std::string(value);
    const size_t slash = configPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : configPath.substr(0, slash);
    return folder + "/" + std::string(value);
}

struct CredentialPaths {
    std::string ca, certificate, key, passPhrase;
};

bool ParseConfig(const std::string& configPath, std::string_view text, CredentialPaths& paths) {
    const bool ok = ForEachSettingLine(text, [&](std::string_view name, std::string_view value) {
        if (value.empty())
            return false;
        std::string* target = nullptr;
        if (name == "ca_file")
            target = &paths.ca;
        else if (name == "certificate_file")
            target = &paths.certificate;
        else if (name == "key_file")
            target = &paths.key;
        else if (name == "pass_phrase_file")
            target = &paths.passPhrase;
        else
            return false;
        // Resolve never returns an empty path, so a filled target means the name has appeared
        // before; a repeated setting is refused rather than overriding the first.
        if (!target->empty())
            return false;
        *target = Resolve(configPath, value);
        return true;
    });
    // The key and pass phrase files may be left out; the CA and the client certificate may not.
    return ok && !paths.ca.empty() && !paths.certificate.empty();
}

ServerCredentialStatus ReadCredentialFiles(const std::string& configPath, ServerTlsCredentials& out) {
    std::string config;
    ServerCredentialStatus s = ReadCredentialFile(configPath, config);
    if (s != ServerCredentialStatus::Loaded)
        return s;
    CredentialPaths paths;
    const bool ok = ParseConfig(configPath, config, paths);
    Wipe(config);
    if (!ok)
        return ServerCredentialStatus::Malformed;
    ServerTlsCredentials c;
    // Evaluation stops at the first file that fails, so s holds that file's status. The texts
    // gather in a local object and reach out only when all were read.
    if ((s = ReadCredentialFile(paths.ca, c.caPem)) != ServerCredentialStatus::Loaded ||
        (s = ReadCredentialFile(paths.certificate, c.certificatePem)) != ServerCredentialStatus::Loaded ||
        (!paths.key.empty() &&
         (s = ReadCredentialFile(paths.key, c.keyPem)) != ServerCredentialStatus::Loaded) ||
        (!paths.passPhrase.empty() &&
         (s = ReadCredentialFile(paths.passPhrase, c.passPhrase)) != ServerCredentialStatus::Loaded)) {
        WipeServerTlsCredentials(c);
        return s;
    }
    // The pass phrase is the first line of its file.
    const size_t lineEnd = c.passPhrase.find_first_of("\r\n");
    // For "secret\r\n" the line ends at 6: two bytes are overwritten and the length becomes 6. The
    // overwrite comes first, because resize leaves the old bytes in the buffer.
    if (lineEnd != std::string::npos) {
        OPENSSL_cleanse(c.passPhrase.data() + lineEnd, c.passPhrase.size() - lineEnd);
        c.passPhrase.resize(lineEnd);
    }
    out = std::move(c);
    return ServerCredentialStatus::Loaded;
}

} // namespace

void SetServerTlsSettings(const ServerTlsSettings& settings) {
    std::lock_guard lock(g_mutex);
    g_settings = settings;
}

ServerTlsSettings GetServerTlsSettings() {
    std::lock_guard lock(g_mutex);
    return g_settings;
}

void ResetServerTlsSettings() {
    SetServerTlsSettings(ServerTlsSettings{});
}

void SetServerTlsCredentials(const ServerTlsCredentials& credentials) {
    std::lock_guard lock(g_mutex);
    // The old texts are overwritten before the assignment, which may release their memory.
    if (g_callerCredentials)
        WipeServerTlsCredentials(*g_callerCredentials);
    g_callerCredentials = credentials;
}

void ClearServerTlsCredentials() {
    std::lock_guard lock(g_mutex);
    if (g_callerCredentials)
        WipeServerTlsCredentials(*g_callerCredentials);
    g_callerCredentials.reset();
}

void SetServerTlsConfigPath(const std::string& path) {
    std::lock_guard lock(g_mutex);
    g_configPath = path;
}

std::string ServerTlsConfigPath() {
    {
        std::lock_guard lock(g_mutex);
        if (!g_configPath.empty())
            return g_configPath;
    }
    const char* env = std::getenv(kServerTlsConfigEnvironmentVariable);
    return env ? std::string(env) : std::string();
}

ServerCredentialStatus LoadServerTlsCredentials(ServerTlsCredentials& out) {
    WipeServerTlsCredentials(out);
    {
        std::lock_guard lock(g_mutex);
        if (g_callerCredentials) {
            out = *g_callerCredentials;
            return ServerCredentialStatus::Loaded;
        }
    }
    // ServerTlsConfigPath locks g_mutex itself and the mutex is not recursive, so the block above
    // must have released it by now.
    const std::string path = ServerTlsConfigPath();
    if (path.empty())
        return ServerCredentialStatus::NoPath;
    return ReadCredentialFiles(path, out);
}

void WipeServerTlsCredentials(ServerTlsCredentials& c) {
    Wipe(c.caPem);
    Wipe(c.certificatePem);
    Wipe(c.keyPem);
    Wipe(c.passPhrase);
}
