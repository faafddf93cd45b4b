/*
 * Plays the reader's side of the user commands: it lists, reads, enrols and deletes templates, and
 * takes in fingerprint images and firmware. The constructor at the end registers one function per
 * command; a wrapper builds a Ctx from the request, the module's state and the optional rules
 * state, runs the function, then refreshes parameters 100, 115 and 116. Functions answer through
 * the ModuleContext themselves, often in several steps, so the order of replies and data is part
 * of the protocol. Enrolments pick the ID with IdFor, check space with RoomFor and store with
 * AddTemplate, in that order.
 */
#include "module/ModuleSimUsers.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace portavia::sim {

namespace {

// Closes the raw blocks sent with WriteBytes. The size field of the reply before such a block does
// not count it.
constexpr uint8_t kEnd = 0x0A;
// Reply flags; these are the characters the scripts in UsersModule are written in, so 'a' there is
// kOk and 'b' is kFinger.
constexpr uint8_t kOk = 0x61;
constexpr uint8_t kFinger = 0x62;
constexpr uint8_t kNotFound = 0x69;
constexpr uint8_t kTryAgain = 0x6B;
constexpr uint8_t kMemoryFull = 0x6D;
constexpr uint8_t kCheckAnswer = 0x6E;
constexpr uint8_t kIdFull = 0x72;
constexpr uint8_t kMore = 0x74;
constexpr uint8_t kUnsupported = 0x75;
constexpr uint8_t kDataBad = 0x82;

constexpr size_t kMaxTemplatesPerUser = 10;

using Modules = std::map<uint16_t, UsersModule>;

uint32_t Sum(const uint8_t* p, size_t n) {
    uint32_t s = 0;
    for (size_t i = 0; i < n; ++i) {
        s += p[i];
    }
    return s;
}

// Appends x low byte first: 0x01020304 goes out as 04 03 02 01.
void Push32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) {
        v.push_back(static_cast<uint8_t>(x >> (8 * i)));
    }
}

// Everything the handlers need about one module.
struct Ctx {
    ModuleContext& c;
    UsersModule& m;
    RulesModule* levels; // null without a rules simulator
};

// The member pointer picks which level map to read. It uses find rather than operator[], so asking
// about a user without a level gives 0 and adds no entry.
int32_t Level(const RulesModule* r, std::map<uint32_t, int32_t> RulesModule::*which, uint32_t id) {
    if (!r) {
        return 0;
    }
    auto it = (r->*which).find(id);
    return it == (r->*which).end() ? 0 : it->second;
}

// Clears the admin and security levels, so a later user with the same ID starts again at 0. The
// other per-user maps of RulesModule are left as they are.
void ForgetLevels(RulesModule* r, uint32_t id) {
    if (r) {
        r->adminLevel.erase(id);
        r->securityLevel.erase(id);
    }
}

// Takes bits 8 to 15 of parameter 110 as a character. Without that parameter the answer is '3',
// which keeps Scan from appending its checksum.
uint8_t VersionDigit(const SimModule& module) {
    auto it = module.params.find(110);
    return it == module.params.end() ? '3' : static_cast<uint8_t>(it->second >> 8);
}

// Why count templates cannot be added to user id; 0 when they can.
uint8_t RoomFor(const UsersModule& m, uint32_t id, size_t count) {
    // The module's capacity is tested before the user's own limit, so a full module answers
    // kMemoryFull even if the user is full too. For the second test, a user with 9 templates
    // asking for 2 more would reach 11 and gets kIdFull.
    if (m.StoredTemplates() + count > m.templateCapacity) {
        return kMemoryFull;
    }
    auto it = m.users.find(id);
    size_t has = it == m.users.end() ? 0 : it->second.size();
    return has + count > kMaxTemplatesPerUser ? kIdFull : 0;
}

