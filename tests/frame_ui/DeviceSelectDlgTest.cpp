// The device choice dialog and the transfer result dialog on screen (offscreen platform).
#include "core/GlobalMaps.h"
#include "core/app/ConnectionInfo.h"
#include "frame/ui/DeviceSelectDlg.h"
#include "frame/ui/TransferResultDlg.h"
#include "platform/MainFrameSink.h"
#include "platform/Prompter.h"
#include "tests/common/StatusRecorder.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace {

// Registers a device the dialog can offer. The address is a port name for a serial link and an IP
// address otherwise; parent and reader1 hold device IDs, with 0 for none.
void AddSelectable(uint32_t id, int link, const char* address, int type = 7, int parent = 0,
                   int reader1 = 0) {
    CDeviceRecord r;
    r.nKeyID = static_cast<int>(id);
    r.nDeviceID = id;
    r.nDeviceType = type;
    // The type number picks the family: 6 is a controller, 3 or less a module reader, and anything
    // else, such as the default 7, a Talonis terminal.
    r.nProtocol = type == 6 ? kFamilyQLACon : type <= 3 ? kFamilyModuleReader : kFamilyTalonis;
    r.nCommType = link;
    r.nStatus = 4;
    r.strName = QStringLiteral("Talonis %1").arg(id);
    if (link == kLinkSerial) {
        r.strComPort = QString::fromLatin1(address);
        // The number after "COM" less one gives the zero-based port, so "COM3" is stored as 2.
        r.nComPortNo = r.strComPort.mid(3).toInt() - 1;
    } else {
        r.nIPAddr = inet_addr(address);
    }
    r.bHasParent = parent;
    r.nReader1ID = reader1;
    g_DeviceMap.AddCopy(r);
}

// A click on an item's text, as the view reports it.
void ClickItem(QTreeView* view, const QModelIndex& index) {
    // A row hidden under a collapsed parent has no valid rectangle, so this also proves that the
    // user could have clicked the item. The assertion leaves only this helper, not the calling
    // test.
    ASSERT_TRUE(view->visualRect(index).isValid());
    emit view->clicked(index);
}

// Fixture that starts each test with an empty device map, records status messages in m_status and
// fails on any question that was not scripted.
class DeviceSelectDlgTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_DeviceMap.RemoveAll();
        SetMainFrameSink(&m_status);
        m_prompter.onUnexpected = [](const QString& q) {
            ADD_FAILURE() << "unexpected: " << q.toStdString();
        };
    }
    void TearDown() override {
        // The sink is detached here because it points at m_status, which is destroyed with the
        // fixture.
        SetMainFrameSink(nullptr);
        g_DeviceMap.RemoveAll();
    }
    StatusRecorder m_status;
    CScriptedPrompter m_prompter;
    CScopedPrompter m_scope{&m_prompter};
};

TEST_F(DeviceSelectDlgTest, OptionsComeAndGoAndTheChoiceReachesTheRecords) {
    AddSelectable(1, kLinkTcp, "192.168.0.20");
    AddSelectable(2, kLinkTcp, "192.168.0.20");
    CDeviceSelectDlg dialog(0);
    // The options are set before show(), which carries them into the controls and resets those not
    // offered.
    dialog.m_bShowOverwrite = 1;
    dialog.m_bOverwrite = 1;
    dialog.m_nAutoDownload = 2; // not shown: becomes -1
    dialog.show();
    EXPECT_TRUE(dialog.OverwriteBox()->isVisible());
    EXPECT_TRUE(dialog.OverwriteBox()->isChecked());
    EXPECT_FALSE(dialog.AutoDownloadButton(0)->isVisible());
    EXPECT_EQ(dialog.m_nAutoDownload, -1);
    EXPECT_TRUE(dialog.TreeView()->isExpanded(dialog.Tree().RootIndex()));

    // OK with nothing checked: the message, and the dialog stays.
    dialog.OkButton()->click();
    // The refusal goes out as status message 2113 and not as a question, so the prompter stays
    // unused.
    EXPECT_EQ(m_status.ids, std::vector<int>{2113});
    EXPECT_TRUE(dialog.isVisible());

    // Devices 1 and 2 share an address, so checking only 2 shows that the choice is kept per
    // device and not per connection.
    ClickItem(dialog.TreeView(), dialog.Tree().FindDevice(2));
    EXPECT_TRUE(dialog.Tree().IsChecked(dialog.Tree().FindDevice(2)));
    dialog.OverwriteBox()->setChecked(false);
    dialog.OkButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_bOverwrite, 0);
    // OK settles the mark on the records of the unchecked devices too, not only on those chosen.
    EXPECT_EQ(g_DeviceMap.Lookup(1)->bSelected, 0);
    EXPECT_EQ(g_DeviceMap.Lookup(2)->bSelected, 1);
}

