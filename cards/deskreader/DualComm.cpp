/*
 * Holds the one backend that the desktop card calls go through. CurrentDualComm falls back to a
 * stub whose calls all return 1, a failure, so callers need no null check.
 */
#include "DualComm.h"

namespace {

// Without a backend nothing opens, loads or authenticates.
class NoDualComm final : public DualComm {
  public:
    int DUAL_InitPort(int, int) override { return 1; }
    int DUAL_ClosePort(int) override { return 1; }
    int DUAL_AM_Loadkey(int, const std::uint8_t*) override { return 1; }
    int DUAL_AM_Req_Auth(int, const std::uint8_t*, std::uint8_t*) override { return 1; }
    int DUAL_AM_Read(int, const std::uint8_t*, std::uint8_t*) override { return 1; }
    int DUAL_AM_Write(int, const std::uint8_t*) override { return 1; }
};

std::shared_ptr<DualComm>& InstalledDualComm() {
    // Built at first use, so a backend can be installed even while other files' static objects are
    // being constructed.
    static std::shared_ptr<DualComm> backend;
    return backend;
}

} // namespace

DualComm& CurrentDualComm() {
    static NoDualComm none;
    const auto& backend = InstalledDualComm();
    return backend ? *backend : none;
}

bool HasDualCommBackend() { return InstalledDualComm() != nullptr; }

void SetDualCommBackend(std::shared_ptr<DualComm> backend) { InstalledDualComm() = std::move(backend); }
