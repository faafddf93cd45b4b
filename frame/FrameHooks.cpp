/*
 * Holds the program's one hook table, created empty on first call.
 */
#include "frame/FrameHooks.h"

CFrameHooks& FrameHooks() {
    static CFrameHooks hooks;
    return hooks;
}
