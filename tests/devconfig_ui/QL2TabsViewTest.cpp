// The network, operation-mode and Wiegand tabs of view 10 on screen: their enabling rules and the
// rights gate of their write buttons.
#include "tests/devconfig/DevConfigTestSupport.h"

#include "core/StringTable.h"
#include "devconfig/BlockModel.h"
#include "devconfig/ui/QL2InfoView.h"
#include "devconfig/ui/QL2NetView.h"
#include "devconfig/ui/QL2ParamView.h"
#include "devconfig/ui/QL2WiegandView.h"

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

using namespace devconfigtest;

namespace {

class QL2TabsViewTest : public DevConfigFixture {
  protected:
    void SetUp() override {
        DevConfigFixture::SetUp();
        InstallQL2Views();
        m_port = m_sim.listenTcp();
        g_SelectedNodeKind = 9;
        m_sim.addTerminal(5, 16);
        std::vector<uint8_t> info(kQl2SysInfoBlockSize, 0);
        std::memcpy(info.data() + ql2::kSysInfoFirmware, "V1.12", 5);
        std::memcpy(info.data() + ql2::kSysInfoModel, "QLP-100", 7);
        SetBlock(m_sim, 5, 81, info);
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
        SetBlock(m_sim, 5, 80, block);
        Add(5, m_port, kFamilyQL2Reader, 16);
        ASSERT_EQ(theApp.ConnectDevice(g_DeviceMap.Lookup(5)), kConnectOk);
    }
    TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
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
    EXPECT_EQ(FindQL2Config(5)->config[8296], 0);

    theApp.m_nManageAuthority = 128;
    page.UseRadio(0)->click();
    EXPECT_FALSE(page.Button(343)->isEnabled());
    EXPECT_FALSE(page.Button(1050)->isEnabled());
    EXPECT_TRUE(page.BitMap()->isEnabled());
}

TEST_F(QL2TabsViewTest, Screenshot) {
    const QString dir = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
    if (dir.isEmpty()) {
        GTEST_SKIP() << "PORTAVIA_SCREENSHOT_DIR not set";
    }
    QDir().mkpath(dir);
    CQL2InfoView view;
    view.resize(900, 700);
    view.show();
    view.Refresh();
    for (int tab : {kQL2ParameterTab, kQL2NetworkTab, kQL2WiegandTab}) {
        view.TabControl()->setCurrentIndex(tab);
        QApplication::processEvents();
        view.grab().save(dir + QStringLiteral("/n2_view10_tab%1.png").arg(tab));
    }
}

} // namespace
