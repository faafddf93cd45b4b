// Empties the virtual-terminal dispatch slots of the calls for the life of the object and puts
// back what they held. The virtual terminal fills its slots once per process (at the first
// USB-memory open), so a test that needs a slot empty, or fills it with a hook of its own, holds
// one of these: it then sees the same slots whatever ran before it, and leaves the process's
// slots as it found them.
//
//     EmptySlots<&TQ_EnrollUser, &TQ_GetUserDBInfo> slots;
//     VirtualTerminalSlot<&TQ_EnrollUser>::handler = &MyHook; // restored at the end of the scope
#pragma once

#include "terminal/VirtualTerminalHook.h"

#include <tuple>

template <auto... Calls> class EmptySlots {
  public:
    EmptySlots() : saved_{VirtualTerminalSlot<Calls>::handler...} {
        ((VirtualTerminalSlot<Calls>::handler = nullptr), ...);
    }
    ~EmptySlots() {
        std::apply([](auto... handlers) { ((VirtualTerminalSlot<Calls>::handler = handlers), ...); }, saved_);
    }
    EmptySlots(const EmptySlots&) = delete;
    EmptySlots& operator=(const EmptySlots&) = delete;

  private:
    std::tuple<decltype(Calls)...> saved_;
};
