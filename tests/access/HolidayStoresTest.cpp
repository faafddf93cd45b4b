// Classic holidays and holiday groups, and extended holiday groups, on a temporary database.
#include "access/Holidays.h"
#include "access/HolidaysEx.h"
#include "tests/access/RuleStoresTestSupport.h"

#include <QLocale>

#include <vector>

namespace {

// The status message ID expected when a holiday store could not be written.
constexpr int kIdsHolidayStoreFailed = 2204;

class HolidayStoreTest : public RuleStoreTest {
  protected:
    // Builds a holiday as it stands in memory before its first save: flagged as added, with no row
    // in the table yet.
    static CHolidayData NewHoliday(int index, const QString& name, int month, int day) {
        CHolidayData holiday;
        holiday.nIndex = index;
        holiday.strName = name;
        holiday.dtDate = MakeHolidayDate(month, day);
        holiday.bChanged = 0;
        holiday.bRemoved = 0;
        holiday.bAdded = 1;
        return holiday;
    }
};

TEST_F(HolidayStoreTest, GroupListsReadIntoSlotsAndStopAtANonNumber) {
    struct Case {
        const char* stored;
        std::vector<int> slotIds;
        int count;
    };
    // Reading stops at the first part that is not a number, so "3,x,7" gives one holiday and the 7
    // is lost. "5,2" shows that the stored order is kept and not sorted.
    const Case cases[] = {
        {"3,7,12", {3, 7, 12}, 3},
        {"", {}, 0},
        {"3,x,7", {3}, 1},
        {"5,2", {5, 2}, 2},
    };
    int index = 0;
    for (const Case& c : cases) {
        // index++ numbers the rows 0 to 3 in the order of the cases, so the same number later
        // finds both the group and its case.
        Raw().Exec("INSERT INTO tb_holiday_codelist (nIndex, strName, nHolidayCodes, nTimeCode) VALUES (" +
                   std::to_string(index++) + ", 'g', '" + c.stored + "', -1)");
    }
    std::vector<int> rowIds;
    ASSERT_TRUE(LoadHolidayGroups(true, rowIds));
    // The rows are listed from the highest index down.
    EXPECT_EQ(rowIds, (std::vector<int>{3, 2, 1, 0}));
    for (int i = 0; i < index; ++i) {
        const Case& c = cases[i];
        const CHolidayGroupData* group = g_HolidayGroupMap.Lookup(i);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->nHolidayCount, c.count) << c.stored;
        for (size_t k = 0; k < 32; ++k) {
            // Slots past the end of the list must hold -1, up to the last of the 32.
            EXPECT_EQ(group->nHolidays[k], k < c.slotIds.size() ? c.slotIds[k] : -1)
                << c.stored << " slot " << k;
        }
    }
}

TEST_F(HolidayStoreTest, GroupStoresItsFilledSlotsAndANameWithAQuote) {
    CHolidayGroupData group;
    group.nIndex = 4;
    group.strName = QStringLiteral("it's");
    // nHolidayCount is left unset: the stored list "5,2" comes from the filled slots, and the
    // count of 3 checked below is worked out on loading.
    group.nHolidays[0] = 5;
    group.nHolidays[1] = 2;
    group.nTimeCode = 7;
    ASSERT_EQ(InsertHolidayGroup(group), 1);
    EXPECT_EQ(theApp.bAccessDataUnsent, 1);
    EXPECT_EQ(
        Raw().Rows("SELECT strName, nHolidayCodes, nTimeCode FROM tb_holiday_codelist WHERE nIndex = 4"),
        (std::vector<std::vector<std::string>>{{"it's", "5,2", "7"}}));
    group.nHolidays[2] = 9;
    // The quote must stay part of the value. The name has to read back whole and tb_holidays must
    // still exist.
    group.strName = QStringLiteral("'; DROP TABLE tb_holidays; --");
    ASSERT_EQ(UpdateHolidayGroup(group), 1);
    std::vector<int> rowIds;
    ASSERT_TRUE(LoadHolidayGroups(true, rowIds));
    EXPECT_EQ(g_HolidayGroupMap.Lookup(4)->strName, group.strName);
    EXPECT_EQ(g_HolidayGroupMap.Lookup(4)->nHolidayCount, 3);
    EXPECT_TRUE(Raw().HasTable("tb_holidays"));
}

