// Firmware upgrade of module readers: the image goes out in acknowledged data packets, then the
// module writes it and gives the final answer.
#include <cstdint>
#include <cstdio>
#include <new>
#include <sys/stat.h>
#include <vector>

#include "common/PrivateFile.h"
#include "module/ModuleLink.h"
#include "module/ModulePacket.h"
#include "module/ModuleStatus.h"
#include "module/ModuleUsers.h"
#include "portavia_sdk.h"

namespace mq {
namespace {

constexpr int kUpgrade = 98;
constexpr int kFinalReplyPauseMs = 1500;
constexpr int64_t kMaxChunks = 0xFFFF;

struct File {
    explicit File(const char* path) : f(path ? OpenRegularFileStream(path, "rb") : nullptr) {}
    ~File() {
        if (f) {
            std::fclose(f);
        }
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    std::FILE* f;
};

int ReadImage(const char* path, std::vector<uint8_t>& image) {
    File file(path);
    if (!file.f) {
        return kFileIo;
    }
    struct stat st {};
    if (fstat(fileno(file.f), &st) != 0) {
        return kFileIo;
    }
    if (st.st_size > INT32_MAX) {
        return kNoMemory;
    }
    try {
        image.resize(static_cast<size_t>(st.st_size));
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    if (!image.empty() && std::fread(image.data(), 1, image.size(), file.f) != image.size()) {
        return kFileIo;
    }
    return 0;
}

} // namespace
} // namespace mq

using namespace mq;

extern "C" {

int MQ_Upgrade(const char* path, int chunkSize) {
    std::vector<uint8_t> image;
    int r = ReadImage(path, image);
    if (r != 0) {
        return r;
    }
    int64_t length = static_cast<int64_t>(image.size());
    // The chunk count travels in 16 bits: an image that needs more is refused before anything is sent.
    if (length == 0 || chunkSize < 1 || (length + chunkSize - 1) / chunkSize > kMaxChunks) {
        return kBadArgument;
    }
    int size = static_cast<int>(length);
    r = SimpleCommand(kUpgrade, 0, size);
    if (r != 0) {
        return r;
    }
    r = MQ_SendDataPacket(kUpgrade, image.data(), size, chunkSize);
    if (r != 0) {
        return r;
    }
    // The module writes the image before it answers.
    SleepMs(kFinalReplyPauseMs);
    uint8_t reply[kNetworkPacketSize];
    r = ReceiveReply(reply, static_cast<unsigned>(Link().genericTimeout));
    if (r != 0) {
        return r;
    }
    uint8_t flag = ReplyFlag(reply);
    return flag == kFlagSuccess ? 0 : ErrorCodeFromFlag(flag);
}

} // extern "C"
