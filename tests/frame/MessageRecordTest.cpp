// The list-row base: the cell kinds, the base item-metrics rules in the user list and in other
// grids, and the number item found again after a record set is read.
#include "frame/MessageRecord.h"

#include "core/StringTable.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

namespace {

using Font = CReportItemMetrics::Font;

// Covers the cells and rows of the list grids: captions, icons, groups, sorting, the drawing rules
// and the exchange of records with a property map. Cell kinds are checked alone first, then in
// rows built by Row and drawn through MetricsOf, and at last in records that Reloaded has saved
// and read back. Times and date groups depend on the current moment, so the fixture sets the clock
// to this one.
const QDateTime kNow(QDate(2026, 3, 15), QTime(10, 0));

class MessageRecordTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetClock([] { return kNow; });
    }
    // The clock is global, so the real one is put back after each test.
    void TearDown() override { SetClock({}); }
};

TEST_F(MessageRecordTest, CellKindsShowTheirCaptionsIconsAndGroups) {
    struct Case {
        CReportItem item;
        QString caption;
        int icon;
        QString group;
    };
    // The upper limit belongs to the lower price group: 5 still counts as "< 5" and 20 as "5 -
    // 20". An icon of -1 means none, as for importance 3, which has a caption but no icon.
    const Case cases[] = {
        {CMessageRecordItemPrice{3.5}, "$ 3.50", -1, "Record Price < 5"},
        {CMessageRecordItemPrice{5}, "$ 5.00", -1, "Record Price < 5"},
        {CMessageRecordItemPrice{5.01}, "$ 5.01", -1, "Record Price 5 - 20"},
        {CMessageRecordItemPrice{20}, "$ 20.00", -1, "Record Price 5 - 20"},
        {CMessageRecordItemPrice{20.5}, "$ 20.50", -1, "Record Price > 20"},
        {CMessageRecordItemCheck{true}, "", -1, LoadString(2004)},
        {CMessageRecordItemCheck{false}, "", -1, LoadString(2005)},
        {CMessageRecordItemImportance{1}, LoadString(2006), 6, LoadString(2006)},
        {CMessageRecordItemImportance{2}, LoadString(2008), 9, LoadString(2008)},
        {CMessageRecordItemImportance{3}, LoadString(2007), -1, LoadString(2007)},
        {CMessageRecordItemAttachment{true}, "", 8, LoadString(2009)},
        {CMessageRecordItemAttachment{false}, "", -1, LoadString(2010)},
        {CMessageRecordItemIcon{true}, "", 4, "Message status: Read"},
        {CMessageRecordItemIcon{false}, "", 3, "Message status: Unread"},
        {CMessageRecordItemTime{QDateTime(QDate(2026, 3, 15), QTime(7, 5))}, "07:05", -1, LoadString(2003)},
    };
    for (const Case& c : cases) {
        // Names the cell class and caption in a failure, as many cases share an empty caption.
        SCOPED_TRACE(ItemRuntimeClass(c.item).toStdString() + " " + c.caption.toStdString());
        EXPECT_EQ(c.caption, ItemCaption(c.item));
        EXPECT_EQ(c.icon, ItemIconIndex(c.item));
        EXPECT_EQ(c.group, ItemGroupCaption(c.item));
    }
    EXPECT_EQ("Date: This year", LoadString(2001));
    // A price counts as a number item too, which matters when a loaded record looks for its
    // number.
    EXPECT_TRUE(IsNumberItem(CMessageRecordItemPrice{}));
    EXPECT_TRUE(IsNumberItem(CReportItemNumber{}));
    EXPECT_FALSE(IsNumberItem(CMessageRecordItemCheck{}));
}

TEST_F(MessageRecordTest, DateGroupsByAgeAndFutureDatesHaveNone) {
    struct Case {
        QDateTime when;
        int group;
    };
    // Seen from 15 March 2026: December 2025 is 2000, January 2026 is 2001, 1 March is 2002, the
    // same day is 2003 and the next day has no group. The last case has an earlier month but a
    // later year, so comparing months alone would go wrong.
    const Case cases[] = {
        {QDateTime(QDate(2025, 12, 31), QTime(23, 0)), 2000},
        {QDateTime(QDate(2026, 1, 20), QTime(9, 0)), 2001},
        {QDateTime(QDate(2026, 3, 1), QTime(0, 0)), 2002},
        {QDateTime(QDate(2026, 3, 15), QTime(8, 0)), 2003},
        {QDateTime(QDate(2026, 3, 16), QTime(8, 0)), -1},
        {QDateTime(QDate(2027, 1, 5), QTime(8, 0)), -1}, // next year, an earlier month
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(c.group, CMessageRecordItemDate{c.when}.GetGroupCaptionId());
    }
    // Without a group the caption is empty; -1 is not looked up as a string.
    EXPECT_EQ(QString(), CMessageRecordItemDate{cases[4].when}.GetGroupCaption());
}

