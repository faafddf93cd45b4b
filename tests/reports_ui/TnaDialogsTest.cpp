/*
 * Drives the attendance rule, group, schedule, list and event dialogs as a user would: fill a
 * dialog's data, open it, click its widgets, accept or close it, then read back the result and the
 * edited data. The fixture keeps screenshots and status lookups in one place, and replies to
 * message boxes are queued in the prompter before the call that raises them. Rights come from the
 * global theApp.m_nManageAuthority, so tests set it to 0 and then build a fresh dialog to see the
 * restricted state. Rules, groups and devices live in global maps that must be filled before the
 * dialog that shows them is created.
 */
#include "core/DeviceRecord.h"
#include "core/StringTable.h"
#include "frame/ui/DayToggleButton.h"
#include "logs/reports/ui/TnaEventDataDlg.h"
#include "logs/reports/ui/TnaRuleDialogs.h"
#include "tests/attendance/AttendanceTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTimeEdit>

namespace {

class TnaDialogsTest : public AttendanceTest {
  protected:
    // The device map is global, so devices added by one test would otherwise still be there for
    // the next one. It is emptied before the base class tears down its own part.
    void TearDown() override {
        g_DeviceMap.RemoveAll();
        AttendanceTest::TearDown();
    }
    // Saves a picture of the widget only when the environment variable names a directory.
    // Otherwise it returns before show(), so no check may rely on this call having put the widget
    // on screen.
    static void Shot(QWidget& w, const char* name) {
        const QByteArray dir = qgetenv("PORTAVIA_SCREENSHOT_DIR");
        if (dir.isEmpty()) {
            return;
        }
        w.show();
        // Lets the pending show and layout events run, so that the grab gets the laid out widget.
        QApplication::processEvents();
        QDir().mkpath(QString::fromUtf8(dir));
        w.grab().save(QString::fromUtf8(dir) + QLatin1Char('/') + QLatin1String(name) +
                      QStringLiteral(".png"));
    }
    // Reduces the recorded status popups to their string ids, in the order they were raised. The
    // list covers the whole test so far, so an expected vector must include earlier popups too.
    std::vector<int> Statuses() const {
        std::vector<int> ids;
        for (const auto& s : popups.statuses) {
            ids.push_back(s.first);
        }
        return ids;
    }
};

} // namespace

// Opens a stored rule and saves it without edits, to show which values survive the round trip. The
// check-in of 2500 is no valid time: the picker shows 00:00 and 0 is saved. The overtime end of
// 2400 is also shown by no QTime, yet it must come back as 2400.
TEST_F(TnaDialogsTest, RuleDialogOpensAndSavesAsStored) {
    CTnaRuleData stored;
    stored.nIndex = 1;
    stored.strName = QStringLiteral("Day");
    stored.nReaderType = 4;
    stored.strReaderSet1 = QStringLiteral("3");
    stored.strReaderSet2 = QStringLiteral("4");
    stored.nCheckIn[0] = 2500;
    stored.nOTEnd = 2400;
    CTNARuleDlg dialog;
    dialog.m_rule = stored;
    dialog.Open();
    CTNARuleDevicePage* page = dialog.m_devicePage;
    // Reader type 4 is spread over two widgets: the second mode button plus the exclude box. The
    // same mode without the box gives type 1, as the device selection test shows.
    EXPECT_TRUE(page->m_modes[1]->isChecked());
    EXPECT_TRUE(page->m_excludeBox->isChecked());
    EXPECT_FALSE(page->m_all->isEnabled());
    EXPECT_EQ(dialog.m_timePage->m_pickers[kRuleCheckIn1]->time(), QTime(0, 0));
    EXPECT_EQ(dialog.m_timePage->m_pickers[kRuleCheckIn1]->displayFormat(), QStringLiteral("HH : mm "));
    EXPECT_EQ(dialog.m_tabs->tabText(0), LoadString(9000));
    // isVisibleTo() asks whether the box would show along with its dialog, so the answer does not
    // depend on the dialog being on screen.
    EXPECT_FALSE(dialog.m_defaultBox->isVisibleTo(&dialog));
    EXPECT_TRUE(dialog.m_defaultBox->isEnabled());
    Shot(dialog, "TNARuleDlgDevices");
    dialog.m_tabs->setCurrentIndex(1);
    Shot(dialog, "TNARuleDlgTimes");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_rule.nReaderType, 4);
    EXPECT_EQ(dialog.m_rule.nCheckIn[0], 0);
    EXPECT_EQ(dialog.m_rule.nOTEnd, 2400);
    EXPECT_EQ(g_UserEventMap.GetCount(), 4); // the event kinds were loaded again (seeded)
}

