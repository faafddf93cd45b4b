// The reader's LED and buzzer tab: which reader events light the green LED (output 3), the red LED
// (output 4) and sound the buzzer (output 5), with their timing; the lists work as the outputs of
// the inputs/outputs tab, on the 30-row event table.
#pragma once

#include "devconfig/MQEventLists.h"

#include <array>
#include <cstdint>

constexpr int kMQLedPorts = 3;
constexpr int kMQLedFirstOutput = 3;

// One packed default: first word off << 16 | on, second word delay << 16 | repeat << 8 | event code
// (0: not assigned).
struct MQPackedEvent {
    uint32_t timing;
    uint32_t event;
};
// The 90 defaults: green rows 0-29, red rows 0-29, buzzer rows 0-29.
const std::array<MQPackedEvent, kMQLedPorts * kMQLedEventRows>& MQLedDefaults();
OutputEventEntry MQUnpackEvent(const MQPackedEvent& packed);

class CMQLedTab : public CMQEventTab {
  public:
    CMQLedTab();

    const std::array<CMQReaderConfig::LedBuzzerEvents, kMQLedPorts>& Ports() const { return m_ports; }
    CMQOutputList& Port(int port) { return m_lists[static_cast<size_t>(port)]; }

    // The three groups' edits into their current events and the cache; false (nothing taken) when
    // one is out of range.
    bool CommitEdits(const std::array<MQEventEdits, kMQLedPorts>& edits);

  protected:
    int ReadArea(bool& loaded) override;
    // The parts: each port's list.
    std::vector<int> Parts(const CMQReaderConfig& element) const override;
    void BlankPart(int part) override;
    int WriteArea() override;
    // The target's events of the three ports.
    int ReadTarget() override;
    void FromCache(const CMQReaderConfig& element) override;
    void ToCache(CMQReaderConfig& element) const override;
    void SetDefaults() override;
    CMQOutputList& ListOf(int port) override { return Port(port); }

  private:
    std::array<CMQReaderConfig::LedBuzzerEvents, kMQLedPorts> m_ports{};
    std::array<CMQOutputList, kMQLedPorts> m_lists;
};
