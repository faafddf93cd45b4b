// The reader's inputs and outputs tab: what the two inputs do (a function and a minimum input
// time) and which reader events switch the two outputs, with their timing.
#pragma once

#include "devconfig/MQEventLists.h"

#include <array>

constexpr int kMQInputFunctions = 11;
// The function code of a list index (0 "No Action" .. 10 "Software Reset", or a kept unknown
// code, MQUnknownChoice), and the index of a code (-1 for a code not in the table).
int MQInputFunctionCode(int index);
int MQInputFunctionIndex(int code);
QStringList MQInputFunctionItems();

// What the tab takes from its controls.
struct MQIoControls {
    std::array<int, 2> function{};       // combos 1075 / 1087
    std::array<int, 2> minTime{};        // edits 1076 / 1088, 0..10000
    std::array<MQEventEdits, 2> edits{}; // outputs 0 and 1
};

class CMQIoTab : public CMQEventTab {
  public:
    CMQIoTab();

    // Records 0 and 1 are the inputs, 2 and 3 the outputs.
    const std::array<ReaderPortConfig, 4>& Ports() const { return m_ports; }
    CMQOutputList& Output(int output) { return m_outputs[static_cast<size_t>(output)]; }

    // The controls' values into the tab and the cache; false (nothing taken) when one is out of
    // range.
    bool CommitEdits(const MQIoControls& controls);

  protected:
    int ReadArea(bool& loaded) override;
    // The parts: inputs 0 and 1, outputs 0 and 1 (2 and 3).
    std::vector<int> Parts(const CMQReaderConfig& element) const override;
    void BlankPart(int part) override;
    int WriteArea() override;
    // The target's two inputs and the events of its two outputs.
    int ReadTarget() override;
    void FromCache(const CMQReaderConfig& element) override;
    void ToCache(CMQReaderConfig& element) const override;
    void SetDefaults() override;
    CMQOutputList& ListOf(int output) override { return Output(output); }

  private:
    int ReadPort(int index);

    std::array<ReaderPortConfig, 4> m_ports{};
    std::array<CMQOutputList, 2> m_outputs;
};