// A rule of type 1 with a first reader list but no second one must be refused on save. The same
// dialog is then corrected and accepted, which shows that a refusal leaves it usable.
TEST_F(TnaDialogsTest, RuleDialogRefusesMissingOutDevicesAndNeedsManage2048) {
    CTnaRuleData rule;
    rule.nReaderType = 1;
    rule.strReaderSet1 = QStringLiteral("3");
    {
        CTNARuleDlg dialog;
        dialog.m_rule = rule;
        dialog.m_bFirstRule = true;
        dialog.Open();
        // The first rule has to be the default: the box is checked and locked, and bIsDefault is
        // saved as 1 although the rule passed in did not ask for it.
        EXPECT_TRUE(dialog.m_defaultBox->isChecked());
        EXPECT_FALSE(dialog.m_defaultBox->isEnabled());
        dialog.accept();
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(Statuses(), std::vector<int>{2544});
        // The first mode with every connected device saves both lists empty.
        dialog.m_devicePage->m_modes[0]->click();
        dialog.m_devicePage->m_all->click();
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.m_rule.nReaderType, 0);
        // The rule came in with "3" in its first list, so this also proves that the old choice is
        // cleared and not just left unused.
        EXPECT_TRUE(dialog.m_rule.strReaderSet1.isEmpty() && dialog.m_rule.strReaderSet2.isEmpty());
        EXPECT_EQ(dialog.m_rule.bIsDefault, 1);
    }
    theApp.m_nManageAuthority = 0;
    CTNARuleDlg dialog;
    dialog.m_rule = rule;
    dialog.Open();
    EXPECT_FALSE(dialog.m_saveButton->isEnabled());
}

// Replaces the modal device selection with a function that marks devices 5 and 6, then checks that
// the page turns the marks into the text "5, 6".
TEST_F(TnaDialogsTest, DevicePagePicksThroughTheSelectionDialog) {
    for (uint32_t id : {5u, 6u}) {
        CDeviceRecord device;
        device.nDeviceID = id;
        g_DeviceMap.AddCopy(device);
    }
    // RunDeviceSelect() hands out a reference to one shared function object. The original is kept
    // and put back at the end, or later tests would run this stub.
    const std::function<bool()> saved = CTNARuleDevicePage::RunDeviceSelect();
    CTNARuleDevicePage::RunDeviceSelect() = [] {
        // The stub reports its choice as the page expects it: through bSelected in the global
        // device map, with true for a confirmed selection.
        g_DeviceMap.Lookup(5)->bSelected = 1;
        g_DeviceMap.Lookup(6)->bSelected = 1;
        return true;
    };
    CTNARuleDlg dialog;
    dialog.Open();
    dialog.m_devicePage->m_modes[1]->click();
    EXPECT_TRUE(dialog.m_devicePage->m_chosen->isChecked());
    dialog.m_devicePage->m_outButton->click();
    EXPECT_EQ(dialog.m_devicePage->m_outEdit->text(), QStringLiteral("5, 6"));
    // The rule is already changed here, without accept(): the page writes each choice straight
    // into the dialog's rule.
    EXPECT_EQ(dialog.m_rule.strReaderSet2, QStringLiteral("5, 6"));
    EXPECT_EQ(dialog.m_rule.nReaderType, 1);
    CTNARuleDevicePage::RunDeviceSelect() = saved;
}

