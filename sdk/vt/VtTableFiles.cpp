#include "vt/VtTableFiles.h"

#include "cipher/SdkCipher.h"
#include "portavia_sdk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace vt {
namespace {

bool WriteAll(int fd, const uint8_t* data, size_t length) {
    while (length > 0) {
        const ssize_t done = ::write(fd, data, length);
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += done;
        length -= static_cast<size_t>(done);
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

} // namespace

std::string TableFilePath(const std::string& vtFolder, const char* relative) {
    std::string path = vtFolder;
    if (path.empty() || path.back() != '/')
        path += '/';
    for (const char* c = relative; *c != '\0'; ++c)
        path += *c == '\\' ? '/' : *c;
    return path;
}

int ReadEncryptedTableFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>& plain) {
    plain.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return TQ_ERR_USBMEM_INVALID;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return TQ_ERR_USBMEM_INVALID;
    }
    std::vector<uint8_t> cipher(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < cipher.size()) {
        const ssize_t n = ::read(fd, cipher.data() + got, cipher.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    cipher.resize(got);
    plain.assign(RoundUpToCipherBlock(static_cast<uint32_t>(got), 16), 0);
    if (got > 0 && DecryptWithBuiltInKey(cipher.data(), plain.data(), static_cast<uint32_t>(got),
                                         static_cast<uint32_t>(plain.size())) < 0)
        return TQ_ERR_USBMEM_INVALID;
    return TQ_OK;
}

int ReplaceTableFile(const std::string& path, const std::vector<uint8_t>& bytes, bool encrypted) {
    std::vector<uint8_t> stored;
    if (encrypted) {
        stored.assign(RoundUpToCipherBlock(static_cast<uint32_t>(bytes.size()), 16), 0);
        if (!bytes.empty() &&
            EncryptWithBuiltInKey(bytes.data(), stored.data(), static_cast<uint32_t>(bytes.size()),
                                  static_cast<uint32_t>(stored.size())) < 0)
            return TQ_ERR_FILE_IO;
    }
    const std::vector<uint8_t>& out = encrypted ? stored : bytes;

    const std::string folder = FolderOf(path);
    std::string temp = folder + "/.tq_new_XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return TQ_ERR_USBMEM_INVALID;
    ::fchmod(fd, 0644); // as a file the terminal wrote
    const bool written = WriteAll(fd, out.data(), out.size()) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return TQ_ERR_FILE_IO;
    }
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return TQ_OK;
}

int TouchMarkerFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return TQ_ERR_FILE_IO;
    return ::close(fd) == 0 ? TQ_OK : TQ_ERR_FILE_IO;
}

} // namespace vt
