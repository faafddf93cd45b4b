// The four exchanges that every terminal command is made of. A command fetches its handle's
// record (-101), deals with a USB-memory handle as its description says, and then runs one of:
//
//   simple:    request packet -> reply packet                      TQSimpleExchange
//   announced: announcement -> reply, data transfer -> final reply TQAnnouncedTransfer
//   requested: request packet -> data transfer                     TQRequestedTransfer
//   counted:   request -> reply with the record count (5000 ms),
//              then a data transfer (records x per-record + 5000)  TQCountedTransfer
//
// Every step's failure is returned as it is; a non-zero reply code goes through MapReplyCode.
#ifndef PORTAVIA_SDK_TERMINAL_EXCHANGE_H
#define PORTAVIA_SDK_TERMINAL_EXCHANGE_H

#include "packet/TerminalPacket.h"

#include <cstdint>

// One request packet. Time-outs below 0 stand for the handle's default time-out.
struct TQRequest {
    uint16_t command = 0;
    uint16_t param = 0;
    uint32_t word1 = 0;
    uint32_t word2 = 0;
    int sendTimeoutMs = -1;  // writing the request
    int replyTimeoutMs = -1; // waiting for the (first) reply
    bool broadcast = false;  // terminal ID 0 and never encrypted (TQ_SendBroadcastSinglePacket)
};

// Sends the request and waits for its reply; reply (may be null) gets its param and words.
int TQSimpleExchange(int handle, const TQRequest& request, TQReply* reply = nullptr);

// Announcement as a simple exchange, then the data as a transfer with the announcement's command,
// param and words (or those of transfer, when given), then a final reply within finalReplyTimeoutMs
// (< 0: the default time-out), checked the same way.
int TQAnnouncedTransfer(int handle, const TQRequest& announcement, const uint8_t* data, uint32_t length,
                        int finalReplyTimeoutMs, const TQRequest* transfer = nullptr,
                        TQReply* finalReply = nullptr);

// Sends the request and receives the transfer that answers it into buffer (at most capacity bytes,
// -106 beyond). The first packet's param is the reply code; first (may be null) gets its words.
int TQRequestedTransfer(int handle, const TQRequest& request, uint8_t* buffer, uint32_t capacity,
                        uint32_t* size, TQReply* first = nullptr);

// Sends the request; a single reply within 5000 ms gives the record count; the transfer then has
// records x perRecordMs + 5000 ms, the count taken at most as maxRecords (what the caller can
// accept), so a count from the terminal cannot stretch the wait past that of the largest reply
// the call takes. *records is the transfer's word 1; 0 records gives -306.
int TQCountedTransfer(int handle, const TQRequest& request, int perRecordMs, uint32_t maxRecords,
                      uint8_t* buffer, uint32_t capacity, uint32_t* size, uint32_t* records);

// The time a reply may take when it depends on a count the terminal gave: min(count, maxCount) x
// perItemMs + baseMs, kept within int. Negative times count as 0.
int TQCountedReplyMs(uint32_t count, uint32_t maxCount, int perItemMs, int baseMs);
constexpr int kTQCountedReplyBaseMs = 5000;

// The time-out a request names, or the handle's default time-out for a value below 0.
int TQResolveTimeout(int handle, int timeoutMs);

#endif
