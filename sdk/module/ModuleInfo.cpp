// Module identity, search, lock and password, challenge code and clock.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "module/ModuleLink.h"
#include "module/ModulePacket.h"
#include "module/ModuleStatus.h"
#include "module/ModuleSysParam.h"
#include "portavia_sdk.h"

namespace mq {
namespace {

constexpr int kCalibrateCommand = 26;
constexpr int kProbeCommand = 4;
constexpr int kSetTimeCommand = 58;
constexpr int kGetTimeCommand = 59;
constexpr int kSearchCommand = 133;
constexpr int kUnlockCommand = 176;
constexpr int kLockCommand = 177;
constexpr int kChangePasswordCommand = 178;
constexpr int kReadChallengeCommand = 181;
constexpr int kWriteChallengeCommand = 182;
constexpr int kResetCommand = 208;
constexpr int kCalibrateTimeoutMs = 8000;
constexpr int kSearchAnswerSize = 4;

// Tried in this order; the first rate at which a module answers wins.
const int kSearchBauds[] = {115200, 57600, 38400, 19200, 9600};

// A type or sensor of -1 means that its letter was not recognised.
struct Identity {
    int type;
    int version;
    int sensor;
};

// The top byte is the type letter, bits 8 to 15 the version as an ASCII digit and the low byte the
// sensor letter; bits 16 to 23 are ignored. For example, 0x42003341 gives type 1, version 3 and
// sensor 0.
Identity DecodeIdentity(uint32_t v) {
    Identity id{-1, static_cast<int>((v >> 8) & 0xFF) - 0x30, -1};
    switch ((v >> 24) & 0xFF) {
    case 'A':
        id.type = 0;
        break;
    case 'B':
        id.type = 1;
        break;
    case 'S':
        id.type = 2;
        break;
    case 'P':
        id.type = 3;
        break;
    default:
        break;
    }
    switch (v & 0xFF) {
    case 'A':
        id.sensor = 0;
        break;
    case 'B':
        id.sensor = 1;
        break;
    case 'C':
        id.sensor = 2;
        break;
    case 'D':
        id.sensor = 5;
        break;
    case 'E':
        id.sensor = 3;
        break;
    case 'F':
        id.sensor = 4;
        break;
    // 'L' and 'T' settle the type as well and override what the top byte gave, so this switch must
    // come second.
    case 'L':
        id.sensor = 1;
        id.type = 4;
        break;
    case 'T':
        id.sensor = 1;
        id.type = 5;
        break;
    default:
        break;
    }
    return id;
}

// An answer is 0x41, the id with its low byte first, and the low 8 bits of the sum of those three
// bytes. Id 0x0102 arrives as 41 02 01 44.
bool ValidAnswer(const uint8_t* a) {
    return a[0] == 0x41 && static_cast<uint8_t>(a[0] + a[1] + a[2]) == a[3];
}

// Sends the search packet, then collects 4-byte answers until the window closes. A collector
// returning true ends the search.
template <class Collect>
int RunSearch(int param, unsigned writeLimit, const uint8_t* knownBlock, int knownBytes, unsigned readLimit,
              Collect collect) {
    int r = MQ_SendNetworkPacket(kSearchCommand, 0, param, 500, 0, writeLimit);
    if (r != 0) {
        return r;
    }
    // The window opens once the search packet is out, so the time spent sending the known ids
    // counts against it.
    int64_t deadline = NowMs() + Link().searchWindowMs;
    if (knownBytes > 0) {
        r = MQ_SendRawData(knownBlock, knownBytes, writeLimit);
        if (r != 0) {
            return r;
        }
    }
    while (NowMs() < deadline) {
        uint8_t a[kSearchAnswerSize];
        unsigned left = Remaining(deadline);
        // A read never waits past the window. One that comes back short is not an error; the loop
        // tries again until the deadline.
        if (MQ_ReadData(a, kSearchAnswerSize, left < readLimit ? left : readLimit) != kSearchAnswerSize) {
            continue;
        }
        if (ValidAnswer(a) && collect(static_cast<uint16_t>(a[1] | a[2] << 8))) {
            return 0;
        }
    }
    // A window that closes without an answer also returns 0, so callers must keep their own record
    // of what was collected.
    return 0;
}

// One probe at the current line setting: steps 2 and 3 of the module search.
bool ProbeModule(int* networkMode, int* moduleId) {
    int id = 0;
    if (MQ_SearchModuleID(&id) == 0) {
        // The module answered the search, so it is addressed by its id to read its network mode.
        // Only a clear '0' switches back to the plain protocol; a failed read counts as network
        // mode.
        MQ_SetProtocol(1, id);
        int mode = 0;
        int r = MQ_GetSysParameter(kParamNetworkMode, &mode);
        if (r == 0 && mode == '0') {
            *networkMode = 0;
            MQ_SetProtocol(0, 0);
        } else {
            *networkMode = 1;
        }
        *moduleId = id;
        return true;
    }
    // Nobody answered the search, so a plain command is tried. Its reply flag is not looked at:
    // any completed exchange shows that a module is there.
    MQ_SetProtocol(0, 0);
    int param = 0;
    int size = 0;
    uint8_t flag = 0;
    if (MQ_Command(kProbeCommand, &param, &size, &flag) != 0) {
        return false;
    }
    int found = 0;
    MQ_GetSysParameter(kParamModuleId, &found);
    int mode = 0;
    int r = MQ_GetSysParameter(kParamNetworkMode, &mode);
    if (r == 0 && mode == '0') {
        *networkMode = 0;
    } else {
        *networkMode = 1;
        // The protocol that suits the module stays selected, so later commands can reach it.
        MQ_SetProtocol(1, found);
    }
    *moduleId = found;
    return true;
}

// The current mode is tried before ASCII. On success the mode that worked stays selected for the
// commands that follow.
bool ProbeBothModes(int* asciiMode, int* networkMode, int* moduleId) {
    if (ProbeModule(networkMode, moduleId)) {
        *asciiMode = 0;
        return true;
    }
    MQ_SetAsciiMode(1);
    if (ProbeModule(networkMode, moduleId)) {
        *asciiMode = 1;
        return true;
    }
    return false;
}

// Packs local time into two fields, lowest byte first: year since 2000, month, day, then hour,
// minute, second. 2024-03-15 10:30:45 becomes 0x0F0318 and 0x2D1E0A.
void PutTimeFields(int64_t t, int* param, int* size) {
    // Zero goes out as two empty fields and not as a date in 1970.
    if (t == 0) {
        *param = 0;
        *size = 0;
        return;
    }
    time_t tt = static_cast<time_t>(t);
    tm lt{};
    localtime_r(&tt, &lt);
    *param = ((lt.tm_year + 1900 - 2000) & 0xFF) | (lt.tm_mon + 1) << 8 | lt.tm_mday << 16;
    *size = lt.tm_hour | lt.tm_min << 8 | lt.tm_sec << 16;
}

} // namespace
} // namespace mq

