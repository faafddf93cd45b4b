// The door, input/output and command-card pages of view 10 on screen: the door rules on the
// controls, the I/O page's event buttons under the rights, the command-card list and its buttons,
// view 10's paint keeping the tabs on their frame, and a screenshot of every tab.
#include "tests/common/ConfigStoreTestAccess.h"
#include "QL2ViewTestSupport.h"

#include "core/AccessRecords.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "devconfig/BlockModel.h"
#include "devconfig/OutputEvent.h"
#include "devconfig/ui/AddEventDlg.h"
#include "devconfig/ui/QL2CommandCardView.h"
#include "devconfig/ui/QL2DoorSetupView.h"
#include "devconfig/ui/QL2IOView.h"
#include "devconfig/ui/QL2InfoView.h"
#include "terminal/TerminalTableCommands.h"
#include "tests/common/SessionHelpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>

using namespace ql2viewtest;

namespace {

class QL2FormsViewTest : public QL2ViewFixture {
  protected:
    void SetUp() override {
        QL2ViewFixture::SetUp();
        // Host mode with a slave (22) and SIO0, one door on SIO0 relay 1, two events, two cards.
        m_block.assign(kQl2ConfigBlockSize, 0);
        uint8_t* b = m_block.data();
        WriteBlockField(b, ql2::kRs485Mode, 4, 1);
        b[ql2::kRs485SioFlags] = 0b0001;
        WriteBlockField(b, ql2::kRs485SlaveId, 4, 22);
        WriteBlockField(b, 7584 + 0, 4, 0x0201);
        WriteBlockField(b, 7584 + 4, 4, 1);
        WriteBlockField(b, 7584 + 16, 4, 5);
        WriteBlockField(b, 7584 + 20, 4, 30);
        WriteBlockField(b, 7584 + 24, 4, 21);
        WriteBlockField(b, 7584 + 40, 2, 1);
        WriteBlockField(b, 7648 + 0, 4, 0xFFFF);
        WriteBlockField(b, 7648 + 20, 4, 15);
        WriteBlockField(b, 7720, 4, 1);
        WriteBlockField(b, 7712, 4, 2);
        WriteBlockField(b, 7716, 4, 600);
        WriteBlockField(b, 1056, 4, 2);
        for (int i = 0; i < 2; ++i) {
            OutputEvent e;
            e.code = i == 0 ? 0x33 : 0x31;
            e.source = i == 0 ? 0 : 2;
            e.start = i == 0 ? 1 : 0;
            e.priority = 1;
            e.delay = i == 0 ? 100 : 0;
            e.onMs = i == 0 ? 500 : 0;
            const OutputEventRecord r = e.ToRecord();
            std::memcpy(b + 1060 + 32 * i, r.data(), 32);
        }
        WriteBlockField(b, 224 + 32, 4, 1); // reader input 0: normal input
        WriteBlockField(b, 224 + 32 + 8, 4, 254);
        WriteBlockField(b, 7936, 4, 2);
        WriteBlockField(b + 7940, 0, 4, 1234);
        b[7940 + 4] = 7;
        b[7940 + 5] = 1;
        WriteBlockField(b + 7952, 0, 4, 99);
        b[7952 + 5] = 3;
        b[7952 + 6] = 1;
        portavia::sim::TableRecord day(232, 0);
        WriteBlockField(day.data(), 0, 4, 21);
        std::memcpy(day.data() + 4, "Day", 3);
        DevConfigHooks().accessGroupRowIds = [](bool) { return std::vector<int>{254, 253}; };
        ConnectReader(5, 16, m_block, "1.12", {day});
    }
    std::vector<uint8_t> m_block;
};

TEST_F(QL2FormsViewTest, DoorPageFollowsTheRelayModeAndAntiPassback) {
    CQL2DoorSetupView page;
    ASSERT_EQ(page.Refresh(), 1);
    EXPECT_EQ(ItemData(page.Combo(1026)), (std::vector<int>{0xFFFF, 0x0000, 0x0100, 0x0200, 0x0201}));
    EXPECT_EQ(page.Combo(1026)->currentData().toInt(), 0x0201);
    EXPECT_EQ(page.Combo(1027)->currentText(), TextOf(30097, 0, 1));
    EXPECT_EQ(page.Combo(1029)->itemText(1), TextOf(30098, 0, 1));
    EXPECT_EQ(ItemData(page.Combo(1031)), (std::vector<int>{0, 254, 253, 21}));
    EXPECT_EQ(page.Combo(1031)->currentData().toInt(), 21);
    EXPECT_EQ(page.Edit(1015)->text(), QStringLiteral("5"));
    EXPECT_EQ(page.Edit(1575)->text(), QStringLiteral("10"));
    EXPECT_TRUE(page.Radio(1615)->isChecked());
    EXPECT_TRUE(page.Radio(1616)->isEnabled());
    // One door: door 0's controls, the inner reader included, are on; door 1's are off.
    EXPECT_TRUE(page.Combo(1044)->isEnabled());
    EXPECT_FALSE(page.Combo(1033)->isEnabled());
    EXPECT_TRUE(page.Edit(1575)->isEnabled());

    // The relay "사용 안함" disables the door's button and sensor.
    page.Combo(1026)->setCurrentIndex(0);
    page.OnRelayChange();
    EXPECT_FALSE(page.Combo(1027)->isEnabled());
    EXPECT_EQ(page.Combo(1027)->count(), 1);
    // Two doors: door 1's controls come on, and the mode reaches the page's part at once (the store
    // keeps the reader's until "적용").
    page.Radio(1616)->click();
    EXPECT_TRUE(page.Combo(1033)->isEnabled());
    EXPECT_EQ(devconfigtest::PageField(page.Logic().Form(), 7720), 2u);
    EXPECT_EQ(ReadBlockField(FindQL2Config(5)->config.data(), 7720, 4, false), 1);
    // "Soft" anti-passback: the reset time is off; the kind reaches the page at once.
    page.Combo(1040)->setCurrentIndex(1);
    emit page.Combo(1040)->activated(1);
    EXPECT_FALSE(page.Edit(1575)->isEnabled());
    EXPECT_EQ(devconfigtest::PageField(page.Logic().Form(), 7712), 1u);
    // A sensor switch type reaches the page at once, as a button switch type does.
    page.Combo(1032)->setCurrentIndex(1);
    emit page.Combo(1032)->activated(1);
    EXPECT_EQ(devconfigtest::PageField(page.Logic().Form(), 7584 + 36), 1u);

    // A slave reader: every door control off and the mode shown as no door.
    WriteBlockField(FindQL2Config(5)->config.data(), ql2::kRs485Mode, 4, 2);
    ASSERT_EQ(page.Refresh(), 1);
    EXPECT_TRUE(page.Radio(1617)->isChecked());
    EXPECT_FALSE(page.Radio(1615)->isEnabled());
    EXPECT_FALSE(page.Combo(1026)->isEnabled());
    EXPECT_TRUE(page.ApplyButton()->isEnabled());
}

TEST_F(QL2FormsViewTest, DoorPageWithoutTheReadersSchedulesLeavesOnlyTheScheduleListsEmpty) {
    CQL2DoorSetupView page;
    ASSERT_EQ(page.Refresh(), 1);
    page.Edit(1015)->setText(QStringLiteral("9"));
    page.Edit(1014)->setText(QStringLiteral("typed"));
    portavia::sim::Faults faults;
    faults.replyCode = 100; // only the schedules are asked for: the door part is cached
    m_sim.setFaults(faults);
    EXPECT_EQ(page.Refresh(), 1);
    m_sim.setFaults({});
    // The page is the reader's again (what was typed and never applied is gone), with the reason.
    EXPECT_EQ(page.Edit(1015)->text(), QStringLiteral("5"));
    EXPECT_EQ(page.Edit(1014)->text(), g_DeviceMap.Lookup(5)->strDoor1Name);
    EXPECT_EQ(page.Combo(1026)->currentData().toInt(), 0x0201);
    EXPECT_EQ(page.Combo(1031)->count(), 0);
    EXPECT_EQ(page.Logic().Form().StatusLine(), QString::asprintf(LoadString(4511).toUtf8().constData(), 5u));
}

TEST_F(QL2FormsViewTest, IoPageListsEventsAndKeepsTheEventButtonsUnderTheRight) {
    CQL2IOView page;
    ASSERT_EQ(page.Refresh(), 1);
    CIoPanel* panel = page.Panel();
    EXPECT_EQ(ItemData(panel->Combo(1025)), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(panel->ListModel(true)->rowCount(), 1);
    EXPECT_EQ(panel->ListModel(true)->index(0).data().toString(), LoadString(11710) + QStringLiteral("[5]"));
    EXPECT_EQ(panel->ListModel(false)->index(0).data().toString(),
              LoadString(11708) + QStringLiteral("(SIO0)"));
    EXPECT_EQ(panel->Edit(1591)->text(), QStringLiteral("500"));
    EXPECT_EQ(ItemData(panel->Combo(1586)), (std::vector<int>{254, 253, 21}));
    EXPECT_TRUE(panel->Button(1595)->isEnabled());

    // "모두 삭제" of the start list; the edit stays in the page until "적용".
    panel->OnDeleteAll(true);
    EXPECT_EQ(panel->ListModel(true)->rowCount(), 0);
    EXPECT_EQ(ReadBlockField(FindQL2Config(5)->config.data(), 1056, 4, false), 2);
    ASSERT_EQ(page.Refresh(), 1);
    EXPECT_EQ(panel->ListModel(true)->rowCount(), 1);

    theApp.m_nManageAuthority = 1;
    ASSERT_EQ(page.Refresh(), 1);
    for (QPushButton* button : panel->RightButtons()) {
        EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
    }
    EXPECT_FALSE(page.ApplyButton()->isEnabled());
    EXPECT_TRUE(panel->Combo(1025)->isEnabled());
}

TEST_F(QL2FormsViewTest, IoPageRefusesThe184thEvent) {
    WriteBlockField(FindQL2Config(5)->config.data(), 1056, 4, 183);
    ConfigStoreTestAccess::SetLoaded(FindQL2Config(5)->bIoLoaded, 1);
    CQL2IOView page;
    ASSERT_EQ(page.Refresh(), 1);
    page.Panel()->runDialog = [](CAddEventDlg&) {
        ADD_FAILURE() << "no dialog with a full table";
        return 0;
    };
    m_prompter.AnswerMessage(IDOK);
    page.Panel()->OnAdd(false);
    EXPECT_EQ(m_prompter.Messages().back(), LoadString(9021));
}

TEST_F(QL2FormsViewTest, CommandCardPageListAndButtons) {
    CQL2CommandCardView page;
    ASSERT_EQ(page.Refresh(), 1);
    ASSERT_EQ(page.List()->model()->rowCount(), 2);
    EXPECT_EQ(page.List()->model()->index(0, 0).data().toString(), QStringLiteral("007-1234"));
    EXPECT_EQ(page.List()->model()->headerData(1, Qt::Horizontal).toString(), LoadString(30421));
    EXPECT_FALSE(page.Button(4)->isEnabled());
    page.OnListClick(1);
    EXPECT_TRUE(page.Button(4)->isEnabled());
    EXPECT_EQ(page.CardEdit()->text(), QStringLiteral("99"));
    EXPECT_EQ(page.CommandCombo()->currentIndex(), 2);
    EXPECT_TRUE(page.AdminCheck()->isChecked());
    // "모두 삭제 카드" ticks the administrator check.
    page.AdminCheck()->setChecked(false);
    page.CommandCombo()->setCurrentIndex(2);
    emit page.CommandCombo()->activated(2);
    EXPECT_TRUE(page.AdminCheck()->isChecked());

    theApp.m_nManageAuthority = 1;
    ASSERT_EQ(page.Refresh(), 1);
    page.OnListClick(0);
    for (int id : {3, 4, 1015, 1051}) {
        EXPECT_FALSE(page.Button(id)->isEnabled()) << id;
    }
    EXPECT_TRUE(page.Button(1358)->isEnabled());
    EXPECT_TRUE(page.Button(5)->isEnabled());
}

TEST_F(QL2FormsViewTest, TabSwitchesReadOnlyWhatIsReadOnEveryVisit) {
    CQL2InfoView view;
    view.Refresh();
    for (int tab : {kQL2ACTab, kQL2DoorTab, kQL2IOTab}) {
        view.TabControl()->setCurrentIndex(tab); // first visits set the forms' flags
    }
    m_sim.clearFrames();
    for (int tab : {kQL2ACTab, kQL2DoorTab, kQL2IOTab, kQL2CommandCardTab, kQL2DoorTab}) {
        view.TabControl()->setCurrentIndex(tab);
    }
    // The reader reselected: the view refreshes its current tab (the door tab) once more.
    ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(5)), kConnectOk);
    view.Refresh();
    // Only the command-card tab reads the block; the schedules are read on each visit.
    EXPECT_EQ(ReadTypes(m_sim, 5), (std::vector<int>{80}));

