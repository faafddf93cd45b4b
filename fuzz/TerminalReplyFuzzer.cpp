// Terminal replies: a command runs on a handle of the in-memory transport whose receives hand out
// the input. Byte 0 picks the command; byte 1: bits 0-1 the transport (RS-232, TCP, UDP), bit 2
// an encrypted session, bit 3 framed mode (see TerminalFraming.h). Every output buffer has exactly
// the size the header documents for the call, so a write past it is caught.
#include "FakeTransport.h"
#include "TerminalFraming.h"

#include "portavia_sdk.h"

#include <cstddef>
#include <iterator>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace {

// An output buffer of exactly count elements, made once per element type and count.
template <class T> T* Buffer(size_t count) {
    // One map exists per element type, and it lives as long as the program, so pointers stay good
    // between calls and a second request for the same type and count returns the same memory. Old
    // contents remain, as resize does nothing once the size fits.
    static std::map<size_t, std::vector<T>> buffers;
    std::vector<T>& b = buffers[count];
    b.resize(count);
    return b.data();
}

// Runs parallel to kConfigSizes: the entry at a position here is read into a block of the size at
// the same position there. Add or remove entries in both together.
const int kConfigTypes[] = {TQ_CONFIG_FINGERPRINT, TQ_CONFIG_IO,      TQ_CONFIG_ENCRYPTION, TQ_CONFIG_IP,
                            TQ_CONFIG_WLAN,        TQ_CONFIG_SYSINFO, TQ_CONFIG_WIEGAND,    TQ_CONFIG_READER,
                            TQ_CONFIG_READER_INFO, TQ_CONFIG_ZONE,    TQ_CONFIG_OUTPUT,     200};
// Bytes for each entry of kConfigTypes, in the same order: 48 for the fingerprint block, 276 for
// the I/O block and so on. The final type, 200, gets the largest block.
const uint32_t kConfigSizes[] = {48,  276,   48,  204,  820,  168,
                                 300, 12288, 236, 5596, 6528, TQ_CONFIG_MAX_BLOCK};

using Call = std::function<void(int h, uint8_t arg)>;

