/*
 * Simulates the access rules, logs, user levels and smart card commands of a reader. The
 * ModuleRulesSim constructor calls four registration functions, whose lambdas share one map from
 * module id to RulesModule; looking an id up creates its state on first use. A handler checks the
 * request, works on that state and replies, with any data after the reply as a raw block or in
 * packets. Announce lets the faults of a module replace the announced numbers, and the handler
 * then stops after the reply. Card commands give no answer while no card is present.
 */
#include "module/ModuleSimRules.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace portavia::sim {

namespace {

constexpr uint8_t kEnd = 0x0A;
constexpr uint8_t kOk = 0x61;
constexpr uint8_t kNotFound = 0x69;
constexpr uint8_t kMismatch = 0x6A;
constexpr uint8_t kMemoryFull = 0x6D;
constexpr uint8_t kUnsupported = 0x75;
constexpr uint8_t kDataBad = 0x82;

using Modules = std::map<uint16_t, RulesModule>;

// Adds the bytes modulo 2^32. Records use all 32 bits of the sum, keys the low 16.
uint32_t Sum(const uint8_t* p, size_t n) {
    uint32_t s = 0;
    for (size_t i = 0; i < n; ++i) {
        s += p[i];
    }
    return s;
}

// Unsigned, unlike its namesake in ModuleSimIo.cpp, because the result is compared with Sum.
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Writes the least significant byte first, so Le32 restores the value.
void Push32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) {
        v.push_back(static_cast<uint8_t>(x >> (8 * i)));
    }
}

// The reply's size and count, unless a fault overrides them; true when one does.
bool Announce(const RulesFaults& f, uint8_t command, int32_t& count, int32_t& size) {
    // Every caller that gets true sends the reply with the replaced numbers and returns without
    // the data. An override counts even if it equals the real number.
    bool overridden = false;
    if (auto it = f.replySize.find(command); it != f.replySize.end()) {
        size = it->second;
        overridden = true;
    }
    if (auto it = f.replyCount.find(command); it != f.replyCount.end()) {
        count = it->second;
        overridden = true;
    }
    return overridden;
}

// A 6-byte key and its 16-bit sum.
bool KeyAt(const std::vector<uint8_t>& b, size_t at, std::array<uint8_t, 6>& key) {
    // The caller must make sure that b holds at least at + 8 bytes. The key is copied out before
    // the check, so it is filled even when the result is false. Six bytes add up to 1530 at most,
    // so 16 bits lose nothing of the sum.
    std::memcpy(key.data(), b.data() + at, 6);
    return static_cast<uint16_t>(Sum(key.data(), 6)) == static_cast<uint16_t>(b[at + 6] | b[at + 7] << 8);
}

using Table = std::map<uint32_t, std::vector<uint8_t>> RulesModule::*;

