// Re-encrypting the template store: 100,000 users with two templates each, the backup copy
// included, switched between plain and encrypted on every run. Goal: at most 10 s per run.
//
// BM_ApplyWindowPause runs the whole change as the options dialog's OK does (the key row, the backup,
// the rows, the commit: on a worker while the window's thread of an offscreen application waits and
// serves its events) and reports the longest pause of its event loop (a 5 ms timer,
// tests/common/LoopGapWatch.h) as pause_ms. Goal: at most 100 ms. Five runs; the median and the worst
// ("max") are reported.
//
// BM_RestoreWindowPause puts back a backup copy of N rows (as a failed change leaves it: the local
// database's tb_templatebackup, written before the run) with RestoreTemplateBackup, called on the
// window's thread as the failed change calls it, and reports the whole time of the restore and the
// longest pause of the window's event loop as pause_ms. Goal: at most 100 ms. Five runs; the median
// and the worst ("max") are reported.
#include "BenchDatabase.h"
#include "BenchStatistics.h"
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

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct TemplateDatabase {
    QTemporaryDir dir;

    TemplateDatabase() {
        qputenv("PORTAVIA_HOME", dir.path().toUtf8());
        OpenBenchMainDatabase();
        if (!OpenLocalDatabase()) {
            std::fprintf(stderr, "cannot open the local database\n");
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
BENCHMARK(BM_ApplyWindowPause)->Unit(benchmark::kSecond)->Apply(WorstOfRuns<5>);

// N backup rows for users 1..N, as a failed change leaves them.
void StoreBackupCopy(int rows) {
    const std::string fill =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
        ") INSERT INTO tb_templatebackup (nUserID, template1, template1cs, template1duress, template2, "
        "template2cs, template2duress, template3, template4, template5, bUsingEncryption) SELECT i, "
        "lower(hex(randomblob(384))), 0, 0, lower(hex(randomblob(384))), 0, 0, '', '', '', 0 FROM n";
    sqlite3_exec(g_LocalDatabase.Handle(), "DELETE FROM tb_templatebackup", nullptr, nullptr, nullptr);
    sqlite3_exec(g_LocalDatabase.Handle(), fill.c_str(), nullptr, nullptr, nullptr);
}

int64_t BackupRows() {
    sqlite3_stmt* stmt = nullptr;
    int64_t count = -1;
    if (sqlite3_prepare_v2(g_LocalDatabase.Handle(), "SELECT COUNT(*) FROM tb_templatebackup", -1, &stmt,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        count = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
    return count;
}

void BM_RestoreWindowPause(benchmark::State& state) {
    Database();
    CTemplateEncryptionOps ops;
    for (auto _ : state) {
        StoreBackupCopy(int(state.range(0)));
        QElapsedTimer clock;
        clock.start();
        LoopGapWatch watch;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20); // the watch ticks before the restore
        const double before = double(clock.elapsed());
        const int restored = ops.RestoreTemplateBackup();
        const double seconds = (double(clock.elapsed()) - before) / 1000.0;
        const double pause = double(watch.LongestGapMs());
        if (restored != 1 || BackupRows() != 0) {
            state.SkipWithError("the backup was not restored");
            break;
        }
        state.SetIterationTime(seconds);
        state.counters["pause_ms"] = pause;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RestoreWindowPause)->Arg(3000)->Unit(benchmark::kSecond)->Apply(WorstOfRuns<5>);

} // namespace

int main(int argc, char** argv) {
    return RunOffscreenBenchmarks(argc, argv, [] {
        g_MainDatabase.Release();
        g_LocalDatabase.Release();
    });
}
