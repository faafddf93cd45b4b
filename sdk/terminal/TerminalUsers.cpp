// Users and their templates on a terminal or a Quillet Plus reader: enrol, read, list, delete.
#include "terminal/TerminalUsers.h"

#include "common/HandleTable.h"
#include "packet/TerminalExchange.h"
#include "terminal/VirtualTerminalHook.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <vector>

// Headers travel as raw bytes of these structures, and the form table below repeats the sizes and
// count offsets as plain numbers. A layout change must therefore stop the build here instead of
// shifting fields on the line.
static_assert(sizeof(TQUserHeader) == 116);
static_assert(sizeof(TQUserHeaderEx) == 148);
static_assert(sizeof(TQUserHeaderQLPlus) == 128);
static_assert(offsetof(TQUserHeader, fingerCount) == 100);
static_assert(offsetof(TQUserHeaderQLPlus, fingerCount) == 32);
static_assert(offsetof(TQUserHeaderEx, rfId) == 124);

namespace {

// What differs between the three header forms.
struct UserForm {
    uint16_t enrolCommand;
    uint16_t readCommand;
    uint32_t headerSize;
    uint32_t countOffset; // u16 finger count
    // Bounds the finger count on enrolment and also sizes the largest reply that ReadUser accepts.
    int maxFingers;
    int listPerRecordMs; // counted list read: time allowed per user
};

// The values follow the field order of UserForm: enrol command, read command, header bytes, count
// offset, finger limit, milliseconds per listed user. The shared functions below depend on the
// form only through these rows.
constexpr UserForm kBasic{32, 34, 116, 100, TQ_MAX_FINGERS, 500};
constexpr UserForm kExtended{36, 37, 148, 100, TQ_MAX_FINGERS, 500};
constexpr UserForm kQLPlus{41, 42, 128, 32, TQ_MAX_FINGERS_QLPLUS, 60};

constexpr uint16_t kDeleteCommand = 33;
constexpr uint16_t kDbInfoCommand = 35;
// Both values go with the same read command; the param decides whether templates follow the
// header.
constexpr uint16_t kParamHeaderOnly = 1;
constexpr uint16_t kParamWithTemplates = 2;
constexpr int kDeleteOneReplyMs = 5000;
constexpr int kDeleteAllPerUserMs = 200;
constexpr int kDeleteAllBaseMs = 5000;
// The two factors multiply the handle's default timeout, while the value for multiple QLPlus users
// is a fixed time added per user.
constexpr int kEnrollExReplyFactor = 7;
constexpr int kEnrollQLPlusReplyFactor = 2;
constexpr int kMultipleQLPlusPerUserMs = 300;
// The most one transfer can carry: 65535 packets of 2048 bytes (encrypted chunks).
constexpr uint64_t kMaxTransferBytes = 0xFFFFull * 2048;

// Callers compute in long long and narrow here, since a product of count and timeout can pass the
// int range: 500,000 users * 7 * 2000 ms is 7,000,000,000 and becomes INT_MAX. Negative values
// become 0.
int ClampMs(long long ms) {
    return static_cast<int>(std::clamp<long long>(ms, 0, INT_MAX));
}

// Reads the count byte by byte, low byte first, so one function serves all three header types and
// needs no alignment. Bytes 02 00 give 2.
uint16_t FingerCount(const UserForm& form, const void* header) {
    const auto* b = static_cast<const uint8_t*>(header) + form.countOffset;
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

// Header, templates, header, templates... for count users; each user's templates are taken from
// a running offset in the caller's template buffer. -307 for a finger count above the form's
// limit, missing templates, or more data than one transfer carries.
int BuildEnrolment(const UserForm& form, int count, const void* headers, const uint8_t* templates,
                   std::vector<uint8_t>& out) {
    // The first pass only measures and checks; nothing is allocated or copied until the whole
    // batch has passed.
    const auto* h = static_cast<const uint8_t*>(headers);
    uint64_t size = 0;
    uint64_t templateBytes = 0;
    for (int i = 0; i < count; ++i) {
        const uint16_t fingers = FingerCount(form, h + static_cast<size_t>(i) * form.headerSize);
        if (fingers > form.maxFingers)
            return TQ_ERR_OUT_OF_RANGE;
        // The sums are 64-bit so that a large batch cannot wrap and slip under the transfer limit.
        templateBytes += static_cast<uint64_t>(fingers) * TQ_FINGER_SIZE;
        size += form.headerSize + static_cast<uint64_t>(fingers) * TQ_FINGER_SIZE;
    }
    // A null template pointer is accepted as long as no user in the batch has fingers.
    if (templateBytes > 0 && templates == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    // The limit is 65535 * 2048 = 134,215,680 bytes, so a size that passes also fits the uint32_t
    // that SendEnrolment narrows it to.
    if (size > kMaxTransferBytes)
        return TQ_ERR_OUT_OF_RANGE;
    out.resize(static_cast<size_t>(size));
    // Two cursors run separately: at moves through the output, from through the caller's
    // templates. With users of 2 and 1 fingers the output is header, 2 templates, header, 1
    // template, and the second user's template is read from offset 2 * TQ_FINGER_SIZE.
    size_t at = 0;
    size_t from = 0;
    for (int i = 0; i < count; ++i) {
        const uint8_t* header = h + static_cast<size_t>(i) * form.headerSize;
        const size_t bytes = static_cast<size_t>(FingerCount(form, header)) * TQ_FINGER_SIZE;
        std::memcpy(out.data() + at, header, form.headerSize);
        at += form.headerSize;
        // A user without fingers adds only a header and leaves from where it is; skipping the copy
        // also keeps a permitted null templates pointer out of memcpy.
        if (bytes > 0) {
            std::memcpy(out.data() + at, templates + from, bytes);
            at += bytes;
            from += bytes;
        }
    }
    return TQ_OK;
}

// Announcement (command, param 0, word 1 = users, word 2 = size), the data, the final reply.
int SendEnrolment(int handle, const UserForm& form, int count, const void* headers, const uint8_t* templates,
                  int finalReplyMs) {
    std::vector<uint8_t> data;
    // The batch is checked and assembled before the announcement, so a bad header causes no
    // traffic at all.
    const int rc = BuildEnrolment(form, count, headers, templates, data);
    if (rc != TQ_OK)
        return rc;
    const auto size = static_cast<uint32_t>(data.size());
    const TQRequest announcement{
        .command = form.enrolCommand, .param = 0, .word1 = static_cast<uint32_t>(count), .word2 = size};
    return TQAnnouncedTransfer(handle, announcement, data.data(), size, finalReplyMs);
}

int DefaultTimeout(const TQHandleRecord& r) {
    return r.defaultTimeout;
}

// One user's header: the reply is read straight into the caller's header (-106 when longer).
int ReadHeader(int handle, const UserForm& form, uint32_t userId, void* header) {
    // Both words carry the ID. The same command and param with 0 in both words is the request that
    // ReadUserList sends for the whole list.
    const TQRequest request{.command = form.readCommand,
                            .param = kParamHeaderOnly,
                            .word1 = userId,
                            .word2 = userId,
                            .replyTimeoutMs = GetTimeoutForSize(handle, form.headerSize)};
    TQReply first;
    uint32_t got = 0;
    const int rc =
        TQRequestedTransfer(handle, request, static_cast<uint8_t*>(header), form.headerSize, &got, &first);
    if (rc != TQ_OK)
        return rc;
    // Word 1 is tested before the length because a reply for an unknown user may carry no header;
    // the other order would report it as a bad packet.
    if (first.word1 == 0)
        return TQ_ERR_NOT_FOUND;
    // The reply goes straight into the caller's memory, so after this error the header may already
    // be partly overwritten.
    if (got < form.headerSize)
        return TQ_ERR_BAD_PACKET;
    return TQ_OK;
}

// One user with templates, received whole and split into header and templates.
int ReadUser(int handle, const UserForm& form, uint32_t userId, void* header, uint8_t* templates,
             uint32_t templateCapacity, uint32_t* templateBytes) {
    // The most this form can return: its header plus a full set of templates. It serves as both
    // the receive limit and the basis of the timeout.
    const uint32_t maxSize = form.headerSize + static_cast<uint32_t>(form.maxFingers) * TQ_FINGER_SIZE;
    // Dimensioned for the extended header of 148 bytes with TQ_MAX_FINGERS templates. The transfer
    // below is told maxSize, not the size of this array, so any new form must keep its maxSize
    // within it.
    uint8_t buffer[148 + TQ_MAX_FINGERS * TQ_FINGER_SIZE];
    const TQRequest request{.command = form.readCommand,
                            .param = kParamWithTemplates,
                            .word1 = userId,
                            .word2 = userId,
                            .replyTimeoutMs = GetTimeoutForSize(handle, maxSize)};
    TQReply first;
    uint32_t got = 0;
    const int rc = TQRequestedTransfer(handle, request, buffer, maxSize, &got, &first);
    if (rc != TQ_OK)
        return rc;
    if (first.word1 == 0)
        return TQ_ERR_NOT_FOUND;
    if (got < form.headerSize)
        return TQ_ERR_BAD_PACKET;
    // The template size is whatever arrived behind the header; the finger count inside the header
    // is not consulted.
    const uint32_t rest = got - form.headerSize;
    // Checked before either copy, so a user whose templates do not fit leaves both the header and
    // the template buffer untouched.
    if (rest > templateCapacity)
        return TQ_ERR_CHUNK_TOO_LONG;
    std::memcpy(header, buffer, form.headerSize);
    if (rest > 0)
        std::memcpy(templates, buffer + form.headerSize, rest);
    if (templateBytes != nullptr)
        *templateBytes = rest;
    return TQ_OK;
}

// A counted list of records of recordSize bytes; the count is capped at the records received and at
// the capacity, and 0 records give -306 with *count unchanged.
int ReadList(int handle, const TQRequest& request, int perRecordMs, uint32_t recordSize, void* out,
             int capacity, int* count) {
    // Rejecting capacities below 1 here also makes the unsigned conversion below valid.
    if (out == nullptr || count == nullptr || capacity < 1)
        return TQ_ERR_OUT_OF_RANGE;
    // Caps the record count so that records * recordSize cannot overflow 32 bits. For 148-byte
    // headers the cap is 29,020,049 records.
    const uint32_t records =
        static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(capacity), UINT32_MAX / recordSize));
    uint32_t announced = 0;
    uint32_t got = 0;
    const int rc = TQCountedTransfer(handle, request, perRecordMs, records, static_cast<uint8_t*>(out),
                                     records * recordSize, &got, &announced);
    if (rc != TQ_OK)
        return rc;
    // The smallest of three figures wins. If 10 records are announced but 300 bytes arrive at 148
    // bytes each, the count is 2 and the trailing 4 bytes are ignored. The result never exceeds
    // capacity, so it fits an int.
    const uint32_t n = std::min({announced, got / recordSize, records});
    if (n == 0)
        return TQ_ERR_NOT_FOUND;
    *count = static_cast<int>(n);
    return TQ_OK;
}

int ReadUserList(int handle, const UserForm& form, void* headers, int capacity, int* count) {
    // No reply timeout is set in the request; the time allowed per user goes to the counted
    // transfer instead.
    const TQRequest request{.command = form.readCommand, .param = kParamHeaderOnly, .word1 = 0, .word2 = 0};
    return ReadList(handle, request, form.listPerRecordMs, form.headerSize, headers, capacity, count);
}

// Word 1 of the reply is the number of users and word 2 the number of templates. Either output may
// be null, which lets the delete path ask for the users alone.
int GetUserDBFigures(int handle, uint32_t* users, uint32_t* templates) {
    TQReply reply;
    const int rc = TQSimpleExchange(handle, {.command = kDbInfoCommand}, &reply);
    if (rc != TQ_OK)
        return rc;
    if (users != nullptr)
        *users = reply.word1;
    if (templates != nullptr)
        *templates = reply.word2;
    return TQ_OK;
}

} // namespace

