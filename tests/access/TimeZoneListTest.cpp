// Time zones of both models: stores, fixed rows, limits, the delete walk, and the dialogs' rules.
#include "tests/access/AccessTestSupport.h"

#include "access/TimeZoneDialog.h"
#include "access/TimeZones.h"

namespace {

// Checks the classic and the extended time-zone lists side by side, then the logic of their
// dialogs. Zones refer to time codes by index, and those codes are put straight into
// g_TimeCodeMap, so they must be there before a Reload or a dialog's Init that uses them. Stored
// zones go into the tables and reach the registries and the rows through Reload. Dialog logic is
// run either alone or inside the callback that replaces the edit dialog, where its m_Record is
// handed back to the list to be stored.
class TimeZoneListTest : public AccessDbTest {
  protected:
    void SetUp() override {
        AccessDbTest::SetUp();
        m_classic.SetHost(&m_host);
        m_extended.SetHost(&m_host);
    }
    // Days other than Sunday get -1. The row is written to the table alone, so a Reload has to
    // follow before the list knows it.
    void StoreClassic(int index, const std::string& name, int sunday = -1) {
        Raw().Exec(
            "INSERT INTO tb_timezone (nIndex, strName, tCodeSun, tCodeMon, tCodeTue, tCodeWed, tCodeThu, "
            "tCodeFri, tCodeSat, tCodeHol, bActive) VALUES (" +
            std::to_string(index) + ", '" + name + "', " + std::to_string(sunday) +
            ", -1, -1, -1, -1, -1, -1, -1, 1)");
    }
    // The time codes and holiday groups are left to the defaults of the table.
    void StoreExtended(int index, const std::string& name) {
        Raw().Exec("INSERT INTO tb_timezoneex (nIndex, strName) VALUES (" + std::to_string(index) + ", '" +
                   name + "')");
    }
    // Each entry is start hour, start minute, end hour, end minute. A code has five periods, so
    // pass at most five; those left out keep the values of a new record. Nothing is written to the
    // table.
    static void AddTimeCode(int index, const QString& name, std::vector<std::array<int, 4>> periods) {
        CTimeCodeData code;
        code.nIndex = index;
        code.strName = name;
        for (size_t p = 0; p < periods.size(); ++p) {
            code.nStartHour[p] = periods[p][0];
            code.nStartMinute[p] = periods[p][1];
            code.nEndHour[p] = periods[p][2];
            code.nEndMinute[p] = periods[p][3];
        }
        g_TimeCodeMap.AddCopy(code);
    }

