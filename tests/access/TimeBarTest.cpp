// The day bar of the time-code dialog and the dialog's rules, without a display.
#include "tests/access/AccessTestSupport.h"

#include "access/TimeCodeDialog.h"

namespace {

// Drives TimeBar and CTimeCodeDlgLogic directly and compares the cells and periods they end up
// with. A cell covers ten minutes, so cell 48 begins at 08:00, and the same day is also held as up
// to five periods. Press, Move and Release change the cells and then derive the periods from them,
// while CellsFromPeriods goes the other way. The dialog tests that need a given record put it in
// m_Record before Init, which fills the bar and the names, and read m_Record again after Ok.
struct Period {
    int startHour, startMinute, endHour, endMinute;
    bool operator==(const Period&) const = default;
};

// The twenty numbers lie in four groups of five: start hours, start minutes, end hours, end
// minutes. Period 1 is therefore read from places 1, 6, 11 and 16, and p must stay within 0 to 4.
Period PeriodOf(const TimeBar& bar, int p) {
    return {bar.periods[size_t(p)], bar.periods[size_t(5 + p)], bar.periods[size_t(10 + p)],
            bar.periods[size_t(15 + p)]};
}

// The release is needed before the periods are read, because that is when they are derived from
// the cells. Its result is dropped here, so the sixth-run test makes the three calls itself.
void Drag(TimeBar& bar, int from, int to) {
    bar.Press(from);
    bar.Move(to);
    bar.Release();
}

std::vector<int> SetCells(const TimeBar& bar) {
    std::vector<int> set;
    for (int i = 0; i < TimeBar::kCells; ++i) {
        if (bar.cells[size_t(i)]) {
            set.push_back(i);
        }
    }
    return set;
}

// Both ends are included, matching a drag, which also paints the cell it stops on.
std::vector<int> Range(int from, int to) {
    std::vector<int> r;
    for (int i = from; i <= to; ++i) {
        r.push_back(i);
    }
    return r;
}

// The end is the end of the last cell: 48 to 53 gives 480 to 540 minutes, 08:00 to 09:00, in
// either direction of the drag. Cell 143 ends at 24:00, not at 00:00 of the next day.
TEST(TimeBarTest, DragsOnAClearBarGiveTheirPeriod) {
    struct Case {
        int from, to;
        Period first;
    } cases[] = {
        {48, 53, {8, 0, 9, 0}},  {53, 48, {8, 0, 9, 0}}, {143, 143, {23, 50, 24, 0}},
        {0, 143, {0, 0, 24, 0}}, {0, 0, {0, 0, 0, 10}},
    };
    for (const Case& c : cases) {
        TimeBar bar;
        Drag(bar, c.from, c.to);
        EXPECT_EQ(PeriodOf(bar, 0), c.first) << c.from << "-" << c.to;
        EXPECT_EQ(PeriodOf(bar, 1), (Period{0, 0, 0, 0}));
    }
}

TEST(TimeBarTest, ADragPaintsTheOppositeOfItsAnchorAndShrinksBack) {
    TimeBar bar;
    Drag(bar, 48, 59); // 08:00-10:00
    // Pressing on a set cell clears what the drag covers.
    Drag(bar, 50, 51);
    // Cells 50 and 51 cover 08:20 to 08:40, so clearing them splits the one period in two.
    EXPECT_EQ(PeriodOf(bar, 0), (Period{8, 0, 8, 20}));
    EXPECT_EQ(PeriodOf(bar, 1), (Period{8, 40, 10, 0}));

    TimeBar back;
    back.cells[15] = back.cells[16] = 1;
    back.Press(10);
    back.Move(20);
    EXPECT_EQ(SetCells(back), Range(10, 20));
    // Cells 13 to 20 go back to their state at the press: 15 and 16 were set before it and stay
    // set, the others clear again.
    back.Move(12);
    EXPECT_EQ(SetCells(back), (std::vector<int>{10, 11, 12, 15, 16}));
    back.Move(-1); // off the bar: nothing changes
    EXPECT_EQ(SetCells(back), (std::vector<int>{10, 11, 12, 15, 16}));
}

TEST(TimeBarTest, TouchingRunsMergeAndASixthRunSpringsBack) {
    TimeBar bar;
    Drag(bar, 48, 53);
    Drag(bar, 54, 59);
    EXPECT_EQ(PeriodOf(bar, 0), (Period{8, 0, 10, 0}));

    TimeBar full;
    // Five separate runs of three cells use up the five periods the bar can hold.
    for (int start : {0, 10, 20, 30, 40}) {
        Drag(full, start, start + 2);
    }
    const auto before = full.cells;
    full.Press(60);
    full.Move(62);
    EXPECT_FALSE(full.Release());
    EXPECT_EQ(full.cells, before);
    // The fifth run, cells 40 to 42, still gives 400 to 430 minutes, so the refused drag left the
    // periods alone too.
    EXPECT_EQ(PeriodOf(full, 4), (Period{6, 40, 7, 10}));
}

TEST(TimeBarTest, CellsFollowTypedPeriods) {
    TimeBar bar;
    bar.periods = {8, 0, 0, 0, 0, 5, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0}; // 08:05-09:00
    bar.CellsFromPeriods();
    // A cell counts when its start lies inside the period. Cell 48 starts at 08:00, before 08:05,
    // and stays clear; cell 53 starts at 08:50 and is the last one before 09:00.
    EXPECT_EQ(SetCells(bar), Range(49, 53));
    // A release on the dialog without a drag derives the periods from the cells.
    bar.Press(-1);
    bar.Release();
    // The typed 08:05 has become 08:10, since the cells cannot hold the five minutes.
    EXPECT_EQ(PeriodOf(bar, 0), (Period{8, 10, 9, 0}));

    TimeBar backwards; // an end before the start covers nothing
    backwards.periods[0] = 9;
    backwards.periods[10] = 8;
    backwards.CellsFromPeriods();
    EXPECT_TRUE(SetCells(backwards).empty());
}

TEST(TimeBarTest, HitTestIsFourPixelsWideAndTwentyHigh) {
    // 576 pixels are 144 cells of four. QRect built from two points includes both corners, so x =
    // 586 is still inside the frame but would be cell 144, which does not exist.
    const QRect frame(QPoint(10, 100), QPoint(10 + 576, 100 + 40));
    EXPECT_EQ(TimeBar::HitTest(frame, QPoint(10, 100)), 0);
    EXPECT_EQ(TimeBar::HitTest(frame, QPoint(10 + 4 * 48 + 3, 119)), 48);
    EXPECT_EQ(TimeBar::HitTest(frame, QPoint(10 + 4 * 48 + 3, 120)), -1);
    EXPECT_EQ(TimeBar::HitTest(frame, QPoint(10 + 576, 105)), -1);
    EXPECT_EQ(TimeBar::HitTest(frame, QPoint(9, 105)), -1);
    // The drawn cell takes the full height of the frame, although the hit test stops after twenty
    // pixels.
    EXPECT_EQ(TimeBar::CellRect(frame, 1), QRect(QPoint(14, 100), QPoint(18, 140)));
}

class TimeCodeDlgLogicTest : public AccessDbTest {};

TEST_F(TimeCodeDlgLogicTest, DirectInputTakesTypedValuesWithoutARangeCheck) {
    CTimeCodeDlgLogic dlg;
    dlg.Init();
    std::array<QString, 20> typed;
    typed.fill(QStringLiteral("00"));
    typed[0] = QStringLiteral("25");
    typed[10] = QStringLiteral("26");
    dlg.ToggleDirectInput(typed); // unlocks
    EXPECT_EQ(dlg.editLock, 0);
    dlg.ToggleDirectInput(typed); // applies
    EXPECT_EQ(dlg.editLock, 1);
    EXPECT_EQ(dlg.m_Record.nStartHour[0], 25);
    ASSERT_TRUE(dlg.Ok(QStringLiteral("Night")));
    // No cell starts at 25:00, so this value can't have come back from the bar: Ok keeps the typed
    // periods.
    EXPECT_EQ(dlg.m_Record.nStartHour[0], 25);
    EXPECT_EQ(dlg.m_Record.nEndHour[0], 26);
    EXPECT_EQ(dlg.PeriodText(0), "25");
    EXPECT_EQ(CTimeCodeDlgLogic::PeriodEditId(0), 1026);
    // The id is not simply 1026 plus the place: place 6 gives 1031, while place 19 gives 1045.
    EXPECT_EQ(CTimeCodeDlgLogic::PeriodEditId(6), 1031);  // start minute of period 2
    EXPECT_EQ(CTimeCodeDlgLogic::PeriodEditId(19), 1045); // end minute of period 5
}

TEST_F(TimeCodeDlgLogicTest, ResetThenOkGivesFiveEmptyPeriodsAndAnEmptyNameIsRefused) {
    CTimeCodeData stored;
    stored.nIndex = 3;
    stored.strName = QStringLiteral("Office");
    stored.nStartHour[0] = 9;
    stored.nEndHour[0] = 18;
    g_TimeCodeMap.AddCopy(stored);
    CTimeCodeDlgLogic dlg;
    dlg.m_Record = stored;
    dlg.Init();
    // Init has painted the record into the bar: 09:00 is minute 540, the start of cell 54.
    EXPECT_EQ(dlg.bar.cells[54], 1);
    dlg.Reset();
    m_prompter.AnswerMessage(IDOK);
    EXPECT_FALSE(dlg.Ok(QString()));
    EXPECT_EQ(m_prompter.asked.back().text, LoadString(2133));
    // The registry already holds this name at index 3, but that is the record being edited, so it
    // is accepted.
    ASSERT_TRUE(dlg.Ok(QStringLiteral("Office")));
    for (int p = 0; p < 5; ++p) {
        EXPECT_EQ(dlg.m_Record.nStartHour[p] + dlg.m_Record.nStartMinute[p] + dlg.m_Record.nEndHour[p] +
                      dlg.m_Record.nEndMinute[p],
                  0);
    }
}

TEST_F(TimeCodeDlgLogicTest, PickingAnotherNameSwitchesTheWholeRecord) {
    for (int i : {1, 2}) {
        CTimeCodeData code;
        code.nIndex = i;
        code.strName = QStringLiteral("code %1").arg(i);
        code.nStartHour[0] = i;
        code.nEndHour[0] = i + 1;
        g_TimeCodeMap.AddCopy(code);
    }
    CTimeCodeDlgLogic dlg;
    dlg.m_Record = *g_TimeCodeMap.Lookup(1);
    dlg.Init();
    ASSERT_EQ(dlg.names.size(), 2u);
    EXPECT_EQ(dlg.selectedName, 0);
    dlg.SelectName(1);
    EXPECT_EQ(dlg.m_Record.nIndex, 2);
    EXPECT_EQ(dlg.nameText, QStringLiteral("code 2"));
    EXPECT_EQ(dlg.bar.cells[12], 1); // 02:00
    // Code 1 ran from 01:00 to 02:00, cells 6 to 11. A clear cell 6 shows that the bar was redrawn
    // and not just added to.
    EXPECT_EQ(dlg.bar.cells[6], 0);
}

} // namespace
