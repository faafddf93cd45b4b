// The report view on 31,000 day records (1,000 users, 31 days) made in memory: a kind change that
// refills and regroups the day grid, the CSV bytes of the shown report, the preview rows, the PDF of
// the whole daily report, and the preview of a tenth of it shown.
#include "logs/reports/ReportRows.h"
#include "logs/reports/ui/ReportsListView.h"
#include "core/Utilities.h"
#include "core/db/AdoDatabase.h"
#include "core/db/AdoWrapper.h"
#include "core/db/DbSchema.h"
#include "logs/reports/PrepareReport.h"
#include "logs/reports/ReportPreview.h"
#include "logs/reports/ui/ReportPreviewDlg.h"
#include "platform/SettingsFile.h"
#include "bench/OffscreenBench.h"

#include <sqlite3.h>

#include <QApplication>
#include <QPrintPreviewWidget>
#include <QRadioButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// The temporary directory is declared first, so it is removed last, after the view is gone. The
// settings file and the local database are both placed in it, which keeps the benchmark away from
// a user's own data.
struct Fixture {
    QTemporaryDir home;
    std::unique_ptr<CReportsListView> view;
    Fixture() {
        qputenv("PORTAVIA_HOME", home.path().toUtf8() + "/");
        SetSettingsFilePath(home.filePath(QStringLiteral("Portavia.ini")));
        sqlite3* local = nullptr;
        // The database file and its first local table are made with plain SQLite calls, and that
        // connection is closed before the application opens its own on the same file.
        sqlite3_open(GetProgramFilePath(QStringLiteral("Client.mdb")).toUtf8().constData(), &local);
        sqlite3_exec(local, kLocalTables[0].createSql, nullptr, nullptr, nullptr);
        sqlite3_close(local);
        g_LocalDatabase.OpenConnection(
            QString(), QString(), MakeConnectionString(GetProgramFilePath(QStringLiteral("Client.mdb"))));
        view = std::make_unique<CReportsListView>();
        // An empty function takes the place of the preview dialog, so OnPreview prepares its rows
        // and returns without waiting for a user to close a window.
        view->runPreviewDialog = [](CReportsListView&) {};
        auto& days = view->Calculation().DayRecordMap;
        for (uint32_t user = 1; user <= 1000; ++user) {
            for (int d = 1; d <= 31; ++d) {
                auto day = std::make_unique<CTnaDayData>();
                day->nUserID = user;
                day->dtDayStart = MakeTnaTime(2008, 3, d, 6);
                // The key is the day followed by the user number padded to ten digits, so user 42
                // ends in -0000000042. Day and user together make each of the 31,000 keys unique.
                day->strKey = TnaDateKey(day->dtDayStart) + QString::asprintf("-%010u", user);
                day->bInFound = day->bOutFound = 1;
                // Arrival minutes follow the user number modulo 60: user 61 comes in at 8:01 each
                // day, while all leave at 17:30.
                day->dtInTime = MakeTnaTime(2008, 3, d, 8, int(user % 60));
                day->dtOutTime = MakeTnaTime(2008, 3, d, 17, 30);
                day->nInCode = user % 7 == 0 ? 1 : 0;
                day->nWorkTime = 830;
                day->strInEventName = QStringLiteral("출근");
                // The key is copied first because the record is moved in the same call, and the
                // order in which arguments are evaluated is not fixed; reading it from the record
                // there could go through an emptied pointer.
                const QString key = day->strKey;
                days.SetAt(key, std::move(day));
            }
        }
        view->resize(1200, 800);
        view->show();
        view->m_kindRadios[kReportDaily]->click();
    }
};

Fixture& Get() {
    static Fixture fixture;
    return fixture;
}

void BM_KindChangeRefillsDayGrid(benchmark::State& state) {
    CReportsListView& view = *Get().view;
    // The kind alternates after each pass, so two passes in a row always click different buttons
    // and the second is a real change of kind.
    int kind = kReportPerPerson;
    for (auto _ : state) {
        view.m_kindRadios[size_t(kind)]->click();
        benchmark::DoNotOptimize(view.grab());
        kind = kind == kReportPerPerson ? kReportDaily : kReportPerPerson;
    }
}
BENCHMARK(BM_KindChangeRefillsDayGrid)->Unit(benchmark::kMillisecond);

