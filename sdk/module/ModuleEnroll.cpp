// Enrolment into module readers: by scanning a finger at the reader, from templates and from a
// fingerprint image sent from the PC, with the older raw-data commands as fallback.
#include <cstring>
#include <vector>

#include "module/ModuleLink.h"
#include "module/ModulePacket.h"
#include "module/ModuleStatus.h"
#include "module/ModuleSysParam.h"
#include "module/ModuleUsers.h"
#include "portavia_sdk.h"

namespace mq {
namespace {

// The two codes named Old go out only after the module has answered that it does not support
// command 128 or 135.
constexpr int kEnrollScan = 5;
constexpr int kEnrollImageOld = 6;
constexpr int kEnrollTemplateOld = 7;
constexpr int kEnrollVerified = 112;
constexpr int kEnrollImage = 128;
constexpr int kEnrollTemplates = 135;
constexpr uint8_t kContinueFlag = 0x74;

// One mode and one stage serve the whole process. The mode is a character code such as '0', not a
// small number.
int g_enrolMode = '0';
int g_enrolStage = 0;
MQEnrollCallback g_enrolCallback = nullptr;

// In these modes the first success ends the enrolment. Any other value makes EnrolFilter wait for
// a second success.
bool SingleScanMode(int mode) {
    return mode == '0' || mode == '2' || mode == 'B';
}

void Notify(int flag, int stage) {
    if (g_enrolCallback) {
        g_enrolCallback(flag, g_enrolMode, stage);
    }
}

// The wait goes on (0) for prompts and for the first of two scans.
int EnrolFilter(uint8_t flag) {
    // Prompts are reported with the stage they belong to, so the callback can tell the first scan
    // from the second.
    if (flag == kFlagFinger || flag == kFlagContinue) {
        Notify(flag, g_enrolStage);
        return 0;
    }
    // In a two-scan mode the first success moves the stage from 0 to 1 and the wait goes on; the
    // second finds stage 1 and ends it. In mode '0' the first success falls through to the final
    // return.
    if (flag == kFlagSuccess && !SingleScanMode(g_enrolMode)) {
        if (g_enrolStage == 1) {
            return 1;
        }
        g_enrolStage = 1;
        Notify(flag, 1);
        return 0;
    }
    // Error flags end the wait too. The callback is not called for this last reply; the caller
    // turns its flag into a result.
    return 1;
}

void Store(uint32_t* outId, int* outSize, int param, int size) {
    if (outId) {
        *outId = static_cast<uint32_t>(param);
    }
    if (outSize) {
        *outSize = size;
    }
}

// The locals param, size and flag carry the request out and hold the reply afterwards. A zero from
// MQ_CommandEx only means that the exchange worked, so the flag is checked separately.
int ScanEnrol(int command, uint32_t userId, uint8_t flag, uint32_t* outId, int* outSize) {
    int param = static_cast<int>(userId);
    int size = 0;
    int r = MQ_CommandEx(command, &param, &size, &flag, EnrolFilter);
    if (r != 0) {
        return r;
    }
    if (flag != kFlagSuccess) {
        return ErrorCodeFromFlag(flag);
    }
    Store(outId, outSize, param, size);
    return 0;
}

// The mode is read from the module first because EnrolFilter needs it to know how many successes
// to expect. If the read fails, the earlier mode and stage stay as they were.
int StartScanEnrol(int command, uint32_t userId, int option, uint32_t* outId, int* outSize) {
    int mode = 0;
    int r = MQ_GetSysParameter(kParamEnrolMode, &mode);
    if (r != 0) {
        return r;
    }
    g_enrolMode = mode;
    // A stage of 1 left by an earlier two-scan enrolment would make the first success look like
    // the second.
    g_enrolStage = 0;
    return ScanEnrol(command, userId, static_cast<uint8_t>(option), outId, outSize);
}

// After the data went out: 'b' is skipped, 'a' ends with the reply's values.
int AwaitEnrolled(int* param, int* size) {
    while (true) {
        uint8_t reply[kNetworkPacketSize];
        // Each pass waits up to the full generic timeout again, so skipped replies lengthen the
        // total wait.
        int r = ReceiveReply(reply, static_cast<unsigned>(Link().genericTimeout));
        if (r != 0) {
            return r;
        }
        uint8_t flag = ReplyFlag(reply);
        if (flag == kFlagFinger) {
            continue;
        }
        if (flag != kFlagSuccess) {
            return ErrorCodeFromFlag(flag);
        }
        ReplyFields(reply, param, size);
        return 0;
    }
}

// Command 135: count templates of templateSize bytes as one data packet each.
int EnrolTemplates(bool ex, uint32_t userId, int option, int count, int extra, int templateSize,
                   const uint8_t* templates, uint32_t* outId) {
    // Count and extra must fit 8 bits each and the template size 16, or they would run into each
    // other in the packed size field.
    if (count < 1 || count > 0xFF || extra < 0 || extra > 0xFF || templateSize < 1 || templateSize > 0xFFFF ||
        templates == nullptr) {
        return kBadArgument;
    }
    SetEnrolMode('0');
    uint32_t size = static_cast<uint32_t>(templateSize);
    // For example, count 3, extra 1 and size 384 give 0x03010180. A single template through the
    // plain call sends the bare size, 0x180.
    if (ex || count > 1) {
        size |= static_cast<uint32_t>(extra) << 16 | static_cast<uint32_t>(count) << 24;
    }
    // A refusal here returns before any template byte goes out, so MQ_EnrollTemplate can start
    // again with the older command.
    int r = SimpleCommand(kEnrollTemplates, static_cast<int>(userId), static_cast<int>(size), option & 0xFF);
    if (r != 0) {
        return r;
    }
    // The product is at most 255 * 65535, which fits an int.
    r = MQ_SendDataPacket(kEnrollTemplates, templates, count * templateSize, templateSize);
    if (r != 0) {
        return r;
    }
    int param = 0;
    int replySize = 0;
    r = AwaitEnrolled(&param, &replySize);
    if (r != 0) {
        return r;
    }
    Store(outId, nullptr, param, 0);
    return 0;
}

// The older commands take the data as one raw block and answer like a scan enrolment.
int EnrolRaw(int command, uint32_t userId, int option, int length, const uint8_t* data, uint32_t* outId,
             int* outSize) {
    int param = static_cast<int>(userId);
    int size = length;
    uint8_t flag = static_cast<uint8_t>(option);
    // Both callers have set mode '0', so EnrolFilter ends the wait at the first success.
    int r = MQ_CommandSendDataEx(command, &param, &size, &flag, data, length, EnrolFilter, 0);
    if (r != 0) {
        return r;
    }
    if (flag != kFlagSuccess) {
        return ErrorCodeFromFlag(flag);
    }
    Store(outId, outSize, param, size);
    return 0;
}

} // namespace

// Mode and stage change together, so a stage never carries over into a newly set mode.
void SetEnrolMode(int mode) {
    g_enrolMode = mode;
    g_enrolStage = 0;
}

int EnrolMode() {
    return g_enrolMode;
}

int EnrolStage() {
    return g_enrolStage;
}

} // namespace mq

