// The holiday-group, door-zone and access-group lists of both models: limits, new indexes, the
// delete walk and its batches, and the access views' loads.
#include "tests/access/AccessTestSupport.h"

#include "access/AccessGroupsList.h"
#include "access/DoorZonesList.h"
#include "access/HolidaysEx.h"
#include "access/HolidaysList.h"

#include <string>
#include <vector>

namespace {

// Records the number of conditions of each batch before running it.
template <class List> class BatchRecordingList : public List {
  public:
    // DeleteSelected reaches this override by virtual call. There is one parameter per condition,
    // so the size of params is the size of the batch; the call is then passed on so that the rows
    // really go.
    int DeleteGroups(const QString& statement, const DbParams& params) override {
        batches.push_back(int(params.size()));
        return List::DeleteGroups(statement, params);
    }
    std::vector<int> batches;
};

class RuleListTest : public AccessDbTest {
  protected:
    void Exec(const std::string& sql) { Raw().Exec(sql); }
    // Classic indexes start at 0, extended ones at 1. One transaction around the inserts saves a
    // commit for each row.
    void StoreClassicGroups(int count) {
        Exec("BEGIN");
        for (int i = 0; i < count; ++i) {
            Exec("INSERT INTO tb_accessgroupcode (nIndex, strName, nTimeZone, nDoorZone, bActive) VALUES (" +
                 std::to_string(i) + ", 'g" + std::to_string(i) + "', '', '', 1)");
        }
        Exec("COMMIT");
    }
    // The extended table holds one row per pair, so a group with two pairs has two rows under the
    // same index.
    void StoreExtendedGroups(int count, int pairs = 1) {
        Exec("BEGIN");
        for (int i = 1; i <= count; ++i) {
            for (int p = 0; p < pairs; ++p) {
                Exec("INSERT INTO tb_accessgroupcodeex (nIndex, strName, nTimeZone, nDoorZone, bActive) "
                     "VALUES (" +
                     std::to_string(i) + ", 'g" + std::to_string(i) + "', 254, 0, 1)");
            }
        }
        Exec("COMMIT");
    }
    // Rows of the grid showing the given indexes.
    template <class List> static std::vector<int> RowsOf(const List& list, const std::vector<int>& ids) {
        std::vector<int> rows;
        // The ids drive the outer loop, so the rows come out in the order of the ids and not of
        // the grid. The delete walk follows that order. An id that is not shown adds no row.
        for (int id : ids) {
            for (int r = 0; r < list.RowCount(); ++r) {
                if (list.RowId(r) == id) {
                    rows.push_back(r);
                }
            }
        }
        return rows;
    }
    template <class Map> static std::vector<int> Keys(const Map& map) {
        std::vector<int> keys;
        map.ForEach([&keys](int id, const auto&) { keys.push_back(id); });
        return keys;
    }
    // Reads the first column of each row. std::stoi throws on empty or non-numeric text, so this
    // suits integer columns only.
    std::vector<int> Column(const std::string& sql) {
        std::vector<int> values;
        for (const auto& row : Raw().Rows(sql)) {
            values.push_back(std::stoi(row[0]));
        }
        return values;
    }

