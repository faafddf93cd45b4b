// Shared set-up of the reader tab tests: the reader fixture with the status texts recorded, the
// simulator's request record read by command, and answers to the Abort/Retry/Ignore box.
#pragma once

#include "tests/devconfig/MQReaderSupport.h"

#include "core/StringTable.h"
#include "devconfig/MQTabRules.h"
#include "module/ModuleSimIo.h"
#include "module/ModuleSimRules.h"
#include "tests/common/SessionHelpers.h"

#include <QStringList>

#include <algorithm>

namespace devconfigtest {

// The status pop-ups as shown, texts included; a hide is recorded as "<hide>".
class MQStatusTexts : public StatusRecorder {
  public:
    void ShowStatusMessageById(int stringId, int milliseconds) override {
        StatusRecorder::ShowStatusMessageById(stringId, milliseconds);
        texts << LoadString(stringId);
        times.push_back(milliseconds);
    }
    void ShowStatusMessage(const QString& text, int milliseconds) override {
        texts << text;
        times.push_back(milliseconds);
    }
    void HidePopups() override {
        texts << QStringLiteral("<hide>");
        times.push_back(0);
    }
    QString Last() const { return texts.isEmpty() ? QString() : texts.last(); }
    // The last text that is not a hide.
    QString LastShown() const {
        for (qsizetype i = texts.size() - 1; i >= 0; --i) {
            if (texts[i] != QStringLiteral("<hide>")) {
                return texts[i];
            }
        }
        return QString();
    }
    void Clear() {
        texts.clear();
        times.clear();
    }
    QStringList texts;
    std::vector<int> times;
};

// A tab's controls as the tests see them: each enable and each show recorded.
struct MQRecordingHost : IMQTabHost {
    void EnableControls(int enable) override { enabled.push_back(enable); }
    void ShowConfig() override { ++shown; }
    std::vector<int> enabled;
    int shown = 0;
};

class MQTabFixture : public MQReaderFixture {
  protected:
    void SetUp() override {
        MQReaderFixture::SetUp();
        SetMainFrameSink(&m_texts);
    }
    void TearDown() override {
        SetMainFrameSink(nullptr);
        MQReaderFixture::TearDown();
    }

    // A reader of the id on its own line, with the I/O and rules sides, connected and current.
    struct MQLineUnderTest {
        std::unique_ptr<portavia::sim::ModuleSim> sim;
        std::unique_ptr<portavia::sim::ModuleIoSim> io;
        std::unique_ptr<portavia::sim::ModuleRulesSim> rules;
        CDeviceRecord* record = nullptr;
    };
    MQLineUnderTest AddLine(MQLine line, uint16_t id, int moduleType = 2) {
        MQLineUnderTest l;
        l.sim = MakeLine(line, id);
        l.io = std::make_unique<portavia::sim::ModuleIoSim>(*l.sim);
        l.rules = std::make_unique<portavia::sim::ModuleRulesSim>(*l.sim);
        SetModuleParam(*l.sim, id, 110, MQIdentity(moduleType == 3 ? 'P' : 'S', '8', 'E'));
        if (moduleType == 3) {
            SetModuleParam(*l.sim, id, 132, '1'); // a Quillet Pass identifies 1:N from the factory
        }
        l.record = AddReader(*l.sim, line, id);
        l.record->nDeviceType = moduleType;
        return l;
    }
    // Parameter 110: the module type letter ('S' Quillet Smart, 'P' Quillet Pass), the version
    // character (the firmware byte the ISO format needs at '8' or above) and the sensor letter
    // ('B' FC, 'C' OP, 'E' other, 'F' TC).
    static int32_t MQIdentity(char type, char version, char sensor) {
        return static_cast<int32_t>(uint32_t(uint8_t(type)) << 24 | uint32_t('1') << 16 |
                                    uint32_t(uint8_t(version)) << 8 | uint32_t(uint8_t(sensor)));
    }
    static bool Connect(CDeviceRecord* record) { return ConnectInSession(record) == kConnectOk; }

    // Commands the simulator received, in order, of the kinds given (all when empty).
    static std::vector<uint8_t> MQCommands(portavia::sim::ModuleSim& sim, std::vector<uint8_t> kinds = {}) {
        std::vector<uint8_t> seen;
        for (const auto& r : sim.Requests()) {
            if (kinds.empty() || std::find(kinds.begin(), kinds.end(), r.command) != kinds.end()) {
                seen.push_back(r.command);
            }
        }
        return seen;
    }
    static int MQCount(portavia::sim::ModuleSim& sim, uint8_t command) {
        return static_cast<int>(MQCommands(sim, {command}).size());
    }
    static int SaveCount(portavia::sim::ModuleSim& sim, uint16_t id) {
        return sim.With([&](auto&, auto&) { return sim.Find(id)->saveCount; });
    }
    static void RefuseNth(portavia::sim::ModuleSim& sim, uint8_t command, int n) {
        sim.With([&](auto&, auto& faults) {
            faults.refuseNth[command] = n;
            faults.refuseSeen[command] = 0;
        });
    }
    static void StopRefusing(portavia::sim::ModuleSim& sim) {
        sim.With([&](auto&, auto& faults) {
            faults.refuseNth.clear();
            faults.refuseSeen.clear();
        });
    }

    MQStatusTexts m_texts;
};

} // namespace devconfigtest
