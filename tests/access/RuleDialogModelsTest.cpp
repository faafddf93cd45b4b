// The decisions of the holiday, door-zone and access-group dialogs, without a display.
#include "access/AccessGroupsDialogs.h"
#include "access/DialogLines.h"
#include "access/DoorZonesDialog.h"
#include "access/Holidays.h"
#include "access/HolidaysDialogs.h"
#include "access/HolidaysExDialog.h"
#include "tests/access/RuleStoresTestSupport.h"

#include <QLocale>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// Add reports this id through the status hook, so the tests read it from m_status.ids;
// kIdsChooseLine below is looked up as text and arrives as a message.
constexpr int kIdsIncomplete = 2080;
constexpr int kIdsChooseLine = 2184;

// Keeps the order of the lines, so comparing the result with a vector checks the sorting as well
// as the contents.
std::vector<int> Ids(const std::vector<RuleLine>& lines) {
    std::vector<int> ids;
    for (const RuleLine& line : lines) {
        ids.push_back(line.id);
    }
    return ids;
}

class RuleDialogModelTest : public RuleStoreTest {
  protected:
    // Writes straight into the registry with all three change flags cleared, so a flag that is set
    // later in a test was set by the dialog.
    static void StoreHoliday(int index, const char* name, int month, int day) {
        CHolidayData holiday;
        holiday.nIndex = index;
        holiday.strName = QString::fromUtf8(name);
        holiday.dtDate = MakeHolidayDate(month, day);
        holiday.bChanged = holiday.bRemoved = holiday.bAdded = 0;
        g_HolidayMap.AddCopy(holiday);
    }
    static void AddTimeZone(int index, const QString& name) {
        CTimeZoneData zone;
        zone.nIndex = index;
        zone.strName = name;
        g_TimeZoneMap.AddCopy(zone);
    }
};

TEST_F(RuleDialogModelTest, HolidayGroupDialogMovesHolidaysAndDropsVanishedOnes) {
    CHolidayGroupDlgModel dialog;
    dialog.m_Record.nIndex = 0;
    dialog.Open();
    EXPECT_FALSE(dialog.CanAdd()); // no holiday exists yet

    StoreHoliday(5, "five", 5, 5);
    StoreHoliday(9, "nine", 1, 9);
    StoreHoliday(12, "twelve", 12, 12);
    dialog.Open();
    EXPECT_TRUE(dialog.m_GroupLines.empty());
    // The dates are 1/9, 5/5 and 12/12, so the ids come out as 9, 5, 12 although they were stored
    // as 5, 9, 12.
    EXPECT_EQ(Ids(dialog.m_OtherLines), (std::vector<int>{9, 5, 12})); // sorted by month and day
    EXPECT_TRUE(dialog.CanAdd());

    // Holiday 9 must close up into slot 0 once 5 has left, and the rest of the array must read -1,
    // the mark of an empty slot.
    dialog.AddChecked({5, 9});
    dialog.RemoveChecked({5});
    EXPECT_EQ(dialog.m_Record.nHolidays[0], 9);
    EXPECT_TRUE(std::all_of(dialog.m_Record.nHolidays.begin() + 1, dialog.m_Record.nHolidays.end(),
                            [](int id) { return id == -1; }));

    // A slot naming a holiday deleted meanwhile is dropped at the next add.
    g_HolidayMap.Remove(9);
    // The add compacts the record before it appends: with 9 gone from the registry, 12 lands in
    // slot 0 and not in slot 1.
    dialog.AddHoliday(12);
    EXPECT_EQ(dialog.m_Record.nHolidays[0], 12);
    EXPECT_EQ(dialog.m_Record.nHolidays[1], -1);
}

