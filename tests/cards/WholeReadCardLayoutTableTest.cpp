// The card layout sent to Mifare terminals and readers goes over each device's Mifare configuration
// as read whole from it at write time: an answer of another size writes nothing, tells no success
// and says why; a write that lands leaves the store holding what the device now holds, so its pages
// do not go on from the configuration they read before. Each row beside its control.
#include "cards/CardLayoutDevices.h"
#include "core/ConfigStore.h"
#include "core/StringTable.h"
#include "devconfig/ParamForm.h"
#include "devconfig/QL2ParamForm.h"
#include "tests/devconfig/QL2ReaderSupport.h"

#include <optional>

// A named namespace keeps these names apart from the other files of the unity unit.
namespace cardlayoutwholereads {

using namespace devconfigtest;

struct LayoutRow {
    const char* name;
    uint32_t device;                 // 8: a terminal of model 8; 6: a Quillet Plus reader of model 17
    std::optional<size_t> replySize; // the device's answer to the configuration read (none: whole)
    bool pageFirst;                  // the reader's parameter page read its configuration first
};

void PrintTo(const LayoutRow& row, std::ostream* os) {
    *os << row.name;
}

class CardLayoutWholeReads : public ql2test::ReaderFixture, public ::testing::WithParamInterface<LayoutRow> {
  protected:
    void SetUp() override {
        ql2test::ReaderFixture::SetUp();
        m_prompter.onUnexpected = [](const QString&) {};
        Registry(); // readers 5 (16), 6 and 7 (17), terminal 8 (8); reader 5 current
        std::vector<uint8_t> info(kSysInfoBlockSize, 0);
        std::memcpy(info.data() + kSysInfoModelOffset, "TQM-100", 7);
        std::memcpy(info.data() + kSysInfoFirmwareOffset, "1.42", 4); // its parameter page reads the words
        m_sim.with(8, [&](portavia::sim::SimTerminal& t) { t.state<ConfigStore>().blocks[65] = info; });
        for (uint32_t id : {6u, 8u}) {
            m_sim.with(id, [&](portavia::sim::SimTerminal& t) {
                t.state<portavia::sim::MifareStore>().configuration = Configuration(id);
            });
        }
        m_hooks.selectDevices = [this] {
            g_DeviceMap.ForEach(
                [&](int, CDeviceRecord& r) { r.bSelected = r.nDeviceID == GetParam().device ? 1 : 0; });
            return 1;
        };
        m_hooks.showResults = [this](const QString& text) { m_shown << text; };
    }
    // Every byte of the configuration set, the layout words included.
    static std::vector<uint8_t> Configuration(uint32_t id) {
        std::vector<uint8_t> config(kMifareConfigurationSize);
        for (size_t i = 0; i < config.size(); ++i) {
            config[i] = uint8_t(0x30 + id + 3 * i);
        }
        return config;
    }
    std::vector<uint8_t> Config(uint32_t id) {
        return m_sim.with(id, [](portavia::sim::SimTerminal& t) {
            return t.state<portavia::sim::MifareStore>().configuration;
        });
    }
    // The store's copy of the device's configuration, when it counts it as read.
    std::optional<std::vector<uint8_t>> StoreCopy(uint32_t id) {
        if (id == 8) {
            const CTalonisConfig* e = FindTalonisConfig(id);
            if (e == nullptr || e->bMifareLoaded == 0) {
                return std::nullopt;
            }
            return std::vector<uint8_t>(e->extra.begin(), e->extra.begin() + kMifareConfigurationSize);
        }
        const CQL2Config* e = FindQL2Config(id);
        if (e == nullptr || e->bMifareLoaded == 0) {
            return std::nullopt;
        }
        return std::vector<uint8_t>(e->extra.begin(), e->extra.begin() + kMifareConfigurationSize);
    }

    CardLayoutLoopHooks m_hooks;
    QStringList m_shown;
};

TEST_P(CardLayoutWholeReads, TheLayoutGoesOverTheConfigurationReadWhole) {
    const LayoutRow& row = GetParam();
    if (row.pageFirst) {
        Connect(row.device);
        if (row.device == 8) {
            g_SelectedNodeKind = 3;
            CParamForm page;
            ASSERT_EQ(page.Form().Refresh(), 1);
        } else {
            CQL2ParamForm page;
            ASSERT_EQ(page.Form().Refresh(), 1);
        }
        ASSERT_EQ(StoreCopy(row.device), Config(row.device));
        g_SelectedNodeKind = 9;
        Connect(5);
    }
    m_sim.with(row.device, [&](portavia::sim::SimTerminal& t) {
        t.state<portavia::sim::MifareStore>().configurationReplySize = row.replySize;
    });
    const std::vector<uint8_t> before = Config(row.device);
    const TerminalLayout layout{8, 2, 302, {12, 40, 0, 0}};
    std::vector<TargetLine> lines;
    m_status.texts.clear();
    const int result = ApplyTerminalLayoutToDevices(layout, m_hooks, &lines);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(CurrentDeviceId(), 5u) << "the device current before is current again";
    if (!row.replySize) {
        EXPECT_EQ(result, 1);
        EXPECT_EQ(lines[0].kind, TargetLine::Written);
        std::vector<uint8_t> expected = before;
        PutTerminalLayout(expected.data(), layout);
        EXPECT_EQ(Config(row.device), expected) << "the device lost bytes it held";
        // The store counts the configuration as read only with what the device holds now.
        const auto copy = StoreCopy(row.device);
        if (copy) {
            EXPECT_EQ(*copy, Config(row.device)) << "the store kept the configuration from before the write";
        }
        return;
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Config(row.device), before) << "a configuration not read whole was written back";
    EXPECT_EQ(lines[0].kind, TargetLine::Aborted);
    EXPECT_FALSE(lines[0].detail.isEmpty()) << "the read's failure";
    const QString readFailed = QString::asprintf(LoadString(4511).toUtf8().constData(), row.device);
    EXPECT_NE(std::find(m_status.texts.begin(), m_status.texts.end(), readFailed), m_status.texts.end())
        << "the status line does not say that the read failed";
    ASSERT_EQ(m_shown.size(), 1);
    EXPECT_FALSE(m_shown[0].contains(LoadString(4509))) << m_shown[0].toStdString();
}

const LayoutRow kRows[] = {
    {"TerminalConfigurationWhole", 8, std::nullopt, false}, {"TerminalConfigurationTooLong", 8, 200, false},
    {"ReaderConfigurationWhole", 6, std::nullopt, false},   {"ReaderConfigurationTooLong", 6, 200, false},
    {"ReaderPageThenLayout", 6, std::nullopt, true},        {"TerminalPageThenLayout", 8, std::nullopt, true},
};

INSTANTIATE_TEST_SUITE_P(WholeReads, CardLayoutWholeReads, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<LayoutRow>& info) {
                             return std::string(info.param.name);
                         });

} // namespace cardlayoutwholereads
