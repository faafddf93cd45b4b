// The device management as the program installs it, in the main window (offscreen): a simulated
// terminal, module reader and access controller added through the pane's tasks and dialogs show in
// the device tree, connected.
#include "../frame/RegistryTestSupport.h"

#include "frame/DeviceOps.h"
#include "frame/DevicePaneHooks.h"
#include "frame/FrameHooks.h"
#include "frame/ui/AddDeviceDlg.h"
#include "frame/ui/DeviceManagementInstall.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/FindControllerDlg.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/ShortcutBar.h"
#include "module/ModuleLink.h"
#include "module/ModuleSim.h"
#include "module/QlacSim.h"
#include "platform/SettingsFile.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeView>

#include <functional>

using namespace registrytest;

namespace {

// Runs the step on the modal dialog of type D once it is open.
template <typename D> void WhenDialogOpens(std::function<void(D&)> step) {
    // The zero-delay timer fires inside the event loop that the modal dialog itself runs, so this
    // must be called before the blocking call that opens the dialog. The step is captured by value
    // because the lambda runs after this function has returned.
    QTimer::singleShot(0, [step] {
        QElapsedTimer timer;
        timer.start();
        D* dialog = nullptr;
        // The cast gives null while no modal widget is active or another type of dialog is in
        // front, so the loop keeps events running until D appears or five seconds have passed.
        while (!(dialog = qobject_cast<D*>(QApplication::activeModalWidget())) && timer.elapsed() < 5000) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        if (!dialog) {
            ADD_FAILURE() << "the dialog did not open";
            return;
        }
        step(*dialog);
    });
}

// An enabled OK button is the sign that the search has found something. A search that leaves it
// disabled is waited for up to 30 seconds, and the result is then false so that the caller can
// record the failure.
bool WaitForSearch(CAddDeviceDlg& dialog) {
    QElapsedTimer timer;
    timer.start();
    while (!dialog.OkButton()->isEnabled() && timer.elapsed() < 30000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return dialog.OkButton()->isEnabled();
}

class DeviceManagementTest : public RegistryFixture {
  protected:
    void SetUp() override {
        RegistryFixture::SetUp();
        ASSERT_TRUE(OpenMain());
        SetSettingsFilePath(m_dir.filePath(QStringLiteral("profile.ini")));
        // -1 sets every bit of the two rights masks, so no right is missing for the tasks that the
        // test runs.
        theApp.m_nViewAuthority = -1;
        theApp.m_nManageAuthority = -1;
        theApp.UseAccessGroupEx = 1; // no access-model question
        theApp.AddDeviceKind = 1;
        // The dialogs keep their last link in theApp, so both start from the defaults here and do
        // not depend on what ran before.
        theApp.AddDeviceConnection = DefaultAddDeviceConnection();
        theApp.AddControllerConnection = DefaultAddControllerConnection();
        InstallDeviceManagement();
        mq::Link().searchWindowMs = 300; // the module search's answers come at once on loopback
    }
    void TearDown() override {
        // The frame is null when a test stopped before creating it. The answer is queued before
        // close() because closing asks for confirmation, and the window goes before the hooks
        // below are emptied.
        if (m_frame) {
            m_prompter.AnswerMessage(IDYES);
            m_frame->close();
            m_frame.reset();
        }
        // The hooks are global. Assigning fresh structs drops the functions that
        // InstallDeviceManagement set, which would otherwise reach into the next test.
        DevicePaneHooks() = CDevicePaneHooks{};
        DeviceOpsHooks() = CDeviceOpsHooks{};
        FrameHooks() = CFrameHooks{};
        MQ_CloseSocket();
        mq::ResetLink();
        theApp.m_nViewAuthority = 0;
        theApp.m_nManageAuthority = 0;
        theApp.UseAccessGroupEx = 0;
        // The dialogs remembered their links.
        theApp.AddDeviceConnection = DefaultAddDeviceConnection();
        theApp.AddControllerConnection = DefaultAddControllerConnection();
        SetSettingsFilePath(QString());
        RegistryFixture::TearDown();
    }
    // Valid only after the test body has created m_frame, since SetUp does not create it.
    CDevicePane& Pane() { return *m_frame->DevicePane(); }
    // The device node named text, or null.
    CTreeNode* NodeNamed(const QString& text) {
        // The text must match exactly, and the first match in AllNodes order wins.
        for (CTreeNode* node : Pane().Logic().DeviceTree().AllNodes()) {
            if (node->text == text) {
                return node;
            }
        }
        return nullptr;
    }
    // Searches one kind over TCP in the add-device dialog and keeps what it finds.
    void AddOverTcp(int kind, uint16_t port) {
        // The step is queued first because OnTask(154) below returns only when the dialog has
        // closed. The kind and port are copied into it.
        WhenDialogOpens<CAddDeviceDlg>([kind, port](CAddDeviceDlg& dialog) {
            dialog.KindRadio(kind)->click();
            dialog.LinkRadio(kAddLinkTcp)->click();
            dialog.AddressEdit()->setText(QStringLiteral("127.0.0.1"));
            dialog.TcpPortEdit()->setText(QString::number(port));
            dialog.SearchButton()->click();
            EXPECT_TRUE(WaitForSearch(dialog));
            dialog.OkButton()->click();
        });
        Pane().OnTask(154);
    }

    std::unique_ptr<CMainFrame> m_frame;
};

TEST_F(DeviceManagementTest, SimulatedDevicesAddedThroughTheDialogsShowConnected) {
    portavia::sim::TerminalSimulator terminals(SimConfigWithSdkKeys());
    terminals.addTerminal(12, 0);
    // The simulator reports the port it listens on, and that number is typed into the dialog, so
    // no fixed port has to be free.
    const uint16_t terminalPort = terminals.listenTcp();
    auto readers = portavia::sim::ModuleSim::CreateTcp(false);
    // Module ID 3 comes back as "[3]" in the node's text and as the device ID of the row deleted
    // at the end.
    readers->AddModule(3, true);
    auto controller = portavia::sim::QlacSim::Create();

    m_frame = std::make_unique<CMainFrame>();
    m_frame->show();
    QApplication::processEvents();
    // An empty tree at the start proves that the nodes found later came from the dialogs.
    ASSERT_EQ(Pane().Logic().DeviceTree().Root()->children.size(), 0u);

    AddOverTcp(1, terminalPort); // Talonis
    // A found device is named from its ID in brackets, the word for "new" and its kind, so
    // terminal 12 becomes "[12] 새 Talonis".
    CTreeNode* terminal = NodeNamed(QStringLiteral("[12] 새 Talonis"));
    ASSERT_NE(terminal, nullptr);
    EXPECT_EQ(terminal->parent->text, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(terminal->image, kImageTerminalConnected);

    AddOverTcp(0, static_cast<uint16_t>(readers->Port())); // Quillet
    CTreeNode* reader = NodeNamed(QStringLiteral("[3] 새 Quillet"));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->image, kImageReaderConnected);

    // Capturing the controller by reference is fine because OnTask(163) runs the dialog to its end
    // while the controller is still in scope.
    WhenDialogOpens<CFindControllerDlg>([&controller](CFindControllerDlg& dialog) {
        dialog.TcpButton()->click();
        dialog.AddressEdit()->setText(QStringLiteral("127.0.0.1"));
        dialog.TcpPortEdit()->setText(QString::number(controller->Port()));
        dialog.IdEdit()->setText(QStringLiteral("7"));
        dialog.SearchButton()->click();
        // The controller gets a typed name instead of a generated one, and the node is looked up
        // by that name below.
        dialog.NameEdit()->setText(QStringLiteral("본관 출입문"));
        dialog.OkButton()->click();
    });
    Pane().OnTask(163);
    CTreeNode* door = NodeNamed(QStringLiteral("본관 출입문"));
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->image, kImageControllerConnected);
    // These two readers, the controller, terminal 12 and module reader 3 make up the five stored
    // rows counted next.
    EXPECT_EQ(door->children.size(), 2u) << "the controller's two readers under it";

    // Stored: a reload finds all of them again.
    EXPECT_EQ(RawDb(LocalPath()).Value("SELECT COUNT(*) FROM tb_localdevice"), "5");
    // The main window's safe removal of USB memories reaches the registry's rows.
    ASSERT_TRUE(FrameHooks().deleteLocalDeviceRow);
    FrameHooks().deleteLocalDeviceRow(3);
    EXPECT_EQ(RawDb(LocalPath()).Value("SELECT COUNT(*) FROM tb_localdevice WHERE nDeviceID=3"), "0");

    // The picture is taken only when the variable names a folder; without it the test ends with
    // the checks above.
    if (const QString folder = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR"); !folder.isEmpty()) {
        m_frame->ShortcutBar()->SelectItem(32776); // the device pane
        Pane().DeviceTreeView()->expandAll();
        // Pending layout and paint events are handled before the grab, so that the picture shows
        // the expanded tree.
        QApplication::processEvents();
        EXPECT_TRUE(
            m_frame->grab().save(QDir(folder).filePath(QStringLiteral("DeviceTreeWithSimulators.png"))));
    }
}

} // namespace
