/*
 * Checks the path from stored report rows to a finished preview document, with a temporary program
 * directory and a real local database for each test. Rows go in through FillPrepareReport, a small
 * text layout is written beside the database, and PrepareReportDocument combines both with the
 * captions and dates of the input. Parameter building and grouping are also called directly,
 * without stored rows. Captions have to come from the same fill as the rows, because both are
 * matched by position.
 */
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/db/AdoDatabase.h"
#include "core/db/AdoWrapper.h"
#include "core/db/DbSchema.h"
#include "logs/reports/PrepareReport.h"
#include "logs/reports/ReportPreview.h"
#include "tests/common/RawDb.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class PreviewDocumentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // Has to precede the GetProgramFilePath call below, so that the database and the layouts
        // written later resolve into the temporary directory.
        qputenv("PORTAVIA_HOME", m_dir.path().toUtf8() + "/");
        m_path = GetProgramFilePath(QStringLiteral("Client.mdb"));
        RawDb(m_path).Exec(kLocalTables[0].createSql);
        ASSERT_TRUE(m_db.OpenConnection(QString(), QString(), MakeConnectionString(m_path)));
    }
    void TearDown() override {
        // TearDown runs before the members are destroyed, so the connection is released while its
        // directory still exists.
        m_db.Release();
        qunsetenv("PORTAVIA_HOME");
    }
    // A failed ASSERT here returns from this helper only, and the calling test runs on. The file
    // is closed when it goes out of scope, so the text is on disk before the caller prepares a
    // report.
    void WriteTemplate(const char* name, const QByteArray& text) {
        QFile file(GetProgramFilePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QTemporaryDir m_dir;
    QString m_path;
    CAdoWrapper m_db;
};

QStringList Captions(int n) {
    QStringList captions;
    for (int i = 1; i <= n; ++i) {
        captions << QStringLiteral("C%1").arg(i);
    }
    return captions;
}

} // namespace

TEST_F(PreviewDocumentTest, ParametersByPosition) {
    const QDateTime start(QDate(2026, 3, 1), QTime(0, 0));
    const QDateTime end(QDate(2026, 3, 31), QTime(0, 0));
    QStringList p = ReportPreviewParameters(0, start, end, Captions(10), 1);
    // Six leading values plus 14 caption slots: ten captions fill indexes 6 to 15, and 16 to 19
    // stay as empty strings.
    ASSERT_EQ(p.size(), 20);
    EXPECT_EQ(p.mid(0, 6), (QStringList{"2026-03-01", "2026-03-31", "10", "ID", "이름", "날짜"}));
    EXPECT_EQ(p.mid(6, 10), Captions(10));
    EXPECT_EQ(p.mid(16), QStringList(4, QString()));

    struct Case {
        int position;
        const char* caption;
    };
    // Kind 4 appends one value at index 20, the caption for the position. Positions 11 and -1 give
    // an empty caption, not a missing entry.
    for (const Case& c :
         {Case{0, "출근"}, Case{1, "지각"}, Case{10, "지각/조퇴"}, Case{11, ""}, Case{-1, ""}}) {
        p = ReportPreviewParameters(4, start, end, Captions(3), c.position);
        ASSERT_EQ(p.size(), 21);
        EXPECT_EQ(p[20], QString::fromUtf8(c.caption)) << c.position;
    }
}

TEST_F(PreviewDocumentTest, MissingLayoutFileAndUnreadableRows) {
    InstallReportTemplates(); // nothing to copy without the program's resources: the folder stays empty
    ReportPreviewInput input;
    input.kind = 3;
    input.captions = Captions(2);
    ReportDocument doc;
    QString message;
    EXPECT_EQ(PrepareReportDocument(input, m_db, doc, message), 8003);
    const QString path = GetProgramFilePath(QStringLiteral("summaryreport.rpt"));
    EXPECT_EQ(message, QStringLiteral("보고서 파일이 없습니다. '%1' 파일이 필요합니다.").arg(path));

    WriteTemplate("summaryreport.rpt", "title=@69009\ngroup=none\n");
    // The table exists but holds no rows, which still counts as success; only after the drop below
    // does reading fail.
    EXPECT_EQ(PrepareReportDocument(input, m_db, doc, message), 0);
    RawDb(m_path, false).Exec("DROP TABLE tb_preparereport");
    EXPECT_EQ(PrepareReportDocument(input, m_db, doc, message), 8001);
    EXPECT_EQ(message, LoadString(8001));

    // A layout file we cannot understand is a failure too, never half a report.
    WriteTemplate("summaryreport.rpt", "title=x\ngroup=sideways\n");
    EXPECT_EQ(PrepareReportDocument(input, m_db, doc, message), 8001);
}

