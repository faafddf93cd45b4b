// A page writes only what it read from the device in this visit, part by part. Device A is read
// whole; device B's read has exactly one part refused (the module simulator's refusal knob on that
// part's command) or one block shorter than the page reads (terminal pages); then "적용" and "다른 장치에
// 적용" (to reader C, which holds what B holds) with no edit: B and C keep every value the simulator holds,
// and the page says 4511. A read of B that succeeds afterwards lets the page write again, and B still keeps
// its values. A control row refuses nothing.
#include "tests/devconfig/MQTabTestSupport.h"

#include "devconfig/BlockModel.h"
#include "devconfig/FunctionKeyForm.h"
#include "devconfig/MQIo.h"
#include "devconfig/MQSystem.h"
#include "devconfig/MQWiegand.h"
#include "devconfig/SetupForm.h"
#include "devconfig/WiegandForm.h"
#include "terminal/TerminalConfig.h"
#include "tests/common/SessionHelpers.h"

using namespace devconfigtest;
using portavia::sim::SimIoState;

namespace {

constexpr uint32_t kA = 1;
constexpr uint32_t kB = 2;
constexpr uint32_t kC = 3;

// Commands of the reads refused.
constexpr uint8_t kReadParams = 3;
constexpr uint8_t kGetInputFunction = 72;
constexpr uint8_t kGetOutputEvent = 75;
constexpr uint8_t kOutputEventList = 76;
constexpr uint8_t kGetCardMode = 168;
constexpr uint8_t kGetFormat = 193;
constexpr uint8_t kGetAltValue = 197;
constexpr uint8_t kGetIo = 199;

QString ReadFailedText(uint32_t id) {
    return QString::asprintf(LoadString(4511).toUtf8().constData(), id);
}

enum class Tab { Wiegand, Io, System };

struct PartCase {
    const char* name;
    Tab tab;
    uint8_t command; // 0: nothing refused
    int nth;         // the n-th request of the command in B's read is refused
    int answer;      // the answer to the read's own Abort/Retry/Ignore box (0: none asked)
};

// What a reader holds, as the simulator keeps it.
struct Held {
    int32_t ioWord = 0;
    int32_t options = 0;
    std::map<int, int32_t> altValues;
    int wiegandType = 0;
    int pulseWidth = 0;
    int pulseInterval = 0;
    std::array<int32_t, SimIoState::kInputs> inputFunction{};
    std::array<int32_t, SimIoState::kInputs> inputValue{};
    std::map<std::pair<int, int>, std::pair<int32_t, int32_t>> events;
    std::map<int, int32_t> params;
    int smartCardMode = 0;
    bool operator==(const Held&) const = default;
};

class PartReadTable : public MQTabFixture, public ::testing::WithParamInterface<PartCase> {
  protected:
    CConfigForm& Form() {
        switch (GetParam().tab) {
        case Tab::Wiegand:
            return m_wiegand.Form();
        case Tab::Io:
            return m_io.Form();
        case Tab::System:
            return m_system.Form();
        }
        return m_wiegand.Form();
    }
    int Refresh() { return Form().Refresh(); }

    // B's and C's values: none of them what a reader leaves the factory with, nor reader A's.
    static void PutValues(MQLineUnderTest& line, uint16_t id) {
        line.io->With(id, [](SimIoState& s) {
            s.ioWord = 34 << 16 | 8 << 8 | 3; // Wiegand input on, ABA output with 8 digits
            s.options = 3;                    // fail ID sent, parity bypass
            s.altValues[0] = 99;              // facility code
            s.altValues[255] = 4321;          // fail ID
            s.inputFunction[0] = 48;
            s.inputValue[0] = 500;
            s.inputFunction[1] = 64;
            s.inputValue[1] = 30;
            s.events[{0, 39}] = {39 | 2 << 8 | 5 << 16, 100 << 16 | 300};
            s.events[{1, 100}] = {100 | 1 << 8, 1000};
        });
        line.rules->With([id](auto& r) { r.State(id).smartCardMode = 1; });
        SetModuleParam(*line.sim, id, 136, '3');
        SetModuleParam(*line.sim, id, 147, '2');
    }
    static Held HeldBy(MQLineUnderTest& line, uint16_t id) {
        Held h = line.io->With(id, [](SimIoState& s) {
            Held held;
            held.ioWord = s.ioWord;
            held.options = s.options;
            held.altValues = s.altValues;
            held.wiegandType = s.wiegandType;
            held.pulseWidth = s.pulseWidth;
            held.pulseInterval = s.pulseInterval;
            held.inputFunction = s.inputFunction;
            held.inputValue = s.inputValue;
            held.events = s.events;
            return held;
        });
        h.params = line.sim->With([&](auto&, auto&) { return line.sim->Find(id)->params; });
        h.smartCardMode = line.rules->With([id](auto& r) { return r.State(id).smartCardMode; });
        return h;
    }

