// The exported LAN UDP calls: the SDK's LAN handle, search, configuration read and write,
// firmware upgrade and restart.
#include "common/HandleTable.h"
#include "lan/LanProtocol.h"
#include "packet/TerminalPacket.h"
#include "lan/LanSettings.h"
#include "portavia_sdk.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace {

// The socket of a UDP handle, or -1 when the handle is not an open UDP handle.
int LanSocketOf(int handle) {
    if (!IsHandleOfType(handle, TQ_HANDLE_UDP)) {
        return -1;
    }
    return GetHandleRecord(handle)->fd;
}

// A link to one device. The configuration calls reach 169.254.10.1 by broadcast and broadcast
// their acknowledgements; 255.255.255.255 is a broadcast for every call.
LanLink MakeLink(int fd, uint32_t address, uint32_t terminalId, bool configurationCall) {
    LanLink link;
    link.fd = fd;
    link.address = address;
    link.terminalId = terminalId;
    const bool linkLocal = configurationCall && address == LanLinkLocalAddress();
    link.broadcastSend = linkLocal || address == kLanBroadcast;
    link.broadcastAck = linkLocal;
    return link;
}

bool IsBlockType(int type) {
    return type >= 0 && type <= 0xFFFF;
}

// A transfer needs one datagram per 928 bytes and counts them in 16 bits.
bool FitsOneTransfer(uint32_t size) {
    return size <= 0xFFFFull * kLanMaxData;
}

// Request (or announcement) and its reply; the reply code mapped.
int Exchange(LanLink& link, uint16_t command, uint16_t param, uint32_t word1, int limitMs, uint8_t* buffer,
             uint32_t capacity, LanReply& reply) {
    int rc = SendLanFrames(link, command, param, word1, 0, nullptr, 0);
    if (rc != 0) {
        return rc;
    }
    rc = ReceiveLanReply(link, limitMs, command, buffer, capacity, reply);
    if (rc != 0) {
        return rc;
    }
    return reply.param == 0 ? 0 : MapReplyCode(reply.param);
}

// Announcement, its reply, the data, the final reply.
int AnnouncedTransfer(LanLink& link, uint16_t command, uint16_t param, uint32_t size, const void* data,
                      int finalLimitMs) {
    LanReply reply;
    int rc = Exchange(link, command, param, size, kLanReplyLimitMs, nullptr, 0, reply);
    if (rc != 0) {
        return rc;
    }
    rc = SendLanFrames(link, command, param, size, 0, static_cast<const uint8_t*>(data), size);
    if (rc != 0) {
        return rc;
    }
    rc = ReceiveLanReply(link, finalLimitMs, command, nullptr, 0, reply);
    if (rc != 0) {
        return rc;
    }
    return reply.param == 0 ? 0 : MapReplyCode(reply.param);
}

} // namespace

extern "C" int TQ_OpenInternalUDP(int* handle) {
    if (handle == nullptr) {
        return TQ_ERR_OUT_OF_RANGE;
    }
    const int h = AllocateHandle(TQ_HANDLE_UDP);
    if (h < 0) {
        return TQ_ERR_NO_FREE_HANDLE;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        FreeHandle(h);
        return TQ_ERR_UDP_SOCKET;
    }
    int on = 1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = 0;
    // Up to a hundred devices answer a search at the same moment: leave room for all their replies
    // (the system caps the size; failing to enlarge it is not an error).
    int receiveBuffer = static_cast<int>(kLanSearchCapacity) * 4096 * 2;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
        bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        close(fd);
        FreeHandle(h);
        return TQ_ERR_UDP_SOCKET;
    }
    TQHandleRecord* record = GetHandleRecord(h);
    record->fd = fd;
    record->peer = sockaddr_in{};
    *handle = h;
    return TQ_OK;
}

extern "C" int TQ_CloseInternalUDP(int handle) {
    if (!IsHandleOfType(handle, TQ_HANDLE_UDP)) {
        return TQ_ERR_INVALID_HANDLE;
    }
    TQHandleRecord* record = GetHandleRecord(handle);
    if (record->fd >= 0) {
        close(record->fd);
        record->fd = -1;
    }
    FreeHandle(handle);
    return TQ_OK;
}