TEST_F(RuleDialogModelTest, HolidayGroupDialogSwitchesToAChosenGroupAndRefusesA33rdHoliday) {
    CTimeCodeData code;
    code.nIndex = 4;
    code.strName = QStringLiteral("day");
    g_TimeCodeMap.AddCopy(code);
    CHolidayGroupData other;
    other.nIndex = 3;
    other.strName = QStringLiteral("other");
    other.nTimeCode = 4;
    // Fills all 32 slots with ids 100 to 131, each backed by a stored holiday so that none is
    // dropped as vanished.
    for (int i = 0; i < 32; ++i) {
        StoreHoliday(100 + i, "h", 1, i + 1);
        other.nHolidays[size_t(i)] = 100 + i;
    }
    // One holiday stays outside the group. Without it CanAdd could be false merely because nothing
    // was left to offer; with it the full group is the reason.
    StoreHoliday(200, "spare", 2, 1);
    g_HolidayGroupMap.AddCopy(other);

    CHolidayGroupDlgModel dialog;
    dialog.m_Record.nIndex = 7; // a new group, not in the registry
    dialog.Open();
    // Index 7 is in no registry, so neither a name nor a time code can be preselected, and both
    // read -1.
    EXPECT_EQ(dialog.m_nSelectedName, -1);
    EXPECT_EQ(dialog.m_nTimeCode, -1);
    // Choosing a group replaces the whole record, index included, so a later OK applies to group 3
    // and no longer to the new group 7.
    dialog.SelectGroup(3);
    EXPECT_EQ(dialog.m_Record.nIndex, 3);
    EXPECT_EQ(dialog.m_strName, QStringLiteral("other"));
    EXPECT_EQ(dialog.m_nTimeCode, 4);
    EXPECT_EQ(dialog.m_GroupLines.size(), 32u);
    EXPECT_FALSE(dialog.CanAdd());

    // The answer has to be queued before the call that raises the message, here and in the tests
    // below.
    m_prompter.AnswerMessage(IDOK);
    dialog.AddChecked({200});
    EXPECT_EQ(m_prompter.Messages(),
              QStringList{QStringLiteral("휴일군수의 제한(32)으로 더이상 생성할 수 없습니다")});
    // The typed name reaches the record only through Accept; the time code taken over from group 3
    // must survive that step.
    dialog.m_strName = QStringLiteral("renamed");
    dialog.Accept();
    EXPECT_EQ(dialog.m_Record.strName, QStringLiteral("renamed"));
    EXPECT_EQ(dialog.m_Record.nTimeCode, 4);
}

TEST_F(RuleDialogModelTest, HolidayDialogChecksItsFieldsAndFlagsChanges) {
    CHolidayDlgModel dialog;
    // Opened: both date fields at 0 refuse OK with the range message.
    m_prompter.AnswerMessage(IDOK);
    // Validate answers with the id of the control it refuses, 1364 for the month and 1365 for the
    // day, or 0 when both numbers are in range. The month is checked first, as both are 0 here.
    EXPECT_EQ(dialog.Validate(), 1364);
    EXPECT_EQ(m_prompter.Messages().last(), RangeMessage(62293, 0, 1, 12));

    struct Case {
        const char* name;
        int month;
        int day;
    };
    // Each case breaks one rule only: empty name, month 13, day 0, month 0, day 32. A refused Add
    // leaves one status id per case, hence the five equal ids below.
    for (const Case& c :
         {Case{"", 1, 1}, Case{"x", 13, 1}, Case{"x", 1, 0}, Case{"x", 0, 5}, Case{"x", 2, 32}}) {
        dialog.m_strName = QString::fromUtf8(c.name);
        dialog.m_nMonth = c.month;
        dialog.m_nDay = c.day;
        EXPECT_FALSE(dialog.Add()) << c.name << " " << c.month << "/" << c.day;
    }
    EXPECT_EQ(m_status.ids, std::vector<int>(5, kIdsIncomplete));

    dialog.m_strName = QStringLiteral("새 휴일");
    dialog.m_nMonth = 12;
    dialog.m_nDay = 31;
    ASSERT_TRUE(dialog.Add());
    // The first holiday added to an empty registry gets index 1.
    const CHolidayData* added = g_HolidayMap.Lookup(1);
    ASSERT_NE(added, nullptr);
    // The date packs the month above the day: 12 * 256 + 31 = 3103.
    EXPECT_EQ(added->dtDate, 3103);
    EXPECT_EQ(added->bAdded, 1);
    EXPECT_EQ(dialog.m_strName, QStringLiteral("새 휴일"));
    // Index 6 leaves a gap from 2 to 5. The next add has to skip it and take 7, using the name
    // still standing in the field.
    StoreHoliday(6, "six", 6, 6);
    dialog.m_nMonth = 1;
    dialog.m_nDay = 1;
    ASSERT_TRUE(dialog.Add());
    EXPECT_NE(g_HolidayMap.Lookup(7), nullptr); // highest + 1

    m_prompter.AnswerMessage(IDOK);
    // No line has been chosen yet, so there is nothing to change and the user is asked to choose
    // one.
    EXPECT_FALSE(dialog.Modify(false));
    EXPECT_EQ(m_prompter.Messages().last(), LoadString(kIdsChooseLine));
    ASSERT_TRUE(dialog.Select(6));
    EXPECT_EQ(dialog.m_nMonth, 6);
    dialog.m_strName = QStringLiteral("changed");
    ASSERT_TRUE(dialog.Modify(true));
    // A changed stored holiday carries bChanged alone; bAdded stays 0, which keeps it apart from
    // one made in the dialog.
    EXPECT_EQ(g_HolidayMap.Lookup(6)->bChanged, 1);
    EXPECT_EQ(g_HolidayMap.Lookup(6)->bAdded, 0);

    // Deleting only marks the holiday: it leaves the lines but stays in the registry with bRemoved
    // set. Of the two left, 7 is on 1/1 and 1 on 12/31, which gives the order 7, 1.
    dialog.DeleteChecked({6});
    EXPECT_EQ(Ids(dialog.Lines()), (std::vector<int>{7, 1}));
    EXPECT_EQ(g_HolidayMap.Lookup(6)->bRemoved, 1);
}