    // Supplies the selected rows and the top row. A list sees them only after SetHost.
    RecordingGridHost m_host;
};

TEST_F(RuleListTest, ListsRefuseNewRecordsAtTheirLimits) {
    struct Case {
        const char* what;
        std::function<void()> store;
        std::function<void()> addNew;
        QString message;
    };
    // The lists are declared before the cases because the functions in the table capture them by
    // reference.
    CAccessGroupListView classic;
    CAccessGroupListViewEx extended;
    CHolidayListView holidays;
    // Access groups count their two fixed entries: 62 + 2 = 64 and 126 + 2 = 128. Holiday groups
    // have no fixed entries, so there it takes all 16 stored.
    const Case cases[] = {
        {"62 classic groups", [&] { StoreClassicGroups(62); },
         [&] {
             classic.Reload(1);
             classic.AddNew();
         },
         QStringLiteral("출입그룹수의 제한(64)으로 더이상 생성할 수 없습니다")},
        {"126 extended groups", [&] { StoreExtendedGroups(126); },
         [&] {
             extended.Reload(1);
             extended.AddNew();
         },
         QStringLiteral("출입그룹수의 제한(128)으로 더이상 생성할 수 없습니다")},
        {"16 classic holiday groups",
         [&] {
             for (int i = 0; i < 16; ++i) {
                 Exec("INSERT INTO tb_holiday_codelist (nIndex, strName, nHolidayCodes, nTimeCode) VALUES (" +
                      std::to_string(i) + ", 'h', '', -1)");
             }
         },
         [&] {
             holidays.Reload(1);
             holidays.AddNew();
         },
         QStringLiteral("휴일수의 제한(16)으로 더이상 생성할 수 없습니다")},
    };
    for (const Case& c : cases) {
        // The rows must be stored before addNew, which reloads the list first; without that reload
        // the list would not know it is full.
        c.store();
        m_prompter.AnswerMessage(IDOK);
        c.addNew();
        EXPECT_EQ(m_prompter.Messages().last(), c.message) << c.what;
    }
}

TEST_F(RuleListTest, NewRecordsTakeTheLowestFreeIndexOfTheirKind) {
    std::vector<int> shown;
    // Takes the place of the edit dialog while in scope: true stands for OK, false for Cancel.
    // Recording the index shows what the list offered before anything was saved.
    ScopedEditDialog<CAccessGroupDataEx> groupDialog([&](CAccessGroupDataEx& record) {
        shown.push_back(record.nIndex);
        // Without a pair the new group would have no row to be stored in.
        record.AddPair(254, 0);
        return true;
    });
    CAccessGroupListViewEx extended;
    extended.Reload(1);
    extended.AddNew();
    EXPECT_EQ(shown, std::vector<int>{1});
    EXPECT_EQ(Column("SELECT nIndex FROM tb_accessgroupcodeex"), std::vector<int>{1});
    // The list has reloaded after the save: the fixed groups 254 and 253 come first, then the new
    // one.
    EXPECT_EQ(extended.m_RowIds, (std::vector<int>{254, 253, 1}));

    Exec("INSERT INTO tb_doorzone (nIndex, strName, bActive) VALUES (0, 'a', 1), (1, 'b', 1), (3, 'c', 1)");
    ScopedEditDialog<CDoorZoneData> zoneDialog([&](CDoorZoneData& record) {
        shown.push_back(record.nIndex);
        record.nMembers[0] = 9;
        return true;
    });
    CDoorZoneListView zones;
    zones.Reload(1);
    zones.AddNew();
    // 0, 1 and 3 are taken, so the gap at 2 is filled and 4 is not used.
    EXPECT_EQ(shown.back(), 2);
    EXPECT_EQ(Column("SELECT nIndex FROM tb_doorzone ORDER BY nIndex"), (std::vector<int>{0, 1, 2, 3}));
    // Members are kept in a table of their own, tied to the zone by its index.
    EXPECT_EQ(Column("SELECT nDeviceID FROM tb_doorzone_set WHERE nDoorZone = 2"), std::vector<int>{9});

    // With every index 0..64 taken nothing is made and nothing is said.
    Exec("BEGIN");
    // Starts at 4 because 0 to 3 exist by now, counting the zone just added at 2.
    for (int i = 4; i <= 64; ++i) {
        Exec("INSERT INTO tb_doorzone (nIndex, strName, bActive) VALUES (" + std::to_string(i) + ", 'z', 1)");
    }
    Exec("COMMIT");
    zones.Reload(1);
    const size_t dialogs = shown.size();
    zones.AddNew();
    // Each opened dialog adds to shown, so an unchanged size proves that none was opened.
    EXPECT_EQ(shown.size(), dialogs);
}

TEST_F(RuleListTest, ChoosingAnotherGroupInANewGroupsDialogUpdatesThatGroup) {
    StoreClassicGroups(2);
    ScopedEditDialog<CAccessGroupData> dialog([](CAccessGroupData& record) {
        // Groups 0 and 1 exist, so the new record arrives with index 2. Copying group 0 over it
        // also replaces the index, as choosing another group in the dialog does.
        EXPECT_EQ(record.nIndex, 2);
        record.CopyFrom(*g_AccessGroupMap.Lookup(0));
        record.strName = QStringLiteral("renamed");
        record.nTimeZones[0] = 4;
        return true;
    });
    CAccessGroupListView groups;
    groups.Reload(1);
    groups.AddNew();
    // The save follows the index the record has on return: row 0 is updated and no row 2 appears.
    EXPECT_EQ(Raw().Rows("SELECT nIndex, strName, nTimeZone FROM tb_accessgroupcode ORDER BY nIndex"),
              (std::vector<std::vector<std::string>>{{"0", "renamed", "4"}, {"1", "g1", ""}}));
    EXPECT_EQ(groups.m_RowIds, (std::vector<int>{254, 253, 1, 0}));
}

TEST_F(RuleListTest, DeletingManyGroupsRunsBatchesOf19And20) {
    StoreClassicGroups(45);
    // Two pairs each make 90 rows, yet the batches below are the same as for the classic groups: a
    // condition names a group and not a row.
    StoreExtendedGroups(45, 2);
    BatchRecordingList<CAccessGroupListView> classic;
    BatchRecordingList<CAccessGroupListViewEx> extended;
    classic.SetHost(&m_host);
    extended.SetHost(&m_host);
    classic.Reload(1);
    extended.Reload(1);
    std::vector<int> classicIds;
    std::vector<int> extendedIds;
    for (int i = 0; i < 45; ++i) {
        classicIds.push_back(i);
        extendedIds.push_back(i + 1);
    }

    // Both lists share one host, so the selection is set again right before each delete.
    m_host.selected = RowsOf(classic, classicIds);
    m_prompter.AnswerMessage(IDYES);
    classic.DeleteSelected();
    m_host.selected = RowsOf(extended, extendedIds);
    m_prompter.AnswerMessage(IDYES);
    extended.DeleteSelected();

    // The first batch goes out at 19 conditions and later ones at 20, with the rest at the end: 19
    // + 20 + 6 = 45.
    EXPECT_EQ(classic.batches, (std::vector<int>{19, 20, 6}));
    EXPECT_EQ(extended.batches, (std::vector<int>{19, 20, 6}));
    EXPECT_EQ(Raw().Value("SELECT count(*) FROM tb_accessgroupcode"), "0");
    EXPECT_EQ(Raw().Value("SELECT count(*) FROM tb_accessgroupcodeex"), "0");
    EXPECT_EQ(classic.m_RowIds, (std::vector<int>{254, 253}));
    // A delete also marks the access rules as not yet sent.
    EXPECT_EQ(g_AccessRulesUnsent, 1);
}

TEST_F(RuleListTest, AWalkThatMeetsAFixedRowStopsButStillReloads) {
    StoreClassicGroups(30);
    BatchRecordingList<CAccessGroupListView> groups;
    groups.SetHost(&m_host);
    groups.Reload(1);
    std::vector<int> ids;
    for (int i = 0; i < 21; ++i) {
        ids.push_back(i);
    }
    ids.push_back(253); // the walk meets a fixed row after 21 groups
    ids.push_back(25);
    // In the grid the fixed row stands above the stored groups, but here it is placed after 21 of
    // them, and the walk takes the selection in the order given.
    m_host.selected = RowsOf(groups, ids);
    // Two answers are needed: Yes to the delete question, then OK to the message about the fixed
    // row.
    m_prompter.AnswerMessage(IDYES);
    m_prompter.AnswerMessage(IDOK);
    groups.DeleteSelected();

    EXPECT_EQ(m_prompter.Messages().last(), LoadString(2243));
    EXPECT_EQ(groups.batches, std::vector<int>{19}); // the two pending conditions were dropped
    std::vector<int> stored = Column("SELECT nIndex FROM tb_accessgroupcode ORDER BY nIndex");
    // Groups 0 to 18 went with the first batch. 19 and 20 were pending and 25 was never reached,
    // so 30 - 19 = 11 remain.
    EXPECT_EQ(stored.size(), 11u);
    stored.push_back(253);
    stored.push_back(254);
    // The registry matches the table plus the two fixed groups, which shows that the reload ran
    // although the walk broke off.
    EXPECT_EQ(Keys(g_AccessGroupMap), stored);
}

TEST_F(RuleListTest, FixedGroupsShowNoneAndCannotBeEdited) {
    CAccessGroupListView groups;
    groups.Reload(1);
    // Row 0 is group 254 and row 1 is group 253. Columns 2 and 3 show the same fixed text, as
    // these groups have no stored members to list.
    EXPECT_EQ(groups.CellText(0, 1), QStringLiteral("전체 출입"));
    EXPECT_EQ(groups.CellText(1, 1), QStringLiteral("전체 제한"));
    EXPECT_EQ(groups.CellText(0, 2), LoadString(30015));
    EXPECT_EQ(groups.CellText(0, 3), LoadString(30015));
    m_prompter.AnswerMessage(IDOK);
    // Editing a fixed group is refused with the same message as deleting one.
    groups.EditRow(1);
    EXPECT_EQ(m_prompter.Messages().last(), LoadString(2243));
}

TEST_F(RuleListTest, HolidayGroupEditsKeepTheTopRowAndReloadTheHolidays) {
    Exec("INSERT INTO tb_holiday_codelist (nIndex, strName, nHolidayCodes, nTimeCode) VALUES (0, 'a', '1', "
         "-1)");
    Exec("INSERT INTO tb_holidays (strName, dtDate) VALUES ('new year', 257)");
    CHolidayListView holidays;
    holidays.SetHost(&m_host);
    holidays.ReloadForContainer(1);
    EXPECT_EQ(holidays.CellText(0, 3), QStringLiteral("new year"));
    // Changes the table behind the list, so the new name can only show up if the edit reloads the
    // holidays.
    Exec("UPDATE tb_holidays SET strName = 'renamed'");
    // Cancelling is enough: the reload does not depend on a confirmed edit.
    ScopedEditDialog<CHolidayGroupData> dialog([](CHolidayGroupData&) { return false; });
    m_host.top = 5;
    holidays.EditRow(0);
    // The reload must not scroll the grid, so the top row is the same as before.
    EXPECT_EQ(m_host.top, 5);
    EXPECT_EQ(holidays.CellText(0, 3), QStringLiteral("renamed"));
}

TEST_F(RuleListTest, AnExtendedHolidayGroupConfirmedWithoutEntriesLeavesNoTrace) {
    ScopedEditDialog<CHolidayGroupDataEx> dialog([](CHolidayGroupDataEx& record) {
        // The extended holiday groups start at index 1, like the extended access groups.
        EXPECT_EQ(record.nIndex, 1);
        return true;
    });
    CHolidayListViewEx holidays;
    holidays.Reload(1);
    holidays.AddNew();
    // OK without entries must leave neither a registry record nor a row in the list.
    EXPECT_EQ(g_HolidayGroupMapEx.GetCount(), 0);
    EXPECT_TRUE(holidays.m_RowIds.empty());
}

TEST_F(RuleListTest, TipsListTheMembersOfTheClickedRow) {
    Exec("INSERT INTO tb_holidays (strName, dtDate) VALUES ('a', 257), ('b', 3103)");
    Exec("INSERT INTO tb_holiday_codelist (nIndex, strName, nHolidayCodes, nTimeCode) VALUES (0, 'one', '1', "
         "-1), "
         "(1, 'two', '1,2', -1)");
    CHolidayListView holidays;
    holidays.ReloadForContainer(1);
    QString title;
    QString text;
    // Row 0 is the group with the higher index, \"two\". Its codes 1 and 2 lead to the dates 257
    // and 3103, shown as 01 / 01 and 12 / 31.
    ASSERT_TRUE(holidays.GetTip(0, 3, title, text));
    EXPECT_EQ(title, QStringLiteral("two"));
    EXPECT_EQ(text, QStringLiteral(" 01 / 01 : a\n 12 / 31 : b"));
    // Other columns give no tip, and neither does the row whose group has a single holiday.
    EXPECT_FALSE(holidays.GetTip(0, 2, title, text));
    EXPECT_FALSE(holidays.GetTip(1, 3, title, text));
}

} // namespace

