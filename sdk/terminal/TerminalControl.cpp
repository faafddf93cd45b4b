// Status, restart, disable and enable, firmware, factory settings, storage figures, network
// restart, the communication lock, relays and doors, and the card and fingerprint reads.
#include "terminal/TerminalControl.h"

#include "cipher/SdkCipher.h"
#include "common/HandleTable.h"
#include "common/PrivateFile.h"
#include "packet/TerminalExchange.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <vector>

namespace {

// Carries out control commands on one open handle. A bad handle is reported before a bad argument,
// then the work goes out in one of three shapes: a plain exchange, an announced transfer that
// sends bytes, or a requested transfer that fetches them. Only the firmware upgrade runs its
// announced transfer step by step, so that g_upgradeSent can be called between sending the image
// and waiting for the answer. That pointer is the one state shared by the whole process, and it is
// atomic because it may be swapped while an upgrade runs on another thread.
std::atomic<TQUpgradeSentCallback> g_upgradeSent{nullptr};

// -101 without an open handle, -303 for a USB-memory handle, else 0 with the record.
int CheckTerminalHandle(int handle, TQHandleRecord** record = nullptr) {
    TQHandleRecord* r = GetHandleRecord(handle);
    if (r == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (r->type == TQ_HANDLE_USB_MEMORY)
        return TQ_ERR_NOT_SUPPORTED;
    if (record != nullptr)
        *record = r;
    return TQ_OK;
}

// Turns a failed handle check into the result without sending anything. Callers that need only the
// result code leave reply null, and the reply's words are then dropped.
int Simple(int handle, const TQRequest& request, TQReply* reply = nullptr) {
    const int rc = CheckTerminalHandle(handle);
    return rc != TQ_OK ? rc : TQSimpleExchange(handle, request, reply);
}

// The whole file into data. 0, -304 when it cannot be opened or read, -309 when there is no
// memory for it, -307 when it is larger than limit.
int ReadWholeFile(const char* path, uint64_t limit, std::vector<uint8_t>& data) {
    if (path == nullptr)
        return TQ_ERR_FILE_IO;
    FILE* f = OpenRegularFileStream(path, "rb"); // a FIFO or a device is refused without waiting
    if (f == nullptr)
        return TQ_ERR_FILE_IO;
    // The size is taken from the open stream, not from the path, so it belongs to the file that is
    // read below even if the path is replaced meanwhile.
    struct stat st {};
    int rc = TQ_OK;
    if (::fstat(::fileno(f), &st) != 0) {
        rc = TQ_ERR_FILE_IO;
    } else if (static_cast<uint64_t>(st.st_size) > limit) {
        // The limit is tested before the buffer grows, so an oversized file costs no memory.
        rc = TQ_ERR_OUT_OF_RANGE;
    } else {
        try {
            // The exception is caught here because the stream still has to be closed, and because
            // it must not leave through the extern "C" call above.
            data.resize(static_cast<size_t>(st.st_size));
        } catch (const std::bad_alloc&) {
            rc = TQ_ERR_NO_MEMORY;
        }
        // An empty file skips the read and gives 0 with empty data; the caller decides whether
        // that is acceptable. A file that shrinks after fstat reads short and gives -304.
        if (rc == TQ_OK && !data.empty() && std::fread(data.data(), 1, data.size(), f) != data.size())
            rc = TQ_ERR_FILE_IO;
    }
    std::fclose(f);
    return rc;
}

// Exactly count bytes from the start of the file. 0 or -304 (missing, unreadable or shorter).
int ReadFileHead(const char* path, uint8_t* out, size_t count) {
    if (path == nullptr)
        return TQ_ERR_FILE_IO;
    FILE* f = OpenRegularFileStream(path, "rb");
    if (f == nullptr)
        return TQ_ERR_FILE_IO;
    // A longer file is accepted and its tail ignored. The short count covers both a read error and
    // a file that ends early.
    const size_t got = std::fread(out, 1, count, f);
    std::fclose(f);
    return got == count ? TQ_OK : TQ_ERR_FILE_IO;
}

// The lock password or reset code as it travels: as it is on an encrypted handle (the packet
// layer encrypts it), under the built-in key on a plain one. 0, -307, or -322 while the named key
// file is refused.
int SecretForWire(int handle, const uint8_t* secret, uint32_t length, uint8_t* out) {
    if (IsHandleEncrypted(handle)) {
        std::memcpy(out, secret, length);
        return TQ_OK;
    }
    // The encrypted form must be exactly as long as the secret, since length is also the size of
    // out and the size that SendSecret announces. Any other result, apart from the refused key
    // file, becomes -307.
    const int padded = EncryptWithBuiltInKey(secret, out, length, length);
    if (padded == TQ_ERR_KEYS_REFUSED)
        return padded;
    return padded == static_cast<int>(length) ? TQ_OK : TQ_ERR_OUT_OF_RANGE;
}

// An announced transfer of a secret with words 0 and the default replies.
int SendSecret(int handle, uint16_t command, const uint8_t* secret, uint32_t length) {
    // Sized for the longer of the two secrets: a reset code fills all 32 bytes, a password only
    // the first 16.
    uint8_t wire[kTQChallengeSize];
    int rc = SecretForWire(handle, secret, length, wire);
    if (rc == TQ_OK)
        rc = TQAnnouncedTransfer(handle, {.command = command}, wire, length, -1);
    std::memset(wire, 0, sizeof wire);
    return rc;
}

// A request sent with the input time-out (the terminal waits for a person).
TQRequest InputRequest(uint16_t command, uint16_t param, uint32_t word1, uint32_t word2, int replyMs,
                       const TQHandleRecord& r) {
    // The send time-out comes from the handle's own record, so callers first fetch that record
    // through CheckTerminalHandle.
    return {.command = command,
            .param = param,
            .word1 = word1,
            .word2 = word2,
            .sendTimeoutMs = r.inputTimeout,
            .replyTimeoutMs = replyMs};
}

// The common path of the relay and door calls, which differ only in the two words: 0 and 0 for a
// plain relay action, 255 and a packed value for the extended one, the door number and 0 for a
// door.
int Relay(int handle, int action, uint32_t word1, uint32_t word2) {
    TQHandleRecord* r = nullptr;
    const int rc = CheckTerminalHandle(handle, &r);
    if (rc != TQ_OK)
        return rc;
    // Only the low byte of the action travels: 257 is sent as 1, and -1 as 255.
    const auto param = static_cast<uint16_t>(action & 0xFF);
    return TQSimpleExchange(handle, InputRequest(kTQCmdRelayDoor, param, word1, word2, -1, *r));
}

// Serves both card calls. cardId is required and secondValue optional; neither is written unless
// the exchange succeeds.
int ReadCard(int handle, uint32_t* cardId, uint32_t* secondValue) {
    TQHandleRecord* r = nullptr;
    int rc = CheckTerminalHandle(handle, &r);
    if (rc != TQ_OK)
        return rc;
    if (cardId == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    TQReply reply;
    rc = TQSimpleExchange(handle, InputRequest(kTQCmdReadCard, 0, 0, 0, kTQCardReplyMs, *r), &reply);
    if (rc != TQ_OK)
        return rc;
    *cardId = reply.word1;
    if (secondValue != nullptr)
        *secondValue = reply.word2;
    return TQ_OK;
}

int RequestFromPerson(int handle, uint16_t command, uint16_t param, int replyMs, uint8_t* buffer,
                      uint32_t capacity, uint32_t* size) {
    // Cleared before the first check, so that every early return leaves the caller with a size of
    // 0, not an old value.
    if (size != nullptr)
        *size = 0;
    TQHandleRecord* r = nullptr;
    const int rc = CheckTerminalHandle(handle, &r);
    if (rc != TQ_OK)
        return rc;
    if (buffer == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    return TQRequestedTransfer(handle, InputRequest(command, param, 0, 0, replyMs, *r), buffer, capacity,
                               size);
}

} // namespace

extern "C" int TQ_CheckSystemStatus(int handle) {
    return Simple(handle, {.command = kTQCmdCheckStatus});
}

extern "C" int TQ_Reset(int handle) {
    return Simple(handle, {.command = kTQCmdReset});
}

extern "C" int TQ_Disable(int handle, uint32_t value) {
    // CheckTerminalHandle would answer -303 for a USB-memory handle, but here such a handle has to
    // succeed, so the two conditions are tested separately. TQ_Enable does the same.
    if (GetHandleRecord(handle) == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (IsHandleOfType(handle, TQ_HANDLE_USB_MEMORY))
        return TQ_OK; // a virtual terminal has nobody at its keypad
    return TQSimpleExchange(handle,
                            {.command = kTQCmdDisable, .word1 = value, .replyTimeoutMs = kTQEnableReplyMs});
}

extern "C" int TQ_Enable(int handle) {
    if (GetHandleRecord(handle) == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (IsHandleOfType(handle, TQ_HANDLE_USB_MEMORY))
        return TQ_OK;
    return TQSimpleExchange(handle, {.command = kTQCmdEnable, .replyTimeoutMs = kTQEnableReplyMs});
}

// Reads the image, announces its size, sends it, reports that it has gone and then waits for the
// verdict. The file is read completely before the announcement, so an unreadable or oversized one
// never reaches the terminal.
extern "C" int TQ_UpgradeEx(int handle, const char* firmwarePath) {
    int rc = CheckTerminalHandle(handle);
    if (rc != TQ_OK)
        return rc;
    // The image goes as one transfer, whose packets are counted in 16 bits.
    const uint64_t chunk = IsHandleEncrypted(handle) ? kTQEncryptedChunk : kTQPlainChunk;
    std::vector<uint8_t> image;
    // The limit depends on the handle, because an encrypted one may use another chunk size: 65535
    // chunks is the most that a 16-bit packet count can express. A larger file gives -307.
    rc = ReadWholeFile(firmwarePath, 0xFFFF * chunk, image);
    if (rc != TQ_OK)
        return rc;
    // No firmware is empty: nothing is sent, the terminal is not even told of it.
    if (image.empty())
        return TQ_ERR_OUT_OF_RANGE;
    const auto size = static_cast<uint32_t>(image.size());
    // The announced transfer, step by step, so that the caller learns when the image has gone and
    // the terminal's own answer (its flash written, or the image refused) is awaited.
    rc = TQSimpleExchange(handle, {.command = kTQCmdUpgrade, .word1 = size});
    if (rc != TQ_OK)
        return rc;
    rc = TQ_SendPacket(handle, kTQCmdUpgrade, 0, size, 0, image.data(), size);
    if (rc != TQ_OK)
        return rc;
    // Loaded once into a local, so a callback cleared by another thread between the test and the
    // call cannot lead to a null call. It runs on this thread, and the wait for the answer starts
    // only after it returns.
    if (const TQUpgradeSentCallback sent = g_upgradeSent.load()) {
        // Rounds up, so a partly filled last packet counts: an image of two chunks and one byte
        // gives 3 packets, and the callback gets index 2 and count 3.
        const auto packets = static_cast<int>((size + chunk - 1) / chunk);
        sent(packets - 1, packets);
    }
    TQReply reply;
    // Two kinds of failure meet here: rc tells that no proper answer came, while the param of an
    // answer that did come holds the terminal's own result code.
    rc = ReceiveSinglePacket(handle, TQResolveTimeout(handle, kTQUpgradeFinalReplyMs), &reply);
    return rc != TQ_OK ? rc : MapReplyCode(reply.param);
}

// The swap is one atomic step, so the returned pointer is exactly the one replaced and can be put
// back later. Null turns the notification off.
TQUpgradeSentCallback TQSetUpgradeSentCallback(TQUpgradeSentCallback callback) {
    return g_upgradeSent.exchange(callback);
}

extern "C" int TQ_FactoryDefault(int handle, uint32_t selection) {
    return Simple(handle, {.command = kTQCmdFactoryDefault, .word1 = selection});
}

extern "C" int TQ_GetAvailableSpace(int handle, uint32_t* value1, uint32_t* value2) {
    int rc = CheckTerminalHandle(handle);
    if (rc != TQ_OK)
        return rc;
    // Both pointers are required and are checked before the request goes out; on a failed exchange
    // neither value is touched.
    if (value1 == nullptr || value2 == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    TQReply reply;
    rc = TQSimpleExchange(handle, {.command = kTQCmdAvailableSpace}, &reply);
    if (rc == TQ_OK) {
        *value1 = reply.word1;
        *value2 = reply.word2;
    }
    return rc;
}

extern "C" int TQ_ResetLAN(int handle) {
    return Simple(handle, {.command = kTQCmdResetLan});
}

extern "C" int TQ_DisableCommunication(int handle) {
    return Simple(handle, {.command = kTQCmdDisableCommunication});
}

// The password is a block of exactly 16 bytes, not a string: all 16 are read, zero bytes included.
extern "C" int TQ_EnableCommunication(int handle, const uint8_t* password) {
    const int rc = CheckTerminalHandle(handle);
    if (rc != TQ_OK)
        return rc;
    if (password == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    return SendSecret(handle, kTQCmdEnableCommunication, password, kTQPasswordSize);
}

extern "C" int TQ_GetChallengeCode(int handle, const char* path) {
    int rc = CheckTerminalHandle(handle);
    if (rc != TQ_OK)
        return rc;
    if (path == nullptr)
        return TQ_ERR_FILE_IO;
    std::vector<uint8_t> reply(kTQPlainChunk);
    uint32_t size = 0;
    rc = TQRequestedTransfer(handle, {.command = kTQCmdGetChallenge}, reply.data(),
                             static_cast<uint32_t>(reply.size()), &size);
    if (rc != TQ_OK)
        return rc;
    // A reply shorter than the 32-byte code is refused before the file is opened. Of a longer
    // reply only the first 32 bytes are stored.
    if (size < kTQChallengeSize)
        return TQ_ERR_BAD_PACKET;
    // Opening with "wb" empties an existing file, so this waits until a complete code is at hand;
    // a failed exchange leaves the old file as it was.
    FILE* f = OpenRegularFileStream(path, "wb"); // never a FIFO or a device in the file's place
    if (f == nullptr)
        return TQ_ERR_FILE_IO;
    const bool written = std::fwrite(reply.data(), 1, kTQChallengeSize, f) == kTQChallengeSize;
    // Closed in a statement of its own, so the stream is released even after a short write. The
    // result counts because buffered bytes may reach the disk only here.
    const bool closed = std::fclose(f) == 0;
    return written && closed ? TQ_OK : TQ_ERR_FILE_IO;
}

extern "C" int TQ_SetChallengeCode(int handle, const char* path) {
    int rc = CheckTerminalHandle(handle);
    if (rc != TQ_OK)
        return rc;
    uint8_t code[kTQChallengeSize];
    rc = ReadFileHead(path, code, sizeof code); // before anything is announced
    if (rc == TQ_OK)
        rc = SendSecret(handle, kTQCmdSetChallenge, code, sizeof code);
    std::memset(code, 0, sizeof code);
    return rc;
}

namespace {

// Sends both keys as one block of 32 bytes, old key first. The caller's buffer is zeroed whatever
// the result, so it cannot be used for a second attempt.
int SendPasswordChange(int handle, uint8_t* data) {
    // The announcement itself leaves word 1 at 0; the block's length, 2 * 16 = 32, goes into this
    // separate request for the transfer.
    const TQRequest transfer{.command = kTQCmdChangePasswordQLPlus, .word1 = 2 * kTQPasswordSize};
    const int result = TQAnnouncedTransfer(handle, {.command = kTQCmdChangePasswordQLPlus}, data,
                                           2 * kTQPasswordSize, -1, &transfer);
    std::memset(data, 0, 2 * kTQPasswordSize);
    return result;
}

} // namespace

extern "C" int TQ_ChangePasswordQLPlus(int handle, const char* oldKey, const char* newKey) {
    const int rc = CheckTerminalHandle(handle);
    if (rc != TQ_OK)
        return rc;
    if (oldKey == nullptr || newKey == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    // Zero-filled, so a short key is padded: "abc" takes bytes 0 to 2 and bytes 3 to 15 stay 0.
    // The new key starts at byte 16.
    uint8_t data[2 * kTQPasswordSize] = {};
    // strnlen stops at 16, so a longer key is cut and a 16-character key needs no terminating
    // zero.
    std::memcpy(data, oldKey, strnlen(oldKey, kTQPasswordSize));
    std::memcpy(data + kTQPasswordSize, newKey, strnlen(newKey, kTQPasswordSize));
    return SendPasswordChange(handle, data);
}

int TQChangePasswordKeys(int handle, const uint8_t* oldKey, const uint8_t* newKey) {
    const int rc = CheckTerminalHandle(handle);
    if (rc != TQ_OK)
        return rc;
    if (oldKey == nullptr || newKey == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    uint8_t data[2 * kTQPasswordSize];
    // Both pointers must give 16 readable bytes; nothing looks for an end.
    std::memcpy(data, oldKey, kTQPasswordSize);
    std::memcpy(data + kTQPasswordSize, newKey, kTQPasswordSize);
    return SendPasswordChange(handle, data);
}

extern "C" int TQ_RelayControl(int handle, int action) {
    return Relay(handle, action, 0, 0);
}

extern "C" int TQ_RelayControlEx(int handle, uint32_t highPart, uint32_t lowPart, int action) {
    // Packs the two parts into one word: highPart 2 and lowPart 5 give 131077.
    return Relay(handle, action, 255, highPart * 65536u + lowPart);
}

extern "C" int TQ_DoorControl(int handle, uint32_t door, int action) {
    return Relay(handle, action, door, 0);
}

extern "C" int TQ_ReadCardID(int handle, uint32_t* cardId) {
    return ReadCard(handle, cardId, nullptr);
}

extern "C" int TQ_ReadCardIDEx(int handle, uint32_t* cardId, uint32_t* secondValue) {
    return ReadCard(handle, cardId, secondValue);
}

int ScanTemplate(int handle, uint8_t* buffer, uint32_t capacity, uint32_t* size) {
    return RequestFromPerson(handle, kTQCmdScanTemplate, 0, kTQScanReplyMs, buffer, capacity, size);
}

int ReadImage(int handle, int selector, uint8_t* buffer, uint32_t capacity, uint32_t* size) {
    // Only the low 16 bits of the selector are sent, as param is that wide.
    return RequestFromPerson(handle, kTQCmdReadImage, static_cast<uint16_t>(selector), kTQImageReplyMs,
                             buffer, capacity, size);
}

extern "C" int TQ_ScanTemplate(int handle, uint8_t* templateData) {
    uint32_t size = 0;
    // The length is not passed on to the caller, whose buffer must have room for
    // TQ_SCAN_TEMPLATE_MAX bytes.
    return ScanTemplate(handle, templateData, TQ_SCAN_TEMPLATE_MAX, &size);
}

extern "C" int TQ_ReadImage(int handle, int selector, uint8_t* image, uint32_t* size) {
    // Checked here as well as in ReadImage, so that a bad handle is reported ahead of a null size.
    // The inner call would accept that null.
    const int rc = CheckTerminalHandle(handle);
    if (rc != TQ_OK)
        return rc;
    if (size == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    return ReadImage(handle, selector, image, TQ_IMAGE_MAX, size);
}