// A request for ID 0 means the reader chooses: one above the highest ID in the sorted map. With
// users 3 and 7 it gives 8, so gaps are not refilled.
uint32_t IdFor(const UsersModule& m, int32_t requested) {
    if (requested != 0) {
        return static_cast<uint32_t>(requested);
    }
    return m.users.empty() ? 1 : m.users.rbegin()->first + 1;
}

// Gives the template the lowest sub index the user has free: with 0 and 2 taken it gets 1. It goes
// to the end of the list, so list order need not follow sub indexes. Creates the user if needed
// and checks no limits; call RoomFor first.
void AddTemplate(UsersModule& m, uint32_t id, std::vector<uint8_t> bytes) {
    auto& list = m.users[id];
    uint8_t sub = 0;
    while (std::any_of(list.begin(), list.end(), [&](const SimTemplate& t) { return t.subIndex == sub; })) {
        ++sub;
    }
    list.push_back(SimTemplate{sub, std::move(bytes)});
}

// Receives data packets of the request's command until length bytes came. lastChunkMs (when
// given) receives the time the last packet arrived, before it was acknowledged.
bool AcceptBlock(ModuleContext& c, size_t length, std::vector<uint8_t>& out, size_t chunkLength = 0,
                 int64_t* lastChunkMs = nullptr) {
    out.clear();
    while (out.size() < length) {
        ModuleRequest chunk;
        if (!c.sim.ReadFrame(chunk, 2000) || chunk.command != c.request.command) {
            return false;
        }
        if (lastChunkMs) {
            *lastChunkMs = ModuleUsersSim::NowMs();
        }
        ModuleContext cc(c.sim, chunk, c.module);
        std::vector<uint8_t> bytes;
        // A nonzero chunkLength demands packets of exactly that size, which keeps template
        // boundaries on packet boundaries.
        if (!cc.AcceptDataChunk(bytes) || (chunkLength != 0 && bytes.size() != chunkLength)) {
            return false;
        }
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    // The loop also ends when the last packet overshoots. Two packets of 300 bytes for a length of
    // 500 give 600, and the block is refused.
    return out.size() == length;
}

std::vector<uint8_t> Templates(const std::vector<SimTemplate>& list) {
    std::vector<uint8_t> out;
    for (const auto& t : list) {
        out.insert(out.end(), t.bytes.begin(), t.bytes.end());
    }
    return out;
}

void ListUsers(Ctx& x) {
    if (x.m.oldFirmware) {
        x.c.Reply(kUnsupported);
        return;
    }
    // The request's size is the chunk length for the data below, so it must be positive before it
    // is cast to size_t.
    if (x.c.request.size <= 0) {
        x.c.Reply(kUnsupported);
        return;
    }
    std::vector<uint8_t> out;
    for (const auto& [id, list] : x.m.users) {
        int32_t security = Level(x.levels, &RulesModule::securityLevel, id);
        int32_t admin = Level(x.levels, &RulesModule::adminLevel, id);
        for (const auto& t : list) {
            Push32(out, id);
            // The sub index sits in the low half and the security level in the high half: sub
            // index 1 with level 3 gives 0x31. The next byte holds the admin level in bits 4 and
            // 5, so level 2 gives 0x20.
            out.push_back(static_cast<uint8_t>((t.subIndex & 0x0F) | (security & 0x0F) << 4));
            out.push_back(static_cast<uint8_t>((admin & 0x03) << 4));
            // Keeps the low 16 bits of the byte sum. For 384 bytes of 0xFF the sum is 0x17E80,
            // sent as 80 7E.
            uint16_t sum = static_cast<uint16_t>(Sum(t.bytes.data(), t.bytes.size()));
            out.push_back(static_cast<uint8_t>(sum));
            out.push_back(static_cast<uint8_t>(sum >> 8));
        }
    }
    // Counts 8-byte records, one per template, so a user with three templates counts three times.
    int32_t n = static_cast<int32_t>(out.size() / 8);
    x.c.Reply(kOk, n, static_cast<int32_t>(out.size()));
    if (n > 0) {
        x.c.SendDataChunks(134, out, static_cast<size_t>(x.c.request.size));
    }
}

void ListUsersOld(Ctx& x) {
    std::vector<uint8_t> ids;
    for (const auto& [id, list] : x.m.users) {
        // The ID is repeated once per template. Users with two and one templates give a count of 3
        // and a size of 12, followed by 13 bytes including kEnd.
        for (size_t i = 0; i < list.size(); ++i) {
            Push32(ids, id);
        }
    }
    int32_t n = static_cast<int32_t>(ids.size() / 4);
    x.c.Reply(kOk, n, static_cast<int32_t>(ids.size()));
    if (n > 0) {
        ids.push_back(kEnd);
        x.c.WriteBytes(ids);
    }
}

void ReadTemplates(Ctx& x) {
    if (x.m.oldFirmware) {
        x.c.Reply(kUnsupported);
        return;
    }
    auto it = x.m.users.find(static_cast<uint32_t>(x.c.request.param));
    if (it == x.m.users.end()) {
        x.c.Reply(kNotFound);
        return;
    }
    int32_t size = static_cast<int32_t>(x.m.templateSize);
    if (x.c.request.flag == 1) {
        // With flag 1 the wanted sub index travels in bits 16 to 23 of the size field: 0x00020180
        // asks for sub index 2.
        uint8_t sub = static_cast<uint8_t>(static_cast<uint32_t>(x.c.request.size) >> 16);
        auto t = std::find_if(it->second.begin(), it->second.end(),
                              [&](const SimTemplate& s) { return s.subIndex == sub; });
        if (t == it->second.end()) {
            x.c.Reply(kNotFound);
            return;
        }
        x.c.Reply(kOk, 0, size);
        x.c.SendDataChunks(137, t->bytes, x.m.templateSize);
        return;
    }
    // The template count goes above bit 16 and the size of one template below it: two templates of
    // 384 bytes give 0x00020180.
    x.c.Reply(kOk, 0, static_cast<int32_t>(it->second.size() << 16) | size);
    x.c.SendDataChunks(137, Templates(it->second), x.m.templateSize);
}

// One template per reply: 't' while more follow, 'a' with the last.
void ReadTemplatesOld(Ctx& x) {
    auto it = x.m.users.find(static_cast<uint32_t>(x.c.request.param));
    if (it == x.m.users.end() || it->second.empty()) {
        x.c.Reply(kNotFound);
        return;
    }
    const auto& list = it->second;
    for (size_t i = 0; i < list.size(); ++i) {
        x.c.Reply(i + 1 == list.size() ? kOk : kMore, 0, static_cast<int32_t>(x.m.templateSize));
        std::vector<uint8_t> out(list[i].bytes);
        out.push_back(kEnd);
        x.c.WriteBytes(out);
    }
}

void Delete(Ctx& x) {
    const ModuleRequest& r = x.c.request;
    uint32_t id = static_cast<uint32_t>(r.param);
    // Deletes the users from param to size, both ends included. The answer is kOk with the number
    // deleted, even when that is 0, unlike the single deletes below, which answer kNotFound.
    if (r.flag == 0x71) {
        uint32_t last = static_cast<uint32_t>(r.size);
        int32_t deleted = 0;
        for (auto it = x.m.users.begin(); it != x.m.users.end();) {
            if (it->first >= id && it->first <= last) {
                ForgetLevels(x.levels, it->first);
                // erase returns the next element, so the iterator is advanced by hand only when
                // the user is kept.
                it = x.m.users.erase(it);
                ++deleted;
            } else {
                ++it;
            }
        }
        x.c.Reply(kOk, 0, deleted);
        return;
    }
    auto it = x.m.users.find(id);
    if (it == x.m.users.end()) {
        x.c.Reply(kNotFound);
        return;
    }
    if (r.flag == 0x70) {
        auto& list = it->second;
        auto t = std::find_if(list.begin(), list.end(), [&](const SimTemplate& s) {
            return s.subIndex == static_cast<uint32_t>(r.size);
        });
        if (t == list.end()) {
            x.c.Reply(kNotFound);
            return;
        }
        list.erase(t);
        // A user whose last template goes is removed with its levels, so no ID without templates
        // stays in the map.
        if (list.empty()) {
            ForgetLevels(x.levels, id);
            x.m.users.erase(it);
        }
        x.c.Reply(kOk);
        return;
    }
    ForgetLevels(x.levels, id);
    x.m.users.erase(it);
    x.c.Reply(kOk);
}

// Sends no reply, since its two callers answer at different moments. The levels go first, while
// the map still tells which IDs to forget.
void DeleteAll(Ctx& x) {
    for (const auto& [id, list] : x.m.users) {
        ForgetLevels(x.levels, id);
    }
    x.m.users.clear();
}

void Scan(Ctx& x) {
    x.c.Reply(kFinger);
    if (x.m.scanTemplate.empty()) {
        x.c.Reply(kTryAgain);
        return;
    }
    const auto& t = x.m.scanTemplate;
    x.c.Reply(kOk, x.m.scanParam, static_cast<int32_t>(t.size()));
    std::vector<uint8_t> out(t);
    // Versions above '4' get a 4-byte sum between the template and kEnd. The size in the reply
    // counts neither.
    if (VersionDigit(x.c.module) > '4') {
        Push32(out, Sum(t.data(), t.size()));
    }
    out.push_back(kEnd);
    x.c.WriteBytes(out);
}

void EnrolScan(Ctx& x) {
    const auto& script = x.m.enrolScript;
    uint32_t id = IdFor(x.m, x.c.request.param);
    // Only a script ending in kOk stores a template, so room is checked only then, before the
    // first scripted reply goes out. A kOk earlier in the script is sent as a plain flag.
    bool stores = !script.empty() && script.back() == kOk;
    if (stores) {
        if (uint8_t why = RoomFor(x.m, id, 1)) {
            x.c.Reply(why);
            return;
        }
    }
    for (size_t i = 0; i < script.size(); ++i) {
        if (i + 1 == script.size() && stores) {
            std::vector<uint8_t> t = x.m.scanTemplate;
            if (t.empty()) {
                // With no finger set, the template is filled with the low byte of the ID: user 300
                // gets bytes of 0x2C.
                t.assign(x.m.templateSize, static_cast<uint8_t>(id));
            }
            AddTemplate(x.m, id, std::move(t));
            x.c.Reply(kOk, static_cast<int32_t>(id), static_cast<int32_t>(x.m.templateSize));
        } else {
            x.c.Reply(script[i]);
        }
    }
}

void EnrolTemplates(Ctx& x) {
    if (x.m.oldFirmware) {
        x.c.Reply(kUnsupported);
        return;
    }
    uint32_t size = static_cast<uint32_t>(x.c.request.size);
    // The size field packs the template size in the low 16 bits and the count in the top 8, with 0
    // meaning one. 0x02000180 announces two templates of 384 bytes.
    size_t one = size & 0xFFFF;
    size_t count = size >> 24;
    if (count == 0) {
        count = 1;
    }
    uint32_t id = IdFor(x.m, x.c.request.param);
    if (one != x.m.templateSize) {
        x.c.Reply(kUnsupported);
        return;
    }
    if (uint8_t why = RoomFor(x.m, id, count)) {
        x.c.Reply(why);
        return;
    }
    x.c.Reply(kOk);
    std::vector<uint8_t> data;
    // The templates are stored after the whole block has arrived, one per packet. If the transfer
    // breaks off, nothing is stored and no further reply is sent.
    if (!AcceptBlock(x.c, count * one, data, one)) {
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        AddTemplate(x.m, id,
                    std::vector<uint8_t>(data.begin() + static_cast<long>(i * one),
                                         data.begin() + static_cast<long>((i + 1) * one)));
    }
    x.c.Reply(kFinger);
    x.c.Reply(kOk, static_cast<int32_t>(id));
}

void EnrolTemplateOld(Ctx& x) {
    size_t one = static_cast<uint32_t>(x.c.request.size);
    uint32_t id = IdFor(x.m, x.c.request.param);
    std::vector<uint8_t> data;
    // The raw block is read before the template size and room are checked, because here the data
    // comes without a kOk inviting it. A length of 0 or above 0xFFFF is refused without reading.
    if (one == 0 || one > 0xFFFF || !x.c.ReadRawBlock(one, data)) {
        x.c.Reply(kDataBad);
        return;
    }
    if (one != x.m.templateSize) {
        x.c.Reply(kUnsupported);
        return;
    }
    if (uint8_t why = RoomFor(x.m, id, 1)) {
        x.c.Reply(why);
        return;
    }
    AddTemplate(x.m, id, std::move(data));
    x.c.Reply(kOk, static_cast<int32_t>(id));
}

// The template a reader extracts from an image: here a digest-like pattern of its bytes.
std::vector<uint8_t> FromImage(const UsersModule& m, const std::vector<uint8_t>& image) {
    std::vector<uint8_t> t(m.templateSize);
    for (size_t i = 0; i < image.size(); ++i) {
        // Folds the image over the template, so the same image and size give the same result. With
        // 384 bytes, image bytes 0, 384 and 768 all land in t[0]; values 1 and then 2 there give 1
        // * 31 + 2 = 33, kept modulo 256.
        t[i % t.size()] = static_cast<uint8_t>(t[i % t.size()] * 31 + image[i]);
    }
    return t;
}

void EnrolImage(Ctx& x, bool old) {
    if (!old && x.m.oldFirmware) {
        x.c.Reply(kUnsupported);
        return;
    }
    size_t length = static_cast<uint32_t>(x.c.request.size);
    uint32_t id = IdFor(x.m, x.c.request.param);
    if (length == 0 || length > (1u << 22)) {
        x.c.Reply(kDataBad);
        return;
    }
    std::vector<uint8_t> image;
    // The old form reads the image straight after the command and sends one final answer. The
    // newer one sends kOk, takes packets, then sends kFinger before the final answer.
    if (old) {
        if (!x.c.ReadRawBlock(length, image)) {
            x.c.Reply(kDataBad);
            return;
        }
    } else {
        x.c.Reply(kOk);
        if (!AcceptBlock(x.c, length, image)) {
            return;
        }
        x.c.Reply(kFinger);
    }
    if (uint8_t why = RoomFor(x.m, id, 1)) {
        x.c.Reply(why);
        return;
    }
    // The template must be computed before the next line moves the image away.
    AddTemplate(x.m, id, FromImage(x.m, image));
    x.m.images.push_back(std::move(image));
    x.c.Reply(kOk, static_cast<int32_t>(id), static_cast<int32_t>(x.m.templateSize));
}

void Upgrade(Ctx& x) {
    size_t length = static_cast<uint32_t>(x.c.request.size);
    if (length == 0 || length > (1u << 24)) {
        x.c.Reply(kDataBad);
        return;
    }
    x.c.Reply(kOk);
    std::vector<uint8_t> image;
    int64_t last = 0;
    // An incomplete transfer leaves the previously stored firmware and both times untouched.
    if (!AcceptBlock(x.c, length, image, 0, &last)) {
        return;
    }
    x.m.firmware = std::move(image);
    x.m.firmwareLastChunkMs = last;
    std::this_thread::sleep_for(std::chrono::milliseconds(x.m.flashDelayMs));
    // Taken after the simulated write and just before the reply, so the gap to firmwareLastChunkMs
    // is at least about flashDelayMs.
    x.m.firmwareFinalReplyMs = ModuleUsersSim::NowMs();
    x.c.Reply(kOk);
}

} // namespace

