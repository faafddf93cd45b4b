/*
 * Checks the lists of rules, rule groups and monthly schedules, and the logic of the pages that
 * edit them. The runDialog callback takes the place of a dialog: it changes the record it is
 * handed and returns whether to store it, after which the tests compare the table, the global maps
 * and the visible rows. Answers to questions are set in m_prompter before the call that asks, and
 * failed statements show up as popup statuses. The page tests load a rule or group into page
 * values, change them and save them back.
 */
#include "core/AccessRecords.h"
#include "core/DeviceRecord.h"
#include "core/StringTable.h"
#include "logs/reports/TnaRuleEdit.h"
#include "logs/reports/TnaRuleLists.h"
#include "tests/attendance/AttendanceTestSupport.h"
#include "users/UserListLogic.h"

namespace {

class TnaListsTest : public AttendanceTest {
  protected:
    void SetUp() override {
        AttendanceTest::SetUp();
        // Tests here count schedules from nothing and expect the first new one to get index 1, so
        // none may be left from an earlier test.
        g_MonthlyScheduleMap.RemoveAll();
    }
    std::vector<std::vector<std::string>> Rows(const std::string& sql) {
        RawDb db(MainPath(), false);
        return db.Rows(sql);
    }
    void Raw(const std::string& sql) {
        RawDb db(MainPath(), false);
        db.Exec(sql);
    }
    // A trigger that makes the statement kind fail on the table.
    void FailOn(const char* when, const char* table) {
        // The trigger name is fixed, so a test has to drop tna_fail before it makes another
        // statement fail.
        Raw(std::string("CREATE TRIGGER tna_fail BEFORE ") + when + " ON " + table +
            " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    std::vector<int> Statuses() const {
        // The statuses add up over a test: after two failures the list reads {2204, 2204}, not
        // just the latest one.
        std::vector<int> ids;
        for (const auto& s : popups.statuses) {
            ids.push_back(s.first);
        }
        return ids;
    }
};

} // namespace

TEST_F(TnaListsTest, AddingRulesGivesIndexNameAndDefaultMark) {
    CTnaRuleList list;
    std::vector<std::pair<bool, QString>> seen; // first flag, proposed name
    list.runDialog = [&](CTnaRuleData& rule, bool isNew, bool first) {
        EXPECT_TRUE(isNew);
        seen.emplace_back(first, rule.strName);
        // seen has just grown, so its size is 1, 2 and 3 in the three calls, which is the index
        // each new rule should get.
        EXPECT_EQ(rule.nIndex, int(seen.size()));
        rule.bIsDefault = first ? 1 : 0; // the dialog's default box follows the first-rule flag
        return true;
    };
    list.OnAdd();
    list.OnAdd();
    list.OnAdd();
    const QString base = LoadString(9011);
    ASSERT_EQ(seen.size(), 3u);
    // Only the first rule meets an empty map and is offered as the first one. The later proposals
    // avoid the names already stored by counting up from (2).
    EXPECT_EQ(seen[0], std::make_pair(true, base));
    EXPECT_EQ(seen[1], std::make_pair(false, base + QStringLiteral("(2)")));
    EXPECT_EQ(seen[2], std::make_pair(false, base + QStringLiteral("(3)")));
    const auto stored =
        Rows("SELECT nIndex, bIsDefault, nCheckIn1, nOTStart, nMinOT FROM tb_rulecode ORDER BY nIndex");
    ASSERT_EQ(stored.size(), 3u);
    // The callback changed nothing but the default mark, so 800, 1800 and 2 are values a new rule
    // starts with.
    EXPECT_EQ(stored[0], (std::vector<std::string>{"1", "1", "800", "1800", "2"}));
    EXPECT_EQ(stored[1][1], "0");
    EXPECT_EQ(g_RuleCodeMap.GetCount(), 3); // reloaded from the table
    EXPECT_EQ(list.rows.size(), 3u);

    // Cancelled: nothing stored, the map still reloaded.
    list.runDialog = [](CTnaRuleData&, bool, bool) { return false; };
    list.OnAdd();
    EXPECT_EQ(Rows("SELECT nIndex FROM tb_rulecode").size(), 3u);
}

TEST_F(TnaListsTest, UniqueNamesIgnoreCaseAndFreeIndexesFillGaps) {
    for (const auto& [index, name] : {std::pair{1, "Day"}, std::pair{2, "day(2)"}, std::pair{4, "Night"}}) {
        CTnaRuleData rule;
        rule.nIndex = index;
        rule.strName = QString::fromLatin1(name);
        g_RuleCodeMap.AddCopy(rule);
    }
    // DAY collides with Day and DAY(2) with day(2), so (3) is the first free number. The proposal
    // keeps its own capitals.
    EXPECT_EQ(MakeUniqueTnaName(g_RuleCodeMap, QStringLiteral("DAY")), QStringLiteral("DAY(3)"));
    EXPECT_EQ(MakeUniqueTnaName(g_RuleCodeMap, QStringLiteral("Evening")), QStringLiteral("Evening"));
    // Indexes 1, 2 and 4 are taken, so the gap at 3 is filled before 5 is used.
    EXPECT_EQ(SmallestFreeTnaIndex(g_RuleCodeMap), 3);
    g_RuleCodeMap.RemoveAll();
    EXPECT_EQ(SmallestFreeTnaIndex(g_RuleCodeMap), 1);
}

TEST_F(TnaListsTest, RuleRowsSortByTheNumberTextAndShowTimes) {
    for (int index : {2, 10, 1}) {
        CTnaRuleData rule;
        rule.nIndex = index;
        rule.strName = QStringLiteral("R");
        rule.nCheckIn[0] = 905;
        rule.strReaderSet1 = QStringLiteral("3, 4");
        g_RuleCodeMap.AddCopy(rule);
    }
    CTnaRuleList list;
    list.Refresh();
    ASSERT_EQ(list.rows.size(), 3u);
    // The indexes are compared as text, which puts 10 between 1 and 2.
    EXPECT_EQ(list.rows[0].index, 1);
    EXPECT_EQ(list.rows[1].index, 10);
    EXPECT_EQ(list.rows[2].index, 2);
    // 17 : 00 and the empty last cell were not set above; they are what a fresh rule holds. 905 is
    // shown as 09 : 05.
    EXPECT_EQ(list.rows[0].cells, (QStringList{"1", "R", "09 : 05", "17 : 00", "3, 4", ""}));
}

TEST_F(TnaListsTest, LimitRefusesBeforeTheDialog) {
    // Only the map is filled here, not the table, so the refusal rests on the number of records in
    // the map.
    for (int i = 1; i <= kTnaListLimit; ++i) {
        CMonthlyScheduleData schedule;
        schedule.nIndex = i;
        g_MonthlyScheduleMap.AddCopy(schedule);
    }
    CMonthlyScheduleList list;
    bool ran = false;
    // The assignment also serves as the return value, so the callback notes that it ran and
    // accepts the record at the same time.
    list.runDialog = [&](CMonthlyScheduleData&, bool, bool) { return ran = true; };
    m_prompter.AnswerMessage(IDOK);
    list.OnAdd();
    EXPECT_FALSE(ran);
    EXPECT_EQ(m_prompter.Messages(),
              QStringList{QStringLiteral("월간 규칙은 1024 개까지 생성할 수 있습니다.")});
}

TEST_F(TnaListsTest, FailedInsertIsReportedAndFailedUpdateKeepsTheStoredRecord) {
    CTnaRuleList list;
    list.runDialog = [](CTnaRuleData&, bool, bool) { return true; };
    list.OnAdd();
    ASSERT_EQ(g_RuleCodeMap.GetCount(), 1);
    FailOn("INSERT", "tb_rulecode");
    list.OnAdd();
    EXPECT_EQ(Statuses(), std::vector<int>{2204});
    // The record of the refused insert must not stay in the map, or a rule would be visible that
    // the table does not hold.
    EXPECT_EQ(g_RuleCodeMap.GetCount(), 1);

    Raw("DROP TRIGGER tna_fail");
    FailOn("UPDATE", "tb_rulecode");
    list.runDialog = [](CTnaRuleData& rule, bool isNew, bool) {
        EXPECT_FALSE(isNew);
        rule.strName = QStringLiteral("edited");
        rule.nDayStart = 500;
        return true;
    };
    list.OnModify({1});
    EXPECT_EQ(Statuses(), (std::vector<int>{2204, 2204}));
    EXPECT_EQ(g_RuleCodeMap.Lookup(1)->nDayStart, 600); // the calculation goes on with what is stored
    Raw("DROP TRIGGER tna_fail");
    // The same edit is made again without the trigger. That it now reaches map and table shows
    // that the earlier failure came from the refused statement alone.
    list.OnModify({1});
    EXPECT_EQ(g_RuleCodeMap.Lookup(1)->strName, QStringLiteral("edited"));
    EXPECT_EQ(Rows("SELECT strName, nDayStart FROM tb_rulecode")[0],
              (std::vector<std::string>{"edited", "500"}));

    // Modify needs view right 16384.
    theApp.m_nViewAuthority = 0;
    bool ran = false;
    list.runDialog = [&](CTnaRuleData&, bool, bool) { return ran = true; };
    list.OnModify({1});
    EXPECT_FALSE(ran);
}

TEST_F(TnaListsTest, DeleteAsksThenStopsAtAFailure) {
    CTnaRuleGroupList list;
    list.runDialog = [](CTnaRuleGroupData&, bool, bool) { return true; };
    list.OnAdd();
    list.OnAdd();
    list.OnAdd();
    ASSERT_EQ(g_RuleGroupMap.GetCount(), 3);
    m_prompter.AnswerMessage(IDCANCEL);
    // A cancelled question leaves all three groups in place.
    list.OnDelete({1});
    EXPECT_EQ(g_RuleGroupMap.GetCount(), 3);
    list.OnDelete({}); // nothing selected: no question
    m_prompter.AnswerMessage(IDOK);
    list.OnDelete({1});
    EXPECT_EQ(m_prompter.Messages().back(), LoadString(9010));
    EXPECT_EQ(g_RuleGroupMap.GetCount(), 2);
    EXPECT_EQ(Rows("SELECT nIndex FROM tb_rulegroup ORDER BY nIndex").size(), 2u);
    FailOn("DELETE", "tb_rulegroup");
    m_prompter.AnswerMessage(IDOK);
    // Two groups are selected but a single status is expected: the first failure ends the loop,
    // and group 3 is not tried. Going on would report 2204 twice.
    list.OnDelete({2, 3});
    EXPECT_EQ(Statuses(), std::vector<int>{2204});
    EXPECT_EQ(g_RuleGroupMap.GetCount(), 2);
}

TEST_F(TnaListsTest, NewDefaultGroupClearsTheFormerInTableAndMapOrNothingOnFailure) {
    CTnaRuleGroupList list;
    // The first group alone becomes the default, so group 1 holds the mark when group 2 asks for
    // it below.
    list.runDialog = [](CTnaRuleGroupData& group, bool, bool first) {
        group.bIsDefault = first ? 1 : 0;
        return true;
    };
    list.OnAdd();
    list.OnAdd();
    ASSERT_EQ(g_DefaultRuleGroup, 1);
    // The change is made on a copy. Editing the record in the map directly would alter it even
    // when the update fails, and the checks on the map would mean nothing.
    CTnaRuleGroupData second(*g_RuleGroupMap.Lookup(2));
    second.bIsDefault = 1;

    // The mark reset succeeds, the group's own update fails: nothing changes anywhere.
    Raw("CREATE TRIGGER tna_fail BEFORE UPDATE OF strName ON tb_rulegroup BEGIN SELECT RAISE(ABORT, 'x'); "
        "END");
    // SQLite runs an UPDATE OF strName trigger only for statements that set this column. The
    // statement that clears the former mark passes, and its effect has to be rolled back when the
    // next one fails.
    EXPECT_FALSE(CTnaRuleGroupList::UpdateGroup(second));
    EXPECT_EQ(g_DefaultRuleGroup, 1);
    EXPECT_EQ(g_RuleGroupMap.Lookup(1)->bIsDefault, 1);
    EXPECT_EQ(Rows("SELECT nIndex FROM tb_rulegroup WHERE bIsDefault=1"),
              (std::vector<std::vector<std::string>>{{"1"}}));
    EXPECT_EQ(Statuses(), std::vector<int>{2204});

    Raw("DROP TRIGGER tna_fail");
    list.runDialog = [](CTnaRuleGroupData& group, bool, bool) {
        group.bIsDefault = 1;
        return true;
    };
    list.OnModify({2});
    EXPECT_EQ(g_DefaultRuleGroup, 2);
    EXPECT_EQ(g_RuleGroupMap.Lookup(1)->bIsDefault, 0);
    EXPECT_EQ(Rows("SELECT nIndex FROM tb_rulegroup WHERE bIsDefault=1"),
              (std::vector<std::vector<std::string>>{{"2"}}));
    ASSERT_EQ(list.rows.size(), 2u);
    // The last column shows the mark as text: string 30001 for a group that is not the default,
    // 30000 for the one that is.
    EXPECT_EQ(list.rows[0].cells.value(11), LoadString(30001));
    EXPECT_EQ(list.rows[1].cells.value(11), LoadString(30000));
}

TEST_F(TnaListsTest, GroupColumnsNameRulesAndSchedulesOrNothingWhenGone) {
    CTnaRuleData rule;
    rule.nIndex = 3;
    rule.strName = QStringLiteral("Day");
    g_RuleCodeMap.AddCopy(rule);
    CMonthlyScheduleData schedule;
    schedule.nIndex = 5;
    schedule.strName = QStringLiteral("March");
    g_MonthlyScheduleMap.AddCopy(schedule);
    CTnaRuleGroupData group = GroupOf(1, 3, 9); // holiday rule 9 does not exist
    group.nMonthlyScheduleCode = 5;
    g_RuleGroupMap.AddCopy(group);
    CTnaRuleGroupList list;
    list.Refresh();
    ASSERT_EQ(list.rows.size(), 1u);
    const QStringList& cells = list.rows[0].cells;
    // Cells 2 to 8 are the rules of the seven weekdays, cell 9 is the holiday rule and cell 10 the
    // monthly schedule. A code whose record is gone gives an empty cell, not a number.
    EXPECT_EQ(cells.mid(2, 7), QStringList(7, QStringLiteral("Day")));
    EXPECT_EQ(cells[9], QString());
    EXPECT_EQ(cells[10], QStringLiteral("March"));
}

TEST_F(TnaListsTest, GroupCombosAndSaveChecks) {
    for (int i : {1, 2}) {
        CTnaRuleData rule;
        rule.nIndex = i;
        rule.strName = QStringLiteral("R%1").arg(i);
        g_RuleCodeMap.AddCopy(rule);
        CMonthlyScheduleData schedule;
        // Schedules get indexes 5 and 6 while the rules have 1 and 2, so a mix-up of combo
        // position, rule code and schedule code would be noticed.
        schedule.nIndex = i + 4;
        schedule.strName = QStringLiteral("S%1").arg(i);
        g_MonthlyScheduleMap.AddCopy(schedule);
    }
    for (int i : {1, 3, 254}) {
        CHolidayGroupDataEx holidays;
        holidays.nIndex = i;
        holidays.strName = QStringLiteral("H%1").arg(i);
        g_HolidayGroupMapEx.AddCopy(holidays);
    }
    CTnaRuleGroupData group; // schedule 0, rules 0: not found
    group.nMonRuleCode = 2;

    // Classic model: no holiday groups, 253 and 255 kept.
    auto combos = FillGroupCombos(group, false);
    EXPECT_TRUE(combos[kGroupHolidayGroup1].choices.empty());
    EXPECT_EQ(combos[kGroupSun].selected, 0);
    EXPECT_EQ(combos[kGroupMon].selected, 1);
    EXPECT_EQ(combos[kGroupMonthly].selected, 0); // shows the first schedule
    // Saving writes what the combos show, even if nobody touched them. The codes 0 matched no
    // entry and the first one was shown instead, so the group leaves with schedule 5 and Sunday
    // rule 1.
    ApplyGroupCombos(group, combos, false);
    EXPECT_EQ(group.nMonthlyScheduleCode, 5);
    EXPECT_EQ(group.nSunRuleCode, 1);
    // The holiday combos are empty in this model, yet their fields must not turn into -1 like that
    // of an empty schedule combo; they keep their values.
    EXPECT_EQ(group.nHolGroup1, 253);
    EXPECT_EQ(group.nHolGroup2, 255);

    // Extended model: "사용 안함", "모든 휴일" (first combo only), then the groups highest first.
    group.nHolGroup2 = 1;
    combos = FillGroupCombos(group, true);
    std::vector<int> first;
    for (const auto& c : combos[kGroupHolidayGroup1].choices) {
        first.push_back(c.data);
    }
    // Group 254 is in the map but is not offered. The selected position 1 is 253, the value the
    // group already had.
    EXPECT_EQ(first, (std::vector<int>{255, 253, 3, 1}));
    EXPECT_EQ(combos[kGroupHolidayGroup1].selected, 1);
    // The second combo has no entry for all holidays, so its positions differ from the first. The
    // test therefore asks for the value and not for the position.
    EXPECT_EQ(combos[kGroupHolidayGroup2].Value(), 1);

    // An empty combo saves -1.
    g_MonthlyScheduleMap.RemoveAll();
    combos = FillGroupCombos(group, false);
    ApplyGroupCombos(group, combos, false);
    EXPECT_EQ(group.nMonthlyScheduleCode, -1);

    g_RuleGroupMap.AddCopy(GroupOf(1, 1));
    struct Case {
        const char* name;
        bool isNew;
        int status;
    };
    // An empty name is refused for new and existing groups alike. A name already in use is refused
    // for a new group only, so a group can be saved again under its own name.
    for (const Case& c : {Case{"", true, 2237}, Case{"", false, 2237}, Case{"g1", true, 2118},
                          Case{"g1", false, 0}, Case{"G2", true, 0}}) {
        EXPECT_EQ(CheckGroupSave(QString::fromLatin1(c.name), c.isNew), c.status) << c.name;
    }
}

TEST_F(TnaListsTest, SchedulesStoreTheirDaysAndSwitchingWhileAddingInsertsASecondRow) {
    CMonthlyScheduleList list;
    list.runDialog = [](CMonthlyScheduleData& schedule, bool, bool first) {
        EXPECT_FALSE(first); // schedules have no first-record flag
        // Element 15 of the array belongs to column field15; field14 is read as well to notice a
        // shift by one.
        schedule.field[15] = 1;
        return true;
    };
    list.OnAdd();
    ASSERT_EQ(g_MonthlyScheduleMap.GetCount(), 1);
    EXPECT_EQ(g_MonthlyScheduleMap.Lookup(1)->strName, LoadString(9016));
    EXPECT_EQ(Rows("SELECT field15, field14 FROM tb_monthlyschedule")[0],
              (std::vector<std::string>{"1", "0"}));

    // While adding, the name box switches to schedule 1: a second row with its name and days.
    list.runDialog = [](CMonthlyScheduleData& schedule, bool, bool) {
        EXPECT_EQ(schedule.nIndex, 2);
        // The switch takes over the name and days of schedule 1 but the record is still inserted
        // as a new row, so two rows end up with the same name. Schedule 77 does not exist: the
        // switch returns false and leaves the values already taken, as the stored row shows.
        EXPECT_TRUE(SwitchMonthlySchedule(schedule, 1));
        EXPECT_FALSE(SwitchMonthlySchedule(schedule, 77));
        return true;
    };
    list.OnAdd();
    const auto rows = Rows("SELECT nIndex, strName, field15 FROM tb_monthlyschedule ORDER BY nIndex");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][1], rows[0][1]);
    EXPECT_EQ(rows[1][2], "1");

    CMonthlyScheduleData edited(*g_MonthlyScheduleMap.Lookup(2));
    edited.field[41] = 1;
    // The apostrophe would end the text inside an SQL statement if it were put in unescaped, so
    // the name has to come back unchanged.
    edited.strName = QStringLiteral("O'Hara");
    ASSERT_TRUE(CMonthlyScheduleList::UpdateSchedule(edited));
    EXPECT_EQ(Rows("SELECT strName, field41 FROM tb_monthlyschedule WHERE nIndex=2")[0],
              (std::vector<std::string>{"O'Hara", "1"}));
}