// The position in this table is what the first input byte selects: with 36 entries, a byte of 40
// gives 40 % 36 = 4, the call for one extended user header. Inserting an entry shifts the later
// ones and changes the remainder for larger bytes, so existing inputs then run other commands.
// Entries that ignore the third input byte leave their second parameter unnamed.
const std::vector<Call>& Calls() {
    static const std::vector<Call> calls = {
        [](int h, uint8_t) {
            uint32_t id = 0, type = 0;
            TQ_GetDeviceID(h, &id, &type);
        },
        [](int h, uint8_t) {
            uint32_t t = 0;
            TQ_GetTime(h, &t);
        },
        [](int h, uint8_t) {
            int users = 0, templates = 0;
            TQ_GetUserDBInfo(h, &users, &templates);
        },
        [](int h, uint8_t) { TQ_GetUserInfo(h, 7, Buffer<TQUserHeader>(1)); },
        [](int h, uint8_t) { TQ_GetUserInfoEx(h, 7, Buffer<TQUserHeaderEx>(1)); },
        [](int h, uint8_t) { TQ_GetUserInfoQLPlus(h, 7, Buffer<TQUserHeaderQLPlus>(1)); },
        [](int h, uint8_t) {
            // The two buffers differ in element type, so they come from separate maps and cannot
            // overlap.
            TQ_GetUser(h, 7, Buffer<TQUserHeader>(1), Buffer<uint8_t>(TQ_USER_TEMPLATES_MAX));
        },
        [](int h, uint8_t) {
            TQ_GetUserEx(h, 7, Buffer<TQUserHeaderEx>(1), Buffer<uint8_t>(TQ_USER_TEMPLATES_MAX));
        },
        [](int h, uint8_t) {
            TQ_GetUserQLPlus(h, 7, Buffer<TQUserHeaderQLPlus>(1), Buffer<uint8_t>(TQ_USER_TEMPLATES_MAX));
        },
        [](int h, uint8_t) {
            int n = 0;
            TQ_GetAllUserInfo(h, Buffer<TQUserHeader>(TQ_USER_LIST_MAX), &n);
        },
        [](int h, uint8_t) {
            int n = 0;
            TQ_GetAllUserInfoEx(h, Buffer<TQUserHeaderEx>(TQ_USER_LIST_MAX), &n);
        },
        [](int h, uint8_t) {
            int n = 0;
            TQ_GetAllUserInfoQLPlus(h, Buffer<TQUserHeaderQLPlus>(TQ_USER_LIST_MAX), &n);
        },
        [](int h, uint8_t) { TQ_GetPrivateInfo(h, 7, Buffer<TQPrivateInfo>(1)); },
        [](int h, uint8_t) {
            int n = 0;
            TQ_GetAllPrivateInfo(h, Buffer<TQPrivateInfo>(TQ_USER_LIST_MAX), &n);
        },
        [](int h, uint8_t) { TQ_DeleteAllUser(h); },
        [](int h, uint8_t) {
            int n = 0;
            TQ_GetAllTimeSchedule(h, &n, Buffer<TQTimeSchedule>(TQ_MAX_TIME_SCHEDULES));
        },
        [](int h, uint8_t) {
            int n = 0;
            TQ_GetAllHoliday(h, &n, Buffer<TQHoliday>(TQ_MAX_HOLIDAYS));
        },
        [](int h, uint8_t) {
            int n = 0;
            TQ_GetAllAccessGroup(h, &n, Buffer<TQAccessGroup>(TQ_MAX_ACCESS_GROUPS));
        },
        [](int h, uint8_t) {
            int n = 0;
            TQ_GetAllTimeScheduleEx(h, &n, Buffer<TQTimeScheduleEx>(TQ_MAX_TIME_SCHEDULES_EX));
        },
        [](int h, uint8_t) {
            int n = 0;
            TQ_GetAllHolidayEx(h, &n, Buffer<TQHolidayEx>(TQ_MAX_HOLIDAYS_EX));
        },
        [](int h, uint8_t) {
            int n = 0;
            TQ_GetAllAccessGroupEx(h, &n, Buffer<TQAccessGroupEx>(TQ_MAX_ACCESS_GROUPS_EX));
        },
        [](int h, uint8_t) {
            int n = 0;
            TQ_ReadBlacklist(h, &n, Buffer<TQBlacklistEntry>(TQ_MAX_BLACKLIST_ENTRIES));
        },
        [](int h, uint8_t arg) {
            // The argument wraps around the twelve types: 14 gives 14 % 12 = 2, the encryption
            // block, with 48 bytes to write into.
            const size_t i = arg % std::size(kConfigTypes);
            // One buffer per size, each exactly as large as the call may write.
            static std::vector<std::vector<uint8_t>> blocks;
            // Filled on the first use only, in the order of kConfigSizes, so that index i fits
            // both the type and its block.
            if (blocks.empty())
                for (uint32_t s : kConfigSizes)
                    blocks.emplace_back(s);
            uint32_t size = 0;
            TQ_ReadConfig(h, kConfigTypes[i], &size, blocks[i].data());
        },
        [](int h, uint8_t) { TQ_ReadEncryptionConfig(h, Buffer<TQEncryptionConfig>(1)); },
        [](int h, uint8_t) {
            int n = 0;
            TQ_ReadLog(h, 0, 0, &n, Buffer<TQLogRecord>(TQ_MAX_LOG_BLOCK_RECORDS));
        },
        [](int h, uint8_t) {
            int n = 0;
            TQ_ReadNextLog(h, 0, 0, &n, Buffer<TQLogRecord>(TQ_MAX_LOG_BLOCK_RECORDS));
        },
        [](int h, uint8_t) {
            int n = 0;
            TQ_ReadLogCache(h, &n, Buffer<TQLogRecord>(TQ_MAX_LOG_CACHE_RECORDS));
        },
        [](int h, uint8_t) {
            uint32_t n = 0, deleted = 0;
            TQ_GetLogCount(h, &n);
            TQ_DeleteLog(h, 5, &deleted);
        },
        [](int h, uint8_t) { TQ_ScanTemplate(h, Buffer<uint8_t>(TQ_SCAN_TEMPLATE_MAX)); },
        [](int h, uint8_t arg) {
            uint32_t size = 0;
            static std::vector<uint8_t> image(TQ_IMAGE_MAX);
            // The argument is passed on as it is, so the call also meets values from the whole
            // range 0 to 255.
            TQ_ReadImage(h, arg, image.data(), &size);
        },
        [](int h, uint8_t) {
            int templateSize = 0;
            static std::vector<uint8_t> header(TQ_MIFARE_CARD_HEADER_SIZE);
            // The header's share is taken off the card maximum, so the two buffers together hold
            // exactly one largest card.
            static std::vector<uint8_t> templates(TQ_MIFARE_CARD_MAX - TQ_MIFARE_CARD_HEADER_SIZE);
            TQ_ReadMifareCard(h, header.data(), templates.data(), &templateSize);
        },
        [](int h, uint8_t) {
            static std::vector<uint8_t> block(TQ_MIFARE_CONFIG_SIZE);
            TQ_ReadMifareConfiguration(h, block.data());
        },
        [](int h, uint8_t) {
            uint32_t a = 0, b = 0;
            TQ_GetAvailableSpace(h, &a, &b);
            TQ_ReadCardIDEx(h, &a, &b);
        },
        [](int h, uint8_t) {
            uint8_t flag = 0;
            TQ_GetProtectionInfo(h, &flag);
            TQ_CheckSystemStatus(h);
        },
        [](int h, uint8_t) {
            static std::vector<uint8_t> buffer(TQ_PACKET_MAX_TRANSFER);
            uint32_t size = 0, w1 = 0, w2 = 0;
            uint16_t param = 0;
            TQ_ReceivePacket(h, 100, buffer.data(), &size, &param, &w1, &w2);
        },
        [](int h, uint8_t) {
            // This command sends as well as receives: the header announces one finger, and the
            // zero-filled template buffer has the full maximum size, leaving the call enough bytes
            // to read.
            TQUserHeaderEx user{};
            user.base.userId = 9;
            user.base.fingerCount = 1;
            static std::vector<uint8_t> templates(TQ_USER_TEMPLATES_MAX);
            TQ_EnrollUserEx(h, &user, templates.data());
        },
    };
    return calls;
}

} // namespace

