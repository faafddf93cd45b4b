#include "vt/VtDispatch.h"

#include <mutex>

void RegisterVtStoreHandlers() {}

void RegisterVirtualTerminalHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterVtStoreHandlers();
        RegisterVtLogHandlers();
    });
}
