// A terminal form disabled by the terminal's firmware, type or RS-485 role says why in its status line;
// the next terminal that may use it clears the line.
#include "DevConfigTestSupport.h"

#include "core/StringTable.h"
#include "devconfig/AuthLimitForm.h"
#include "devconfig/BlacklistForm.h"
#include "devconfig/BlockModel.h"
#include "devconfig/IoForm.h"

using namespace devconfigtest;

namespace {

class FormStatusLineTest : public DevConfigFixture {
  protected:
    void SetUp() override {
        DevConfigFixture::SetUp();
        m_port = m_sim.listenTcp();
    }
    void Terminal(uint32_t id, int firmware, int type, uint32_t role) {
        CDeviceRecord* r = Connected(m_sim, m_port, id, "TQM-100");
        r->nFirmwareVersion = firmware;
        r->nDeviceType = type;
        std::vector<uint8_t> serial(32, 0);
        WriteBlockField(serial.data(), 20, 4, role);
        SetBlock(m_sim, id, 18, serial);
    }
    TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
};

TEST_F(FormStatusLineTest, DisabledFormsNameTheirReason) {
    struct Case {
        int firmware;
        int type;
        uint32_t role;
        int blacklist, authLimit, io; // the reasons (0: the form applies)
    };
    const Case cases[] = {
        {1410, 8, 1, kFormTerminalBlacklistText, 0, 0},
        {1420, 7, 1, kFormTerminalBlacklistText, 0, 0},
        {1300, 8, 1, kFormTerminalBlacklistText, kFormFirmwareAbove130Text, kFormFirmwareAbove130Text},
        {1420, 8, 2, 0, 0, kFormSlaveTerminalText},
        {1420, 8, 1, 0, 0, 0},
    };
    const auto text = [](int id) { return id != 0 ? LoadString(id) : QString(); };
    ASSERT_FALSE(text(kFormTerminalBlacklistText).isEmpty());
    CBlacklistForm blacklist;
    CAuthLimitForm authLimit;
    CIoForm io;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firmware * 100 + c.type * 10 + static_cast<int>(c.role));
        Terminal(1, c.firmware, c.type, c.role);
        // Every refresh reads the terminal anew, as a visit after another terminal does.
        FindTalonisConfig(1)->bAuthLimitLoaded.Clear();
        EXPECT_EQ(blacklist.Refresh(), c.blacklist == 0 ? 1 : 0);
        EXPECT_EQ(blacklist.StatusLine(), text(c.blacklist));
        EXPECT_EQ(authLimit.Form().Refresh(), c.authLimit == 0 ? 1 : 0);
        EXPECT_EQ(authLimit.Form().StatusLine(), text(c.authLimit));
        EXPECT_EQ(io.Form().Refresh(), 1); // shown, also when it may not be edited
        EXPECT_EQ(io.Form().StatusLine(), text(c.io));
    }
}

} // namespace
