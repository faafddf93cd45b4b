// The configuration forms' calls on the current device after it was connected: terminals 61 and 62
// share one simulated RS-485 line, 61 is current (clicked in the tree), and a device walk's worker
// has since asked 62 on that line in a background session of its own. The worker's session put back
// the current-device fields, not the device ID the line's handle carries: each call of a form must
// reach 61, never 62. So must each write of "apply to others" to 61 when the worker asks 62 between
// two of its steps.
#include "DevConfigTestSupport.h"

#include "core/app/DeviceSession.h"
#include "devconfig/BlacklistEntries.h"
#include "devconfig/SetupForm.h"
#include "transport/Transports.h"
#include "tests/common/SessionHelpers.h"

#include <functional>
#include <thread>

using namespace devconfigtest;

namespace {

// The scripted answers, with the next box opening a gap for another thread first.
struct GapAtBoxPrompter : CScriptedPrompter {
    std::function<void()> atMessage;
    int Message(const QString& text, const QString& caption, unsigned style) override {
        if (atMessage) {
            const std::function<void()> gap = std::move(atMessage);
            atMessage = nullptr;
            gap();
        }
        return CScriptedPrompter::Message(text, caption, style);
    }
};

size_t FramesTo(const TerminalSimulator& sim, uint32_t id) {
    size_t n = 0;
    for (const auto& f : sim.frames()) {
        n += f.header.terminalId == id ? 1 : 0;
    }
    return n;
}

class CurrentDeviceCallsTest : public DevConfigFixture {
  protected:
    void SetUp() override {
        DevConfigFixture::SetUp();
        SetSerialPortPath("COM5", m_sim.openPty());
        for (uint32_t id : {61u, 62u}) {
            m_sim.addTerminal(id);
            CDeviceRecord* record = Add(id, 0);
            record->nCommType = kLinkSerial;
            record->strComPort = QStringLiteral("COM5");
            record->nComPortNo = 4;
            record->strBaudrate = QStringLiteral("115200");
        }
    }
    void TearDown() override {
        InSession([&] { theApp.CloseDeviceHandle(g_DeviceMap.Lookup(61)); });
        ClearSerialPortPaths();
        DevConfigFixture::TearDown();
    }
    // What a walk's worker does on the line: 62 connected in a background session.
    static void WalkWorkerAsks62() {
        std::thread([] {
            CDeviceSession session(CDeviceSession::Background);
            CQuietConnect quiet;
            EXPECT_EQ(ConnectInSession(g_DeviceMap.Lookup(62)), kConnectOk);
        }).join();
    }
    TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
};

TEST_F(CurrentDeviceCallsTest, ReachTheCurrentDeviceAfterAWorkerAskedAnotherOnItsLine) {
    struct Case {
        const char* name;
        std::function<bool()> call;
    };
    CSetupForm setup;
    const Case cases[] = {
        {"relay test", [&] { return setup.RelayTest(1) == 1; }},
        {"blacklist read",
         [] {
             std::vector<TQBlacklistEntry> entries(16);
             int count = 0;
             return CurrentTerminalBlacklist().read(&count, entries.data(), int(entries.size())) == 0;
         }},
        {"blacklist clear", [] { return CurrentTerminalBlacklist().removeAll() == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(61)), kConnectOk);
        WalkWorkerAsks62();
        InSession([&] {
            ASSERT_EQ(theApp.m_nCurrentRecordID, 61u) << "the worker's session put the current device back";
        });
        m_sim.clearFrames();
        EXPECT_TRUE(c.call());
        EXPECT_GT(FramesTo(m_sim, 61), 0u);
        EXPECT_EQ(FramesTo(m_sim, 62), 0u) << "the call went to the device the worker asked";
    }
}

// "Apply to others" from terminal 12 (TCP) to 61: 61 refuses its first two writes, and while the
// retry question waits the worker asks 62 on the line. The retried write reaches 61, not 62, and
// terminal 12 is current again afterwards.
TEST_F(CurrentDeviceCallsTest, ApplyToOthersWritesItsTargetAfterAWorkerAskedAnotherOnItsLine) {
    const uint16_t port = m_sim.listenTcp();
    Connected(m_sim, port, 12);
    CSetupForm setup;
    ASSERT_EQ(setup.Form().Refresh(), 1);
    ChooseDevices({61});
    m_sim.with(61, [](portavia::sim::SimTerminal& t) { t.state<ConfigStore>().refuseNextWrites = 2; });
    GapAtBoxPrompter gap;
    gap.onUnexpected = m_prompter.onUnexpected;
    CScopedPrompter scope(&gap);
    gap.atMessage = WalkWorkerAsks62;
    gap.AnswerMessage(IDRETRY); // the second failure's question
    m_sim.clearFrames();
    EXPECT_EQ(setup.Form().OnApplyToOthers(), 1);
    EXPECT_TRUE(gap.Exhausted());
    ASSERT_EQ(setup.Form().Results().size(), 1u);
    EXPECT_EQ(setup.Form().Results()[0].kind, TargetLine::Written);
    EXPECT_TRUE(Commands(m_sim, 62, {kCmdWriteConfig}).empty()) << "61's write went to 62";
    const ConfigStore held = StoreOf(m_sim, 61);
    ASSERT_EQ(held.blocks.count(TQ_CONFIG_IO), 1u);
    const std::vector<uint8_t>& io = setup.Form().WorkingBlock(kSetupIo);
    EXPECT_TRUE(std::equal(io.begin(), io.end(), held.blocks.at(TQ_CONFIG_IO).begin()));
    InSession([&] { EXPECT_EQ(theApp.m_Connection->nDeviceID, 12u); });
}

} // namespace
