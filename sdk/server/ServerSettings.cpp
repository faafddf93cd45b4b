#include "server/ServerSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>

namespace {

std::mutex g_mutex;
ServerTlsSettings g_settings;
std::string g_configPath;
std::optional<ServerTlsCredentials> g_callerCredentials;

void Wipe(std::string& s) {
    if (!s.empty())
        OPENSSL_cleanse(s.data(), s.size());
    s.clear();
}

// Reads a private file whole. Loaded, Missing or NotPrivate.
ServerCredentialStatus ReadPrivateFile(const std::string& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == ELOOP ? ServerCredentialStatus::NotPrivate : ServerCredentialStatus::Missing;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return ServerCredentialStatus::Missing;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0 ||
        static_cast<uint64_t>(st.st_size) > kServerCredentialFileMax) {
        ::close(fd);
        return ServerCredentialStatus::NotPrivate;
    }
    std::string text(static_cast<size_t>(st.st_size) + 1, '\0');
    size_t used = 0;
    for (;;) {
        if (used == text.size()) { // grew while being read: refuse rather than cut it short
            ::close(fd);
            Wipe(text);
            return ServerCredentialStatus::NotPrivate;
        }
        const ssize_t n = ::read(fd, text.data() + used, text.size() - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            Wipe(text);
            return ServerCredentialStatus::Missing;
        }
        if (n == 0)
            break;
        used += static_cast<size_t>(n);
    }
    ::close(fd);
    text.resize(used);
    out.swap(text);
    Wipe(text);
    return ServerCredentialStatus::Loaded;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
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
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        const size_t hash = line.find('#');
        if (hash != std::string_view::npos)
            line = line.substr(0, hash);
        line = Trim(line);
        if (line.empty())
            continue;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            return false;
        const std::string_view name = Trim(line.substr(0, eq));
        const std::string_view value = Trim(line.substr(eq + 1));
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
        if (!target->empty())
            return false;
        *target = Resolve(configPath, value);
    }
    return !paths.ca.empty() && !paths.certificate.empty();
}

ServerCredentialStatus ReadCredentialFiles(const std::string& configPath, ServerTlsCredentials& out) {
    std::string config;
    ServerCredentialStatus s = ReadPrivateFile(configPath, config);
    if (s != ServerCredentialStatus::Loaded)
        return s;
    CredentialPaths paths;
    const bool ok = ParseConfig(configPath, config, paths);
    Wipe(config);
    if (!ok)
        return ServerCredentialStatus::Malformed;
    ServerTlsCredentials c;
    if ((s = ReadPrivateFile(paths.ca, c.caPem)) != ServerCredentialStatus::Loaded ||
        (s = ReadPrivateFile(paths.certificate, c.certificatePem)) != ServerCredentialStatus::Loaded ||
        (!paths.key.empty() &&
         (s = ReadPrivateFile(paths.key, c.keyPem)) != ServerCredentialStatus::Loaded) ||
        (!paths.passPhrase.empty() &&
         (s = ReadPrivateFile(paths.passPhrase, c.passPhrase)) != ServerCredentialStatus::Loaded)) {
        WipeServerTlsCredentials(c);
        return s;
    }
    // The pass phrase is the first line of its file.
    const size_t lineEnd = c.passPhrase.find_first_of("\r\n");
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
