// Access-controller commands on 30-byte "QLAC"/"CALQ" packets.
#include <cstring>

#include "module/ModuleLink.h"
#include "module/ModulePacket.h"
#include "module/ModuleStatus.h"
#include "portavia_sdk.h"

namespace mq {

namespace {


// In both setting commands the low byte of param carries the setting's number: 2 switch, 3 RTE, 4
// unlock, 5 status. Alarm-on and alarm-off writes share number 1 and differ in the low byte of
// size, which is 1 for alarm on and 0 for alarm off.
constexpr int kCmdReadSetting = 1;
constexpr int kCmdWriteSetting = 2;
constexpr int kCmdOpmode = 3;
constexpr int kCmdControllerId = 4;
constexpr int kCmdReaderIds = 5;
constexpr int kCmdBaudrate = 6;
constexpr int kCmdRelay = 7;
constexpr int kCmdLock = 8;

// Big-endian read: bytes 01 02 03 04 give 0x01020304. Widening to uint32_t before the shift keeps
// a first byte of 0x80 or more out of the sign bit of an int.
uint32_t GetBig32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

int I(uint32_t v) {
    return static_cast<int>(v);
}

// Fields are shifted and split as unsigned values, so a right shift brings in zeros: 0xFFFFFF00 >>
// 8 gives 0x00FFFFFF, where a negative int would keep its sign.
uint32_t U(int v) {
    return static_cast<uint32_t>(v);
}

// An exchange whose status is the answer (the reply flag is not looked at).
int Exchange4(int command, uint32_t param, uint32_t size, uint32_t data, int flag, uint32_t* rParam = nullptr,
              uint32_t* rSize = nullptr, uint32_t* rData = nullptr) {
    int p = I(param), s = I(size), d = I(data);
    uint8_t f = static_cast<uint8_t>(flag);
    // The locals serve both ways: they go out as the request and hold the reply afterwards. The
    // caller's outputs are filled only when the status is 0.
    int r = MQ_QLACCommand(command, &p, &s, &d, &f);
    if (r == 0) {
        if (rParam) {
            *rParam = U(p);
        }
        if (rSize) {
            *rSize = U(s);
        }
        if (rData) {
            *rData = U(d);
        }
    }
    return r;
}

// An exchange whose reply flag is converted.
int Checked(int command, uint32_t param, uint32_t size, uint32_t data, int flag, uint32_t* rParam = nullptr,
            uint32_t* rSize = nullptr) {
    int p = I(param), s = I(size), d = I(data);
    uint8_t f = static_cast<uint8_t>(flag);
    int r = MQ_QLACCommand(command, &p, &s, &d, &f);
    if (r != 0) {
        return r;
    }
    // f started as the request's flag, so it is judged as a reply only after the exchange itself
    // returned 0. A refusal leaves the outputs untouched.
    if (f != kFlagSuccess) {
        return ErrorCodeFromFlag(f);
    }
    if (rParam) {
        *rParam = U(p);
    }
    if (rSize) {
        *rSize = U(s);
    }
    return 0;
}

// A null output is skipped, so callers may ask for just some of the values. For a uint8_t output
// the cast keeps the low 8 bits.
template <class T> void Out(T* out, uint32_t v) {
    if (out) {
        *out = static_cast<T>(v);
    }
}

} // namespace

} // namespace mq

using namespace mq;

