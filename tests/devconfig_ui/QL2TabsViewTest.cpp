// The network, operation-mode and Wiegand tabs of view 10 on screen: their enabling rules and the
// rights gate of their write buttons.
#include "QL2ViewTestSupport.h"

#include "core/StringTable.h"
#include "devconfig/BlockModel.h"
#include "devconfig/ui/ParamView.h"
#include "devconfig/ui/QL2DoorSetupView.h"
#include "devconfig/ui/QL2InfoView.h"
#include "devconfig/ui/QL2NetView.h"
#include "devconfig/ui/QL2ParamView.h"
#include "devconfig/ui/QL2WiegandView.h"
#include "terminal/TerminalTableCommands.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>

using namespace ql2viewtest;

namespace {

class QL2TabsViewTest : public QL2ViewFixture {
  protected:
    void SetUp() override {
        QL2ViewFixture::SetUp();
        std::vector<uint8_t> block(kQl2ConfigBlockSize, 0);
        const uint8_t ip[4] = {10, 0, 0, 7};
        std::memcpy(block.data() + 104, ip, 4);
        const uint8_t mask[4] = {255, 255, 0, 0};
        std::memcpy(block.data() + 112, mask, 4);
        WriteBlockField(block.data(), 120, 4, 1471);
        WriteBlockField(block.data(), 7776, 4, 3);
        WriteBlockField(block.data(), 48, 4, 254);
        for (int k = 1; k < 4; ++k) {
            WriteBlockField(block.data(), 48 + 4 * k, 4, 253);
        }
        WriteBlockField(block.data(), 172, 4, 10);
        WriteBlockField(block.data(), 176, 4, 3);
        WriteBlockField(block.data(), 184, 4, 1);
        WriteBlockField(block.data(), 180, 4, 1);
        block[8296] = 1;
        WriteBlockField(block.data(), 8328 + 8, 4, 1);
        WriteBlockField(block.data(), 8328 + 12, 4, 26);
        WriteBlockField(block.data(), 8328 + 252, 4, 123);
        ConnectReader(5, 16, block, "V1.12");
    }
};

TEST_F(QL2TabsViewTest, NetworkRulesAndRights) {
    CQL2NetworkView page;
    ASSERT_EQ(page.Refresh(), 1);
    EXPECT_TRUE(page.Radio(1037)->isChecked());
    EXPECT_EQ(page.Edit(1039)->text(), QStringLiteral("255.255.0.0"));
    EXPECT_TRUE(page.RateCombo()->isEnabled()); // PC connection mode
    EXPECT_FALSE(page.SioDefaultsButton()->isEnabled());
    // "호스트" enables the SIO defaults with no box ticked; the rate goes back to 115200.
    page.ModeCombo()->setCurrentIndex(1);
    emit page.ModeCombo()->activated(1);
    EXPECT_TRUE(page.SioDefaultsButton()->isEnabled());
    EXPECT_FALSE(page.RateCombo()->isEnabled());
    EXPECT_TRUE(page.SioCheck(0)->isEnabled());
    // Only a click on "DHCP 사용" / "DHCP 사용 안함" touches the mask.
    page.Radio(1036)->click();
    EXPECT_FALSE(page.Edit(1038)->isEnabled());
    page.Radio(1037)->click();
    EXPECT_EQ(page.Edit(1039)->text(), QStringLiteral("255.255.255.0"));
    EXPECT_TRUE(page.Edit(1038)->isEnabled());
    EXPECT_FALSE(page.SyncCheck()->isEnabled()); // the server is not used

    // Without the manage right the fields stay editable but nothing can be written.
    theApp.m_nManageAuthority = 128;
    ASSERT_EQ(page.Refresh(), 1);
    EXPECT_TRUE(page.Edit(1012)->isEnabled());
    for (QPushButton* button : {page.ApplyButton(), page.ApplyOthersButton(), page.DefaultsButton()}) {
        EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
    }
    page.ModeCombo()->setCurrentIndex(1);
    emit page.ModeCombo()->activated(1);
    EXPECT_FALSE(page.SioDefaultsButton()->isEnabled());
}

TEST_F(QL2TabsViewTest, ParameterEnablesByModelNodeAndRights) {
    CQL2ParameterView page;
    ASSERT_EQ(page.Refresh(), 1);
    EXPECT_TRUE(page.ClockTimer()->isActive());
    EXPECT_EQ(page.ModeCombo(0)->currentText(), LoadString(30038));
    EXPECT_EQ(page.ModeCombo(1)->currentText(), LoadString(30037));
    EXPECT_EQ(page.OptionCombo(4)->currentText(), LoadString(30002));
    EXPECT_EQ(page.IsoEdit()->text(), LoadString(30002));
    EXPECT_FALSE(page.MifareOffCheck()->isEnabled()); // type 16
    EXPECT_TRUE(page.DateEdit()->isEnabled());

    // A virtual USB node (kind 6) keeps the clock off and the rest editable.
    g_SelectedNodeKind = 6;
    ASSERT_EQ(page.Refresh(), 1);
    EXPECT_FALSE(page.DateEdit()->isEnabled());
    EXPECT_FALSE(page.SyncCheck()->isEnabled());
    EXPECT_FALSE(page.SetTimeButton()->isEnabled());
    EXPECT_TRUE(page.ModeCombo(0)->isEnabled());

    g_SelectedNodeKind = 9;
    theApp.m_nManageAuthority = 128;
    ASSERT_EQ(page.Refresh(), 1);
    EXPECT_FALSE(page.SyncCheck()->isEnabled());
    EXPECT_FALSE(page.SetTimeButton()->isEnabled());
    EXPECT_FALSE(page.ApplyButton()->isEnabled());
    EXPECT_TRUE(page.DateEdit()->isEnabled());
}

// On the Mifare model "Mifare 레이아웃 보기" opens the card layout dialog (installed by the card
// subsystem); "Mifare 사용 안함" turns it and "템플릿 온 카드 사용" off.
TEST_F(QL2TabsViewTest, MifareLayoutButtonOfTheMifareModel) {
    ConnectReader(6, 17, std::vector<uint8_t>(kQl2ConfigBlockSize, 0));
    int opened = 0;
    MifareLayoutOpener() = [&] { ++opened; };
    CQL2ParameterView page;
    ASSERT_EQ(page.Refresh(), 1);
    ASSERT_TRUE(page.LayoutButton()->isEnabled());
    page.LayoutButton()->click();
    EXPECT_EQ(opened, 1);
    page.MifareOffCheck()->click();
    EXPECT_FALSE(page.LayoutButton()->isEnabled());
    EXPECT_FALSE(page.TemplateCheck()->isEnabled());
    MifareLayoutOpener() = nullptr;
}

TEST_F(QL2TabsViewTest, WiegandOffLeavesOnlyTheRadiosAndButtons) {
    CQL2WiegandView page;
    ASSERT_EQ(page.Refresh(), 1);
    EXPECT_EQ(page.Edit(149)->text(), QStringLiteral("123"));
    EXPECT_TRUE(page.Button(343)->isEnabled());
    page.UseRadio(1)->click();
    EXPECT_FALSE(page.Button(343)->isEnabled());
    EXPECT_FALSE(page.BitMap()->isEnabled());
    EXPECT_TRUE(page.UseRadio(0)->isEnabled());
    for (int id : {1031, 1050, 1051, 1052}) {
        EXPECT_TRUE(page.Button(id)->isEnabled()) << id;
    }
    EXPECT_EQ(page.Logic().Form().Working(0)[0], 0); // the page's in-use byte, until "적용"

    theApp.m_nManageAuthority = 128;
    page.UseRadio(0)->click();
    EXPECT_FALSE(page.Button(343)->isEnabled());
    EXPECT_FALSE(page.Button(1050)->isEnabled());
    EXPECT_TRUE(page.BitMap()->isEnabled());
}

// The logins of the rights table: the manage right 64, the view right 128 alone, and a login through
// the user table (view bits 0x70000, no manage bit).
struct QL2TabsLogin {
    const char* name;
    int view;
    int manage;
    bool writes;
};
constexpr QL2TabsLogin kQL2TabsLogins[] = {
    {"manage 64", 128, 64, true},
    {"view 128 only", 128, 0, false},
    {"user-table login", 0x70000, 0, false},
};

TEST_F(QL2TabsViewTest, RightsTableOverTheThreeTabs) {
    for (const QL2TabsLogin& login : kQL2TabsLogins) {
        SCOPED_TRACE(login.name);
        theApp.m_nViewAuthority = login.view;
        theApp.m_nManageAuthority = login.manage;
        CQL2NetworkView network;
        CQL2ParameterView parameter;
        CQL2WiegandView wiegand;
        for (CConfigFormView* page :
             std::initializer_list<CConfigFormView*>{&network, &parameter, &wiegand}) {
            SCOPED_TRACE(page->objectName().toStdString());
            ASSERT_EQ(page->Refresh(), 1);
            EXPECT_EQ(page->ApplyButton()->isEnabled(), login.writes);
            EXPECT_EQ(page->ApplyOthersButton()->isEnabled(), login.writes);
            EXPECT_EQ(page->DefaultsButton()->isEnabled(), login.writes);
        }
        network.ModeCombo()->setCurrentIndex(1);
        emit network.ModeCombo()->activated(1); // "호스트": the SIO defaults would be offered
        EXPECT_EQ(network.SioDefaultsButton()->isEnabled(), login.writes);
        EXPECT_EQ(parameter.SetTimeButton()->isEnabled(), login.writes);
        EXPECT_EQ(parameter.SyncCheck()->isEnabled(), login.writes);
        EXPECT_EQ(wiegand.Button(343)->isEnabled(), login.writes);
        EXPECT_TRUE(network.Edit(1012)->isEnabled()); // what is shown stays editable

        // The logic refuses as well: nothing reaches the reader without the right.
        if (!login.writes) {
            m_sim.clearFrames();
            EXPECT_EQ(network.Logic().Form().OnApply(), 0);
            EXPECT_EQ(parameter.Logic().Form().OnApply(), 0);
            EXPECT_EQ(wiegand.Logic().Form().OnApply(), 0);
            EXPECT_EQ(wiegand.Logic().Form().OnDefaults(), 0);
            EXPECT_EQ(parameter.Logic().OnSetTime(), 0);
            EXPECT_TRUE(Commands(m_sim, 5, {kCmdWriteConfig}).empty());
        }
    }
    theApp.m_nViewAuthority = 0;
}

TEST_F(QL2TabsViewTest, NetworkWriteFillsTheDoorTabAgainAndThePaneChangeRefreshesTheModes) {
    CQL2InfoView view;
    view.resize(900, 700);
    view.Refresh();
    view.TabControl()->setCurrentIndex(kQL2DoorTab);
    auto* doors = CurrentQL2DoorSetupView();
    ASSERT_NE(doors, nullptr);
    const int relaysBefore = doors->Combo(1026)->count();

    // The reader becomes the RS-485 host of an SIO board: the door tab offers the board's relays at
    // once, without being visited again.
    view.TabControl()->setCurrentIndex(kQL2NetworkTab);
    auto* network = dynamic_cast<CQL2NetworkView*>(view.TabView(kQL2NetworkTab));
    ASSERT_NE(network, nullptr);
    network->ModeCombo()->setCurrentIndex(1);
    emit network->ModeCombo()->activated(1);
    network->SioCheck(0)->click();
    ASSERT_EQ(network->Logic().Form().OnApply(), 1);
    EXPECT_EQ(doors->Combo(1026)->count(), relaysBefore + 2);

    // A schedule added on the reader shows in the mode lists after a change of the shortcut pane.
    auto* parameter = dynamic_cast<CQL2ParameterView*>(view.TabView(kQL2ParameterTab));
    ASSERT_NE(parameter, nullptr);
    ASSERT_TRUE(QL2ParameterFormCreated());
    const int schedulesBefore = parameter->ModeCombo(0)->count();
    m_sim.with(5, [](portavia::sim::SimTerminal& t) {
        portavia::sim::TableRecord r(232, 0);
        WriteBlockField(r.data(), 0, 4, 31);
        std::memcpy(r.data() + 4, "Night", 5);
        t.state<portavia::sim::AccessTableStore>().schedulesEx.records.push_back(r);
    });
    view.RefreshForm();
    EXPECT_EQ(parameter->ModeCombo(0)->count(), schedulesBefore + 1);
}

TEST_F(QL2TabsViewTest, Screenshot) {
    const QString dir = ScreenshotDir();
    if (dir.isEmpty()) {
        GTEST_SKIP() << "PORTAVIA_SCREENSHOT_DIR not set";
    }
    CQL2InfoView view;
    SaveTabs(view, QSize(900, 700), {kQL2ParameterTab, kQL2NetworkTab, kQL2WiegandTab},
             dir + QStringLiteral("/n2_view10_tab"));
}

} // namespace
