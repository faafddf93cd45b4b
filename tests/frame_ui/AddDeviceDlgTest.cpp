// The add-device dialog on the offscreen platform: a simulated terminal added over TCP through the
// dialog connects afterwards, and the dialog cannot be closed while its search runs.
#include "../frame/RegistryTestSupport.h"

#include "core/StringTable.h"
#include "frame/DeviceRegistry.h"
#include "frame/ui/AddDeviceDlg.h"
#include "platform/SettingsFile.h"
#include "platform/ui/QtPrompter.h"
#include "tests/common/SessionHelpers.h"

#include <QMessageBox>
#include <QKeyEvent>
#include <QTimer>
#include <QToolTip>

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

// Types the text into the widget key by key, as a person would.
void TypeInto(QWidget* widget, const QString& text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
    }
}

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
    dialog.TcpPortEdit()->setText(QString::number(port));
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
    EXPECT_EQ(ConnectInSession(terminal), kConnectOk);
    EXPECT_EQ(RawDb(LocalPath()).Value("SELECT strName FROM tb_localdevice WHERE nDeviceID=5"),
              "[5] 새 Talonis");
}

// A wrong address is kept as typed and refused with a message naming the field: never searched as
// another address. A character the field refuses shows a sign.
TEST_F(AddDeviceDialog, AWrongAddressIsRefusedAsTypedWithTheFieldNamed) {
    CAddDeviceDlg dialog;
    dialog.show();
    dialog.LinkRadio(kAddLinkTcp)->click();
    QLineEdit* address = dialog.AddressEdit();
    address->clear();
    TypeInto(address, QStringLiteral("999.1.2.3"));
    EXPECT_EQ(address->text(), QStringLiteral("999.1.2.3")); // not 99.1.2.3

    m_prompter.AnswerMessage(IDOK);
    dialog.SearchButton()->click();
    ASSERT_EQ(m_prompter.Messages().size(), 1);
    const QString message = m_prompter.Messages().front();
    EXPECT_TRUE(message.startsWith(QStringLiteral("IP 주소: \"999.1.2.3\""))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("0에서 255"))) << message.toStdString();
    // Nothing searched: the log is empty and every choice stays enabled.
    EXPECT_TRUE(dialog.LogEdit()->toPlainText().isEmpty());
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    EXPECT_TRUE(dialog.SearchButton()->isEnabled());

    // Typed characters the field refuses: a letter, a fifth part, a fourth digit.
    for (const QString& typed : {QStringLiteral("1.2.3.4a"), QStringLiteral("1.2.3.4."), QStringLiteral("1234")}) {
        address->clear();
        QToolTip::hideText();
        TypeInto(address, typed);
        EXPECT_TRUE(QToolTip::isVisible()) << typed.toStdString();
        EXPECT_EQ(QToolTip::text(), LoadString(66502)) << typed.toStdString();
        EXPECT_EQ(address->text(), typed.chopped(1));
    }
    QToolTip::hideText();

    const QString folder = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        // The refusal as a person sees it, through the program's own message boxes.
        address->setText(QStringLiteral("999.1.2.3"));
        CQtPrompter real;
        CScopedPrompter scope(&real);
        QTimer::singleShot(200, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                    box->grab().save(QDir(folder).filePath(QStringLiteral("s5_refused_address.png")));
                    box->accept();
                }
            }
        });
        dialog.SearchButton()->click();
    }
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
