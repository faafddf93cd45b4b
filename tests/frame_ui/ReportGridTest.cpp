// The list grid on the offscreen platform: cells from a row provider, the base rules as the grid
// shows them in the user list and in another view, and rows as high as their wrapped texts.
#include "frame/ui/ReportGrid.h"

#include "platform/Clock.h"

#include <QHeaderView>
#include <QPainter>
#include <gtest/gtest.h>

#include <map>

namespace {

// A stand-in for the user list: its own rows of texts, answered by row and column.
class CUserRows : public IReportRowProvider {
  public:
    std::vector<QStringList> users;

    int GetRowCount() const override { return static_cast<int>(users.size()); }
    void GetItemMetrics(const CReportDrawArgs& args, CReportItemMetrics& metrics) const override {
        if (args.row < 0 || args.row >= GetRowCount()) {
            return;
        }
        metrics.text = users[static_cast<size_t>(args.row)].value(args.column);
    }
};

class ReportGridTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetClock([] { return QDateTime(QDate(2026, 3, 15), QTime(10, 0)); });
        m_grid.resize(600, 400);
        m_grid.ReportModel()->SetColumns({"ID", "이름", "메모"});
    }
    void TearDown() override { SetClock({}); }

    // A word that fills a column of this width alone, with room for the cell margins.
    QString Word() const { return QStringLiteral("WWWWWWWW"); }
    int ColumnFor(const QString& word) const { return m_grid.fontMetrics().horizontalAdvance(word) + 4 + 6; }

    CReportGrid m_grid;
};

TEST_F(ReportGridTest, UserRowIsAsHighAsItsLongestWrappedCell) {
    CUserRows rows;
    const QString word = Word();
    rows.users = {{"1", "홍길동", "short"}, {"2", "김철수", word + " " + word + " " + word}, {"3", "", ""}};
    m_grid.ReportModel()->SetRowProvider(&rows);
    m_grid.ReportModel()->SetUserListHost(true);
    m_grid.SetRowHeightPaintManager(new CRowHeightPaintManager);
    m_grid.horizontalHeader()->setStretchLastSection(false);
    m_grid.setColumnWidth(2, ColumnFor(word));
    m_grid.show();
    m_grid.grab();

    const QFontMetrics metrics(m_grid.font());
    const int threeLines = metrics.boundingRect(QRect(0, 0, 1000, 1000), 0, "W\nW\nW").height();
    const int defaultHeight = m_grid.verticalHeader()->defaultSectionSize();
    ASSERT_GT(threeLines + 6, defaultHeight);
    EXPECT_EQ(threeLines + 5 + 1, m_grid.rowHeight(1)); // one more for the grid line
    EXPECT_EQ(defaultHeight, m_grid.rowHeight(0));
    EXPECT_EQ(defaultHeight, m_grid.rowHeight(2));

    m_grid.setShowGrid(false);
    EXPECT_EQ(threeLines + 5, m_grid.RowHeightPaintManager()->RowHeight(m_grid, 1));
    // A wider column takes the text on one line: back to the default height.
    m_grid.setColumnWidth(2, 3 * ColumnFor(word));
    m_grid.grab();
    EXPECT_EQ(defaultHeight, m_grid.rowHeight(1));
}

TEST_F(ReportGridTest, OnlyRowsOnScreenAreMeasured) {
    CUserRows rows;
    const QString word = Word();
    for (int i = 0; i < 2000; ++i) {
        rows.users.push_back({QString::number(i), "이름", word + " " + word});
    }
    m_grid.ReportModel()->SetRowProvider(&rows);
    m_grid.SetRowHeightPaintManager(new CRowHeightPaintManager);
    m_grid.horizontalHeader()->setStretchLastSection(false);
    m_grid.setColumnWidth(2, ColumnFor(word));
    m_grid.show();
    m_grid.grab();
    const int defaultHeight = m_grid.verticalHeader()->defaultSectionSize();
    EXPECT_GT(m_grid.rowHeight(0), defaultHeight);
    EXPECT_EQ(defaultHeight, m_grid.rowHeight(1500));
    m_grid.scrollTo(m_grid.model()->index(1500, 0), QAbstractItemView::PositionAtTop);
    m_grid.grab();
    EXPECT_GT(m_grid.rowHeight(1500), defaultHeight);
}

