// View 7 with its relay and switch tabs, and the Quillet Plus network dialog, on screen.
#include "tests/devconfig/DevConfigTestSupport.h"

#include "core/StringTable.h"
#include "devconfig/ui/QlacInfoView.h"
#include "devconfig/ui/QlacInstall.h"
#include "frame/FrameIds.h"
#include "frame/ui/MainFrame.h"
#include "devconfig/ui/UdpNetworkDlg.h"
#include "module/QlacSim.h"
#include "tests/common/SessionHelpers.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

using namespace devconfigtest;

namespace {

class QlacViewTest : public DevConfigFixture {
  protected:
    void SetUp() override {
        DevConfigFixture::SetUp();
        m_sim->With([](auto& s, auto&) {
            s.relayCount = 5;
            s.baud = 38400;
            s.opmode = 0;
            s.unlock[1] = 3000;
            return 0;
        });
        g_SelectedNodeKind = 2;
        CDeviceRecord* record = Add(30, uint16_t(m_sim->Port()), kFamilyQLACon, 6);
        ASSERT_EQ(ConnectInSession(record), kConnectOk);
    }
    std::unique_ptr<portavia::sim::QlacSim> m_sim = portavia::sim::QlacSim::Create();
};

TEST_F(QlacViewTest, ShowsTheControllerAndTheDoorLayoutOfTheModeChosen) {
    CQLAConInfoView view;
    ASSERT_EQ(view.TabControl()->count(), 2);
    EXPECT_EQ(view.TabControl()->tabText(0), LoadString(223));
    EXPECT_EQ(view.TabControl()->tabText(1), LoadString(222));
    g_QLAConConfigCache.FindById(30)->bOpModeLoaded.Clear();
    view.Refresh();
    EXPECT_TRUE(view.ModeRadio(0)->isChecked());
    EXPECT_EQ(view.RateCombo()->currentIndex(), 2);
    EXPECT_TRUE(view.Button(1050)->isEnabled());
    CQLAConRelayView* relay = view.RelayView();
    EXPECT_EQ(relay->Edit(1335)->text(), QStringLiteral("3000"));

    // "Relay #2": an alarm relay with one door, door 2 once "2개 출입문" is chosen (nothing sent).
    relay->RelayCombo()->setCurrentIndex(1);
    emit relay->RelayCombo()->activated(1);
    EXPECT_FALSE(relay->DoorGroup()->isEnabled());
    EXPECT_EQ(relay->AlarmGroup()->title(), QStringLiteral("3번 경보 설정"));
    EXPECT_EQ(relay->RunList()->count() + relay->StopList()->count(), 15);
    const size_t sent = m_sim->Requests().size();
    view.ModeRadio(1)->click();
    EXPECT_EQ(m_sim->Requests().size(), sent);
    EXPECT_TRUE(relay->DoorGroup()->isEnabled());
    EXPECT_EQ(relay->DoorGroup()->title(), QStringLiteral("2번 문 열림 설정"));

    // The switch tab takes the two-door function list.
    view.TabControl()->setCurrentIndex(1);
    CQLAConSwitchView* switches = view.SwitchView();
    EXPECT_EQ(switches->FunctionCombo()->count(), 7);
    switches->SwitchCombo()->setCurrentIndex(3);
    emit switches->SwitchCombo()->activated(3);
    EXPECT_TRUE(switches->Group(1035)->isEnabled());
    EXPECT_EQ(switches->Group(1035)->title(), QStringLiteral("2번 문 나가기 버튼 설정"));
}

// A view made while the start-up's device walk runs is not refreshed then: its relay and switch
// tabs take nothing and switch no relay until a controller is read.
TEST_F(QlacViewTest, BeforeAControllerIsReadTheTabsTakeNothing) {
    g_DeviceWalkActive = 1;
    CQLAConInfoView view;
    view.Refresh(); // passed over during the walk
    g_DeviceWalkActive = 0;
    CQLAConRelayView* relay = view.RelayView();
    EXPECT_FALSE(relay->RelayCombo()->isEnabled());
    EXPECT_FALSE(relay->DoorGroup()->isEnabled());
    EXPECT_FALSE(relay->AlarmGroup()->isEnabled());
    EXPECT_FALSE(relay->Button(1021)->isEnabled()) << "릴레이 켜짐";
    EXPECT_FALSE(relay->Button(1023)->isEnabled()) << "릴레이 꺼짐";
    EXPECT_FALSE(view.SwitchView()->SwitchCombo()->isEnabled());
    // Once read, they act.
    view.Refresh();
    EXPECT_TRUE(relay->RelayCombo()->isEnabled());
    EXPECT_TRUE(relay->Button(1021)->isEnabled());
}

// The rights table: manage right 64, the view right 128 alone (view 7 opens with it), and a login
// through the user table. Without 64 the writing buttons and the relay switches stay off, and the
// logic refuses them too.
TEST_F(QlacViewTest, RightsTable) {
    struct Login {
        const char* name;
        int view;
        int manage;
        bool writes;
    };
    const Login logins[] = {
        {"manage 64", 128, 64, true},
        {"view 128 only", 128, 0, false},
        {"user-table login", 0x70000, 0, false},
    };
    CQLAConInfoView view;
    CQLAConRelayView* relay = view.RelayView();
    for (const Login& login : logins) {
        SCOPED_TRACE(login.name);
        theApp.m_nViewAuthority = login.view;
        theApp.m_nManageAuthority = login.manage;
        view.Refresh();
        EXPECT_TRUE(view.Button(1358)->isEnabled());
        EXPECT_EQ(view.Button(1050)->isEnabled(), login.writes);
        EXPECT_EQ(view.Button(1051)->isEnabled(), login.writes);
        EXPECT_EQ(relay->Button(1021)->isEnabled(), login.writes);
        EXPECT_EQ(relay->Button(1023)->isEnabled(), login.writes);
        EXPECT_TRUE(relay->RelayCombo()->isEnabled());
        if (!login.writes) {
            const size_t sent = m_sim->Requests().size();
            EXPECT_EQ(view.Logic().OnApply(), 0);
            EXPECT_EQ(view.Logic().OnApplyToOthers(), 0);
            EXPECT_EQ(view.Logic().Relay().SetRelay(1), 0);
            EXPECT_EQ(m_sim->Requests().size(), sent);
        }
    }
    theApp.m_nViewAuthority = 0;
}

// Command 32867 reaching view 7 asks the current controller for its readers.
TEST_F(QlacViewTest, ControllerCommandChecksTheControllersReaders) {
    InstallQlacViews();
    m_prompter.AnswerMessage(IDOK); // the frame's start-up finds no card settings
    CMainFrame frame;
    auto* view = dynamic_cast<CQLAConInfoView*>(frame.View(kQLAConInfoView));
    ASSERT_NE(view, nullptr);
    // The frame's start-up loaded the device list afresh: the controller is added and connected again.
    ASSERT_EQ(ConnectInSession(Add(30, uint16_t(m_sim->Port()), kFamilyQLACon, 6)), kConnectOk);
    const size_t sent = m_sim->Requests().size();
    EXPECT_TRUE(view->OnViewCommand(32867));
    const auto& requests = m_sim->Requests();
    EXPECT_TRUE(std::any_of(requests.begin() + static_cast<long>(sent), requests.end(),
                            [](const auto& r) { return r.command == 5; }));
}

TEST_F(QlacViewTest, NetworkDialogOpensAndCloses) {
    CQLPlusNetworkDlg dialog;
    dialog.Logic().Controls().networkRead = true; // as after the network block was read
    dialog.Logic().Controls().dhcp = false;
    dialog.show();
    dialog.Check(1018)->click(); // DHCP on: the address controls go off
    EXPECT_FALSE(dialog.Edit(1017)->isEnabled());
    dialog.Check(1018)->click();
    EXPECT_EQ(dialog.Edit(1020)->text(), QStringLiteral("255.255.255.0"));
    dialog.Button(1)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(QlacViewTest, Screenshot) {
    const QString dir = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
    if (dir.isEmpty()) {
        GTEST_SKIP() << "PORTAVIA_SCREENSHOT_DIR not set";
    }
    QDir().mkpath(dir);
    CQLAConInfoView view;
    view.resize(900, 700);
    view.show();
    view.Refresh();
    view.RelayView()->RelayCombo()->setCurrentIndex(2);
    emit view.RelayView()->RelayCombo()->activated(2);
    QApplication::processEvents();
    view.grab().save(dir + QStringLiteral("/n2_view7_relay.png"));
    view.TabControl()->setCurrentIndex(1);
    QApplication::processEvents();
    view.grab().save(dir + QStringLiteral("/n2_view7_switch.png"));
    CQLPlusNetworkDlg dialog;
    dialog.Logic().Controls().target = QStringLiteral("192.168.0.20(1234)");
    dialog.Logic().Controls().ip = QStringLiteral("192.168.0.20");
    dialog.Logic().Controls().port = QStringLiteral("1471");
    dialog.Logic().Controls().mac = QStringLiteral("00:1a:2b:3c:4d:fe");
    dialog.Logic().Controls().id = 1234;
    dialog.Logic().Controls().identityRead = true;
    dialog.Logic().Controls().networkRead = true;
    dialog.ShowControls();
    dialog.show();
    dialog.Check(1505)->click();
    QApplication::processEvents();
    dialog.grab().save(dir + QStringLiteral("/n2_udp_dialog.png"));
}

} // namespace
