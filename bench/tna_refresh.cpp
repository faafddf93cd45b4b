// The refresh of the T&A reports on 1,000 users over 31 days (about 108,000 logs, 31,000 day records),
// with a sink that only records. Goals: the first refresh (every log converted and evaluated, the
// summaries built) and a rebuild of the whole period at most 1.5 s each; a refresh with nothing new at
// most 0.5 s. Also printed: logs per second of the conversion alone and rows per second of the
// evaluation.
#include "bench/BenchDatabase.h"
#include "bench/fixtures/TnaFixture.h"

#include "core/Utilities.h"
#include "logs/attendance/TnaCalculation.h"
#include "platform/Clock.h"
#include "platform/MainFrameSink.h"
#include "platform/Prompter.h"
#include "platform/SettingsFile.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kUsers = 1000;

class CountingSink : public ITnaReportSink, public IMainFrameSink {
  public:
    void FillDayGrid() override { ++fills; }
    void FillDailySummaryGrid() override { ++fills; }
    void FillSummaryGrid() override { ++fills; }
    void ClearGrids() override { ++clears; }
    void OnReportKind() override {}
    void ShowStatusMessageById(int id, int) override { lastStatus = id; }
    void ShowStatusMessage(const QString&, int) override {}
    void ShowProgressById(int, int) override { ++progress; }
    void ShowProgress(const QString&, int) override {}
    void HidePopups() override {}
    void HideSplash(int) override {}
    int fills = 0;
    int clears = 0;
    long progress = 0;
    int lastStatus = 0;
};

struct Installation {
    QTemporaryDir dir;
    CScriptedPrompter prompter;
    CountingSink sink;
    int logs = 0;

    Installation() {
        qputenv("PORTAVIA_HOME", dir.path().toUtf8());
        SetSettingsFilePath(dir.filePath(QStringLiteral("Portavia.ini")));
        SetPrompter(&prompter);
        SetMainFrameSink(&sink);
        SetSleeper([](int) {});
        OpenBenchMainDatabase();
        tnafixture::InstallRules();
        tnafixture::AddUsers(kUsers);
        logs = tnafixture::StoreLogs(kUsers);
        if (logs < 0) {
            std::fprintf(stderr, "cannot store the logs\n");
            std::abort();
        }
    }

    std::unique_ptr<TnaCalculation> Calculation() {
        auto calc = std::make_unique<TnaCalculation>(&sink);
        calc->m_dtPeriodStart = QDateTime(QDate(tnafixture::kYear, tnafixture::kMonth, 1), QTime(0, 0));
        calc->m_dtPeriodEnd =
            QDateTime(QDate(tnafixture::kYear, tnafixture::kMonth, tnafixture::kDays), QTime(0, 0));
        return calc;
    }

    // Every log unconverted again and no T&A row.
    void Forget() {
        sqlite3_exec(g_MainDatabase.Handle(),
                     "DELETE FROM tb_logrowdata; UPDATE tb_reportslist SET bAdminCheck = 0", nullptr, nullptr,
                     nullptr);
    }

    int Rows() {
        int32_t rows = 0;
        DbQueryFirstInt(22, "SELECT COUNT(*) FROM tb_logrowdata", {}, &rows);
        return rows;
    }
};

Installation& Shared() {
    static Installation installation;
    return installation;
}

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

void BM_FirstRefresh(benchmark::State& state) {
    Installation& in = Shared();
    for (auto _ : state) {
        state.PauseTiming();
        in.Forget();
        auto calc = in.Calculation();
        state.ResumeTiming();
        calc->RefreshReports();
        state.PauseTiming();
        Check(in.Rows() == in.logs, "every log converted");
        Check(calc->DayRecordMap.GetCount() == kUsers * tnafixture::kDays, "a day record per user and day");
        state.counters["day_records"] = calc->DayRecordMap.GetCount();
        state.ResumeTiming();
    }
    state.counters["logs"] = in.logs;
}

void BM_RebuildAll(benchmark::State& state) {
    Installation& in = Shared();
    auto calc = in.Calculation();
    in.Forget();
    calc->RefreshReports();
    for (auto _ : state) {
        calc->m_bRebuildAll = 1;
        calc->RefreshReports();
    }
    Check(in.Rows() == in.logs, "rebuild keeps one row per log");
}

void BM_RefreshNothingNew(benchmark::State& state) {
    Installation& in = Shared();
    auto calc = in.Calculation();
    in.Forget();
    calc->RefreshReports();
    for (auto _ : state) {
        calc->RefreshReports();
    }
    Check(in.Rows() == in.logs, "nothing converted twice");
}

// The conversion alone: the refresh's evaluation then reads no row (a name no user has).
void BM_Conversion(benchmark::State& state) {
    Installation& in = Shared();
    for (auto _ : state) {
        state.PauseTiming();
        in.Forget();
        auto calc = in.Calculation();
        calc->m_strUserNameFilter = QStringLiteral("nobody at all");
        state.ResumeTiming();
        calc->RefreshReports();
    }
    Check(in.Rows() == in.logs, "every log converted");
    state.counters["logs_per_s"] =
        benchmark::Counter(double(in.logs), benchmark::Counter::kIsIterationInvariantRate);
}

// The evaluation alone: the period's rows read and applied to the day records.
void BM_Evaluation(benchmark::State& state) {
    Installation& in = Shared();
    auto calc = in.Calculation();
    in.Forget();
    calc->RefreshReports();
    const int rows = in.Rows();
    for (auto _ : state) {
        calc->QueryTNARows();
    }
    state.counters["rows_per_s"] =
        benchmark::Counter(double(rows), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Summaries(benchmark::State& state) {
    Installation& in = Shared();
    auto calc = in.Calculation();
    in.Forget();
    calc->RefreshReports();
    for (auto _ : state) {
        calc->BuildSummaries();
    }
    state.counters["day_records"] = calc->DayRecordMap.GetCount();
}

BENCHMARK(BM_FirstRefresh)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RebuildAll)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RefreshNothingNew)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Conversion)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_Evaluation)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Summaries)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
