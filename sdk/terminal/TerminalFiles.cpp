// Notices, pictures, sounds, language files and the agreement article (commands 64-69). Every file
// is read whole and sent unchanged as one announced transfer.
#include "common/HandleTable.h"
#include "common/PrivateFile.h"
#include "packet/TerminalExchange.h"
#include "terminal/TerminalText.h"
#include "terminal/VirtualTerminalHook.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Puts notices, pictures, sounds, language files and the agreement text on a terminal, and removes
// slides and sounds. A file is loaded whole, its size is written into the announcement and the
// bytes follow as one transfer; a removal is a plain exchange under the same command code as the
// upload. Handles of the USB-memory type branch off to the virtual terminal before index and count
// are checked, so the ranges here apply to real terminals only. The agreement has no such branch
// and gives -303.
constexpr uint16_t kCmdNotice = 64;
constexpr uint16_t kCmdBackground = 65;
constexpr uint16_t kCmdSlideShow = 66;
constexpr uint16_t kCmdSound = 67;
constexpr uint16_t kCmdLanguage = 68;
constexpr uint16_t kCmdAgreement = 69;

// These limit the wait for the final reply after the bytes have gone, not for the announcement's
// reply. The slide time-out also serves the removal of the slide show.
constexpr int kNoticeReplyMs = 5000;
constexpr int kBackgroundReplyMs = 5000;
constexpr int kSlideReplyMs = 5000;
constexpr int kSoundReplyMs = 15000;
constexpr int kLanguageReplyMs = 3000;
constexpr int kAgreementReplyMs = 5000;

// Indexes count from 0, so the highest valid ones are 1 for backgrounds, 31 for slides, 14 for
// sounds and 2 for languages.
constexpr int kBackgrounds = 2;
constexpr int kSlides = 32;
constexpr int kSounds = 15;
constexpr int kLanguages = 3;

// Reads the whole file. 0, -304 when it cannot be opened or read whole (or is larger than a
// transfer can announce), -309 when there is no memory for it.
int ReadWholeFile(const char* path, std::vector<uint8_t>& bytes) {
    if (path == nullptr)
        return TQ_ERR_FILE_IO;
    std::FILE* file = OpenRegularFileStream(path, "rb"); // a FIFO or a device is refused at once
    if (file == nullptr)
        return TQ_ERR_FILE_IO;
    int rc = TQ_OK;
    // Starts at -1 so that a failed seek to the end takes the same error branch as a failed ftell.
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        size = std::ftell(file);
    // The size must fit the 32-bit word that announces it, as SendFile narrows it without a
    // further check. The seek back to the start is part of the condition because the read below
    // would otherwise begin at the end of the file.
    if (size < 0 || static_cast<unsigned long>(size) > 0xFFFFFFFFul || std::fseek(file, 0, SEEK_SET) != 0) {
        rc = TQ_ERR_FILE_IO;
    } else {
        try {
            // A failed allocation becomes -309, so the stream is still closed and no exception
            // crosses the C interface.
            bytes.resize(static_cast<size_t>(size));
        } catch (const std::bad_alloc&) {
            rc = TQ_ERR_NO_MEMORY;
        }
        // An empty file is no error at this level: it gives 0 and no bytes, and SendFile decides
        // what that means.
        if (rc == TQ_OK && !bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
            rc = TQ_ERR_FILE_IO;
    }
    std::fclose(file);
    return rc;
}

// Reads the file and sends it: the announcement's reply within the default time-out, the final one
// within finalReplyMs.
int SendFile(int handle, TQRequest announcement, bool sizeInWord2, const char* path, int finalReplyMs,
             bool emptyIsError = false) {
    std::vector<uint8_t> bytes;
    const int rc = ReadWholeFile(path, bytes);
    if (rc != TQ_OK)
        return rc;
    // Only the agreement asks for this refusal. For the other kinds an empty file is passed on
    // with size 0.
    if (emptyIsError && bytes.empty())
        return TQ_ERR_FILE_IO;
    const auto size = static_cast<uint32_t>(bytes.size());
    // Word 1 normally holds the size, but a slide needs it for the number of slides, so its size
    // moves to word 2. The announcement is a copy, so the caller's request is not changed.
    if (sizeInWord2)
        announcement.word2 = size;
    else
        announcement.word1 = size;
    return TQAnnouncedTransfer(handle, announcement, bytes.data(), size, finalReplyMs);
}

// Shared by both notice calls. Word 1 announces the length, which excludes any terminating zero.
int SendNoticeBytes(int handle, const uint8_t* text, uint32_t length) {
    return TQAnnouncedTransfer(handle, {.command = kCmdNotice, .word1 = length}, text, length,
                               kNoticeReplyMs);
}

} // namespace

