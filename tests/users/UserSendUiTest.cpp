// The user pane's transfer tasks on screen (offscreen platform): the device choice and the result
// dialog answered by the test, against a simulated terminal.
#include "tests/common/ConfigStoreTestAccess.h"
#include "tests/frame/RegistryTestSupport.h"

#include "frame/DeviceRegistry.h"
#include "frame/FrameHooks.h"
#include "frame/PaneActions.h"
#include "frame/ui/DeviceSelectDlg.h"
#include "frame/ui/TransferResultDlg.h"
#include "terminal/TerminalUserStore.h"
#include "users/UserSendEngine.h"
#include "users/ui/UserSendCommands.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>

#include <memory>

namespace {

using registrytest::RegistryFixture;

// Looks for the dialog on a timer of its own, so that whatever loop serves the events meanwhile
// (the send's device steps keep the window's events going) is never held by the wait.
template <typename D> void SendUiWhenDialogOpens(std::function<void(D&)> step) {
    // Allocated on the heap because this function returns before the dialog opens. The timer
    // deletes itself once the dialog is found or the wait runs out.
    auto* poll = new QTimer;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(poll, &QTimer::timeout, [poll, clock, step] {
        // The cast gives null while a modal dialog of another type is in front, so a wait for the
        // result dialog passes over the device choice that is still closing.
        D* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
        if (!dialog && clock->elapsed() < 10000) {
            return;
        }
        // Stopped before the step runs: the step may serve events itself, and another tick would
        // then run it twice. deleteLater is needed because this code runs inside the timer's own
        // signal.
        poll->stop();
        poll->deleteLater();
        if (!dialog) {
            ADD_FAILURE() << "the dialog did not open";
            return;
        }
        step(*dialog);
    });
    poll->start(20);
}

void SendUiShot(QWidget& widget, const char* name) {
    const QByteArray folder = qgetenv("PORTAVIA_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        // Lets pending layout and paint events finish before the picture is taken.
        QCoreApplication::processEvents();
        widget.grab().save(QString::fromUtf8(folder) + QLatin1Char('/') + QLatin1String(name));
    }
}

class UserSendUiTest : public RegistryFixture {
  protected:
    void SetUp() override {
        RegistryFixture::SetUp();
        g_UserList.RemoveAll();
        m_sim.addTerminal(14);
        CDeviceRecord record;
        record.nKeyID = 14;
        record.nDeviceID = 14;
        record.strName = QStringLiteral("Front door");
        record.nProtocol = kFamilyTalonis;
        record.nCommType = kLinkTcp;
        record.nIPAddr = inet_addr("127.0.0.1");
        record.nIPPort = m_sim.listenTcp();
        record.nDeviceType = 7;
        record.nFirmwareVersion = 1400;
        record.nStatus = 4;
        // Registered before the lookup below, which expects a configuration under the same ID, 14.
        RegisterDeviceRecord(&record);
        CTalonisConfig* config = g_TalonisConfigCache.FindById(14);
        ASSERT_NE(config, nullptr);
        std::memcpy(config->sysInfo.data() + kSysInfoFirmwareOffset, "1.4", 3);
        ConfigStoreTestAccess::SetLoaded(config->bSysInfoLoaded, 1);
        for (uint32_t id : {1u, 2u}) {
            auto* u = new CUserData;
            u->nUserID = id;
            u->strUserName = QStringLiteral("user %1").arg(id);
            u->bChecked = 1;
            g_UserList.AddTail(u);
        }
        InstallUserSendCommands();
        CUserSendEngine& engine = UserSendEngine();
        // The users go out without templates: the hook reports success and leaves every slot as it
        // was.
        engine.loadTemplates = [](CUserData*) { return 1; };
        engine.sendPrivateInfo = [](CUserData*) { return 0; };
    }
    void TearDown() override {
        CUserSendEngine& engine = UserSendEngine();
        // The engine and the frame hooks outlive the test, so what was installed for it is emptied
        // here rather than left for the next one.
        engine.loadTemplates = {};
        engine.sendPrivateInfo = {};
        engine.waitCursor = {};
        engine.showTransferResult = {};
        engine.runDeleteDeviceSelect = {};
        CFrameHooks& hooks = FrameHooks();
        hooks.anyUserChecked = {};
        hooks.deviceSelectDialog = {};
        hooks.sendUsersToDevices = {};
        // Override cursors form a stack, and each restore takes off one, hence the loop.
        while (QApplication::overrideCursor()) {
            QApplication::restoreOverrideCursor();
        }
        g_UserList.RemoveAll();
        RegistryFixture::TearDown();
    }
    size_t Held() {
        return m_sim.with(14, [](portavia::sim::SimTerminal& t) {
            return t.state<portavia::sim::UserStore>().users.size();
        });
    }