TEST_F(TnaListsTest, DevicePageModesChoicesAndSaveCheck) {
    struct Case {
        int type;
        const char* in;
        int mode;
        bool exclude;
        int choice;
    };
    // Type 4 is no mode of its own: it loads as mode 1 with the exclude box set and is saved as 4
    // again. The choice follows strReaderSet1 alone; the other set is 4 in every case, and still
    // an empty first set gives choice 0.
    for (const Case& c : {Case{0, "", 0, false, 0}, Case{1, "3", 1, false, 1}, Case{2, "", 2, false, 0},
                          Case{4, "3", 1, true, 1}}) {
        CTnaRuleData rule;
        rule.nReaderType = c.type;
        rule.strReaderSet1 = QString::fromLatin1(c.in);
        rule.strReaderSet2 = QStringLiteral("4");
        TnaDevicePageState page = TnaDevicePageState::FromRule(rule);
        EXPECT_EQ(page.mode, c.mode) << c.type;
        EXPECT_EQ(page.excludeAfterOut, c.exclude) << c.type;
        EXPECT_EQ(page.choice, c.choice) << c.type;
        page.ApplyToRule(rule);
        EXPECT_EQ(rule.nReaderType, c.type) << c.type; // saved back as it was
    }

    TnaDevicePageState page;
    page.mode = 1;
    TnaDevicePageState::Controls controls = page.UpdateControls();
    // UpdateControls also changes the page itself. Mode 1 does not offer all devices, so the
    // choice has to be 1 afterwards.
    EXPECT_EQ(page.choice, 1);
    EXPECT_FALSE(controls.allDevices);
    EXPECT_TRUE(controls.outList);
    EXPECT_EQ(controls.inButtonCaption, 30021);
    page.mode = 0;
    // The test sets the choice back itself, because all devices can be chosen again in mode 0.
    page.choice = 0;
    controls = page.UpdateControls();
    EXPECT_TRUE(controls.allDevices);
    EXPECT_FALSE(controls.inList);
    EXPECT_FALSE(controls.excludeBox);
    EXPECT_EQ(controls.inButtonCaption, 30020);

    struct SaveCase {
        int mode, choice;
        const char* in;
        const char* out;
        int status;
    };
    // Mode 1 needs a device in both lists, so 3 alone or 4 alone is refused with 2544. Modes 0 and
    // 2 manage with the first list, and with choice 0 no device is needed.
    for (const SaveCase& c :
         {SaveCase{1, 1, "3", "", 2544}, SaveCase{1, 1, "", "4", 2544}, SaveCase{1, 1, "3", "4", 0},
          SaveCase{0, 1, "", "", 2544}, SaveCase{0, 0, "", "", 0}, SaveCase{2, 1, "3", "", 0}}) {
        TnaDevicePageState p;
        p.mode = c.mode;
        p.choice = c.choice;
        p.inDevices = QString::fromLatin1(c.in);
        p.outDevices = QString::fromLatin1(c.out);
        CTnaRuleData rule;
        // The old value must be overwritten when the page is applied. If it survived, a rule for
        // all devices would keep a list from an earlier setting.
        rule.strReaderSet2 = QStringLiteral("stale");
        p.ApplyToRule(rule);
        EXPECT_EQ(CheckRuleDevices(p, rule), c.status) << c.mode << c.in << c.out;
        if (c.choice == 0) {
            EXPECT_TRUE(rule.strReaderSet1.isEmpty() && rule.strReaderSet2.isEmpty());
        }
    }
}

