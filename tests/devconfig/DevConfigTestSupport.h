// Shared set-up of the configuration form tests: the registry fixture's data folder, maps, prompter
// and status recorder, an administrator with every right, and simulated terminals over TCP that are
// current and connected as a click in the device tree leaves them.
#pragma once

#include "tests/frame/RegistryTestSupport.h"

#include "core/ConfigCaches.h"
#include "devconfig/BlockModel.h"
#include "devconfig/ConfigForm.h"
#include "frame/DeviceRegistry.h"
#include "frame/DeviceTree.h"
#include "core/StringTable.h"
#include "tests/common/RawDb.h"
#include "tests/common/StatusRecorder.h"
#include "tests/common/SessionHelpers.h"

#include <cstring>
#include <vector>
#include <utility>
#include <string>

namespace devconfigtest {

// The status pop-up as the user sees it: every show and every hide in order. Installed in place of
// the fixture's recorder for the scope of a test.
class VisibleStatus : public StatusRecorder {
  public:
    VisibleStatus() { SetMainFrameSink(this); }
    ~VisibleStatus() { SetMainFrameSink(nullptr); }
    void ShowStatusMessageById(int stringId, int milliseconds) override {
        StatusRecorder::ShowStatusMessageById(stringId, milliseconds);
        m_shown = LoadString(stringId);
    }
    void ShowStatusMessage(const QString& text, int milliseconds) override {
        StatusRecorder::ShowStatusMessage(text, milliseconds);
        m_shown = text;
    }
    void HidePopups() override { m_shown.clear(); }
    // What the pop-up shows now (empty: hidden).
    QString Showing() const { return m_shown; }

  private:
    QString m_shown;
};

using portavia::sim::ConfigStore;
using portavia::sim::TerminalSimulator;

constexpr uint16_t kCmdDisable = 6;
constexpr uint16_t kCmdEnable = 7;
constexpr uint16_t kCmdReadConfig = 48;
constexpr uint16_t kCmdWriteConfig = 49;

// The page's own copy of the 4-byte field at an offset of the reader's block (its unapplied edits
// included), from the form's area that holds it.
inline uint32_t PageField(CConfigForm& form, int offset) {
    for (size_t i = 0; i < form.Plan().areas.size(); ++i) {
        const ConfigArea& area = form.Plan().areas[i];
        if (offset >= area.offset && offset + 4 <= area.offset + area.size) {
            return static_cast<uint32_t>(
                ReadBlockField(form.Working(static_cast<int>(i)), offset - area.offset, 4, false));
        }
    }
    ADD_FAILURE() << "no area of the page holds offset " << offset;
    return 0;
}

class DevConfigFixture : public registrytest::RegistryFixture {
  protected:
    void SetUp() override {
        RegistryFixture::SetUp();
        theApp.m_nManageAuthority = 0x7FFFFFFF;
        g_SelectedNodeKind = 3;
        g_DeviceWalkActive = 0;
        DevConfigHooks() = {};
    }
    void TearDown() override {
        DevConfigHooks() = {};
        theApp.m_nManageAuthority = 0;
        g_SelectedNodeKind = 0;
        RegistryFixture::TearDown();
    }

