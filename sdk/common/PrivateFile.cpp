#include "common/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <cerrno>
#include <cstdint>

namespace {

void Wipe(std::string& s) {
    if (!s.empty())
        OPENSSL_cleanse(s.data(), s.size());
    s.clear();
}

} // namespace

PrivateFileStatus ReadPrivateFile(const std::string& path, size_t maxBytes, std::string& out) {
    // Without waiting: a FIFO or a device in the file's place is refused below, never read from.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return errno == ELOOP ? PrivateFileStatus::NotPrivate : PrivateFileStatus::Missing;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return PrivateFileStatus::Missing;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0 ||
        static_cast<uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return PrivateFileStatus::NotPrivate;
    }
    std::string text(static_cast<size_t>(st.st_size) + 1, '\0');
    size_t used = 0;
    for (;;) {
        if (used == text.size()) { // grew while being read: refuse rather than cut it short
            ::close(fd);
            Wipe(text);
            return PrivateFileStatus::NotPrivate;
        }
        const ssize_t n = ::read(fd, text.data() + used, text.size() - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            Wipe(text);
            return PrivateFileStatus::Missing;
        }
        if (n == 0)
            break;
        used += static_cast<size_t>(n);
    }
    ::close(fd);
    OPENSSL_cleanse(text.data() + used, text.size() - used);
    text.resize(used);
    Wipe(out);
    out.swap(text);
    return PrivateFileStatus::Loaded;
}

std::string_view TrimSettingText(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool ForEachSettingLine(std::string_view text,
                        const std::function<bool(std::string_view name, std::string_view value)>& onLine) {
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        const size_t hash = line.find('#');
        if (hash != std::string_view::npos)
            line = line.substr(0, hash);
        line = TrimSettingText(line);
        if (line.empty())
            continue;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            return false;
        if (!onLine(TrimSettingText(line.substr(0, eq)), TrimSettingText(line.substr(eq + 1))))
            return false;
    }
    return true;
}
