// Every setting of the access controller, written by "적용" of the controller view and read back by
// "다시 가져오기" from the simulated controller, in both operation modes: what was written is what
// the view shows again.
#include "devconfig/QlacInfo.h"

#include "DevConfigTestSupport.h"
#include "module/QlacSim.h"
#include "tests/common/SessionHelpers.h"

#include <sstream>
#include <string>

using namespace devconfigtest;

namespace {

using portavia::sim::QlacSim;

// The settings as text, field by field, of the doors, alarm relays and switches the mode uses (with two
// doors the first two general switches serve the second door).
std::string SettingsText(const QlacRelaySettings& r, const QlacSwitchSettings& s, int mode) {
    std::ostringstream out;
    for (int door = 0; door <= mode; ++door) {
        out << "door" << door + 1 << '=' << r.doorTime[size_t(door)] << ' ';
    }
    for (int alarm = mode; alarm < kQlacAlarmRelays; ++alarm) {
        for (int slot = 1; slot < kQlacAlarmSlots; ++slot) {
            const QlacAlarmSlot& a = r.alarm[size_t(alarm)][size_t(slot)];
            out << "alarm" << alarm << '/' << slot << '=' << a.enabled << ',' << a.onTime << ',' << a.offTime
                << ',' << a.repeat << ',' << int(a.stop) << ' ';
        }
    }
    for (int k = 0; k <= mode; ++k) {
        out << "status" << k << '=' << s.status[size_t(k)].relockTime << ','
            << int(s.status[size_t(k)].contact) << ',' << s.status[size_t(k)].heldOpenTime << ' ';
        out << "exit" << k << '=' << s.exit[size_t(k)].minTime << ',' << int(s.exit[size_t(k)].contact)
            << ' ';
    }
    for (int k = 2 * mode; k < 4; ++k) {
        out << "general" << k << '=' << int(s.general[size_t(k)].function) << ','
            << s.general[size_t(k)].minTime << ',' << int(s.general[size_t(k)].contact) << ' ';
    }
    return out.str();
}

class QlacRoundTrip : public DevConfigFixture {
  protected:
    void SetUp() override {
        DevConfigFixture::SetUp();
        m_sim->With([](auto& s, auto&) {
            s.relayCount = 5;
            s.baud = 115200;
            return 0;
        });
        g_SelectedNodeKind = 2;
        CDeviceRecord record;
        record.nKeyID = 30;
        record.nDeviceID = 30;
        record.nProtocol = kFamilyQLACon;
        record.nDeviceType = 6;
        record.nCommType = kLinkTcp;
        record.nIPAddr = inet_addr("127.0.0.1");
        record.nIPPort = m_sim->Port();
        record.strBaudrate = QStringLiteral("115200");
        record.bNew = 1;
        ASSERT_EQ(InsertLocalDevice(&record), 1);
        RegisterDeviceRecord(&record);
        ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(30)), kConnectOk);
    }

    std::unique_ptr<QlacSim> m_sim = QlacSim::Create();
    CQlacInfoLogic m_view;
};

TEST_F(QlacRoundTrip, EverySettingWrittenReadsBackInBothModes) {
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode == 0 ? "one door" : "two doors");
        m_view.Refresh();
        m_view.OnModeChanged(mode);
        // Distinct values in every field; disabled events hold nothing but their stop flag.
        QlacRelaySettings relay;
        relay.doorTime = {3000 + mode, 4500 + mode};
        for (int alarm = 0; alarm < kQlacAlarmRelays; ++alarm) {
            for (int slot = 1; slot < kQlacAlarmSlots; ++slot) {
                QlacAlarmSlot& a = relay.alarm[size_t(alarm)][size_t(slot)];
                a.stop = uint8_t((slot + alarm + mode) % 3 == 0);
                if ((slot + alarm) % 2 == 0) {
                    a.enabled = 1;
                    a.onTime = 100 * slot + alarm + mode;
                    a.offTime = 200 * slot + alarm;
                    a.repeat = uint16_t(slot + alarm);
                }
            }
        }
        QlacSwitchSettings switches;
        for (int k = 0; k < 2; ++k) {
            switches.status[size_t(k)].relockTime = 60000 + k + mode;
            switches.status[size_t(k)].contact = uint8_t(1 - k);
            switches.status[size_t(k)].heldOpenTime = 1500 + k;
            switches.exit[size_t(k)].minTime = 250 + k + mode;
            switches.exit[size_t(k)].contact = uint8_t(k);
        }
        for (int k = 0; k < 4; ++k) {
            switches.general[size_t(k)].function = uint8_t(k + 2);
            switches.general[size_t(k)].minTime = 700 + k + mode;
            switches.general[size_t(k)].contact = uint8_t(k % 2);
        }
        CQLAConConfig* config = m_view.Config();
        ASSERT_NE(config, nullptr);
        ASSERT_TRUE(m_view.Relay().Refresh(m_view.Context()));
        ASSERT_TRUE(m_view.Switch().Refresh(m_view.Context()));
        m_view.Relay().Working() = relay; // every field edited on the page
        m_view.Switch().Working() = switches;
        ASSERT_EQ(m_view.OnApply(), 1);

        // Another run of the program: nothing cached, everything read from the controller.
        StoreRelaySettings(*config, QlacRelaySettings{});
        StoreSwitchSettings(*config, QlacSwitchSettings{});
        m_view.OnReload();
        ASSERT_EQ(m_view.Config()->nOpMode, mode);
        EXPECT_EQ(
            SettingsText(CachedRelaySettings(*m_view.Config()), CachedSwitchSettings(*m_view.Config()), mode),
            SettingsText(relay, switches, mode));
    }
}

} // namespace
