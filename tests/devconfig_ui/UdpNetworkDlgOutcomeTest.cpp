// The Quillet Plus network dialog says what its 새로 고침 and 저장 came to, against a simulated reader
// on the LAN UDP link that answers, then falls silent.
#include "tests/devconfig/DevConfigTestSupport.h"

#include "devconfig/ui/UdpNetworkDlg.h"
#include "lan/LanPeerSimulator.h"
#include "lan/LanSettings.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace devconfigtest;

namespace {

using portavia::sim::LanCipher;
using portavia::sim::LanDeviceConfig;
using portavia::sim::LanFaults;
using portavia::sim::LanPeerSimulator;

constexpr uint32_t kReaderId = 1234;

// Runs the LAN client against a simulated reader on loopback. Port and broadcast address are set
// before the UDP handle is opened, and the handle is what the dialog gets through SetTarget().
class UdpNetworkDlgOutcome : public DevConfigFixture {
  protected:
    void SetUp() override {
        DevConfigFixture::SetUp();
        const SdkKeys keys = PlaceholderSdkKeys();
        std::array<uint8_t, 32> phrase{};
        std::array<uint8_t, 32> block{};
        std::memcpy(phrase.data(), keys.lanPassPhrase, 32);
        std::memcpy(block.data(), keys.derivationBlock, 32);
        m_lan = std::make_unique<LanPeerSimulator>(LanCipher::derive(phrase, block));
        LanDeviceConfig reader;
        reader.terminalId = kReaderId;
        reader.address = "127.0.0.2";
        std::vector<uint8_t> config(0x3000, 0);
        const uint8_t fields[] = {0,   0,   0, 0,  192, 168, 0, 20,   192,  168, 0, 1, 255,
                                  255, 255, 0, 10, 1,   2,   3, 0xBF, 0x05, 0,   0, 0, 0};
        std::memcpy(config.data() + 100, fields, sizeof fields);
        reader.blocks[80] = config;
        std::vector<uint8_t> system(0xEC, 0);
        for (int i = 0; i < 4; ++i) {
            // The ID is stored low byte first: 1234 is 0x04D2, giving D2 04 00 00 at offsets 32 to
            // 35.
            system[size_t(32 + i)] = uint8_t(kReaderId >> (8 * i));
        }
        reader.blocks[81] = system;
        m_lan->addDevice(reader);
        SetLanPort(m_lan->start());
        SetLanBroadcastAddress(inet_addr("127.255.255.255"));
        ASSERT_EQ(TQ_OpenInternalUDP(&m_handle), 0);
    }
    void TearDown() override {
        // The handle is closed while its peer still exists, and the LAN settings are reset so that
        // the next test does not inherit the port and address.
        TQ_CloseInternalUDP(m_handle);
        m_lan.reset();
        ResetLanSettings();
        DevConfigFixture::TearDown();
    }
    void Silent(bool silent) {
        // A fresh LanFaults replaces all earlier faults, so Silent(false) makes the reader answer
        // again.
        LanFaults faults;
        faults.silent = silent;
        m_lan->setFaults(kReaderId, faults);
    }

    std::unique_ptr<LanPeerSimulator> m_lan;
    int m_handle = -1;
};

TEST_F(UdpNetworkDlgOutcome, RefreshAndSaveSayHowTheyEnded) {
    CQLPlusNetworkDlg dialog;
    dialog.SetTarget(m_handle, kReaderId, inet_addr("127.0.0.2"));
    // Called by hand because the dialog is never shown; it already reads the reader, which is why
    // the address is there before any click.
    dialog.OnInitDialog();
    ASSERT_EQ(dialog.Edit(1017)->text(), QStringLiteral("192.168.0.20"));
    const QString read = QStringLiteral("장치[ID:1234]에서 설정값을 읽었습니다");
    const QString readFailed = QStringLiteral("장치[ID:1234]에서 설정값을 읽는데 실패하였습니다");

    dialog.Button(1005)->click(); // the network group's 새로 고침
    EXPECT_EQ(dialog.Outcome()->text(), read);
    dialog.Button(1026)->click(); // 저장
    EXPECT_EQ(dialog.Outcome()->text(), QStringLiteral("쓰기 성공"));

    Silent(true);
    for (int button : {1025, 1005, 1026}) { // both 새로 고침, then 저장
        SCOPED_TRACE(button);
        dialog.Button(button)->click();
        // Saving ends with the read message too: it needs a read first and stops there, before any
        // write.
        EXPECT_EQ(dialog.Outcome()->text(), readFailed);
    }
    EXPECT_EQ(dialog.Edit(1017)->text(), QStringLiteral("192.168.0.20")) << "the values shown stay";
}

} // namespace