    // As a member it is destroyed only after TearDown, so the terminal is still there while the
    // device registry is taken down.
    portavia::sim::TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
};

TEST_F(UserSendUiTest, SendCheckedTaskThenDeletionFromDevices) {
    const int rights = theApp.m_nManageAuthority;
    theApp.m_nManageAuthority = -1; // the tasks and commands check their rights where they run
    struct Restore {
        int rights;
        // Restores the rights on every way out of the test, including an early return from a
        // failed assertion.
        ~Restore() { theApp.m_nManageAuthority = rights; }
    } restore{rights};
    QString shown;
    // Armed before the task starts, because the task does not return until its dialogs are
    // answered. The step can therefore write to the test's locals by reference.
    SendUiWhenDialogOpens<CDeviceSelectDlg>([&](CDeviceSelectDlg& choice) {
        choice.Tree().Click(choice.Tree().FindDevice(14));
        choice.TreeView()->expandAll();
        SendUiShot(choice, "UserSendDeviceChoice.png");
        // The wait for the result is armed before OK is clicked, as nothing here runs between the
        // two dialogs. Its step uses only its own dialog and the test's locals, not the device
        // choice, which is closed by then.
        SendUiWhenDialogOpens<CTransferResultDlg>([&](CTransferResultDlg& result) {
            shown = result.ResultEdit()->toPlainText();
            SendUiShot(result, "UserSendResult.png");
            result.accept();
        });
        choice.OkButton()->click();
    });
    RunUserPaneTask(174);
    EXPECT_EQ(Held(), 2u);
    // One line for each chosen device, ended by a line break; the text says the transfer to device
    // 14 succeeded.
    EXPECT_EQ(shown, QStringLiteral("장치[ID:14] 전송 결과 : 전송 성공\n"));

    // Task 239's work: the choice carries the deletion warning.
    bool warned = false;
    SendUiWhenDialogOpens<CDeviceSelectDlg>([&](CDeviceSelectDlg& choice) {
        // Read while the dialog is open and kept in a local, since the dialog cannot be asked
        // after the command returns.
        warned = choice.m_bShowDeleteWarning != 0;
        choice.Tree().Click(choice.Tree().FindDevice(14));
        choice.TreeView()->expandAll();
        SendUiShot(choice, "UserDeleteDeviceChoice.png");
        SendUiWhenDialogOpens<CTransferResultDlg>([&](CTransferResultDlg& result) {
            shown = result.ResultEdit()->toPlainText();
            SendUiShot(result, "UserDeleteResult.png");
            result.accept();
        });
        choice.OkButton()->click();
    });
    // Needs the first half of the test: the two users sent there, still checked in the list, are
    // the ones removed, taking the terminal from 2 to 0.
    DeleteCheckedUsersFromDevices();
    EXPECT_TRUE(warned);
    EXPECT_EQ(Held(), 0u);
    EXPECT_EQ(shown, QStringLiteral("장치[ID:14] 전송 결과 : 사용자 데이터 삭제를 완료했습니다\n"));
}

} // namespace
