#include "frame/DevicePaneHooks.h"

CDevicePaneHooks& DevicePaneHooks() {
    static CDevicePaneHooks hooks;
    return hooks;
}
