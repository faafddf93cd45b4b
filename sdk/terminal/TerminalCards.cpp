// Mifare card commands of card-capable terminals (commands 176-181).
#include "terminal/TerminalConfig.h"

#include "common/HandleTable.h"
#include "packet/TerminalExchange.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

// Reads, writes and formats Mifare cards at a terminal, and reads and writes the card
// configuration and keys. A card travels as one block, the fixed-size header followed directly by
// the templates, while callers hold the two parts in separate buffers; the write joins them and
// the read splits them. Commands that need a card presented wait for the handle's input time-out,
// the others do not use it.
constexpr uint16_t kCmdWriteMifareConfig = 176;
constexpr uint16_t kCmdReadMifareConfig = 177;
constexpr uint16_t kCmdWriteMifareCard = 178;
constexpr uint16_t kCmdReadMifareCard = 179;
constexpr uint16_t kCmdFormatMifareCard = 180;
constexpr uint16_t kCmdChangeMifareKey = 181;
// Header byte with the number of templates; TQ_WriteMifareCard multiplies it by the template size
// to learn how much to read from the caller.
constexpr uint32_t kTemplateCountOffset = 13;

// The handle's input time-out (the wait for a card at the terminal); -101 for a bad handle.
int InputTimeout(int handle, int* timeoutMs) {
    const TQHandleRecord* record = GetHandleRecord(handle);
    if (record == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    *timeoutMs = record->inputTimeout;
    return TQ_OK;
}

} // namespace

