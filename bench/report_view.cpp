// The report view on 31,000 day records (1,000 users, 31 days) made in memory: a kind change that
// refills and regroups the day grid, and the CSV bytes of the shown report.
#include "logs/reports/ReportRows.h"
#include "logs/reports/ui/ReportsListView.h"
#include "platform/SettingsFile.h"

#include <QApplication>
#include <QRadioButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct Fixture {
    QTemporaryDir home;
    std::unique_ptr<CReportsListView> view;
    Fixture() {
        qputenv("PORTAVIA_HOME", home.path().toUtf8() + "/");
        SetSettingsFilePath(home.filePath(QStringLiteral("Portavia.ini")));
        view = std::make_unique<CReportsListView>();
        auto& days = view->Calculation().DayRecordMap;
        for (uint32_t user = 1; user <= 1000; ++user) {
            for (int d = 1; d <= 31; ++d) {
                auto day = std::make_unique<CTnaDayData>();
                day->nUserID = user;
                day->dtDayStart = MakeTnaTime(2008, 3, d, 6);
                day->strKey = TnaDateKey(day->dtDayStart) + QString::asprintf("-%010u", user);
                day->bInFound = day->bOutFound = 1;
                day->dtInTime = MakeTnaTime(2008, 3, d, 8, int(user % 60));
                day->dtOutTime = MakeTnaTime(2008, 3, d, 17, 30);
                day->nInCode = user % 7 == 0 ? 1 : 0;
                day->nWorkTime = 830;
                day->strInEventName = QStringLiteral("출근");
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
    view.m_kindRadios[kReportDaily]->click();
    for (auto _ : state) {
        const QByteArray bytes = ReportCsvBytes(view.VisibleCaptions(CReportsListView::kDay),
                                                view.VisibleRows(CReportsListView::kDay));
        benchmark::DoNotOptimize(bytes.size());
    }
}
BENCHMARK(BM_CsvOfTheDailyReport)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Get().view.reset();
    return 0;
}