extern "C" {

int MQ_QLAC_GetAlarmOnSetting(int a, int b, int c, int* p, int* q, int* r, int* s) {
    uint32_t rp = 0, rs = 0, rd = 0;
    int st = Exchange4(kCmdReadSetting, 0x101, U(a), U(b), c, &rp, &rs, &rd);
    if (st == 0) {
        // The shift drops the setting's number from the low byte. Size holds two values: 0x0503
        // gives q = 5 and s = 3.
        Out(p, rp >> 8);
        Out(q, rs >> 8);
        Out(r, rd >> 16);
        Out(s, rs & 0xFF);
    }
    return st;
}

int MQ_QLAC_GetAlarmOffSetting(int a, int /*b*/, int c, int d, uint8_t* p, uint8_t* q) {
    uint32_t rs = 0;
    int st = Exchange4(kCmdReadSetting, U(a), 0, U(c), d, nullptr, &rs);
    if (st == 0) {
        // Both results come from size: 0x0A14 gives p = 0x0A and q = 0x14.
        Out(p, (rs >> 8) & 0xFF);
        Out(q, rs & 0xFF);
    }
    return st;
}

int MQ_QLAC_GetSwitchSetting(int a, int* p, uint8_t* q, uint8_t* r) {
    uint32_t rp = 0, rs = 0;
    int st = Exchange4(kCmdReadSetting, 2, 0, U(a), 0, &rp, &rs);
    if (st == 0) {
        // Undoes the packing of MQ_QLAC_SetSwitchSetting: its a sits above the setting number in
        // param, its b and c in the two low bytes of size.
        Out(p, rp >> 8);
        Out(q, (rs >> 8) & 0xFF);
        Out(r, rs & 0xFF);
    }
    return st;
}

int MQ_QLAC_GetRTESetting(int a, int* p, uint8_t* q) {
    uint32_t rp = 0, rs = 0;
    int st = Exchange4(kCmdReadSetting, 3, 0, U(a), 0, &rp, &rs);
    if (st == 0) {
        Out(p, rp >> 8);
        Out(q, rs & 0xFF);
    }
    return st;
}

int MQ_QLAC_GetUnLockSetting(int a, int* p) {
    uint32_t rp = 0;
    int st = Exchange4(kCmdReadSetting, 4, 0, U(a), 0, &rp);
    if (st == 0) {
        Out(p, rp >> 8);
    }
    return st;
}

int MQ_QLAC_GetStatusSetting(int a, int* p, uint8_t* q, int* r) {
    uint32_t rp = 0, rs = 0, rd = 0;
    int st = Exchange4(kCmdReadSetting, 5, 0, U(a), 0, &rp, &rs, &rd);
    if (st == 0) {
        Out(p, rp >> 8);
        Out(q, rs & 0xFF);
        Out(r, rd >> 8);
    }
    return st;
}

int MQ_QLAC_SetAlarmOnSetting(int a, int b, int c, int d, int e, int f) {
    // The parts are joined without masking, so d and e must fit in a byte and c in 16 bits, or
    // they run into their neighbours. With c = 2, d = 3, e = 4, data is 0x00020304.
    return Exchange4(kCmdWriteSetting, U(a) << 8 | 1, U(b) << 8 | 1, U(c) << 16 | U(d) << 8 | U(e), f);
}

int MQ_QLAC_SetAlarmOffSetting(int a, int b, int c) {
    return Exchange4(kCmdWriteSetting, 1, 0, U(a) << 16 | U(b) << 8 | U(c), 0);
}

int MQ_QLAC_SetSwitchSetting(int a, int b, int c, int d) {
    return Exchange4(kCmdWriteSetting, U(a) << 8 | 2, U(b) << 8 | U(c), U(d), 0);
}

int MQ_QLAC_SetRTESetting(int a, int b, int c) {
    return Exchange4(kCmdWriteSetting, U(a) << 8 | 3, U(b), U(c), 0);
}

int MQ_QLAC_SetUnLockSetting(int a, int b) {
    return Exchange4(kCmdWriteSetting, U(a) << 8 | 4, 0, U(b), 0);
}

int MQ_QLAC_SetStatusSetting(int a, int b, int c, int d) {
    return Exchange4(kCmdWriteSetting, U(a) << 8 | 5, U(b), U(c) << 8 | U(d), 0);
}

int MQ_QLAC_Opmode(int* mode, int write) {
    if (write != 0) {
        // The write argument is both the switch between reading and writing and, in its low byte,
        // the request flag. A null mode is sent as 0.
        return Exchange4(kCmdOpmode, mode ? U(*mode) : 0, 0, 0, write & 0xFF);
    }
    uint32_t rp = 0;
    int st = Exchange4(kCmdOpmode, 0, 0, 0, 0, &rp);
    if (st == 0) {
        Out(mode, rp);
    }
    return st;
}

int MQ_QLAC_GetQLAConID(int* id) {
    uint32_t rp = 0;
    int st = Checked(kCmdControllerId, 0, 0, 0, 0, &rp);
    if (st == 0) {
        Out(id, rp);
    }
    return st;
}

int MQ_QLAC_GetReaderID(int* first, int* second) {
    uint32_t rp = 0, rs = 0;
    int st = Checked(kCmdReaderIds, 0, 0, 0, 0, &rp, &rs);
    if (st == 0) {
        Out(first, rp);
        Out(second, rs);
    }
    return st;
}

int MQ_QLAC_Baudrate(int* baud, int write) {
    if (write != 0) {
        // Same pattern as MQ_QLAC_Opmode, but through Checked, so a refusal by flag comes back as
        // an error code.
        return Checked(kCmdBaudrate, baud ? U(*baud) : 0, 0, 0, write & 0xFF);
    }
    uint32_t rp = 0;
    int st = Checked(kCmdBaudrate, 0, 0, 0, 0, &rp);
    if (st == 0) {
        Out(baud, rp);
    }
    return st;
}

int MQ_QLAC_Relay(int value, int flag) {
    return Checked(kCmdRelay, 0, 0, U(value), flag & 0xFF);
}

int MQ_QLAC_LOCK(const uint8_t block[12], int flag) {
    if (block == nullptr) {
        return kBadArgument;
    }
    // The block is sent as three big-endian words, last word first: bytes 8-11 become param, 4-7
    // size and 0-3 data.
    return Checked(kCmdLock, GetBig32(block + 8), GetBig32(block + 4), GetBig32(block), flag & 0xFF);
}

} // extern "C"
