// Module-protocol replies: a command runs on the process-wide module link, here one end of a
// socket pair whose other end holds the input and then closes, so every read past it fails at
// once. Byte 0 picks the command; byte 1: bits 0-1 the packet kind (plain, network, access
// controller), bit 2 ASCII-hex mode. Output buffers have exactly the documented sizes.
#include "module/ModuleLink.h"
#include "portavia_sdk.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace {

// An output buffer of exactly count elements, made once per element type and count.
template <class T> T* Buffer(size_t count) {
    // Being static, the map keeps its vectors between inputs, so the returned pointer stays good
    // after the return, and adding another count does not move existing ones. Only the first
    // resize fills with zeros; later calls find what earlier inputs left there.
    static std::map<size_t, std::vector<T>> buffers;
    std::vector<T>& b = buffers[count];
    b.resize(count);
    return b.data();
}

using Call = std::function<void()>;

// Built once, on first use. The entry point picks by position, so inserting or reordering entries
// changes which command an existing input runs; append new ones at the end to disturb fewer
// inputs.
const std::vector<Call>& Calls() {
    static const std::vector<Call> calls = {
        [] {
            int type = 0, version = 0, sensor = 0;
            MQ_GetModuleInfo(&type, &version, &sensor);
        },
        [] {
            int value = 0;
            MQ_GetSysParameter(1, &value);
        },
        [] {
            // The ids and the values both have four elements, matching the count passed first.
            const int ids[] = {1, 2, 3, 4};
            int values[4] = {};
            MQ_GetMultiSysParameter(4, ids, values);
        },
        [] {
            int64_t t = 0;
            MQ_GetTime(&t);
        },
        [] {
            int users = 0, entries = 0;
            MQ_GetAllUserInfo(Buffer<MQUserInfo>(MQ_USER_LIST_MAX_ENTRIES), &users, &entries);
        },
        [] {
            int users = 0, entries = 0;
            MQ_GetAllUserInfoEx(Buffer<MQUserInfoEx>(MQ_USER_LIST_MAX_ENTRIES), &users, &entries);
        },
        [] {
            int count = 0;
            MQ_ReadTemplate(7, &count, Buffer<uint8_t>(MQ_USER_TEMPLATES_MAX_BYTES));
        },
        [] { MQ_ReadOneTemplate(7, 0, Buffer<uint8_t>(MQ_TEMPLATE_MAX_SIZE)); },
        [] {
            int size = 0, param = 0;
            MQ_ScanTemplate(Buffer<uint8_t>(MQ_TEMPLATE_MAX_SIZE), &size, &param);
        },
        [] {
            // Both commands run on the same link within one input, so the order of the two decides
            // which of them meets the first reply bytes.
            int count = 0, second = 0;
            MQ_GetNumOfLog(&count, &second);
            MQ_ReadLog(0, 16, Buffer<MQLogRecord>(16), &count);
        },
        [] {
            int count = 0;
            MQ_ReadLatestLog(8, Buffer<MQLogRecord>(8), &count);
        },
        [] {
            int count = 0;
            MQ_ReadLogCache(64, &count, Buffer<MQLogRecord>(MQ_LOG_CACHE_MAX_RECORDS));
        },
        [] { MQ_GetTimeSchedule(3, Buffer<MQTimeSchedule>(1)); },
        [] { MQ_GetHoliday(3, Buffer<MQHoliday>(1)); },
        [] { MQ_GetAccessGroup(3, Buffer<MQAccessGroup>(1)); },
        [] {
            int count = 0;
            MQ_GetUserAccessGroup(7, &count, Buffer<uint8_t>(4));
        },
        [] {
            int count = 0;
            MQ_GetUserIDByAuthType(1, &count, Buffer<uint32_t>(MQ_AUTH_TYPE_MAX_IDS));
        },
        [] {
            int count = 0;
            MQ_GetBlacklist(&count, Buffer<uint8_t>(MQ_BLACKLIST_MAX_BYTES));
        },
        [] {
            int count = 0;
            MQ_GetOutputEventList(1, Buffer<int>(MQ_OUTPUT_EVENT_LIST_MAX), &count);
        },
        [] {
            MQOutputEventValues values{};
            MQ_GetOutputEvent(1, 2, &values);
        },
        [] {
            int mode = 0, count = 0;
            MQ_GetGPIOConfiguration(1, &mode, &count, Buffer<MQGPIOEntry>(MQ_GPIO_MAX_ENTRIES));
        },
        [] {
            MQWiegandHeader header{};
            MQWiegandFields fields{};
            int width = 0, interval = 0;
            MQ_GetWiegandFormat(&header, &fields, &width, &interval);
        },
        [] {
            int count = 0;
            MQ_GetWiegandCommandCardList(&count, Buffer<MQWiegandCommandCard>(MQ_WIEGAND_COMMAND_CARD_MAX));
        },
        [] {
            MQSmartCardHeader header{};
            MQ_ReadSmartCard(&header, Buffer<uint8_t>(MQ_SMARTCARD_TEMPLATE_MAX),
                             Buffer<uint8_t>(MQ_SMARTCARD_TEMPLATE_MAX));
        },
        [] {
            uint8_t code[32];
            MQ_ReadChallengeCode(code);
        },
        [] { MQ_ReceiveDataPacket(7, Buffer<uint8_t>(5000 + 4), 5000); },
        [] { MQ_ReceiveRawData(Buffer<uint8_t>(700), 700, 200, 1); },
        [] {
            int param = 0, size = 0, data = 0;
            uint8_t flag = 0;
            MQ_QLACCommand(5, &param, &size, &data, &flag);
        },
        [] {
            int p = 0;
            uint8_t q = 0, r = 0;
            MQ_QLAC_GetSwitchSetting(1, &p, &q, &r);
            int id = 0;
            MQ_QLAC_GetQLAConID(&id);
        },
        [] {
            uint16_t found[16] = {};
            int count = 0;
            MQ_SearchModuleIDEx(nullptr, 0, found, 16, &count);
        },
    };
    return calls;
}

} // namespace

