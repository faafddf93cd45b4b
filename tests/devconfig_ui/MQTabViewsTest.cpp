// The reader tabs on screen: the write buttons of all six under the rights, the sensor and firmware
// rules of the system tab, the lists and edits of an output, and a screenshot of the system,
// inputs/outputs and LED/buzzer tabs.
#include "tests/devconfig_ui/MQTabViewsSupport.h"
#include "tests/common/SessionHelpers.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

using namespace devconfigtest;

namespace {

using MQTabViewsTest = MQTabViewsFixture;

TEST_F(MQTabViewsTest, WriteButtonsFollowTheManageRightOnEveryTab) {
    auto a = AddLine(MQLine::Tcp, 3);
    ASSERT_TRUE(Connect(a.record));
    CDeviceInfoView view;
    for (bool right : {true, false}) {
        theApp.m_nManageAuthority = right ? kManageDevicesRight : 0;
        for (int index = 0; index < kMQTabCount; ++index) {
            auto* page = dynamic_cast<CMQTabView*>(view.TabView(index));
            ASSERT_NE(page, nullptr) << index;
            page->Refresh();
            EXPECT_TRUE(page->ReadAgainButton()->isEnabled()) << index;
            std::vector<QPushButton*> gated{page->ApplyOthersButton()};
            if (index == kMQTabDenyList) {
                EXPECT_EQ(page->ApplyButton(), nullptr) << "no apply on the deny list";
                EXPECT_EQ(page->DefaultsButton(), nullptr);
                // Add and delete-all change the reader at once (delete waits for a row besides).
                for (int id : {3, 5}) {
                    gated.push_back(page->findChild<QPushButton*>(QStringLiteral("ctl%1").arg(id)));
                }
            } else {
                gated.push_back(page->ApplyButton());
                gated.push_back(page->DefaultsButton());
            }
            for (QPushButton* button : gated) {
                ASSERT_NE(button, nullptr) << index;
                EXPECT_EQ(button->isEnabled(), right) << index << " " << button->objectName().toStdString();
            }
        }
    }
}

TEST_F(MQTabViewsTest, TheSystemTabFollowsTheSensorAndTheFirmware) {
    auto a = AddLine(MQLine::Tcp, 4);
    SetModuleParam(*a.sim, 4, 110, MQIdentity('S', '7', 'B'));
    SetModuleParam(*a.sim, 4, 113, '5');
    SetModuleParam(*a.sim, 4, 98, '4');
    ASSERT_TRUE(Connect(a.record));
    CDeviceParameterView page;
    page.Refresh();
    EXPECT_TRUE(page.Combo(1003)->isEnabled());
    EXPECT_EQ(page.Combo(1003)->currentIndex(), 4);
    EXPECT_EQ(page.Combo(1007)->currentText(), QStringLiteral("115200*"));
    EXPECT_FALSE(page.Combo(1009)->isEnabled()) << "FC sensor";
    EXPECT_FALSE(page.findChild<QLabel*>(QStringLiteral("ctl404"))->isEnabled());
    EXPECT_FALSE(page.Combo(1488)->isEnabled()) << "firmware byte '7'";
    EXPECT_EQ(page.IsoEdit()->text(), QStringLiteral("지원되지않음"));
    // A choice goes to the tab at once (the cache keeps the reader's until "적용").
    const int heldScanWait = g_MQReaderConfigCache.FindById(4)->sysParams.nScanWait;
    page.Combo(1003)->setCurrentIndex(7);
    EXPECT_EQ(page.Logic().Selections().nScanWait, 7);
    page.Combo(1006)->setCurrentIndex(1);
    EXPECT_EQ(page.Logic().Selections().nParam132, 1);
    EXPECT_EQ(g_MQReaderConfigCache.FindById(4)->sysParams.nScanWait, heldScanWait);

    // Without a connection every control is off.
    // What the window shows follows the link as the session ends.
    InSession([] { theApp.m_bConnected = 0; });
    page.Refresh();
    EXPECT_FALSE(page.Combo(1003)->isEnabled());
    EXPECT_FALSE(page.ApplyButton()->isEnabled());
}

TEST_F(MQTabViewsTest, AnOutputsListsButtonsAndEditsFollowTheSelection) {
    auto a = AddLine(MQLine::Tcp, 5);
    ASSERT_TRUE(Connect(a.record));
    CDeviceIOConfigView page;
    page.Refresh();
    CMQOutputGroup* out1 = page.OutputGroup(1);
    // Nothing assigned: 20 unassigned, the first selected, ">>" on, "<<" off, the edits off at 0.
    EXPECT_EQ(out1->UnassignedModel()->rowCount(), 20);
    EXPECT_EQ(out1->AssignedModel()->rowCount(), 0);
    EXPECT_EQ(out1->UnassignedList()->currentIndex().row(), 0);
    EXPECT_TRUE(out1->AssignButton()->isEnabled());
    EXPECT_FALSE(out1->UnassignButton()->isEnabled());
    auto* delay = page.findChild<QSpinBox*>(QStringLiteral("ctl1091"));
    ASSERT_NE(delay, nullptr);
    EXPECT_FALSE(delay->isEnabled());
    EXPECT_EQ(delay->value(), 0);

    // ">>" on "Tamper Switch On" (row 12): assigned, selected in the assigned list, the edits on.
    CMQOutputGroup* out0 = page.OutputGroup(0);
    out0->UnassignedList()->setCurrentIndex(out0->UnassignedModel()->index(12));
    out0->AssignButton()->click();
    ASSERT_EQ(out0->AssignedModel()->rowCount(), 1);
    EXPECT_EQ(out0->AssignedList()->currentIndex().row(), 0);
    EXPECT_FALSE(out0->AssignButton()->isEnabled());
    EXPECT_TRUE(out0->UnassignButton()->isEnabled());
    auto* on = page.findChild<QSpinBox*>(QStringLiteral("ctl1069"));
    EXPECT_TRUE(on->isEnabled());
    EXPECT_EQ(on->value(), 1000);
    // An edit reaches the tab (the cache keeps the reader's until "적용").
    on->setValue(400);
    EXPECT_EQ(page.Logic().Ports()[2].events[12].nOn, 400);
    EXPECT_EQ(g_MQReaderConfigCache.FindById(5)->outputPorts[2].events[12].nOn, 0);
}

TEST_F(MQTabViewsTest, Screenshot) {
    const QString dir = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
    if (dir.isEmpty()) {
        GTEST_SKIP() << "PORTAVIA_SCREENSHOT_DIR not set";
    }
    QDir().mkpath(dir);
    auto a = AddLine(MQLine::Tcp, 6);
    a.io->With(6, [](portavia::sim::SimIoState& s) {
        s.events[{0, 39}] = {39 | 1 << 8, 1000};
        s.events[{3, 39}] = {39 | 1 << 8, 1536};
        s.events[{5, 39}] = {39 | 1 << 8, 300};
        s.inputFunction[0] = 48;
        s.inputValue[0] = 200;
    });
    SetModuleParam(*a.sim, 6, 113, '5');
    ASSERT_TRUE(Connect(a.record));
    CDeviceInfoView view;
    view.resize(1100, 760);
    view.show();
    view.Refresh();
    const char* names[] = {"n3a_system.png", "n3a_io.png", "n3a_led.png"};
    for (int index : {kMQTabSystem, kMQTabIo, kMQTabLedBuzzer}) {
        view.TabControl()->setCurrentIndex(index);
        view.RefreshTab(index);
        QApplication::processEvents();
        view.grab().save(dir + '/' + QString::fromLatin1(names[index]));
    }
}

} // namespace
