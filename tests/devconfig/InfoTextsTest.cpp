// The group-box texts of the information view on a terminal whose system-information block is laid
// out as the terminal sends it: the version text where the connection reads the version number.
#include "DevConfigTestSupport.h"

#include "core/StringTable.h"
#include "devconfig/TalonisInfo.h"
#include "tests/common/SessionHelpers.h"

using namespace devconfigtest;

namespace {

class InfoTextsTest : public DevConfigFixture {};

TEST_F(InfoTextsTest, FirmwareTextAndNumberComeFromTheSameField) {
    TerminalSimulator sim{registrytest::SimConfigWithSdkKeys()};
    const uint16_t port = sim.listenTcp();
    sim.addTerminal(3);
    std::vector<uint8_t> info(kSysInfoBlockSize, 0);
    std::memcpy(info.data() + kSysInfoModelOffset, "TQ-100", 6);
    std::memcpy(info.data() + 68, "B7", 2);
    std::memcpy(info.data() + 85, "2.105", 5); // byte 84 ends the build text's field
    sim.with(3, [&](portavia::sim::SimTerminal& t) { t.state<ConfigStore>().blocks[65] = info; });
    CDeviceRecord* record = Add(3, port);
    ASSERT_EQ(ConnectInSession(record), kConnectOk);
    EXPECT_EQ(g_DeviceMap.Lookup(3)->nFirmwareVersion, 2105);
    const TalonisInfoTexts texts = CurrentTalonisInfo();
    EXPECT_EQ(texts.firmware, QStringLiteral("2.105 B7"));
    EXPECT_EQ(texts.type, LoadString(253) + QStringLiteral(" TQ-100"));
    EXPECT_EQ(texts.wireless, 0);
}

} // namespace