TEST_F(TnaDialogsTest, GroupDialogRightsModelsAndChecks) {
    CTnaRuleData rule;
    rule.nIndex = 1;
    rule.strName = QStringLiteral("Day");
    g_RuleCodeMap.AddCopy(rule);
    g_RuleGroupMap.AddCopy(GroupOf(1, 1));
    {
        CTNARuleGroupDlg dialog;
        dialog.m_group = GroupOf(2, 1);
        dialog.m_group.strName = QStringLiteral("g1");
        dialog.m_bNewGroup = true;
        dialog.Open();
        EXPECT_FALSE(dialog.m_combos[kGroupHolidayGroup1]->isEnabled());
        EXPECT_EQ(dialog.m_combos[kGroupHolidayGroup1]->count(), 0);
        EXPECT_TRUE(dialog.m_readOnlyClose->isHidden());
        Shot(dialog, "TNARuleGroupDlg");
        // The reply is queued first because the message box is raised inside accept(). The name
        // "g1" is refused with message 2118, and a new name is enough to save.
        m_prompter.AnswerMessage(IDOK);
        dialog.accept();
        EXPECT_EQ(m_prompter.Messages(), QStringList{LoadString(2118)});
        dialog.m_nameEdit->setText(QStringLiteral("Night"));
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        // The holiday combo is empty, so there is no choice to store, and 253 is saved in its
        // place.
        EXPECT_EQ(dialog.m_group.nHolGroup1, 253);
        EXPECT_EQ(dialog.m_group.nMonthlyScheduleCode, 1); // the first schedule shown and stored
    }
    theApp.m_nManageAuthority = 0;
    CTNARuleGroupDlg dialog;
    dialog.m_group = GroupOf(1, 1);
    dialog.Open();
    EXPECT_FALSE(dialog.m_nameEdit->isEnabled());
    EXPECT_FALSE(dialog.m_combos[kGroupSun]->isEnabled());
    EXPECT_FALSE(dialog.m_combos[kGroupMonthly]->isEnabled());
    // isHidden() reads the widget's own hidden flag, so it works although this dialog was not
    // grabbed. Without rights the save and close buttons give way to the read-only close button.
    EXPECT_TRUE(dialog.m_saveButton->isHidden());
    EXPECT_TRUE(dialog.m_closeButton->isHidden());
    EXPECT_FALSE(dialog.m_readOnlyClose->isHidden());
}

TEST_F(TnaDialogsTest, ScheduleDialogDaysAndRights) {
    CMonthlyScheduleData schedule;
    schedule.nIndex = 9; // a new one, not in the map
    schedule.strName = LoadString(9016);
    {
        CMonthlyScheduleDlg dialog;
        dialog.m_schedule = schedule;
        dialog.Open();
        EXPECT_EQ(dialog.m_nameCombo->currentText(), LoadString(9016));
        // The buttons are found by object name, 20000 plus the day's index: 20015 is the day
        // stored in field[15] below.
        CDayToggleButton* monday3 = dialog.findChild<CDayToggleButton*>(QStringLiteral("20015"));
        ASSERT_NE(monday3, nullptr);
        EXPECT_EQ(monday3->State(), 0);
        monday3->click();
        EXPECT_EQ(monday3->State(), 1);
        dialog.m_days[3]->click();
        dialog.m_days[3]->click(); // twice: back to a work day
        Shot(dialog, "MonthlyScheduleDlg");
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.m_schedule.field[15], 1);
        EXPECT_EQ(dialog.m_schedule.field[3], 0);

        // Choosing the stored schedule in the name box edits that one.
        dialog.OnNameChanged(0);
        // Switching to stored schedule 1 reloads the day buttons: day 15 is back to 0, so the
        // click saved for schedule 9 did not leak into this one.
        EXPECT_EQ(dialog.m_schedule.nIndex, 1);
        EXPECT_EQ(dialog.m_days[15]->State(), 0);
        dialog.m_nameCombo->setEditText(QString());
        m_prompter.AnswerMessage(IDOK);
        // The earlier accept() left the result at Accepted. It is reset so that the last check
        // shows the refusal of the empty name and not the old outcome.
        dialog.setResult(0);
        dialog.accept();
        EXPECT_EQ(m_prompter.Messages(), QStringList{LoadString(2236)});
        EXPECT_NE(dialog.result(), QDialog::Accepted);
    }
    theApp.m_nManageAuthority = 0;
    CMonthlyScheduleDlg dialog;
    dialog.m_schedule = schedule;
    dialog.Open();
    EXPECT_FALSE(dialog.m_saveButton->isEnabled());
    EXPECT_FALSE(dialog.m_days[0]->isEnabled());
}