extern "C" {

int TQ_SendNotice(int handle, const char* text) {
    if (GetHandleRecord(handle) == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    // One byte more than a notice holds, so the virtual terminal gets the same text zero-terminated.
    char converted[TQ_NOTICE_MAX_BYTES + 1] = {};
    size_t length = 0;
    // The conversion comes before the handle type is looked at, so text that is refused here gives
    // the same error on a USB-memory handle as on a real terminal.
    const int rc =
        ConvertTextToUtf8(text, reinterpret_cast<uint8_t*>(converted), TQ_NOTICE_MAX_BYTES, &length);
    if (rc != TQ_OK)
        return rc; // a notice that cannot be sent whole is not sent at all
    if (IsHandleOfType(handle, TQ_HANDLE_USB_MEMORY))
        return CallVirtualTerminal<&TQ_SendNotice>(handle, static_cast<const char*>(converted));
    return SendNoticeBytes(handle, reinterpret_cast<const uint8_t*>(converted),
                           static_cast<uint32_t>(length));
}

int TQ_SendNoticeUTF8(int handle, const char* text) {
    if (GetHandleRecord(handle) == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    // The text is already UTF-8, so the virtual terminal gets the caller's pointer as it is,
    // before the null check below.
    if (IsHandleOfType(handle, TQ_HANDLE_USB_MEMORY))
        return CallVirtualTerminal<&TQ_SendNoticeUTF8>(handle, text);
    if (text == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    const size_t length = std::strlen(text);
    // Keeps the cast below from dropping high bits: a length of 4294967296 would otherwise be
    // announced as 0.
    if (length > 0xFFFFFFFFu)
        return TQ_ERR_OUT_OF_RANGE;
    return SendNoticeBytes(handle, reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(length));
}

int TQ_SetBackground(int handle, int index, const char* path) {
    if (GetHandleRecord(handle) == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (IsHandleOfType(handle, TQ_HANDLE_USB_MEMORY))
        return CallVirtualTerminal<&TQ_SetBackground>(handle, index, path);
    // Tested before the cast to 16 bits, which would turn -1 into 65535, and before the file is
    // opened.
    if (index < 0 || index >= kBackgrounds)
        return TQ_ERR_OUT_OF_RANGE;
    return SendFile(handle, {.command = kCmdBackground, .param = static_cast<uint16_t>(index)}, false, path,
                    kBackgroundReplyMs);
}

int TQ_SetSlideShow(int handle, int count, int index, const char* path) {
    if (GetHandleRecord(handle) == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (IsHandleOfType(handle, TQ_HANDLE_USB_MEMORY))
        return CallVirtualTerminal<&TQ_SetSlideShow>(handle, count, index, path);
    // The count runs from 1 to 32 and the index from 0 to 31; the two are not compared with each
    // other. For count 5, index 4 and a file of 1000 bytes, param is 4, word 1 is 5 and word 2 is
    // 1000.
    if (count < 1 || count > kSlides || index < 0 || index >= kSlides)
        return TQ_ERR_OUT_OF_RANGE;
    return SendFile(handle,
                    {.command = kCmdSlideShow,
                     .param = static_cast<uint16_t>(index),
                     .word1 = static_cast<uint32_t>(count)},
                    true, path, kSlideReplyMs);
}

int TQ_DeleteSlideShow(int handle) {
    if (GetHandleRecord(handle) == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (IsHandleOfType(handle, TQ_HANDLE_USB_MEMORY))
        return CallVirtualTerminal<&TQ_DeleteSlideShow>(handle);
    // Sent with param and both words at 0. An upload cannot look the same, since its word 1 holds
    // a count of at least 1.
    return TQSimpleExchange(handle, {.command = kCmdSlideShow, .replyTimeoutMs = kSlideReplyMs});
}

int TQ_SetSound(int handle, int index, const char* path) {
    if (GetHandleRecord(handle) == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (IsHandleOfType(handle, TQ_HANDLE_USB_MEMORY))
        return CallVirtualTerminal<&TQ_SetSound>(handle, index, path);
    if (index < 0 || index >= kSounds)
        return TQ_ERR_OUT_OF_RANGE;
    // Sounds get the longest final wait of the uploads here, 15 seconds.
    return SendFile(handle, {.command = kCmdSound, .param = static_cast<uint16_t>(index)}, false, path,
                    kSoundReplyMs);
}

int TQ_DeleteSound(int handle, int index) {
    if (GetHandleRecord(handle) == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (IsHandleOfType(handle, TQ_HANDLE_USB_MEMORY))
        return CallVirtualTerminal<&TQ_DeleteSound>(handle, index);
    if (index < 0 || index >= kSounds)
        return TQ_ERR_OUT_OF_RANGE;
    // Word 2 set to 1 marks the removal. An upload leaves it at 0, so even an empty sound file,
    // announced with size 0, stays distinct from a deletion.
    return TQSimpleExchange(handle,
                            {.command = kCmdSound, .param = static_cast<uint16_t>(index), .word2 = 1});
}

int TQ_SetLanguageFile(int handle, int index, const char* path) {
    if (GetHandleRecord(handle) == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (IsHandleOfType(handle, TQ_HANDLE_USB_MEMORY))
        return CallVirtualTerminal<&TQ_SetLanguageFile>(handle, index, path);
    if (index < 0 || index >= kLanguages)
        return TQ_ERR_OUT_OF_RANGE;
    return SendFile(handle, {.command = kCmdLanguage, .param = static_cast<uint16_t>(index)}, false, path,
                    kLanguageReplyMs);
}

int TQ_SendAgreementArticle(int handle, const char* path) {
    if (GetHandleRecord(handle) == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (IsHandleOfType(handle, TQ_HANDLE_USB_MEMORY))
        return TQ_ERR_NOT_SUPPORTED;
    // The final true makes an empty file fail with -304 before anything is announced.
    return SendFile(handle, {.command = kCmdAgreement}, false, path, kAgreementReplyMs, true);
}

} // extern "C"
