/*
 * Serves module parameters through a process-wide cache with one slot per id of the table. The
 * exported get and set calls turn the id into a slot index, answer from the slot when they can,
 * and otherwise talk to the module and store the outcome, a kNotFound answer included. The calls
 * for several parameters loop over the single ones. A slot keeps its content until a module
 * exchange replaces it or MQ_InitSysParameter empties it, so that call is needed before values of
 * another module can be read.
 */
#include "module/ModuleSysParam.h"

#include "module/ModuleLink.h"
#include "module/ModulePacket.h"
#include "module/ModuleStatus.h"
#include "portavia_sdk.h"

namespace mq {

// The position of an id here is also its index in g_cache. The order is not numeric (100 follows
// 138), so IndexOf has to search linearly.
const int kSysParamIds[37] = {98,  101, 102, 103, 104, 108, 109, 110, 111, 113, 114, 115, 116,
                              117, 118, 119, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137,
                              138, 100, 120, 144, 145, 146, 147, 148, 150, 151, 152};

namespace {

constexpr int kReadCommand = 3;
constexpr int kWriteCommand = 1;
constexpr int kSaveCommand = 2;
constexpr int kSaveTimeoutMs = 10000;

// "Not read" and "not supported" are states of their own, so that any 32-bit value can be cached.
enum class Slot { NotRead, Value, Unsupported };

struct Entry {
    Slot slot = Slot::NotRead;
    int value = 0;
};

Entry g_cache[kSysParamCount];

int IndexOf(int id) {
    for (size_t i = 0; i < kSysParamCount; ++i) {
        if (kSysParamIds[i] == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Template count and capacity change with every enrolment: always asked for.
bool Volatile(int id) {
    return id == kParamTemplateCount || id == kParamTemplateCapacity;
}

} // namespace

int ReadSysParameter(int id, int* value) {
    int size = 0;
    int r = SimpleCommand(kReadCommand, 0, 0, id, nullptr, &size);
    if (r == 0 && value) {
        *value = size;
    }
    return r;
}

int WriteSysParameter(int id, int value) {
    int param = 0;
    int size = value;
    // The id travels in the one-byte flag field and the value in the size field; the largest id of
    // the table, 152, still fits.
    uint8_t flag = static_cast<uint8_t>(id);
    // A module whose id is being changed may already answer with the new one.
    int r = Exchange(kWriteCommand, &param, &size, &flag, static_cast<unsigned>(Link().genericTimeout),
                     id == kParamModuleId ? value : -1);
    if (r != 0) {
        return r;
    }
    if (flag != kFlagSuccess) {
        return ErrorCodeFromFlag(flag);
    }
    // Link state changes after the module has accepted the write, so the exchange above still runs
    // in the old mode.
    MqLinkState& L = Link();
    if (id == kParamAsciiMode) {
        // The value is an ASCII digit: '1' is 0x31 and becomes 1.
        MQ_SetAsciiMode(value - 0x30);
    } else if (id == kParamNetworkMode) {
        L.packetKind = value == '0' ? 0 : 1;
    } else if (id == kParamModuleId) {
        L.moduleId = value;
    }
    return 0;
}

} // namespace mq

using namespace mq;

extern "C" {

int MQ_InitSysParameter(void) {
    for (auto& e : g_cache) {
        e = Entry{};
    }
    return 0;
}

int MQ_GetSysParameter(int id, int* value) {
    int i = IndexOf(id);
    if (i < 0) {
        return kBadArgument;
    }
    Entry& e = g_cache[i];
    if (!Volatile(id)) {
        if (e.slot == Slot::Unsupported) {
            if (value) {
                *value = -1;
            }
            return kNotFound;
        }
        if (e.slot == Slot::Value) {
            if (value) {
                *value = e.value;
            }
            return 0;
        }
    }
    int v = 0;
    int r = ReadSysParameter(id, &v);
    // Results other than success and kNotFound leave the slot as it was, so a passing link error
    // is not cached and the next call asks again.
    if (r == 0) {
        e = Entry{Slot::Value, v};
        if (value) {
            *value = v;
        }
    } else if (r == kNotFound) {
        e = Entry{Slot::Unsupported, 0};
        if (value) {
            *value = -1;
        }
    }
    return r;
}

int MQ_SetSysParameter(int id, int value) {
    int i = IndexOf(id);
    if (i < 0) {
        return kBadArgument;
    }
    Entry& e = g_cache[i];
    if (!Volatile(id)) {
        if (e.slot == Slot::Unsupported) {
            return kNotFound;
        }
        // An unchanged value costs no exchange, and the link side effects of WriteSysParameter are
        // not repeated either.
        if (e.slot == Slot::Value && e.value == value) {
            return 0;
        }
    }
    int r = WriteSysParameter(id, value);
    if (r == 0) {
        e = Entry{Slot::Value, value};
    } else if (r == kNotFound) {
        e = Entry{Slot::Unsupported, 0};
    }
    return r;
}

int MQ_GetMultiSysParameter(int count, const int* ids, int* values) {
    if (count > 0 && (ids == nullptr || values == nullptr)) {
        return kBadArgument;
    }
    // An id outside the table ends the loop with kBadArgument; values read before it stay in the
    // caller's array.
    for (int i = 0; i < count; ++i) {
        int r = MQ_GetSysParameter(ids[i], &values[i]);
        if (r == kNotFound) {
            values[i] = -1;
        } else if (r != 0) {
            return r;
        }
    }
    return 0;
}

int MQ_SetMultiSysParameter(int count, const int* ids, const int* values) {
    if (count > 0 && (ids == nullptr || values == nullptr)) {
        return kBadArgument;
    }
    for (int i = 0; i < count; ++i) {
        int r = MQ_SetSysParameter(ids[i], values[i]);
        // Parameters the module lacks are skipped so that the rest still get written; for 103,
        // kUnsupported is tolerated as well.
        if (r != 0 && r != kNotFound && !(r == kUnsupported && ids[i] == 103)) {
            return r;
        }
    }
    return 0;
}

int MQ_Save(void) {
    ScopedGenericTimeout raised(kSaveTimeoutMs);
    return SimpleCommand(kSaveCommand);
}

} // extern "C"