namespace {

TEST_F(RuleListTest, WithoutTheViewRightOnlyTheHolidayListsLoad) {
    Exec("INSERT INTO tb_holidays (strName, dtDate) VALUES ('a', 257)");
    Exec("INSERT INTO tb_holiday_codelist (nIndex, strName, nHolidayCodes, nTimeCode) VALUES (0, 'h', '1', "
         "-1)");
    Exec("INSERT INTO tb_holidayex (nIndex, strName, nDate, nDuration, bOnce) VALUES (1, 'x', 0, 1, 0)");
    Exec("INSERT INTO tb_doorzone (nIndex, strName, bActive) VALUES (0, 'z', 1)");
    StoreClassicGroups(1);
    // Has to be set before ReloadAll, which decides by it what to load.
    theApp.m_nViewAuthority = 0;
    CAccessContainer classic(false);
    CAccessContainer extended(true);
    CHolidayListView holidays;
    CHolidayListViewEx holidaysEx;
    CDoorZoneListView zones;
    CAccessGroupListView groups;
    classic.SetPage(kTabHolidayGroups, &holidays);
    classic.SetPage(kTabDoorZones, &zones);
    classic.SetPage(kTabAccessGroups, &groups);
    extended.SetPage(kTabHolidayGroupsEx, &holidaysEx);
    classic.ReloadAll();
    extended.ReloadAll();
    // The container does not count as loaded although its holidays are there, so m_bLoaded must
    // not be read as a sign that the holiday lists are empty.
    EXPECT_EQ(classic.m_bLoaded, 0);
    EXPECT_EQ(g_HolidayMap.GetCount(), 1);
    EXPECT_EQ(holidays.RowCount(), 1);
    EXPECT_EQ(holidaysEx.RowCount(), 1);
    // The registries themselves stay empty, not just the grids; even the two fixed access groups
    // are absent.
    EXPECT_EQ(g_DoorZoneMap.GetCount(), 0);
    EXPECT_EQ(g_AccessGroupMap.GetCount(), 0);

    theApp.m_nViewAuthority = -1;
    // With the right granted, the same container loads the rest on its next reload, without being
    // built again.
    classic.ReloadAll();
    EXPECT_EQ(classic.m_bLoaded, 1);
    EXPECT_EQ(zones.RowCount(), 1);
    // One stored group and the two fixed ones.
    EXPECT_EQ(groups.RowCount(), 3);
}

} // namespace
