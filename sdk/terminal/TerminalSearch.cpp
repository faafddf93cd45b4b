// Identify and search: who answers on a line, and the announcements of terminals on UDP.
#include "terminal/TerminalControl.h"

#include "common/HandleTable.h"
#include "common/LittleEndian.h"
#include "packet/TerminalExchange.h"
#include "terminal/VirtualTerminalHook.h"
#include "transport/Transports.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A failed receive that came back at once (a dead link) is not retried faster than this.
constexpr auto kFailedReceivePause = std::chrono::milliseconds(10);

// Sends the identify command as a broadcast, so the caller needs no terminal ID beforehand; the ID
// comes back in word 1 and the device type in word 2. Both outputs stay unwritten on failure.
// terminalId must not be null, which the exported callers check first; deviceType may be.
int Identify(int handle, uint32_t* terminalId, uint32_t* deviceType) {
    TQReply reply;
    const int rc = TQSimpleExchange(handle, {.command = kTQCmdIdentify, .broadcast = true}, &reply);
    if (rc != TQ_OK)
        return rc;
    *terminalId = reply.word1;
    if (deviceType != nullptr)
        *deviceType = reply.word2;
    return TQ_OK;
}

// One round: the request (and the IDs found so far), then answers until the round's time is up.
// Answers beyond the capacity are still read, so that none is left on the line to be taken for
// the reply of a later command. Returns the send error, or 0 with *added the number of new
// terminals.
int SearchRound(int handle, uint32_t* ids, uint32_t* types, int capacity, int* count, int roundMs,
                int* added) {
    *added = 0;
    // The record is used without a null check because SearchTerminals has already looked the
    // handle up.
    const TQHandleRecord* r = GetHandleRecord(handle);
    const uint32_t found = static_cast<uint32_t>(*count);
    int rc =
        TQ_SendBroadcastSinglePacket(handle, kTQCmdIdentify, 0, found, kTQSearchWord2, r->defaultTimeout);
    if (rc != TQ_OK)
        return rc;
    // The list follows only when there is something in it, 4 little-endian bytes per ID: 3 found
    // terminals make 12 bytes, announced as found = 3 in the packet before.
    if (found > 0) {
        std::vector<uint8_t> list(found * 4);
        for (uint32_t i = 0; i < found; ++i)
            PutLeU32(list.data() + i * 4, ids[i]);
        rc = TQ_SendPacket(handle, kTQCmdIdentify, 0, found, kTQSearchWord2, list.data(),
                           static_cast<uint32_t>(list.size()));
        if (rc != TQ_OK)
            return rc;
    }
    // The deadline is set after the sends, so slow sending does not shorten the time left for
    // answers.
    const auto end = Clock::now() + std::chrono::milliseconds(roundMs);
    for (;;) {
        const auto now = Clock::now();
        if (now >= end)
            break;
        // The remainder is cut to whole milliseconds, so the last wait can be 0. The pause after a
        // quick failure then keeps the loop from spinning until the deadline.
        const long long left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
        const int wait = static_cast<int>(std::min<long long>(left, kTQSearchReplyWaitMs));
        TQReply reply;
        // A failed receive, a timeout included, does not end the round; only the deadline does.
        if (ReceiveSinglePacket(handle, wait, &reply) != TQ_OK) {
            if (Clock::now() - now < kFailedReceivePause)
                std::this_thread::sleep_for(kFailedReceivePause);
            continue;
        }
        if (reply.param != 0)
            continue;
        // The search through ids covers earlier rounds too, since *count runs on from round to
        // round.
        if (*count >= capacity || std::find(ids, ids + *count, reply.word1) != ids + *count)
            continue; // answered twice: listed once; beyond the capacity: read off the line only
        ids[*count] = reply.word1;
        if (types != nullptr)
            types[*count] = reply.word2;
        // The count moves only after both stores, so ids[i] and types[i] describe the same
        // terminal.
        ++*count;
        ++*added;
    }
    return TQ_OK;
}

} // namespace