TEST_F(HolidayStoreTest, GroupCellsAndTipNameTheHolidays) {
    g_HolidayMap.AddCopy(NewHoliday(3, QStringLiteral("설날"), 1, 1));
    g_HolidayMap.AddCopy(NewHoliday(7, QStringLiteral("성탄절"), 12, 25));
    CHolidayGroupData group;
    group.nIndex = 0;
    group.strName = QStringLiteral("기본");
    group.nHolidays[0] = 3;
    group.nHolidays[1] = 7;
    // No holiday 12 is in the map. The count cell still says 3, as it shows nHolidayCount, but the
    // tip leaves the entry out.
    group.nHolidays[2] = 12; // gone meanwhile
    group.nHolidayCount = 3;
    EXPECT_EQ(HolidayGroupCellText(group, 3), QStringLiteral("설날, ..."));
    EXPECT_EQ(HolidayGroupCellText(group, 4), QStringLiteral("3"));
    EXPECT_EQ(HolidayGroupTip(group), QStringLiteral(" 01 / 01 : 설날\n 12 / 25 : 성탄절"));
    // With a single holiday there is no tip; the name cell has no further names to stand for.
    group.nHolidayCount = 1;
    EXPECT_EQ(HolidayGroupTip(group), QString());
    CHolidayGroupData empty;
    EXPECT_EQ(HolidayGroupCellText(empty, 3), QStringLiteral("없음"));
}

TEST_F(HolidayStoreTest, FlaggedHolidaysAreWrittenAndAnAddedThenDeletedOneIsSkipped) {
    // Three stored holidays; the highest is deleted, so the table's next index is 4.
    Raw().Exec("INSERT INTO tb_holidays (strName, dtDate) VALUES ('a', 257), ('b', 258), ('c', 259)");
    // The table does not give out a deleted index again, so the next row gets 4 although 3 is
    // free.
    Raw().Exec("DELETE FROM tb_holidays WHERE nIndex = 3");
    ASSERT_TRUE(ReloadHolidays(true));
    // In memory: a new holiday (index 3) beside one added and then deleted (index 4).
    g_HolidayMap.AddCopy(NewHoliday(3, QStringLiteral("kept"), 12, 31));
    CHolidayData dropped = NewHoliday(4, QStringLiteral("dropped"), 5, 5);
    // Now flagged both as added and as removed. There is no row to delete, and it must not be
    // inserted either.
    dropped.bRemoved = 1;
    g_HolidayMap.AddCopy(dropped);
    g_HolidayMap.Lookup(1)->strName = QStringLiteral("a2");
    g_HolidayMap.Lookup(1)->bChanged = 1;
    g_HolidayMap.Lookup(2)->bRemoved = 1;

    ASSERT_EQ(WriteFlaggedHolidays(), 1);
    // Row 1 has its new name, row 2 is gone, and "kept" has index 4 in the table although it was 3
    // in memory. Dates are month * 256 + day: 12 * 256 + 31 = 3103.
    EXPECT_EQ(Raw().Rows("SELECT nIndex, strName, dtDate FROM tb_holidays ORDER BY nIndex"),
              (std::vector<std::vector<std::string>>{{"1", "a2", "257"}, {"4", "kept", "3103"}}));
}

TEST_F(HolidayStoreTest, AFailureWhileWritingHolidaysWritesNothingAndKeepsTheFlags) {
    Raw().Exec("INSERT INTO tb_holidays (strName, dtDate) VALUES ('a', 257), ('b', 258)");
    ASSERT_TRUE(ReloadHolidays(true));
    g_HolidayMap.Lookup(1)->bRemoved = 1;
    g_HolidayMap.AddCopy(NewHoliday(3, QStringLiteral("new"), 3, 1));
    g_HolidayMap.AddCopy(NewHoliday(4, QStringLiteral("refused"), 3, 2));
    // Refuses just this one row, so the deletion of "a" and the insertion of "new" could succeed
    // by themselves. The write has to be undone as a whole.
    FailOn("INSERT", "tb_holidays", "NEW.strName = 'refused'");

    EXPECT_EQ(WriteFlaggedHolidays(), 0);
    EXPECT_EQ(m_status.ids.back(), kIdsHolidayStoreFailed);
    EXPECT_EQ(
        Raw().Value("SELECT group_concat(strName) FROM (SELECT strName FROM tb_holidays ORDER BY nIndex)"),
        "a,b");
    // The flags must stay set after a failure, or a later write would not know what is still to be
    // stored.
    EXPECT_EQ(g_HolidayMap.Lookup(1)->bRemoved, 1);
    EXPECT_EQ(g_HolidayMap.Lookup(3)->bAdded, 1);
}

