// The refresh of the T&A reports on 1,000 users over 31 days (about 108,000 logs, 31,000 day records),
// with a sink that only records. Goals: the first refresh (every log converted and evaluated, the
// summaries built) at most 0.8 s, a rebuild of the whole period at most 1.0 s, a refresh with nothing new
// at most 50 ms, and time linear in users: PORTAVIA_BENCH_TNA_USERS runs the same on another number of
// users (2,000 and 10,000; one iteration per repetition above 1,000). Also printed: logs per second of the
// conversion alone and rows per second of the evaluation.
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
#include <vector>

namespace {

const int kUsers = [] {
    const int users = qEnvironmentVariableIntValue("PORTAVIA_BENCH_TNA_USERS");
    return users > 0 ? users : 1000;
}();
const int kIterations = kUsers > 1000 ? 1 : 3;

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
        // One refresh before any is timed, its rows then forgotten: every timed refresh finds the file
        // with the pages of a month's rows free, as a refresh after Forget() does. Otherwise the first
        // timed refresh alone grows the file, which weighs on one repetition in five above 1,000 users
        // (one iteration each) and on one run in fifteen at 1,000, and bends the growth with users.
        Calculation()->RefreshReports();
        Forget();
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
    state.counters["users"] = kUsers;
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

// The anchors' start: the rows of the last run gone (untimed), a transaction begun and the insert
// of a T&A row prepared.
sqlite3_stmt* BeginAnchorInserts(benchmark::State& state, Installation& in, sqlite3* db) {
    state.PauseTiming();
    in.Forget();
    state.ResumeTiming();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "insert into tb_logrowdata (nLogIndex, nUserID, strUserName, nCompany, nDepartment, "
                       "nTitle, nDeviceID, dtLogDateTime, dtTNADate, dtTNATime, nEvent, nUserEvent, "
                       "nUserEvent2, bAdminCheck) values (?, ?, 'User', 1, 1, 0, 2, ?, ?, ?, 0, 255, 0, 0)",
                       -1, &stmt, nullptr);
    return stmt;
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
}

// Anchor: plain SQLite storing the same rows in the order the conversion stores them (users in groups of
// 21 as listed, each group from its highest ID down, each user's logs in time order, each row under its
// log's number). A user's log numbers are spread over the whole log-number index, as the logs of all users
// were stored in time order, so each row changes a leaf of that index far from the last one's; the anchor
// above writes rows with numbers in sequence. The two together tell how much of the conversion's growth
// with users comes from SQLite's own work on an index that size.
void BM_AnchorPlainRowInsertsInConversionOrder(benchmark::State& state) {
    Installation& in = Shared();
    sqlite3* db = g_MainDatabase.Handle();
    struct Log {
        int index;
        int user;
        char text[32];
    };
    std::vector<Log> logs;
    {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(
            db,
            "SELECT nIndex, nUserID, m_Date, m_Time FROM tb_reportslist WHERE nEvent IN (39, 55, "
            "98, 99, 151, 149) ORDER BY (nUserID - 1) / 21, nUserID DESC, m_Date, m_Time, "
            "strUniqueKey",
            -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            Log log{sqlite3_column_int(stmt, 0), sqlite3_column_int(stmt, 1), {}};
            const int date = sqlite3_column_int(stmt, 2);
            const int time = sqlite3_column_int(stmt, 3);
            std::snprintf(log.text, sizeof log.text, "%04d-%02d-%02d %02d:%02d:%02d",
                          2000 + ((date >> 16) & 0xFF), (date >> 8) & 0xFF, date & 0xFF, (time >> 16) & 0xFF,
                          (time >> 8) & 0xFF, time & 0xFF);
            logs.push_back(log);
        }
        sqlite3_finalize(stmt);
    }
    Check(int(logs.size()) == in.logs, "every log read");
    for (auto _ : state) {
        sqlite3_stmt* stmt = BeginAnchorInserts(state, in, db);
        for (const Log& log : logs) {
            sqlite3_bind_int(stmt, 1, log.index);
            sqlite3_bind_int(stmt, 2, log.user);
            for (int k = 3; k <= 5; ++k) {
                sqlite3_bind_text(stmt, k, log.text, -1, SQLITE_STATIC);
            }
            sqlite3_step(stmt);
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    Check(in.Rows() == in.logs, "a row per log");
    in.Forget();
}

BENCHMARK(BM_FirstRefresh)->Unit(benchmark::kMillisecond)->Iterations(kIterations);
BENCHMARK(BM_RebuildAll)->Unit(benchmark::kMillisecond)->Iterations(kIterations);
BENCHMARK(BM_RefreshNothingNew)->Unit(benchmark::kMillisecond)->Iterations(kIterations);
BENCHMARK(BM_Conversion)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_Evaluation)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Summaries)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AnchorPlainRowInserts)->Unit(benchmark::kMillisecond)->Iterations(kIterations);
BENCHMARK(BM_AnchorPlainRowInsertsInConversionOrder)->Unit(benchmark::kMillisecond)->Iterations(kIterations);

} // namespace

BENCHMARK_MAIN();
