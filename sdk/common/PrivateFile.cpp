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

// Refuses (EINVAL) a name whose status already shows something other than a regular file, so
// that a device is not even opened; a link is left to the open, which follows or refuses it.
bool NotRegularAlready(int dirFd, const char* path) {
    struct stat st {};
    if (::fstatat(dirFd, path, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))
        return false;
    errno = EINVAL;
    return true;
}

// Keeps fd when it is a regular file (st gets its status) and switches it back to waiting
// reads and writes; else closes it and gives -1 with errno.
int KeepRegularFile(int fd, struct stat* st) {
    if (fd < 0)
        return -1;
    struct stat own {};
    struct stat* status = st != nullptr ? st : &own;
    const int error = ::fstat(fd, status) != 0 ? errno : !S_ISREG(status->st_mode) ? EINVAL : 0;
    if (error != 0) {
        ::close(fd);
        errno = error;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

} // namespace

int OpenRegularFileForReading(int dirFd, const char* path, bool followLinks, struct stat* st) {
    if (path == nullptr || path[0] == '\0') {
        errno = ENOENT;
        return -1;
    }
    if (NotRegularAlready(dirFd, path))
        return -1;
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
    return KeepRegularFile(::openat(dirFd, path, flags), st);
}

int OpenRegularFileForWriting(const char* path, bool truncate, mode_t mode) {
    if (path == nullptr || path[0] == '\0') {
        errno = ENOENT;
        return -1;
    }
    if (NotRegularAlready(AT_FDCWD, path))
        return -1;
    // Not O_TRUNC: what is found is emptied only once it is known to be a regular file.
    const int fd =
        KeepRegularFile(::open(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode), nullptr);
    if (fd >= 0 && truncate && ::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

std::FILE* OpenRegularFileStream(const char* path, const char* mode) {
    const std::string_view m = mode != nullptr ? mode : "";
    int fd = -1;
    if (m == "rb") {
        fd = OpenRegularFileForReading(AT_FDCWD, path, true, nullptr);
    } else if (m == "wb") {
        fd = OpenRegularFileForWriting(path, true);
    } else {
        errno = EINVAL;
        return nullptr;
    }
    if (fd < 0)
        return nullptr;
    std::FILE* f = ::fdopen(fd, mode);
    if (f == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return f;
}

PrivateFileStatus ReadPrivateFile(const std::string& path, size_t maxBytes, std::string& out) {
    // Without waiting: a FIFO or a device in the file's place is refused, never read from.
    struct stat st {};
    const int fd = OpenRegularFileForReading(AT_FDCWD, path.c_str(), false, &st);
    if (fd < 0)
        return errno == ELOOP || errno == EINVAL ? PrivateFileStatus::NotPrivate : PrivateFileStatus::Missing;
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0 || static_cast<uint64_t>(st.st_size) > maxBytes) {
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
