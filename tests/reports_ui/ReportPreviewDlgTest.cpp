/*
 * Checks the report preview from stored rows to finished pages. Prepare writes made-up rows into
 * the local database's tb_preparereport and returns the kind, period and captions that go with
 * them; the dialog, or PrepareReportDocument directly, reads those rows back and lays them out.
 * Pages are checked by printing or saving to PDF and turning that into text with pdftotext, so
 * those tests are skipped where the tool is not installed. The fixture's home folder, database and
 * layout files must be in place before Prepare is called. Answers to prompts are queued ahead of
 * the action that asks.
 */
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/db/AdoDatabase.h"
#include "core/db/AdoWrapper.h"
#include "core/db/DbSchema.h"
#include "logs/reports/PrepareReport.h"
#include "logs/reports/ui/ReportPreviewDlg.h"
#include "logs/reports/ui/ReportsListView.h"
#include "platform/Prompter.h"
#include "platform/SettingsFile.h"
#include "core/app/PortaviaApp.h"
#include "tests/common/RawDb.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QRadioButton>
#include <QRegularExpression>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Gives each test its own temporary home folder with settings, local database and layout files, so
// a test may delete a layout or drop the table without harm to the next one.
class PreviewDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        // Set before the first program file path is asked for, so that the database and the
        // layouts land in the temporary folder.
        qputenv("PORTAVIA_HOME", m_home.path().toUtf8() + "/");
        SetSettingsFilePath(m_home.filePath(QStringLiteral("Portavia.ini")));
        // A question no test has queued an answer for is recorded as a failure with its text.
        m_prompter.onUnexpected = [](const QString& q) { ADD_FAILURE() << q.toStdString(); };
        // The table is made through a temporary object that is destroyed at the end of this
        // statement, before the program's own connection opens the same file.
        RawDb(GetProgramFilePath(QStringLiteral("Client.mdb"))).Exec(kLocalTables[0].createSql);
        ASSERT_TRUE(g_LocalDatabase.OpenConnection(
            QString(), QString(), MakeConnectionString(GetProgramFilePath(QStringLiteral("Client.mdb")))));
        m_view = theApp.m_nViewAuthority;
        // Minus one has every bit set, so any right tested by a mask is held while the view is
        // built. The former value is put back in TearDown.
        theApp.m_nViewAuthority = -1;
        // The view copies the shipped layout files into the data folder.
        CReportsListView view;
    }
    void TearDown() override {
        // The connection is released while the folder still exists; m_home deletes it only when
        // the fixture itself is destroyed, after TearDown.
        g_LocalDatabase.Release();
        SetSettingsFilePath(QString());
        theApp.m_nViewAuthority = m_view;
        qunsetenv("PORTAVIA_HOME");
    }

    // Rows for a report of `kind` with the given field captions: row r has date 2026-03-(1 + r / users),
    // user 7 + r % users.
    ReportPreviewInput Prepare(int kind, int rows, int users, const QStringList& captions) {
        // Items 0, 1 and 4 are the date, ID and name. The caller's captions are numbered from 20,
        // so the callback below can tell them from the fixed ones and get their position back as
        // item - 20.
        std::vector<PrepareColumn> visible{
            {0, QStringLiteral("날짜")}, {1, QStringLiteral("ID")}, {4, QStringLiteral("이름")}};
        for (int i = 0; i < captions.size(); ++i) {
            visible.push_back({20 + i, captions[i]});
        }
        ReportPreviewInput input;
        input.kind = kind;
        input.start = QDateTime(QDate(2026, 3, 1), QTime(0, 0));
        input.end = QDateTime(QDate(2026, 3, 31), QTime(0, 0));
        // The report table is filled by asking the callback for each cell by row and item. The
        // captions come back through the last argument.
        const int status = FillPrepareReport(
            g_LocalDatabase, kind, visible, rows,
            [users](int row, int item) {
                switch (item) {
                case 0:
                    // Whole-number division keeps a day for as many rows as there are users. With
                    // 4 rows and 2 users, rows 0 and 1 fall on 2026-03-01 and rows 2 and 3 on
                    // 2026-03-02, while the users run 7, 8, 7, 8.
                    return QDate(2026, 3, 1).addDays(row / users).toString(QStringLiteral("yyyy-MM-dd"));
                case 1:
                    return QString::number(7 + row % users);
                case 4:
                    return QStringLiteral("사용자%1").arg(7 + row % users);
                default:
                    // Every other cell names its own place: row 0, second caption (item 21) gives
                    // "v0-1". A value found in a page therefore tells which row and column it came
                    // from.
                    return QStringLiteral("v%1-%2").arg(row).arg(item - 20);
                }
            },
            &input.captions);
        // An ASSERT cannot be used in a function that returns a value, so a failed fill is noted
        // here and the test goes on.
        EXPECT_EQ(status, 0);
        return input;
    }

    static QString PdfText(const QString& pdf) {
        QProcess process;
        // -layout keeps the cells of a table row on one text line, which the row patterns depend
        // on, and "-" sends the text to standard output. If the tool cannot start, the result is
        // an empty string.
        process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        process.waitForFinished(20000);
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    QTemporaryDir m_home;
    CScriptedPrompter m_prompter;
    // Declared after the prompter it points to: members are destroyed in reverse order, so the
    // scope ends while the prompter is still there.
    CScopedPrompter m_scope{&m_prompter};
    int m_view = 0;
};

} // namespace

