// The found-devices and find-controller dialogs on screen (offscreen platform), the latter against
// a simulated controller.
#include "../frame/RegistryTestSupport.h"

#include "frame/DeviceRegistry.h"
#include "frame/ui/FindControllerDlg.h"
#include "frame/ui/FoundDevicesDlg.h"
#include "module/QlacSim.h"
#include "platform/SettingsFile.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>

using namespace registrytest;

namespace {

// Both tests work on process-wide state: the device map, the settings path, the socket and theApp.
// SetUp and TearDown therefore bracket each test, with the base fixture set up first and torn down
// last.
class FoundAndFindDlgTest : public RegistryFixture {
  protected:
    void SetUp() override {
        RegistryFixture::SetUp();
        SetSettingsFilePath(m_dir.filePath(QStringLiteral("profile.ini")));
        MQ_CloseSocket();
        // theApp outlives a single test, so the value is kept here and put back in TearDown.
        m_saved = theApp.AddControllerConnection;
    }
    void TearDown() override {
        MQ_CloseSocket();
        theApp.AddControllerConnection = m_saved;
        SetSettingsFilePath(QString());
        RegistryFixture::TearDown();
    }
    // The id serves as both key and device id, so a test can look the record up by the number it
    // passed. Type 16 gives a reader record; every other type falls to the Talonis family, as 7
    // does below.
    static void NewDevice(uint32_t id, int type, const char* address) {
        CDeviceRecord r;
        r.nKeyID = static_cast<int>(id);
        r.nDeviceID = id;
        r.nDeviceType = type;
        r.nProtocol = type == 16 ? kFamilyQL2Reader : kFamilyTalonis;
        r.nCommType = kLinkTcp;
        // inet_addr returns the address in network byte order, and the record holds it that way.
        r.nIPAddr = inet_addr(address);
        r.strName = QStringLiteral("새 %1 - %2")
                        .arg(type == 16 ? QStringLiteral("Quillet Plus") : QStringLiteral("Talonis"))
                        .arg(id);
        r.bNew = 1;
        RegisterDeviceRecord(&r);
    }
    // Does nothing unless the environment variable names a folder. Pending events run first so
    // that the grab shows the dialog's current state.
    static void Save(QWidget& dialog, const char* name) {
        if (const QByteArray folder = qgetenv("PORTAVIA_SCREENSHOT_DIR"); !folder.isEmpty()) {
            QCoreApplication::processEvents();
            dialog.grab().save(QString::fromUtf8(folder) + QLatin1Char('/') + QLatin1String(name));
        }
    }
    ConnectionInfo m_saved{};
};

TEST_F(FoundAndFindDlgTest, FoundDevicesKeepsTheTickedOnes) {
    NewDevice(3, 7, "192.168.0.3");
    NewDevice(17, 16, "192.168.0.30");
    {
        // Cancel keeps every listed device.
        CFoundDevicesDlg cancelled;
        cancelled.show();
        cancelled.Button(2)->click();
        EXPECT_EQ(g_DeviceMap.GetCount(), 2);
    }
    CFoundDevicesDlg dialog;
    dialog.show();
    ASSERT_EQ(dialog.List().Count(), 2);
    EXPECT_FALSE(dialog.Button(5)->isEnabled());
    dialog.ListView()->setCurrentIndex(dialog.List().index(1));
    EXPECT_FALSE(dialog.Button(5)->isEnabled()); // the network dialog is not there yet
    dialog.Button(1247)->click();
    EXPECT_TRUE(dialog.List().IsTicked(0));
    // Row 0 is device 3. With its tick removed, OK drops 3 from the map, while 17 in row 1 stays.
    dialog.List().SetTicked(0, false);
    Save(dialog, "FoundDevicesDlg.png");
    dialog.Button(1)->click();
    EXPECT_EQ(g_DeviceMap.Lookup(3), nullptr);
    EXPECT_NE(g_DeviceMap.Lookup(17), nullptr);
}

TEST_F(FoundAndFindDlgTest, FindControllerSearchesAndStores) {
    // Declared before the dialog, so it is destroyed after it and can answer for the dialog's
    // whole life.
    auto controller = portavia::sim::QlacSim::Create();
    CFindControllerDlg dialog;
    dialog.show();
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    EXPECT_TRUE(dialog.SerialButton()->isChecked());
    EXPECT_FALSE(dialog.AddressEdit()->isEnabled());
    dialog.TcpButton()->click();
    EXPECT_TRUE(dialog.AddressEdit()->isEnabled());
    EXPECT_FALSE(dialog.PortList()->isEnabled());
    dialog.AddressEdit()->setText(QStringLiteral("127.0.0.1"));
    // The port is asked of the running simulator, not fixed in the test.
    dialog.TcpPortEdit()->setText(QString::number(controller->Port()));
    dialog.IdEdit()->setText(QStringLiteral("5"));
    // The search has finished when click() returns: the next lines read its results without
    // running an event loop.
    dialog.SearchButton()->click();
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    EXPECT_EQ(dialog.Reader1Edit()->text(), QStringLiteral("17"));
    EXPECT_EQ(dialog.Reader2Edit()->text(), QStringLiteral("18"));
    Save(dialog, "FindControllerDlg.png");
    dialog.NameEdit()->setText(QStringLiteral("본관"));
    dialog.OkButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // A fatal check, because the next line dereferences the record.
    ASSERT_NE(g_DeviceMap.Lookup(5), nullptr);
    EXPECT_EQ(g_DeviceMap.Lookup(5)->strName, QStringLiteral("본관"));
    EXPECT_NE(g_DeviceMap.Lookup(18), nullptr);
}

} // namespace
