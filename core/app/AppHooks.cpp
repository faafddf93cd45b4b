/*
 * Creates the hook set on first use, with each hook unset.
 */
#include "core/app/AppHooks.h"

CAppFrameHooks& AppFrameHooks() {
    static CAppFrameHooks hooks;
    return hooks;
}