// The file is deleted after SetUp has put it there, and the ASSERT on the removal proves it was
// present. DoModal must then give -1 after one message, string 8003 with the full path in place of
// "%s".
TEST_F(PreviewDialogTest, MissingLayoutFileEndsTheDialogWithItsPath) {
    ReportPreviewInput input = Prepare(3, 2, 2, {QStringLiteral("근무시간(일)")});
    const QString path = GetProgramFilePath(QStringLiteral("summaryreport.rpt"));
    ASSERT_TRUE(QFile::remove(path));
    m_prompter.AnswerMessage(IDOK);
    CReportPreviewDlg dialog(input);
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_EQ(m_prompter.Messages(), QStringList{LoadString(8003).replace(QStringLiteral("%s"), path)});
}

// The table is dropped through a second connection once Prepare has filled it, so it is the
// reading in OnInitDialog that fails, not the filling. The dialog reports string 8001 and refuses
// to open.
TEST_F(PreviewDialogTest, UnreadableRowsEndTheDialog) {
    ReportPreviewInput input = Prepare(0, 2, 2, {QStringLiteral("출근")});
    RawDb(GetProgramFilePath(QStringLiteral("Client.mdb")), false).Exec("DROP TABLE tb_preparereport");
    m_prompter.AnswerMessage(IDOK);
    CReportPreviewDlg dialog(input);
    EXPECT_FALSE(dialog.OnInitDialog());
    EXPECT_EQ(m_prompter.Messages(), QStringList{LoadString(8001)});
}

TEST_F(PreviewDialogTest, PreviewFillsTheDialogAsItResizes) {
    ReportPreviewInput input = Prepare(1, 6, 2, {QStringLiteral("출근"), QStringLiteral("퇴근")});
    CReportPreviewDlg dialog(input);
    ASSERT_TRUE(dialog.OnInitDialog());
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("미리보기"));
    dialog.resize(900, 500);
    dialog.show();
    // The layout is worked out when events run; without this the geometry read next could be that
    // of the old size.
    QApplication::processEvents();
    const QRect small = dialog.Preview()->geometry();
    dialog.resize(1100, 650);
    QApplication::processEvents();
    const QRect large = dialog.Preview()->geometry();
    // The preview has to reach the dialog's right and lower edge. QRect::bottom() is the last row
    // inside the rectangle, so for a dialog 650 high it is 649.
    EXPECT_EQ(large.width(), dialog.width());
    EXPECT_EQ(large.bottom(), dialog.height() - 1);
    // The dialog grows from 900 x 500 to 1100 x 650, and the preview must take all of it: 200
    // across and 150 down.
    EXPECT_EQ(large.width() - small.width(), 200);
    EXPECT_EQ(large.height() - small.height(), 150);
    EXPECT_GE(dialog.PageCount(), 1);
    const QByteArray dir = qgetenv("PORTAVIA_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(QString::fromUtf8(dir));
        dialog.grab().save(QString::fromUtf8(dir) + QStringLiteral("/ReportPreviewDlg.png"));
    }
}