// The size is cleared before any check, so a call refused here leaves 0 and not an old length.
int ReadMifareConfigurationInto(int handle, void* buffer, uint32_t capacity, uint32_t* size) {
    if (size != nullptr)
        *size = 0;
    if (GetHandleRecord(handle) == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (buffer == nullptr || size == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    return TQRequestedTransfer(handle, {.command = kCmdReadMifareConfig}, static_cast<uint8_t*>(buffer),
                               capacity, size);
}

int ReadMifareCardInto(int handle, void* cardHeader, void* templates, uint32_t templatesCapacity,
                       int* templateSize, uint32_t* templateBytes) {
    if (templateBytes != nullptr)
        *templateBytes = 0;
    int inputTimeout = 0;
    int rc = InputTimeout(handle, &inputTimeout);
    if (rc != TQ_OK)
        return rc;
    // A null templates pointer is accepted only with a capacity of 0; any template bytes in the
    // reply then fail the capacity test below before a copy is tried.
    if (cardHeader == nullptr || templateSize == nullptr || (templates == nullptr && templatesCapacity != 0))
        return TQ_ERR_OUT_OF_RANGE;
    uint8_t card[TQ_MIFARE_CARD_MAX] = {};
    uint32_t got = 0;
    TQReply first;
    rc = TQRequestedTransfer(handle, {.command = kCmdReadMifareCard, .replyTimeoutMs = inputTimeout}, card,
                             sizeof card, &got, &first);
    if (rc != TQ_OK)
        return rc;
    // A card no longer than the header counts as having no templates; without the comparison the
    // unsigned subtraction would wrap to a huge length.
    const uint32_t rest = got > TQ_MIFARE_CARD_HEADER_SIZE ? got - TQ_MIFARE_CARD_HEADER_SIZE : 0;
    // Tested before either copy, so a card that does not fit leaves both the header and the
    // template buffer untouched.
    if (rest > templatesCapacity)
        return TQ_ERR_CHUNK_TOO_LONG;
    // A card shorter than the header leaves the rest of the header zero.
    std::memcpy(cardHeader, card, TQ_MIFARE_CARD_HEADER_SIZE);
    if (rest != 0)
        std::memcpy(templates, card + TQ_MIFARE_CARD_HEADER_SIZE, rest);
    *templateSize = static_cast<int>(first.word2);
    if (templateBytes != nullptr)
        *templateBytes = rest;
    return TQ_OK;
}

extern "C" {

int TQ_WriteMifareConfiguration(int handle, const void* block) {
    if (GetHandleRecord(handle) == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (block == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    return TQAnnouncedTransfer(handle, {.command = kCmdWriteMifareConfig, .word1 = TQ_MIFARE_CONFIG_SIZE},
                               static_cast<const uint8_t*>(block), TQ_MIFARE_CONFIG_SIZE, -1);
}

// The buffer must hold TQ_MIFARE_CONFIG_SIZE bytes. The received length is dropped here; callers
// that need it use ReadMifareConfigurationInto.
int TQ_ReadMifareConfiguration(int handle, void* buffer) {
    uint32_t size = 0;
    return ReadMifareConfigurationInto(handle, buffer, TQ_MIFARE_CONFIG_SIZE, &size);
}

int TQ_WriteMifareCard(int handle, const void* cardHeader, const void* templates, int templateSize) {
    int inputTimeout = 0;
    const int rc = InputTimeout(handle, &inputTimeout);
    if (rc != TQ_OK)
        return rc;
    if (cardHeader == nullptr || templateSize < 0)
        return TQ_ERR_OUT_OF_RANGE;
    const uint8_t* header = static_cast<const uint8_t*>(cardHeader);
    // The caller gives no total length: a count byte of 2 and a templateSize of 384 mean that 768
    // bytes are read from templates. The 64-bit product cannot wrap, even for 255 templates of the
    // largest int size.
    const uint64_t templateBytes =
        uint64_t{header[kTemplateCountOffset]} * static_cast<uint64_t>(templateSize);
    if (templateBytes > TQ_PACKET_MAX_TRANSFER - TQ_MIFARE_CARD_HEADER_SIZE ||
        (templateBytes != 0 && templates == nullptr))
        return TQ_ERR_OUT_OF_RANGE;
    std::vector<uint8_t> card;
    try {
        card.resize(TQ_MIFARE_CARD_HEADER_SIZE + static_cast<size_t>(templateBytes));
    } catch (const std::bad_alloc&) {
        // Turned into an error code so that the exception does not leave a C function.
        return TQ_ERR_NO_MEMORY;
    }
    std::memcpy(card.data(), header, TQ_MIFARE_CARD_HEADER_SIZE);
    if (templateBytes != 0)
        std::memcpy(card.data() + TQ_MIFARE_CARD_HEADER_SIZE, templates, static_cast<size_t>(templateBytes));
    const auto size = static_cast<uint32_t>(card.size());
    // Word 1 is the whole card, header included, and word 2 the size of one template, the same
    // word from which ReadMifareCardInto takes templateSize.
    return TQAnnouncedTransfer(
        handle, {.command = kCmdWriteMifareCard, .word1 = size, .word2 = static_cast<uint32_t>(templateSize)},
        card.data(), size, inputTimeout);
}

// The templates buffer must hold the largest card less its header, as its real size is not known
// here.
int TQ_ReadMifareCard(int handle, void* cardHeader, void* templates, int* templateSize) {
    return ReadMifareCardInto(handle, cardHeader, templates, TQ_MIFARE_CARD_MAX - TQ_MIFARE_CARD_HEADER_SIZE,
                              templateSize, nullptr);
}

int TQ_FormatMifareCard(int handle) {
    int inputTimeout = 0;
    const int rc = InputTimeout(handle, &inputTimeout);
    if (rc != TQ_OK)
        return rc;
    return TQSimpleExchange(handle, {.command = kCmdFormatMifareCard, .replyTimeoutMs = inputTimeout});
}

// Each key is TQ_MIFARE_KEY_SIZE raw bytes, not a string. The three are sent back to back in
// argument order.
int TQ_ChangeMifareKey(int handle, const uint8_t* key1, const uint8_t* key2, const uint8_t* key3) {
    if (GetHandleRecord(handle) == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (key1 == nullptr || key2 == nullptr || key3 == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    uint8_t keys[3 * TQ_MIFARE_KEY_SIZE];
    std::memcpy(keys, key1, TQ_MIFARE_KEY_SIZE);
    std::memcpy(keys + TQ_MIFARE_KEY_SIZE, key2, TQ_MIFARE_KEY_SIZE);
    std::memcpy(keys + 2 * TQ_MIFARE_KEY_SIZE, key3, TQ_MIFARE_KEY_SIZE);
    return TQAnnouncedTransfer(handle, {.command = kCmdChangeMifareKey, .word1 = sizeof keys}, keys,
                               sizeof keys, -1);
}

} // extern "C"
