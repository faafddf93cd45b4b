// The reader's system tab against the module simulator: the eleven parameters and the operation
// mode read into the cache, a write in one multi call or (rate changed) parameter by parameter with
// the record rewritten and the link moved to the new rate, the FC sensor's sensitivity kept, the
// Wiegand options kept, the firmware condition and the defaults.
#include "tests/devconfig/MQTabTestSupport.h"

#include "devconfig/MQSystem.h"
#include "tests/common/SessionHelpers.h"

using namespace devconfigtest;
using portavia::sim::ModuleSim;

namespace {

constexpr uint8_t kSysWriteParam = 1;
constexpr uint8_t kSysSave = 2;
constexpr uint8_t kSysSetWiegandIo = 198;
constexpr uint8_t kSysSetAltValue = 196;
constexpr uint8_t kSysSetSmartCardMode = 162;

class MQSystemTest : public MQTabFixture, public ::testing::WithParamInterface<MQLine> {
  protected:
    static void SetParams(ModuleSim& sim, uint16_t id, std::map<int, int32_t> values) {
        for (const auto& [param, value] : values) {
            SetModuleParam(sim, id, param, value);
        }
    }
    static int32_t Param(ModuleSim& sim, uint16_t id, int param) {
        return sim.With([&](auto&, auto&) { return sim.Find(id)->params.at(param); });
    }
    static void SetIoWord(portavia::sim::ModuleIoSim& io, uint16_t id, int input, int output, int value) {
        io.With(id, [&](portavia::sim::SimIoState& s) { s.ioWord = output | value << 8 | input << 16; });
    }
    // The ids of the parameters written, in order.
    static std::vector<int> WrittenParams(ModuleSim& sim) {
        std::vector<int> ids;
        for (const auto& r : sim.Requests()) {
            if (r.command == kSysWriteParam) {
                ids.push_back(r.flag);
            }
        }
        return ids;
    }
};

TEST_P(MQSystemTest, ReadsTheParametersAndTheOperationModeIntoTheCache) {
    auto a = AddLine(GetParam(), 3);
    SetParams(*a.sim, 3,
              {{98, '5'},
               {102, 'C'},
               {129, '2'},
               {132, '1'},
               {136, '3'},
               {128, '4'},
               {147, '6'},
               {113, '5'},
               {150, '1'},
               {152, '1'}});
    a.rules->With([](auto& r) { r.State(3).smartCardMode = 2; });
    ASSERT_TRUE(Connect(a.record));
    CMQSystemTab tab;
    ASSERT_EQ(tab.Refresh(), 1);
    const MQSystemSelections& s = g_MQReaderConfigCache.FindById(3)->sysParams;
    EXPECT_EQ(s.nScanWait, 5);
    EXPECT_EQ(s.nSecurity, 6);
    EXPECT_EQ(s.nImageQuality, 2);
    EXPECT_EQ(s.nParam132, 1);
    EXPECT_EQ(s.nAuthTimeout, 3);
    EXPECT_EQ(s.nSensitivity, 4);
    EXPECT_EQ(s.nFastIdentify, 6);
    EXPECT_EQ(s.nBaudIndex, 4);
    EXPECT_EQ(s.nLastBaudIndex, 4);
    EXPECT_EQ(s.nIsoValue, 1);
    EXPECT_EQ(s.nFakeFinger, 1);
    // A Quillet Smart takes the ID input from its smart-card mode: with 132 set, "Both".
    EXPECT_EQ(s.nOperationMode, 2);
    EXPECT_EQ(tab.IsoText(), QStringLiteral("사용"));

    // Operation modes from the ID input and parameter 132, on a Quillet Pass (Wiegand input mode).
    auto p = AddLine(GetParam(), 4, 3);
    struct Case {
        int input, p132, mode;
    };
    for (const Case& c : {Case{34, '0', 0}, Case{34, '1', 2}, Case{0, '1', 1}, Case{0, '0', 3}}) {
        SetIoWord(*p.io, 4, c.input, 2, 0);
        SetModuleParam(*p.sim, 4, 132, c.p132);
        g_MQReaderConfigCache.FindById(4)->bSysParamLoaded.Clear();
        ASSERT_TRUE(Connect(p.record));
        CMQSystemTab pass;
        ASSERT_EQ(pass.Refresh(), 1);
        EXPECT_EQ(pass.Selections().nOperationMode, c.mode) << c.input << "/" << char(c.p132);
    }
    // A security code out of the table is kept as read.
    SetModuleParam(*p.sim, 4, 102, 'Z');
    g_MQReaderConfigCache.FindById(4)->bSysParamLoaded.Clear();
    ASSERT_TRUE(Connect(p.record)); // the link's parameter cache goes
    CMQSystemTab pass;
    ASSERT_EQ(pass.Refresh(), 1);
    EXPECT_EQ(pass.Selections().nSecurity, MQUnknownChoice('Z'));
}

TEST_P(MQSystemTest, FirmwareBelowEightLeavesTheIsoParametersAlone) {
    auto a = AddLine(GetParam(), 5);
    SetModuleParam(*a.sim, 5, 110, MQIdentity('S', '7', 'E'));
    SetParams(*a.sim, 5, {{150, '1'}, {152, '1'}, {113, '5'}});
    ASSERT_TRUE(Connect(a.record));
    CMQSystemTab tab;
    ASSERT_EQ(tab.Refresh(), 1);
    EXPECT_FALSE(tab.FirmwareHasIso());
    EXPECT_EQ(tab.IsoText(), QStringLiteral("지원되지않음"));
    EXPECT_EQ(tab.Selections().nIsoValue, -1);
    EXPECT_EQ(tab.Selections().nFakeFinger, -1);
    // Nothing is written to them either.
    a.sim->ClearRequests();
    ASSERT_EQ(tab.OnApply(), 1);
    const auto written = WrittenParams(*a.sim);
    EXPECT_EQ(
        std::count(written.begin(), written.end(), 150) + std::count(written.begin(), written.end(), 152), 0);
    EXPECT_EQ(Param(*a.sim, 5, 152), '1');
}

TEST_P(MQSystemTest, AnApplyWithoutRateChangeWritesOneListThenSavesAndKeepsTheWiegandOptions) {
    auto a = AddLine(GetParam(), 6);
    SetParams(*a.sim, 6, {{98, '1'}, {113, '5'}, {132, '1'}, {145, '0'}});
    SetIoWord(*a.io, 6, 34, 2, 0);
    // Fail ID 4321 sent on failure, parity inverted.
    a.io->With(6, [](portavia::sim::SimIoState& s) {
        s.options = 3;
        s.altValues[255] = 4321;
    });
    ASSERT_TRUE(Connect(a.record));
    CMQSystemTab tab;
    ASSERT_EQ(tab.Refresh(), 1);
    tab.Selections().nScanWait = 12;
    tab.OnSelectionChange();
    EXPECT_EQ(g_MQReaderConfigCache.FindById(6)->sysParams.nScanWait, 1)
        << "a change stays in the tab: the cache holds what the reader holds";
    a.sim->ClearRequests();
    const CDeviceRecord before = *a.record;
    ASSERT_EQ(tab.OnApply(), 1);

    EXPECT_EQ(Param(*a.sim, 6, 98), '0' + 12);
    EXPECT_EQ(Param(*a.sim, 6, 145), '1') << "parameter 145 is always written as '1'";
    EXPECT_EQ(Param(*a.sim, 6, 113), '5');
    const auto commands =
        MQCommands(*a.sim, {kSysWriteParam, kSysSetWiegandIo, kSysSetSmartCardMode, kSysSave});
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.front(), kSysWriteParam);
    EXPECT_EQ(commands.back(), kSysSave);
    const auto io = std::find(commands.begin(), commands.end(), kSysSetWiegandIo);
    ASSERT_NE(io, commands.end());
    EXPECT_EQ(std::count(io, commands.end(), kSysWriteParam), 0)
        << "the list goes in one call before the rest";
    EXPECT_EQ(SaveCount(*a.sim, 6), 1);
    EXPECT_EQ(a.record->strBaudrate, before.strBaudrate);
    // The options the I/O write cleared are set again, the fail ID with them.
    EXPECT_EQ(a.io->With(6, [](portavia::sim::SimIoState& s) { return s.options; }), 3);
    EXPECT_EQ(a.io->With(6, [](portavia::sim::SimIoState& s) { return s.altValues.at(255); }), 4321);
    EXPECT_GE(MQCount(*a.sim, kSysSetAltValue), 1);
    EXPECT_EQ(m_texts.Last(), QStringLiteral("쓰기 성공"));
    // The system tab does not refresh after apply: the flag stays and nothing is read.
    EXPECT_EQ(g_MQReaderConfigCache.FindById(6)->bSysParamLoaded, 1);
}

