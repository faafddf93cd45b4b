/*
 * Drives the module's inputs, outputs, output events and GPIO ports, and keeps a host-side cache
 * of output-event assignments. Simple settings are one SimpleCommand each, while list and GPIO
 * reads also take a raw block that follows the reply. Output events pass through g_cache: a set
 * that matches the cached values sends nothing, a get asks the module only on a miss, and entries
 * change only after the module accepted the command. The cache is not keyed by module and has no
 * lock, so MQ_InitIO has to run when another module is connected.
 */
#include "module/ModuleIo.h"

#include "module/ModuleLink.h"
#include "module/ModulePacket.h"
#include "module/ModuleStatus.h"
#include "module/ModuleWiegand.h"

namespace mq {

namespace {

constexpr int kCmdGpioRead = 54;
// Serves both to configure a port, with a block of entries, and to disable it, with neither mode
// nor block.
constexpr int kCmdGpioWrite = 55;
constexpr int kCmdGpioClear = 56;
constexpr int kCmdGpioDefault = 57;
constexpr int kCmdSetInputFunction = 71;
constexpr int kCmdGetInputFunction = 72;
constexpr int kCmdGetInputStatus = 73;
constexpr int kCmdSetOutputEvent = 74;
constexpr int kCmdGetOutputEvent = 75;
constexpr int kCmdOutputEventList = 76;
constexpr int kCmdSetOutputStatus = 77;

// Each Wiegand constant is the first of two neighbouring ports: 2 and 3 for input, 4 and 5 for
// output. The disable functions rely on this by adding 1.
constexpr int kWiegandInputPort = 2;
constexpr int kWiegandOutputPort = 4;

// At most one entry in use exists per output and event, because Remember searches before it takes
// a free slot. A released entry keeps its old values, so inUse must be checked before anything
// else is believed.
OutputEventEntry g_cache[kOutputEventCacheSize];

bool SameValues(const MQOutputEventValues& a, const MQOutputEventValues& b) {
    return a.value0 == b.value0 && a.value1 == b.value1 && a.value2 == b.value2 && a.value3 == b.value3;
}

// Values as the module keeps them: value1 travels in 8 bits.
MQOutputEventValues Travelled(const MQOutputEventValues& v) {
    // Example: value1 0x1234 becomes 0x34. Without this step a set with a wide value1 would never
    // equal the entry read back from the module, and the command would be sent again on each call.
    MQOutputEventValues t = v;
    t.value1 = static_cast<uint16_t>(v.value1 & 0xFF);
    return t;
}

// The event is compared in 8 bits, just as PackOutputEvent sends it: event 0x105 finds the entry
// of event 0x05.
OutputEventEntry* FindEntry(int output, int event) {
    for (auto& e : g_cache) {
        if (e.inUse && e.output == static_cast<uint8_t>(output) && e.event == static_cast<uint8_t>(event)) {
            return &e;
        }
    }
    return nullptr;
}

// Overwrites the entry of this output and event, or else takes the first free one. With a full
// cache the assignment still holds in the module; later gets simply ask for it each time.
void Remember(int output, int event, const MQOutputEventValues& v) {
    OutputEventEntry* e = FindEntry(output, event);
    if (!e) {
        for (auto& f : g_cache) {
            if (!f.inUse) {
                e = &f;
                break;
            }
        }
    }
    if (!e) {
        return; // all entries in use: the assignment is not cached
    }
    e->output = static_cast<uint8_t>(output);
    e->event = static_cast<uint8_t>(event);
    e->inUse = true;
    e->values = v;
}

// Reads the raw block of n bytes and its end byte that follows a reply; n is checked by the caller.
int ReadBlock(uint8_t* buffer, int n) {
    // The time-out is worked out for n + 1 bytes to cover the end byte, while the length passed is
    // n.
    return MQ_ReceiveRawData(buffer, n, GetRawDataTimeout(n + 1), 1);
}

// Builds one block from the entries of first followed by those of rest. The low half of param is
// the port and the upper half the mode; count is what the module is told, so it must equal
// firstCount + restCount.
int SendGpio(int param, int count, const MQGPIOEntry* first, int firstCount, const MQGPIOEntry* rest,
             int restCount) {
    if (firstCount < 0 || restCount < 0 || firstCount + restCount > MQ_GPIO_MAX_ENTRIES ||
        (restCount > 0 && rest == nullptr)) {
        return kBadArgument;
    }
    // Each entry takes 8 bytes, two 32-bit numbers, which is why the entry limit is checked before
    // put writes anything.
    uint8_t block[MQ_GPIO_MAX_ENTRIES * 8];
    int length = 0;
    auto put = [&block, &length](const MQGPIOEntry& e) {
        for (int32_t v : {e.a, e.b}) {
            // Bytes go out lowest first: 0x01020304 is sent as 04 03 02 01. Shifting the unsigned
            // copy keeps negative numbers well defined, so -2 becomes FE FF FF FF.
            auto u = static_cast<uint32_t>(v);
            for (int i = 0; i < 4; ++i) {
                block[length++] = static_cast<uint8_t>(u >> (8 * i));
            }
        }
    };
    for (int i = 0; i < firstCount; ++i) {
        put(first[i]);
    }
    for (int i = 0; i < restCount; ++i) {
        put(rest[i]);
    }
    int size = count;
    uint8_t flag = 0;
    int r = MQ_CommandSendData(kCmdGpioWrite, &param, &size, &flag, block, length);
    if (r != 0) {
        return r;
    }
    // r covers only the exchange itself; a refusal by the module shows up in the returned flag and
    // needs its own translation.
    return flag == kFlagSuccess ? 0 : ErrorCodeFromFlag(flag);
}

} // namespace

const OutputEventEntry* OutputEventCache() {
    return g_cache;
}

// Example: event 5, value0 0x0102, value1 0x33, value2 7 and value3 1 give param 0x01023305 and
// size 0x00010007. The casts to unsigned come before the shifts because a value0 of 0x8000 or more
// would run into the sign bit.
void PackOutputEvent(int event, const MQOutputEventValues& v, int32_t* param, int32_t* size) {
    *param = static_cast<int32_t>(static_cast<uint32_t>(event & 0xFF) |
                                  static_cast<uint32_t>(v.value1 & 0xFF) << 8 |
                                  static_cast<uint32_t>(v.value0) << 16);
    *size = static_cast<int32_t>(static_cast<uint32_t>(v.value2) | static_cast<uint32_t>(v.value3) << 16);
}

// Works on unsigned copies so that a negative param does not smear its sign into value0. The event
// byte is dropped, since the caller already knows which event it asked for.
MQOutputEventValues UnpackOutputEvent(int32_t param, int32_t size) {
    auto p = static_cast<uint32_t>(param);
    auto s = static_cast<uint32_t>(size);
    MQOutputEventValues v;
    v.value0 = static_cast<uint16_t>(p >> 16);
    v.value1 = static_cast<uint16_t>((p >> 8) & 0xFF);
    v.value2 = static_cast<uint16_t>(s & 0xFFFF);
    v.value3 = static_cast<uint16_t>(s >> 16);
    return v;
}

int ReadOutputEventFromModule(int output, int event, MQOutputEventValues* values) {
    int param = 0, size = 0;
    int r = SimpleCommand(kCmdGetOutputEvent, event & 0xFF, 0, output, &param, &size);
    if (r != 0) {
        return r;
    }
    MQOutputEventValues v = UnpackOutputEvent(param, size);
    // Happens even when values is null, so such a call just refreshes the cache.
    Remember(output, event, v);
    if (values) {
        *values = v;
    }
    return 0;
}

} // namespace mq