using namespace mq;

extern "C" {

int MQ_Enroll(uint32_t userId, int option, uint32_t* outId, int* outSize) {
    return StartScanEnrol(kEnrollScan, userId, option, outId, outSize);
}

// Neither reads the mode again nor resets the stage, so EnrolFilter goes on from where the
// previous scan enrolment stopped.
int MQ_EnrollContinue(uint32_t userId, uint32_t* outId, int* outSize) {
    return ScanEnrol(kEnrollScan, userId, kContinueFlag, outId, outSize);
}

int MQ_EnrollAfterVerification(uint32_t userId, int option, uint32_t* outId, int* outSize) {
    return StartScanEnrol(kEnrollVerified, userId, option, outId, outSize);
}

int MQ_EnrollMultipleTemplates(uint32_t userId, int option, int count, int templateSize,
                               const uint8_t* templates, uint32_t* outId) {
    return EnrolTemplates(false, userId, option, count, 0, templateSize, templates, outId);
}

// Unlike the plain call, this packs the count even when it is 1: size 384 with extra 0 goes out as
// 0x01000180.
int MQ_EnrollMultipleTemplatesEx(uint32_t userId, int option, int count, int extra, int templateSize,
                                 const uint8_t* templates, uint32_t* outId) {
    return EnrolTemplates(true, userId, option, count, extra, templateSize, templates, outId);
}

int MQ_EnrollTemplate(uint32_t userId, int option, int templateSize, const uint8_t* templ, uint32_t* outId) {
    SetEnrolMode('0');
    int r = EnrolTemplates(false, userId, option, 1, 0, templateSize, templ, outId);
    // Only an unsupported command leads to the older one; success and all other errors are final.
    if (r != kUnsupported) {
        return r;
    }
    return EnrolRaw(kEnrollTemplateOld, userId, option, templateSize, templ, outId, nullptr);
}

int MQ_EnrollImage(uint32_t userId, int option, int imageSize, const uint8_t* image, uint32_t* outId,
                   int* outSize) {
    int chunk = MQ_GetDefaultPacketSize();
    // The chunk count travels in 16 bits: refuse what cannot be sent before the module is asked.
    if (imageSize < 1 || image == nullptr || chunk < 1 ||
        (imageSize + static_cast<int64_t>(chunk) - 1) / chunk > 0xFFFF) {
        return kBadArgument;
    }
    SetEnrolMode('0');
    int param = static_cast<int>(userId);
    int size = imageSize;
    uint8_t flag = static_cast<uint8_t>(option);
    // The flag is kept apart from the return value, so that an unsupported command can be told
    // from a failed exchange before any image data is sent.
    int r = MQ_Command(kEnrollImage, &param, &size, &flag);
    if (r != 0) {
        return r;
    }
    if (flag == kFlagUnsupported) {
        return EnrolRaw(kEnrollImageOld, userId, option, imageSize, image, outId, outSize);
    }
    if (flag != kFlagSuccess) {
        return ErrorCodeFromFlag(flag);
    }
    r = MQ_SendDataPacket(kEnrollImage, image, imageSize, chunk);
    if (r != 0) {
        return r;
    }
    // Until here param and size hold the values of the first reply; the ones to hand out come with
    // the answer after the data.
    r = AwaitEnrolled(&param, &size);
    if (r != 0) {
        return r;
    }
    Store(outId, outSize, param, size);
    return 0;
}

// Returns the callback just set, not the previous one. Null turns the notifications off.
MQEnrollCallback MQ_SetEnrollCallback(MQEnrollCallback callback) {
    g_enrolCallback = callback;
    return callback;
}

} // extern "C"