TEST_P(MQSystemTest, AnFCSensorKeepsItsSensitivity) {
    auto a = AddLine(GetParam(), 7);
    SetModuleParam(*a.sim, 7, 110, MQIdentity('P', '8', 'B'));
    SetParams(*a.sim, 7, {{128, '3'}, {113, '5'}});
    ASSERT_TRUE(Connect(a.record));
    CMQSystemTab tab;
    ASSERT_EQ(tab.Refresh(), 1);
    EXPECT_TRUE(tab.SensorIsFC());
    EXPECT_EQ(tab.Selections().nSensitivity, -1);
    tab.Selections().nSensitivity = 7;
    tab.OnSelectionChange();
    ASSERT_EQ(tab.OnApply(), 1);
    EXPECT_EQ(Param(*a.sim, 7, 128), '3');
}

TEST_P(MQSystemTest, DefaultsFollowTheModuleTypeAndWriteNothing) {
    struct Case {
        int moduleType, mode, p132;
    };
    uint16_t id = 8;
    for (const Case& c : {Case{3, 1, 1}, Case{2, 0, 0}}) {
        auto a = AddLine(GetParam(), id, c.moduleType);
        SetModuleParam(*a.sim, id, 113, '1');
        ASSERT_TRUE(Connect(a.record));
        CMQSystemTab tab;
        ASSERT_EQ(tab.Refresh(), 1);
        a.sim->ClearRequests();
        ASSERT_EQ(tab.OnDefaults(), 1);
        const MQSystemSelections& s = tab.Selections();
        EXPECT_EQ(s.nOperationMode, c.mode);
        EXPECT_EQ(s.nParam132, c.p132);
        EXPECT_EQ(s.nScanWait, 10);
        EXPECT_EQ(s.nSecurity, 10);
        EXPECT_EQ(s.nImageQuality, 1);
        EXPECT_EQ(s.nAuthTimeout, 0);
        EXPECT_EQ(s.nSensitivity, 7);
        EXPECT_EQ(s.nFastIdentify, 6);
        EXPECT_EQ(s.nBaudIndex, 4);
        EXPECT_EQ(s.nLastBaudIndex, 0) << "the reader still runs at 9600";
        EXPECT_EQ(s.nFakeFinger, 0);
        EXPECT_EQ(MQCount(*a.sim, kSysWriteParam) + MQCount(*a.sim, kSysSave), 0);
        ++id;
    }
}