void BM_CsvOfTheDailyReport(benchmark::State& state) {
    CReportsListView& view = *Get().view;
    // The switch to the daily report is made before the loop and is not timed. Collecting the
    // visible captions and rows happens inside it and is.
    view.m_kindRadios[kReportDaily]->click();
    for (auto _ : state) {
        const QByteArray bytes = ReportCsvBytes(view.VisibleCaptions(CReportsListView::kDay),
                                                view.VisibleRows(CReportsListView::kDay));
        benchmark::DoNotOptimize(bytes.size());
    }
}
BENCHMARK(BM_CsvOfTheDailyReport)->Unit(benchmark::kMillisecond);

// Button 1429 up to the dialog: the 31,000 shown rows into tb_preparereport.
void BM_PreviewRowsOfTheDailyReport(benchmark::State& state) {
    CReportsListView& view = *Get().view;
    view.m_kindRadios[kReportDaily]->click();
    for (auto _ : state) {
        view.OnPreview();
    }
}
BENCHMARK(BM_PreviewRowsOfTheDailyReport)->Unit(benchmark::kMillisecond);

// Fills the prepared table through the view's own preview step and builds the document from it. A
// positive row count cuts the table down first; 0 keeps all the rows.
ReportDocument DailyDocument(int rows) {
    CReportsListView& view = *Get().view;
    view.m_kindRadios[kReportDaily]->click();
    view.OnPreview();
    if (rows > 0) {
        // The cut is taken from the smallest index present, so the numbering need not start at 1.
        // With a smallest index of 501 and 3100 rows wanted, rows from 3601 on are deleted and 501
        // to 3600 remain.
        g_LocalDatabase.Execute(
            "DELETE FROM tb_preparereport WHERE nIndex >= (SELECT MIN(nIndex) FROM tb_preparereport) + ?",
            {rows});
    }
    ReportPreviewInput input;
    input.kind = kReportDaily;
    input.start = QDateTime(QDate(2008, 3, 1), QTime(0, 0));
    input.end = QDateTime(QDate(2008, 3, 31), QTime(0, 0));
    input.captions = view.m_strCaptions;
    ReportDocument doc;
    QString message;
    PrepareReportDocument(input, g_LocalDatabase, doc, message);
    return doc;
}

void BM_PdfOfTheDailyReport(benchmark::State& state) {
    // The document is built once before the loop, so the time covers only the writing of the PDF.
    const ReportDocument doc = DailyDocument(0);
    const QString path = Get().home.filePath(QStringLiteral("daily.pdf"));
    for (auto _ : state) {
        benchmark::DoNotOptimize(WriteReportPdf(doc, path));
    }
    state.counters["rows"] = doc.RowCount();
}
BENCHMARK(BM_PdfOfTheDailyReport)->Unit(benchmark::kMillisecond)->Iterations(1);

// The dialog opened on 3,100 prepared rows and its first page shown.
void BM_PreviewShown(benchmark::State& state) {
    // Called for its effect on the prepared table, which keeps 3,100 rows for the dialog; the
    // returned document is not needed.
    DailyDocument(3100);
    ReportPreviewInput input;
    input.kind = kReportDaily;
    input.captions = Get().view->m_strCaptions;
    int pages = 0;
    for (auto _ : state) {
        CReportPreviewDlg dialog(input);
        dialog.OnInitDialog();
        dialog.show();
        // The preview is asked to generate its pages here, so that work falls inside the timed
        // pass and comes before the picture is taken.
        dialog.Preview()->updatePreview();
        benchmark::DoNotOptimize(dialog.grab());
        pages = dialog.PageCount();
    }
    state.counters["pages"] = pages;
}
BENCHMARK(BM_PreviewShown)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    // The fixture is a static object that lives until after main, but a widget must not outlive
    // the QApplication. The callback therefore drops the view early and then releases the local
    // database.
    return RunOffscreenBenchmarks(argc, argv, [] {
        Get().view.reset();
        g_LocalDatabase.Release();
    });
}