    CTimeZoneListView m_classic;
    CTimeZoneListViewEx m_extended;
    RecordingGridHost m_host;
};

TEST_F(TimeZoneListTest, AnEmptyTableShowsTheTwoFixedRowsWhichCannotBeEdited) {
    ASSERT_EQ(m_classic.Reload(1), 1);
    // These two rows come from the list itself, as the table is empty. They stay on top, so the
    // first stored zone is row 2 in the tests below.
    EXPECT_EQ(m_classic.m_RowIds, (std::vector<int>{254, 253}));
    EXPECT_EQ(m_classic.CellText(0, 1), LoadString(30038));
    EXPECT_EQ(m_classic.CellText(1, 1), LoadString(30037));
    // Columns 2 to 9 are the seven days from Sunday on and the holiday column.
    for (int column = 2; column <= 9; ++column) {
        EXPECT_EQ(m_classic.CellText(0, column), LoadString(30015)) << column;
    }
    ASSERT_EQ(m_extended.Reload(1), 1);
    EXPECT_EQ(m_extended.CellText(1, 10), LoadString(30015));
    m_prompter.AnswerMessage(IDOK);
    m_classic.EditRow(0);
    EXPECT_EQ(m_prompter.asked.back().text, LoadString(2243));
}

TEST_F(TimeZoneListTest, CellsNameTheTimeCodesAndNoneValues) {
    AddTimeCode(7, QStringLiteral("Office"), {});
    StoreClassic(0, "A", 7);
    // Column 3 is Monday and column 4 Tuesday. No code 9 was added to the registry, so Tuesday
    // refers to nothing.
    Raw().Exec("UPDATE tb_timezone SET tCodeMon=65535, tCodeTue=9 WHERE nIndex=0");
    m_classic.Reload(1);
    EXPECT_EQ(m_classic.CellText(2, 2), "Office");
    EXPECT_EQ(m_classic.CellText(2, 3), LoadString(30015)) << "65535 is none";
    EXPECT_EQ(m_classic.CellText(2, 4), "") << "an unknown time code shows nothing";
}

TEST_F(TimeZoneListTest, LimitsAndFirstIndexesOfBothModels) {
    // One transaction around the 124 inserts spares SQLite a commit for each of them.
    Raw().Exec("BEGIN");
    for (int i = 0; i < 62; ++i) {
        StoreClassic(i, "z" + std::to_string(i));
        // Extended indexes start at 1, classic ones at 0, as the NewIndex checks at the end
        // confirm.
        StoreExtended(i + 1, "x" + std::to_string(i));
    }
    Raw().Exec("COMMIT");
    m_classic.Reload(1);
    m_extended.Reload(1);
    // The 62 stored zones and the two fixed rows make 64, the number the message names.
    const QString refusal = QString::asprintf(LoadString(2177).toUtf8().constData(), 64);
    // One answer for each of the two refusals.
    m_prompter.AnswerMessage(IDOK);
    m_prompter.AnswerMessage(IDOK);
    m_classic.AddNew();
    m_extended.AddNew();
    EXPECT_EQ(m_prompter.Messages(), (QStringList{refusal, refusal}));

    g_TimeZoneMapEx.RemoveAll();
    EXPECT_EQ(m_extended.NewIndex(), 1);
    g_TimeZoneMap.RemoveAll();
    EXPECT_EQ(m_classic.NewIndex(), 0);
}

TEST_F(TimeZoneListTest, ANewExtendedZoneConfirmedStoresNotUsedHolidayGroups) {
    // The real dialog logic runs on the provisional zone: record first, then Init, then Ok, and
    // the record goes back by assignment. Without that last copy the list would store the zone as
    // it was before the dialog.
    ScopedEditDialog<CTimeZoneDataEx> dialog([](CTimeZoneDataEx& zone) {
        CTimeZoneDlgExLogic dlg;
        dlg.m_Record = zone;
        dlg.Init();
        // With no holiday group chosen, there is nothing for a holiday time code to apply to.
        EXPECT_FALSE(dlg.HolidayCodeEnabled(0));
        EXPECT_FALSE(dlg.HolidayCodeEnabled(1));
        if (!dlg.Ok(dlg.nameText)) {
            return false;
        }
        zone = dlg.m_Record;
        return true;
    });
    m_extended.Reload(1);
    m_extended.AddNew();
    // 65535 marks a holiday group that is not used, and 1 is the first index of an extended zone.
    EXPECT_EQ(Raw().Value("SELECT Holiday1ID || ',' || Holiday2ID || ',' || nIndex FROM tb_timezoneex"),
              "65535,65535,1");
    EXPECT_EQ(Raw().Value("SELECT strName FROM tb_timezoneex"), LoadString(230).toStdString());
}

TEST_F(TimeZoneListTest, ADeleteWalkStoppedByAFixedRowStillReloads) {
    StoreClassic(5, "five");
    StoreClassic(3, "three");
    StoreClassic(1, "one");
    m_classic.Reload(1);
    ASSERT_EQ(m_classic.m_RowIds, (std::vector<int>{254, 253, 5, 3, 1}));
    // The walk follows the order of the selection. Zone 5 is already gone when the fixed row ends
    // it, and zone 3 is not reached.
    m_host.selected = {2, 1, 3}; // five, then the fixed 253, then three
    // Yes answers the delete question, OK the refusal of the fixed row.
    m_prompter.AnswerMessage(IDYES);
    m_prompter.AnswerMessage(IDOK);
    m_classic.DeleteSelected();
    EXPECT_EQ(m_prompter.Messages(), (QStringList{LoadString(2071), LoadString(2243)}));
    EXPECT_EQ(
        Raw().Value("SELECT group_concat(nIndex) FROM (SELECT nIndex FROM tb_timezone ORDER BY nIndex)"),
        "1,3");
    // The registry equals the table afterwards.
    EXPECT_EQ(g_TimeZoneMap.Lookup(5), nullptr);
    EXPECT_EQ(m_classic.m_RowIds, (std::vector<int>{254, 253, 3, 1}));
    // The delete before the stop counts as a change, although the walk did not finish.
    EXPECT_EQ(g_AccessRulesUnsent, 1);
}

TEST_F(TimeZoneListTest, StoredValuesRoundTripWithAQuoteInTheName) {
    CTimeZoneData zone;
    zone.nIndex = 4;
    zone.strName = QStringLiteral("it's 'late'");
    zone.tCodeSun = 65535;
    zone.tCodeHol = 2;
    ASSERT_EQ(m_classic.InsertRecord(zone), 1);
    zone.tCodeSat = 6;
    ASSERT_EQ(m_classic.UpdateRecord(zone), 1);
    // The reload replaces the registry copy, so the checks below see what the table holds and not
    // the record passed in.
    m_classic.Reload(1);
    const CTimeZoneData* loaded = g_TimeZoneMap.Lookup(4);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->strName, QStringLiteral("it's 'late'"));
    EXPECT_EQ(loaded->tCodeSun, 65535);
    EXPECT_EQ(loaded->tCodeSat, 6);
    EXPECT_EQ(loaded->tCodeHol, 2);