void RegisterRecords(ModuleSim& sim, std::shared_ptr<Modules> modules, uint8_t add, uint8_t get,
                     uint8_t deleteAll, size_t recordSize, Table table) {
    // The member pointer table selects which map of RulesModule these three handlers work on, so
    // one set of lambdas serves schedules, holidays and groups.
    sim.SetHandler(add, [modules, recordSize, table](ModuleContext& c) {
        RulesModule& m = (*modules)[c.module.id];
        uint32_t index = static_cast<uint32_t>(c.request.param);
        // Flag 1 turns the add command into the deletion of one record, with no data to read.
        // erase returns how many entries went, 0 or 1, which picks the answer.
        if (c.request.flag == 1) {
            c.Reply((m.*table).erase(index) ? kOk : kNotFound);
            return;
        }
        std::vector<uint8_t> b;
        // The order matters: the size is compared before anything is read, and the sum is computed
        // only once the record and its 4 sum bytes are in b. A schedule of 148 bytes is read as
        // 152.
        if (static_cast<size_t>(c.request.size) != recordSize || !c.ReadRawBlock(recordSize + 4, b) ||
            Sum(b.data(), recordSize) != Le32(b.data() + recordSize)) {
            c.Reply(kDataBad);
            return;
        }
        // Drops the sum; only the record is stored, and the get handler computes the sum afresh.
        b.resize(recordSize);
        (m.*table)[index] = b;
        c.Reply(kOk);
    });
    sim.SetHandler(get, [modules, get, table](ModuleContext& c) {
        RulesModule& m = (*modules)[c.module.id];
        auto it = (m.*table).find(static_cast<uint32_t>(c.request.param));
        if (it == (m.*table).end()) {
            c.Reply(kNotFound);
            return;
        }
        int32_t count = 0;
        // The announced size covers the record alone. For a schedule it is 148, while 153 bytes
        // follow: record, 4 bytes of sum and the end byte.
        int32_t size = static_cast<int32_t>(it->second.size());
        if (Announce(m.faults, get, count, size)) {
            c.Reply(kOk, count, size);
            return;
        }
        c.Reply(kOk, 0, size);
        std::vector<uint8_t> out(it->second);
        // A delta other than 0 sends a sum that does not match the record, which lets a test see
        // how the host takes a damaged one.
        Push32(out, Sum(out.data(), out.size()) + static_cast<uint32_t>(m.faults.recordSumDelta));
        out.push_back(kEnd);
        c.WriteBytes(out);
    });
    sim.SetHandler(deleteAll, [modules, table](ModuleContext& c) {
        ((*modules)[c.module.id].*table).clear();
        c.Reply(kOk);
    });
}

void RegisterAccess(ModuleSim& sim, const std::shared_ptr<Modules>& modules) {
    // The numbers are the add, get and delete-all commands, then the record size in bytes.
    RegisterRecords(sim, modules, 224, 225, 226, 148, &RulesModule::schedules);
    RegisterRecords(sim, modules, 227, 228, 229, 92, &RulesModule::holidays);
    RegisterRecords(sim, modules, 230, 231, 232, 72, &RulesModule::groups);
    sim.SetHandler(233, [modules](ModuleContext& c) {
        (*modules)[c.module.id].userGroups[static_cast<uint32_t>(c.request.param)] =
            static_cast<uint32_t>(c.request.size);
        c.Reply(kOk);
    });
    sim.SetHandler(234, [modules](ModuleContext& c) {
        RulesModule& m = (*modules)[c.module.id];
        auto it = m.userGroups.find(static_cast<uint32_t>(c.request.param));
        // A user without an entry is answered with four 0xFF bytes, the same filling a card gets
        // when it is written without groups.
        c.Reply(kOk, 0, static_cast<int32_t>(it == m.userGroups.end() ? 0xFFFFFFFFu : it->second));
    });
}

