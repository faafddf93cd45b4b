// Replies of the server program: the relay commands run on a server handle of the in-memory
// transport. Byte 0 picks the command; byte 1: bit 2 an encrypted session, bit 3 framed mode (see
// TerminalFraming.h). Output buffers have exactly the documented sizes.
#include "FakeTransport.h"
#include "TerminalFraming.h"

#include "portavia_sdk.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using Call = std::function<void(int h)>;

// Built once and picked by position: with eight entries, a first byte of 10 gives 10 % 8 = 2, the
// server information call. Moving entries changes what existing inputs run.
const std::vector<Call>& Calls() {
    static const std::vector<Call> calls = {
        [](int h) {
            static std::vector<TQServerTerminal> list(TQ_SERVER_LIST_MAX);
            int count = 0;
            TQ_GetTalonisList(h, &count, list.data());
        },
        [](int h) {
            // As an array, not a pointer, the query has a sizeof that counts the terminating zero:
            // 22 for 21 characters.
            static const char query[] = "SELECT nId FROM tUser";
            uint8_t* result = nullptr;
            uint32_t count = 0, bytes = 0;
            // Success without a result block breaks the call's contract, so it is turned into a
            // crash that the fuzzer reports.
            if (TQ_SelectRecord(h, 1, query, sizeof query, &result, &count, &bytes) == 0 && result == nullptr)
                std::abort();
            // The caller owns the block; free also accepts the null left by a failed call.
            std::free(result);
        },
        [](int h) {
            static std::vector<uint8_t> info(TQ_SERVER_INFO_SIZE);
            TQ_GetServerInformation(h, info.data());
        },
        [](int h) {
            static std::vector<uint8_t> image(TQ_SERVER_IMAGE_MAX);
            uint32_t size = 0;
            TQ_GetPrivateImage(h, 7, image.data(), &size, 0);
        },
        [](int h) {
            const uint32_t users[] = {1, 2, 3};
            uint32_t result = 0;
            TQ_ServerEnrollUser(h, 5, users, 3, &result);
        },
        [](int h) {
            const uint32_t record[4] = {1, 2, 3, 4};
            TQ_AddRecord(h, 2, record, sizeof record);
        },
        [](int h) {
            TQ_SendServerCommand(h, 1);
            TQ_EnableTerminal(h, 5);
        },
        [](int h) {
            uint32_t id = 0, type = 0;
            TQ_GetDeviceID(h, &id, &type);
        },
    };
    return calls;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TQ_InitSDK();
    fuzz::InstallFuzzKeys();
    FakeTransport::Install(TQ_HANDLE_SERVER);
    return 0;
}

// Each input gets its own transport and handle. The replies are queued before the command runs, as
// nothing supplies more during the call.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const auto& calls = Calls();
    const Call& call = calls[data[0] % calls.size()];
    const bool encrypt = (data[1] & 4) != 0;
    const bool framed = (data[1] & 8) != 0;

    FakeTransport link;
    const int h = link.Open(TQ_HANDLE_SERVER);
    // The device id 0 is also the terminal id given to the framed packets below, and the
    // encryption flag likewise goes to both; keep them in step.
    TQ_SetDeviceID(h, 0, encrypt ? 1 : 0);
    if (framed)
        link.QueueReceive(fuzz::FramePackets(data + 2, size - 2, 0, encrypt, false));
    else
        link.QueueReceive(std::vector<uint8_t>(data + 2, data + size));
    call(h);
    return 0;
}
