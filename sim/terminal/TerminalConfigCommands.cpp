// Configuration blocks (48, 49) and Mifare card commands (176-181), from the terminal's side.
#include "terminal/TerminalConfigCommands.h"

#include "terminal/TerminalSimulator.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace portavia::sim {

namespace {

constexpr uint16_t kReplyOk = 0;
constexpr uint16_t kReplyNotFound = 104;
constexpr uint16_t kReplyOutOfRange = 105;
constexpr int kTransferWaitMs = 10000;

constexpr uint16_t kTypeEncryption = 4;
constexpr uint16_t kTypeSysInfo = 65;
constexpr uint16_t kTypeReaderInfo = 81;

// Where the texts sit: a terminal's model text and firmware version in its system information
// (type 65), a Quillet Plus reader's model text in its information block (type 81).
constexpr size_t kSysInfoModelAt = 36;
constexpr size_t kSysInfoFirmwareAt = 85;
constexpr size_t kReaderInfoModelAt = 76;

struct KnownBlock {
    uint16_t type;
    size_t size;
};
constexpr KnownBlock kKnownBlocks[] = {
    {1, 48},   {2, 276},    {3, 48},   {4, 48},   {16, 204},  {17, 820},  {18, 32},
    {19, 32},  {32, 64},    {48, 32},  {49, 320}, {50, 6528}, {51, 6528}, {65, 168},
    {66, 300}, {80, 12288}, {81, 236}, {96, 140}, {97, 832},  {98, 6528}, {99, 5596},
};

// The extended T&A block (50) and the entrance-limit block (51) are as long as the terminal keeps
// them (its firmware sizes them), up to the size above.
bool isSizedByTerminal(uint16_t type) {
    return type == 50 || type == 51;
}

// The size of the terminal's whole block of a type: what it keeps of a type it sizes itself, else
// the type's one size.
size_t heldBlockSize(const ConfigStore& store, uint16_t type) {
    const size_t known = simConfigBlockSize(type);
    if (isSizedByTerminal(type)) {
        if (auto it = store.blocks.find(type); it != store.blocks.end() && it->second.size() <= known) {
            return it->second.size();
        }
    }
    return known;
}

void putU32(std::vector<uint8_t>& b, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        b[at + size_t(i)] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// The model text a device of the type carries from the factory: a Mifare terminal's holds "TQM",
// a Mifare reader's "QLPM", a Quillet Plus reader's "QLP", a type-9 terminal's "TQR".
const char* modelText(uint32_t deviceType) {
    switch (deviceType) {
    case 8:
        return "Talonis TQM";
    case 9:
        return "Talonis TQR";
    case 16:
        return "QLP-100";
    case 17:
        return "QLPM-100";
    default: // 0 and 7
        return "Talonis TQ";
    }
}

bool isReaderType(uint32_t deviceType) {
    return deviceType == 16 || deviceType == 17;
}

// A block as the terminal of the device type holds it when it leaves the factory (types with no
// setting of their own are zeros).
std::vector<uint8_t> defaultBlock(uint16_t type, uint32_t deviceType) {
    std::vector<uint8_t> block(simConfigBlockSize(type));
    switch (type) {
    case 1: // fingerprint: normal security, automatic 1:N speed, sensitivity 7, 10 s input, normal
            // image quality, enrolled image shown, 1:N delay 2 s, duplicate check on, 3 s limit,
            // fake-finger check on
        putU32(block, 0, 1680);
        putU32(block, 8, 1723);
        putU32(block, 12, 7);
        putU32(block, 16, 10);
        putU32(block, 20, 321);
        block[24] = 1;
        putU32(block, 28, 1912);
        putU32(block, 32, 1);
        putU32(block, 36, 3);
        block[42] = 1;
        break;
    case 2: // inputs and outputs unused, case opening ignored, 1000 ms output pulse
        putU32(block, 0, 1840);
        putU32(block, 4, 1840);
        putU32(block, 8, 1860);
        putU32(block, 12, 1860);
        putU32(block, 16, 1880);
        putU32(block, 20, 1000);
        break;
    case 3: // the door opens on every event for 3 s, no lock or open schedule, intercom in use
        putU32(block, 0, 1800);
        putU32(block, 4, 3);
        putU32(block, 8, 255);
        putU32(block, 12, 255);
        block[16] = 1;
        break;
    case 16: // Ethernet with DHCP on port 1470, four connections, no server
        putU32(block, 0, 1);
        block[4] = 1;
        putU32(block, 8, 1470);
        putU32(block, 140, 4);
        break;
    case 17: // four wireless presets, each for an access point, open, without encryption
        for (size_t preset = 0; preset < 4; ++preset) {
            const size_t at = 4 + 204 * preset;
            putU32(block, at + 32, 2060);
            block[at + 36] = uint8_t(2080 & 0xFF);
            block[at + 37] = uint8_t(2080 >> 8);
            block[at + 38] = uint8_t(2090 & 0xFF);
            block[at + 39] = uint8_t(2090 >> 8);
        }
        break;
    case 18: // RS-485 and RS-232 not used
        putU32(block, 0, 135);
        putU32(block, 4, 135);
        break;
    case 32: // Korean, logo background, time at the bottom, 20 s menu time-out, volume 20, 2 s
             // message time-out
        putU32(block, 0, 1220);
        putU32(block, 4, 1240);
        putU32(block, 8, 1261);
        putU32(block, 16, 1284);
        putU32(block, 20, 20);
        putU32(block, 24, 1302);
        break;
    case 48: // 1:1 by fingerprint or password always, automatic 1:N always, T&A key on, no T&A
             // mode, no dual authentication, Mifare card without templates
        putU32(block, 0, 1022);
        putU32(block, 4, 1040);
        putU32(block, 8, 1061);
        block[16] = 253;
        block[17] = 253;
        block[18] = 254;
        block[19] = 253;
        block[20] = 254;
        block[22] = 253;
        putU32(block, 24, 1073);
        break;
    case 80: // a Quillet Plus reader: its operation part with the four authentication modes, only the first
             // ("모두 허용") always allowed, no dual authentication; normal security, automatic 1:N
             // speed, 10 s fingerprint input, 3 s authentication limit
        for (uint32_t mode = 0; mode < 4; ++mode) {
            putU32(block, 32 + 4 * mode, mode);
            putU32(block, 48 + 4 * mode, mode == 0 ? 254 : 253);
        }
        putU32(block, 172, 10);
        putU32(block, 176, 3);
        // network part: DHCP on port 1471, no server, RS-485 to the PC at 115200, no SIO board
        block[100] = 1;
        putU32(block, 120, 1471);
        putU32(block, 7776, 3);
        // door part: no door, both door relays unused, 3 s open time
        for (size_t door = 0; door < 2; ++door) {
            putU32(block, 7584 + 64 * door, 0xFFFF);
            putU32(block, 7584 + 64 * door + 16, 3);
        }
        break;
    case 66: // the standard 26-bit Wiegand format
        putU32(block, 8, 1);
        putU32(block, 12, 26);
        break;
    case 96: // no door: both door relays unused, every event opens, 3 s open time, no lock or
             // unlock schedule, no anti-passback
        for (size_t door = 0; door < 2; ++door) {
            const size_t at = 64 * door;
            putU32(block, at, 0xFFFF);
            putU32(block, at + 12, 1800);
            putU32(block, at + 16, 3);
            putU32(block, at + 24, 255);
            putU32(block, at + 28, 255);
        }
        break;
    case kTypeSysInfo: {
        const char* model = modelText(deviceType);
        const char firmware[] = "2.100";
        std::memcpy(block.data() + kSysInfoModelAt, model, std::strlen(model));
        std::memcpy(block.data() + kSysInfoFirmwareAt, firmware, sizeof firmware);
        break;
    }
    case kTypeReaderInfo:
        if (isReaderType(deviceType)) {
            const char* model = modelText(deviceType);
            std::memcpy(block.data() + kReaderInfoModelAt, model, std::strlen(model));
        }
        break;
    default:
        break;
    }
    return block;
}

uint32_t u32At(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The data transfer that follows an announcement, when it carries the announced command.
std::optional<Message> receiveTransfer(CommandContext& ctx) {
    auto data = ctx.receive(kTransferWaitMs);
    if (!data || data->header.command != ctx.request().header.command) {
        return std::nullopt;
    }
    return data;
}

// An announcement of exactly size bytes, acknowledged, and its transfer of that size; anything
// else is answered out of range (a missing transfer gets no answer).
std::optional<Message> receiveFixedTransfer(CommandContext& ctx, uint32_t size) {
    if (ctx.request().header.word1 != size) {
        ctx.reply(kReplyOutOfRange);
        return std::nullopt;
    }
    ctx.reply(kReplyOk);
    auto data = receiveTransfer(ctx);
    if (!data) {
        return std::nullopt;
    }
    if (data->data.size() != size) {
        ctx.reply(kReplyOutOfRange);
        return std::nullopt;
    }
    return data;
}

void readConfig(CommandContext& ctx) {
    const uint16_t type = ctx.request().header.param;
    auto& store = ctx.terminal().state<ConfigStore>();
    if (store.refuseReadOf.count(type) != 0) {
        ctx.replyData(100, 0, 0, {});
        return;
    }
    std::vector<uint8_t> block;
    if (auto it = store.blocks.find(type); it != store.blocks.end()) {
        block = it->second;
    } else if (simConfigBlockSize(type) != 0) {
        block = defaultBlock(type, ctx.terminal().deviceType());
    } else {
        ctx.replyData(kReplyNotFound, 0, 0, {});
        return;
    }
    if (type == kTypeEncryption && store.encryptionReplySize) {
        block.resize(*store.encryptionReplySize, 0);
    }
    if (ctx.replyData(kReplyOk, 0, 0, block) && block.size() == heldBlockSize(store, type)) {
        ctx.noteWholeBlock(type);
    }
}

void writeConfig(CommandContext& ctx) {
    const auto& announcement = ctx.request().header;
    const uint16_t type = announcement.param;
    auto& store = ctx.terminal().state<ConfigStore>();
    // A block the terminal sizes itself is taken at the size it keeps.
    const size_t known = heldBlockSize(store, type);
    if (known == 0 || announcement.word1 != known) {
        ctx.reply(kReplyOutOfRange);
        return;
    }
    ctx.reply(kReplyOk);
    auto data = receiveTransfer(ctx);
    if (!data) {
        return;
    }
    // A broadcast announcement (type 65) is followed by the data for one terminal only.
    if (data->header.terminalId != 0 && data->header.terminalId != ctx.terminal().id()) {
        return;
    }
    if (data->data.size() != known || data->header.param != type) {
        ctx.reply(kReplyOutOfRange);
        return;
    }
    if (store.refuseWriteOf.count(type) != 0) {
        ctx.reply(100);
        return;
    }
    if (store.refuseNextWrites > 0) {
        --store.refuseNextWrites;
        ctx.reply(100);
        return;
    }
    // The template-protection block is written whole from the user's key and choice (the program's
    // one block written from the user's own input alone).
    if (type != kTypeEncryption) {
        const auto held = store.blocks.find(type);
        ctx.guardWrite(type, "configuration block type " + std::to_string(type), data->data,
                       held != store.blocks.end() ? held->second
                                                  : defaultBlock(type, ctx.terminal().deviceType()));
    }
    store.blocks[type] = data->data;
    store.writes.emplace_back(type, data->data);
    ctx.noteWholeBlock(type);
    if (type == kTypeEncryption) {
        auto& protection = ctx.terminal().state<ProtectionState>();
        const auto key = decryptBuiltIn(ctx.simulator().config().keys.builtInKey,
                                        std::span<const uint8_t>(data->data).subspan(1, 32));
        std::copy_n(key.begin(), 32, protection.templateKey.begin());
        protection.on = u32At(data->data, 36) != 0;
    }
    ctx.reply(kReplyOk);
}

// 176: the 128-byte Mifare configuration.
void writeMifareConfiguration(CommandContext& ctx) {
    auto data = receiveFixedTransfer(ctx, 128);
    if (!data) {
        return;
    }
    ctx.guardWrite(kWholeMifareConfiguration, "the Mifare configuration", data->data,
                   ctx.terminal().state<MifareStore>().configuration);
    ctx.terminal().state<MifareStore>().configuration = data->data;
    ctx.noteWholeBlock(kWholeMifareConfiguration);
    ctx.reply(kReplyOk);
}

void readMifareConfiguration(CommandContext& ctx) {
    const auto& mifare = ctx.terminal().state<MifareStore>();
    std::vector<uint8_t> configuration = mifare.configuration;
    if (mifare.configurationReplySize) {
        configuration.resize(*mifare.configurationReplySize, 0);
    }
    if (ctx.replyData(kReplyOk, 0, 0, configuration) && configuration.size() == 128) {
        ctx.noteWholeBlock(kWholeMifareConfiguration);
    }
}

// 178: header (template count at byte 13) and templates of word-2 bytes each.
void writeMifareCard(CommandContext& ctx) {
    const uint32_t size = ctx.request().header.word1;
    if (size < MifareStore::kHeaderSize) {
        ctx.reply(kReplyOutOfRange);
        return;
    }
    ctx.reply(kReplyOk);
    auto data = receiveTransfer(ctx);
    if (!data) {
        return;
    }
    auto& mifare = ctx.terminal().state<MifareStore>();
    const auto& bytes = data->data;
    const uint32_t templateSize = data->header.word2;
    if (bytes.size() != size || bytes.size() < MifareStore::kHeaderSize ||
        bytes.size() != MifareStore::kHeaderSize + size_t{bytes[13]} * templateSize ||
        bytes.size() > MifareStore::kCardCapacity) {
        ctx.reply(kReplyOutOfRange);
        return;
    }
    if (!mifare.cardPresent) {
        ctx.reply(kReplyNotFound);
        return;
    }
    mifare.card = bytes;
    mifare.templateSize = templateSize;
    ctx.reply(kReplyOk);
}

void readMifareCard(CommandContext& ctx) {
    auto& mifare = ctx.terminal().state<MifareStore>();
    if (!mifare.cardPresent) {
        ctx.replyData(kReplyNotFound, 0, 0, {});
        return;
    }
    ctx.replyData(kReplyOk, 0, mifare.templateSize, mifare.card);
}

void formatMifareCard(CommandContext& ctx) {
    auto& mifare = ctx.terminal().state<MifareStore>();
    if (!mifare.cardPresent) {
        ctx.reply(kReplyNotFound);
        return;
    }
    mifare.card.assign(MifareStore::kHeaderSize, 0);
    mifare.templateSize = 0;
    ++mifare.formats;
    ctx.reply(kReplyOk);
}

void changeMifareKey(CommandContext& ctx) {
    auto data = receiveFixedTransfer(ctx, 18);
    if (!data) {
        return;
    }
    auto& keys = ctx.terminal().state<MifareStore>().keys;
    std::copy(data->data.begin(), data->data.end(), keys.begin());
    ctx.reply(kReplyOk);
}

} // namespace

size_t simConfigBlockSize(uint16_t type) {
    for (const auto& b : kKnownBlocks) {
        if (b.type == type) {
            return b.size;
        }
    }
    return 0;
}

std::vector<uint8_t> simFactoryConfigBlock(uint16_t type, uint32_t deviceType) {
    return simConfigBlockSize(type) != 0 ? defaultBlock(type, deviceType) : std::vector<uint8_t>{};
}

namespace {

bool isReader(const SimTerminal& terminal) {
    return isReaderType(terminal.deviceType());
}

// The block that holds the model text, and the model field's place and room in it (the room keeps a
// terminating zero).
struct ModelField {
    uint16_t type;
    size_t at;
    size_t room;
};

ModelField modelField(const SimTerminal& terminal) {
    if (isReader(terminal)) {
        return {kTypeReaderInfo, kReaderInfoModelAt,
                simConfigBlockSize(kTypeReaderInfo) - kReaderInfoModelAt - 1};
    }
    return {kTypeSysInfo, kSysInfoModelAt, kSysInfoFirmwareAt - kSysInfoModelAt - 1};
}

std::vector<uint8_t> storedOrFactory(SimTerminal& terminal, uint16_t type) {
    auto& blocks = terminal.state<ConfigStore>().blocks;
    if (auto it = blocks.find(type); it != blocks.end()) {
        return it->second;
    }
    return defaultBlock(type, terminal.deviceType());
}

} // namespace

std::string simModelText(SimTerminal& terminal) {
    const ModelField field = modelField(terminal);
    const std::vector<uint8_t> block = storedOrFactory(terminal, field.type);
    if (block.size() <= field.at) {
        return {};
    }
    const auto begin = block.begin() + static_cast<long>(field.at);
    const auto end = std::find(begin, std::min(block.end(), begin + static_cast<long>(field.room) + 1), 0);
    return std::string(begin, end);
}

bool setSimModelText(SimTerminal& terminal, const std::string& model) {
    const ModelField field = modelField(terminal);
    if (model.empty() || model.size() > field.room) {
        return false;
    }
    std::vector<uint8_t> block = storedOrFactory(terminal, field.type);
    block.resize(simConfigBlockSize(field.type), 0);
    std::fill_n(block.begin() + static_cast<long>(field.at), field.room + 1, 0);
    std::copy(model.begin(), model.end(), block.begin() + static_cast<long>(field.at));
    terminal.state<ConfigStore>().blocks[field.type] = block;
    return true;
}

std::map<uint32_t, std::vector<uint8_t>> simSettingsSnapshot(SimTerminal& terminal) {
    std::map<uint32_t, std::vector<uint8_t>> settings;
    for (const auto& b : kKnownBlocks) {
        settings[b.type] = storedOrFactory(terminal, b.type);
    }
    settings[kWholeMifareConfiguration] = terminal.state<MifareStore>().configuration;
    return settings;
}

void installConfigCommands(TerminalSimulator& sim) {
    sim.setHandler(48, readConfig);
    sim.setHandler(49, writeConfig);
    sim.setHandler(176, writeMifareConfiguration);
    sim.setHandler(177, readMifareConfiguration);
    sim.setHandler(178, writeMifareCard);
    sim.setHandler(179, readMifareCard);
    sim.setHandler(180, formatMifareCard);
    sim.setHandler(181, changeMifareKey);
}

} // namespace portavia::sim