TEST_F(TnaListsTest, ChosenDevicesSkipControllersAndTooLongAListIsRefused) {
    auto addDevice = [](uint32_t id, int family) {
        CDeviceRecord device;
        device.nDeviceID = id;
        device.nProtocol = family;
        device.bSelected = 1;
        g_DeviceMap.AddCopy(device);
    };
    // The only marked device is of family 2, a controller, which a rule cannot use.
    addDevice(7, 2);
    TnaDevicePageState page;
    page.inDevices = QStringLiteral("old");
    ASSERT_TRUE(page.TakeChosenDevices(true));
    // The choice replaces the former list even when nothing usable is left of it, so "old" does
    // not survive.
    EXPECT_EQ(page.inDevices, QString()); // only a controller was chosen
    // Taking the choice also clears the marks, including those of skipped devices. Otherwise they
    // would be chosen again the next time.
    EXPECT_EQ(g_DeviceMap.Lookup(7)->bSelected, 0);
    addDevice(12, 1);
    addDevice(3, 1);
    ASSERT_TRUE(page.TakeChosenDevices(false));
    // The list is in order of ID, although 12 was added before 3.
    EXPECT_EQ(page.outDevices, QStringLiteral("3, 12"));

    // 40 five-digit IDs make 278 characters, more than the column holds.
    for (uint32_t id = 10000; id < 10040; ++id) {
        // 40 numbers of five digits are 200 characters, and the 39 separators of two characters
        // add 78.
        addDevice(id, 1);
    }
    m_prompter.AnswerMessage(IDOK);
    EXPECT_FALSE(page.TakeChosenDevices(false));
    // The refused list is dropped as a whole; the page keeps the devices it had.
    EXPECT_EQ(page.outDevices, QStringLiteral("3, 12"));
    EXPECT_EQ(m_prompter.Messages(), QStringList{LoadString(69430)});
    // The fixture does not empty this global map when a test ends, so the test does it.
    g_DeviceMap.RemoveAll();
}

