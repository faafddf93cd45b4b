// The add-device dialog on the offscreen platform: a simulated terminal added over TCP through the
// dialog connects afterwards, and the dialog cannot be closed while its search runs.
#include "../frame/RegistryTestSupport.h"

#include "frame/DeviceRegistry.h"
#include "frame/ui/AddDeviceDlg.h"
#include "platform/SettingsFile.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <chrono>
#include <thread>

using namespace registrytest;
using portavia::sim::TerminalSimulator;

namespace {

class AddDeviceDialog : public RegistryFixture {
  protected:
    void SetUp() override {
        RegistryFixture::SetUp();
        SetSettingsFilePath(m_dir.filePath(QStringLiteral("settings.ini")));
        theApp.AddDeviceKind = 1;
        theApp.AddDeviceConnection = DefaultAddDeviceConnection();
    }

    // Lets the worker's queued signals in until OK is enabled again.
    static bool WaitUntilIdle(CAddDeviceDlg& dialog) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!dialog.OkButton()->isEnabled() && std::chrono::steady_clock::now() < end) {
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return dialog.OkButton()->isEnabled();
    }
};

TEST_F(AddDeviceDialog, TerminalAddedOverTcpConnects) {
    TerminalSimulator sim(SimConfigWithSdkKeys());
    sim.addTerminal(5, 0);
    sim.setFaults(portavia::sim::Faults{.replyDelayMs = 200});
    const uint16_t port = sim.listenTcp();

    CAddDeviceDlg dialog;
    dialog.show();
    EXPECT_TRUE(dialog.LinkRadio(kAddLinkSerial)->isChecked());
    EXPECT_TRUE(dialog.PortList()->isEnabled());
    EXPECT_FALSE(dialog.AddressEdit()->isEnabled());
    dialog.LinkRadio(kAddLinkTcp)->click();
    EXPECT_TRUE(dialog.AddressEdit()->isEnabled());
    EXPECT_FALSE(dialog.PortList()->isEnabled());
    dialog.AddressEdit()->setText(QStringLiteral("127.0.0.1"));
    dialog.TcpPortEdit()->setValue(port);
    dialog.SearchButton()->click();

    // While the search runs every choice is disabled and close requests are refused.
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    EXPECT_FALSE(dialog.KindRadio(0)->isEnabled());
    dialog.reject();
    EXPECT_FALSE(dialog.close());
    EXPECT_TRUE(dialog.isVisible());

    ASSERT_TRUE(WaitUntilIdle(dialog));
    EXPECT_TRUE(dialog.LogEdit()->toPlainText().contains(QStringLiteral("장치 발견: 새 Talonis - 5")));
    dialog.OkButton()->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), IDOK);

    // What the device pane does after OK: store the new devices, then select one.
    CommitNewDevices();
    CDeviceRecord* terminal = g_DeviceMap.Lookup(5);
    ASSERT_NE(terminal, nullptr);
    EXPECT_EQ(terminal->bNew, 0);
    EXPECT_EQ(theApp.ConnectDevice(terminal), kConnectOk);
    EXPECT_EQ(RawDb(LocalPath()).Value("SELECT strName FROM tb_localdevice WHERE nDeviceID=5"),
              "[5] 새 Talonis");
}

// A picture of the dialog for a person to look at (run with PORTAVIA_SCREENSHOT_DIR set).
TEST_F(AddDeviceDialog, Screenshot) {
    const QString folder = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
    if (folder.isEmpty()) {
        GTEST_SKIP() << "PORTAVIA_SCREENSHOT_DIR not set";
    }
    theApp.AddDeviceConnection.nLinkType = kLinkTcp;
    theApp.AddDeviceConnection.nIPAddr = inet_addr("192.168.0.30");
    theApp.AddDeviceConnection.nIPPort = 1470;
    CAddDeviceDlg dialog;
    dialog.show();
    for (const char* line : {"192.168.0.30 (port:1470) 검색중", "장치 발견: 새 Talonis - 12",
                             "장치 검색을 마칩니다", "1 개의 장치가 발견되었습니다"}) {
        dialog.Rules().AppendLog(QString::fromUtf8(line));
    }
    QApplication::processEvents();
    EXPECT_TRUE(dialog.grab().save(QDir(folder).filePath(QStringLiteral("AddDeviceDlg.png"))));
}

} // namespace