TEST_P(MQSystemTest, NoOperationModeIsWrittenBackAsRead) {
    auto a = AddLine(GetParam(), 10, 3);
    SetParams(*a.sim, 10, {{132, '0'}, {113, '5'}});
    SetIoWord(*a.io, 10, 0, 3, 8);
    ASSERT_TRUE(Connect(a.record));
    CMQSystemTab tab;
    ASSERT_EQ(tab.Refresh(), 1);
    EXPECT_EQ(tab.Selections().nOperationMode, 3);
    ASSERT_EQ(tab.OnApply(), 1);
    EXPECT_EQ(Param(*a.sim, 10, 132), '0');
    EXPECT_EQ(a.io->With(10, [](portavia::sim::SimIoState& s) { return s.ioWord; }), 3 | 8 << 8);
}

// Apply to others prepares the values against each target: a target known to run at the chosen rate
// gets the list in one call; a target whose rate is not known takes the rate path, so its stored
// connection follows; each written target reads its parameters again next time.
TEST_P(MQSystemTest, ApplyToOthersPreparesTheValuesForEachTarget) {
    auto a = AddLine(GetParam(), 12);
    auto known = AddLine(GetParam(), 13);
    auto unknown = AddLine(GetParam(), 14);
    for (uint16_t id : {12, 13, 14}) {
        ModuleSim& sim = id == 12 ? *a.sim : id == 13 ? *known.sim : *unknown.sim;
        SetParams(sim, id, {{113, '5'}, {98, '1'}});
    }
    // Reader 14 runs at another rate than the one chosen: each target is read before it is written,
    // and a value it holds already is not sent again.
    SetParams(*unknown.sim, 14, {{113, '4'}});
    // Reader 13 keeps a value byte beside its Wiegand output, which the tab does not offer.
    known.io->With(13, [](portavia::sim::SimIoState& s) { s.ioWord = 34 << 16 | 6 << 8 | 2; });
    ASSERT_TRUE(Connect(known.record));
    CMQSystemTab first;
    ASSERT_EQ(first.Refresh(), 1); // reader 13's rate is known from now on
    ASSERT_TRUE(Connect(a.record));
    CMQSystemTab tab;
    ASSERT_EQ(tab.Refresh(), 1);
    tab.Selections().nScanWait = 9;
    tab.OnSelectionChange();
    known.sim->ClearRequests();
    unknown.sim->ClearRequests();
    ChooseDevices({13, 14});
    ASSERT_EQ(tab.OnApplyToOthers(), 1);

    EXPECT_EQ(Param(*known.sim, 13, 98), '9');
    EXPECT_EQ(Param(*unknown.sim, 14, 98), '9');
    EXPECT_EQ(SaveCount(*known.sim, 13), 1);
    EXPECT_EQ(known.io->With(13, [](portavia::sim::SimIoState& s) { return s.ioWord; }),
              34 << 16 | 6 << 8 | 2)
        << "the Wiegand output's value byte is the target's";
    EXPECT_EQ(SaveCount(*unknown.sim, 14), 1);
    const auto knownWrites = WrittenParams(*known.sim);
    ASSERT_FALSE(knownWrites.empty());
    EXPECT_NE(knownWrites.back(), 113) << "same rate: the rate goes inside the list";
    EXPECT_EQ(WrittenParams(*unknown.sim).back(), 113) << "rate path: the rate last";
    EXPECT_EQ(unknown.record->strBaudrate, QStringLiteral("115200"));
    EXPECT_EQ(g_MQReaderConfigCache.FindById(13)->bSysParamLoaded, 0);
    EXPECT_EQ(g_MQReaderConfigCache.FindById(14)->bSysParamLoaded, 0);
    EXPECT_EQ(CurrentDeviceId(), 12u);
    EXPECT_TRUE(m_results.isEmpty()) << "every target written";
}