using namespace mq;

extern "C" {

int MQ_GetModuleInfo(int* moduleType, int* version, int* sensor) {
    int v = 0;
    int r = MQ_GetSysParameter(kParamIdentity, &v);
    if (r != 0) {
        return r;
    }
    Identity id = DecodeIdentity(static_cast<uint32_t>(v));
    // When the letters do not settle the type, a second parameter does: if it can be read the type
    // is 1, if it is not found the type is 0. Any other error is returned with the outputs
    // untouched.
    if (id.type == -1) {
        int probe = 0;
        r = MQ_GetSysParameter(kParamOldTypeProbe, &probe);
        if (r == 0) {
            id.type = 1;
        } else if (r == kNotFound) {
            id.type = 0;
        } else {
            return r;
        }
    }
    if (moduleType) {
        *moduleType = id.type;
    }
    if (version) {
        *version = id.version;
    }
    if (sensor) {
        *sensor = id.sensor;
    }
    return 0;
}

// The text lives in one static buffer, so the next call overwrites it; callers that keep it must
// copy it. Type 0, sensor 1, version 8 gives the type's name followed by "10-CP V1.8".
const char* MQ_GetModuleString(int moduleType, int version, int sensor) {
    static const char* const kNames[] = {"KRM30",        "KRM35",     "Quillet Smart",
                                         "Quillet Pass", "KRM3000FC", "KRX3100"};
    static const char* const kSuffixes[] = {"-OP", "-CP", "-TH", "-SW", "-SW", "-MS"};
    static const char* const kNumbers[] = {"00", "10", "20", "40", "30", "50"};
    static char text[64];
    bool named = moduleType >= 0 && moduleType <= 5;
    std::snprintf(text, sizeof text, "%s", named ? kNames[moduleType] : "Unknown");
    bool knownSensor = sensor >= 0 && sensor <= 5;
    // Types 4 and 5 have complete names and take no sensor suffix. An unknown type still gets one,
    // as in "Unknown-OP".
    if (moduleType != 4 && moduleType != 5 && knownSensor) {
        size_t n = std::strlen(text);
        if (moduleType == 0 || moduleType == 1) {
            std::snprintf(text + n, sizeof text - n, "%s%s", kNumbers[sensor], kSuffixes[sensor]);
        } else {
            std::snprintf(text + n, sizeof text - n, "%s", kSuffixes[sensor]);
        }
    }
    // A negative version, which DecodeIdentity yields for a byte below '0', is left out.
    if (version >= 0) {
        size_t n = std::strlen(text);
        std::snprintf(text + n, sizeof text - n, " V1.%d", version);
    }
    return text;
}

int MQ_SearchModuleID(int* moduleId) {
    MqLinkState& L = Link();
    // Bytes left from an earlier exchange could otherwise be read as part of an answer.
    MQ_ClearWriteBuffer();
    MQ_ClearReadBuffer();
    SleepMs(MQ_GetNetworkDelay());
    bool found = false;
    // Returning true from the collector ends the search at the first valid answer, without waiting
    // for the window to close.
    int r = RunSearch(0, 500, nullptr, 0, static_cast<unsigned>(L.searchReadMs), [&](uint16_t id) {
        if (moduleId) {
            *moduleId = id;
        }
        found = true;
        return true;
    });
    if (r != 0) {
        return r;
    }
    return found ? 0 : kNotFound;
}

int MQ_SearchModuleIDEx(const uint16_t* knownIds, int knownCount, uint16_t* foundIds, int foundCapacity,
                        int* foundCount) {
    // The limit of 0xFFFF also keeps the doubled byte count within an int.
    if (knownCount < 0 || knownCount > 0xFFFF || (knownCount > 0 && knownIds == nullptr) ||
        foundCapacity < 0 || (foundCapacity > 0 && foundIds == nullptr)) {
        return kBadArgument;
    }
    MqLinkState& L = Link();
    SleepMs(MQ_GetNetworkDelay());
    MQ_ClearWriteBuffer();
    MQ_ClearReadBuffer();
    std::vector<uint8_t> known(static_cast<size_t>(knownCount) * 2);
    for (int i = 0; i < knownCount; ++i) {
        // Ids go out low byte first, as they come back in the answers: 0x0102 becomes 02 01.
        known[2 * i] = static_cast<uint8_t>(knownIds[i]);
        known[2 * i + 1] = static_cast<uint8_t>(knownIds[i] >> 8);
    }
    int answers = 0;
    int stored = 0;
    int r = RunSearch(knownCount * 2, 1000, known.data(), knownCount * 2,
                      static_cast<unsigned>(L.searchExReadMs), [&](uint16_t id) {
                          // Every valid answer is counted, repeated ids included, even when the
                          // array is full. With a capacity of 0 the call can thus return 0 while
                          // foundCount is 0.
                          ++answers;
                          if (stored < foundCapacity) {
                              foundIds[stored++] = id;
                          }
                          // Collecting goes on until the window closes, so a successful call takes
                          // the whole window.
                          return false;
                      });
    if (foundCount) {
        *foundCount = stored;
    }
    if (r != 0) {
        return r;
    }
    return answers > 0 ? 0 : kNotFound;
}

int MQ_SearchModule(const char* port, int* baud, int* asciiMode, int* networkMode, int* moduleId,
                    MQSearchProgress progress) {
    int ascii = 0;
    int network = 0;
    int id = 0;
    // The object lives until the function returns, so the probes at all rates run under the search
    // timeout.
    ScopedGenericTimeout probing(Link().searchCommandTimeoutMs);
    for (int rate : kSearchBauds) {
        if (progress) {
            progress(port, rate);
        }
        MQ_CloseCommPort();
        MQ_CloseSocket();
        // A port that cannot be opened ends the search with its error; only a rate without an
        // answer leads on to the next.
        int r = MQ_InitCommPort(port, rate, 0);
        if (r != 0) {
            return r;
        }
        MQ_Reconnect();
        // The outputs are written only on success, and the port then stays open at the rate that
        // worked.
        if (ProbeBothModes(&ascii, &network, &id)) {
            if (baud) {
                *baud = rate;
            }
            if (asciiMode) {
                *asciiMode = ascii;
            }
            if (networkMode) {
                *networkMode = network;
            }
            if (moduleId) {
                *moduleId = id;
            }
            return 0;
        }
    }
    return kNotFound;
}

int MQ_SearchModuleBySocket(const char* ipv4Text, int port, int* asciiMode, int* networkMode, int* moduleId) {
    int ascii = 0;
    int network = 0;
    int id = 0;
    ScopedGenericTimeout probing(Link().searchCommandTimeoutMs);
    MQ_CloseCommPort();
    MQ_CloseSocket();
    int r = MQ_InitSocket(ipv4Text, port, 0);
    if (r != 0) {
        return r;
    }
    MQ_Reconnect();
    // A socket has no rate to vary, so one round in both modes decides.
    if (!ProbeBothModes(&ascii, &network, &id)) {
        return kNotFound;
    }
    if (asciiMode) {
        *asciiMode = ascii;
    }
    if (networkMode) {
        *networkMode = network;
    }
    if (moduleId) {
        *moduleId = id;
    }
    return 0;
}

int MQ_CalibrateSensor(void) {
    // Calibration gets its own timeout in place of the generic one.
    ScopedGenericTimeout raised(kCalibrateTimeoutMs);
    return SimpleCommand(kCalibrateCommand);
}

int MQ_Reset(void) {
    return SimpleCommand(kResetCommand);
}

int MQ_Lock(void) {
    return SimpleCommand(kLockCommand);
}

// The block must already contain its sums. A zero from MQ_CommandSendData covers only the
// exchange; the flag holds the module's verdict.
static int SendBlockCommand(int command, const uint8_t* block, int length) {
    int param = 0;
    int size = length;
    uint8_t flag = 0;
    int r = MQ_CommandSendData(command, &param, &size, &flag, block, length);
    if (r != 0) {
        return r;
    }
    return flag == kFlagSuccess ? 0 : ErrorCodeFromFlag(flag);
}

// Writes 18 bytes: the key, then its sum with the low byte first. The caller provides the room.
static void PutKey(uint8_t* out, const uint8_t* key16) {
    std::memcpy(out, key16, 16);
    uint16_t s = Sum16(key16, 16);
    out[16] = static_cast<uint8_t>(s);
    out[17] = static_cast<uint8_t>(s >> 8);
}

int MQ_Unlock(const uint8_t password[16]) {
    if (password == nullptr) {
        return kBadArgument;
    }
    uint8_t block[18];
    PutKey(block, password);
    return SendBlockCommand(kUnlockCommand, block, sizeof block);
}

int MQ_ChangePassword(const uint8_t newPassword[16], const uint8_t oldPassword[16]) {
    if (newPassword == nullptr || oldPassword == nullptr) {
        return kBadArgument;
    }
    // The old password goes first in the block, the reverse of the parameter order.
    uint8_t block[36];
    PutKey(block, oldPassword);
    PutKey(block + 18, newPassword);
    return SendBlockCommand(kChangePasswordCommand, block, sizeof block);
}

int MQ_ReadChallengeCode(uint8_t code[32]) {
    if (code == nullptr) {
        return kBadArgument;
    }
    int param = 0;
    int size = 0;
    uint8_t flag = 0;
    int r = MQ_Command(kReadChallengeCommand, &param, &size, &flag);
    if (r != 0) {
        return r;
    }
    if (flag != kFlagSuccess) {
        return ErrorCodeFromFlag(flag);
    }
    // 32 bytes of code and 2 of sum, which follow the successful reply as raw data.
    uint8_t block[34];
    r = MQ_ReceiveRawData(block, sizeof block, GetRawDataTimeout(sizeof block), 1);
    if (r != 0) {
        return r;
    }
    // Compared before the copy, so the caller's buffer stays unchanged when the sum does not
    // match.
    if (Sum16(block, 32) != (block[32] | block[33] << 8)) {
        return kChecksum;
    }
    std::memcpy(code, block, 32);
    return 0;
}

int MQ_WriteChallengeCode(const uint8_t code[32]) {
    if (code == nullptr) {
        return kBadArgument;
    }
    // The same layout that MQ_ReadChallengeCode receives.
    uint8_t block[34];
    std::memcpy(block, code, 32);
    uint16_t s = Sum16(code, 32);
    block[32] = static_cast<uint8_t>(s);
    block[33] = static_cast<uint8_t>(s >> 8);
    return SendBlockCommand(kWriteChallengeCommand, block, sizeof block);
}

// The first field carries the date and the second the time of day, in the PC's time zone.
int MQ_SetTime(int64_t timeValue) {
    int param = 0;
    int size = 0;
    PutTimeFields(timeValue, &param, &size);
    return SimpleCommand(kSetTimeCommand, param, size);
}

int MQ_GetTime(int64_t* timeValue) {
    int param = 0;
    int size = 0;
    int r = SimpleCommand(kGetTimeCommand, 0, 0, 0, &param, &size);
    if (r != 0) {
        return r;
    }
    tm lt{};
    // Undoes PutTimeFields: tm counts years from 1900 and months from 0, so year 24 becomes 124
    // and month 3 becomes 2.
    lt.tm_year = (param & 0xFF) + 2000 - 1900;
    lt.tm_mon = ((param >> 8) & 0xFF) - 1;
    lt.tm_mday = (param >> 16) & 0xFF;
    lt.tm_hour = size & 0xFF;
    lt.tm_min = (size >> 8) & 0xFF;
    lt.tm_sec = (size >> 16) & 0xFF;
    // Lets mktime work out whether daylight saving applies, since the module's fields do not say.
    lt.tm_isdst = -1;
    if (timeValue) {
        *timeValue = static_cast<int64_t>(mktime(&lt));
    }
    return 0;
}

} // extern "C"