    // Created after the successful update, the trigger makes the same call fail inside SQLite,
    // which must give 0 and a status message.
    Raw().Exec("CREATE TRIGGER refuse BEFORE UPDATE ON tb_timezone BEGIN SELECT RAISE(ABORT, 'no'); END");
    EXPECT_EQ(m_classic.UpdateRecord(zone), 0);
    EXPECT_EQ(m_status.ids.back(), 2188);
}

TEST_F(TimeZoneListTest, ThePeriodBlockIsComputedAtLoad) {
    // The code must be in the registry before the Reload, because the block is worked out from it
    // while the zone loads.
    AddTimeCode(2, QStringLiteral("split"), {{8, 30, 12, 0}, {13, 0, 17, 30}});
    StoreExtended(1, "week");
    Raw().Exec("UPDATE tb_timezoneex SET tCodeMon=2 WHERE nIndex=1");
    m_extended.Reload(1);
    const CTimeZoneDataEx* zone = g_TimeZoneMapEx.Lookup(1);
    ASSERT_NE(zone, nullptr);
    // Two bytes, low byte first, give minutes since midnight. The lambda reads the zone in the
    // registry, so the dialog's own block is put together by hand further down.
    auto word = [&](int offset) {
        return zone->ZonePeriodTable[size_t(offset)] | (zone->ZonePeriodTable[size_t(offset + 1)] << 8);
    };
    // A day takes 5 periods of 4 bytes, a start and an end, so Monday begins at byte 20 and
    // Tuesday at byte 40.
    const int monday = 1 * 5 * 4; // bytes of the periods of Sunday
    // 8 * 60 + 30 is 510. The following words are 12:00, 13:00 and 17:30, and the third period is
    // empty.
    EXPECT_EQ(word(monday), 510);
    EXPECT_EQ(word(monday + 2), 720);
    EXPECT_EQ(word(monday + 4), 780);
    EXPECT_EQ(word(monday + 6), 1050);
    EXPECT_EQ(word(monday + 8), 0);

    // The dialog's OK computes the block anew from the chosen codes.
    CTimeZoneDlgExLogic dlg;
    dlg.m_Record = *zone;
    dlg.Init();
    dlg.SelectEntry(1, 0); // Monday: 사용 안함
    dlg.SelectEntry(2, 1); // Tuesday: the split code
    ASSERT_TRUE(dlg.Ok(QStringLiteral("week")));
    const auto& block = dlg.m_Record.ZonePeriodTable;
    EXPECT_EQ(block[size_t(monday)] | (block[size_t(monday + 1)] << 8), 0);
    const int tuesday = 2 * 5 * 4;
    // Six bytes into the day lies the end of its second period, 17:30.
    EXPECT_EQ(block[size_t(tuesday + 6)] | (block[size_t(tuesday + 7)] << 8), 1050);
}