extern "C" int TQ_SearchDeviceInLAN(int handle, int* count, uint32_t* terminalIds, uint32_t* deviceTypes,
                                    uint32_t* addresses) {
    const int fd = LanSocketOf(handle);
    if (fd < 0) {
        return TQ_ERR_INVALID_HANDLE;
    }
    if (count == nullptr || terminalIds == nullptr || deviceTypes == nullptr || addresses == nullptr) {
        return TQ_ERR_OUT_OF_RANGE;
    }
    *count = 0;
    LanLink link;
    link.fd = fd;
    link.address = kLanBroadcast;
    link.broadcastSend = true;
    link.anySender = true;
    DrainLanSocket(fd);
    int rc = SendLanFrames(link, kLanSearch, 0, 0, 0, nullptr, 0);
    if (rc != 0) {
        return rc;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(kLanSearchMs);
    while (static_cast<uint32_t>(*count) < kLanSearchCapacity) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) {
            break;
        }
        link.counter = 1; // every device answers the request's 0 with 1
        LanReply reply;
        rc = ReceiveLanReply(link, static_cast<int>(left), kLanSearch, nullptr, 0, reply);
        if (rc == TQ_ERR_RECEIVE) {
            break; // the socket failed: what was found stands
        }
        if (rc != 0 || reply.param != 0) {
            continue; // a bad datagram or a refusal: keep listening
        }
        // A terminal ID counts once, so that copies of one reply, or many replies naming one device,
        // cannot fill the list. (Plain datagrams never make a reply: see ReceiveLanReply.)
        if (std::find(terminalIds, terminalIds + *count, reply.word1) != terminalIds + *count) {
            continue;
        }
        terminalIds[*count] = reply.word1;
        deviceTypes[*count] = reply.word2;
        addresses[*count] = reply.sender;
        ++*count;
    }
    return TQ_OK;
}

extern "C" int TQ_ReadConfigUDP(int handle, uint32_t address, uint32_t terminalId, int type, uint32_t* size,
                                void* buffer) {
    const int fd = LanSocketOf(handle);
    if (fd < 0) {
        return TQ_ERR_INVALID_HANDLE;
    }
    if (size == nullptr || (*size > 0 && buffer == nullptr) || !IsBlockType(type)) {
        return TQ_ERR_OUT_OF_RANGE;
    }
    LanLink link = MakeLink(fd, address, terminalId, true);
    DrainLanSocket(fd);
    LanReply reply;
    // Without room for data the reply may still be an empty block; a buffer is needed only for data.
    static uint8_t none[1];
    uint8_t* out = buffer != nullptr ? static_cast<uint8_t*>(buffer) : none;
    const int rc =
        Exchange(link, kLanReadConfig, static_cast<uint16_t>(type), 0, kLanReplyLimitMs, out, *size, reply);
    if (rc != 0) {
        return rc;
    }
    *size = reply.size;
    return TQ_OK;
}

extern "C" int TQ_WriteConfigUDP(int handle, uint32_t address, uint32_t terminalId, int type, uint32_t size,
                                 const void* block) {
    const int fd = LanSocketOf(handle);
    if (fd < 0) {
        return TQ_ERR_INVALID_HANDLE;
    }
    if ((size > 0 && block == nullptr) || !IsBlockType(type) || !FitsOneTransfer(size)) {
        return TQ_ERR_OUT_OF_RANGE;
    }
    LanLink link = MakeLink(fd, address, terminalId, true);
    DrainLanSocket(fd);
    return AnnouncedTransfer(link, kLanWriteConfig, static_cast<uint16_t>(type), size, block,
                             kLanReplyLimitMs);
}

extern "C" int TQ_UpgradeFirmwareUDP(int handle, uint32_t address, uint32_t terminalId, uint32_t size,
                                     const void* image) {
    const int fd = LanSocketOf(handle);
    if (fd < 0) {
        return TQ_ERR_INVALID_HANDLE;
    }
    if ((size > 0 && image == nullptr) || !FitsOneTransfer(size)) {
        return TQ_ERR_OUT_OF_RANGE;
    }
    LanLink link = MakeLink(fd, address, terminalId, false);
    DrainLanSocket(fd);
    return AnnouncedTransfer(link, kLanFirmware, 0, size, image, kLanFirmwareFinalLimitMs);
}

extern "C" int TQ_ResetUDP(int handle, uint32_t address, uint32_t terminalId) {
    const int fd = LanSocketOf(handle);
    if (fd < 0) {
        return TQ_ERR_INVALID_HANDLE;
    }
    LanLink link = MakeLink(fd, address, terminalId, false);
    DrainLanSocket(fd);
    LanReply reply;
    return Exchange(link, kLanReset, 0, 0, kLanReplyLimitMs, nullptr, 0, reply);
}
