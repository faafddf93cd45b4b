// Dispatch slots of the drive, device-ID, user and configuration calls on a virtual terminal.
#include "vt/VtDispatch.h"

#include "terminal/VirtualTerminalHook.h"
#include "vt/VtStore.h"

#include <mutex>

namespace {

// Resolves the handle's target and runs the operation on it.
#define VT_SERVE(call)                                                                                       \
    VtTarget target;                                                                                         \
    if (int rc = ResolveVirtualTerminal(handle, &target); rc != TQ_OK)                                       \
        return rc;                                                                                           \
    return call

// Asks about the drive as a whole, so no single target is resolved here. The unnamed last argument
// is never written.
int VtGetDeviceID(int handle, uint32_t* terminalId, uint32_t*) {
    return GetFirstVirtualTerminalID(handle, terminalId);
}

// Gives the same answer as VtGetDeviceID, through the same call.
int VtGetTalonisID(int handle, uint32_t* terminalId) {
    return GetFirstVirtualTerminalID(handle, terminalId);
}

// The caller's count pointer is handed on as it is; this layer checks neither pointer.
int VtSearchTalonis(int handle, uint32_t* terminalIds, int* count) {
    return ListVirtualTerminals(handle, terminalIds, count);
}

// The device types stay as the caller filled them.
int VtSearchDevice(int handle, uint32_t* terminalIds, uint32_t*, int* count) {
    return ListVirtualTerminals(handle, terminalIds, count);
}

// VT_SERVE expands to several statements ending in a return, so it must stand alone in the body.
// It relies on the parameter being called handle and declares target itself, which the call inside
// the parentheses then uses.
int VtGetUserDBInfo(int handle, int* users, int* templates) {
    VT_SERVE(VtFileGetUserDBInfo(target, users, templates));
}

// A handle that does not resolve returns its status before header or templates are looked at; the
// same holds for the other handlers built on VT_SERVE.
int VtEnrollUser(int handle, const TQUserHeader* header, const uint8_t* templates) {
    VT_SERVE(VtFileEnrollUser(target, header, templates));
}

int VtEnrollUserEx(int handle, const TQUserHeaderEx* header, const uint8_t* templates) {
    VT_SERVE(VtFileEnrollUserEx(target, header, templates));
}

int VtDeleteUser(int handle, uint32_t userId) {
    VT_SERVE(VtFileDeleteUser(target, userId));
}

int VtGetUser(int handle, uint32_t userId, TQUserHeader* header, uint8_t* templates) {
    VT_SERVE(VtFileGetUser(target, userId, header, templates));
}

int VtGetUserEx(int handle, uint32_t userId, TQUserHeaderEx* header, uint8_t* templates) {
    VT_SERVE(VtFileGetUserEx(target, userId, header, templates));
}

// Takes no template buffer, unlike VtGetUser, so a caller can ask for the header alone.
int VtGetUserInfo(int handle, uint32_t userId, TQUserHeader* header) {
    VT_SERVE(VtFileGetUserInfo(target, userId, header));
}

int VtGetUserInfoEx(int handle, uint32_t userId, TQUserHeaderEx* header) {
    VT_SERVE(VtFileGetUserInfoEx(target, userId, header));
}

int VtGetAllUserInfo(int handle, TQUserHeader* headers, int* count) {
    VT_SERVE(VtFileGetAllUserInfo(target, headers, count));
}

int VtGetAllUserInfoEx(int handle, TQUserHeaderEx* headers, int* count) {
    VT_SERVE(VtFileGetAllUserInfoEx(target, headers, count));
}

// The cast only adapts the public void pointer to the byte pointer of the file layer. Null size or
// buffer is rejected there, after the handle has been resolved.
int VtReadConfig(int handle, int type, uint32_t* size, void* buffer) {
    VT_SERVE(VtFileReadConfig(target, type, size, static_cast<uint8_t*>(buffer)));
}

// A null block is accepted only with size 0; VtFileWriteConfig then still rewrites the image, with
// its blocks unchanged.
int VtWriteConfig(int handle, int type, uint32_t size, const void* block) {
    VT_SERVE(VtFileWriteConfig(target, type, size, static_cast<const uint8_t*>(block)));
}

#undef VT_SERVE

} // namespace

// Each slot is chosen by the address of its TQ_ function, so a new handler needs a line here to be
// reached. Running this again only stores the same pointers; it takes no lock and leaves the
// ordering between threads to the caller.
void RegisterVtStoreHandlers() {
    VirtualTerminalSlot<& TQ_GetDeviceID>::handler = &VtGetDeviceID;
    VirtualTerminalSlot<& TQ_GetTalonisID>::handler = &VtGetTalonisID;
    VirtualTerminalSlot<& TQ_SearchTalonis>::handler = &VtSearchTalonis;
    VirtualTerminalSlot<& TQ_SearchDevice>::handler = &VtSearchDevice;
    VirtualTerminalSlot<& TQ_GetUserDBInfo>::handler = &VtGetUserDBInfo;
    VirtualTerminalSlot<& TQ_EnrollUser>::handler = &VtEnrollUser;
    VirtualTerminalSlot<& TQ_EnrollUserEx>::handler = &VtEnrollUserEx;
    VirtualTerminalSlot<& TQ_DeleteUser>::handler = &VtDeleteUser;
    VirtualTerminalSlot<& TQ_GetUser>::handler = &VtGetUser;
    VirtualTerminalSlot<& TQ_GetUserEx>::handler = &VtGetUserEx;
    VirtualTerminalSlot<& TQ_GetUserInfo>::handler = &VtGetUserInfo;
    VirtualTerminalSlot<& TQ_GetUserInfoEx>::handler = &VtGetUserInfoEx;
    VirtualTerminalSlot<& TQ_GetAllUserInfo>::handler = &VtGetAllUserInfo;
    VirtualTerminalSlot<& TQ_GetAllUserInfoEx>::handler = &VtGetAllUserInfoEx;
    VirtualTerminalSlot<& TQ_ReadConfig>::handler = &VtReadConfig;
    VirtualTerminalSlot<& TQ_WriteConfig>::handler = &VtWriteConfig;
}

void RegisterVirtualTerminalHandlers() {
    static std::once_flag once;
    // Threads that arrive during the first run wait until it ends, so none returns with the slots
    // half filled. Later calls skip the registration.
    std::call_once(once, [] {
        RegisterVtStoreHandlers();
        RegisterVtLogHandlers();
    });
}