// 72 cells make up the day, and a cell is set when its start lies inside the period. For 09:10 to
// 09:30, cell 27 starts at 540, before 550, and cell 29 at 580, after 570, which leaves cell 28 at
// 560.
TEST(ZoneBarTest, CellsOfTwentyMinutes) {
    struct Case {
        std::array<int, 4> period;
        std::vector<int> set;
    } cases[] = {
        {{9, 0, 18, 0}, {}},
        {{9, 10, 9, 30}, {28}},
        {{0, 0, 24, 0}, {}},
    };
    // 09:00 is 540 / 20 = 27, and 18:00 would be cell 54, so 53 is the last. The long sets are
    // built here because the table above leaves them empty.
    std::vector<int> nineToSix;
    for (int i = 27; i <= 53; ++i) {
        nineToSix.push_back(i);
    }
    cases[0].set = nineToSix;
    for (int i = 0; i < 72; ++i) {
        cases[2].set.push_back(i);
    }
    for (const Case& c : cases) {
        CTimeCodeData code;
        code.nStartHour[0] = c.period[0];
        code.nStartMinute[0] = c.period[1];
        code.nEndHour[0] = c.period[2];
        code.nEndMinute[0] = c.period[3];
        const auto cells = ZoneBarCells(&code);
        std::vector<int> set;
        for (int i = 0; i < 72; ++i) {
            if (cells[size_t(i)]) {
                set.push_back(i);
            }
        }
        EXPECT_EQ(set, c.set) << c.period[0] << ":" << c.period[1];
    }
}

TEST_F(TimeZoneListTest, TheClassicDialogListsCodesHighestFirstAndStoresItsChoices) {
    AddTimeCode(1, QStringLiteral("one"), {{9, 0, 18, 0}});
    AddTimeCode(4, QStringLiteral("four"), {});
    CTimeZoneDlgLogic dlg;
    dlg.m_Record.nIndex = 0;
    dlg.m_Record.tCodeMon = 1;
    dlg.Init();
    const ScheduleBox& monday = dlg.boxes[1];
    // The entry for not used comes first, then codes 4 and 1.
    ASSERT_EQ(monday.entries.size(), 3u);
    EXPECT_EQ(monday.entries[0].first, kNotUsedEntry);
    EXPECT_EQ(monday.entries[1].first, 4);
    EXPECT_EQ(monday.SelectedData(), 1);
    EXPECT_EQ(dlg.bars[1][27], 1);
    EXPECT_EQ(dlg.boxes[0].SelectedData(), kNotUsedEntry) << "a day never set shows 사용 안함";
    dlg.SelectEntry(1, 0);
    // The bar follows the choice at once, before Ok.
    EXPECT_EQ(dlg.bars[1][27], 0);

    m_prompter.AnswerMessage(IDOK);
    EXPECT_FALSE(dlg.Ok(QString()));
    EXPECT_EQ(m_prompter.asked.back().text, LoadString(2220));
    ASSERT_TRUE(dlg.Ok(QStringLiteral("week")));
    // The record takes over the choice at Ok, and Sunday, which was not touched, is stored as not
    // used too.
    EXPECT_EQ(dlg.m_Record.tCodeMon, kNotUsedEntry);
    EXPECT_EQ(dlg.m_Record.tCodeSun, kNotUsedEntry);
    EXPECT_EQ(dlg.m_Record.bActive, 1);
}

TEST_F(TimeZoneListTest, ChoosingAnotherZoneInTheNameBoxEditsThatZone) {
    StoreClassic(0, "first");
    StoreClassic(1, "second");
    m_classic.Reload(1);
    ScopedEditDialog<CTimeZoneData> dialog([](CTimeZoneData& zone) {
        CTimeZoneDlgLogic dlg;
        dlg.m_Record = zone;
        dlg.Init();
        EXPECT_EQ(dlg.names.size(), 3u) << "the provisional zone is listed, the fixed ones are not";
        dlg.SelectName(1); // "second"
        // Entry 0 is not used, which appears as 65535 in the table below.
        dlg.SelectEntry(0, 0);
        dlg.Ok(QStringLiteral("second renamed"));
        // The record now carries index 1 in place of the provisional one, so the list updates that
        // row, and the count stays at 2.
        zone = dlg.m_Record;
        return true;
    });
    m_classic.AddNew();
    EXPECT_EQ(Raw().Value("SELECT COUNT(*) FROM tb_timezone"), "2");
    EXPECT_EQ(Raw().Value("SELECT strName || ',' || tCodeSun FROM tb_timezone WHERE nIndex=1"),
              "second renamed,65535");
}

} // namespace
