/*
 * Builds the two kinds of backend behind DualComm. One forwards the six calls to a simulated
 * reader, the other to function pointers looked up in a shared library. LoadDualCommLibrary checks
 * the path, opens the file, finds all six names and only then hands the handle to the adapter
 * object. Nothing here installs a backend; SetDualCommBackend does that.
 */
#include "DualCommBackends.h"

#include "DigentLibrary.h" // CheckLibraryPath: the loader rules every vendor library follows
#include "deskcard/SimDeskCard.h"

#include <dlfcn.h>

namespace {

class SimulatedDualComm final : public DualComm {
  public:
    explicit SimulatedDualComm(std::shared_ptr<deskcardsim::SimDeskReader> reader) : m_reader(std::move(reader)) {}
    int DUAL_InitPort(int port, int option) override { return m_reader->InitPort(port, option); }
    int DUAL_ClosePort(int port) override { return m_reader->ClosePort(port); }
    int DUAL_AM_Loadkey(int port, const std::uint8_t* record) override { return m_reader->LoadKey(port, record); }
    int DUAL_AM_Req_Auth(int port, const std::uint8_t* request, std::uint8_t* out) override {
        return m_reader->RequestAuth(port, request, out);
    }
    int DUAL_AM_Read(int port, const std::uint8_t* block, std::uint8_t* out) override {
        return m_reader->ReadBlock(port, block, out);
    }
    int DUAL_AM_Write(int port, const std::uint8_t* record) override { return m_reader->WriteBlock(port, record); }

  private:
    std::shared_ptr<deskcardsim::SimDeskReader> m_reader;
};

class LibraryDualComm final : public DualComm {
  public:
    LibraryDualComm(void* handle, DualInitPortFn init, DualClosePortFn close, DualLoadKeyFn load, DualReqAuthFn auth,
                    DualReadFn read, DualWriteFn write)
        : m_handle(handle), m_init(init), m_close(close), m_load(load), m_auth(auth), m_read(read), m_write(write) {}
    // The six function pointers lead into the library, so the handle stays open as long as this
    // object lives. Copying is deleted so that it is closed only once.
    ~LibraryDualComm() override { dlclose(m_handle); }
    LibraryDualComm(const LibraryDualComm&) = delete;
    LibraryDualComm& operator=(const LibraryDualComm&) = delete;

    int DUAL_InitPort(int port, int option) override { return m_init(port, option); }
    int DUAL_ClosePort(int port) override { return m_close(port); }
    int DUAL_AM_Loadkey(int port, const std::uint8_t* record) override { return m_load(port, record); }
    int DUAL_AM_Req_Auth(int port, const std::uint8_t* request, std::uint8_t* out) override {
        return m_auth(port, request, out);
    }
    int DUAL_AM_Read(int port, const std::uint8_t* block, std::uint8_t* out) override { return m_read(port, block, out); }
    int DUAL_AM_Write(int port, const std::uint8_t* record) override { return m_write(port, record); }

  private:
    void* m_handle;
    DualInitPortFn m_init;
    DualClosePortFn m_close;
    DualLoadKeyFn m_load;
    DualReqAuthFn m_auth;
    DualReadFn m_read;
    DualWriteFn m_write;
};

// dlsym looks up the name alone and gives null when it is absent. The prototype is not checked, so
// Fn has to match what the library exports under that name.
template <typename Fn>
Fn DualSymbol(void* handle, const char* name) {
    return reinterpret_cast<Fn>(dlsym(handle, name));
}

} // namespace

std::shared_ptr<DualComm> MakeSimulatedDualComm(std::shared_ptr<deskcardsim::SimDeskReader> reader) {
    return std::make_shared<SimulatedDualComm>(std::move(reader));
}

std::shared_ptr<DualComm> MakeFolderDualComm(const std::string& folder) {
    auto reader = std::make_shared<deskcardsim::SimDeskReader>();
    // The folder is set before the move, which leaves the local pointer empty.
    reader->UseFolder(folder);
    return MakeSimulatedDualComm(std::move(reader));
}

std::shared_ptr<DualComm> LoadDualCommLibrary(const std::string& path, std::string* why) {
    // Ends each failed path the same way: the reason goes to `why` when the caller gave one, and
    // null is returned. On success `why` stays as it was.
    const auto refuse = [why](const char* reason) -> std::shared_ptr<DualComm> {
        if (why != nullptr) {
            *why = reason;
        }
        return nullptr;
    };
    // The path is judged before dlopen, because loading a library already runs its initialisers.
    switch (CheckLibraryPath(path)) {
    case LibraryPathCheck::kLibraryUsable:
        break;
    case LibraryPathCheck::kNotAbsolute:
        return refuse("the path is not absolute");
    case LibraryPathCheck::kWritableByOthers:
        return refuse("the library or its folder is writable by others");
    case LibraryPathCheck::kNotRegularFile:
        return refuse("not a regular file");
    case LibraryPathCheck::kMissing:
        return refuse("no such file");
    }
    // RTLD_NOW resolves the library's undefined functions here, so a missing dependency shows up
    // at load and not in a later reader call. RTLD_LOCAL keeps its symbols from libraries loaded
    // afterwards.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return refuse("the library does not load");
    }
    auto init = DualSymbol<DualInitPortFn>(handle, "DUAL_InitPort");
    auto close = DualSymbol<DualClosePortFn>(handle, "DUAL_ClosePort");
    auto load = DualSymbol<DualLoadKeyFn>(handle, "DUAL_AM_Loadkey");
    auto auth = DualSymbol<DualReqAuthFn>(handle, "DUAL_AM_Req_Auth");
    auto read = DualSymbol<DualReadFn>(handle, "DUAL_AM_Read");
    auto write = DualSymbol<DualWriteFn>(handle, "DUAL_AM_Write");
    if (init == nullptr || close == nullptr || load == nullptr || auth == nullptr || read == nullptr || write == nullptr) {
        // No object owns the handle yet, so without this call the library would stay loaded.
        dlclose(handle);
        return refuse("a reader call is missing from the library");
    }
    return std::make_shared<LibraryDualComm>(handle, init, close, load, auth, read, write);
}
