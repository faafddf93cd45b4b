// Dispatch slots of the log, access-table, notice and resource calls on a virtual terminal. Each
// handler checks the handle (-101) and its slot (-260) and runs the file operation on the folder
// of the handle's terminal ID with the call's own arguments.
#include "terminal/VirtualTerminalHook.h"
#include "vt/VtAccessTables.h"
#include "vt/VtDispatch.h"
#include "vt/VtFileStore.h"
#include "vt/VtLogRing.h"
#include "vt/VtResources.h"

#include <cstring>

namespace {

// Runs op(folder) for the handle's virtual terminal.
template <class Op> int OnFolder(int handle, Op&& op) {
    // When the handle cannot be resolved, op is not run and the error code goes back unchanged.
    // The folder path is a temporary that lives until op returns, so op must not keep a reference
    // to it.
    VtTarget target;
    if (int rc = ResolveVirtualTerminal(handle, &target); rc != TQ_OK)
        return rc;
    return op(VtFolderPath(target));
}

// ---- logs ----

int ReadLog(int handle, uint32_t startTime, uint32_t endTime, int* count, TQLogRecord* records) {
    VtTarget target;
    if (int rc = ResolveVirtualTerminal(handle, &target); rc != TQ_OK)
        return rc;
    // The braces zero the other filter fields. The times change from unsigned to signed, so a
    // value above 0x7FFFFFFF arrives negative.
    vt::TQLogFilter filter{};
    filter.startTime = static_cast<int32_t>(startTime);
    filter.endTime = static_cast<int32_t>(endTime);
    // The open serial is part of what selects the query, so a slot that was closed and claimed
    // again is told apart from its earlier use. The lock object lives until the read has returned,
    // which covers the whole use of lock.query().
    vt::LogQueryLock lock(target.slot, target.openSerial, target.terminalId);
    return vt::VtFileReadLog(VtFolderPath(target), lock.query(), filter, records, count);
}

// The times of the next block are those of the query; the ones given here are not used.
int ReadNextLog(int handle, uint32_t, uint32_t, int* count, TQLogRecord* records) {
    VtTarget target;
    if (int rc = ResolveVirtualTerminal(handle, &target); rc != TQ_OK)
        return rc;
    // Built from the same three values as in ReadLog, so the handle must still lead to the same
    // slot, serial and terminal ID to reach the query started there.
    vt::LogQueryLock lock(target.slot, target.openSerial, target.terminalId);
    return vt::VtFileReadNextLog(VtFolderPath(target), lock.query(), records, count);
}

int GetLogCount(int handle, uint32_t* count) {
    return OnFolder(handle, [&](const std::string& folder) {
        // Checked inside the operation, so a bad handle is reported before a null count. The cast
        // gives both return statements the type int, which the lambda's deduced return type
        // requires.
        if (count == nullptr)
            return static_cast<int>(TQ_ERR_OUT_OF_RANGE);
        vt::VtLogHeader header;
        const int rc = vt::ReadCurrentLogHeader(folder, &header);
        // The caller's count is written only on success and keeps its old value otherwise.
        if (rc == TQ_OK)
            *count = header.recordCount;
        return rc;
    });
}

// ---- notice and resources ----

int SendNotice(int handle, const char* text) {
    return OnFolder(handle, [&](const std::string& folder) {
        // strlen must not be given a null pointer, so null text is passed on with length 0 and the
        // write function decides what that means.
        return vt::VtFileWriteNotice(folder, text, text == nullptr ? 0 : std::strlen(text));
    });
}

int SetBackground(int handle, int index, const char* path) {
    // Index and path are handed on unchecked; this layer tests only the handle, and the result of
    // the file operation is returned as it is.
    return OnFolder(handle, [&](const std::string& f) { return vt::VtFileWriteBackground(f, index, path); });
}

int SetSlideShow(int handle, int count, int index, const char* path) {
    return OnFolder(handle,
                    [&](const std::string& f) { return vt::VtFileWriteSlide(f, count, index, path); });
}

int DeleteSlideShow(int handle) {
    return OnFolder(handle, [&](const std::string& f) { return vt::VtFileDeleteSlides(f); });
}

int SetSound(int handle, int index, const char* path) {
    return OnFolder(handle, [&](const std::string& f) { return vt::VtFileWriteSound(f, index, path); });
}

int DeleteSound(int handle, int index) {
    return OnFolder(handle, [&](const std::string& f) { return vt::VtFileDeleteSound(f, index); });
}

int SetLanguageFile(int handle, int index, const char* path) {
    return OnFolder(handle,
                    [&](const std::string& f) { return vt::VtFileWriteLanguageFile(f, index, path); });
}

// ---- access tables ----

// A handler that resolves the handle and hands the remaining arguments to a file operation.
template <auto Operation> struct Forward {
    // Args is deduced from the handler pointer that Call's address is assigned to, so each
    // registration below gets a version with exactly that parameter list. The arguments are held
    // by value, and the lambda's references to them are used only before Call returns.
    template <class... Args> static int Call(int handle, Args... args) {
        // The folder takes the place of the handle as first argument and the rest follow in the
        // same order. Parameters of matching types that are swapped in Operation would still
        // compile, so keep both lists in step.
        return OnFolder(handle, [&](const std::string& folder) { return Operation(folder, args...); });
    }
};

} // namespace