void RegisterLogs(ModuleSim& sim, const std::shared_ptr<Modules>& modules) {
    sim.SetHandler(60, [modules](ModuleContext& c) {
        RulesModule& m = (*modules)[c.module.id];
        c.Reply(kOk, static_cast<int32_t>(m.log.size()), m.logSecond);
    });
    sim.SetHandler(61, [modules](ModuleContext& c) {
        RulesModule& m = (*modules)[c.module.id];
        int64_t total = static_cast<int64_t>(m.log.size());
        int64_t start = c.request.param;
        // A start outside the log gives 0 records and a negative size counts as 0. With 10
        // records, start 8 and size 5 give 2. The 64-bit types keep the sums from overflowing.
        int64_t n =
            start < 0 || start >= total ? 0 : std::min<int64_t>(std::max(c.request.size, 0), total - start);
        int32_t count = 0;
        int32_t size = static_cast<int32_t>(n);
        if (Announce(m.faults, 61, count, size)) {
            c.Reply(kOk, count, size);
            return;
        }
        // Size counts records here, not bytes. With 0 records the end byte is still sent.
        c.Reply(kOk, 0, size);
        std::vector<uint8_t> out;
        for (int64_t i = start; i < start + n; ++i) {
            out.insert(out.end(), m.log[static_cast<size_t>(i)].begin(), m.log[static_cast<size_t>(i)].end());
        }
        out.push_back(kEnd);
        c.WriteBytes(out);
    });
    sim.SetHandler(62, [modules](ModuleContext& c) {
        RulesModule& m = (*modules)[c.module.id];
        // Deletes from the front, where the oldest records are, and limits the number to what is
        // there: asked for 25 of 10, it deletes 10 and answers 10. The log cache is not touched.
        size_t d =
            static_cast<size_t>(std::clamp<int64_t>(c.request.param, 0, static_cast<int64_t>(m.log.size())));
        m.log.erase(m.log.begin(), m.log.begin() + static_cast<long>(d));
        c.Reply(kOk, static_cast<int32_t>(d));
    });
    sim.SetHandler(63, [modules](ModuleContext& c) {
        RulesModule& m = (*modules)[c.module.id];
        // The field number comes in size and must be 0 to 3. Flag 1 writes param into the field,
        // any other flag reads it.
        int32_t field = c.request.size;
        if (field < 0 || field > 3) {
            c.Reply(kUnsupported);
            return;
        }
        if (c.request.flag == 1) {
            m.customFields[static_cast<size_t>(field)] = c.request.param;
            c.Reply(kOk);
        } else {
            c.Reply(kOk, m.customFields[static_cast<size_t>(field)], field);
        }
    });
    // Empties only the cache; the log read by command 61 keeps its records.
    sim.SetHandler(235, [modules](ModuleContext& c) {
        (*modules)[c.module.id].logCache.clear();
        c.Reply(kOk);
    });
    // Records leave the cache once they were delivered.
    sim.SetHandler(236, [modules](ModuleContext& c) {
        RulesModule& m = (*modules)[c.module.id];
        // Size is the length of the data packets to send, so zero or less cannot be used.
        if (c.request.size <= 0) {
            c.Reply(kUnsupported);
            return;
        }
        int32_t count = static_cast<int32_t>(m.logCache.size());
        // Here size is in bytes, at 16 a record: 3 records announce 48.
        int32_t size = count * 16;
        if (Announce(m.faults, 236, count, size)) {
            c.Reply(kOk, count, size);
            return;
        }
        c.Reply(kOk, count, size);
        if (count == 0) {
            return;
        }
        std::vector<uint8_t> out;
        for (const auto& r : m.logCache) {
            out.insert(out.end(), r.begin(), r.end());
        }
        // If the transfer fails the cache stays as it is, and the host can ask for the same
        // records again.
        if (c.SendDataChunks(236, out, static_cast<size_t>(c.request.size))) {
            m.logCache.clear();
        }
    });
}

// A per-user value: set, get and (when clear is not -1) clear all.
void RegisterValue(ModuleSim& sim, const std::shared_ptr<Modules>& modules, uint8_t set, uint8_t get,
                   int clear, std::map<uint32_t, int32_t> RulesModule::*values) {
    // The member pointer values picks the map, the user ID comes in param and the value in size.
    sim.SetHandler(set, [modules, values](ModuleContext& c) {
        ((*modules)[c.module.id].*values)[static_cast<uint32_t>(c.request.param)] = c.request.size;
        c.Reply(kOk);
    });
    sim.SetHandler(get, [modules, values](ModuleContext& c) {
        auto& map = (*modules)[c.module.id].*values;
        auto it = map.find(static_cast<uint32_t>(c.request.param));
        // A user who was never given a value is answered with 0, not as an error, and the lookup
        // adds no entry.
        c.Reply(kOk, 0, it == map.end() ? 0 : it->second);
    });
    if (clear < 0) {
        return;
    }
    sim.SetHandler(static_cast<uint8_t>(clear), [modules, values](ModuleContext& c) {
        ((*modules)[c.module.id].*values).clear();
        c.Reply(kOk);
    });
}

