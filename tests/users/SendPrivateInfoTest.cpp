/*
 * Sends a user's private information over loopback TCP to a simulated terminal and checks the
 * 136-byte record the terminal then holds. Simulator and SDK take the same placeholder keys. SetUp
 * initialises the SDK and sets its keys before it opens the socket into theApp's handle, then
 * enters user 9 on the terminal. TearDown resets that handle under a device session before the
 * simulator stops.
 */
#include "tests/users/CodeTablesTestSupport.h"

#include "cipher/KeyConfig.h"
#include "core/app/PortaviaApp.h"
#include "portavia_sdk.h"
#include "terminal/TerminalSimulator.h"
#include "terminal/TerminalUserStore.h"
#include "users/UserCodesAndPhotos.h"
#include "users/UserData.h"

#include <cstring>

namespace {

using portavia::sim::SimTerminal;
using portavia::sim::TerminalSimulator;
using portavia::sim::UserStore;

portavia::sim::SimulatorConfig SimConfig() {
    const SdkKeys keys = PlaceholderSdkKeys();
    portavia::sim::SimulatorConfig config;
    std::memcpy(config.keys.packetPassPhrase.data(), keys.packetPassPhrase, 32);
    std::memcpy(config.keys.lanPassPhrase.data(), keys.lanPassPhrase, 32);
    std::memcpy(config.keys.derivationBlock.data(), keys.derivationBlock, 32);
    std::memcpy(config.keys.builtInKey.data(), keys.builtInKey, 32);
    return config;
}

class SendPrivateInfoTest : public CodeTablesTest {
  protected:
    void SetUp() override {
        CodeTablesTest::SetUp();
        TQ_InitSDK();
        SetSdkKeys(PlaceholderSdkKeys());
        m_sim.addTerminal(1);
        const CDeviceSession session; // the terminal made current as a command does
        ASSERT_EQ(TQ_OpenSocket("127.0.0.1", m_sim.listenTcp(), &theApp.m_hSdk.Get()), 0);
        TQ_SetTalonisID(theApp.m_hSdk, 1);
        // The terminal keeps private information only for users it holds.
        m_sim.with(1, [](SimTerminal& t) {
            // Indexing the map is enough to create user 9 when it is not there yet.
            t.state<UserStore>().users[9];
            return 0;
        });
    }
    void TearDown() override {
        TQ_InitSDK();
        {
            const CDeviceSession session;
            theApp.m_hSdk = -1;
        }
        m_sim.stop();
        CodeTablesTest::TearDown();
    }
    // Copies the record out while the simulator's state is held; when there is none, the caller's
    // array is left as it was.
    bool Stored(uint32_t id, std::array<uint8_t, 136>* record) {
        return m_sim.with(1, [&](SimTerminal& t) {
            auto& store = t.state<UserStore>();
            auto it = store.privateInfo.find(id);
            if (it == store.privateInfo.end()) {
                return false;
            }
            *record = it->second.record;
            return true;
        });
    }

    TerminalSimulator m_sim{SimConfig()};
    CUserCodesAndPhotos m_ops;
};

TEST_F(SendPrivateInfoTest, SendsDurationAloneAndNothingWhenSwitchedOff) {
    CUserData user;
    user.nUserID = 9;
    // Each of the 30 characters takes 3 bytes in UTF-8, 90 in all. The 64-byte field keeps 21
    // whole characters, 63 bytes, and a closing zero.
    user.strUserMessage = QString(30, QChar(0xD55C));
    user.nMsgDuration = 5;
    user.nCountPerDay = 3;
    EXPECT_EQ(m_ops.SendPrivateInfo(&user), 0);
    std::array<uint8_t, 136> record{};
    ASSERT_TRUE(Stored(9, &record));
    uint32_t duration = 0;
    uint32_t count = 0;
    std::memcpy(&duration, record.data() + 108, 4);
    std::memcpy(&count, record.data() + 112, 4);
    EXPECT_EQ(duration, 5u);
    // The user's daily count of 3 is not sent along with the duration.
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(record.data() + 37), 64),
              QString(21, QChar(0xD55C)).toUtf8() + QByteArray(1, '\0'));

    CUserData silent;
    silent.nUserID = 10;
    silent.bSendPrivateInfo = 0;
    const size_t frames = m_sim.frames().size();
    EXPECT_EQ(m_ops.SendPrivateInfo(&silent), 0);
    // An unchanged frame count shows that nothing was sent at all, not merely that nothing was
    // stored.
    EXPECT_EQ(m_sim.frames().size(), frames);
    EXPECT_FALSE(Stored(10, &record));
}

} // namespace