TEST_F(TnaDialogsTest, ListDialogsFollowManage2048) {
    g_RuleCodeMap.AddCopy(RuleA(2));
    g_RuleCodeMap.AddCopy(RuleN(10));
    {
        CTNARuleListDlg rules;
        EXPECT_EQ(rules.View()->model()->rowCount(), 2);
        // Rows sort as text, so "10" comes before "2" although 2 was added first.
        EXPECT_EQ(rules.View()->model()->index(0, 0).data().toString(), QStringLiteral("10")); // by the text
        EXPECT_TRUE(rules.AddButton()->isEnabled());
        Shot(rules, "TNARuleListDlg");
        g_RuleGroupMap.AddCopy(GroupOf(1, 1));
        CTNARuleGroupListDlg groups;
        Shot(groups, "TNARuleGroupListDlg");
        CMonthlyScheduleListDlg schedules;
        EXPECT_EQ(schedules.View()->columnWidth(0), 200);
        schedules.show();
        QApplication::processEvents();
        // The second column takes the width left over: the view's width less 225, which is the
        // first column's 200 and 25 more. The events must have run, as the width is only final
        // once the dialog is laid out.
        EXPECT_EQ(schedules.View()->columnWidth(1), schedules.View()->width() - 225);
        Shot(schedules, "MonthlyScheduleListDlg");
    }
    theApp.m_nManageAuthority = 0;
    CTNARuleListDlg rules;
    EXPECT_FALSE(rules.AddButton()->isEnabled());
    EXPECT_FALSE(rules.ModifyButton()->isEnabled());
    EXPECT_FALSE(rules.DeleteButton()->isEnabled());
}

// The day starts at 06:00 and has one log at 09:00, placed both in the database and in the day's
// own map. The test adds a second log, closes without OK and then reopens the day without rights.
TEST_F(TnaDialogsTest, EventDataDialogEditsAndRights) {
    AddUser(7, 0, QStringLiteral("Kim"));
    AddDefaultEvents();
    CTnaDayData day;
    day.nUserID = 7;
    day.dtDayStart = MakeTnaTime(2008, 4, 7, 6);
    StoreRow(7, 1, MakeTnaTime(2008, 4, 7, 9));
    auto entry = std::make_unique<CTnaLogData>();
    entry->nRowIndex = 1;
    entry->strKey = QStringLiteral("1");
    entry->bInUse = 1;
    entry->dtTNADate = MakeTnaTime(2008, 4, 7);
    entry->dtLogTime = MakeTnaTime(2008, 4, 7, 9);
    day.logs.SetAt(QStringLiteral("1"), std::move(entry));
    {
        CTNAEventDataDlg dialog(day, QStringLiteral("Kim"), day.dtDayStart, QStringLiteral("결근"));
        EXPECT_EQ(dialog.m_baseDate->text(), QStringLiteral("2008-04-07"));
        EXPECT_EQ(dialog.m_result->text(), QStringLiteral("결근"));
        EXPECT_FALSE(dialog.m_okButton->isEnabled());
        EXPECT_EQ(dialog.m_time->time(), QTime(9, 0));
        dialog.m_dayCombo->setCurrentIndex(0);
        // 05:00 lies before the day's start at 06:00 and is refused with status 2579. 07:00 lies
        // after it and is added.
        dialog.m_time->setTime(QTime(5, 0));
        dialog.m_addButton->click();
        EXPECT_EQ(Statuses(), std::vector<int>{2579});
        dialog.m_time->setTime(QTime(7, 0));
        dialog.m_eventCombo->setCurrentIndex(0); // "사용 안함"
        dialog.m_addButton->click();
        ASSERT_EQ(dialog.m_model->rowCount(), 2);
        // The new 07:00 row stands above the 09:00 one, so the rows are in time order and not in
        // the order of entry.
        EXPECT_EQ(dialog.m_model->index(0, 1).data().toString(), QStringLiteral("07:00:00"));
        EXPECT_EQ(dialog.m_model->index(0, 2).data().toString(), QString());
        EXPECT_TRUE(dialog.m_okButton->isEnabled());
        Shot(dialog, "TNAEventDataDlg");
        dialog.m_closeButton->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    EXPECT_EQ(RawDb(MainPath(), false).Value("SELECT COUNT(*) FROM tb_logrowdata"), "2"); // kept
    theApp.m_nManageAuthority = 0;
    CTNAEventDataDlg dialog(day, QStringLiteral("Kim"), day.dtDayStart, QString());
    // The list type is spelled out because the widgets have different classes, from which a plain
    // braced list could not deduce a common pointer type.
    for (QWidget* w : std::initializer_list<QWidget*>{
             dialog.m_addButton, dialog.m_modifyButton, dialog.m_deleteButton, dialog.m_okButton,
             dialog.m_dayCombo, dialog.m_time, dialog.m_eventCombo, dialog.m_deviceCombo}) {
        EXPECT_FALSE(w->isEnabled());
    }
    EXPECT_EQ(dialog.m_model->rowCount(), 2);
}
