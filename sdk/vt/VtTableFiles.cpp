/*
 * Replaces files of a virtual terminal and reduces the outcome to a few status codes, testing for
 * the folder first so that a missing one is told apart from a failed write.
 */
#include "vt/VtTableFiles.h"

#include "portavia_sdk.h"
#include "vt/VtFileStore.h"

namespace vt {
namespace {

bool FolderExists(const std::string& path) {
    // "a/b" tests "a", "/b" tests "/", and a bare "b" tests the current folder.
    const auto slash = path.find_last_of('/');
    return VtFolderExists(slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash));
}

} // namespace

int ReplaceVtFile(const std::string& path, const std::vector<uint8_t>& bytes, bool encrypted) {
    if (!FolderExists(path))
        return TQ_ERR_USBMEM_INVALID;
    const int rc = encrypted ? WriteEncryptedFile(path, bytes.data(), bytes.size())
                             : WritePlainFile(path, bytes.data(), bytes.size());
    return rc == TQ_OK ? TQ_OK : TQ_ERR_FILE_IO;
}

int TouchMarkerFile(const std::string& path) {
    return WritePlainFile(path, nullptr, 0) == TQ_OK ? TQ_OK : TQ_ERR_FILE_IO;
}

} // namespace vt