void RegisterLevels(ModuleSim& sim, const std::shared_ptr<Modules>& modules) {
    RegisterValue(sim, modules, 101, 102, 103, &RulesModule::adminLevel);
    // No command clears all security levels, hence the -1.
    RegisterValue(sim, modules, 107, 108, -1, &RulesModule::securityLevel);
    RegisterValue(sim, modules, 163, 164, 165, &RulesModule::authType);
    sim.SetHandler(166, [modules](ModuleContext& c) {
        RulesModule& m = (*modules)[c.module.id];
        std::vector<uint8_t> ids;
        int32_t count = 0;
        // Goes through stored entries only. A user without one is missing from the list for type
        // 0, although command 164 answers 0 for that user. The IDs come in ascending order, as the
        // map keeps them.
        for (const auto& [user, type] : m.authType) {
            if (type == c.request.size) {
                Push32(ids, user);
                ++count;
            }
        }
        int32_t size = static_cast<int32_t>(ids.size());
        if (Announce(m.faults, 166, count, size)) {
            c.Reply(kOk, count, size);
            return;
        }
        c.Reply(kOk, count, size);
        // With no match the reply stands alone, without even an end byte.
        if (count > 0) {
            ids.push_back(kEnd);
            c.WriteBytes(ids);
        }
    });
    sim.SetHandler(240, [modules](ModuleContext& c) {
        (*modules)[c.module.id].entranceLimit[static_cast<uint32_t>(c.request.param)] = c.request.size;
        c.Reply(kOk);
    });
    sim.SetHandler(241, [modules](ModuleContext& c) {
        RulesModule& m = (*modules)[c.module.id];
        uint32_t user = static_cast<uint32_t>(c.request.param);
        // count is asked first because operator[] would add an entry for each user merely read.
        int32_t limit = m.entranceLimit.count(user) ? m.entranceLimit[user] : 0;
        int32_t today = m.entrancesToday.count(user) ? m.entrancesToday[user] : 0;
        c.Reply(kOk, today, limit);
    });
    sim.SetHandler(242, [modules](ModuleContext& c) {
        RulesModule& m = (*modules)[c.module.id];
        // Clears today's entrances along with the limits, so command 241 then answers 0 for both.
        m.entranceLimit.clear();
        m.entrancesToday.clear();
        c.Reply(kOk);
    });
    sim.SetHandler(243, [modules](ModuleContext& c) {
        RulesModule& m = (*modules)[c.module.id];
        uint32_t card = static_cast<uint32_t>(c.request.param);
        // A card already listed is accepted again without being added twice, even when the list is
        // full. The answer carries the length of the list, changed or not.
        if (std::find(m.blacklist.begin(), m.blacklist.end(), card) == m.blacklist.end()) {
            if (m.blacklist.size() >= m.blacklistCapacity) {
                c.Reply(kMemoryFull);
                return;
            }
            m.blacklist.push_back(card);
        }
        c.Reply(kOk, 0, static_cast<int32_t>(m.blacklist.size()));
    });
    sim.SetHandler(244, [modules](ModuleContext& c) {
        RulesModule& m = (*modules)[c.module.id];
        auto it = std::find(m.blacklist.begin(), m.blacklist.end(), static_cast<uint32_t>(c.request.param));
        if (it == m.blacklist.end()) {
            c.Reply(kNotFound);
            return;
        }
        m.blacklist.erase(it);
        c.Reply(kOk, 0, static_cast<int32_t>(m.blacklist.size()));
    });
    sim.SetHandler(245, [modules](ModuleContext& c) {
        RulesModule& m = (*modules)[c.module.id];
        // As with command 236, size is the packet length and must be positive.
        if (c.request.size <= 0) {
            c.Reply(kUnsupported);
            return;
        }
        std::vector<uint8_t> out;
        for (uint32_t card : m.blacklist) {
            Push32(out, card);
        }
        int32_t count = static_cast<int32_t>(m.blacklist.size());
        int32_t size = static_cast<int32_t>(out.size());
        if (Announce(m.faults, 245, count, size)) {
            c.Reply(kOk, count, size);
            return;
        }
        c.Reply(kOk, count, size);
        if (!out.empty()) {
            c.SendDataChunks(245, out, static_cast<size_t>(c.request.size));
        }
    });
    sim.SetHandler(246, [modules](ModuleContext& c) {
        (*modules)[c.module.id].blacklist.clear();
        c.Reply(kOk);
    });
}