TEST_F(PreviewDialogTest, PdfHoldsTitlePeriodHeadsGroupsRowsAndPages) {
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    }
    // The column heads and the row are patterns, since the number of blanks between cells depends
    // on the column widths. The group heading is compared as plain text, blanks included.
    struct Case {
        int kind;
        QString heading; // the first group heading
        QString heads;   // the column heads in order
        QString row;     // the first row's values in order
    };
    // Kind 0 groups by date, so the date stands in the heading and is missing from the columns.
    // Kind 1 groups by person, so ID and name move to the heading and the date becomes a column.
    const Case cases[] = {
        {0, QStringLiteral("날짜: 2026-03-01"), QStringLiteral("ID\\s+이름\\s+출근\\s+퇴근"),
         QStringLiteral("7\\s+사용자7\\s+v0-0\\s+v0-1")},
        {1, QStringLiteral("ID: 7   이름: 사용자7"), QStringLiteral("날짜\\s+출근\\s+퇴근"),
         QStringLiteral("2026-03-01\\s+v0-0\\s+v0-1")},
    };
    for (const Case& c : cases) {
        // Four rows are two days of two users, few enough for a single page; that is why "1 / 1"
        // is expected below.
        ReportPreviewInput input = Prepare(c.kind, 4, 2, {QStringLiteral("출근"), QStringLiteral("퇴근")});
        ReportDocument doc;
        QString message;
        ASSERT_EQ(PrepareReportDocument(input, g_LocalDatabase, doc, message), 0);
        const QString pdf = m_home.filePath(QStringLiteral("r%1.pdf").arg(c.kind));
        ASSERT_TRUE(WriteReportPdf(doc, pdf));
        const QString text = PdfText(pdf);
        EXPECT_TRUE(text.contains(LoadString(c.kind == 0 ? 69006 : 69007))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("2026-03-01 ~ 2026-03-31")));
        EXPECT_TRUE(text.contains(QRegularExpression(c.heads))) << text.toStdString();
        EXPECT_TRUE(text.contains(c.heading)) << text.toStdString();
        EXPECT_TRUE(text.contains(QRegularExpression(c.row))) << text.toStdString();
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("1\\s*/\\s*1"))));
    }
    // Longer than a page: the heads again on every page, pages numbered of the whole.
    ReportPreviewInput input = Prepare(0, 200, 4, {QStringLiteral("출근")});
    ReportDocument doc;
    QString message;
    ASSERT_EQ(PrepareReportDocument(input, g_LocalDatabase, doc, message), 0);
    const QString pdf = m_home.filePath(QStringLiteral("long.pdf"));
    ASSERT_TRUE(WriteReportPdf(doc, pdf));
    // pdftotext puts a form feed after each page, so splitting on it gives one text per page.
    const QStringList pages = PdfText(pdf).split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    ASSERT_GE(pages.size(), 3);
    // A last part with nothing but white space is what follows the final form feed and not a page.
    // It is left out of n, which must equal the total printed in the footers.
    const int n = int(pages.size()) - (pages.back().trimmed().isEmpty() ? 1 : 0);
    for (int p = 0; p < n; ++p) {
        EXPECT_TRUE(pages[p].contains(QRegularExpression(QStringLiteral("ID\\s+이름\\s+출근")))) << p;
        // The word boundaries keep page 1 from being found inside "11 / 12", and a total of 1 from
        // matching the start of 12.
        EXPECT_TRUE(
            pages[p].contains(QRegularExpression(QStringLiteral("\\b%1\\s*/\\s*%2\\b").arg(p + 1).arg(n))))
            << p;
    }
    // Rows are counted from 0, so v199-0 belongs to the last of the 200. Finding it on the last
    // page shows that the report was not cut short.
    EXPECT_TRUE(pages[n - 1].contains(QStringLiteral("v199-0")));
    const QByteArray dir = qgetenv("PORTAVIA_SCREENSHOT_DIR");
    if (!dir.isEmpty() && !QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty()) {
        QDir().mkpath(QString::fromUtf8(dir));
        QProcess::execute(QStringLiteral("pdftoppm"),
                          {QStringLiteral("-png"), QStringLiteral("-f"), QStringLiteral("1"),
                           QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-r"),
                           QStringLiteral("60"), pdf,
                           QString::fromUtf8(dir) + QStringLiteral("/ReportPdfPage")});
    }
}