    CMQWiegandTab m_wiegand;
    CMQIoTab m_io;
    CMQSystemTab m_system;
};

TEST_P(PartReadTable, ApplyAndApplyToOthersKeepWhatWasNotRead) {
    const PartCase& row = GetParam();
    auto a = AddLine(MQLine::Tcp, uint16_t(kA));
    auto b = AddLine(MQLine::Tcp, uint16_t(kB));
    auto c = AddLine(MQLine::Tcp, uint16_t(kC));
    PutValues(b, uint16_t(kB));
    PutValues(c, uint16_t(kC));
    ASSERT_TRUE(Connect(a.record));
    ASSERT_EQ(Refresh(), 1) << "reader A is read whole";
    const Held heldByB = HeldBy(b, uint16_t(kB));
    const Held heldByC = HeldBy(c, uint16_t(kC));

    ASSERT_TRUE(Connect(b.record));
    if (row.command != 0) {
        RefuseNth(*b.sim, row.command, row.nth);
    }
    if (row.answer != 0) {
        m_prompter.AnswerMessage(row.answer);
    }
    const bool refused = row.command != 0;
    EXPECT_EQ(Refresh(), refused ? 0 : 1);
    EXPECT_EQ(Form().ReadFailed(), refused);
    EXPECT_EQ(Form().StatusLine(), refused ? ReadFailedText(kB) : QString());

    m_texts.Clear();
    EXPECT_EQ(Form().OnApply(), refused ? 0 : 1);
    EXPECT_EQ(m_texts.LastShown(), refused ? ReadFailedText(kB) : QStringLiteral("쓰기 성공"));
    EXPECT_EQ(HeldBy(b, uint16_t(kB)), heldByB) << "reader B lost values it holds";
    ChooseDevices({kC});
    Form().OnApplyToOthers();
    EXPECT_EQ(HeldBy(c, uint16_t(kC)), heldByC) << "reader C lost values it holds";
    EXPECT_EQ(HeldBy(b, uint16_t(kB)), heldByB);

    // The next visit reads B again, all of it, and only then writes.
    StopRefusing(*b.sim);
    ASSERT_TRUE(Connect(b.record));
    ASSERT_EQ(Refresh(), 1);
    EXPECT_FALSE(Form().ReadFailed());
    EXPECT_EQ(Form().OnApply(), 1);
    EXPECT_EQ(HeldBy(b, uint16_t(kB)), heldByB) << "reader B lost values after a read that succeeded";
}

INSTANTIATE_TEST_SUITE_P(
    Parts, PartReadTable,
    ::testing::Values(PartCase{"wiegand_nothing_refused", Tab::Wiegand, 0, 0, 0},
                      PartCase{"wiegand_io", Tab::Wiegand, kGetIo, 1, 0},
                      PartCase{"wiegand_format_ignored", Tab::Wiegand, kGetFormat, 1, IDIGNORE},
                      PartCase{"wiegand_fixed_value", Tab::Wiegand, kGetAltValue, 1, 0},
                      PartCase{"wiegand_options_io", Tab::Wiegand, kGetIo, 2, 0},
                      PartCase{"wiegand_option_word", Tab::Wiegand, kGetIo, 3, 0},
                      PartCase{"wiegand_fail_id", Tab::Wiegand, kGetAltValue, 2, 0},
                      PartCase{"io_nothing_refused", Tab::Io, 0, 0, 0},
                      PartCase{"io_input_0", Tab::Io, kGetInputFunction, 1, 0},
                      PartCase{"io_input_1", Tab::Io, kGetInputFunction, 2, 0},
                      PartCase{"io_output_0_list", Tab::Io, kOutputEventList, 1, 0},
                      PartCase{"io_output_1_list", Tab::Io, kOutputEventList, 2, 0},
                      PartCase{"io_output_event", Tab::Io, kGetOutputEvent, 1, 0},
                      PartCase{"system_nothing_refused", Tab::System, 0, 0, 0},
                      PartCase{"system_params", Tab::System, kReadParams, 1, 0},
                      PartCase{"system_wiegand_io", Tab::System, kGetIo, 1, 0},
                      PartCase{"system_smart_card_mode", Tab::System, kGetCardMode, 1, 0}),
    [](const ::testing::TestParamInfo<PartCase>& info) { return info.param.name; });

// ---- Terminal pages: each block of the page is a part; B has one block shorter than the page reads. ----

enum class TerminalPage { Setup, Wiegand, FunctionKeys };

struct BlockCase {
    const char* name;
    TerminalPage page;
    uint16_t shortType; // 0: every block whole
    int shortSize;
    int answer = 0; // the answer to the read's own Abort/Retry/Ignore box (0: none asked)
};

class TerminalPartReadTable : public DevConfigFixture, public ::testing::WithParamInterface<BlockCase> {
  protected:
    void SetUp() override {
        DevConfigFixture::SetUp();
        m_port = m_sim.listenTcp();
        SetMainFrameSink(&m_status);
    }
    void TearDown() override {
        SetMainFrameSink(nullptr);
        DevConfigFixture::TearDown();
    }
    // The blocks of the pages; fill tells terminals apart.
    void Terminal(uint32_t id, uint8_t fill) {
        CDeviceRecord* record = Connected(m_sim, m_port, id);
        record->nFirmwareVersion = 1310;
        for (uint16_t type : {1, 2, 3}) {
            SetBlock(m_sim, id, type, std::vector<uint8_t>(ConfigBlockSize(type), uint8_t(fill + type)));
        }
        std::vector<uint8_t> wiegand(kTQWiegandConfigSize, fill);
        WriteBlockField(wiegand.data(), 8, 4, 1);
        WriteBlockField(wiegand.data(), 12, 4, 26);
        SetBlock(m_sim, id, 66, wiegand);
        std::vector<uint8_t> keys(kTnaEventBlockSize, 0);
        keys[0] = 1;
        std::memcpy(keys.data() + 64, "IN", 2);
        keys[100] = fill;
        SetBlock(m_sim, id, 49, keys);
        std::vector<uint8_t> ex(kTnaEventExBlockSize, fill);
        WriteBlockField(ex.data(), 0, 4, 7);
        WriteBlockField(ex.data(), 8, 4, 44);
        SetBlock(m_sim, id, 50, ex);
    }
    CConfigForm& Form() {
        switch (GetParam().page) {
        case TerminalPage::Setup:
            return m_setup.Form();
        case TerminalPage::Wiegand:
            return m_wiegand.Form();
        case TerminalPage::FunctionKeys:
            return m_keys.Form();
        }
        return m_setup.Form();
    }
    std::map<uint16_t, std::vector<uint8_t>> Blocks(uint32_t id) { return StoreOf(m_sim, id).blocks; }

    TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
    StatusRecorder m_status;
    CSetupForm m_setup;
    CWiegandForm m_wiegand;
    CFunctionKeyForm m_keys;
};

TEST_P(TerminalPartReadTable, ApplyAndApplyToOthersKeepWhatWasNotRead) {
    const BlockCase& row = GetParam();
    Terminal(kA, 0x10);
    Terminal(kB, 0x40);
    Terminal(kC, 0x40);
    if (row.shortType != 0) {
        std::vector<uint8_t> block = Blocks(kB).at(row.shortType);
        block.resize(static_cast<size_t>(row.shortSize));
        SetBlock(m_sim, kB, row.shortType, block);
    }
    ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(int(kA))), kConnectOk);
    ASSERT_EQ(Form().Refresh(), 1) << "terminal A is read whole";
    const auto heldByB = Blocks(kB);
    const auto heldByC = Blocks(kC);

    ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(int(kB))), kConnectOk);
    if (row.answer != 0) {
        m_prompter.AnswerMessage(row.answer);
    }
    const bool refused = row.shortType != 0;
    EXPECT_EQ(Form().Refresh(), refused ? 0 : 1);
    EXPECT_EQ(Form().ReadFailed(), refused);
    EXPECT_EQ(Form().StatusLine(), refused ? ReadFailedText(kB) : QString());
    m_status.ids.clear();
    EXPECT_EQ(Form().OnApply(), refused ? 0 : 1);
    EXPECT_EQ(std::count(m_status.ids.begin(), m_status.ids.end(), 4509), refused ? 0 : 1);
    EXPECT_EQ(Blocks(kB), heldByB) << "terminal B lost what it holds";
    ChooseDevices({kC});
    Form().OnApplyToOthers();
    EXPECT_EQ(Blocks(kC), heldByC) << "terminal C lost what it holds";
    EXPECT_EQ(Blocks(kB), heldByB);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, TerminalPartReadTable,
    ::testing::Values(BlockCase{"setup_nothing_short", TerminalPage::Setup, 0, 0},
                      BlockCase{"setup_fingerprint_short", TerminalPage::Setup, 1, 8},
                      BlockCase{"setup_io_short", TerminalPage::Setup, 2, 8},
                      BlockCase{"setup_relay_short", TerminalPage::Setup, 3, 8},
                      BlockCase{"wiegand_nothing_short", TerminalPage::Wiegand, 0, 0},
                      BlockCase{"wiegand_short_ignored", TerminalPage::Wiegand, 66, 64, IDIGNORE},
                      BlockCase{"keys_nothing_short", TerminalPage::FunctionKeys, 0, 0},
                      BlockCase{"keys_short", TerminalPage::FunctionKeys, 49, 100},
                      BlockCase{"keys_schedules_short", TerminalPage::FunctionKeys, 50, 40}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return info.param.name; });

} // namespace
