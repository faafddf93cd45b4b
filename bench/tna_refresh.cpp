// The refresh of the T&A reports on 1,000 users over 31 days (about 108,000 logs, 31,000 day records),
// with a sink that only records. Goals: the first refresh (every log converted and evaluated, the
// summaries built) at most 0.8 s, a rebuild of the whole period at most 1.0 s, a refresh with nothing new
// at most 50 ms, and time linear in users: PORTAVIA_BENCH_TNA_USERS runs the same on another number of
// users (2,000 and 10,000; one iteration per repetition above 1,000). Linear means the same time per user
// and day at every size: the us_per_user_day counter of the refreshes and of the evaluation, and
// us_per_row of the plain-SQLite anchors storing as many rows, the floor that SQLite's own B-trees set
// at each size. Also printed: logs per second of the conversion alone and rows per second of the
// evaluation. With --benchmark_repetitions the "min" rows give each figure's best run.
#include "bench/BenchDatabase.h"
#include "bench/BenchStatistics.h"
#include "bench/fixtures/TnaFixture.h"
#include "bench/fixtures/TnaSink.h"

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
#include <vector>

namespace {

const int kUsers = [] {
    const int users = qEnvironmentVariableIntValue("PORTAVIA_BENCH_TNA_USERS");
    return users > 0 ? users : 1000;
}();
const int kIterations = kUsers > 1000 ? 1 : 3;

using tnafixture::CountingSink;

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
        // One refresh before any is timed, its rows then forgotten: every timed refresh finds the file
        // with the pages of a month's rows free, as a refresh after Forget() does. Otherwise the first
        // timed refresh alone grows the file, which weighs on one repetition in five above 1,000 users
        // (one iteration each) and on one run in fifteen at 1,000, and bends the growth with users.
        Calculation()->RefreshReports();
        Forget();
    }

    std::unique_ptr<TnaCalculation> Calculation() { return tnafixture::MonthCalculation(&sink); }

    // Every log unconverted again and no T&A row.
    void Forget() { tnafixture::ForgetConversion(g_MainDatabase.Handle()); }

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

// Time per unit of work, in microseconds: per user and day of the period, or per row stored.
benchmark::Counter MicrosecondsEach(double units) {
    return benchmark::Counter(units / 1e6,
                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

double UserDays() {
    return double(kUsers) * tnafixture::kDays;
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
    state.counters["users"] = kUsers;
    state.counters["us_per_user_day"] = MicrosecondsEach(UserDays());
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
    state.counters["us_per_user_day"] = MicrosecondsEach(UserDays());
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
    state.counters["us_per_user_day"] = MicrosecondsEach(UserDays());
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

// The anchors' start: the rows of the last run gone (untimed), a transaction begun and the insert
// of a T&A row prepared.
sqlite3_stmt* BeginAnchorInserts(benchmark::State& state, Installation& in, sqlite3* db) {
    state.PauseTiming();
    in.Forget();
    state.ResumeTiming();
    return tnafixture::BeginPlainRowInserts(db);
}

// Anchor: plain SQLite storing as many T&A rows (one prepared insert, one transaction), the floor of the
// conversion's writes.
void BM_AnchorPlainRowInserts(benchmark::State& state) {
    Installation& in = Shared();
    sqlite3* db = g_MainDatabase.Handle();
    for (auto _ : state) {
        sqlite3_stmt* stmt = BeginAnchorInserts(state, in, db);
        for (int i = 0; i < in.logs; ++i) {
            const int user = kUsers - i / (in.logs / kUsers + 1);
            char text[32];
            std::snprintf(text, sizeof text, "2008-03-%02d %02d:%02d:00", 1 + i % 31, 8 + i % 4 * 3, i % 60);
            sqlite3_bind_int(stmt, 1, i + 1);
            sqlite3_bind_int(stmt, 2, user);
            for (int k = 3; k <= 5; ++k) {
                sqlite3_bind_text(stmt, k, text, -1, SQLITE_STATIC);
            }
            sqlite3_step(stmt);
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    in.Forget();
    state.counters["us_per_row"] = MicrosecondsEach(in.logs);
}

// Anchor: plain SQLite storing the same rows in the order the conversion stores them, each row under its
// log's number (tnafixture::LogsInConversionOrder); the anchor above writes rows with numbers in sequence.
// The two together tell how much of the conversion's growth with users comes from SQLite's own work on an
// index that size.
void BM_AnchorPlainRowInsertsInConversionOrder(benchmark::State& state) {
    Installation& in = Shared();
    sqlite3* db = g_MainDatabase.Handle();
    const std::vector<tnafixture::AnchorLog> logs = tnafixture::LogsInConversionOrder(db);
    Check(int(logs.size()) == in.logs, "every log read");
    for (auto _ : state) {
        state.PauseTiming();
        in.Forget();
        state.ResumeTiming();
        tnafixture::StorePlainRows(db, logs);
    }
    Check(in.Rows() == in.logs, "a row per log");
    in.Forget();
    state.counters["us_per_row"] = MicrosecondsEach(in.logs);
}

BENCHMARK(BM_FirstRefresh)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kIterations)
    ->ComputeStatistics("min", MinOfRuns);
BENCHMARK(BM_RebuildAll)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kIterations)
    ->ComputeStatistics("min", MinOfRuns);
BENCHMARK(BM_RefreshNothingNew)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kIterations)
    ->ComputeStatistics("min", MinOfRuns);
BENCHMARK(BM_Conversion)->Unit(benchmark::kMillisecond)->Iterations(6)->ComputeStatistics("min", MinOfRuns);
BENCHMARK(BM_Evaluation)->Unit(benchmark::kMillisecond)->Iterations(10)->ComputeStatistics("min", MinOfRuns);
BENCHMARK(BM_Summaries)->Unit(benchmark::kMillisecond)->Iterations(3)->ComputeStatistics("min", MinOfRuns);
BENCHMARK(BM_AnchorPlainRowInserts)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kIterations)
    ->ComputeStatistics("min", MinOfRuns);
BENCHMARK(BM_AnchorPlainRowInsertsInConversionOrder)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kIterations)
    ->ComputeStatistics("min", MinOfRuns);

} // namespace

BENCHMARK_MAIN();
