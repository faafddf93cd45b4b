// A page that read device A and then failed to read device B, by every kind of page and every way a
// read fails: refused, silent, given up at its question, or a block longer than the read takes. What
// the page shows of B then was never read from B, whatever the page keeps on screen: "적용" and "다른
// 장치에 적용" are refused with 4511 in the page's status line, and B (and A) are left as they were.
#include "tests/devconfig/MQTabTestSupport.h"

#include "devconfig/BlockModel.h"
#include "devconfig/FunctionKeyForm.h"
#include "devconfig/MQLed.h"
#include "devconfig/MQSmartCard.h"
#include "devconfig/MQSystem.h"
#include "devconfig/SetupForm.h"
#include "devconfig/WiegandForm.h"
#include "terminal/TerminalConfig.h"
#include "tests/common/SessionHelpers.h"

using namespace devconfigtest;

namespace {

constexpr uint32_t kA = 1;
constexpr uint32_t kB = 2;

QString ReadFailedText(uint32_t id) {
    return QString::asprintf(LoadString(4511).toUtf8().constData(), id);
}

// How B's read fails.
enum class Failure { Refused, Silent, Ignored, OverLong };

// What both tables check once B's read failed: the page says so and takes no write of any kind.
void ExpectNothingWritten(CConfigForm& form, const std::function<std::vector<std::string>()>& written,
                          const std::function<void(std::vector<uint32_t>)>& choose, StatusRecorder& status) {
    EXPECT_TRUE(form.ReadFailed());
    EXPECT_EQ(form.StatusLine(), ReadFailedText(kB)) << "the page's status line does not say why";
    status.ids.clear();
    EXPECT_EQ(form.OnApply(), 0);
    EXPECT_EQ(std::count(status.ids.begin(), status.ids.end(), 4509), 0) << "\"적용\" said it wrote";
    choose({kA, kB});
    EXPECT_EQ(form.OnApplyToOthers(), 0);
    EXPECT_EQ(written(), std::vector<std::string>{}) << "a device was written with what was never read";
}

// ---- Terminal pages: a disabled page, a read retried and asked about, the function keys. ----

enum class TerminalPage { Setup, Wiegand, FunctionKeys };

struct TerminalCase {
    const char* name;
    TerminalPage page;
    Failure failure;
};

class TerminalPageAfterFailedRead : public DevConfigFixture,
                                    public ::testing::WithParamInterface<TerminalCase> {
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
    // Each terminal's blocks of the pages, distinct by terminal.
    void Terminal(uint32_t id) {
        CDeviceRecord* record = Connected(m_sim, m_port, id);
        record->nFirmwareVersion = 1310;
        const auto fill = static_cast<uint8_t>(0x10 * id);
        for (uint16_t type : {1, 2, 3}) {
            SetBlock(m_sim, id, type, std::vector<uint8_t>(ConfigBlockSize(type), uint8_t(fill + type)));
        }
        std::vector<uint8_t> wiegand(kTQWiegandConfigSize, 0);
        WriteBlockField(wiegand.data(), 8, 4, 1);
        WriteBlockField(wiegand.data(), 12, 4, 26 + id);
        SetBlock(m_sim, id, 66, wiegand);
        std::vector<uint8_t> opMode(kOpModeBlockSize, 0);
        WriteBlockField(opMode.data(), 12, 4, 1072);
        SetBlock(m_sim, id, 48, opMode);
        std::vector<uint8_t> keys(kTnaEventBlockSize, 0);
        keys[0] = 1;
        std::memcpy(keys.data() + 64, "IN", 2);
        SetBlock(m_sim, id, 49, keys);
        // The fixed key 7 and the F1 schedule 44, the rest of the block the terminal's own.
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
    void Fail(Failure failure) {
        switch (failure) {
        case Failure::Refused:
        case Failure::Ignored:
            m_sim.with(kB, [](portavia::sim::SimTerminal& t) { t.replyCodeFor[kCmdReadConfig] = 101; });
            if (failure == Failure::Ignored) {
                m_prompter.AnswerMessage(IDIGNORE);
            }
            break;
        case Failure::Silent:
            m_sim.with(kB, [](portavia::sim::SimTerminal& t) { t.silentFor.insert(kCmdReadConfig); });
            break;
        case Failure::OverLong:
            // The schedules' block longer than the page reads; the key block reads as usual.
            SetBlock(m_sim, kB, 50, std::vector<uint8_t>(kTnaEventExBlockSize + 6000, uint8_t(0x20)));
            break;
        }
    }
    void Heal() {
        m_sim.with(kB, [](portavia::sim::SimTerminal& t) {
            t.replyCodeFor.clear();
            t.silentFor.clear();
        });
    }
    // The blocks written to either terminal, as "<id>:<type>".
    std::vector<std::string> Written() {
        std::vector<std::string> written;
        for (uint32_t id : {kA, kB}) {
            for (const auto& [type, bytes] : StoreOf(m_sim, id).writes) {
                written.push_back(std::to_string(id) + ":" + std::to_string(type));
            }
        }
        return written;
    }

    TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
    StatusRecorder m_status;
    CSetupForm m_setup;
    CWiegandForm m_wiegand;
    CFunctionKeyForm m_keys;
};

TEST_P(TerminalPageAfterFailedRead, TakesNoWriteUntilAReadSucceeds) {
    Terminal(kA);
    Terminal(kB);
    ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(int(kA))), kConnectOk);
    ASSERT_EQ(Form().Refresh(), 1);
    const std::map<uint16_t, std::vector<uint8_t>> blocksOfB = StoreOf(m_sim, kB).blocks;

    ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(int(kB))), kConnectOk);
    Fail(GetParam().failure);
    EXPECT_EQ(Form().Refresh(), 0);
    ExpectNothingWritten(
        Form(), [&] { return Written(); }, [&](std::vector<uint32_t> ids) { ChooseDevices(std::move(ids)); },
        m_status);
    if (GetParam().failure != Failure::OverLong) {
        EXPECT_EQ(StoreOf(m_sim, kB).blocks, blocksOfB);
    }

    // Once B answers, the next read on the same link succeeds and "적용" writes B's own blocks.
    Heal();
    if (GetParam().failure == Failure::OverLong) {
        SetBlock(m_sim, kB, 50, blocksOfB.at(50));
    }
    ASSERT_EQ(Form().OnReadAgain(), 1) << "the link is out of step after the failed read";
    EXPECT_FALSE(Form().ReadFailed());
    EXPECT_EQ(Form().OnApply(), 1);
    EXPECT_EQ(StoreOf(m_sim, kB).blocks, blocksOfB) << "B's own blocks came back changed";
}