// ---- enrolment ----

extern "C" int TQ_EnrollUser(int handle, const TQUserHeader* header, const uint8_t* templates) {
    const TQHandleRecord* r = GetHandleRecord(handle);
    if (r == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    // The finger limit is tested before the branch, so it holds for the virtual terminal too;
    // BuildEnrolment tests it only for enrolments sent over a line.
    if (header == nullptr || FingerCount(kBasic, header) > kBasic.maxFingers)
        return TQ_ERR_OUT_OF_RANGE;
    if (r->type == TQ_HANDLE_USB_MEMORY)
        return CallVirtualTerminal<&TQ_EnrollUser>(handle, header, templates);
    // A single basic enrolment waits just the handle's default timeout for its final reply,
    // without a factor.
    return SendEnrolment(handle, kBasic, 1, header, templates, DefaultTimeout(*r));
}

extern "C" int TQ_EnrollUserEx(int handle, const TQUserHeaderEx* header, const uint8_t* templates) {
    const TQHandleRecord* r = GetHandleRecord(handle);
    if (r == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (header == nullptr || FingerCount(kExtended, header) > kExtended.maxFingers)
        return TQ_ERR_OUT_OF_RANGE;
    if (r->type == TQ_HANDLE_USB_MEMORY)
        return CallVirtualTerminal<&TQ_EnrollUserEx>(handle, header, templates);
    // With a default timeout of 2000 ms the final reply may take 7 * 2000 = 14,000 ms.
    return SendEnrolment(handle, kExtended, 1, header, templates,
                         ClampMs(static_cast<long long>(kEnrollExReplyFactor) * DefaultTimeout(*r)));
}

extern "C" int TQ_EnrollUserQLPlus(int handle, const TQUserHeaderQLPlus* header, const uint8_t* templates) {
    const TQHandleRecord* r = GetHandleRecord(handle);
    if (r == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (r->type == TQ_HANDLE_USB_MEMORY)
        return TQ_ERR_NOT_SUPPORTED;
    // Only the pointer is checked here; the finger limit and missing templates are caught in
    // BuildEnrolment before anything is sent.
    if (header == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    return SendEnrolment(handle, kQLPlus, 1, header, templates,
                         ClampMs(static_cast<long long>(kEnrollQLPlusReplyFactor) * DefaultTimeout(*r)));
}

// Sends all users in one transfer. The templates of all users must lie back to back in header
// order, because only the finger counts tell where one user's templates end and the next begin.
extern "C" int TQ_EnrollMultipleUserEx(int handle, int count, const TQUserHeaderEx* headers,
                                       const uint8_t* templates) {
    const TQHandleRecord* r = GetHandleRecord(handle);
    if (r == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (r->type == TQ_HANDLE_USB_MEMORY)
        return TQ_ERR_NOT_SUPPORTED;
    if (count < 0 || (count > 0 && headers == nullptr))
        return TQ_ERR_OUT_OF_RANGE;
    // An empty batch succeeds without traffic, and headers may then be null.
    if (count == 0)
        return TQ_OK;
    // The wait grows with the batch: 10 users at a default timeout of 2000 ms give 10 * 7 * 2000 =
    // 140,000 ms.
    return SendEnrolment(handle, kExtended, count, headers, templates,
                         ClampMs(static_cast<long long>(count) * kEnrollExReplyFactor * DefaultTimeout(*r)));
}

extern "C" int TQ_EnrollMultipleUserQLPlus(int handle, int count, const TQUserHeaderQLPlus* headers,
                                           const uint8_t* templates) {
    const TQHandleRecord* r = GetHandleRecord(handle);
    if (r == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (r->type == TQ_HANDLE_USB_MEMORY)
        return TQ_ERR_NOT_SUPPORTED;
    // Unlike the extended form, this one has a fixed limit on users per call, so larger sets must
    // be split by the caller.
    if (count < 0 || count > TQ_MULTIPLE_USERS_MAX_QLPLUS || (count > 0 && headers == nullptr))
        return TQ_ERR_OUT_OF_RANGE;
    if (count == 0)
        return TQ_OK;
    // The default timeout counts once and each user adds 300 ms: 10 users at 2000 ms give 5000 ms.
    return SendEnrolment(
        handle, kQLPlus, count, headers, templates,
        ClampMs(DefaultTimeout(*r) + static_cast<long long>(count) * kMultipleQLPlusPerUserMs));
}

// ---- reading ----

extern "C" int TQ_GetUserDBInfo(int handle, int* users, int* templates) {
    const TQHandleRecord* r = GetHandleRecord(handle);
    if (r == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (r->type == TQ_HANDLE_USB_MEMORY)
        return CallVirtualTerminal<&TQ_GetUserDBInfo>(handle, users, templates);
    // The figures are received unsigned and capped at INT_MAX on the way out, so a huge value does
    // not turn negative in the caller's int.
    uint32_t u = 0;
    uint32_t t = 0;
    const int rc = GetUserDBFigures(handle, &u, &t);
    if (rc != TQ_OK)
        return rc;
    if (users != nullptr)
        *users = static_cast<int>(std::min<uint32_t>(u, INT_MAX));
    if (templates != nullptr)
        *templates = static_cast<int>(std::min<uint32_t>(t, INT_MAX));
    return TQ_OK;
}

extern "C" int TQ_GetUserInfo(int handle, uint32_t userId, TQUserHeader* header) {
    const TQHandleRecord* r = GetHandleRecord(handle);
    if (r == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (r->type == TQ_HANDLE_USB_MEMORY)
        return CallVirtualTerminal<&TQ_GetUserInfo>(handle, userId, header);
    if (header == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    // The header is filled directly by the transfer, so its content counts only when the result is
    // 0.
    return ReadHeader(handle, kBasic, userId, header);
}

extern "C" int TQ_GetUserInfoEx(int handle, uint32_t userId, TQUserHeaderEx* header) {
    const TQHandleRecord* r = GetHandleRecord(handle);
    if (r == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (r->type == TQ_HANDLE_USB_MEMORY)
        return CallVirtualTerminal<&TQ_GetUserInfoEx>(handle, userId, header);
    if (header == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    return ReadHeader(handle, kExtended, userId, header);
}

extern "C" int TQ_GetUserInfoQLPlus(int handle, uint32_t userId, TQUserHeaderQLPlus* header) {
    const TQHandleRecord* r = GetHandleRecord(handle);
    if (r == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (r->type == TQ_HANDLE_USB_MEMORY)
        return TQ_ERR_NOT_SUPPORTED;
    if (header == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    return ReadHeader(handle, kQLPlus, userId, header);
}

int GetUserWithCapacity(int handle, uint32_t userId, TQUserHeader* header, uint8_t* templates,
                        uint32_t templateCapacity, uint32_t* templateBytes) {
    const TQHandleRecord* r = GetHandleRecord(handle);
    if (r == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (r->type == TQ_HANDLE_USB_MEMORY)
        return CallVirtualTerminal<&TQ_GetUser>(handle, userId, header, templates);
    // templates is required even if the user turns out to have none, because that is known only
    // once the reply is in.
    if (header == nullptr || templates == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    return ReadUser(handle, kBasic, userId, header, templates, templateCapacity, templateBytes);
}

int GetUserExWithCapacity(int handle, uint32_t userId, TQUserHeaderEx* header, uint8_t* templates,
                          uint32_t templateCapacity, uint32_t* templateBytes) {
    const TQHandleRecord* r = GetHandleRecord(handle);
    if (r == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (r->type == TQ_HANDLE_USB_MEMORY)
        return CallVirtualTerminal<&TQ_GetUserEx>(handle, userId, header, templates);
    if (header == nullptr || templates == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    return ReadUser(handle, kExtended, userId, header, templates, templateCapacity, templateBytes);
}

int GetUserQLPlusWithCapacity(int handle, uint32_t userId, TQUserHeaderQLPlus* header, uint8_t* templates,
                              uint32_t templateCapacity, uint32_t* templateBytes) {
    const TQHandleRecord* r = GetHandleRecord(handle);
    if (r == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (r->type == TQ_HANDLE_USB_MEMORY)
        return TQ_ERR_NOT_SUPPORTED;
    if (header == nullptr || templates == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    return ReadUser(handle, kQLPlus, userId, header, templates, templateCapacity, templateBytes);
}

// The templates buffer must hold TQ_USER_TEMPLATES_MAX bytes. The number of bytes received is not
// passed on; the caller works it out from the header's finger count.
extern "C" int TQ_GetUser(int handle, uint32_t userId, TQUserHeader* header, uint8_t* templates) {
    return GetUserWithCapacity(handle, userId, header, templates, TQ_USER_TEMPLATES_MAX, nullptr);
}

extern "C" int TQ_GetUserEx(int handle, uint32_t userId, TQUserHeaderEx* header, uint8_t* templates) {
    return GetUserExWithCapacity(handle, userId, header, templates, TQ_USER_TEMPLATES_MAX, nullptr);
}

// This form has its own limit, so the buffer must hold TQ_USER_TEMPLATES_MAX_QLPLUS bytes.
extern "C" int TQ_GetUserQLPlus(int handle, uint32_t userId, TQUserHeaderQLPlus* header, uint8_t* templates) {
    return GetUserQLPlusWithCapacity(handle, userId, header, templates, TQ_USER_TEMPLATES_MAX_QLPLUS,
                                     nullptr);
}

int GetAllUserInfoWithCapacity(int handle, TQUserHeader* headers, int capacity, int* count) {
    const TQHandleRecord* r = GetHandleRecord(handle);
    if (r == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (r->type == TQ_HANDLE_USB_MEMORY)
        return CallVirtualTerminal<&TQ_GetAllUserInfo>(handle, headers, count);
    // Null pointers and a capacity below 1 are refused in ReadList, before any request is sent.
    return ReadUserList(handle, kBasic, headers, capacity, count);
}

int GetAllUserInfoExWithCapacity(int handle, TQUserHeaderEx* headers, int capacity, int* count) {
    const TQHandleRecord* r = GetHandleRecord(handle);
    if (r == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (r->type == TQ_HANDLE_USB_MEMORY)
        return CallVirtualTerminal<&TQ_GetAllUserInfoEx>(handle, headers, count);
    return ReadUserList(handle, kExtended, headers, capacity, count);
}

int GetAllUserInfoQLPlusWithCapacity(int handle, TQUserHeaderQLPlus* headers, int capacity, int* count) {
    const TQHandleRecord* r = GetHandleRecord(handle);
    if (r == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (r->type == TQ_HANDLE_USB_MEMORY)
        return TQ_ERR_NOT_SUPPORTED;
    return ReadUserList(handle, kQLPlus, headers, capacity, count);
}

// headers must have room for TQ_USER_LIST_MAX entries. count is an output only: its value on entry
// is not read, and it is not a way to pass a smaller array size.
extern "C" int TQ_GetAllUserInfo(int handle, TQUserHeader* headers, int* count) {
    return GetAllUserInfoWithCapacity(handle, headers, TQ_USER_LIST_MAX, count);
}

extern "C" int TQ_GetAllUserInfoEx(int handle, TQUserHeaderEx* headers, int* count) {
    return GetAllUserInfoExWithCapacity(handle, headers, TQ_USER_LIST_MAX, count);
}

extern "C" int TQ_GetAllUserInfoQLPlus(int handle, TQUserHeaderQLPlus* headers, int* count) {
    return GetAllUserInfoQLPlusWithCapacity(handle, headers, TQ_USER_LIST_MAX, count);
}

// ---- deleting ----

extern "C" int TQ_DeleteUser(int handle, uint32_t userId) {
    const TQHandleRecord* r = GetHandleRecord(handle);
    if (r == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (r->type == TQ_HANDLE_USB_MEMORY)
        return CallVirtualTerminal<&TQ_DeleteUser>(handle, userId);
    int replyMs = kDeleteOneReplyMs;
    // ID 0 stands for all users, and the time needed then depends on how many there are. The
    // terminal is therefore asked for its count first; if that question fails, the delete command
    // is not sent.
    if (userId == 0) {
        uint32_t users = 0;
        const int rc = GetUserDBFigures(handle, &users, nullptr);
        if (rc != TQ_OK)
            return rc;
        // The terminal's count is taken at most as the most users a terminal holds.
        replyMs = TQCountedReplyMs(users, TQ_USER_LIST_MAX, kDeleteAllPerUserMs, kDeleteAllBaseMs);
    }
    // Both words repeat the ID, so deleting everyone is the same command with 0 in both and a
    // longer wait.
    return TQSimpleExchange(
        handle,
        {.command = kDeleteCommand, .param = 0, .word1 = userId, .word2 = userId, .replyTimeoutMs = replyMs});
}

// Relies on ID 0 meaning everyone. For the same reason code that calls TQ_DeleteUser must never
// use 0 as a placeholder for no user.
extern "C" int TQ_DeleteAllUser(int handle) {
    return TQ_DeleteUser(handle, 0);
}

// ---- private information ----

namespace {

constexpr uint16_t kSetPrivateCommand = 128;
constexpr uint16_t kGetPrivateCommand = 129;
constexpr int kSetPrivateReplyMs = 25000;
constexpr int kGetPrivateReplyMs = 10000;
constexpr int kPrivateListPerRecordMs = 200;
// The record is copied to and from packets as raw bytes, so the asserted size and flag position
// are part of the exchange with the terminal.
constexpr uint32_t kPrivateSize = sizeof(TQPrivateInfo);
static_assert(sizeof(TQPrivateInfo) == 136);
static_assert(offsetof(TQPrivateInfo, imageFlag) == 104);

} // namespace

extern "C" int TQ_SetPrivateInfo(int handle, int mode, const TQPrivateInfo* record, const uint8_t* image,
                                 uint32_t imageLength) {
    const TQHandleRecord* r = GetHandleRecord(handle);
    if (r == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (r->type == TQ_HANDLE_USB_MEMORY)
        return TQ_ERR_NOT_SUPPORTED;
    if (record == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    // An image is sent only in mode 0 and only if the record's flag is set. In other cases image
    // and imageLength are ignored, and image may be null.
    const bool withImage = mode == 0 && record->imageFlag != 0;
    // A missing image has its own code, distinct from the -307 given for a missing record.
    if (withImage && image == nullptr)
        return TQ_ERR_FILE_IO;
    // Added in 64 bits: with imageLength at 4,294,967,295 a 32-bit sum would wrap to 135 and pass
    // the limit check below.
    const uint64_t size = kPrivateSize + (withImage ? static_cast<uint64_t>(imageLength) : 0);
    if (size > kMaxTransferBytes)
        return TQ_ERR_OUT_OF_RANGE;
    std::vector<uint8_t> data(static_cast<size_t>(size));
    std::memcpy(data.data(), record, kPrivateSize);
    // A set flag with a length of 0 is accepted and sends the record alone.
    if (withImage && imageLength > 0)
        std::memcpy(data.data() + kPrivateSize, image, imageLength);
    // For a 1000-byte image total is 1136, and the announcement carries 1136 in word 1 and 1000 in
    // word 2. Without an image word 2 is 0.
    const auto total = static_cast<uint32_t>(size);
    // The announcement carries the mode and the sizes; the data goes with param 0, word 1 = 1.
    const TQRequest announcement{.command = kSetPrivateCommand,
                                 .param = static_cast<uint16_t>(mode),
                                 .word1 = total,
                                 .word2 = total - kPrivateSize};
    const TQRequest transfer{.command = kSetPrivateCommand, .param = 0, .word1 = 1, .word2 = total};
    // The data phase needs other words than the announcement, so a second request is passed along;
    // the enrolments leave this argument out.
    return TQAnnouncedTransfer(handle, announcement, data.data(), total, kSetPrivateReplyMs, &transfer);
}

extern "C" int TQ_GetPrivateInfo(int handle, uint32_t userId, TQPrivateInfo* record) {
    const TQHandleRecord* r = GetHandleRecord(handle);
    if (r == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (r->type == TQ_HANDLE_USB_MEMORY)
        return TQ_ERR_NOT_SUPPORTED;
    if (record == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    // The record may come with its image: room for both, and only the record is handed out.
    std::vector<uint8_t> buffer(kPrivateSize + TQ_PRIVATE_IMAGE_MAX);
    // As with the user reads, both words hold the ID, and 0 in both is the request for the whole
    // list.
    const TQRequest request{.command = kGetPrivateCommand,
                            .param = 0,
                            .word1 = userId,
                            .word2 = userId,
                            .replyTimeoutMs = kGetPrivateReplyMs};
    TQReply first;
    uint32_t got = 0;
    const int rc = TQRequestedTransfer(handle, request, buffer.data(), static_cast<uint32_t>(buffer.size()),
                                       &got, &first);
    if (rc != TQ_OK)
        return rc;
    if (first.word1 == 0)
        return TQ_ERR_NOT_FOUND;
    // Only a reply shorter than the record is an error; image bytes after it are dropped.
    if (got < kPrivateSize)
        return TQ_ERR_BAD_PACKET;
    // The copy comes after all checks, so a failed call leaves the caller's record unchanged,
    // unlike the header reads that receive in place.
    std::memcpy(record, buffer.data(), kPrivateSize);
    return TQ_OK;
}

int GetAllPrivateInfoWithCapacity(int handle, TQPrivateInfo* records, int capacity, int* count) {
    const TQHandleRecord* r = GetHandleRecord(handle);
    if (r == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (r->type == TQ_HANDLE_USB_MEMORY)
        return TQ_ERR_NOT_SUPPORTED;
    const TQRequest request{.command = kGetPrivateCommand, .param = 0, .word1 = 0, .word2 = 0};
    // The list shares ReadList with the user lists, so an empty result is likewise -306 with
    // *count left alone.
    return ReadList(handle, request, kPrivateListPerRecordMs, kPrivateSize, records, capacity, count);
}

// records must have room for TQ_USER_LIST_MAX entries of 136 bytes each.
extern "C" int TQ_GetAllPrivateInfo(int handle, TQPrivateInfo* records, int* count) {
    return GetAllPrivateInfoWithCapacity(handle, records, TQ_USER_LIST_MAX, count);
}