TEST_F(DeviceSelectDlgTest, AutoDownloadChoiceGoesBack) {
    AddSelectable(1, kLinkSerial, "COM1");
    CDeviceSelectDlg dialog(0);
    dialog.m_bShowAutoDownload = 1;
    dialog.m_nAutoDownload = 1;
    dialog.show();
    EXPECT_TRUE(dialog.AutoDownloadButton(1)->isChecked());
    EXPECT_FALSE(dialog.OverwriteBox()->isVisible());
    // The button's index is the value handed back: button 3 gives m_nAutoDownload 3.
    dialog.AutoDownloadButton(3)->setChecked(true);
    // Clicking the root checks the devices below it, which is how device 1 ends up selected
    // without being clicked.
    ClickItem(dialog.TreeView(), dialog.Tree().RootIndex());
    dialog.OkButton()->click();
    EXPECT_EQ(dialog.m_nAutoDownload, 3);
    EXPECT_EQ(g_DeviceMap.Lookup(1)->bSelected, 1);
}

TEST_F(DeviceSelectDlgTest, UserTransferRunsTheChoiceInModeZero) {
    AddSelectable(1, kLinkTcp, "10.0.0.1");
    AddSelectable(2, kLinkServer, "10.0.0.2");
    int option = 1;
    bool sawServer = false;
    // Queued before the call below, which blocks until the dialog closes. That is also why the
    // locals can be captured by reference.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CDeviceSelectDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        sawServer = dialog->Tree().FindDevice(2).isValid();
        // The click goes straight to the tree model, not through the view as in ClickItem.
        dialog->Tree().Click(dialog->Tree().FindDevice(1));
        dialog->OverwriteBox()->setChecked(false);
        dialog->OkButton()->click();
    });
    // The option works both ways: 1 goes in as the state of the overwrite box, and 0 comes back
    // after the box was cleared. The return value 1 stands for OK.
    EXPECT_EQ(RunUserTransferDeviceSelect(true, false, option), 1);
    EXPECT_TRUE(sawServer);
    EXPECT_EQ(option, 0);
    EXPECT_EQ(g_DeviceMap.Lookup(1)->bSelected, 1);
}

TEST(TransferResultDlgTest, ATextIsShownReadOnly) {
    CTransferResultDlg filled;
    filled.m_strResult = QStringLiteral("장치[ID:1] 전송 결과 : 성공\r\n");
    filled.show();
    EXPECT_TRUE(filled.ResultEdit()->isReadOnly());
    EXPECT_TRUE(filled.ResultEdit()->toPlainText().startsWith(QStringLiteral("장치[ID:1]")));
    // With no result text the edit field stays writable; only a given text makes it read-only.
    CTransferResultDlg empty;
    empty.show();
    EXPECT_FALSE(empty.ResultEdit()->isReadOnly());
}

TEST_F(DeviceSelectDlgTest, Screenshot) {
    const QByteArray folder = qgetenv("PORTAVIA_SCREENSHOT_DIR");
    if (folder.isEmpty()) {
        GTEST_SKIP() << "PORTAVIA_SCREENSHOT_DIR not set";
    }
    AddSelectable(1, kLinkTcp, "192.168.0.20");
    AddSelectable(2, kLinkTcp, "192.168.0.21");
    // Controller 3 names reader 4, and reader 4 names parent 3. Together with two addresses and a
    // server device, the picture covers each kind of link.
    AddSelectable(3, kLinkSerial, "COM3", 6, 0, 4);
    AddSelectable(4, kLinkSerial, "COM3", 2, 3);
    AddSelectable(5, kLinkServer, "10.0.0.5");
    CDeviceSelectDlg dialog(0);
    // All optional parts are switched on so that one picture shows the whole layout.
    dialog.m_bShowAutoDownload = 1;
    dialog.m_nAutoDownload = 0;
    dialog.m_bShowOverwrite = 1;
    dialog.m_bShowSendAllNote = 1;
    dialog.show();
    dialog.Tree().Click(dialog.Tree().FindDevice(1));
    // Lets pending paint events run, so the grab shows the click on device 1.
    QCoreApplication::processEvents();
    dialog.grab().save(QString::fromUtf8(folder) + QStringLiteral("/DeviceSelectDlg.png"));

    CTransferResultDlg result;
    result.m_strResult =
        QStringLiteral("장치[ID:1] 전송 결과 : 성공\r\n장치[ID:2] 전송 결과 : 연결 실패\r\n");
    result.show();
    QCoreApplication::processEvents();
    result.grab().save(QString::fromUtf8(folder) + QStringLiteral("/TransferResultDlg.png"));
}

} // namespace