TEST_F(HolidayStoreTest, ExtendedEntriesAreStoredAsDateCodes) {
    CHolidayGroupDataEx group;
    group.nIndex = NewHolidayGroupExIndex();
    EXPECT_EQ(group.nIndex, 1);
    // The entry's values are once, year, month, day and duration. The date code holds the year
    // less 2000: 5 May 2008 is 8 * 65536 + 5 * 256 + 5 = 525573.
    SetHolidayEntry(group, 0, {1, 2008, 5, 5, 3});
    SetHolidayEntry(group, 1, {0, 2026, 12, 25, 1});
    group.nEntryCount = 2;
    ASSERT_EQ(SaveGroupEx(group), 1);
    EXPECT_EQ(
        Raw().Rows("SELECT nIndex, nDate, nDuration, bOnce FROM tb_holidayex ORDER BY nKeyIndex"),
        (std::vector<std::vector<std::string>>{{"1", std::to_string(8 * 65536 + 5 * 256 + 5), "3", "1"},
                                               {"1", std::to_string(26 * 65536 + 12 * 256 + 25), "1", "0"}}));
    std::vector<int> rowIds;
    ASSERT_TRUE(LoadHolidayGroupsEx(true, rowIds));
    EXPECT_EQ(rowIds, std::vector<int>{1});
    const CHolidayGroupDataEx* loaded = g_HolidayGroupMapEx.Lookup(1);
    ASSERT_NE(loaded, nullptr);
    // Compares the whole table, so the unused entries must come back as they were too.
    EXPECT_EQ(loaded->holidayTable, group.holidayTable);
    EXPECT_EQ(NewHolidayGroupExIndex(), 2);
}

TEST_F(HolidayStoreTest, AFailedExtendedSaveKeepsThePreviousRows) {
    CHolidayGroupDataEx group;
    group.nIndex = 2;
    group.strName = QStringLiteral("old");
    SetHolidayEntry(group, 0, {1, 2010, 1, 1, 1});
    group.nEntryCount = 1;
    ASSERT_EQ(SaveGroupEx(group), 1);
    group.strName = QStringLiteral("new");
    SetHolidayEntry(group, 1, {1, 2010, 2, 2, 1});
    SetHolidayEntry(group, 2, {1, 2010, 3, 3, 1});
    group.nEntryCount = 3;
    // Fails on the third entry, 3 March 2010, when the new name and two entries may already be
    // written. The old row must survive, so replacing a group's rows has to be one transaction.
    FailOn("INSERT", "tb_holidayex", "NEW.nDate = " + std::to_string(10 * 65536 + 3 * 256 + 3));
    EXPECT_EQ(SaveGroupEx(group), 0);
    EXPECT_EQ(m_status.ids.back(), kIdsHolidayStoreFailed);
    EXPECT_EQ(Raw().Rows("SELECT strName, nDate FROM tb_holidayex"),
              (std::vector<std::vector<std::string>>{{"old", std::to_string(10 * 65536 + 257)}}));
}

TEST_F(HolidayStoreTest, AGroupOfMoreThan32RowsKeepsItsFirst32) {
    // One transaction for the 33 rows spares SQLite a commit for each insert.
    Raw().Exec("BEGIN");
    for (int day = 1; day <= 33; ++day) {
        Raw().Exec("INSERT INTO tb_holidayex (nIndex, strName, nDate, nDuration, bOnce) VALUES (5, 'x', " +
                   std::to_string(5 * 256 + day) + ", 1, 0)");
    }
    Raw().Exec("COMMIT");
    std::vector<int> rowIds;
    ASSERT_TRUE(LoadHolidayGroupsEx(true, rowIds));
    const CHolidayGroupDataEx* group = g_HolidayGroupMapEx.Lookup(5);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->nEntryCount, 32);
    EXPECT_EQ(GetHolidayEntry(*group, 31).nDay, 32);
}

TEST_F(HolidayStoreTest, ExtendedCellsAndTipUseTheLocalesShortDate) {
    // A fixed locale keeps the expected dates independent of the machine's settings.
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    CHolidayGroupDataEx group;
    group.nIndex = 1;
    SetHolidayEntry(group, 0, {1, 2008, 5, 5, 3});
    SetHolidayEntry(group, 1, {0, 2026, 12, 25, 1});
    group.nEntryCount = 2;
    EXPECT_EQ(HolidayGroupExCellText(group, 2, locale), QStringLiteral("5/5/08, ..."));
    // The duration follows in brackets when it is longer than one day: 3 is shown, 1 is not.
    EXPECT_EQ(HolidayGroupExTip(group, locale), QStringLiteral("5/5/08 (3)\n12/25/26"));
    // nEntryCount decides what is shown: both entries are still in the table, yet the cell reads
    // as empty.
    group.nEntryCount = 0;
    EXPECT_EQ(HolidayGroupExCellText(group, 2, locale), QStringLiteral("없음"));
}

} // namespace