INSTANTIATE_TEST_SUITE_P(Lines, MQSystemTest, ::testing::Values(MQLine::Tcp, MQLine::Pty),
                         [](const auto& info) { return std::string(MQLineName(info.param)); });

// The rate change, on a pseudo-terminal whose reader moves to the new rate after its save.
TEST_F(MQTabFixture, ARateChangeWritesEachParameterThenTheRateAndMovesTheLink) {
    auto sim = ModuleSim::CreatePty(9600, false);
    sim->AddModule(11);
    sim->SetBaudFollowsParam(true);
    portavia::sim::ModuleIoSim io(*sim);
    portavia::sim::ModuleRulesSim rules(*sim);
    SetModuleParam(*sim, 11, 110, MQIdentity('S', '8', 'E'));
    SetModuleParam(*sim, 11, 113, '1');
    SetModuleParam(*sim, 11, 98, '2');
    CDeviceRecord* record = AddReader(*sim, MQLine::Pty, 11);
    record->strBaudrate = QStringLiteral("9600");
    ASSERT_EQ(InsertLocalDevice(record), 1);
    ASSERT_TRUE(Connect(record));
    CMQSystemTab tab;
    ASSERT_EQ(tab.Refresh(), 1);
    EXPECT_EQ(tab.Selections().nBaudIndex, 0);
    tab.Selections().nBaudIndex = 4; // "115200*"
    tab.Selections().nScanWait = 3;
    tab.OnSelectionChange();
    sim->ClearRequests();
    ASSERT_EQ(tab.OnApply(), 1);

    // Every parameter but the rate one by one, the Wiegand input, then the rate, then the save.
    std::vector<int> written;
    std::vector<uint8_t> order;
    for (const auto& r : sim->Requests()) {
        if (r.command == kSysWriteParam) {
            written.push_back(r.flag);
        }
        order.push_back(r.command);
    }
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back(), 113);
    EXPECT_EQ(std::count(written.begin(), written.end(), 113), 1);
    const auto io113 = std::find(order.begin(), order.end(), kSysSetWiegandIo);
    ASSERT_NE(io113, order.end());
    EXPECT_LT(std::count(order.begin(), io113, kSysWriteParam), static_cast<long>(written.size()));
    EXPECT_EQ(sim->With([](auto& m, auto&) { return m.front().saved.at(113); }), '5');
    EXPECT_EQ(sim->With([](auto& m, auto&) { return m.front().saved.at(98); }), '3');

    // The record, the stored row and the connection hold 115200; the reader answers at that rate.
    EXPECT_EQ(record->strBaudrate, QStringLiteral("115200"));
    InSession([&] { EXPECT_STREQ(theApp.m_Connection->szBaudrate, "115200"); });
    EXPECT_EQ(sim->Baud(), 115200);
    EXPECT_EQ(g_MQReaderConfigCache.FindById(11)->sysParams.nLastBaudIndex, 4);
    int value = 0;
    EXPECT_EQ(MQ_GetSysParameter(111, &value), 0) << "the link runs at the reader's new rate";
    EXPECT_EQ(RawDb(LocalPath()).Value("SELECT strBaudrate FROM tb_localdevice WHERE nDeviceID = 11"),
              "115200");
}

} // namespace