// Repeats rounds until one adds nothing or the capacity is reached. Rounds that add 5, 2 and 0
// terminals end the search after the third with *count = 7. After a send error *count still tells
// how many leading entries are valid.
int SearchTerminals(int handle, uint32_t* terminalIds, uint32_t* deviceTypes, int capacity, int* count,
                    int roundMs) {
    if (GetHandleRecord(handle) == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (terminalIds == nullptr || count == nullptr || capacity < 0)
        return TQ_ERR_OUT_OF_RANGE;
    // This function does not put the handle's previous ID back, so code that addressed one
    // terminal must set its ID again after a search.
    TQ_SetTalonisID(handle, 0);
    *count = 0;
    for (;;) {
        int added = 0;
        const int rc = SearchRound(handle, terminalIds, deviceTypes, capacity, count, roundMs, &added);
        if (rc != TQ_OK)
            return rc;
        if (added == 0 || *count >= capacity)
            return TQ_OK;
    }
}

// Takes one packet per call and writes the outputs only once every check has passed. A timeout and
// a packet with another param both give TQ_ERR_RETRY, so the caller is expected to loop.
int GetClientIPAddress(int handle, char* address, uint32_t addressCapacity, uint32_t* terminalId, int* port,
                       int timeoutMs) {
    if (GetHandleRecord(handle) == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (!IsHandleOfType(handle, TQ_HANDLE_UDP))
        return TQ_ERR_NOT_SUPPORTED;
    if (address == nullptr || terminalId == nullptr || port == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    TQReply reply;
    if (ReceiveSinglePacket(handle, timeoutMs, &reply, /*anySender=*/true) != TQ_OK ||
        reply.param != kTQAnnouncementParam)
        return TQ_ERR_RETRY;
    // The sender lookup takes no handle and refers to the last datagram, so no other receive may
    // come between the one above and this call.
    sockaddr_in sender{};
    char text[INET_ADDRSTRLEN] = {};
    if (!GetLastUdpSender(&sender) || ::inet_ntop(AF_INET, &sender.sin_addr, text, sizeof text) == nullptr)
        return TQ_ERR_RETRY;
    // The terminating zero counts towards the capacity: an address of 12 characters needs 13
    // bytes.
    const size_t length = std::strlen(text);
    if (length + 1 > addressCapacity)
        return TQ_ERR_OUT_OF_RANGE;
    // The copy includes the terminating zero. The port sits in the low 16 bits of word 2 in
    // network order: on a little-endian host 0x5000 becomes 0x0050, port 80.
    std::memcpy(address, text, length + 1);
    *terminalId = reply.word1;
    *port = ntohs(static_cast<uint16_t>(reply.word2 & 0xFFFF));
    return TQ_OK;
}

extern "C" int TQ_GetDeviceID(int handle, uint32_t* terminalId, uint32_t* deviceType) {
    if (GetHandleRecord(handle) == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (IsHandleOfType(handle, TQ_HANDLE_USB_MEMORY))
        return CallVirtualTerminal<&TQ_GetDeviceID>(handle, terminalId, deviceType);
    if (IsHandleOfType(handle, TQ_HANDLE_SERVER))
        return TQ_ERR_NOT_SUPPORTED;
    if (terminalId == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    return Identify(handle, terminalId, deviceType);
}

extern "C" int TQ_GetTalonisID(int handle, uint32_t* terminalId) {
    if (GetHandleRecord(handle) == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (IsHandleOfType(handle, TQ_HANDLE_USB_MEMORY))
        return CallVirtualTerminal<&TQ_GetTalonisID>(handle, terminalId);
    if (IsHandleOfType(handle, TQ_HANDLE_SERVER))
        return TQ_ERR_NOT_SUPPORTED;
    if (terminalId == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    return Identify(handle, terminalId, nullptr);
}

// The caller's array must have room for TQ_SEARCH_MAX IDs, because no size is passed in. Null
// pointers are caught in SearchTerminals.
extern "C" int TQ_SearchTalonis(int handle, uint32_t* terminalIds, int* count) {
    if (GetHandleRecord(handle) == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (IsHandleOfType(handle, TQ_HANDLE_USB_MEMORY))
        return CallVirtualTerminal<&TQ_SearchTalonis>(handle, terminalIds, count);
    if (IsHandleOfType(handle, TQ_HANDLE_SERVER))
        return TQ_ERR_NOT_SUPPORTED;
    return SearchTerminals(handle, terminalIds, nullptr, TQ_SEARCH_MAX, count, kTQSearchRoundMs);
}

extern "C" int TQ_SearchDevice(int handle, uint32_t* terminalIds, uint32_t* deviceTypes, int* count) {
    if (GetHandleRecord(handle) == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (IsHandleOfType(handle, TQ_HANDLE_USB_MEMORY))
        return CallVirtualTerminal<&TQ_SearchDevice>(handle, terminalIds, deviceTypes, count);
    if (IsHandleOfType(handle, TQ_HANDLE_SERVER))
        return TQ_ERR_NOT_SUPPORTED;
    // Checked here because SearchTerminals takes a null deviceTypes to mean that the types are not
    // wanted.
    if (deviceTypes == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    return SearchTerminals(handle, terminalIds, deviceTypes, TQ_SEARCH_MAX, count, kTQDeviceSearchRoundMs);
}

// The address buffer must hold TQ_ADDRESS_TEXT_MAX bytes, the size assumed on the caller's behalf.
extern "C" int TQ_GetClientIPAddress(int handle, char* address, uint32_t* terminalId, int* port,
                                     int timeoutMs) {
    return GetClientIPAddress(handle, address, TQ_ADDRESS_TEXT_MAX, terminalId, port, timeoutMs);
}
