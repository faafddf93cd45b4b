// The key entry, lock password, reset code, firmware upgrade and server connection dialogs on
// screen (offscreen platform).
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/ConnectionInfo.h"
#include "core/app/PortaviaApp.h"
#include "frame/ui/ConnectServerDlg.h"
#include "frame/ui/FirmwareUpgradeDlg.h"
#include "frame/ui/KeyEntryDlg.h"
#include "frame/ui/LockPasswordDlg.h"
#include "platform/MainFrameSink.h"
#include "platform/Prompter.h"
#include "tests/common/StatusRecorder.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QTemporaryFile>

#include <gtest/gtest.h>

namespace {

// Builds each dialog on the offscreen platform, drives it through its own widgets and checks what
// it shows and reports. AddLockable puts records straight into g_DeviceMap, without a database or
// a device, and this has to happen before a dialog is constructed, because its device list is
// checked right after that. File choices come from a scripted prompter and status messages end up
// in a recorder, both installed by the fixture. Save turns a dialog into a picture when a folder
// is set in the environment.
void AddLockable(uint32_t id, int type, int status, const char* firmware) {
    CDeviceRecord r;
    r.nKeyID = int(id);
    r.nDeviceID = id;
    r.nDeviceType = type;
    r.nProtocol = type <= 3 ? kFamilyModuleReader : type >= 16 ? kFamilyQL2Reader : kFamilyTalonis;
    r.nCommType = kLinkTcp;
    r.nStatus = status;
    r.nFirmwareVersion = ParseFirmwareVersion(firmware, 8);
    r.strName = QStringLiteral("Device %1").arg(id);
    g_DeviceMap.AddCopy(r);
}

// Keeps the order of the items, so a comparison with the result checks the sorting of the list as
// well as its content.
QStringList ComboTexts(const QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) {
        texts << combo->itemText(i);
    }
    return texts;
}

// The device map and the frame sink are global, so both are reset around each test; the sink in
// particular points at m_status, which dies with the fixture. m_scope is declared after m_prompter
// and so lets go of it before it is destroyed.
class DeviceLockDialogs : public ::testing::Test {
  protected:
    void SetUp() override {
        g_DeviceMap.RemoveAll();
        SetMainFrameSink(&m_status);
        // A question without a queued answer fails the test and names the question.
        m_prompter.onUnexpected = [](const QString& q) { ADD_FAILURE() << "unexpected: " << q.toStdString(); };
    }
    void TearDown() override {
        g_DeviceMap.RemoveAll();
        SetMainFrameSink(nullptr);
    }
    // Does nothing unless PORTAVIA_SCREENSHOT_DIR is set, so in a normal run the dialogs are not
    // shown. Events are processed between show and grab to let the layout and painting happen
    // first.
    static void Save(QWidget& widget, const char* name) {
        const QByteArray folder = qgetenv("PORTAVIA_SCREENSHOT_DIR");
        if (folder.isEmpty()) {
            return;
        }
        widget.show();
        QCoreApplication::processEvents();
        widget.grab().save(QString::fromUtf8(folder) + u'/' + QLatin1String(name) + QStringLiteral(".png"));
    }

    StatusRecorder m_status;
    CScriptedPrompter m_prompter;
    CScopedPrompter m_scope{&m_prompter};
};

TEST_F(DeviceLockDialogs, KeyEntryModes) {
    // An empty entry is replaced in key mode alone, by 281474976710655, which is 2^48 - 1. Text
    // that was typed comes back unchanged in both modes.
    struct {
        bool keyMode;
        const char* typed;
        const char* result;
    } cases[] = {{false, "", ""}, {true, "", "281474976710655"}, {false, "abc", "abc"}, {true, "12", "12"}};
    for (const auto& c : cases) {
        CKeyEntryDlg dialog(QStringLiteral("caption"), c.keyMode);
        EXPECT_EQ(dialog.Entry()->maxLength(), 255);
        dialog.Entry()->setText(QString::fromLatin1(c.typed));
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.Text(), QString::fromLatin1(c.result));
    }
    // String 2147 serves as a printf format, and the unsigned argument has to match its
    // placeholder.
    CKeyEntryDlg shot(QString::asprintf(LoadString(2147).toUtf8().constData(), 1001u));
    Save(shot, "KeyEntryDlg");
}