// Queues the whole input on one end of the pair, closes that direction, points the module link at
// the other end and runs a single command. Both ends are released before returning, so descriptors
// do not pile up over many runs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const auto& calls = Calls();
    const Call& call = calls[data[0] % calls.size()];
    int fds[2];
    // Non-blocking ends matter because one thread plays both sides: a full buffer makes the write
    // below fail instead of waiting for a reader that has not started yet.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0)
        return 0;
    // Asks for 1 MiB (1 << 20 = 1048576 bytes) so that a large input can be queued before anything
    // reads it. The system may grant less, which the write loop copes with.
    const int bufferSize = 1 << 20;
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
    setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
    size_t done = 0;
    // size is at least 2 here, so size - 2 cannot wrap. A write may take only part of the bytes;
    // when one takes none or fails, the command simply gets a shorter reply.
    while (done < size - 2) {
        const ssize_t n = write(fds[1], data + 2 + done, size - 2 - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    // Only the sending direction is shut: the reader gets the queued bytes and then end of stream,
    // while the command can still send its request to fds[1], which stays open until the end.
    shutdown(fds[1], SHUT_WR);

    // The link is shared by the whole process, so it is reset before the settings of this input
    // are made, not after them.
    mq::ResetLink();
    MQ_SetNetworkDelay(0);
    MQ_SetGenericCommandTimeout(200);
    MQ_SetInputCommandTimeout(200);
    mq::MqLinkState& link = mq::Link();
    link.linkKind = 1;
    // From here the link owns fds[0]; it must not be closed a second time below.
    link.socketFd = fds[0];
    link.socketAscii = (data[1] & 4) ? 1 : 0;
    // Zero search times keep the search command from spending real time on waiting.
    link.searchWindowMs = 0;
    link.searchReadMs = 0;
    link.searchExReadMs = 0;
    link.searchCommandTimeoutMs = 0;
    // The two bits give 0 to 3, and the remainder folds 3 back to 0, so the protocol stays within
    // 0 to 2. A byte of 7 thus selects kind 0 in ASCII-hex mode.
    MQ_SetProtocol((data[1] & 3) % 3, 1);
    call();
    mq::ResetLink(); // closes fds[0]
    // This end was never handed to the link, so it is closed separately.
    close(fds[1]);
    return 0;
}
