// The event log as the firmware keeps it: records oldest first, read by time range in blocks of a
// chosen size, a cache of the events since the last poll, deletion of the oldest records.
#include "terminal/TerminalLogCommands.h"

#include <algorithm>

namespace portavia::sim {

namespace {

constexpr uint16_t kOk = 0;
constexpr uint16_t kBadValue = 105;

uint32_t announced(const std::optional<uint32_t>& fault, size_t count) {
    return fault ? *fault : static_cast<uint32_t>(count);
}

bool inRange(const LogRecordBytes& r, uint32_t start, uint32_t end) {
    const uint32_t time = getU32(r.data() + 4);
    return time >= start && (end == 0 || time <= end);
}

// The next block of the current query, from log.next on.
std::vector<uint8_t> nextBlock(LogStore& log, size_t* count) {
    std::vector<uint8_t> out;
    *count = 0;
    while (log.next < log.records.size() && *count < log.blockSize) {
        const LogRecordBytes& r = log.records[log.next++];
        if (inRange(r, log.queryStart, log.queryEnd)) {
            out.insert(out.end(), r.begin(), r.end());
            ++*count;
        }
    }
    return out;
}

} // namespace

LogRecordBytes makeLogRecord(uint8_t event, uint32_t time, uint32_t userId, uint16_t tnaEvent,
                             uint8_t subEvent, uint32_t deviceId) {
    LogRecordBytes r{};
    r[0] = event;
    r[1] = subEvent;
    putU16(r.data() + 2, tnaEvent);
    putU32(r.data() + 4, time);
    putU32(r.data() + 8, userId);
    putU32(r.data() + 12, deviceId);
    return r;
}

void LogStore::record(const LogRecordBytes& r) {
    records.push_back(r);
    cache.push_back(r);
    if (cache.size() > cacheCapacity) {
        cache.erase(cache.begin(), cache.end() - static_cast<std::ptrdiff_t>(cacheCapacity));
    }
}

void installLogCommands(TerminalSimulator& sim) {
    sim.setHandler(16, [](CommandContext& ctx) {
        ctx.terminal().state<LogStore>().cache.clear();
        ctx.reply(kOk);
    });
    sim.setHandler(17, [](CommandContext& ctx) {
        LogStore& log = ctx.terminal().state<LogStore>();
        std::vector<uint8_t> data;
        for (const auto& r : log.cache) {
            data.insert(data.end(), r.begin(), r.end());
        }
        ctx.replyData(kOk, announced(log.announcedCount, log.cache.size()), 0, data);
    });
    // 18: param 0 starts a query for the times in words 1 and 2, param 1 continues it.
    sim.setHandler(18, [](CommandContext& ctx) {
        LogStore& log = ctx.terminal().state<LogStore>();
        const PacketHeader& h = ctx.request().header;
        if (h.param == 0) {
            log.queryStart = h.word1;
            log.queryEnd = h.word2;
            log.next = 0;
        } else if (h.param != 1) {
            ctx.replyData(kBadValue, 0, 0, {});
            return;
        }
        size_t count = 0;
        const std::vector<uint8_t> data = nextBlock(log, &count);
        ctx.replyData(kOk, announced(log.announcedCount, count), 0, data);
    });
    // 19: deletes the word-1 oldest records, all of them for 0.
    sim.setHandler(19, [](CommandContext& ctx) {
        LogStore& log = ctx.terminal().state<LogStore>();
        const uint32_t asked = ctx.request().header.word1;
        const size_t n = asked == 0 ? log.records.size() : std::min<size_t>(asked, log.records.size());
        log.records.erase(log.records.begin(), log.records.begin() + static_cast<std::ptrdiff_t>(n));
        log.next = 0;
        ctx.reply(kOk, static_cast<uint32_t>(n));
    });
    sim.setHandler(20, [](CommandContext& ctx) {
        ctx.reply(kOk, static_cast<uint32_t>(ctx.terminal().state<LogStore>().records.size()));
    });
    sim.setHandler(21, [](CommandContext& ctx) {
        ctx.terminal().state<LogStore>().monitoring = true;
        ctx.reply(kOk);
    });
}

} // namespace portavia::sim