    CDeviceRecord* Add(uint32_t id, uint16_t port, int family = kFamilyTalonis, int type = 7) {
        CDeviceRecord record;
        record.nKeyID = static_cast<int>(id);
        record.nDeviceID = id;
        record.strName = QStringLiteral("term%1").arg(id);
        record.nProtocol = family;
        record.nCommType = kLinkTcp;
        record.nIPAddr = inet_addr("127.0.0.1");
        record.nIPPort = port;
        record.nDeviceType = type;
        RegisterDeviceRecord(&record);
        return g_DeviceMap.Lookup(static_cast<int>(id));
    }
    // A terminal of the simulator with a model text, made current and connected.
    CDeviceRecord* Connected(TerminalSimulator& sim, uint16_t port, uint32_t id,
                             const char* model = "TQ-200") {
        if (sim.terminal(id) == nullptr) {
            sim.addTerminal(id);
            std::vector<uint8_t> info(kSysInfoBlockSize, 0);
            std::memcpy(info.data() + kSysInfoModelOffset, model, std::strlen(model));
            std::memcpy(info.data() + 68, "B12", 3);
            std::memcpy(info.data() + kSysInfoFirmwareOffset, "1.40", 4);
            sim.with(id, [&](portavia::sim::SimTerminal& t) { t.state<ConfigStore>().blocks[65] = info; });
        }
        CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(id));
        if (record == nullptr) {
            record = Add(id, port);
        }
        EXPECT_EQ(ConnectInSession(record), kConnectOk);
        return record;
    }
    static ConfigStore StoreOf(TerminalSimulator& sim, uint32_t id) {
        return sim.with(id, [](portavia::sim::SimTerminal& t) { return t.state<ConfigStore>(); });
    }
    static void SetBlock(TerminalSimulator& sim, uint32_t id, uint16_t type, std::vector<uint8_t> bytes) {
        sim.with(id, [&](portavia::sim::SimTerminal& t) {
            t.state<ConfigStore>().blocks[type] = std::move(bytes);
        });
    }
    static void RefuseWrite(TerminalSimulator& sim, uint32_t id, uint16_t type) {
        sim.with(id,
                 [&](portavia::sim::SimTerminal& t) { t.state<ConfigStore>().refuseWriteOf.insert(type); });
    }
    // Commands of one terminal, in order, of the kinds given.
    static std::vector<uint16_t> Commands(const TerminalSimulator& sim, uint32_t id,
                                          std::vector<uint16_t> kinds) {
        std::vector<uint16_t> seen;
        for (const auto& f : sim.frames()) {
            if (f.header.terminalId == id &&
                std::find(kinds.begin(), kinds.end(), f.header.command) != kinds.end()) {
                seen.push_back(f.header.command);
            }
        }
        return seen;
    }
    // Block types the terminal was asked to read, in order.
    static std::vector<int> ReadTypes(const TerminalSimulator& sim, uint32_t id) {
        std::vector<int> types;
        for (const auto& f : sim.frames()) {
            if (f.header.terminalId == id && f.header.command == kCmdReadConfig) {
                types.push_back(f.header.param);
            }
        }
        return types;
    }
    // The two door names of a device as tb_localdevice holds them, "name 1/name 2".
    std::string StoredNames(uint32_t id) {
        RawDb db(LocalPath(), false);
        const auto rows =
            db.Rows("SELECT strDoor1Name || '/' || strDoor2Name FROM tb_localdevice WHERE nDeviceID=" +
                    std::to_string(id));
        return rows.empty() ? std::string() : rows[0][0];
    }
    // Selects the devices for "apply to others" and answers the device choice with OK.
    void ChooseDevices(std::vector<uint32_t> ids) {
        DevConfigHooks().selectDevices = [ids] {
            g_DeviceMap.ForEach([&](int, CDeviceRecord& r) {
                r.bSelected = std::find(ids.begin(), ids.end(), r.nDeviceID) != ids.end() ? 1 : 0;
            });
            return 1;
        };
        DevConfigHooks().showResults = [this](const QString& text) { m_results << text; };
    }

    QStringList m_results;
};

// Rows {name, page, way, edit} for every page, every way, with no edit and with one edit, named
// "<page>_<way>" and "<page>_<way>_edit".
template <class Row, class Page, class Way, size_t P, size_t W>
std::vector<Row> EveryPageWayAndEdit(const std::pair<const char*, Page> (&pages)[P],
                                     const std::pair<const char*, Way> (&ways)[W]) {
    std::vector<Row> rows;
    for (const auto& [pageName, page] : pages) {
        for (const auto& [wayName, way] : ways) {
            for (const bool edit : {false, true}) {
                rows.push_back(
                    {std::string(pageName) + "_" + wayName + (edit ? "_edit" : ""), page, way, edit});
            }
        }
    }
    return rows;
}

} // namespace devconfigtest
