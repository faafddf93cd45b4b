// The Mifare site-key run over simulated terminals whose Mifare configuration comes whole, cut short
// or too long: the device keeps every byte but the secondary-key word, or is left as it was with its
// line telling the read's failure.
#include "cards/SiteKeyDevices.h"
#include "tests/devconfig/DevConfigTestSupport.h"

#include "core/StringTable.h"
#include "frame/CommandOutcome.h"

using namespace devconfigtest;

namespace {

struct Row {
    const char* name;
    std::optional<size_t> replySize; // device 2's Mifare configuration answer (none: whole)
    bool written;                    // device 2 takes the keys and the word
};

void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

class SiteKeyRun : public DevConfigFixture, public ::testing::WithParamInterface<Row> {
  protected:
    void SetUp() override {
        DevConfigFixture::SetUp();
        m_port = m_sim.listenTcp();
        for (uint32_t id : {1u, 2u, 3u}) {
            Add(id, m_port, kFamilyTalonis, 8);
            Connected(m_sim, m_port, id, "TQM-100");
            m_sim.with(id, [&](portavia::sim::SimTerminal& t) {
                t.state<portavia::sim::MifareStore>().configuration = Configuration(id);
            });
        }
    }
    // Every byte set, the card-layout words included, and the secondary-key word 0.
    static std::vector<uint8_t> Configuration(uint32_t id) {
        std::vector<uint8_t> config(128);
        for (size_t i = 0; i < config.size(); ++i) {
            config[i] = uint8_t(0x20 + id + i);
        }
        std::fill_n(config.begin() + 16, 4, 0);
        return config;
    }
    portavia::sim::MifareStore Mifare(uint32_t id) {
        return m_sim.with(
            id, [](portavia::sim::SimTerminal& t) { return t.state<portavia::sim::MifareStore>(); });
    }

    TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
};

TEST_P(SiteKeyRun, AMifareConfigurationNotReadWholeIsNotWrittenAndItsLineSaysWhy) {
    const Row& row = GetParam();
    m_sim.with(2, [&](portavia::sim::SimTerminal& t) {
        t.state<portavia::sim::MifareStore>().configurationReplySize = row.replySize;
    });
    const auto keysBefore = Mifare(2).keys;
    CMifareSiteKeyLogic logic;
    QStringList shown;
    logic.hooks.showResults = [&](const QString& text) { shown << text; };
    logic.m_strNew = logic.m_strConfirm = QStringLiteral("4660");
    logic.m_bUseSecondary = true;
    logic.m_strSecondary = logic.m_strSecondaryConfirm = QStringLiteral("22136");

    EXPECT_EQ(logic.OnOK(), row.written);
    ASSERT_EQ(logic.Results().size(), 3u);
    EXPECT_EQ(logic.Results()[0].kind, TargetLine::Written);
    const auto m = Mifare(2);
    if (row.written) {
        EXPECT_EQ(logic.Results()[1].kind, TargetLine::Written);
        auto expected = Configuration(2);
        expected[16] = 1;
        EXPECT_EQ(m.configuration, expected) << "every byte but the secondary-key word as it was";
    } else {
        EXPECT_EQ(logic.Results()[1].kind, TargetLine::Aborted);
        EXPECT_FALSE(logic.Results()[1].detail.isEmpty()) << "the read's failure";
        EXPECT_EQ(m.configuration, Configuration(2)) << "nothing written";
        EXPECT_EQ(m.keys, keysBefore) << "no key changed on a device whose configuration was not read";
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0].count(LoadString(4509)), 1)
            << shown[0].toStdString(); // "쓰기 성공": device 1 only
    }
}

const Row kRows[] = {
    {"ReadWhole", std::nullopt, true},
    {"CutShort", 20, false},
    {"TooLong", 200, false},
};

INSTANTIATE_TEST_SUITE_P(WholeReads, SiteKeyRun, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