TEST_F(ReportGridTest, BaseRulesAsTheUserGridAndAnotherGridShowThem) {
    CMessageRecordList records;
    for (int i = 0; i < 4; ++i) {
        CMessageRecord row;
        row.SetReadStateItem(row.AddItem(CMessageRecordItemIcon{i != 1}));
        row.AddItem(CReportItemText{i == 3 ? "Undeliverable mail" : "mail"});
        row.SetDateItem(
            row.AddItem(CMessageRecordItemDate{QDateTime(QDate(2026, i == 1 ? 1 : 3, 2), QTime(9, 0))}));
        records.records.push_back(row);
    }
    CReportModel* model = m_grid.ReportModel();
    model->SetRowProvider(&records);
    model->SetRowHighlight(true);

    // Another view's grid: odd rows keep the grid's background, the unread row is bold.
    EXPECT_FALSE(model->index(1, 1).data(Qt::BackgroundRole).isValid());
    EXPECT_FALSE(model->index(3, 1).data(Qt::ForegroundRole).isValid());
    EXPECT_TRUE(model->index(1, 1).data(Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(model->index(0, 1).data(Qt::FontRole).isValid());

    model->SetUserListHost(true);
    EXPECT_EQ(QColor(0xF5, 0xF5, 0xF5), model->index(1, 1).data(Qt::BackgroundRole).value<QColor>());
    EXPECT_FALSE(model->index(2, 1).data(Qt::BackgroundRole).isValid());
    EXPECT_TRUE(model->index(1, 1).data(Qt::FontRole).value<QFont>().strikeOut());
    EXPECT_FALSE(model->index(2, 1).data(Qt::FontRole).isValid());
    EXPECT_EQ(QColor(Qt::red), model->index(3, 1).data(Qt::ForegroundRole).value<QColor>());
    EXPECT_EQ("Undeliverable mail", model->index(3, 1).data().toString());

    m_grid.show();
    EXPECT_FALSE(m_grid.grab().isNull());
}

// A provider that counts what each cell is asked.
class CCountingRows : public IReportRowProvider {
  public:
    int rows = 0;
    mutable std::map<std::pair<int, int>, int> asked;

    int Asked(int row, int column) const {
        const auto found = asked.find({row, column});
        return found == asked.end() ? 0 : found->second;
    }

    int GetRowCount() const override { return rows; }
    void GetItemMetrics(const CReportDrawArgs& args, CReportItemMetrics& metrics) const override {
        ++asked[{args.row, args.column}];
        metrics.text = QStringLiteral("%1-%2").arg(args.row).arg(args.column);
        if (args.column == 0) {
            metrics.checked = args.row % 2 == 0;
        }
        if (args.column == 2) {
            metrics.textColor = 0xFF0000;
        }
    }
};

// A paint asks each cell on screen once, whatever the view wants of it (text, font, colours, check
// box), with or without the rows measured for their wrapped heights; outside a paint every question
// reaches the provider, so a changed row never shows a stale answer.
TEST_F(ReportGridTest, APaintAsksEachCellOnScreenOnce) {
    for (const bool measured : {false, true}) {
        SCOPED_TRACE(measured ? "measured rows" : "fixed rows");
        CCountingRows rows;
        rows.rows = 5000;
        CReportGrid grid;
        grid.resize(600, 400);
        grid.ReportModel()->SetColumns({"C", "이름", "메모"});
        grid.ReportModel()->SetRowProvider(&rows);
        if (measured) {
            grid.SetRowHeightPaintManager(new CRowHeightPaintManager);
        }
        grid.show();
        grid.scrollToBottom();
        grid.grab();
        rows.asked.clear();
        grid.grab();

        ASSERT_FALSE(rows.asked.empty());
        const int first = grid.rowAt(0);
        const int last = grid.rowAt(grid.viewport()->height() - 1);
        ASSERT_GE(first, 4900);
        for (int row = first; row <= (last < 0 ? 4999 : last); ++row) {
            for (int column = 0; column < 3; ++column) {
                EXPECT_EQ(1, rows.Asked(row, column)) << row << "," << column;
            }
        }
        for (const auto& [cell, times] : rows.asked) {
            EXPECT_EQ(1, times) << cell.first << "," << cell.second;
        }
    }

    CCountingRows rows;
    rows.rows = 3;
    m_grid.ReportModel()->SetRowProvider(&rows);
    const QModelIndex cell = m_grid.model()->index(1, 1);
    EXPECT_EQ("1-1", cell.data().toString());
    EXPECT_EQ("1-1", cell.data().toString());
    EXPECT_EQ(2, rows.Asked(1, 1));
}

TEST_F(ReportGridTest, HeaderIconsComeFromTheImageList) {
    CReportModel* model = m_grid.ReportModel();
    EXPECT_FALSE(model->headerData(0, Qt::Horizontal, Qt::DecorationRole).isValid());
    model->SetHeaderIcon(0, 2);
    model->SetHeaderIcon(1, 5); // an empty picture shows none
    EXPECT_FALSE(model->headerData(0, Qt::Horizontal, Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_FALSE(model->headerData(1, Qt::Horizontal, Qt::DecorationRole).isValid());
    EXPECT_FALSE(model->headerData(2, Qt::Horizontal, Qt::DecorationRole).isValid());
    // The picture stands in for the caption, which the tip still tells.
    EXPECT_FALSE(model->headerData(0, Qt::Horizontal, Qt::DisplayRole).isValid());
    EXPECT_EQ("ID", model->headerData(0, Qt::Horizontal, Qt::ToolTipRole).toString());
    EXPECT_EQ("이름", model->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString());
    model->SetHeaderIcon(0, -1);
    EXPECT_FALSE(model->headerData(0, Qt::Horizontal, Qt::DecorationRole).isValid());
    EXPECT_EQ("ID", model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString());
}

} // namespace

namespace {

// Dark pixels of a picture inside a rectangle.
int InkIn(const QImage& image, const QRect& area) {
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            ink += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
        }
    }
    return ink;
}

TEST(RowHeightPaintManager, CellTextWrapsInsideItsMarginsAndAnEmptyTextDrawsNothing) {
    CUserRows rows;
    rows.users = {{"WWWWWWWWWWWW WWWWWWWWWWWW WWWWWWWWWWWW"}, {""}};
    CReportGrid grid;
    grid.ReportModel()->SetColumns({"메모"});
    grid.ReportModel()->SetRowProvider(&rows);
    auto* manager = new CRowHeightPaintManager;
    grid.SetRowHeightPaintManager(manager);

    for (int row = 0; row < 2; ++row) {
        QImage image(100, 80, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.initFrom(&grid);
        option.widget = &grid;
        option.rect = image.rect();
        option.state &= ~(QStyle::State_HasFocus | QStyle::State_Selected);
        option.displayAlignment = Qt::AlignLeft | Qt::AlignTop;
        manager->paint(&painter, option, grid.model()->index(row, 0));
        painter.end();
        if (row == 1) {
            EXPECT_EQ(0, InkIn(image, image.rect()));
            continue;
        }
        EXPECT_EQ(0, InkIn(image, QRect(0, 0, 2, 80)));  // left margin
        EXPECT_EQ(0, InkIn(image, QRect(98, 0, 2, 80))); // right margin
        EXPECT_EQ(0, InkIn(image, QRect(0, 0, 100, 1))); // top margin
        // The three words take three lines: there is ink on the third.
        const int line = QFontMetrics(grid.font()).lineSpacing();
        EXPECT_GT(InkIn(image, QRect(0, 1 + 2 * line, 100, line)), 0);
    }
}

} // namespace