// Printing: the printer starts on the preview's A4 pages; the range the print dialog names is what
// comes out; another paper size lays the report out again, the preview too; a printer that cannot
// be written to is reported.
TEST_F(PreviewDialogTest, PrintsTheChosenPagesOnThePreviewsPaper) {
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    }
    ReportPreviewInput input = Prepare(0, 200, 4, {QStringLiteral("출근")});
    CReportPreviewDlg dialog(input);
    ASSERT_TRUE(dialog.OnInitDialog());
    dialog.show();
    QApplication::processEvents();
    const int total = dialog.PageCount();
    // At least four pages are needed so that the range 2 to 3 leaves out a page on either side.
    ASSERT_GE(total, 4);
    // Splits the text into pages and drops blank parts from the end only. A blank page in the
    // middle would still be counted and show up in the size.
    auto pagesOf = [this](const QString& pdf) {
        QStringList pages = PdfText(pdf).split(QLatin1Char('\f'));
        while (!pages.isEmpty() && pages.back().trimmed().isEmpty()) {
            pages.removeLast();
        }
        return pages;
    };
    auto footer = [](int page, int of) {
        return QRegularExpression(QStringLiteral("\\b%1\\s*/\\s*%2\\b").arg(page).arg(of));
    };

    QPrinter printer(QPrinter::HighResolution);
    // Starting from another paper makes the next check count: A4 can then only have come from
    // PreparePrinter.
    printer.setPageSize(QPageSize(QPageSize::Letter)); // the printer's own default paper
    dialog.PreparePrinter(printer);
    EXPECT_TRUE(printer.pageLayout().pageSize().isEquivalentTo(QPageSize(QPageSize::A4)));
    const QString range = m_home.filePath(QStringLiteral("range.pdf"));
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(range);
    printer.setPrintRange(QPrinter::PageRange);
    // Two pages must come out, and their footers must keep the numbers they have in the whole
    // report, 2 and 3 of total, not 1 and 2 of 2.
    printer.setFromTo(2, 3);
    ASSERT_TRUE(dialog.PrintTo(printer));
    QStringList pages = pagesOf(range);
    ASSERT_EQ(pages.size(), 2);
    EXPECT_TRUE(pages[0].contains(footer(2, total))) << pages[0].toStdString();
    EXPECT_TRUE(pages[1].contains(footer(3, total))) << pages[1].toStdString();

    // A5 chosen in the dialog: more, shorter pages, numbered of the new whole, and the preview shows them.
    QPrinter small(QPrinter::HighResolution);
    dialog.PreparePrinter(small);
    // The paper is changed after PreparePrinter, as a user would do in the print dialog; done
    // before, it would be set back to the preview's paper.
    small.setPageSize(QPageSize(QPageSize::A5));
    const QString a5 = m_home.filePath(QStringLiteral("a5.pdf"));
    small.setOutputFormat(QPrinter::PdfFormat);
    small.setOutputFileName(a5);
    ASSERT_TRUE(dialog.PrintTo(small));
    QApplication::processEvents();
    pages = pagesOf(a5);
    EXPECT_GT(pages.size(), total);
    // The dialog counts as many pages as were printed, so the preview has taken over the A5 layout
    // as well.
    EXPECT_EQ(dialog.PageCount(), pages.size());
    EXPECT_TRUE(pages.back().contains(footer(int(pages.size()), int(pages.size()))));

    // The current page of the preview alone.
    dialog.Preview()->setCurrentPage(2);
    QPrinter current(QPrinter::HighResolution);
    dialog.PreparePrinter(current);
    const QString one = m_home.filePath(QStringLiteral("current.pdf"));
    current.setOutputFormat(QPrinter::PdfFormat);
    current.setOutputFileName(one);
    current.setPrintRange(QPrinter::CurrentPage);
    ASSERT_TRUE(dialog.PrintTo(current));
    pages = pagesOf(one);
    ASSERT_EQ(pages.size(), 1);
    // The total is asked from the dialog again, because the count taken at the start belongs to
    // the A4 layout.
    EXPECT_TRUE(pages[0].contains(footer(2, dialog.PageCount())));

    // A file that cannot be written: the failure is said.
    QPrinter broken(QPrinter::HighResolution);
    dialog.PreparePrinter(broken);
    broken.setOutputFormat(QPrinter::PdfFormat);
    // The folders in this path do not exist, so the output file cannot be created. PrintTo must
    // return false and show one message.
    broken.setOutputFileName(m_home.filePath(QStringLiteral("missing/folder/out.pdf")));
    m_prompter.AnswerMessage(IDOK);
    EXPECT_FALSE(dialog.PrintTo(broken));
    EXPECT_EQ(m_prompter.Messages(), QStringList{QStringLiteral("보고서를 인쇄하지 못했습니다")});
}

