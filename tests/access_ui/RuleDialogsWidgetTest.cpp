// The holiday, door-zone and access-group dialogs as widgets, their pages in both access views, and
// pictures of them.
#include "tests/access_ui/AccessUiTestSupport.h"

#include "access/AccessGroupsList.h"
#include "access/DialogLines.h"
#include "access/Holidays.h"
#include "access/ui/AccessGroupsDialogs.h"
#include "access/ui/AccessListView.h"
#include "access/ui/AccessPages.h"
#include "access/ui/AccessRulesInstall.h"
#include "access/ui/AccessView.h"
#include "access/ui/DoorZonesDialog.h"
#include "access/ui/HolidaysDialogs.h"
#include "access/ui/HolidaysExDialog.h"
#include "access/ui/RuleDialogParts.h"
#include "frame/FrameIds.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/ReportGrid.h"
#include "frame/ui/ShortcutBar.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

namespace {

// Opens the rule dialogs on hand-made or stored records, presses their buttons by control number
// and checks the records, lists and messages that result; further tests look at the pages these
// rules add to the views. StoreSamples writes to the database and AddDevices to the device
// registry, and both have to run before the views reload or a dialog fills its lists. Page
// factories, edit hooks, holidays and devices are global, so TearDown clears them: a test that
// counts tabs would otherwise find more than it registered.
class RuleDialogsWidgetTest : public AccessUiTest {
  protected:
    void TearDown() override {
        for (auto [view, tab] : {std::pair{kClassicAccessView, int(kTabHolidayGroups)},
                                 std::pair{kClassicAccessView, int(kTabDoorZones)},
                                 std::pair{kClassicAccessView, int(kTabAccessGroups)},
                                 std::pair{kExtendedAccessView, int(kTabHolidayGroupsEx)},
                                 std::pair{kExtendedAccessView, int(kTabAccessGroups)}}) {
            RegisterAccessPage(view, tab, nullptr);
        }
        AccessEditDialog<CHolidayGroupData>() = nullptr;
        AccessEditDialog<CHolidayGroupDataEx>() = nullptr;
        AccessEditDialog<CDoorZoneData>() = nullptr;
        AccessEditDialog<CAccessGroupData>() = nullptr;
        AccessEditDialog<CAccessGroupDataEx>() = nullptr;
        g_HolidayMap.RemoveAll();
        g_DeviceMap.RemoveAll();
        AccessUiTest::TearDown();
    }
    static void StoreSamples(RawDb& raw) {
        raw.Exec(
            "INSERT INTO tb_timecode (nIndex, strName, nStart1, nEnd1) VALUES (0, '주간 근무', 830, 1800)");
        // Holiday dates are month * 256 + day: 257 is 1 January, 769 is 3 * 256 + 1 for 1 March,
        // and 3097 is 12 * 256 + 25 for 25 December.
        raw.Exec("INSERT INTO tb_holidays (strName, dtDate) VALUES ('신정', 257), ('삼일절', 769), "
                 "('광복절', 2063), "
                 "('성탄절', 3097)");
        // The codes are the holidays' own keys, given out from 1 in the order of the inserts
        // above, so group 0 holds the first three.
        raw.Exec("INSERT INTO tb_holiday_codelist (nIndex, strName, nHolidayCodes, nTimeCode) VALUES "
                 "(0, '법정 공휴일', '1,2,3', 0), (1, '연말', '4', -1)");
        // Extended dates carry a year part above the month and day, as year * 65536 + month * 256
        // + day. Both rows have the same nIndex, one row for each holiday of the group.
        raw.Exec("INSERT INTO tb_holidayex (nIndex, strName, nDate, nDuration, bOnce) VALUES "
                 "(1, '명절', " +
                 std::to_string(26 * 65536 + 2 * 256 + 16) + ", 3, 0), (1, '명절', " +
                 std::to_string(26 * 65536 + 9 * 256 + 24) + ", 3, 1)");
        raw.Exec("INSERT INTO tb_timezone (nIndex, strName, tCodeMon, bActive) VALUES (0, '사무실', 0, 1), "
                 "(1, '창고', 0, 1)");
        raw.Exec("INSERT INTO tb_timezoneex (nIndex, strName) VALUES (1, '본관')");
        raw.Exec("INSERT INTO tb_doorzone (nIndex, strName, bActive) VALUES (0, '정문 구역', 1)");
        raw.Exec("INSERT INTO tb_doorzone_set (nDeviceID, nDoorZone) VALUES (1, 0), (2, 0)");
        raw.Exec("INSERT INTO tb_accessgroupcode (nIndex, strName, nTimeZone, nDoorZone, bActive) VALUES "
                 "(0, '직원', '0,1', '0', 1)");
        // Unlike the classic table, which keeps a comma list in one row, this one has a row for
        // each pair of time zone and door zone; rows with the same nIndex form one group.
        raw.Exec("INSERT INTO tb_accessgroupcodeex (nIndex, strName, nTimeZone, nDoorZone, bActive) VALUES "
                 "(1, '직원', 1, 0, 1), (1, '직원', 254, 2, 1)");
    }
    static void AddDevices() {
        const struct {
            int id;
            const char* name;
            int type;
            int family;
            int firmware;
        } devices[] = {{1, "정문", 7, 3, 1500},
                       {2, "후문", 8, 3, 1420},
                       {3, "창고 리더", 16, 5, 0},
                       {4, "컨트롤러", 1, 2, 0}};
        for (const auto& d : devices) {
            CDeviceRecord device;
            device.nDeviceID = uint32_t(d.id);
            device.strName = QString::fromUtf8(d.name);
            device.nDeviceType = d.type;
            device.nProtocol = d.family;
            device.nFirmwareVersion = d.firmware;
            g_DeviceMap.AddCopy(device);
        }
    }
    // The child is looked up by object name, which is the control number as text. A missing one is
    // reported by that name, so the failure tells which control was meant.
    template <class T> static T* Child(QWidget& parent, const char* name) {
        T* child = parent.findChild<T*>(QLatin1String(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    // Has no check for an empty folder name, so a caller has to skip its test first when none is
    // set.
    static void Save(QWidget& widget, const QString& name) {
        widget.show();
        QApplication::processEvents();
        EXPECT_TRUE(widget.grab().save(ScreenshotDir() + "/" + name));
    }
};

TEST_F(RuleDialogsWidgetTest, HolidayGroupDialogMovesCheckedHolidaysIntoTheGroup) {
    StoreSamples(Raw());
    ASSERT_TRUE(ReloadHolidays(true));
    CHolidayGroupDlg dialog;
    dialog.m_Record.nIndex = 5;
    dialog.m_Record.strName = QStringLiteral("새 휴일군");
    dialog.Open();
    auto* other = Child<CCheckListView>(dialog, "1182");
    auto* add = Child<QPushButton>(dialog, "1197");
    ASSERT_EQ(other->model()->rowCount(), 4);
    EXPECT_EQ(other->model()->index(0, 0).data().toString(), QStringLiteral(" 01 / 01 : 신정"));
    EXPECT_FALSE(Child<QPushButton>(dialog, "1198")->isEnabled());
    // Rows 0 and 2 are the holidays with keys 1 and 3, which is what the record must hold after
    // OK.
    other->Lines()->SetChecked(0, true);
    other->Lines()->SetChecked(2, true);
    add->click();
    EXPECT_EQ(Child<CCheckListView>(dialog, "1192")->model()->rowCount(), 2);
    Child<QComboBox>(dialog, "1185")->setEditText(QStringLiteral("여름"));
    dialog.accept();
    EXPECT_EQ(dialog.m_Record.strName, QStringLiteral("여름"));
    EXPECT_EQ(dialog.m_Record.nHolidays[0], 1);
    EXPECT_EQ(dialog.m_Record.nHolidays[1], 3);
}

TEST_F(RuleDialogsWidgetTest, HolidayDialogRefusesOkWhileTheDateFieldsShowZero) {
    CHolidayDlg dialog;
    // The untouched month counts as 0 and is checked first, so the message queued for here names
    // the range 1 to 12.
    m_prompter.AnswerMessage(IDOK);
    dialog.accept();
    EXPECT_EQ(
        m_prompter.Messages().last(),
        QStringLiteral("날짜: 0은(는) 허용 범위를 벗어났습니다.\n1에서 12 사이의 숫자를 입력하십시오."));
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    Child<QLineEdit>(dialog, "1126")->setText(QStringLiteral("설"));
    Child<QLineEdit>(dialog, "1364")->setText(QStringLiteral("12"));
    Child<QLineEdit>(dialog, "1365")->setText(QStringLiteral("31"));
    Child<QPushButton>(dialog, "1189")->click();
    // The add button stores the holiday at once, without waiting for OK. 31 December is 12 * 256 +
    // 31 = 3103.
    EXPECT_EQ(g_HolidayMap.Lookup(1)->dtDate, 3103);
    EXPECT_EQ(Child<CCheckListView>(dialog, "1182")->model()->rowCount(), 1);
}

TEST_F(RuleDialogsWidgetTest, DoorZoneAndAccessGroupDialogsCheckTheirNames) {
    AddDevices();
    CDoorZoneDlg zone;
    zone.m_Record.nIndex = 0;
    zone.Open();
    EXPECT_EQ(Child<CCheckListView>(zone, "1212")->model()->rowCount(), 3); // not the access controller
    Child<QComboBox>(zone, "1211")->setEditText(QString());
    m_prompter.AnswerMessage(IDOK);
    zone.accept();
    EXPECT_EQ(m_prompter.Messages().last(), LoadString(2205));

    CAccessGroupDlg group;
    group.m_Record.nIndex = 0;
    group.Open();
    Child<QComboBox>(group, "1222")->setEditText(QString());
    m_prompter.AnswerMessage(IDOK);
    group.accept();
    EXPECT_EQ(m_prompter.Messages().last(), LoadString(2206));

    CAccessGroupDlgEx pairs;
    pairs.m_Record.nIndex = 1;
    pairs.Open();
    EXPECT_EQ(Child<QComboBox>(pairs, "1028")->count(), 4); // every device, two terminals, the reader
    Child<QPushButton>(pairs, "1189")->click();
    EXPECT_EQ(Child<CCheckListView>(pairs, "1182")->model()->rowCount(), 1);
}

TEST_F(RuleDialogsWidgetTest, BothViewsShowEveryTabWithRows) {
    StoreSamples(Raw());
    AddDevices();
    // Both installs come before the views, whose constructors build the tabs. The first brings the
    // time-code and time-zone pages, the second three more for the classic view and two for the
    // extended one.
    InstallAccessViews();
    InstallAccessRulePages();
    CAccessView classic;
    CAccessViewEx extended;
    classic.ReloadAll();
    extended.ReloadAll();
    ASSERT_EQ(classic.TabControl()->count(), 5);
    ASSERT_EQ(extended.TabControl()->count(), 4);
    EXPECT_EQ(classic.TabControl()->tabText(1), LoadString(194));
    EXPECT_EQ(classic.TabControl()->tabText(3), LoadString(193));
    EXPECT_EQ(extended.TabControl()->tabText(3), LoadString(190));
    QAbstractItemModel* groups = classic.PageView(kTabHolidayGroups)->Grid()->model();
    ASSERT_EQ(groups->rowCount(), 2);
    // Group 0 is in the last row, and of its three holidays just the first is named, followed by
    // dots.
    EXPECT_EQ(groups->data(groups->index(1, 3)).toString(), QStringLiteral("신정, ..."));
    QAbstractItemModel* zones = classic.PageView(kTabDoorZones)->Grid()->model();
    // The zone has devices 1 and 2; the text begins with the higher ID.
    EXPECT_EQ(zones->data(zones->index(0, 2)).toString(), QStringLiteral("[ 2 ] 후문, ..."));
    QAbstractItemModel* pairs = extended.PageView(kTabAccessGroups)->Grid()->model();
    // The two stored pair rows have become one group, shown below two rows that the list adds
    // itself.
    ASSERT_EQ(pairs->rowCount(), 3);
    // Door zone 0 in a pair reads as all devices.
    EXPECT_EQ(pairs->data(pairs->index(2, 2)).toString(), QStringLiteral("모든 장치 : 본관, ..."));
    auto* page = dynamic_cast<const CAccessGroupListView*>(classic.PageView(kTabAccessGroups)->List());
    ASSERT_NE(page, nullptr);
    // m_RowIds gives the group index behind each row: 254 and 253 are not among the stored
    // samples, and the stored group 0 comes last.
    EXPECT_EQ(page->m_RowIds, (std::vector<int>{254, 253, 0}));
}

TEST_F(RuleDialogsWidgetTest, TheMainWindowsCommandsReachTheNewPagesOfTheModelInForce) {
    InstallAccessViews();
    InstallAccessRulePages();
    theApp.UseAccessGroupEx = 0;
    theApp.UseAccessGroupExAsk = 1;
    std::vector<std::string> opened;
    // The hooks are set after the installs, because an install puts real dialogs in; in the other
    // order a command could open a modal dialog and block the test.
    AccessEditDialog<CHolidayGroupData>() = [&](CHolidayGroupData& g) {
        opened.push_back("holiday group " + std::to_string(g.nIndex));
        return false;
    };
    AccessEditDialog<CHolidayGroupDataEx>() = [&](CHolidayGroupDataEx& g) {
        opened.push_back("extended holiday group " + std::to_string(g.nIndex));
        return false;
    };
    AccessEditDialog<CDoorZoneData>() = [&](CDoorZoneData& z) {
        opened.push_back("door zone " + std::to_string(z.nIndex));
        return false;
    };
    AccessEditDialog<CAccessGroupData>() = [&](CAccessGroupData& g) {
        opened.push_back("group " + std::to_string(g.nIndex));
        return false;
    };
    AccessEditDialog<CAccessGroupDataEx>() = [&](CAccessGroupDataEx& g) {
        opened.push_back("extended group " + std::to_string(g.nIndex));
        return false;
    };
    auto frame = std::make_unique<CMainFrame>();
    frame->resize(1000, 640);
    QApplication::processEvents();
    frame->ShortcutBar()->SelectItem(ID_SHORTCUT_ACCESS);
    QApplication::processEvents();
    frame->OnCommand(ID_ACCESS_HOLIDAYGROUP);
    frame->OnCommand(ID_ACCESS_DOORZONE);
    frame->OnCommand(ID_ACCESS_GROUP);
    // From here on the same command numbers go to the extended pages. The door-zone command is not
    // repeated, as no door-zone page is registered for the extended view.
    theApp.UseAccessGroupEx = 1;
    frame->OnCommand(ID_ACCESS_HOLIDAYGROUP);
    frame->OnCommand(ID_ACCESS_GROUP);
    theApp.UseAccessGroupEx = 0;
    // With empty tables each new record gets its model's first index, 0 in the classic lists and 1
    // in the extended ones.
    EXPECT_EQ(opened, (std::vector<std::string>{"holiday group 0", "door zone 0", "group 0",
                                                "extended holiday group 1", "extended group 1"}));
    m_prompter.AnswerMessage(IDYES);
    frame->close();
}

TEST_F(RuleDialogsWidgetTest, RuleDialogsScreenshot) {
    if (ScreenshotDir().isEmpty()) {
        GTEST_SKIP() << "PORTAVIA_SCREENSHOT_DIR not set";
    }
    StoreSamples(Raw());
    AddDevices();
    InstallAccessViews();
    InstallAccessRulePages();
    CAccessView classic;
    CAccessViewEx extended;
    // Reloading also fills the global maps that the dialogs below take their records from.
    classic.ReloadAll();
    extended.ReloadAll();
    classic.resize(900, 360);
    extended.resize(900, 360);
    classic.TabControl()->setCurrentIndex(1);
    Save(classic, "view4-holidays.png");
    classic.TabControl()->setCurrentIndex(3);
    Save(classic, "view4-doorzones.png");
    classic.TabControl()->setCurrentIndex(4);
    Save(classic, "view4-groups.png");
    extended.TabControl()->setCurrentIndex(1);
    Save(extended, "view12-holidays.png");
    extended.TabControl()->setCurrentIndex(3);
    Save(extended, "view12-groups.png");

    CHolidayGroupDlg holidayGroup;
    holidayGroup.m_Record = *g_HolidayGroupMap.Lookup(0);
    holidayGroup.Open();
    Save(holidayGroup, "dlg185-holidaygroup.png");
    CHolidayDlg holiday;
    Save(holiday, "dlg229-holiday.png");
    CHolidayGroupDlgEx holidayEx;
    // This dialog works on the record in the map through a pointer, where the others get a copy,
    // so the pointer has to be set before Fill uses it.
    holidayEx.m_pRecord = g_HolidayGroupMapEx.Lookup(1);
    holidayEx.Fill();
    Save(holidayEx, "dlg407-holidaygroupex.png");
    CDoorZoneDlg zone;
    zone.m_Record = *g_DoorZoneMap.Lookup(0);
    zone.Open();
    Save(zone, "dlg183-doorzone.png");
    CAccessGroupDlg group;
    group.m_Record = *g_AccessGroupMap.Lookup(0);
    group.Open();
    Save(group, "dlg184-accessgroup.png");
    CAccessGroupDlgEx pairs;
    pairs.m_Record = *g_AccessGroupMapEx.Lookup(1);
    pairs.Open();
    Save(pairs, "dlg409-accessgroupex.png");
}

} // namespace
