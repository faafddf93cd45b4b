// What a simulated device held before it restarted with other values (every simulator's "restarted
// with other values" knob), so that a later settings write that brings back a value from before the
// restart, where the device now holds another, is told from an edit and reported (WriteGuard.h).
//
// A write passes when, at each place the knob changed, it carries what the device holds now or a
// third value (an edit). What the record cannot see:
// - an edit that sets a value back to what the device held before a restart, while the device still
//   holds the restart's value, looks like a stale write and is reported (tests make no such edit);
// - a stale value at a place no restart changed: it equals the device's value, or the device got it
//   another way (a test setting the value directly), which is not recorded;
// - blocks are compared a 32-bit word at a time (their settings are words at 4-byte places): a stale
//   byte that shares its word with an edited byte passes, and a word counts as stale only when the
//   whole word is one the device held before;
// - after a write lands with a third value at a place, that place is the program's own: an older
//   value written there later passes (the user may have edited it back).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace portavia::sim {

// Byte blocks by key (a configuration block type, or a simulator's own key for another block).
class BlockRestarts {
  public:
    // The device restarted holding after where it held before. Words beyond the shorter of the two are
    // not recorded.
    void restarted(uint32_t key, const std::vector<uint8_t>& before, const std::vector<uint8_t>& after);
    // The first stale word of a write of written over held, described with what names the block:
    // "stale byte at +40 of <what>: 121, the device holds 128"; empty when there is none.
    std::string stale(uint32_t key, const std::vector<uint8_t>& written, const std::vector<uint8_t>& held,
                      const std::string& what) const;
    // A write landed: words it set to a third value are the program's own from now on.
    void landed(uint32_t key, const std::vector<uint8_t>& written);

  private:
    struct Word {
        std::set<uint32_t> earlier; // what the device held at this word before each restart
        uint32_t after = 0;         // what the last restart left there
    };
    std::map<uint32_t, std::map<size_t, Word>> words_; // key -> word offset -> history
};

// A setting as a few numbers; empty: the device holds no such entry (one never set, or cleared).
using SimValue = std::vector<int64_t>;

// "55", "1 2500 7000", or "none" for an empty value.
std::string describeSimValue(const SimValue& value);

// Values by name ("parameter 136", "switch 6").
class ValueRestarts {
  public:
    // The device restarted: before and after name every value each side holds; a name on one side
    // only holds no entry (an empty value) on the other.
    void restarted(const std::map<std::string, SimValue>& before,
                   const std::map<std::string, SimValue>& after);
    // A write of written where the device holds held is stale: "stale <what>: 50, the device holds 55";
    // empty when it is not.
    std::string stale(const std::string& key, const SimValue& written, const SimValue& held,
                      const std::string& what) const;
    // A write landed: a third value makes the value the program's own from now on.
    void landed(const std::string& key, const SimValue& written);

  private:
    struct History {
        std::set<SimValue> earlier;
        SimValue after;
    };
    std::map<std::string, History> values_;
};

} // namespace portavia::sim
