/*
 * Checks a library path, loads the library and wraps its C entry points as a DigentApi.
 * LoadDigentLibrary refuses the path unless CheckLibraryPath approves it, then hands the dlopen
 * handle to a LoadedLibrary, which looks up each function once. Callers hold the object by shared
 * pointer, and its destructor closes the handle when the last one lets go.
 */
#include "DigentLibrary.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace {

using OpenFn = int (*)(int);
using CloseFn = void (*)(int);
using GetSerialFn = int (*)(int, char*);
using CaptureFn = int (*)(int, int, unsigned char*);

// Owns the dlopen handle, so the function pointers must not be used after this object is gone. A
// symbol that dlsym does not find stays null, and calling it here gives the failure value instead.
class LoadedLibrary : public DigentApi {
  public:
    explicit LoadedLibrary(void* handle) : handle_(handle) {
        open_ = reinterpret_cast<OpenFn>(dlsym(handle_, "DFP_Open"));
        close_ = reinterpret_cast<CloseFn>(dlsym(handle_, "DFP_Close"));
        getSerial_ = reinterpret_cast<GetSerialFn>(dlsym(handle_, "DFP_GetSerial"));
        capture_ = reinterpret_cast<CaptureFn>(dlsym(handle_, "DFP_CaptureImage"));
    }
    ~LoadedLibrary() override { dlclose(handle_); }
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    // Both are needed, since a handle opened without a way to close it would stay open.
    bool CanOpen() const override { return open_ != nullptr && close_ != nullptr; }
    bool CanGetSerial() const override { return getSerial_ != nullptr; }
    bool CanCapture() const override { return capture_ != nullptr; }
    int Open(int index) override { return open_ != nullptr ? open_(index) : -1; }
    void Close(int handle) override {
        if (close_ != nullptr) {
            close_(handle);
        }
    }
    int GetSerial(int handle, char* buffer) override {
        return getSerial_ != nullptr ? getSerial_(handle, buffer) : 0;
    }
    int CaptureImage(int handle, int brightness, uint8_t* image) override {
        return capture_ != nullptr ? capture_(handle, brightness, image) : 0;
    }

  private:
    void* handle_;
    OpenFn open_ = nullptr;
    CloseFn close_ = nullptr;
    GetSerialFn getSerial_ = nullptr;
    CaptureFn capture_ = nullptr;
};

// True for group or world write permission, or an owner who is neither root nor the effective
// user: mode 0775 fails by its group bit, 0755 passes when root owns it.
bool WritableByOthers(const struct stat& st) {
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (st.st_uid != 0 && st.st_uid != geteuid());
}

} // namespace

LibraryPathCheck CheckLibraryPath(const std::string& path) {
    if (path.empty() || path[0] != '/') {
        return LibraryPathCheck::kNotAbsolute;
    }
    struct stat file {};
    if (stat(path.c_str(), &file) != 0) {
        return LibraryPathCheck::kMissing;
    }
    if (!S_ISREG(file.st_mode)) {
        return LibraryPathCheck::kNotRegularFile;
    }
    // For /opt/x/a.so this is /opt/x; for /a.so the last slash is at 0, and one character is kept
    // so that the folder is the root and not empty.
    const std::string folder = path.substr(0, path.find_last_of('/') == 0 ? 1 : path.find_last_of('/'));
    struct stat dir {};
    if (stat(folder.c_str(), &dir) != 0) {
        return LibraryPathCheck::kMissing;
    }
    if (WritableByOthers(file) || WritableByOthers(dir)) {
        return LibraryPathCheck::kWritableByOthers;
    }
    return LibraryPathCheck::kLibraryUsable;
}

std::shared_ptr<DigentApi> LoadDigentLibrary(const std::string& path) {
    if (path.empty()) {
        return nullptr;
    }
    const LibraryPathCheck check = CheckLibraryPath(path);
    if (check != LibraryPathCheck::kLibraryUsable) {
        std::fprintf(stderr, "scanner library %s not loaded: %s\n", path.c_str(),
                     check == LibraryPathCheck::kNotAbsolute        ? "the path is not absolute"
                     : check == LibraryPathCheck::kWritableByOthers ? "it or its folder is writable by others"
                                                                    : "no such file");
        return nullptr;
    }
    // RTLD_NOW makes an unresolved function fail here and not in the middle of a capture.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return nullptr;
    }
    return std::make_shared<LoadedLibrary>(handle);
}
