// The I/O side of a simulated module reader: inputs, outputs and their events, GPIO ports,
// Wiegand format and options, alternative values, command cards and the legacy Wiegand switches.
// Install it on a ModuleSim; it registers its command handlers and keeps one state per module.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "module/ModuleSim.h"

namespace portavia::sim {

struct SimGpioPort {
    int mode = 0; // 0 disabled, 1 input, 2 output, 3 shared, 4 Wiegand input, 5 Wiegand output
    std::vector<std::pair<int32_t, int32_t>> entries;
};

struct SimIoState {
    static constexpr int kInputs = 3;
    static constexpr int kOutputs = 8;
    static constexpr int kPorts = 8;
    static constexpr int kMaxPortEntries = 24;
    static constexpr size_t kMaxCommandCards = 100;

    std::array<int32_t, kInputs> inputFunction{};
    std::array<int32_t, kInputs> inputValue{};
    std::array<int32_t, kInputs> inputStatus{};
    std::array<int32_t, kOutputs> outputStatus{};
    // (output, event code) -> the param and size of the assignment as received.
    std::map<std::pair<int, int>, std::pair<int32_t, int32_t>> events;
    std::array<SimGpioPort, kPorts> ports;

    int wiegandType = 1; // 1 standard 26-bit, 2 pass-through, 3 custom
    int pulseWidth = 50;
    int pulseInterval = 2000;
    std::vector<uint8_t> wiegandBlock; // the data block as received (types 2 and 3)
    int32_t ioWord = 0;
    int32_t options = 0;                                   // bit 0 bypass, bit 1 send the fail ID
    std::map<int, int32_t> altValues;                      // 255 the fail ID, else a field's fixed value
    std::vector<std::pair<int32_t, uint8_t>> commandCards; // card ID, function
    std::pair<int32_t, int32_t> legacyInput{0, 0};         // param and size of command 65, flag 0
    std::pair<int32_t, int32_t> legacyOutput{0, 0};        // flag 1

    // Fault: the lists (output events, GPIO entries, command cards) claim more entries than any
    // reader holds, and send them.
    bool oversizeLists = false;

    SimIoState();
    void SetDefaultGpio();
};

// The I/O state of a module, made on first use as the module leaves the factory (a Quillet Smart
// with its Wiegand input on).
SimIoState& FactoryState(std::map<const SimModule*, SimIoState>& states, const SimModule& m);

class ModuleIoSim {
  public:
    // Registers the handlers on sim (which must outlive this object's handlers: they share the state).
    explicit ModuleIoSim(ModuleSim& sim);

    // The state of the module with this id; runs f(state) with the simulator's lock held.
    template <class F> auto With(uint16_t id, F&& f) {
        return sim_.With([&](auto&, auto&) { return f(StateOf(*sim_.Find(id))); });
    }
    // The state of the module with this id, with the simulator's lock held (inside ModuleSim::With
    // or the change of ModuleSim::RestartWithOtherValues).
    SimIoState& State(uint16_t id) { return StateOf(*sim_.Find(id)); }

  private:
    SimIoState& StateOf(const SimModule& m) { return FactoryState(*states_, m); }

    ModuleSim& sim_;
    std::shared_ptr<std::map<const SimModule*, SimIoState>> states_;
};

} // namespace portavia::sim