    // Without manage right 64 the door tab is filled but cannot write.
    theApp.m_nManageAuthority = 1;
    CQL2DoorSetupView door;
    ASSERT_EQ(door.Refresh(), 1);
    EXPECT_TRUE(door.Combo(1026)->isEnabled());
    EXPECT_FALSE(door.ApplyButton()->isEnabled());
    EXPECT_FALSE(door.DefaultsButton()->isEnabled());
    EXPECT_FALSE(door.ApplyOthersButton()->isEnabled());
}

TEST_F(QL2FormsViewTest, PaintKeepsTheTabsOnTheirFrame) {
    CQL2InfoView view;
    view.resize(900, 700);
    view.show();
    view.Refresh();
    QApplication::processEvents();
    // Where the layout put it, the paint leaves it.
    const QRect placed = view.TabControl()->geometry();
    view.OnPaint();
    EXPECT_EQ(view.TabControl()->geometry(), placed);
    view.TabControl()->setGeometry(0, 0, 10, 10);
    view.OnPaint();
    const QRect frame = view.TabControl()->geometry();
    EXPECT_EQ(frame, placed);
    EXPECT_GT(frame.width(), 800);
    EXPECT_GT(frame.top(), view.findChild<QGroupBox*>(QStringLiteral("ctl1094"))->geometry().bottom());
}

