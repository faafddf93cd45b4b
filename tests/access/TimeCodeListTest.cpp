// The time-code list over a temporary database: what it stores, how it shows it, the new index and
// name rules, and the list layer's edit and delete paths.
#include "tests/access/AccessTestSupport.h"

#include "access/TimeCodes.h"

namespace {

// Runs the time-code list against a real table, with a recording grid host in place of the grid
// and a callback in place of the edit dialog. Three places hold the codes: the table, the registry
// g_TimeCodeMap and the row ids of the list. Rows written by StoreCode reach the other two through
// Reload, so most tests store, reload, act on the list and then check the table again. Successful
// changes set g_AccessRulesUnsent, while cancelled or failed ones leave it at 0.
class TimeCodeListTest : public AccessDbTest {
  protected:
    void SetUp() override {
        AccessDbTest::SetUp();
        m_list.SetHost(&m_host);
    }
    // Writes to the table behind the list's back. Times are given as stored, so 800 is 08:00, and
    // periods 2 to 5 are empty.
    void StoreCode(int index, const std::string& name, int start1 = 0, int end1 = 0) {
        Raw().Exec(
            "INSERT INTO tb_timecode (nIndex, strName, nStart1, nEnd1, nStart2, nEnd2, nStart3, nEnd3, "
            "nStart4, nEnd4, nStart5, nEnd5) VALUES (" +
            std::to_string(index) + ", '" + name + "', " + std::to_string(start1) + ", " +
            std::to_string(end1) + ", 0, 0, 0, 0, 0, 0, 0, 0)");
    }
    std::string Stored(int index, const char* column) {
        return Raw().Value(std::string("SELECT ") + column +
                           " FROM tb_timecode WHERE nIndex=" + std::to_string(index));
    }

