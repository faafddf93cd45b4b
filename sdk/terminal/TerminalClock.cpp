// The terminal's clock, and the PC's time as terminal wall-clock seconds.
#include "terminal/TerminalControl.h"

#include "common/HandleTable.h"
#include "packet/TerminalExchange.h"

#include <ctime>

extern "C" int TQ_GetTime(int handle, uint32_t* timeValue) {
    if (GetHandleRecord(handle) == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (IsHandleOfType(handle, TQ_HANDLE_USB_MEMORY))
        return TQ_ERR_NOT_SUPPORTED;
    if (timeValue == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    TQReply reply;
    const int rc = TQSimpleExchange(handle, {.command = kTQCmdGetTime}, &reply);
    if (rc == TQ_OK)
        *timeValue = reply.word1;
    return rc;
}

extern "C" int TQ_SetTime(int handle, uint32_t timeValue) {
    if (GetHandleRecord(handle) == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (IsHandleOfType(handle, TQ_HANDLE_USB_MEMORY))
        return TQ_ERR_NOT_SUPPORTED;
    return TQSimpleExchange(handle, {.command = kTQCmdSetTime, .word1 = timeValue});
}

// (local break-down back to seconds, + 3600 under daylight saving) + t - (UTC break-down read back
// as local seconds): t shifted by the local offset, daylight saving included.
extern "C" int TQ_ConvertToLocalTime(int64_t timeValue) {
    if (timeValue == -1)
        return 0;
    const time_t t = static_cast<time_t>(timeValue);
    tm local{};
    tm utc{};
    if (localtime_r(&t, &local) == nullptr || gmtime_r(&t, &utc) == nullptr)
        return 0;
    const bool daylightSaving = local.tm_isdst > 0;
    const time_t localSeconds = mktime(&local);
    const time_t utcAsLocal = mktime(&utc);
    const int64_t value = static_cast<int64_t>(localSeconds) + (daylightSaving ? 3600 : 0) + timeValue -
                          static_cast<int64_t>(utcAsLocal);
    return static_cast<int>(static_cast<uint32_t>(value));
}