TEST_F(QL2FormsViewTest, Screenshot) {
    const QString dir = ScreenshotDir();
    if (dir.isEmpty()) {
        GTEST_SKIP() << "PORTAVIA_SCREENSHOT_DIR not set";
    }
    // Two limit windows, mode 3 with its fixed schedules and the built-in default group, for the
    // authentication-limit tab.
    for (auto [id, text] : {std::pair{254, 30035}, std::pair{253, 30034}}) {
        CAccessGroupData group;
        group.nIndex = id;
        group.strName = LoadString(text);
        g_AccessGroupMap.AddCopy(group);
    }
    uint8_t* b = m_block.data();
    WriteBlockField(b, 7864, 4, 300);
    WriteBlockField(b, 7868, 4, 2);
    WriteBlockField(b, 7872, 4, 3);
    WriteBlockField(b, 7876, 4, 1);
    WriteBlockField(b, 7888, 4, (12 * 60) << 16 | (8 * 60 + 30));
    WriteBlockField(b, 7892, 4, (18 * 60) << 16 | (13 * 60));
    WriteBlockField(b, 8144, 4, 3);
    WriteBlockField(b, 8148, 4, 21);
    WriteBlockField(b, 8152, 4, 21);
    WriteBlockField(b, 8176, 4, 254);
    SetBlock(m_sim, 5, 80, m_block);
    CQL2InfoView view;
    SaveTabs(view, QSize(1100, 760), {0, 1, 2, 3, 4, 5, 6, 7}, dir + QStringLiteral("/n1_ql2_tab"));
    // The deny list of a type-17 reader from firmware 1.09 (the number is read from +61 on).
    ConnectReader(6, 17, m_block, "V1.09");
    m_sim.with(6, [](portavia::sim::SimTerminal& t) {
        t.state<portavia::sim::BlacklistStore>().entries = {portavia::sim::makeBlacklistEntry(1, 1001),
                                                            portavia::sim::makeBlacklistEntry(2, 305419896),
                                                            portavia::sim::makeBlacklistEntry(1, 42)};
    });
    view.Refresh();
    view.TabControl()->setCurrentIndex(kQL2BlackListTab);
    EXPECT_EQ(view.RefreshTab(kQL2BlackListTab), 1);
    QApplication::processEvents();
    view.grab().save(dir + QStringLiteral("/n1_ql2_tab7_type17.png"));
}

} // namespace
