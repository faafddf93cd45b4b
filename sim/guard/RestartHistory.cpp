/*
 * Remembers what block words and named values held before each restart, and uses that to tell a
 * write of an old copy from an edit. restarted() adds to the record, stale() only looks at it, and
 * landed() drops the places where a write put a value that is neither an old one nor the last
 * restart's. stale() needs the contents from before the write as held, because a write equal to
 * held passes. Both classes work alike, one by 4-byte word and the other by name.
 */
#include "guard/RestartHistory.h"

#include <algorithm>

namespace portavia::sim {

namespace {

// The word at offset (fewer bytes at a block's end), lowest byte first.
uint32_t wordAt(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t word = 0;
    for (size_t i = 0; i < 4 && offset + i < bytes.size(); ++i) {
        // The two bytes 57 48 at a block's end give 57 + 48 * 256 = 12345, the missing high bytes
        // counting as zero. The cast comes before the shift because a byte promoted to int could
        // overflow when shifted by 24.
        word |= static_cast<uint32_t>(bytes[offset + i]) << (8 * i);
    }
    return word;
}

} // namespace

void BlockRestarts::restarted(uint32_t key, const std::vector<uint8_t>& before,
                              const std::vector<uint8_t>& after) {
    const size_t size = std::min(before.size(), after.size());
    for (size_t offset = 0; offset < size; offset += 4) {
        const uint32_t was = wordAt(before, offset);
        const uint32_t now = wordAt(after, offset);
        if (was == now) {
            continue;
        }
        Word& word = words_[key][offset];
        // After a restart from 50 to 55 the set is {50}; a second one from 55 back to 50 makes it
        // {55}, since what the device now holds must not count as old.
        word.earlier.insert(was);
        word.earlier.erase(now);
        word.after = now;
        if (word.earlier.empty()) {
            words_[key].erase(offset);
        }
    }
}

std::string BlockRestarts::stale(uint32_t key, const std::vector<uint8_t>& written,
                                 const std::vector<uint8_t>& held, const std::string& what) const {
    const auto block = words_.find(key);
    if (block == words_.end()) {
        return {};
    }
    for (const auto& [offset, word] : block->second) {
        if (offset >= written.size() || offset >= held.size()) {
            continue;
        }
        const uint32_t w = wordAt(written, offset);
        if (w == wordAt(held, offset) || word.earlier.count(w) == 0) {
            continue;
        }
        // The bytes that differ from what the device holds.
        size_t first = offset;
        size_t last = offset;
        bool any = false;
        for (size_t i = offset; i < offset + 4 && i < written.size() && i < held.size(); ++i) {
            if (written[i] != held[i]) {
                first = any ? first : i;
                last = i;
                any = true;
            }
        }
        std::string was;
        std::string holds;
        // Equal bytes between the first and last difference are listed too: 1 2 3 4 written over 9
        // 2 8 4 at offset 0 is reported as +0..+2, "1 2 3" against "9 2 8".
        for (size_t i = first; i <= last; ++i) {
            was += (i > first ? " " : "") + std::to_string(written[i]);
            holds += (i > first ? " " : "") + std::to_string(held[i]);
        }
        const std::string where = first == last
                                      ? "byte at +" + std::to_string(first)
                                      : "bytes at +" + std::to_string(first) + "..+" + std::to_string(last);
        return "stale " + where + " of " + what + ": " + was + ", the device holds " + holds;
    }
    return {};
}

void BlockRestarts::landed(uint32_t key, const std::vector<uint8_t>& written) {
    const auto block = words_.find(key);
    if (block == words_.end()) {
        return;
    }
    for (auto it = block->second.begin(); it != block->second.end();) {
        const uint32_t w = wordAt(written, it->first);
        // With earlier {50} and after 55, writing 50 or 55 keeps the entry and writing 60 drops
        // it. A word past the end of the write was not touched, so its history stays.
        const bool third =
            it->first < written.size() && w != it->second.after && it->second.earlier.count(w) == 0;
        it = third ? block->second.erase(it) : std::next(it);
    }
}

std::string describeSimValue(const SimValue& value) {
    if (value.empty()) {
        return "none";
    }
    std::string text;
    for (size_t i = 0; i < value.size(); ++i) {
        text += (i > 0 ? " " : "") + std::to_string(value[i]);
    }
    return text;
}

void ValueRestarts::restarted(const std::map<std::string, SimValue>& before,
                              const std::map<std::string, SimValue>& after) {
    std::set<std::string> keys;
    for (const auto& [key, value] : before) {
        keys.insert(key);
    }
    for (const auto& [key, value] : after) {
        keys.insert(key);
    }
    for (const std::string& key : keys) {
        const auto b = before.find(key);
        const auto a = after.find(key);
        // An absent name compares as an empty value: an entry the restart removed leaves its old
        // value in the record, and one it added leaves the empty value, so clearing that entry
        // later counts as stale.
        const SimValue was = b != before.end() ? b->second : SimValue{};
        const SimValue now = a != after.end() ? a->second : SimValue{};
        if (was == now) {
            continue;
        }
        History& history = values_[key];
        history.earlier.insert(was);
        history.earlier.erase(now);
        history.after = now;
        if (history.earlier.empty()) {
            values_.erase(key);
        }
    }
}

std::string ValueRestarts::stale(const std::string& key, const SimValue& written, const SimValue& held,
                                 const std::string& what) const {
    const auto it = values_.find(key);
    if (it == values_.end() || written == held || it->second.earlier.count(written) == 0) {
        return {};
    }
    return "stale " + what + ": " + describeSimValue(written) + ", the device holds " +
           describeSimValue(held);
}

void ValueRestarts::landed(const std::string& key, const SimValue& written) {
    const auto it = values_.find(key);
    if (it != values_.end() && written != it->second.after && it->second.earlier.count(written) == 0) {
        values_.erase(it);
    }
}

} // namespace portavia::sim
