// The extended access-group list at its largest: reloading 126 groups of 32 pairs each (4,032 table
// rows) with the grid rebuilt (goal: at most 50 ms).
#include "access/AccessGroupsList.h"
#include "bench/BenchDatabase.h"
#include "bench/CountingGridHost.h"
#include "core/GlobalMaps.h"
#include "core/Utilities.h"
#include "core/db/AdoDatabase.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

// Fills a main database in a temporary folder, which the benchmark below then reloads into a list
// with a counting grid attached. It is built once, outside the timed loop, and the row checks come
// after that loop.
struct GroupDatabase {
    QTemporaryDir dir;

    GroupDatabase() {
        qputenv("PORTAVIA_HOME", dir.path().toUtf8());
        OpenBenchMainDatabase();
        sqlite3* db = g_MainDatabase.Handle();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        // Crossing g (1 to 126) with p (0 to 31) gives 4,032 rows; k = 31 stores time zone 32 and
        // door zone 31. The result code is dropped, so a failed insert shows up only in the
        // benchmark's final check.
        sqlite3_exec(db,
                     "WITH RECURSIVE g(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM g WHERE i < 126), "
                     "p(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM p WHERE k < 31) "
                     "INSERT INTO tb_accessgroupcodeex (nIndex, strName, nTimeZone, nDoorZone, bActive) "
                     "SELECT i, '출입그룹 ' || i, 1 + (k % 60), k, 1 FROM g, p ORDER BY i, k",
                     nullptr, nullptr, nullptr);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
};

void BM_ReloadExtendedGroups(benchmark::State& state) {
    // Static because the library may call this function several times while it settles the
    // iteration count; the folder then lasts until exit.
    static GroupDatabase database;
    CAccessGroupListViewEx list;
    CountingGridHost grid;
    list.SetHost(&grid);
    for (auto _ : state) {
        list.Reload(1);
        benchmark::DoNotOptimize(list.RowCount());
    }
    const CAccessGroupDataEx* last = g_AccessGroupMapEx.Lookup(126);
    if (list.RowCount() != 128 || last == nullptr || last->nDoorZoneCount != 32) {
        state.SkipWithError("not every group and pair loaded");
    }
}
BENCHMARK(BM_ReloadExtendedGroups)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
