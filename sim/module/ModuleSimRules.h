// The device side of access rules, logs, user levels, authentication types, blacklist, entrance
// limits and smart cards for the simulated module readers. Construct a ModuleRulesSim on a
// ModuleSim: it registers the command handlers and keeps the state of each module by module id.
// Read and change the state only inside With (the simulator's state lock is held there).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "module/ModuleSim.h"

namespace portavia::sim {

using LogRecord = std::array<uint8_t, 16>;

// The card presented to the reader, as the reader reads it: header, templates, access groups.
struct SimCard {
    bool present = false;
    uint32_t serial = 0x5A5A0001;
    std::array<uint8_t, 22> header{};
    std::vector<uint8_t> template1;
    std::vector<uint8_t> template2;
    std::array<uint8_t, 4> groups{0xFF, 0xFF, 0xFF, 0xFF};
    int reads = 0;
    int writes = 0;
    int formats = 0;
    // The reader's answer to a card command (read, write, format) comes this long after the command,
    // for the time it takes with the card.
    int replyDelayMs = 0;
    // The size field of the reader's final answer to a write or format (0, as most readers send;
    // some put a count there). Nothing follows the answer whatever it says.
    int32_t answerSize = 0;
};

// Faults of the rules commands. A reply whose size or count is overridden is sent alone: the
// data that would follow is left out.
struct RulesFaults {
    int recordSumDelta = 0;                // added to the sum sent after a record read back
    std::map<uint8_t, int32_t> replySize;  // command -> size field of the reply
    std::map<uint8_t, int32_t> replyCount; // command -> param field (a count) of the reply
};

struct RulesModule {
    std::map<uint32_t, std::vector<uint8_t>> schedules; // 148-byte records by index
    std::map<uint32_t, std::vector<uint8_t>> holidays;  // 92 bytes
    std::map<uint32_t, std::vector<uint8_t>> groups;    // 72 bytes
    std::map<uint32_t, uint32_t> userGroups;            // group bytes packed, 0xFF: none

    std::vector<LogRecord> log;
    std::deque<LogRecord> logCache; // records not fetched yet
    size_t logCacheCapacity = 1024; // the oldest record is dropped beyond it
    int32_t logSecond = 0;          // second value of the log count reply
    std::array<int32_t, 4> customFields{};

    std::map<uint32_t, int32_t> adminLevel;
    std::map<uint32_t, int32_t> securityLevel;
    std::map<uint32_t, int32_t> authType;
    std::map<uint32_t, int32_t> entranceLimit;
    std::map<uint32_t, int32_t> entrancesToday;
    std::vector<uint32_t> blacklist;
    size_t blacklistCapacity = 1022;

    SimCard card;
    std::array<uint8_t, 6> primaryKey{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    std::array<uint8_t, 6> secondaryKey{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    int keyOption = 0; // bit 0 use the secondary key, bit 1 update cards automatically
    std::array<uint8_t, 7> layout{0x5E, 0x01, 4, 5, 22, 34, 22};
    int smartCardMode = 2; // the card's ID mode, as a Quillet Smart leaves the factory

    RulesFaults faults;

    // An event: appended to the log and to the log cache.
    void AddLog(const LogRecord& record);
};

class ModuleRulesSim {
  public:
    explicit ModuleRulesSim(ModuleSim& sim);

    // Runs f(*this) with the simulator's state lock held.
    template <class F> auto With(F&& f) {
        return sim_.With([&](auto&, auto&) { return f(*this); });
    }
    // The rules state of a module (created on first use); call inside With.
    RulesModule& State(uint16_t moduleId);

  private:
    ModuleSim& sim_;
    std::shared_ptr<std::map<uint16_t, RulesModule>> modules_;
};

} // namespace portavia::sim
