// The device side of users, fingerprint templates, enrolment and firmware upgrade for the
// simulated module readers. Construct a ModuleUsersSim on a ModuleSim: it registers the command
// handlers and keeps the state of each module by module id. When a ModuleRulesSim is given, the
// user list reports the levels it keeps and deleting users clears them; it must then live as
// long as the ModuleSim serves commands.
//
// The reader keeps the system parameters of the template store up to date: 100 template size,
// 115 templates stored, 116 templates free. Read and change the state only inside With (the
// simulator's state lock is held there); With brings those parameters up to date afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "module/ModuleSim.h"
#include "module/ModuleSimRules.h"

namespace portavia::sim {

struct SimTemplate {
    uint8_t subIndex = 0;
    std::vector<uint8_t> bytes;
};

struct UsersModule {
    std::map<uint32_t, std::vector<SimTemplate>> users;
    size_t templateCapacity = 1000; // templates the reader can store
    size_t templateSize = 384;
    // Older firmware: commands 134, 137, 135 and 128 answer 0x75, so that the SDK falls back to
    // 24, 20, 7 and 6.
    bool oldFirmware = false;

    // Replies to a scan enrolment (commands 5 and 112), in order. When the last is 'a' the
    // scanned template is stored and that reply carries the user ID and the template size.
    std::vector<uint8_t> enrolScript{'b', 'a'};
    // Replies to the verified delete-all (116); a last 'a' deletes every user.
    std::vector<uint8_t> deleteScript{'b', 'a'};
    // The finger on the sensor: the template a scan or a scan enrolment gives.
    std::vector<uint8_t> scanTemplate;
    int32_t scanParam = 0;
    int provisionalFixes = 0;

    std::vector<std::vector<uint8_t>> images; // fingerprint images received (128 and 6)

    // Firmware upgrade: the bytes received, the time (ModuleUsersSim::NowMs) the last data packet
    // arrived (before its acknowledgement) and the time the final answer was sent; the reader
    // takes flashDelayMs to write.
    std::vector<uint8_t> firmware;
    int64_t firmwareLastChunkMs = 0;
    int64_t firmwareFinalReplyMs = 0;
    int flashDelayMs = 100;

    size_t StoredTemplates() const;
};

class ModuleUsersSim {
  public:
    explicit ModuleUsersSim(ModuleSim& sim, ModuleRulesSim* rules = nullptr);

    // Runs f(*this) with the simulator's state lock held, then updates the template parameters.
    template <class F> auto With(F&& f) {
        return sim_.With([&](auto& modules, auto&) {
            struct Sync {
                ModuleUsersSim& self;
                std::deque<SimModule>& modules;
                ~Sync() {
                    for (auto& m : modules) {
                        self.SyncParams(m);
                    }
                }
            } sync{*this, modules};
            return f(*this);
        });
    }
    // The users state of a module (created on first use); call inside With.
    UsersModule& State(uint16_t moduleId);

    // The simulator's clock in milliseconds (monotonic).
    static int64_t NowMs();

    // Sets parameters 100, 115 and 116 of a module from its users state.
    void SyncParams(SimModule& module);

  private:
    ModuleSim& sim_;
    std::shared_ptr<std::map<uint16_t, UsersModule>> modules_;
};

} // namespace portavia::sim