size_t UsersModule::StoredTemplates() const {
    size_t n = 0;
    for (const auto& [id, list] : users) {
        n += list.size();
    }
    return n;
}

int64_t ModuleUsersSim::NowMs() {
    using namespace std::chrono;
    // A steady clock has no calendar meaning; use the values for differences.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace {

void SyncParamsOf(Modules& modules, SimModule& module) {
    const UsersModule& m = modules[module.id];
    size_t stored = m.StoredTemplates();
    module.params[100] = static_cast<int32_t>(m.templateSize);
    module.params[115] = static_cast<int32_t>(stored);
    // The subtraction is unsigned, so a capacity lowered below the stored count needs the clamp:
    // capacity 5 with 8 stored reports 0 free.
    module.params[116] = static_cast<int32_t>(m.templateCapacity > stored ? m.templateCapacity - stored : 0);
}

} // namespace

void ModuleUsersSim::SyncParams(SimModule& module) {
    SyncParamsOf(*modules_, module);
}

// Map entries do not move when others are added, so the reference stays valid as further modules
// appear.
UsersModule& ModuleUsersSim::State(uint16_t moduleId) {
    return (*modules_)[moduleId];
}

ModuleUsersSim::ModuleUsersSim(ModuleSim& sim, ModuleRulesSim* rules)
    : sim_(sim), modules_(std::make_shared<Modules>()) {
    // The handlers hold their own share of the state and do not capture this, so they keep working
    // if this object goes first. The rules pointer is not shared that way.
    auto modules = modules_;
    auto on = [this, modules, rules](uint8_t command, void (*serve)(Ctx&)) {
        sim_.SetHandler(command, [modules, rules, serve](ModuleContext& c) {
            Ctx x{c, (*modules)[c.module.id], rules ? &rules->State(c.module.id) : nullptr};
            serve(x);
            // Runs after early returns too, but after the replies have been sent.
            SyncParamsOf(*modules, c.module);
        });
    };
    on(134, ListUsers);
    on(24, ListUsersOld);
    on(137, ReadTemplates);
    on(20, ReadTemplatesOld);
    on(25, [](Ctx& x) {
        auto it = x.m.users.find(static_cast<uint32_t>(x.c.request.param));
        // An unknown ID is answered with a count of 0, not with kNotFound.
        x.c.Reply(kCheckAnswer, 0, it == x.m.users.end() ? 0 : static_cast<int32_t>(it->second.size()));
    });
    on(22, Delete);
    on(23, [](Ctx& x) {
        DeleteAll(x);
        x.c.Reply(kOk);
    });
    on(116, [](Ctx& x) {
        const auto& script = x.m.deleteScript;
        for (uint8_t flag : script) {
            x.c.Reply(flag);
        }
        // The users are deleted once the scripted replies are out, and only if the last was kOk.
        if (!script.empty() && script.back() == kOk) {
            DeleteAll(x);
        }
    });
    on(33, Scan);
    on(35, [](Ctx& x) {
        ++x.m.provisionalFixes;
        x.c.Reply(kOk);
    });
    on(5, EnrolScan);
    on(112, EnrolScan);
    on(135, EnrolTemplates);
    on(7, EnrolTemplateOld);
    on(128, [](Ctx& x) { EnrolImage(x, false); });
    on(6, [](Ctx& x) { EnrolImage(x, true); });
    on(98, Upgrade);
    // Publishes the parameters of the modules already in the simulator, so they are right before
    // the first command arrives.
    sim_.With([&](auto& list, auto&) {
        for (auto& m : list) {
            SyncParams(m);
        }
    });
}

} // namespace portavia::sim
