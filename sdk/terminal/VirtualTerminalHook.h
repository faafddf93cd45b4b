// The one hook through which a terminal call reaches the USB-memory virtual terminal.
//
// A TQ_ call that the virtual terminal serves checks the handle's type and, for a USB-memory
// handle (type 5), hands its own arguments on unchanged:
//
//     if (IsHandleOfType(handle, TQ_HANDLE_USB_MEMORY))
//         return CallVirtualTerminal<&TQ_GetTime>(handle, timeOut);
//
// Each exported call has its own slot, typed with the call's own signature, so no shared list
// has to be kept: the virtual terminal fills the slots it serves at start-up with
//
//     VirtualTerminalSlot<&TQ_GetTime>::handler = &VtGetTime;
//
// A slot left empty answers -303 (not available on this transport).
#ifndef PORTAVIA_SDK_VIRTUAL_TERMINAL_HOOK_H
#define PORTAVIA_SDK_VIRTUAL_TERMINAL_HOOK_H

#include "portavia_sdk.h"

#include <utility>

template <auto Call>
struct VirtualTerminalSlot {
    static inline decltype(Call) handler = nullptr;
};

template <auto Call, typename... Args>
int CallVirtualTerminal(Args&&... args) {
    auto handler = VirtualTerminalSlot<Call>::handler;
    if (handler == nullptr) {
        return TQ_ERR_NOT_SUPPORTED;
    }
    return handler(std::forward<Args>(args)...);
}

#endif