TEST_F(PreviewDocumentTest, DailyRowsComeBackGroupedByDateInQueryOrder) {
    WriteTemplate("dailyreport.rpt", "# daily\ntitle=@69006\ngroup=date\nlandscape_above=2\n");
    // Rows stored in another order than the report's.
    const std::vector<PrepareColumn> visible{{0, "날짜"}, {1, "ID"}, {4, "이름"}};
    const QString texts[3][3] = {
        {"2026-03-03", "8", "B"}, {"2026-03-02", "9", "C"}, {"2026-03-02", "7", "A"}};
    QStringList captions;
    ASSERT_EQ(FillPrepareReport(
                  m_db, 0, visible, 3,
                  [&](int row, int item) {
                      // Item numbers are not column indexes: the name is item 4 but sits in the
                      // third text of each row.
                      return texts[row][item == 0 ? 0 : item == 1 ? 1 : 2];
                  },
                  &captions),
              0);
    ReportPreviewInput input;
    input.kind = 0;
    input.start = QDateTime(QDate(2026, 3, 1), QTime(0, 0));
    input.end = QDateTime(QDate(2026, 3, 31), QTime(0, 0));
    input.captions = captions;
    ReportDocument doc;
    QString message;
    ASSERT_EQ(PrepareReportDocument(input, m_db, doc, message), 0) << message.toStdString();
    EXPECT_EQ(doc.title, LoadString(69006));
    EXPECT_EQ(doc.period, QStringLiteral("2026-03-01 ~ 2026-03-31"));
    EXPECT_EQ(doc.heads, (QStringList{"ID", "이름"}));
    // The date heads the groups, so three visible columns leave two heads, and two is not above
    // the layout's limit of 2.
    EXPECT_FALSE(doc.landscape);
    ASSERT_EQ(doc.groups.size(), 2u);
    EXPECT_EQ(doc.groups[0].heading, QStringLiteral("날짜: 2026-03-02"));
    EXPECT_EQ(doc.groups[0].rows, (std::vector<QStringList>{{"7", "A"}, {"9", "C"}}));
    EXPECT_EQ(doc.groups[1].rows, (std::vector<QStringList>{{"8", "B"}}));
}

TEST_F(PreviewDocumentTest, PerPersonGroupsCarryIdAndName) {
    ReportTemplate layout;
    ASSERT_TRUE(ParseReportTemplate("title=T\ngroup=user\nshow_result=1\n", layout));
    // Date 2026-03-02 occurs for both persons, so two groups with two rows in the first prove
    // grouping by person.
    std::vector<PreviewRow> rows{
        {"2026-03-02", 7, "A", {"x"}}, {"2026-03-03", 7, "A", {"y"}}, {"2026-03-02", 8, "B", {"z"}}};
    // Position 2 supplies the result caption that show_result=1 turns into the subtitle.
    const QStringList params = ReportPreviewParameters(4, {}, {}, {"F"}, 2);
    const ReportDocument doc = BuildReportDocument(layout, params, rows);
    ASSERT_EQ(doc.groups.size(), 2u);
    EXPECT_EQ(doc.groups[0].heading, QStringLiteral("ID: 7   이름: A"));
    EXPECT_EQ(doc.groups[0].rows.size(), 2u);
    EXPECT_EQ(doc.subtitle, QStringLiteral("조퇴"));
    EXPECT_FALSE(ParseReportTemplate("group=user\n", layout)); // no title
}