    CTimeCodeListView m_list;
    RecordingGridHost m_host;
};

TEST_F(TimeCodeListTest, StoresTimesAsHourTimesHundredAndShowsThemAsPeriods) {
    CTimeCodeData code;
    code.nIndex = 0;
    code.strName = QStringLiteral("O'Brien 근무");
    code.nStartHour[0] = 8;
    code.nStartMinute[0] = 30;
    code.nEndHour[0] = 24;
    ASSERT_EQ(m_list.InsertRecord(code), 1);
    EXPECT_EQ(g_AccessRulesUnsent, 1);
    // 8 * 100 + 30 gives 830, and an end at midnight is kept as 2400, which tells it apart from an
    // empty 0.
    EXPECT_EQ(Stored(0, "nStart1"), "830");
    EXPECT_EQ(Stored(0, "nEnd1"), "2400");
    // The quote reaches the table as part of the name.
    EXPECT_EQ(Stored(0, "strName"), "O'Brien 근무");

    // Reading back from the table checks the way from 830 to 08:30 as well.
    ASSERT_EQ(m_list.Reload(1), 1);
    EXPECT_EQ(m_list.CellText(0, 0), "0");
    EXPECT_EQ(m_list.CellText(0, 1), QStringLiteral("O'Brien 근무"));
    EXPECT_EQ(m_list.CellText(0, 2), "08:30 ~ 24:00");
    EXPECT_EQ(m_list.CellText(0, 3), "00:00 ~ 00:00");
    EXPECT_EQ(m_list.CellText(5, 1), "") << "a row past the end shows nothing";
}

TEST_F(TimeCodeListTest, RowsRunFromTheHighestIndexDown) {
    // The indexes go in unsorted, so neither insertion order nor ascending order would pass.
    for (int index : {3, 10, 0, 7}) {
        StoreCode(index, "c" + std::to_string(index));
    }
    ASSERT_EQ(m_list.Reload(1), 1);
    EXPECT_EQ(m_list.m_RowIds, (std::vector<int>{10, 7, 3, 0}));
    EXPECT_EQ(m_list.TemplateRow().GetRowCount(), 4);
    EXPECT_GT(m_host.rebuilds, 0);
}

// NewIndex searches the registry, not the table: the full case below fills g_TimeCodeMap alone.
// kHighestIndex is itself a usable index, so -1 comes back when 0 up to and including it are
// taken.
TEST_F(TimeCodeListTest, NewIndexFillsTheFirstGapAndStopsAboveTheHighest) {
    EXPECT_EQ(m_list.NewIndex(), 0);
    for (int index : {0, 1, 3}) {
        StoreCode(index, "c" + std::to_string(index));
    }
    m_list.Reload(1);
    EXPECT_EQ(m_list.NewIndex(), 2);

    g_TimeCodeMap.RemoveAll();
    for (int i = 0; i <= CTimeCodeListView::kHighestIndex; ++i) {
        CTimeCodeData code;
        code.nIndex = i;
        g_TimeCodeMap.AddCopy(code);
    }
    EXPECT_EQ(m_list.NewIndex(), -1);
    // AddNew then makes nothing and says nothing.
    bool opened = false;
    // The callback stands in for the edit dialog while this object lives. It gets the record to
    // edit, and its result counts as OK or Cancel.
    ScopedEditDialog<CTimeCodeData> dialog([&](CTimeCodeData&) { return opened = true; });
    m_list.AddNew();
    EXPECT_FALSE(opened);
}

// The count starts at 2 and goes on past names already taken. The letter case of the given name is
// kept, so DAY next to Day becomes DAY(2), and an empty name comes back empty.
TEST_F(TimeCodeListTest, UniqueNamesCountUpAndIgnoreLetterCase) {
    struct Case {
        std::vector<QString> taken;
        QString given;
        QString expected;
    } cases[] = {
        {{}, QStringLiteral("새 시간대"), QStringLiteral("새 시간대")},
        {{QStringLiteral("새 시간대"), QStringLiteral("새 시간대(2)")},
         QStringLiteral("새 시간대"),
         QStringLiteral("새 시간대(3)")},
        {{QStringLiteral("Day")}, QStringLiteral("DAY"), QStringLiteral("DAY(2)")},
        {{QStringLiteral("x")}, QString(), QString()},
    };
    for (const Case& c : cases) {
        g_TimeCodeMap.RemoveAll();
        int index = 0;
        for (const QString& name : c.taken) {
            CTimeCodeData code;
            code.nIndex = index++;
            code.strName = name;
            g_TimeCodeMap.AddCopy(code);
        }
        EXPECT_EQ(m_list.MakeUniqueName(c.given), c.expected) << c.given.toStdString();
    }
}

TEST_F(TimeCodeListTest, AddNewStoresOnOkAndLeavesNothingOnCancel) {
    StoreCode(0, "새 시간대");
    m_list.Reload(1);
    QString nameSeen;
    bool confirm = false;
    // confirm is captured by reference, so the same callback cancels the first AddNew and accepts
    // the second.
    ScopedEditDialog<CTimeCodeData> dialog([&](CTimeCodeData& code) {
        // The provisional copy is in the registry while the dialog runs.
        EXPECT_NE(g_TimeCodeMap.Lookup(code.nIndex), nullptr);
        nameSeen = code.strName;
        code.nStartHour[0] = 9;
        code.nEndHour[0] = 18;
        return confirm;
    });
    m_list.AddNew();
    EXPECT_EQ(nameSeen, QStringLiteral("새 시간대(2)"));
    EXPECT_EQ(g_TimeCodeMap.GetCount(), 1) << "a cancelled new code vanishes with the reload";
    EXPECT_EQ(g_AccessRulesUnsent, 0);

    confirm = true;
    m_list.AddNew();
    // The cancelled attempt did not use up index 1; the second one gets it again. 9 * 100 is
    // stored as 900.
    EXPECT_EQ(Stored(1, "nStart1"), "900");
    EXPECT_EQ(m_list.m_RowIds, (std::vector<int>{1, 0}));
}

TEST_F(TimeCodeListTest, PickingAnotherCodeInTheNewDialogOverwritesThatCode) {
    StoreCode(0, "Morning", 800, 1200);
    m_list.Reload(1);
    ScopedEditDialog<CTimeCodeData> dialog([](CTimeCodeData& code) {
        // The callback swaps the provisional record, index 1, for the stored code 0. AddNew has to
        // go by the index it gets back: that row is updated and nothing is inserted for index 1.
        code = *g_TimeCodeMap.Lookup(0);
        code.nEndHour[0] = 13;
        return true;
    });
    m_list.AddNew();
    EXPECT_EQ(Stored(0, "nEnd1"), "1300");
    EXPECT_EQ(Raw().Value("SELECT COUNT(*) FROM tb_timecode"), "1");
}

TEST_F(TimeCodeListTest, EditNeedsTheManageRightAndEditsTheRowsCode) {
    StoreCode(2, "Two");
    StoreCode(5, "Five");
    m_list.Reload(1);
    int opened = 0;
    ScopedEditDialog<CTimeCodeData> dialog([&](CTimeCodeData& code) {
        ++opened;
        EXPECT_EQ(code.nIndex, 2);
        code.strName = QStringLiteral("Renamed");
        return true;
    });
    theApp.m_nManageAuthority = 0;
    // Without the right, neither way into the editor may open it, which is why both are tried
    // before the count is checked.
    m_list.EditRow(1);
    m_list.OnEnter(1);
    EXPECT_EQ(opened, 0);

    theApp.m_nManageAuthority = 16;
    m_list.OnEnter(1); // row 1 shows index 2
    EXPECT_EQ(opened, 1);
    // One in total, counted over the two refused calls as well.
    EXPECT_EQ(m_host.tipsHidden, 1);
    EXPECT_EQ(Stored(2, "strName"), "Renamed");
    EXPECT_EQ(g_TimeCodeMap.Lookup(2)->strName, QStringLiteral("Renamed"));
}

TEST_F(TimeCodeListTest, DeleteAsksAndReloads) {
    StoreCode(1, "One");
    StoreCode(4, "Four");
    m_list.Reload(1);

    // An answer has to be queued before the call that shows the message.
    m_prompter.AnswerMessage(IDOK);
    m_list.DeleteSelected(); // nothing selected: 2013
    EXPECT_EQ(m_prompter.asked.back().text, LoadString(2013));

    // Rows run from the highest index down, so row 1 is index 1 and row 0 is index 4.
    m_host.selected = {1};
    m_prompter.AnswerMessage(IDNO);
    m_list.DeleteSelected();
    // A No keeps both codes; the same selection is then used for the Yes.
    EXPECT_EQ(g_TimeCodeMap.GetCount(), 2);

    m_prompter.AnswerMessage(IDYES);
    m_list.DeleteSelected();
    EXPECT_EQ(m_prompter.asked.back().text, LoadString(2070));
    EXPECT_EQ(m_list.m_RowIds, std::vector<int>{4});
    EXPECT_EQ(Raw().Value("SELECT COUNT(*) FROM tb_timecode WHERE nIndex=1"), "0");
    EXPECT_EQ(g_AccessRulesUnsent, 1);
}

// The rows of the earlier successful load must go as well, so that the list does not show codes it
// could not read. The message carries SQLite's own error text.
TEST_F(TimeCodeListTest, AFailedLoadShowsTheMessageAndNoRows) {
    StoreCode(1, "One");
    m_list.Reload(1);
    Raw().Exec("DROP TABLE tb_timecode");
    m_prompter.AnswerMessage(IDOK);
    EXPECT_EQ(m_list.Reload(1), 0);
    EXPECT_EQ(m_prompter.asked.back().text,
              LoadString(62774).arg(QStringLiteral("no such table: tb_timecode")));
    EXPECT_EQ(m_list.RowCount(), 0);
    EXPECT_EQ(m_list.TemplateRow().GetRowCount(), 0);
}

// No Reload comes first, so the registry is empty and the refusal has to come from the table. The
// failure goes to the status pop-up, not to a message that needs an answer.
TEST_F(TimeCodeListTest, AFailedInsertShowsTheStoreFailure) {
    StoreCode(0, "Zero");
    CTimeCodeData code;
    code.nIndex = 0; // taken: the primary key refuses it
    EXPECT_EQ(m_list.InsertRecord(code), 0);
    EXPECT_EQ(m_status.ids, std::vector<int>{2204});
    EXPECT_EQ(g_AccessRulesUnsent, 0);
}

} // namespace