// The status decides who is offered at all: device 5 has new enough firmware but status 9 and is
// left out. The reset dialog also drops device 1, a type 8 with 1.39, yet keeps device 2 with 1.4;
// devices 3 and 4 stay with 1.0, being of other types.
TEST_F(DeviceLockDialogs, ResetDialogsOfferDevicesByStateAndFirmware) {
    AddLockable(1, 8, 10, "1.39");
    AddLockable(2, 8, 11, "1.4");
    AddLockable(3, 16, 14, "1.0");
    AddLockable(4, 1, 7, "1.0");
    AddLockable(5, 8, 9, "1.5"); // not reachable: not offered
    CResetCodeDlg challenge;
    EXPECT_EQ(ComboTexts(challenge.DeviceCombo()),
              (QStringList{"Device 1", "Device 2", "Device 3", "Device 4"}));
    EXPECT_FALSE(challenge.SaveButton()->isEnabled());
    CPasswordResetDlg reset;
    EXPECT_EQ(ComboTexts(reset.DeviceCombo()), (QStringList{"Device 2", "Device 3", "Device 4"}));

    // The code file: shown as two lines; a cancelled choice forgets the file.
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    QByteArray bytes;
    // The 32 bytes run from A0 to BF, so every byte is distinct and the expected text, 16 bytes to
    // a line, shows a wrong order or a wrong break at once.
    for (int i = 0; i < 32; ++i) {
        bytes.append(char(0xA0 + i));
    }
    file.write(bytes);
    // Closing flushes the bytes so that the dialog can read them; the file itself stays until the
    // QTemporaryFile is destroyed.
    file.close();
    m_prompter.AnswerChooser(file.fileName());
    reset.ActionButton()->click();
    EXPECT_EQ(reset.CodeEdit()->toPlainText(),
              QStringLiteral("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf\nb0b1b2b3b4b5b6b7b8b9babbbcbdbebf"));
    // The dialog has not been shown, so isVisible() would be false for any child; isHidden() tells
    // whether the hint itself was hidden.
    EXPECT_FALSE(reset.Hint()->isHidden());
    EXPECT_EQ(reset.FilePath(), file.fileName());
    m_prompter.AnswerChooser(QString());
    reset.ActionButton()->click();
    EXPECT_TRUE(reset.FilePath().isEmpty());
    Save(challenge, "ResetCodeDlg");
    Save(reset, "PasswordResetDlg");

    g_DeviceMap.RemoveAll();
    CPasswordResetDlg empty;
    EXPECT_FALSE(empty.DeviceCombo()->isEnabled());
    EXPECT_FALSE(empty.ActionButton()->isEnabled());
    EXPECT_FALSE(empty.WriteButton()->isEnabled());
}

// The two entries differ in case alone and must count as different. The dialog reports status
// 2193, clears the entry and closes as accepted, so the result code does not tell that the
// password was changed.
TEST_F(DeviceLockDialogs, LockPasswordDialogMismatchClosesWithoutSending) {
    CLockPasswordDlg dialog;
    Save(dialog, "LockPasswordDlg");
    dialog.NewEdit()->setText(QStringLiteral("Secret"));
    dialog.ConfirmEdit()->setText(QStringLiteral("secret"));
    dialog.ChangeButton()->click();
    EXPECT_EQ(m_status.ids, (std::vector<int>{2193}));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.NewEdit()->text().isEmpty());
}

TEST_F(DeviceLockDialogs, FirmwareFileChoiceDrivesTheUpgradeButton) {
    CFirmwareUpgradeDlg dialog;
    EXPECT_FALSE(dialog.UpgradeButton()->isEnabled());
    EXPECT_EQ(dialog.Status()->text(), LoadString(2116));
    // The test does not create this file: choosing a name is enough to enable the button, and the
    // edit shows the last part of the path.
    m_prompter.AnswerChooser(QStringLiteral("/tmp/images/fw_2_1.bin"));
    dialog.ChooseButton()->click();
    EXPECT_TRUE(dialog.UpgradeButton()->isEnabled());
    EXPECT_EQ(dialog.FileEdit()->text(), QStringLiteral("fw_2_1.bin"));
    EXPECT_EQ(dialog.Status()->text(), LoadString(2117));
    Save(dialog, "FirmwareUpgradeDlg");
    m_prompter.AnswerChooser(QString());
    dialog.ChooseButton()->click();
    EXPECT_FALSE(dialog.UpgradeButton()->isEnabled());
    EXPECT_TRUE(dialog.Logic().CanClose());
}

// The first argument counts from 0, so 2 of 7 reads as packet 3, and 3 * 100 / 7 is cut down to
// 42. With a total of 1 the text speaks of waiting instead of counting packets.
TEST(FirmwareProgress, TextsAndPercent) {
    EXPECT_EQ(CFirmwareUpgradeLogic::ProgressText(0, 1), QStringLiteral("Waiting for reply"));
    EXPECT_EQ(CFirmwareUpgradeLogic::ProgressPercent(0, 1), 100);
    EXPECT_EQ(CFirmwareUpgradeLogic::ProgressText(2, 7), QStringLiteral("Written 3/7 data packets"));
    EXPECT_EQ(CFirmwareUpgradeLogic::ProgressPercent(2, 7), 42);
}

TEST_F(DeviceLockDialogs, ServerTestWithNothingListening) {
    // Listening without a port number lets the system pick a free one, which avoids a fixed port
    // that some other program might be using.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close(); // the port is free again: nothing listens there
    // The test changes the settings in theApp, so they are saved here and put back at the end. The
    // checks in between use EXPECT, which lets the test reach that point even when one fails.
    const int savedIp = theApp.ServerIP;
    const int savedPort = theApp.ServerPort;
    CConnectServerDlg dialog;
    dialog.AddressEdit()->setText(QStringLiteral("127.0.0.1"));
    dialog.PortEdit()->setValue(port);
    dialog.TestButton()->click();
    EXPECT_EQ(dialog.StatusEdit()->text(), LoadString(40004));
    EXPECT_TRUE(dialog.TestButton()->isEnabled());
    EXPECT_TRUE(dialog.SaveButton()->isEnabled());
    EXPECT_TRUE(dialog.AddressEdit()->isEnabled());
    // Here the address is in host order with 127 in the top byte, unlike the network order that
    // inet_addr returns.
    EXPECT_EQ(theApp.ServerIP, int(0x7F000001)) << "the address in memory follows the test";
    EXPECT_EQ(theApp.ServerPort, int(port));
    Save(dialog, "ConnectServerDlg");
    theApp.ServerIP = savedIp;
    theApp.ServerPort = savedPort;
}

} // namespace