// Joins the parts in a fixed order: header, first template, second template, then the groups if
// wanted. Empty templates take no room, so a blank card yields just its header and, if asked for,
// 4 group bytes.
std::vector<uint8_t> CardData(const SimCard& card, bool withGroups) {
    std::vector<uint8_t> out(card.header.begin(), card.header.end());
    out.insert(out.end(), card.template1.begin(), card.template1.end());
    out.insert(out.end(), card.template2.begin(), card.template2.end());
    if (withGroups) {
        out.insert(out.end(), card.groups.begin(), card.groups.end());
    }
    return out;
}

// Command 175: the request, the templates and groups as data packets, then the final answer once
// the card is written. A reader without a card never gives the final answer.
// The time the reader takes with the card before it answers.
void HoldCardReply(const SimCard& card) {
    // Sleeps on the thread that runs the handler, so the handler gets no further until the time is
    // over.
    if (card.replyDelayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(card.replyDelayMs));
    }
}

void WriteCard(ModuleContext& c, RulesModule& m) {
    uint32_t size = static_cast<uint32_t>(c.request.size);
    // Size is packed: template size in the low 16 bits, template count in the next 8, and a top
    // byte that goes to header[14]. 0x01020180 means two templates of 384 bytes and a top byte of
    // 1.
    size_t templateSize = size & 0xFFFF;
    int count = static_cast<int>((size >> 16) & 0xFF);
    uint8_t top = static_cast<uint8_t>(size >> 24);
    bool groups = (c.request.flag & 0x08) != 0;
    // The card has room for two templates, so a larger count brings data for two only. With
    // templates of 384 bytes and groups, 2 * 384 + 4 = 772 bytes are expected.
    size_t templates = count > 0 && templateSize > 0 ? static_cast<size_t>(std::min(count, 2)) : 0;
    size_t expected = templates * templateSize + (groups ? 4 : 0);
    // The first of two answers: it goes out before the data packets are read. If nothing is
    // expected the loop below is skipped.
    c.Reply(kOk);
    std::vector<uint8_t> data;
    while (data.size() < expected) {
        ModuleRequest chunk;
        // No frame in time, or one of another command, ends the write with the card unchanged and
        // no final answer.
        if (!c.sim.ReadFrame(chunk, 2000) || chunk.command != 175) {
            return;
        }
        // The packet needs its own context, since c still stands for the request that opened the
        // write.
        ModuleContext cc(c.sim, chunk, c.module);
        std::vector<uint8_t> bytes;
        if (!cc.AcceptDataChunk(bytes)) {
            return;
        }
        data.insert(data.end(), bytes.begin(), bytes.end());
    }
    // Packets that run past the expected length are refused here. The card is looked for only now,
    // so without one the host can still send all its data.
    if (data.size() != expected || !m.card.present) {
        return;
    }
    SimCard& card = m.card;
    // Starting from zeros leaves the length bytes of an absent template at 0.
    card.header.fill(0);
    uint32_t user = static_cast<uint32_t>(c.request.param);
    for (int i = 0; i < 4; ++i) {
        // The serial goes to bytes 0 to 3 and the user ID to bytes 8 to 11, both least significant
        // byte first.
        card.header[static_cast<size_t>(i)] = static_cast<uint8_t>(card.serial >> (8 * i));
        card.header[static_cast<size_t>(8 + i)] = static_cast<uint8_t>(user >> (8 * i));
    }
    card.header[14] = top;
    // The count as requested, which may exceed the two templates that are stored.
    card.header[15] = static_cast<uint8_t>(count);
    card.header[16] = c.request.flag & 1;
    card.header[19] = (c.request.flag >> 1) & 1;
    card.template1.clear();
    card.template2.clear();
    if (templates >= 1) {
        // The length in two bytes, low one first: 384 is stored as 0x80, 0x01.
        card.header[17] = static_cast<uint8_t>(templateSize);
        card.header[18] = static_cast<uint8_t>(templateSize >> 8);
        card.template1.assign(data.begin(), data.begin() + static_cast<long>(templateSize));
    }
    if (templates >= 2) {
        card.header[20] = static_cast<uint8_t>(templateSize);
        card.header[21] = static_cast<uint8_t>(templateSize >> 8);
        card.template2.assign(data.begin() + static_cast<long>(templateSize),
                              data.begin() + static_cast<long>(2 * templateSize));
    }
    card.groups = {0xFF, 0xFF, 0xFF, 0xFF};
    if (groups) {
        // The groups are the last 4 bytes of the data, after the templates. This needs the exact
        // length check above.
        std::copy(data.end() - 4, data.end(), card.groups.begin());
    }
    ++card.writes;
    HoldCardReply(card);
    c.Reply(kOk, 0, card.answerSize);
}