TEST_F(PreviewDialogTest, ViewPreviewHandsKindPeriodCaptionsAndResult) {
    CReportsListView view;
    ReportPreviewInput seen;
    bool ran = false;
    // The hook takes the place of the dialog, so OnPreview runs to its end without a window
    // waiting for the user. It copies the captions the view has ready at that moment.
    view.runPreviewDialog = [&](CReportsListView& v) {
        ran = true;
        seen.captions = v.m_strCaptions;
    };
    auto& days = view.Calculation().DayRecordMap;
    auto d = std::make_unique<CTnaDayData>();
    d->nUserID = 7;
    // The record is put in by hand: the day starts at 06:00, and its key is the date, a dash and
    // the user ID filled up to ten digits.
    d->dtDayStart = MakeTnaTime(2026, 3, 2, 6);
    d->strKey = QStringLiteral("20260302-0000000007");
    // The key is copied first, because the record is moved away in the same call that needs it.
    const QString key = d->strKey;
    days.SetAt(key, std::move(d));
    // The click makes the view fill its grid from the records just added; OnPreview takes its rows
    // from there.
    view.m_kindRadios[kReportDaily]->click();
    view.OnPreview();
    ASSERT_TRUE(ran);
    EXPECT_EQ(seen.captions.size(), 11);
    // Read through a separate connection: the one day on show has been written to the report table
    // by OnPreview itself.
    EXPECT_EQ(RawDb(GetProgramFilePath(QStringLiteral("Client.mdb")), false)
                  .Value("SELECT field_UserID FROM tb_preparereport"),
              "7");
}

// "PDF로 저장" says where it wrote, and "닫기" closes the preview.
TEST_F(PreviewDialogTest, SavingAPdfSaysWhereAndTheCloseButtonCloses) {
    ReportPreviewInput input = Prepare(1, 6, 2, {QStringLiteral("출근"), QStringLiteral("퇴근")});
    CReportPreviewDlg dialog(input);
    ASSERT_TRUE(dialog.OnInitDialog());
    dialog.show();
    QApplication::processEvents();
    auto* outcome = dialog.findChild<QLabel*>(QStringLiteral("outcome"));
    ASSERT_NE(outcome, nullptr);
    EXPECT_TRUE(outcome->text().isEmpty());
    const QString pdf = m_home.filePath(QStringLiteral("report.pdf"));
    m_prompter.AnswerChooser(pdf);
    QPushButton* save = nullptr;
    // The save button is recognised by its caption, string 69471, so the caption must stay unique
    // among the dialog's buttons.
    for (auto* button : dialog.findChildren<QPushButton*>()) {
        if (button->text() == LoadString(69471)) {
            save = button;
        }
    }
    ASSERT_NE(save, nullptr);
    save->click();
    // The success text alone would not show that anything was written, so the size of the file is
    // checked too.
    EXPECT_TRUE(QFileInfo(pdf).size() > 0);
    EXPECT_EQ(outcome->text(), QStringLiteral("저장했습니다: ") + QDir::toNativeSeparators(pdf));

    // The button is looked up by its object name. Its click must hide the dialog and leave
    // Rejected as the result, like any other way of cancelling.
    auto* close = dialog.findChild<QPushButton*>(QStringLiteral("2"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), QStringLiteral("닫기"));
    EXPECT_TRUE(close->isVisible());
    close->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}
