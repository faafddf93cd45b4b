/*
 * Builds the exchanges behind terminal commands from packet sends and receives, stopping at the
 * first step that fails. SendRequest opens them, ReceiveReply takes single-packet answers and
 * ReceivePacketInto takes data transfers, with reply codes translated by MapReplyCode. No state is
 * kept here; the handle's record is consulted only for the default time-out.
 */
#include "packet/TerminalExchange.h"

#include "common/HandleTable.h"

#include <algorithm>
#include <climits>

namespace {

constexpr int kCountReplyTimeoutMs = 5000;

int SendRequest(int handle, const TQRequest& q) {
    const int timeout = TQResolveTimeout(handle, q.sendTimeoutMs);
    return q.broadcast ? TQ_SendBroadcastSinglePacket(handle, q.command, q.param, q.word1, q.word2, timeout)
                       : TQ_SendSinglePacket(handle, q.command, q.param, q.word1, q.word2, timeout);
}

int ReceiveReply(int handle, int timeoutMs, TQReply* reply) {
    TQReply r;
    int rc = ReceiveSinglePacket(handle, TQResolveTimeout(handle, timeoutMs), &r);
    if (rc != TQ_OK)
        return rc;
    // Stored before the code is mapped, so the caller can read the words of a refusal too.
    if (reply != nullptr)
        *reply = r;
    return MapReplyCode(r.param);
}

} // namespace

// 0 is kept as a real time-out. An unknown handle also gives 0, and the packet call that follows
// reports it.
int TQResolveTimeout(int handle, int timeoutMs) {
    if (timeoutMs >= 0)
        return timeoutMs;
    const TQHandleRecord* r = GetHandleRecord(handle);
    return r != nullptr ? r->defaultTimeout : 0;
}

int TQSimpleExchange(int handle, const TQRequest& request, TQReply* reply) {
    const int rc = SendRequest(handle, request);
    if (rc != TQ_OK)
        return rc;
    return ReceiveReply(handle, request.replyTimeoutMs, reply);
}

int TQAnnouncedTransfer(int handle, const TQRequest& announcement, const uint8_t* data, uint32_t length,
                        int finalReplyTimeoutMs, const TQRequest* transfer, TQReply* finalReply) {
    int rc = TQSimpleExchange(handle, announcement);
    if (rc != TQ_OK)
        return rc;
    // Only the command, param and words of transfer are used; its time-outs and broadcast flag
    // have no effect.
    const TQRequest& t = transfer != nullptr ? *transfer : announcement;
    rc = TQ_SendPacket(handle, t.command, t.param, t.word1, t.word2, data, length);
    if (rc != TQ_OK)
        return rc;
    return ReceiveReply(handle, finalReplyTimeoutMs, finalReply);
}

int TQRequestedTransfer(int handle, const TQRequest& request, uint8_t* buffer, uint32_t capacity,
                        uint32_t* size, TQReply* first) {
    if (size != nullptr)
        *size = 0;
    int rc = SendRequest(handle, request);
    if (rc != TQ_OK)
        return rc;
    TQReply head;
    uint32_t got = 0;
    rc = ReceivePacketInto(handle, TQResolveTimeout(handle, request.replyTimeoutMs), buffer, capacity, &got,
                           &head);
    if (rc != TQ_OK)
        return rc;
    // Filled even when the reply code is an error, while *size then stays 0.
    if (first != nullptr)
        *first = head;
    rc = MapReplyCode(head.param);
    if (rc == TQ_OK && size != nullptr)
        *size = got;
    return rc;
}

// Count 1000 with maxCount 200, 10 ms each and base 5000 gives 200 x 10 + 5000 = 7000 ms. The
// 64-bit product cannot overflow before it is cut to INT_MAX.
int TQCountedReplyMs(uint32_t count, uint32_t maxCount, int perItemMs, int baseMs) {
    const long long items = std::min(count, maxCount);
    const long long ms = items * std::max(perItemMs, 0) + std::max(baseMs, 0);
    return static_cast<int>(std::min<long long>(ms, INT_MAX));
}

int TQCountedTransfer(int handle, const TQRequest& request, int perRecordMs, uint32_t maxRecords,
                      uint8_t* buffer, uint32_t capacity, uint32_t* size, uint32_t* records) {
    if (size != nullptr)
        *size = 0;
    int rc = SendRequest(handle, request);
    if (rc != TQ_OK)
        return rc;
    TQReply announced;
    rc = ReceiveReply(handle, kCountReplyTimeoutMs, &announced);
    if (rc != TQ_OK)
        return rc;
    // The announced count only sets the wait, which covers the whole transfer; the count handed
    // out comes from the transfer itself.
    const int wait = TQCountedReplyMs(announced.word1, maxRecords, perRecordMs, kTQCountedReplyBaseMs);
    TQReply head;
    uint32_t got = 0;
    rc = ReceivePacketInto(handle, wait, buffer, capacity, &got, &head, TQTransferWait::Whole);
    if (rc != TQ_OK)
        return rc;
    rc = MapReplyCode(head.param);
    if (rc != TQ_OK)
        return rc;
    if (head.word1 == 0)
        return TQ_ERR_NOT_FOUND;
    if (records != nullptr)
        *records = head.word1;
    if (size != nullptr)
        *size = got;
    return TQ_OK;
}