TEST_F(TnaListsTest, TimePageClampsShowsAndStoresTimes) {
    CTnaRuleData rule;
    rule.nCheckIn[0] = 2500;
    rule.nDayStart = -30;
    rule.nOTEnd = 2400;
    rule.nCheckOut[0] = 1730;
    // Loading also corrects the rule itself: 2500 and -30 become 0. 2400 is a valid end of day and
    // stays, but QTime has no 24:00, so the picker shows 00:00.
    TnaTimePageValues loaded = LoadTimePage(rule);
    EXPECT_EQ(rule.nCheckIn[0], 0);
    EXPECT_EQ(rule.nDayStart, 0);
    EXPECT_EQ(rule.nOTEnd, 2400);
    EXPECT_EQ(loaded.shown[kRuleCheckIn1], QTime(0, 0));
    EXPECT_EQ(loaded.shown[kRuleOTEnd], QTime(0, 0));
    EXPECT_EQ(loaded.shown[kRuleCheckOut1], QTime(17, 30));

    TnaTimePageValues current = loaded;
    current.shown[kRuleCheckOut1] = QTime(18, 5, 59); // seconds are dropped
    current.minWorkHours = 8;
    // The loaded values are passed along so that pickers nobody moved can be told apart. Without
    // them the 00:00 shown for 2400 would be written back as 0. The moved picker gives 18 * 100 +
    // 5 = 1805.
    SaveTimePage(rule, loaded, current);
    EXPECT_EQ(rule.nCheckIn[0], 0);
    EXPECT_EQ(rule.nOTEnd, 2400); // untouched picker keeps 2400
    EXPECT_EQ(rule.nCheckOut[0], 1805);
    EXPECT_EQ(rule.nMinWT, 8);
    current.shown[kRuleOTEnd] = QTime(1, 0);
    // Once the picker differs from its loaded value it is stored, here as 100 for 01:00, and the
    // 2400 is given up.
    SaveTimePage(rule, loaded, current);
    EXPECT_EQ(rule.nOTEnd, 100);

    struct Hours {
        const char* text;
        bool valid;
    };
    // Both ends of the range 0 to 24 are allowed; text that is not a number is refused like a
    // number outside it.
    for (const Hours& h :
         {Hours{"0", true}, Hours{"24", true}, Hours{"25", false}, Hours{"-1", false}, Hours{"x", false}}) {
        EXPECT_EQ(ValidRuleHours(QString::fromLatin1(h.text)), h.valid) << h.text;
    }
}