// A number of the holiday dialogs outside its range is refused with the range message that names
// the field by its label and repeats the number; the dialog takes nothing.
TEST_F(RuleDialogModelTest, HolidayDialogsRefuseANumberOutOfItsRangeNamingTheField) {
    // The extended dialog edits this record through a pointer. Declaring it before the dialog
    // makes it outlive the dialog.
    CHolidayGroupDataEx group;
    group.nEntryCount = 0;
    CHolidayGroupDlgExModel extended;
    extended.m_pRecord = &group;
    extended.m_Date = QDate(2026, 5, 5);
    struct Case {
        const char* name;
        std::function<int()> answer; // what the dialog answers: the refused control, or 0/1
        int refused;
        const char* message;
    };
    CHolidayDlgModel classic;
    classic.m_strName = QStringLiteral("어린이날");
    const auto date = [&classic](int month, int day) {
        // The month and day are captured by value because the returned function runs after date
        // has returned; classic outlives the cases and can be captured by reference.
        return [&classic, month, day] {
            classic.m_nMonth = month;
            classic.m_nDay = day;
            return classic.Validate();
        };
    };
    const auto duration = [&extended](unsigned days, bool add) {
        return [&extended, days, add] {
            extended.m_nDuration = days;
            // Add and Accept answer with a bool, turned into 0 or 1 here to share the answer type
            // with Validate. So 0 means refused for a duration but accepted for a date.
            return int(add ? extended.Add() : extended.Accept());
        };
    };
    const Case cases[] = {
        {"month 13", date(13, 1), 1364,
         "날짜: 13은(는) 허용 범위를 벗어났습니다.\n1에서 12 사이의 숫자를 입력하십시오."},
        {"month 0", date(0, 5), 1364,
         "날짜: 0은(는) 허용 범위를 벗어났습니다.\n1에서 12 사이의 숫자를 입력하십시오."},
        {"day 32", date(2, 32), 1365,
         "날짜: 32은(는) 허용 범위를 벗어났습니다.\n1에서 31 사이의 숫자를 입력하십시오."},
        {"day 0", date(2, 0), 1365,
         "날짜: 0은(는) 허용 범위를 벗어났습니다.\n1에서 31 사이의 숫자를 입력하십시오."},
        {"duration 256 added", duration(256, true), 0,
         "일간: 256은(는) 허용 범위를 벗어났습니다.\n1에서 255 사이의 숫자를 입력하십시오."},
        {"duration 0 on OK", duration(0, false), 0,
         "일간: 0은(는) 허용 범위를 벗어났습니다.\n1에서 255 사이의 숫자를 입력하십시오."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_prompter.AnswerMessage(IDOK);
        EXPECT_EQ(c.answer(), c.refused);
        EXPECT_EQ(m_prompter.Messages().last(), QString::fromUtf8(c.message));
    }
    // One message per case: a refusal must not ask twice, and none may pass silently.
    EXPECT_EQ(m_prompter.Messages().size(), int(std::size(cases)));
    EXPECT_EQ(group.nEntryCount, 0) << "the refused duration added no entry";
    // In range, both dialogs take their numbers without a word.
    EXPECT_EQ(date(12, 31)(), 0);
    // 255 is the highest duration allowed, and it must come back from the entry uncut.
    EXPECT_EQ(duration(255, true)(), 1);
    EXPECT_EQ(GetHolidayEntry(group, 0).nDuration, 255);
}

TEST_F(RuleDialogModelTest, HolidayEditsAreWrittenAfterOkAndDroppedAfterCancel) {
    // 257 is 1 * 256 + 1, the first of January. The reload puts the row into the registry under
    // the table's index 1.
    Raw().Exec("INSERT INTO tb_holidays (strName, dtDate) VALUES ('kept', 257)");
    ASSERT_TRUE(ReloadHolidays(true));
    CHolidayGroupDlgModel group;
    group.Open();

    CHolidayDlgModel dialog;
    dialog.DeleteChecked({1});
    // Cancel reloads the registry from the table, which discards the removal mark: holiday 1 is
    // offered again and its row is still there.
    ASSERT_TRUE(group.AfterHolidayDialog(false));
    EXPECT_EQ(Ids(group.m_OtherLines), std::vector<int>{1});
    EXPECT_EQ(Raw().Value("SELECT count(*) FROM tb_holidays"), "1");
    EXPECT_EQ(theApp.bAccessDataUnsent, 1);

    dialog.m_strName = QStringLiteral("new");
    dialog.m_nMonth = 1;
    dialog.m_nDay = 1;
    ASSERT_TRUE(dialog.Add());
    // OK writes the pending add to the table first and reloads afterwards, so the new holiday
    // loses its bAdded flag and gets its index from the table.
    ASSERT_TRUE(group.AfterHolidayDialog(true));
    EXPECT_EQ(Raw().Value("SELECT count(*) FROM tb_holidays"), "2");
    EXPECT_EQ(g_HolidayMap.Lookup(2)->bAdded, 0); // reloaded with the table's index
}

TEST_F(RuleDialogModelTest, ExtendedHolidayDialogEditsEntriesInPlace) {
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    CHolidayGroupDataEx group;
    CHolidayGroupDlgExModel dialog;
    dialog.m_pRecord = &group;
    dialog.m_Date = QDate(2026, 3, 1);
    dialog.m_bRepeat = 1;
    dialog.m_nDuration = 3;
    ASSERT_TRUE(dialog.Add());
    // A repeating entry is prefixed, and a duration of 3 is shown in brackets. The single day
    // checked further down shows its date alone.
    EXPECT_EQ(dialog.Lines(locale)[0].text, QStringLiteral("반복 3/1/26(3)"));
    dialog.m_bRepeat = 0;
    dialog.m_nDuration = 1;
    // These become entries 1 to 4, behind the March entry at 0; the list shows them in another
    // order.
    for (int day = 2; day <= 5; ++day) {
        dialog.m_Date = QDate(2026, 1, day);
        ASSERT_TRUE(dialog.Add());
    }
    EXPECT_EQ(dialog.Lines(locale)[1].text, QStringLiteral("1/2/26"));
    // Two checked entries whose list order differs from their entry order.
    dialog.RemoveChecked({3, 0});
    ASSERT_EQ(group.nEntryCount, 3);
    // The checked numbers are entry positions: 3 is January 4 and 0 is March 1, leaving days 2, 3
    // and 5. Removing 0 first without allowing for the shift would make position 3 hit day 5
    // instead.
    EXPECT_EQ(GetHolidayEntry(group, 0).nDay, 2);
    EXPECT_EQ(GetHolidayEntry(group, 1).nDay, 3);
    EXPECT_EQ(GetHolidayEntry(group, 2).nDay, 5);

    dialog.m_nDuration = 256;
    m_prompter.AnswerMessage(IDOK);
    EXPECT_FALSE(dialog.Add());
    EXPECT_EQ(m_prompter.Messages().last(), RangeMessage(64076, 256, 1, 255));
    dialog.m_nDuration = 1;
    // The date stays at January 5 for all 29 adds, so repeated dates are accepted and only the
    // limit of 32 stops the next one.
    while (group.nEntryCount < 32) {
        ASSERT_TRUE(dialog.Add());
    }
    m_prompter.AnswerMessage(IDOK);
    EXPECT_FALSE(dialog.Add());
    EXPECT_EQ(m_prompter.Messages().last(),
              QStringLiteral("휴일군수의 제한(32)으로 더이상 생성할 수 없습니다"));

    // RemoveAll asks first: No returns false, and only Yes empties the record.
    m_prompter.AnswerMessage(IDNO);
    EXPECT_FALSE(dialog.RemoveAll());
    m_prompter.AnswerMessage(IDYES);
    EXPECT_TRUE(dialog.RemoveAll());
    EXPECT_EQ(group.nEntryCount, 0);

    // Name edits go directly into the record, and an emptied field puts the default name there
    // instead of an empty one.
    dialog.NameEdited(QString());
    EXPECT_EQ(group.strName, QStringLiteral("새 휴일군"));
    dialog.NameEdited(QStringLiteral("설"));
    EXPECT_EQ(group.strName, QStringLiteral("설"));
}

TEST_F(RuleDialogModelTest, DoorZoneDialogAddsUpTo100MembersAndChecksNameFirst) {
    for (int id = 1; id <= 102; ++id) {
        AddDevice(id, QStringLiteral("d%1").arg(id));
    }
    AddDevice(500, QStringLiteral("controller"), 1, 2);
    CDoorZoneDlgModel dialog;
    dialog.m_Record.nIndex = 0;
    dialog.Open();
    EXPECT_EQ(dialog.m_Available.size(), 102u); // the access controller in neither list
    // Leaves exactly one of the 100 places free. FillLists then brings both lists in line with the
    // record before CanAdd is asked.
    for (int id = 1; id <= 99; ++id) {
        dialog.AddMember(id);
    }
    dialog.FillLists();
    EXPECT_TRUE(dialog.CanAdd());
    // Only 100 still fits, in slot 99; 101 and 102 are left out.
    dialog.AddChecked({100, 101, 102});
    EXPECT_EQ(dialog.m_Members.size(), 100u);
    EXPECT_FALSE(dialog.CanAdd());
    EXPECT_EQ(dialog.m_Record.nMembers[99], 100);

    // An unknown member is dropped at the next removal.
    g_DeviceMap.Remove(1);
    // Two members go at once, 2 by request and 1 because its device is unknown. The other 98 close
    // up into slots 0 to 97, and slot 98 becomes 0, which means empty.
    dialog.RemoveChecked({2});
    EXPECT_EQ(dialog.m_Record.nMembers[0], 3);
    EXPECT_EQ(dialog.m_Record.nMembers[97], 100);
    EXPECT_EQ(dialog.m_Record.nMembers[98], 0);

    // Name and members are both missing now, so the first message shows which is checked first:
    // 2205 for the name, then 2113 for the members once a name is given.
    dialog.m_Record.nMembers.fill(0);
    dialog.m_strName.clear();
    m_prompter.AnswerMessage(IDOK);
    EXPECT_FALSE(dialog.Accept());
    dialog.m_strName = QStringLiteral("zone");
    m_prompter.AnswerMessage(IDOK);
    EXPECT_FALSE(dialog.Accept());
    EXPECT_EQ(m_prompter.Messages(), (QStringList{LoadString(2205), LoadString(2113)}));
}

TEST_F(RuleDialogModelTest, AccessGroupDialogKeeps16TimeZonesAtMost) {
    for (int i = 0; i < 20; ++i) {
        // Two digits with a leading zero make the order by name agree with the order by index.
        AddTimeZone(i, QStringLiteral("tz%1").arg(i, 2, 10, QLatin1Char('0')));
    }
    AddTimeZone(254, QStringLiteral("항상 적용"));
    CAccessGroupDlgModel dialog;
    dialog.m_Record.nIndex = 5;
    for (int i = 0; i < 14; ++i) {
        dialog.AddTimeZone(i);
    }
    dialog.Open();
    EXPECT_EQ(dialog.m_TimeZonesIn.size(), 14u);
    EXPECT_EQ(dialog.m_TimeZonesOut.size(), 6u); // the fixed entry is not offered
    // 14 zones are in, so 14 and 15 fill the record and 16 is left over. Another add to the full
    // record changes nothing.
    dialog.AddCheckedTimeZones({14, 15, 16});
    EXPECT_EQ(dialog.m_Record.nTimeZoneCount, 16);
    EXPECT_EQ(dialog.m_TimeZonesIn.size(), 16u);
    EXPECT_FALSE(dialog.CanAddTimeZone());
    dialog.AddCheckedTimeZones({17});
    EXPECT_EQ(dialog.m_Record.nTimeZoneCount, 16);

    dialog.RemoveCheckedTimeZones({0});
    EXPECT_TRUE(dialog.CanAddTimeZone());
    // Removing zone 0 shifts the others down, so slot 0 holds zone 1.
    EXPECT_EQ(dialog.m_Record.nTimeZones[0], 1);
}

TEST_F(RuleDialogModelTest, AccessGroupDialogSwitchesToAChosenGroup) {
    CAccessGroupData stored;
    stored.nIndex = 2;
    stored.strName = QStringLiteral("stored");
    g_AccessGroupMap.AddCopy(stored);
    CAccessGroupData fresh;
    fresh.nIndex = 3;
    g_AccessGroupMap.AddCopy(fresh);
    CAccessGroupDlgModel dialog;
    dialog.m_Record = fresh;
    dialog.Open();
    // m_nSelectedName is a position in m_NameEntries and not a group index, so the id has to be
    // read through the entry.
    EXPECT_EQ(dialog.m_NameEntries[size_t(dialog.m_nSelectedName)].id, 3);
    dialog.SelectGroup(2);
    EXPECT_EQ(dialog.m_Record.nIndex, 2);
    m_prompter.AnswerMessage(IDOK);
    dialog.m_strName.clear();
    // The name is checked here too, under its own message id 2206.
    EXPECT_FALSE(dialog.Accept());
    EXPECT_EQ(m_prompter.Messages().last(), LoadString(2206));
}

TEST_F(RuleDialogModelTest, PairDialogOffersNewerTerminalsAndKeeps32Pairs) {
    AddDevice(1, QStringLiteral("old"), 7, 3, 1300);
    AddDevice(2, QStringLiteral("new"), 8, 3, 1310);
    AddDevice(3, QStringLiteral("reader"), 16, 5, 0);
    AddDevice(4, QStringLiteral("module"), 2, 1, 2000);
    for (int id : {1, 5, 254, 253}) {
        CTimeZoneDataEx zone;
        zone.nIndex = id;
        zone.strName = QStringLiteral("z%1").arg(id);
        g_TimeZoneMapEx.AddCopy(zone);
    }
    CAccessGroupDlgExModel dialog;
    dialog.m_Record.nIndex = 1;
    dialog.Open();
    // Entry 0 leads the list although no device has that id. The reader is offered with 0 as its
    // last number and the module is not with 2000, so that number alone does not decide.
    EXPECT_EQ(Ids(dialog.m_Devices), (std::vector<int>{0, 2, 3}));
    // 254 and 253 lead, followed by the other zones from the highest index down, whatever order
    // they were stored in.
    EXPECT_EQ(Ids(dialog.m_TimeZones), (std::vector<int>{254, 253, 5, 1}));

    for (int i = 0; i < 32; ++i) {
        // The pairs repeat every six steps, so duplicates are accepted. The 33rd pair below also
        // equals the first one, but it is the limit that refuses it.
        ASSERT_TRUE(dialog.AddPair(i % 2 == 0 ? 5 : 254, i % 3));
    }
    m_prompter.AnswerMessage(IDOK);
    EXPECT_FALSE(dialog.AddPair(5, 0));
    EXPECT_EQ(m_prompter.Messages().last(),
              QStringLiteral("출입그룹수의 제한(32)으로 더이상 생성할 수 없습니다"));
    dialog.RemoveChecked({0, 31});
    EXPECT_EQ(dialog.m_Record.nDoorZoneCount, 30);
    // With pairs 0 and 31 gone, the old pair 1 moves to the front: i = 1 gave time zone 254 and
    // door zone 1.
    EXPECT_EQ(dialog.m_Record.nTimeZones[0], 254);
    EXPECT_EQ(dialog.m_Record.nDoorZones[0], 1);
    dialog.RemoveAll();
    EXPECT_TRUE(dialog.PairLines().empty());
}

} // namespace