INSTANTIATE_TEST_SUITE_P(
    Pages, TerminalPageAfterFailedRead,
    ::testing::Values(TerminalCase{"setup_refused", TerminalPage::Setup, Failure::Refused},
                      TerminalCase{"setup_silent", TerminalPage::Setup, Failure::Silent},
                      TerminalCase{"wiegand_ignored", TerminalPage::Wiegand, Failure::Ignored},
                      TerminalCase{"keys_refused", TerminalPage::FunctionKeys, Failure::Refused},
                      TerminalCase{"keys_schedules_overlong", TerminalPage::FunctionKeys, Failure::OverLong}),
    [](const ::testing::TestParamInfo<TerminalCase>& info) { return info.param.name; });

// ---- Module-reader tabs: one that keeps its controls, one that shows its values, one that asks. ----

enum class ReaderTab { System, Led, SmartCard };

struct ReaderCase {
    const char* name;
    ReaderTab tab;
    Failure failure;
};

constexpr uint8_t kReadParam = 3;
constexpr uint8_t kLedEventList = 76;
constexpr uint8_t kGetCardLayout = 172;
// What a tab writes: parameters, the save, the I/O word, smart-card mode, LED events, card layout.
const std::vector<uint8_t> kReaderWrites = {1, 2, 198, 162, 74, 173};