// Runs once before the first input. The fixed keys have to be in place before any encrypted
// session, and the in-memory transport is installed for each of the three handle types that the
// entry point can open.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TQ_InitSDK();
    fuzz::InstallFuzzKeys();
    FakeTransport::Install(TQ_HANDLE_RS232);
    FakeTransport::Install(TQ_HANDLE_TCP);
    FakeTransport::Install(TQ_HANDLE_UDP);
    return 0;
}

// Three leading bytes steer the run: command, session mode and an argument that a few commands
// use. What follows is the reply stream, which may be empty when size is exactly 3. The transport
// is local, so queued bytes do not carry over to the next input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    const auto& calls = Calls();
    const Call& call = calls[data[0] % calls.size()];
    // RS-232 is listed twice so that all four values of the two bits are valid indexes; 3 selects
    // it just as 0 does.
    const int types[] = {TQ_HANDLE_RS232, TQ_HANDLE_TCP, TQ_HANDLE_UDP, TQ_HANDLE_RS232};
    const int type = types[data[1] & 3];
    // UDP sessions stay unencrypted even with the bit set. For example, 13 (binary 1101) means
    // TCP, encrypted and framed, while 6 (binary 0110) means UDP, plain and raw.
    const bool encrypt = (data[1] & 4) != 0 && type != TQ_HANDLE_UDP;
    const bool framed = (data[1] & 8) != 0;
    const uint8_t arg = data[2];

    FakeTransport line;
    const int h = line.Open(type);
    // Device id 1 matches the terminal id that the framed packets below are built with.
    TQ_SetDeviceID(h, 1, encrypt ? 1 : 0);
    // The packets follow the session's encryption flag, and for UDP each one is padded to a full
    // 4136-byte datagram. Raw input skips all this and reaches the SDK byte for byte.
    if (framed)
        line.QueueReceive(fuzz::FramePackets(data + 3, size - 3, 1, encrypt, type == TQ_HANDLE_UDP));
    else
        line.QueueReceive(std::vector<uint8_t>(data + 3, data + size));
    // The stream must be complete by now, since the command sends and receives within this one
    // call.
    call(h, arg);
    return 0;
}
