// Access tables and blacklist, as the firmware keeps them: classic tables record by record, the
// extended tables replaced whole, the blacklist as a list of 8-byte entries.
#include "terminal/TerminalTableCommands.h"

#include <algorithm>

namespace portavia::sim {

namespace {

// Upper bound, in milliseconds, on the wait for the data that follows an accepted announcement.
constexpr int kTransferWaitMs = 10000;
// Word 1 of a classic remove with this value empties the table, so 65535 is not looked up there as
// an index.
constexpr uint32_t kAllRecords = 0xFFFF;
constexpr uint16_t kOk = 0;
constexpr uint16_t kNotFound = 104;
constexpr uint16_t kBadValue = 105;
constexpr uint16_t kFull = 108;

// Ties the three command numbers of one classic table to its record size and its place in the
// store. The table is a member pointer because the store belongs to a terminal and is known only
// once a handler runs.
struct ClassicKind {
    uint16_t add;
    uint16_t remove;
    uint16_t read;
    size_t size;
    ClassicTable AccessTableStore::*table;
};

constexpr ClassicKind kClassicKinds[] = {
    {80, 81, 82, kScheduleSize, &AccessTableStore::schedules},
    {83, 84, 85, kHolidaySize, &AccessTableStore::holidays},
    {86, 87, 88, kGroupSize, &AccessTableStore::groups},
};

// Record size for a table kind, 0 for an unknown one. The kinds must stay in step with
// AccessTableStore::extended(): command 90 steps through its data by this size, and a step of 0
// would not advance.
size_t extendedSize(uint16_t kind) {
    switch (kind) {
    case 1:
        return kScheduleExSize;
    case 2:
        return kHolidayExSize;
    case 3:
        return kGroupExSize;
    default:
        return 0;
    }
}

// Records back to back.
template <class Records> std::vector<uint8_t> joined(const Records& records) {
    std::vector<uint8_t> out;
    for (const auto& r : records) {
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

// Overload for the classic tables, whose map elements are pairs. The map is walked by ascending
// key, so records come out by index and not in the order they were written.
std::vector<uint8_t> joined(const std::map<uint32_t, TableRecord>& records) {
    std::vector<uint8_t> out;
    for (const auto& [index, r] : records) {
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

// A set fault changes the count alone. With a fault of 5 and two stored records, the reply
// announces 5 but still carries two.
uint32_t announced(const std::optional<uint32_t>& fault, size_t count) {
    return fault ? *fault : static_cast<uint32_t>(count);
}

// The data of an announced transfer: the announcement is answered, the transfer awaited.
std::optional<Message> takeTransfer(CommandContext& ctx) {
    // This reply accepts the announcement, so the handlers check everything the announcement can
    // tell them before calling here.
    ctx.reply(kOk);
    // Without a transfer the result is empty, and the callers then return without a final reply.
    return ctx.receive(kTransferWaitMs);
}

// Registers add, remove and read for one classic table. The handlers capture kind by value, so
// they do not depend on the caller's reference.
void installClassic(TerminalSimulator& sim, const ClassicKind& kind) {
    sim.setHandler(kind.add, [kind](CommandContext& ctx) {
        // Word 1 of the announcement is the record's size in bytes, for example 180 for a
        // schedule. One transfer carries exactly one record.
        if (ctx.request().header.word1 != kind.size) {
            ctx.reply(kBadValue);
            return;
        }
        auto data = takeTransfer(ctx);
        if (!data) {
            return;
        }
        // The received size is checked as well, which also guarantees the four bytes read as the
        // index below.
        if (data->data.size() != kind.size) {
            ctx.reply(kBadValue);
            return;
        }
        ClassicTable& table = ctx.terminal().state<AccessTableStore>().*kind.table;
        const uint32_t index = getU32(data->data.data());
        // The limit applies to new indexes only. With 64 schedules stored, an index already
        // present can be rewritten, while a new one is refused with 108.
        if (!table.records.contains(index) && table.records.size() >= table.limit) {
            ctx.reply(kFull);
            return;
        }
        table.records[index] = data->data;
        ctx.reply(kOk);
    });
    sim.setHandler(kind.remove, [kind](CommandContext& ctx) {
        ClassicTable& table = ctx.terminal().state<AccessTableStore>().*kind.table;
        const uint32_t id = ctx.request().header.word1;
        // Emptying a table succeeds even when it holds nothing, whereas removing a single missing
        // index is answered with 104.
        if (id == kAllRecords) {
            table.records.clear();
        } else if (table.records.erase(id) == 0) {
            ctx.reply(kNotFound);
            return;
        }
        ctx.reply(kOk);
    });
    sim.setHandler(kind.read, [kind](CommandContext& ctx) {
        AccessTableStore& store = ctx.terminal().state<AccessTableStore>();
        const ClassicTable& table = store.*kind.table;
        ctx.replyData(kOk, announced(store.announcedCount, table.records.size()), 0, joined(table.records));
    });
}

void installExtended(TerminalSimulator& sim) {
    sim.setHandler(89, [](CommandContext& ctx) {
        AccessTableStore& store = ctx.terminal().state<AccessTableStore>();
        const ExtendedTable* table = store.extended(ctx.request().header.param);
        if (table == nullptr) {
            ctx.replyData(kBadValue, 0, 0, {});
            return;
        }
        ctx.replyData(kOk, announced(store.announcedCount, table->records.size()), 0, joined(table->records));
    });
    sim.setHandler(90, [](CommandContext& ctx) {
        const PacketHeader& h = ctx.request().header;
        const size_t size = extendedSize(h.param);
        ExtendedTable* table = ctx.terminal().state<AccessTableStore>().extended(h.param);
        // Word 1 is the record count and word 2 the byte count: two records of kind 1 need 2 * 232
        // = 464. The product is taken in 64 bits because in 32 bits 536870912 * 232 would wrap to
        // 0 and match a word 2 of 0.
        if (table == nullptr || static_cast<uint64_t>(h.word1) * size != h.word2) {
            ctx.reply(kBadValue);
            return;
        }
        // The transfer replaces the whole table, so the new count alone is held against the limit,
        // whatever is stored now.
        if (h.word1 > table->limit) {
            ctx.reply(kFull);
            return;
        }
        auto data = takeTransfer(ctx);
        if (!data) {
            return;
        }
        if (data->data.size() != h.word2) {
            ctx.reply(kBadValue);
            return;
        }
        // The old records go only after all checks have passed, so a refused or absent transfer
        // leaves the table as it was. An accepted count of 0 leaves it empty.
        table->records.clear();
        // The data length equals count * size here, so each slice ends within the data.
        for (size_t at = 0; at < data->data.size(); at += size) {
            table->records.emplace_back(data->data.begin() + at, data->data.begin() + at + size);
        }
        ctx.reply(kOk);
    });
}

// Cuts the data into 8-byte entries. A remainder would be dropped by the division, so the caller
// first makes sure that the length is a multiple of 8.
std::vector<BlacklistEntryBytes> entriesOf(const std::vector<uint8_t>& data) {
    std::vector<BlacklistEntryBytes> out(data.size() / 8);
    for (size_t i = 0; i < out.size(); ++i) {
        std::copy_n(data.begin() + i * 8, 8, out[i].begin());
    }
    return out;
}

// Entries announced with their count and byte size, then sent.
std::optional<std::vector<BlacklistEntryBytes>> takeEntries(CommandContext& ctx) {
    const PacketHeader& h = ctx.request().header;
    if (static_cast<uint64_t>(h.word1) * 8 != h.word2) {
        ctx.reply(kBadValue);
        return std::nullopt;
    }
    auto data = takeTransfer(ctx);
    if (!data) {
        return std::nullopt;
    }
    if (data->data.size() != h.word2) {
        ctx.reply(kBadValue);
        return std::nullopt;
    }
    return entriesOf(data->data);
}

void installBlacklist(TerminalSimulator& sim) {
    sim.setHandler(182, [](CommandContext& ctx) {
        auto entries = takeEntries(ctx);
        if (!entries) {
            return;
        }
        BlacklistStore& list = ctx.terminal().state<BlacklistStore>();
        std::vector<BlacklistEntryBytes> added;
        for (const auto& e : *entries) {
            // Looks in the stored list and in the entries accepted from this transfer, so a
            // duplicate is skipped silently and takes no room.
            if (std::find(list.entries.begin(), list.entries.end(), e) == list.entries.end() &&
                std::find(added.begin(), added.end(), e) == added.end()) {
                added.push_back(e);
            }
        }
        // All or nothing: with 999 of 1000 places used, two copies of one new entry fit, but two
        // different new entries are refused and neither is stored.
        if (list.entries.size() + added.size() > list.capacity) {
            ctx.reply(kFull);
            return;
        }
        list.entries.insert(list.entries.end(), added.begin(), added.end());
        ctx.reply(kOk);
    });
    // 183 with word 1 = 0 is a single packet that empties the list; otherwise entries follow.
    sim.setHandler(183, [](CommandContext& ctx) {
        BlacklistStore& list = ctx.terminal().state<BlacklistStore>();
        // Has to come before takeEntries(), which would accept 0 entries of 0 bytes and then wait
        // for a transfer.
        if (ctx.request().header.word1 == 0) {
            list.entries.clear();
            ctx.reply(kOk);
            return;
        }
        auto entries = takeEntries(ctx);
        if (!entries) {
            return;
        }
        // Entries that are not in the list are passed over, and the reply is still 0.
        for (const auto& e : *entries) {
            std::erase(list.entries, e);
        }
        ctx.reply(kOk);
    });
    sim.setHandler(184, [](CommandContext& ctx) {
        BlacklistStore& list = ctx.terminal().state<BlacklistStore>();
        ctx.replyData(kOk, announced(list.announcedCount, list.entries.size()), 0, joined(list.entries));
    });
}

} // namespace

// Points into the store itself, so command 90 changes the table through the result. Null for an
// unknown kind, which both callers turn into a bad-value reply.
ExtendedTable* AccessTableStore::extended(uint16_t kind) {
    switch (kind) {
    case 1:
        return &schedulesEx;
    case 2:
        return &holidaysEx;
    case 3:
        return &groupsEx;
    default:
        return nullptr;
    }
}

// The size must be at least 4 to hold the index.
TableRecord makeTableRecord(size_t size, uint32_t index) {
    TableRecord r(size);
    putU32(r.data(), index);
    for (size_t i = 4; i < size; ++i) {
        // Wraps at 256: index 2 gives 66 at byte 4, index 10 gives 314 - 256 = 58. Indexes 256
        // apart share the pattern and differ only in the first field.
        r[i] = static_cast<uint8_t>(index * 31 + i);
    }
    return r;
}

// Byte 0 is the kind, bytes 1 to 3 stay 0 and the value starts at byte 4. Entries are compared
// over all eight bytes, so the same value under two kinds makes two entries.
BlacklistEntryBytes makeBlacklistEntry(uint8_t kind, uint32_t value) {
    BlacklistEntryBytes e{kind, 0, 0, 0, 0, 0, 0, 0};
    putU32(e.data() + 4, value);
    return e;
}

// Only registers handlers. They fetch the terminal's stores when they run, so installing changes
// no table.
void installTableCommands(TerminalSimulator& sim) {
    for (const auto& kind : kClassicKinds) {
        installClassic(sim, kind);
    }
    installExtended(sim);
    installBlacklist(sim);
}

} // namespace portavia::sim