using namespace mq;

extern "C" {

int MQ_SetInputFunction(int input, int function, int value) {
    return SimpleCommand(kCmdSetInputFunction, function, value, input);
}

int MQ_GetInputFunction(int input, int* function, int* value) {
    int param = 0, size = 0;
    int r = SimpleCommand(kCmdGetInputFunction, 0, 0, input, &param, &size);
    if (r == 0) {
        if (function) {
            *function = param;
        }
        if (value) {
            *value = size;
        }
    }
    return r;
}

int MQ_GetInputStatus(int input, int param, int* status) {
    int p = 0;
    int r = SimpleCommand(kCmdGetInputStatus, param, 0, input, &p);
    if (r == 0 && status) {
        *status = p;
    }
    return r;
}

int MQ_SetOutputStatus(int output, int status) {
    return SimpleCommand(kCmdSetOutputStatus, status, 0, output);
}

int MQ_GetOutputEventList(int output, int* events, int* count) {
    int size = 0;
    int r = SimpleCommand(kCmdOutputEventList, 0, 0, output, nullptr, &size);
    if (r != 0) {
        return r;
    }
    // The size field is the number of one-byte event codes. A count that codes cannot hold goes to
    // DropBlock, whose result is returned.
    if (size < 0 || size > MQ_OUTPUT_EVENT_LIST_MAX) {
        return DropBlock(size);
    }
    uint8_t codes[MQ_OUTPUT_EVENT_LIST_MAX];
    if (size > 0) {
        r = ReadBlock(codes, size);
        if (r != 0) {
            return r;
        }
    }
    // The block is received even when events is null, because its bytes are on the line either
    // way. The caller's array needs room for up to MQ_OUTPUT_EVENT_LIST_MAX numbers.
    for (int i = 0; events && i < size; ++i) {
        events[i] = codes[i];
    }
    if (count) {
        *count = size;
    }
    return 0;
}

// Compares in the 8-bit form of value1 and skips the command when nothing would change. A failed
// command leaves the old entry alone, so a retry with the new values is sent again.
int MQ_SetOutputEvent(int output, int event, MQOutputEventValues values) {
    MQOutputEventValues v = Travelled(values);
    if (const OutputEventEntry* e = FindEntry(output, event); e && SameValues(e->values, v)) {
        return 0;
    }
    int32_t param = 0, size = 0;
    PackOutputEvent(event, v, &param, &size);
    int r = SimpleCommand(kCmdSetOutputEvent, param, size, output);
    if (r == 0) {
        Remember(output, event, v);
    }
    return r;
}

// A hit is answered without contacting the module, so a change made there by other means is not
// noticed; ReadOutputEventFromModule bypasses the cache.
int MQ_GetOutputEvent(int output, int event, MQOutputEventValues* values) {
    if (const OutputEventEntry* e = FindEntry(output, event)) {
        if (values) {
            *values = e->values;
        }
        return 0;
    }
    return ReadOutputEventFromModule(output, event, values);
}

int MQ_ClearOutputEvent(int output, int event) {
    // Clearing is a set whose values are all zero: only the event byte remains in param.
    int r = SimpleCommand(kCmdSetOutputEvent, event & 0xFF, 0, output);
    if (r == 0) {
        if (OutputEventEntry* e = FindEntry(output, event)) {
            e->inUse = false;
        }
    }
    return r;
}

int MQ_ClearAllOutputEvent(int output) {
    int r = SimpleCommand(kCmdSetOutputEvent, 0, 0, output);
    if (r == 0) {
        for (auto& e : g_cache) {
            if (e.inUse && e.output == static_cast<uint8_t>(output)) {
                e.inUse = false;
            }
        }
    }
    return r;
}

int MQ_InitIO(void) {
    for (auto& e : g_cache) {
        // Only the host's memory is emptied; the assignments in the module stay as they are.
        e = OutputEventEntry{};
    }
    return 0;
}

int MQ_GetGPIOConfiguration(int port, int* mode, int* count, MQGPIOEntry* entries) {
    int param = 0, size = 0;
    int r = SimpleCommand(kCmdGpioRead, port, 0, 0, &param, &size);
    if (r != 0) {
        return r;
    }
    if (size < 0 || size > MQ_GPIO_MAX_ENTRIES) {
        // size counts entries of 8 bytes. Widening before the multiplication keeps a huge count
        // from overflowing int.
        return DropBlock(static_cast<int64_t>(size) * 8);
    }
    uint8_t block[MQ_GPIO_MAX_ENTRIES * 8];
    if (size > 0) {
        r = ReadBlock(block, size * 8);
        if (r != 0) {
            return r;
        }
    }
    for (int i = 0; entries && i < size; ++i) {
        const uint8_t* p = block + 8 * i;
        // Reverses the byte order used by SendGpio. The top byte is shifted as unsigned because
        // 0x80 or more would not fit a signed int.
        entries[i].a =
            static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
        entries[i].b =
            static_cast<int32_t>(p[4] | p[5] << 8 | p[6] << 16 | static_cast<uint32_t>(p[7]) << 24);
    }
    if (mode) {
        *mode = static_cast<int>(static_cast<uint32_t>(param) >> 16);
    }
    if (count) {
        *count = size;
    }
    return 0;
}

// For port 3 the parameter is 3 | 1 << 16, that is 0x00010003; the shift binds tighter than the
// or.
int MQ_SetInputGPIO(int port, int a, int b) {
    MQGPIOEntry e{a, b};
    return SendGpio(port | 1 << 16, 1, &e, 1, nullptr, 0);
}

int MQ_SetOutputGPIO(int port, int count, const MQGPIOEntry* entries) {
    return SendGpio(port | 2 << 16, count, nullptr, 0, entries, count);
}

// The pair a, b travels ahead of the caller's entries, hence count + 1: with three entries the
// module is told four.
int MQ_SetSharedGPIO(int port, int a, int b, int count, const MQGPIOEntry* entries) {
    MQGPIOEntry e{a, b};
    return SendGpio(port | 3 << 16, count + 1, &e, 1, entries, count);
}

int MQ_EnableWiegandInput(int a, int b) {
    MQGPIOEntry e{a, b};
    return SendGpio(kWiegandInputPort | 4 << 16, 1, &e, 1, nullptr, 0);
}

int MQ_EnableWiegandOutput(int a, int b) {
    MQGPIOEntry e{a, b};
    return SendGpio(kWiegandOutputPort | 5 << 16, 1, &e, 1, nullptr, 0);
}

int MQ_DisableGPIO(int port) {
    return SimpleCommand(kCmdGpioWrite, port, 0, 0);
}

int MQ_DisableWiegandInput(void) {
    int r = MQ_DisableGPIO(kWiegandInputPort);
    // Stops at the first failure, in which case the second port is not touched.
    return r != 0 ? r : MQ_DisableGPIO(kWiegandInputPort + 1);
}

int MQ_DisableWiegandOutput(void) {
    int r = MQ_DisableGPIO(kWiegandOutputPort);
    return r != 0 ? r : MQ_DisableGPIO(kWiegandOutputPort + 1);
}

int MQ_ClearAllGPIO(void) {
    return SimpleCommand(kCmdGpioClear);
}

int MQ_SetDefaultGPIO(void) {
    return SimpleCommand(kCmdGpioDefault);
}

} // extern "C"
