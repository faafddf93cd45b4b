// Re-encrypting the template store: 100,000 users with two templates each, the backup copy
// included, switched between plain and encrypted on every run. Goal: at most 10 s per run.
//
// BM_ApplyWindowPause runs the whole change as the options dialog's OK does (the key row, the backup,
// the rows, the commit: on a worker while the window's thread of an offscreen application waits and
// serves its events) and reports the longest pause of its event loop (a 5 ms timer,
// tests/common/LoopGapWatch.h) as pause_ms. Goal: at most 100 ms. Five runs; the median and the worst
// ("max") are reported.
#include "OffscreenBench.h"
#include "core/Utilities.h"
#include "core/app/TemplateOptions.h"
#include "core/db/AdoDatabase.h"
#include "core/db/AdoWrapper.h"
#include "portavia_sdk.h"
#include "tests/common/LoopGapWatch.h"
#include "users/TemplateEncryption.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct TemplateDatabase {
    QTemporaryDir dir;

    TemplateDatabase() {
        qputenv("PORTAVIA_HOME", dir.path().toUtf8());
        CAdoDatabase::ResetProcessFlags();
        if (!g_MainDatabase.Open(
                MakeConnectionString(GetProgramFilePath(QStringLiteral("PortaviaData.mdb")))) ||
            !OpenLocalDatabase()) {
            std::fprintf(stderr, "cannot open the databases\n");
            std::abort();
        }
        TQ_InitSDK();
        sqlite3_exec(
            g_MainDatabase.Handle(),
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
            "INSERT INTO tb_template (nUserID, template1, template1cs, template1duress, template2, "
            "template2cs, template2duress, template3, template4, template5, bUsingEncryption) "
            "SELECT i, lower(hex(randomblob(384))), 0, 0, lower(hex(randomblob(384))), 0, 0, '', '', "
            "'', 0 FROM n",
            nullptr, nullptr, nullptr);
    }
};

TemplateDatabase& Database() {
    static TemplateDatabase database;
    return database;
}

void BM_ReEncryptAllTemplates(benchmark::State& state) {
    Database();
    CTemplateEncryptionOps ops;
    CTemplateOptions& options = TemplateOptions();
    for (auto _ : state) {
        options.bTemplateEncryption = options.bAppliedEncryption ? 0 : 1;
        if (!ops.ReEncryptAllTemplates()) {
            state.SkipWithError("re-encryption failed");
            break;
        }
        options.bAppliedEncryption = options.bTemplateEncryption;
    }
    state.SetItemsProcessed(state.iterations() * 200000);
}
BENCHMARK(BM_ReEncryptAllTemplates)->Unit(benchmark::kSecond)->Iterations(2);

void BM_ApplyWindowPause(benchmark::State& state) {
    Database();
    CTemplateEncryptionOps ops;
    CTemplateOptions& options = TemplateOptions();
    for (auto _ : state) {
        options.bTemplateEncryption = options.bAppliedEncryption ? 0 : 1;
        const int wanted = options.bTemplateEncryption;
        QElapsedTimer clock;
        clock.start();
        LoopGapWatch watch;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20); // the watch ticks before the OK
        ops.ApplyTemplateEncryption();
        const double seconds = double(clock.elapsed()) / 1000.0;
        const double pause = double(watch.LongestGapMs());
        if (options.bAppliedEncryption != wanted) {
            state.SkipWithError("the change was not applied");
            break;
        }
        state.SetIterationTime(seconds);
        state.counters["pause_ms"] = pause;
    }
}
BENCHMARK(BM_ApplyWindowPause)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("max", [](const std::vector<double>& values) {
        return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
    });

} // namespace

int main(int argc, char** argv) {
    return RunOffscreenBenchmarks(argc, argv, [] {
        g_MainDatabase.Release();
        g_LocalDatabase.Release();
    });
}