// Each slot is selected by the address of its API function, so a new call needs its own line here.
// Running this again stores the same pointers.
void RegisterVtLogHandlers() {
    VirtualTerminalSlot<& TQ_ReadLog>::handler = &ReadLog;
    VirtualTerminalSlot<& TQ_ReadNextLog>::handler = &ReadNextLog;
    VirtualTerminalSlot<& TQ_GetLogCount>::handler = &GetLogCount;

    VirtualTerminalSlot<& TQ_SendNotice>::handler = &SendNotice;
    // Both notice calls share one handler, which passes the bytes of the text on without
    // converting them.
    VirtualTerminalSlot<& TQ_SendNoticeUTF8>::handler = &SendNotice;
    VirtualTerminalSlot<& TQ_SetBackground>::handler = &SetBackground;
    VirtualTerminalSlot<& TQ_SetSlideShow>::handler = &SetSlideShow;
    VirtualTerminalSlot<& TQ_DeleteSlideShow>::handler = &DeleteSlideShow;
    VirtualTerminalSlot<& TQ_SetSound>::handler = &SetSound;
    VirtualTerminalSlot<& TQ_DeleteSound>::handler = &DeleteSound;
    VirtualTerminalSlot<& TQ_SetLanguageFile>::handler = &SetLanguageFile;

    // The access-table operations need nothing beyond the folder and the call's own arguments, so
    // Forward replaces a handwritten handler. Calls that need a lock, a null check or a computed
    // length have their own function above.
    VirtualTerminalSlot<& TQ_AddTimeSchedule>::handler = &Forward<&vt::VtFileAddTimeSchedule>::Call;
    VirtualTerminalSlot<& TQ_DeleteTimeSchedule>::handler = &Forward<&vt::VtFileDeleteTimeSchedule>::Call;
    VirtualTerminalSlot<& TQ_GetAllTimeSchedule>::handler = &Forward<&vt::VtFileGetAllTimeSchedule>::Call;
    VirtualTerminalSlot<& TQ_AddHoliday>::handler = &Forward<&vt::VtFileAddHoliday>::Call;
    VirtualTerminalSlot<& TQ_DeleteHoliday>::handler = &Forward<&vt::VtFileDeleteHoliday>::Call;
    VirtualTerminalSlot<& TQ_GetAllHoliday>::handler = &Forward<&vt::VtFileGetAllHoliday>::Call;
    VirtualTerminalSlot<& TQ_AddAccessGroup>::handler = &Forward<&vt::VtFileAddAccessGroup>::Call;
    VirtualTerminalSlot<& TQ_DeleteAccessGroup>::handler = &Forward<&vt::VtFileDeleteAccessGroup>::Call;
    VirtualTerminalSlot<& TQ_GetAllAccessGroup>::handler = &Forward<&vt::VtFileGetAllAccessGroup>::Call;

    // The Ex calls take the same route; their different parameter lists are picked up by the
    // deduction in Forward.
    VirtualTerminalSlot<& TQ_GetAllTimeScheduleEx>::handler = &Forward<&vt::VtFileGetAllTimeScheduleEx>::Call;
    VirtualTerminalSlot<& TQ_SetAllTimeScheduleEx>::handler = &Forward<&vt::VtFileSetAllTimeScheduleEx>::Call;
    VirtualTerminalSlot<& TQ_GetAllHolidayEx>::handler = &Forward<&vt::VtFileGetAllHolidayEx>::Call;
    VirtualTerminalSlot<& TQ_SetAllHolidayEx>::handler = &Forward<&vt::VtFileSetAllHolidayEx>::Call;
    VirtualTerminalSlot<& TQ_GetAllAccessGroupEx>::handler = &Forward<&vt::VtFileGetAllAccessGroupEx>::Call;
    VirtualTerminalSlot<& TQ_SetAllAccessGroupEx>::handler = &Forward<&vt::VtFileSetAllAccessGroupEx>::Call;
}