TEST_F(MessageRecordTest, SortAndGroupOrder) {
    // Ticked sorts after unticked, and unread before read.
    EXPECT_GT(CompareItems(CMessageRecordItemCheck{true}, CMessageRecordItemCheck{false}), 0);
    EXPECT_LT(CompareItems(CMessageRecordItemIcon{false}, CMessageRecordItemIcon{true}), 0);
    EXPECT_EQ(0, CompareItems(CMessageRecordItemPrice{2}, CMessageRecordItemPrice{2}));
    EXPECT_LT(CompareItems(CMessageRecordItemPrice{2}, CMessageRecordItemPrice{30}), 0);
    // Price groups compare as text: "5 - 20" sorts before "< 5" and "> 20".
    EXPECT_LT(CMessageRecordItemPrice{10}.CompareGroupCaption(CMessageRecordItemPrice{1}), 0);
    // As text, "<" comes before ">", so the group below 5 precedes the one above 20.
    EXPECT_LT(CMessageRecordItemPrice{1}.CompareGroupCaption(CMessageRecordItemPrice{30}), 0);
    // Group captions reverse the order of the items: "Read" comes before "Unread" in the alphabet,
    // while the unread item sorts first.
    EXPECT_LT(CMessageRecordItemIcon{true}.CompareGroupCaption(CMessageRecordItemIcon{false}), 0);
}

// A row as the grids of the tests build it: read state, subject, date.
CMessageRecord Row(bool hasReadState, bool read, const QString& subject, const QDateTime& date) {
    CMessageRecord row;
    // A row without a read state gets an empty text cell instead, so the subject stays in column 1
    // and the date in column 2.
    if (hasReadState) {
        row.SetReadStateItem(row.AddItem(CMessageRecordItemIcon{read}));
    } else {
        row.AddItem(CReportItemText{});
    }
    row.AddItem(CReportItemText{subject});
    row.SetDateItem(row.AddItem(CMessageRecordItemDate{date}));
    return row;
}

// Asks for a cell's looks through the row provider interface. The metrics start from their
// defaults, so a value the rules leave alone stays unset.
CReportItemMetrics MetricsOf(const IReportRowProvider& rows, int row, int column, bool userList,
                             bool highlight, bool preview = false) {
    CReportDrawArgs args;
    args.row = row;
    args.column = column;
    args.inUserList = userList;
    args.rowHighlight = highlight;
    args.isPreview = preview;
    CReportItemMetrics metrics;
    rows.GetItemMetrics(args, metrics);
    return metrics;
}

TEST_F(MessageRecordTest, BaseRulesInTheUserGridAndInOtherGrids) {
    const QDateTime january(QDate(2026, 1, 10), QTime(9, 0));
    const QDateTime thisMonth(QDate(2026, 3, 2), QTime(9, 0));
    const QDateTime nextYear(QDate(2027, 2, 1), QTime(9, 0));
    CMessageRecordList rows;
    rows.records.push_back(Row(false, false, "no read state", thisMonth));  // 0
    rows.records.push_back(Row(true, false, "unread, January", january));   // 1
    rows.records.push_back(Row(true, true, "read, this month", thisMonth)); // 2
    // A read row with a date in the future and a special subject, to be told apart from the plain
    // read row above it.
    rows.records.push_back(Row(true, true, "Undeliverable: x", nextYear));  // 3

    struct Case {
        int row;
        bool userList;
        bool highlight;
        Font font;
        std::optional<unsigned> background;
        std::optional<unsigned> textColor;
    };
    const std::optional<unsigned> none;
    // Highlighting matters only in the user list. There the unread January row changes from bold
    // to strike-out on a 0xF5F5F5 background, and row 3 gets the same background with its own text
    // colour. Rows 0 and 2, dated this month, stay plain.
    const Case cases[] = {
        // Another grid: only unread rows turn bold.
        {0, false, true, Font::Text, none, none},
        {1, false, true, Font::Bold, none, none},
        {2, false, true, Font::Text, none, none},
        {3, false, true, Font::Text, none, none},
        // The user grid without highlighting: the same.
        {1, true, false, Font::Bold, none, none},
        {3, true, false, Font::Text, none, none},
        // The user grid with highlighting.
        {0, true, true, Font::Text, none, none},
        {1, true, true, Font::StrikeOut, 0xF5F5F5u, none},
        {2, true, true, Font::Text, none, none},
        {3, true, true, Font::Text, 0xF5F5F5u, 0xFF0000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "row " << c.row << " user " << c.userList << " hl " << c.highlight);
        // Column 1 is the subject, so the font checked belongs to an ordinary text cell and not to
        // the read-state icon.
        const CReportItemMetrics metrics = MetricsOf(rows, c.row, 1, c.userList, c.highlight);
        EXPECT_EQ(c.font, metrics.font);
        EXPECT_EQ(c.background, metrics.backgroundColor);
        EXPECT_EQ(c.textColor, metrics.textColor);
    }
    EXPECT_EQ("unread, January", MetricsOf(rows, 1, 1, true, true).text);
    // Column 0 holds the read state; 3 is the icon for unread.
    EXPECT_EQ(3, MetricsOf(rows, 1, 0, true, true).iconIndex);
    // The preview text keeps the plain font and background.
    const CReportItemMetrics preview = MetricsOf(rows, 1, 1, true, true, true);
    EXPECT_EQ(Font::Text, preview.font);
    EXPECT_FALSE(preview.backgroundColor);
    // A row no longer in the list shows an empty cell.
    const CReportItemMetrics gone = MetricsOf(rows, 4, 1, true, true);
    // Row 4 lies one past the last record: the request must give an empty cell and not read beyond
    // the list.
    EXPECT_TRUE(gone.text.isEmpty());
    EXPECT_FALSE(gone.backgroundColor);
}

