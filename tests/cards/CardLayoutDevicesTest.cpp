// The card layout dialogs' device loops against simulated terminals and readers.
#include "cards/CardLayoutDevices.h"
#include "core/StringTable.h"
#include "module/ModuleSimRules.h"
#include "tests/devconfig/MQReaderSupport.h"

using namespace devconfigtest;

namespace {

class TerminalLayoutApplyTest : public DevConfigFixture {
  protected:
    void SetUp() override {
        DevConfigFixture::SetUp();
        m_port = m_sim.listenTcp();
        for (uint32_t id : {1u, 2u}) {
            Add(id, m_port, kFamilyTalonis, 8);
            Connected(m_sim, m_port, id, "TQM-100");
            std::vector<uint8_t> config(128, 0);
            config[4] = uint8_t(0x10 + id); // option word 1 stays as it was
            m_sim.with(id, [&](portavia::sim::SimTerminal& t) {
                t.state<portavia::sim::MifareStore>().configuration = config;
            });
        }
        m_hooks.selectDevices = [] {
            g_DeviceMap.ForEach([](int, CDeviceRecord& r) { r.bSelected = 1; });
            return 1;
        };
    }
    std::vector<uint8_t> Config(uint32_t id) {
        return m_sim.with(id, [](portavia::sim::SimTerminal& t) {
            return t.state<portavia::sim::MifareStore>().configuration;
        });
    }

    TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
    CardLayoutLoopHooks m_hooks;
};

TEST_F(TerminalLayoutApplyTest, ChosenTerminalsTakeTheLayoutWordsAndKeepTheRest) {
    ASSERT_EQ(kConnectOk, theApp.ConnectDevice(g_DeviceMap.Lookup(2)));
    const TerminalLayout layout{4, 2, 334, {8, 36, 0, 0}};
    std::vector<TargetLine> lines;
    EXPECT_EQ(1, ApplyTerminalLayoutToDevices(layout, m_hooks, &lines));
    for (uint32_t id : {1u, 2u}) {
        SCOPED_TRACE(id);
        const auto config = Config(id);
        EXPECT_EQ(layout, TerminalLayoutOf(config.data()));
        EXPECT_EQ(0x10 + id, config[4]);
    }
    ASSERT_EQ(2, int(lines.size()));
    EXPECT_EQ(2u, theApp.m_Connection.nDeviceID); // the remembered device is current again
}

TEST_F(TerminalLayoutApplyTest, NeitherARightlessAdministratorNorAnOversizedLayoutWrites) {
    theApp.m_nManageAuthority = 0x7FFFFFFF & ~32;
    EXPECT_EQ(0, ApplyTerminalLayoutToDevices({4, 2, 334, {8, 36, 0, 0}}, m_hooks));
    theApp.m_nManageAuthority = 0x7FFFFFFF;
    m_prompter.AnswerMessage(IDOK);
    EXPECT_EQ(0, ApplyTerminalLayoutToDevices({4, 2, 382, {8, 240, 0, 0}}, m_hooks));
    EXPECT_EQ(LoadString(kTerminalLayoutTooLargeId), m_prompter.Messages().value(0));
    EXPECT_EQ(TerminalLayout{}, TerminalLayoutOf(Config(1).data()));
}

class ReaderLayoutApplyTest : public MQReaderFixture {
  protected:
    void SetUp() override {
        MQReaderFixture::SetUp();
        theApp.m_nManageAuthority = 0x7FFFFFFF;
        m_line = MakeLine(MQLine::Tcp, 1);
        m_line->AddModule(2, true);
        m_rules = std::make_unique<portavia::sim::ModuleRulesSim>(*m_line);
        AddReader(*m_line, MQLine::Tcp, 1);
        AddReader(*m_line, MQLine::Tcp, 2);
        m_hooks.selectDevices = [] {
            g_DeviceMap.ForEach([](int, CDeviceRecord& r) { r.bSelected = 1; });
            return 1;
        };
        ReaderLayoutCacheWriter() = [this](uint32_t id, const ReaderLayoutBytes&) { m_cached.push_back(id); };
    }
    void TearDown() override {
        ReaderLayoutCacheWriter() = nullptr;
        MQReaderFixture::TearDown();
    }

    std::unique_ptr<portavia::sim::ModuleSim> m_line;
    std::unique_ptr<portavia::sim::ModuleRulesSim> m_rules;
    CardLayoutLoopHooks m_hooks;
    std::vector<uint32_t> m_cached;
};

TEST_F(ReaderLayoutApplyTest, AnIgnoredReaderKeepsItsCacheAndItsLineSaysSo) {
    // Reader 2 refuses layouts.
    m_line->SetHandler(173, [this](portavia::sim::ModuleContext& c) {
        std::vector<uint8_t> b;
        c.ReadRawBlock(size_t(c.request.size), b);
        if (c.module.id == 2) {
            c.Reply(0x6A);
            return;
        }
        m_rules->State(c.module.id).layout = {b[0], b[1], b[2], b[3], b[4], b[5], b[6]};
        c.Reply(0x61);
    });
    m_prompter.AnswerMessage(IDIGNORE);
    std::vector<TargetLine> lines;
    const ReaderLayoutBytes layout{0xFE, 0x00, 8, 9, 16, 40, 16, 0};
    EXPECT_EQ(1, ApplyReaderLayoutToDevices(layout, m_hooks, &lines));
    EXPECT_EQ((std::array<uint8_t, 7>{0xFE, 0x00, 8, 9, 16, 40, 16}),
              m_rules->With([](portavia::sim::ModuleRulesSim& r) { return r.State(1).layout; }));
    EXPECT_EQ(std::vector<uint32_t>{1}, m_cached);
    ASSERT_EQ(2, int(lines.size()));
    EXPECT_EQ(TargetLine::Written, lines[0].kind);
    EXPECT_EQ(TargetLine::Ignored, lines[1].kind);
}

} // namespace
