// How the T&A refresh grows with the number of users, measured so that a busy machine weighs on every
// size alike. Installations of 1,000, 2,000 and 10,000 users over 31 days (PORTAVIA_BENCH_TNA_SIZES names
// others, the smallest first) are made once, each in its own folder. Each iteration then goes over the
// sizes, starting with a different one each time, and times for each: a first refresh (every log
// converted and evaluated, the summaries built), a rebuild of the whole period, and plain SQLite storing
// a row for every log in the order the conversion stores them (the anchor: the floor that SQLite's own
// B-trees set at that size).
//
// Counters, per size N: first_us_N, rebuild_us_N and anchor_us_N, the time per user and day (per log for
// the anchor) in microseconds; first_faults_N, the first refresh's page faults per user and day (each first
// refresh starts with the memory that earlier sizes freed given back to the system); and for
// each size above the smallest, first_xN, rebuild_xN and anchor_xN, that time over the smallest size's of
// the same iteration. Time linear in users and days is 1.00; what
// SQLite itself adds at a size shows in anchor_xN. Run with --benchmark_repetitions=5: the median and
// "min" rows give each figure over the five.
#include "bench/BenchDatabase.h"
#include "bench/BenchStatistics.h"
#include "bench/fixtures/TnaFixture.h"
#include "bench/fixtures/TnaSink.h"

#include "logs/attendance/TnaCalculation.h"
#include "platform/Clock.h"
#include "platform/Prompter.h"
#include "platform/SettingsFile.h"

#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::vector<int> Sizes() {
    std::vector<int> sizes;
    const QString named = qEnvironmentVariable("PORTAVIA_BENCH_TNA_SIZES");
    for (const QString& part : named.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const int users = part.trimmed().toInt();
        if (users > 0) {
            sizes.push_back(users);
        }
    }
    if (sizes.empty()) {
        sizes = {1000, 2000, 10000};
    }
    return sizes;
}

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

// One installation: its folder, its users and its logs.
struct Site {
    int users = 0;
    QTemporaryDir dir;
    int logs = 0;
    std::vector<tnafixture::AnchorLog> anchor;
};

struct Sites {
    tnafixture::CountingSink sink;
    CScriptedPrompter prompter;
    QTemporaryDir settings;
    std::vector<std::unique_ptr<Site>> all;

    Sites() {
        SetSettingsFilePath(settings.filePath(QStringLiteral("Portavia.ini")));
        SetPrompter(&prompter);
        SetMainFrameSink(&sink);
        SetSleeper([](int) {});
        tnafixture::InstallRules();
        for (const int users : Sizes()) {
            auto site = std::make_unique<Site>();
            site->users = users;
            Use(*site);
            site->logs = tnafixture::StoreLogs(users);
            Check(site->logs > 0, "the logs stored");
            // One refresh first, its rows then forgotten: each timed refresh finds the pages of a month's
            // rows free in the file, as every later refresh does.
            Calculation()->RefreshReports();
            tnafixture::ForgetConversion(g_MainDatabase.Handle());
            site->anchor = tnafixture::LogsInConversionOrder(g_MainDatabase.Handle());
            Check(int(site->anchor.size()) == site->logs, "every log read for the anchor");
            all.push_back(std::move(site));
        }
    }

    // The site's database and users become the program's.
    static void Use(Site& site) {
        g_MainDatabase.Release();
        qputenv("PORTAVIA_HOME", site.dir.path().toUtf8());
        OpenBenchMainDatabase();
        g_UserList.RemoveAll();
        tnafixture::AddUsers(site.users);
    }

    std::unique_ptr<TnaCalculation> Calculation() { return tnafixture::MonthCalculation(&sink); }
};

int64_t PageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return int64_t(usage.ru_minflt) + usage.ru_majflt;
}

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

int64_t Rows() {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(g_MainDatabase.Handle(), "SELECT COUNT(*) FROM tb_logrowdata", -1, &stmt, nullptr);
    const int64_t rows = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    return rows;
}

void BM_GrowthWithUsers(benchmark::State& state) {
    static Sites sites;
    static size_t first = 0; // the size each iteration starts with, the next one in each
    const size_t n = sites.all.size();
    for (auto _ : state) {
        std::vector<double> refresh(n), rebuild(n), anchor(n), faults(n);
        double timed = 0;
        for (size_t k = 0; k < n; ++k) {
            const size_t i = (first + k) % n;
            Site& site = *sites.all[i];
            Sites::Use(site);
            sqlite3* db = g_MainDatabase.Handle();
            auto calc = sites.Calculation();

            // The first refresh starts as in a program that has not held records of this many users: the
            // memory that the last size's records left free goes back to the system first. Otherwise a
            // smaller size after a larger one would lay its records in pages already taken (no fault),
            // while the larger size takes new ones (a fault each, over 10 us on a virtual machine).
            malloc_trim(0);
            const int64_t faultsBefore = PageFaults();
            Clock::time_point start = Clock::now();
            calc->RefreshReports();
            const double refreshSeconds = Seconds(start);
            faults[i] = double(PageFaults() - faultsBefore) / (double(site.users) * tnafixture::kDays);
            Check(Rows() == site.logs, "every log converted");
            Check(calc->DayRecordMap.GetCount() == site.users * tnafixture::kDays,
                  "a day record per user and day");

            calc->m_bRebuildAll = 1;
            start = Clock::now();
            calc->RefreshReports();
            const double rebuildSeconds = Seconds(start);
            Check(Rows() == site.logs, "the rebuild keeps one row per log");
            calc.reset();

            tnafixture::ForgetConversion(db);
            start = Clock::now();
            tnafixture::StorePlainRows(db, site.anchor);
            const double anchorSeconds = Seconds(start);
            Check(Rows() == site.logs, "the anchor stores a row per log");
            tnafixture::ForgetConversion(db);

            const double userDays = double(site.users) * tnafixture::kDays;
            refresh[i] = refreshSeconds * 1e6 / userDays;
            rebuild[i] = rebuildSeconds * 1e6 / userDays;
            anchor[i] = anchorSeconds * 1e6 / site.logs;
            timed += refreshSeconds + rebuildSeconds + anchorSeconds;
        }
        state.SetIterationTime(timed);
        for (size_t i = 0; i < n; ++i) {
            const std::string size = std::to_string(sites.all[i]->users);
            state.counters["first_us_" + size] = refresh[i];
            state.counters["rebuild_us_" + size] = rebuild[i];
            state.counters["anchor_us_" + size] = anchor[i];
            state.counters["first_faults_" + size] = faults[i];
            if (i > 0) {
                state.counters["first_x" + size] = refresh[i] / refresh[0];
                state.counters["rebuild_x" + size] = rebuild[i] / rebuild[0];
                state.counters["anchor_x" + size] = anchor[i] / anchor[0];
            }
        }
        first = (first + 1) % n;
    }
}

BENCHMARK(BM_GrowthWithUsers)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseManualTime()
    ->ComputeStatistics("min", MinOfRuns);

} // namespace

BENCHMARK_MAIN();