CMessageRecord Reloaded(const CMessageRecord& row, QVariantMap* stored = nullptr) {
    QVariantMap values;
    // The flag chooses the direction: false writes the record into the map, true reads it from
    // there.
    CPropExchange save(false, &values);
    // The exchange works on a changeable record, so saving goes through a copy and the caller's
    // row stays as it was.
    CMessageRecord copy = row;
    copy.DoPropExchange(save);
    CMessageRecord loaded;
    CPropExchange load(true, &values);
    loaded.DoPropExchange(load);
    if (stored != nullptr) {
        *stored = values;
    }
    return loaded;
}

TEST_F(MessageRecordTest, ReadRecordFindsItsNumberItemAtColumnSix) {
    struct Case {
        int count;
        CReportItem sixth;
        bool found;
    };
    // The number must sit at index 6. A price qualifies and a text does not, even when it reads
    // "7"; further columns after it do no harm.
    const Case cases[] = {
        {7, CReportItemNumber{12}, true},
        {8, CMessageRecordItemPrice{4}, true},
        {7, CReportItemText{"7"}, false},
        {6, CReportItemNumber{12}, false}, // the number sits at column 5
    };
    for (const Case& c : cases) {
        CMessageRecord row;
        for (int i = 0; i < c.count; ++i) {
            // The tested cell goes to index 6, or to the last column in a shorter row: with 6
            // cells that is index 5, where it must not be found.
            row.AddItem(i == std::min(6, c.count - 1) ? c.sixth : CReportItem(CReportItemText{"x"}));
        }
        // Adding a number cell does not set the number item; it is found when the record is read
        // back.
        EXPECT_EQ(nullptr, row.NumberItem());
        const CMessageRecord loaded = Reloaded(row);
        EXPECT_EQ(c.count, loaded.GetItemCount());
        EXPECT_EQ(c.found, loaded.NumberItem() != nullptr) << c.count;
    }
}

TEST_F(MessageRecordTest, ExchangeKeepsTheNamedValuesOfEachCell) {
    CMessageRecord row;
    row.SetReadStateItem(row.AddItem(CMessageRecordItemIcon{true}));
    row.AddItem(CMessageRecordItemImportance{2});
    row.AddItem(CMessageRecordItemAttachment{true});
    // 7.25 has an exact binary form, so the comparison after reading back can expect equality.
    row.AddItem(CMessageRecordItemPrice{7.25});
    QVariantMap stored;
    const CMessageRecord loaded = Reloaded(row, &stored);
    // Keys are made of the cell's index and the value's name, so moving a cell also moves its
    // stored value.
    EXPECT_EQ(1, stored.value("Item0/Read").toInt());
    EXPECT_EQ(2, stored.value("Item1/Importance").toInt());
    EXPECT_EQ(1, stored.value("Item2/HasAttachment").toInt());
    ASSERT_EQ(4, loaded.GetItemCount());
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(0, CompareItems(*row.GetItem(i), *loaded.GetItem(i))) << i;
        // The class is compared as well, because the reader has to rebuild each cell as the right
        // kind from the map alone.
        EXPECT_EQ(ItemRuntimeClass(*row.GetItem(i)), ItemRuntimeClass(*loaded.GetItem(i)));
    }
    // A loaded row points at no read-state cell, so it never turns bold.
    EXPECT_EQ(nullptr, loaded.ReadStateItem());
}

} // namespace