class ReaderTabAfterFailedRead : public MQTabFixture, public ::testing::WithParamInterface<ReaderCase> {
  protected:
    CConfigForm& Form() {
        switch (GetParam().tab) {
        case ReaderTab::System:
            return m_system.Form();
        case ReaderTab::Led:
            return m_led.Form();
        case ReaderTab::SmartCard:
            return m_cards.Form();
        }
        return m_system.Form();
    }
    void Fail(portavia::sim::ModuleSim& sim, Failure failure) {
        switch (failure) {
        case Failure::Refused:
        case Failure::Ignored:
        case Failure::OverLong:
            RefuseNth(sim,
                      GetParam().tab == ReaderTab::System ? kReadParam
                      : GetParam().tab == ReaderTab::Led  ? kLedEventList
                                                          : kGetCardLayout,
                      1);
            if (failure == Failure::Ignored) {
                m_prompter.AnswerMessage(IDIGNORE);
            }
            break;
        case Failure::Silent:
            sim.With([](auto&, auto& faults) { faults.silent = true; });
            break;
        }
    }
    static int Writes(portavia::sim::ModuleSim& sim) {
        return static_cast<int>(MQCommands(sim, kReaderWrites).size());
    }

    CMQSystemTab m_system;
    CMQLedTab m_led;
    CMQSmartCardTab m_cards;
};

TEST_P(ReaderTabAfterFailedRead, TakesNoWriteUntilAReadSucceeds) {
    auto a = AddLine(MQLine::Tcp, uint16_t(kA));
    auto b = AddLine(MQLine::Tcp, uint16_t(kB));
    // Reader B's Wiegand input, output and value 34/3/77, its smart-card mode 2.
    b.io->With(uint16_t(kB), [](portavia::sim::SimIoState& s) { s.ioWord = 3 | 77 << 8 | 34 << 16; });
    b.rules->With([](auto& r) { r.State(uint16_t(kB)).smartCardMode = 2; });
    ASSERT_TRUE(Connect(a.record));
    ASSERT_EQ(Form().Refresh(), 1);
    const auto ioWordOfB = b.io->With(uint16_t(kB), [](portavia::sim::SimIoState& s) { return s.ioWord; });
    const auto paramsOfB = b.sim->With([&](auto&, auto&) { return b.sim->Find(uint16_t(kB))->params; });

    ASSERT_TRUE(Connect(b.record));
    a.sim->ClearRequests();
    b.sim->ClearRequests();
    Fail(*b.sim, GetParam().failure);
    EXPECT_EQ(Form().Refresh(), 0);
    b.sim->With([](auto&, auto& faults) { faults.silent = false; });
    ExpectNothingWritten(
        Form(),
        [&] {
            std::vector<std::string> written;
            if (Writes(*a.sim) > 0) {
                written.push_back("A");
            }
            if (Writes(*b.sim) > 0) {
                written.push_back("B");
            }
            return written;
        },
        [&](std::vector<uint32_t> ids) { ChooseDevices(std::move(ids)); }, m_texts);
    EXPECT_EQ(b.io->With(uint16_t(kB), [](portavia::sim::SimIoState& s) { return s.ioWord; }), ioWordOfB);
    EXPECT_EQ(b.rules->With([](auto& r) { return r.State(uint16_t(kB)).smartCardMode; }), 2);
    EXPECT_EQ(b.sim->With([&](auto&, auto&) { return b.sim->Find(uint16_t(kB))->params; }), paramsOfB);

    // A read that succeeds lets the tab write again.
    StopRefusing(*b.sim);
    ASSERT_EQ(Form().Refresh(), 1);
    EXPECT_FALSE(Form().ReadFailed());
    EXPECT_TRUE(Form().StatusLine().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Tabs, ReaderTabAfterFailedRead,
                         ::testing::Values(ReaderCase{"system_refused", ReaderTab::System, Failure::Refused},
                                           ReaderCase{"system_silent", ReaderTab::System, Failure::Silent},
                                           ReaderCase{"led_refused", ReaderTab::Led, Failure::Refused},
                                           ReaderCase{"smartcard_ignored", ReaderTab::SmartCard,
                                                      Failure::Ignored}),
                         [](const ::testing::TestParamInfo<ReaderCase>& info) { return info.param.name; });

} // namespace
