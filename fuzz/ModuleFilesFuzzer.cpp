// Files a module reader's settings and users are kept in on the PC: reader configuration files
// (header, item records, parameter, GPIO, I/O and Wiegand items) and user-database files (header,
// user records, templates). First byte: bit 0 the file kind, bit 1 set: the harness puts the right
// sums into the records first, so that inputs reach the checks after the sums.
#include "FuzzSupport.h"

#include "module/ModuleLink.h"
#include "portavia_sdk.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr size_t kConfigHeaderBytes = 264;
constexpr size_t kConfigItemBytes = 12;
constexpr size_t kDbHeaderBytes = 20;
constexpr size_t kDbRecordBytes = 16;

void RepairConfigSums(std::vector<uint8_t>& file) {
    if (file.size() < kConfigHeaderBytes)
        return;
    size_t at = kConfigHeaderBytes;
    while (file.size() - at >= kConfigItemBytes) {
        const uint32_t length = fuzz::GetLe32(&file[at + 4]);
        const size_t data = at + kConfigItemBytes;
        if (length > file.size() - data)
            return;
        fuzz::PutLe32(&file[at + 8], fuzz::ByteSum(&file[data], length));
        at = data + length;
    }
}

void RepairDbSums(std::vector<uint8_t>& file) {
    if (file.size() < kDbHeaderBytes)
        return;
    const uint32_t users = fuzz::GetLe32(&file[4]);
    const uint32_t templateSize = fuzz::GetLe32(&file[12]);
    fuzz::PutLe32(&file[16], static_cast<uint32_t>(file.size() - kDbHeaderBytes));
    size_t at = kDbHeaderBytes;
    for (uint32_t i = 0; i < users && file.size() - at >= kDbRecordBytes; ++i) {
        const uint64_t length = uint64_t(fuzz::GetLe32(&file[at + 8])) * templateSize;
        const size_t data = at + kDbRecordBytes;
        if (length > file.size() - data)
            return;
        fuzz::PutLe32(&file[at + 12], fuzz::ByteSum(&file[data], static_cast<size_t>(length)));
        at = data + static_cast<size_t>(length);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // No link: whatever gets past the checks fails at its first command, at once.
    mq::ResetLink();
    std::vector<uint8_t> file(data + 1, data + size);
    if ((data[0] & 1) == 0) {
        if (data[0] & 2)
            RepairConfigSums(file);
        const fuzz::MemoryFile f(file.data(), file.size());
        MQConfigFileHeader header{};
        MQ_ReadConfigurationHeader(f.path(), &header);
        const int all[] = {MQ_CONFIG_PARAMETERS, MQ_CONFIG_GPIO, MQ_CONFIG_IO, MQ_CONFIG_WIEGAND};
        MQ_LoadConfiguration(f.path(), 4, all);
    } else {
        if (data[0] & 2)
            RepairDbSums(file);
        const fuzz::MemoryFile f(file.data(), file.size());
        MQ_LoadDB(f.path());
    }
    return 0;
}