constexpr const char* kLayoutKey = "card layout";
constexpr const char* kCardModeKey = "smart card mode";
constexpr const char* kKeyOptionKey = "key option";

void RegisterCards(ModuleSim& sim, const std::shared_ptr<Modules>& modules) {
    sim.SetHandler(160, [modules](ModuleContext& c) {
        RulesModule& m = (*modules)[c.module.id];
        if (!m.card.present) {
            return; // waits for a card
        }
        // Counted before the delay, so a test can see that the read has begun while the answer is
        // still held back.
        ++m.card.reads;
        HoldCardReply(m.card);
        std::vector<uint8_t> out = CardData(m.card, false);
        c.Reply(kOk, 0, static_cast<int32_t>(out.size()));
        out.push_back(kEnd);
        c.WriteBytes(out);
    });
    sim.SetHandler(183, [modules](ModuleContext& c) {
        RulesModule& m = (*modules)[c.module.id];
        // Tested before the packet length, so even a request with a bad size goes unanswered while
        // there is no card.
        if (!m.card.present) {
            return;
        }
        if (c.request.size <= 0) {
            c.Reply(kUnsupported);
            return;
        }
        ++m.card.reads;
        HoldCardReply(m.card);
        std::vector<uint8_t> out = CardData(m.card, true);
        c.Reply(kOk, 0, static_cast<int32_t>(out.size()));
        c.SendDataChunks(183, out, static_cast<size_t>(c.request.size));
    });
    sim.SetHandler(174, [modules](ModuleContext& c) {
        SimCard& card = (*modules)[c.module.id].card;
        if (!card.present) {
            return;
        }
        // Blanks the header, but card.serial is kept apart from it, and the next WriteCard puts it
        // back.
        card.header.fill(0);
        card.template1.clear();
        card.template2.clear();
        card.groups = {0xFF, 0xFF, 0xFF, 0xFF};
        ++card.formats;
        HoldCardReply(card);
        c.Reply(kOk, 0, card.answerSize);
    });
    sim.SetHandler(175, [modules](ModuleContext& c) { WriteCard(c, (*modules)[c.module.id]); });
    // Keys: param 1 changes the primary key, 2 the secondary key (both proven with the primary
    // key), 0 sets the key option (proven with the primary key).
    sim.SetHandler(170, [modules](ModuleContext& c) {
        RulesModule& m = (*modules)[c.module.id];
        int which = c.request.param;
        // A key takes 8 bytes, 6 of key and 2 of sum. The key option needs just the current key; a
        // key change sends the current and the new one, 16 bytes.
        size_t length = which == 0 ? 8 : 16;
        std::vector<uint8_t> b;
        std::array<uint8_t, 6> current;
        std::array<uint8_t, 6> next;
        // Evaluated left to right: the length is checked before the read, and the second key is
        // parsed only when the block has one. For param 0, next stays unset and is not used below.
        if (which < 0 || which > 2 || static_cast<size_t>(c.request.size) != length ||
            !c.ReadRawBlock(length, b) || !KeyAt(b, 0, current) || (which != 0 && !KeyAt(b, 8, next))) {
            c.Reply(kDataBad);
            return;
        }
        if (current != m.primaryKey) {
            c.Reply(kMismatch);
            return;
        }
        if (which == 0) {
            // Only the two low bits of the flag are kept, so a flag of 7 stores 3. The guard is
            // given the same masked value.
            c.GuardWrite(kKeyOptionKey, {c.request.flag & 3}, {m.keyOption});
            m.keyOption = c.request.flag & 3;
        } else if (which == 1) {
            m.primaryKey = next;
        } else {
            m.secondaryKey = next;
        }
        c.Reply(kOk);
    });
    sim.SetHandler(171, [modules](ModuleContext& c) {
        c.NoteRead(kKeyOptionKey);
        c.Reply(kOk, (*modules)[c.module.id].keyOption);
    });
    sim.SetHandler(172, [modules](ModuleContext& c) {
        RulesModule& m = (*modules)[c.module.id];
        int32_t count = 0;
        int32_t size = 7;
        if (Announce(m.faults, 172, count, size)) {
            c.Reply(kOk, count, size);
            return;
        }
        // Comes after the fault check, because a faulty reply does not send the layout.
        c.NoteRead(kLayoutKey);
        c.Reply(kOk, 0, size);
        std::vector<uint8_t> out(m.layout.begin(), m.layout.end());
        out.push_back(kEnd);
        c.WriteBytes(out);
    });
    sim.SetHandler(173, [modules](ModuleContext& c) {
        std::vector<uint8_t> b;
        if (c.request.size != 7 || !c.ReadRawBlock(7, b)) {
            c.Reply(kDataBad);
            return;
        }
        std::array<uint8_t, 7>& layout = (*modules)[c.module.id].layout;
        // The guard needs both layouts, so it is called before the copy overwrites the old one.
        c.GuardWrite(kLayoutKey, SimValue(b.begin(), b.end()), SimValue(layout.begin(), layout.end()));
        std::copy(b.begin(), b.end(), layout.begin());
        c.Reply(kOk);
    });
    sim.SetHandler(162, [modules](ModuleContext& c) {
        c.GuardWrite(kCardModeKey, {c.request.flag}, {(*modules)[c.module.id].smartCardMode});
        (*modules)[c.module.id].smartCardMode = c.request.flag;
        c.Reply(kOk);
    });
    sim.SetHandler(168, [modules](ModuleContext& c) {
        c.NoteRead(kCardModeKey);
        // The mode is answered in size, while command 171 answers the key option in param.
        c.Reply(kOk, 0, (*modules)[c.module.id].smartCardMode);
    });
    // The card settings under the write guard's names (ModuleSim.h); the keys are written from the
    // user's input and are not guarded.
    sim.AddValueSource([modules](const SimModule& module, std::map<std::string, SimValue>& values) {
        // Creates the state if the module has none yet, so its default settings are reported too.
        const RulesModule& m = (*modules)[module.id];
        values[kLayoutKey] = SimValue(m.layout.begin(), m.layout.end());
        values[kCardModeKey] = {m.smartCardMode};
        values[kKeyOptionKey] = {m.keyOption};
    });
}

} // namespace

void RulesModule::AddLog(const LogRecord& record) {
    log.push_back(record);
    logCache.push_back(record);
    // The cache drops its oldest records first: with a capacity of 3, a fourth record pushes out
    // the first. The log itself is not limited here.
    while (logCache.size() > logCacheCapacity) {
        logCache.pop_front();
    }
}

// Each handler holds its own copy of the shared pointer, so the states remain for as long as the
// handlers do.
ModuleRulesSim::ModuleRulesSim(ModuleSim& sim) : sim_(sim), modules_(std::make_shared<Modules>()) {
    RegisterAccess(sim, modules_);
    RegisterLogs(sim, modules_);
    RegisterLevels(sim, modules_);
    RegisterCards(sim, modules_);
}

RulesModule& ModuleRulesSim::State(uint16_t moduleId) {
    // Creates the state on first use, so a test can prepare a module before any command reaches
    // it. The reference stays valid when other ids are added.
    return (*modules_)[moduleId];
}

} // namespace portavia::sim
