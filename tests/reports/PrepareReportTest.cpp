#include "core/db/AdoDatabase.h"
#include "core/db/AdoWrapper.h"
#include "core/db/DbSchema.h"
#include "logs/reports/PrepareReport.h"
#include "tests/common/RawDb.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class PrepareReportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("Client.mdb"));
        RawDb(m_path).Exec(kLocalTables[0].createSql);
        ASSERT_TRUE(m_db.OpenConnection(QString(), QString(), MakeConnectionString(m_path)));
    }
    std::vector<std::vector<std::string>> Stored(const std::string& columns) {
        return RawDb(m_path, false).Rows("SELECT " + columns + " FROM tb_preparereport ORDER BY nIndex");
    }

    // Day-grid rows: 12 visible columns, cells "r<row>c<item>" but for date, ID and name.
    static QString DayText(int row, int item) {
        switch (item) {
        case 0:
            return QStringLiteral("2026-03-0%1").arg(row + 1);
        case 1:
            return QString::number(7 + row);
        case 4:
            return QStringLiteral("O'Neil");
        default:
            return QStringLiteral("r%1c%2").arg(row).arg(item);
        }
    }
    static std::vector<PrepareColumn> Columns(int count) {
        std::vector<PrepareColumn> columns;
        for (int i = 0; i < count; ++i) {
            columns.push_back({i, QStringLiteral("C%1").arg(i)});
        }
        return columns;
    }

    QTemporaryDir m_dir;
    QString m_path;
    CAdoWrapper m_db;
};

} // namespace

TEST_F(PrepareReportTest, FieldsByKindAndFixedColumns) {
    QStringList captions;
    ASSERT_EQ(FillPrepareReport(m_db, 0, Columns(12), 2, DayText, &captions), 0);
    EXPECT_EQ(captions.size(), 11); // everything but the date, ID and name again as fields
    EXPECT_EQ(captions.front(), QStringLiteral("C1"));
    auto rows = Stored("field_Date, field_UserID, field_Name, field1, field4, field11, field12");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0],
              (std::vector<std::string>{"2026-03-01", "7", "O'Neil", "7", "O'Neil", "r0c11", "NULL"}));

    // Per person: ID and name are not fields; the old rows are gone.
    captions.clear();
    ASSERT_EQ(FillPrepareReport(m_db, 1, Columns(12), 1, DayText, &captions), 0);
    EXPECT_EQ(captions.size(), 10);
    rows = Stored("field_UserID, field1, field2");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"7", "2026-03-01", "r0c2"}));

    // Summary: no date, ID from item 0, name from item 3.
    captions.clear();
    ASSERT_EQ(FillPrepareReport(m_db, 3, Columns(4), 1, DayText, &captions), 0);
    rows = Stored("field_Date, field_UserID, field_Name, field1, field4");
    EXPECT_EQ(rows[0], (std::vector<std::string>{"", "0", "r0c3", "2026-03-01", "r0c3"}));
}

TEST_F(PrepareReportTest, FailuresStoreNothing) {
    QStringList captions;
    EXPECT_EQ(FillPrepareReport(m_db, 0, {}, 2, DayText, &captions), 8002);
    EXPECT_EQ(FillPrepareReport(m_db, 0, Columns(3), 0, DayText, &captions), 8002);
    ASSERT_EQ(FillPrepareReport(m_db, 0, Columns(3), 1, DayText, &captions), 0);
    // More than 14 fields: every insert fails, the earlier rows stay.
    EXPECT_EQ(FillPrepareReport(m_db, 1, Columns(18), 2, DayText, &captions), 8001);
    EXPECT_EQ(Stored("field_UserID").size(), 1u);
    // A delete that fails ends with 8001 and previews no old rows among new ones.
    RawDb(m_path, false)
        .Exec(
            "CREATE TRIGGER no_delete BEFORE DELETE ON tb_preparereport BEGIN SELECT RAISE(ABORT, 'x'); END");
    EXPECT_EQ(FillPrepareReport(m_db, 0, Columns(3), 2, DayText, &captions), 8001);
    EXPECT_EQ(Stored("field_UserID").size(), 1u);
}
