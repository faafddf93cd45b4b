// The module's system parameters and the SDK's cache of the 37 known ones.
#pragma once

#include <cstddef>

namespace mq {

// Parameter ids that the SDK itself interprets.
enum SysParam : int {
    kParamEnrolMode = 101,
    kParamModuleId = 109,
    kParamIdentity = 110,
    kParamOldTypeProbe = 114,
    kParamTemplateCount = 115,
    kParamTemplateCapacity = 116,
    kParamUserDbGuard = 117,
    kParamAsciiMode = 118,
    kParamNetworkMode = 131,
};

// The cached ids, in table order (configuration files list parameters in this order).
extern const int kSysParamIds[37];
constexpr size_t kSysParamCount = 37;

// Reads or writes a parameter on the module, bypassing the cache. The write applies the link
// side effects of parameters 118, 131 and 109 when the module accepts it.
int ReadSysParameter(int id, int* value);
int WriteSysParameter(int id, int value);

} // namespace mq
