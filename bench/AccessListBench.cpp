// The access-rule lists at their largest: reloading 4,097 time codes with the grid rebuilt (goal: at
// most 50 ms), a new time code among 4,096 that bear the default name and its "(n)" forms (goal: at
// most 20 ms), and the cell texts of one screen of the extended time-zone list, 50 rows of 11 columns
// (goal: at most 1 ms).
#include "access/TimeCodes.h"
#include "access/TimeZones.h"
#include "bench/BenchDatabase.h"
#include "bench/CountingGridHost.h"
#include "core/GlobalMaps.h"
#include "core/Utilities.h"
#include "core/db/AdoDatabase.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

// A main database with time codes 0..4096 named "새 시간대", "새 시간대(2)", ... and 62 extended
// time zones naming them; made once per run.
struct RuleDatabase {
    QTemporaryDir dir;

    RuleDatabase() {
        qputenv("PORTAVIA_HOME", dir.path().toUtf8());
        OpenBenchMainDatabase();
        const QByteArray name = LoadString(229).toUtf8();
        const std::string sql =
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4096) "
            "INSERT INTO tb_timecode (nIndex, strName, nStart1, nEnd1, nStart2, nEnd2, nStart3, nEnd3, "
            "nStart4, nEnd4, nStart5, nEnd5) SELECT i, CASE WHEN i = 0 THEN '" +
            name.toStdString() + "' ELSE '" + name.toStdString() +
            "(' || (i + 1) || ')' END, 830, 1200, 1300, 1730, 1800, 1900, 0, 0, 2200, 2400 FROM n";
        sqlite3* db = g_MainDatabase.Handle();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
        sqlite3_exec(
            db,
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 62) "
            "INSERT INTO tb_timezoneex (nIndex, strName, tCodeSun, tCodeMon, tCodeTue, tCodeWed, "
            "tCodeThu, tCodeFri, tCodeSat, Holiday1ID, Holiday2ID, tCodeHol1, tCodeHol2, bActive) "
            "SELECT i, '출입시간 ' || i, i, i + 1, i + 2, i + 3, i + 4, i + 5, 65535, 1, 2, i + 6, i + 7, 1 "
            "FROM n",
            nullptr, nullptr, nullptr);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
};

RuleDatabase& Database() {
    static RuleDatabase database;
    return database;
}

void BM_ReloadTimeCodes(benchmark::State& state) {
    Database();
    CTimeCodeListView list;
    CountingGridHost host;
    list.SetHost(&host);
    for (auto _ : state) {
        list.Reload(1);
        benchmark::DoNotOptimize(list.RowCount());
    }
    if (list.RowCount() != 4097) {
        state.SkipWithError("not every time code loaded");
    }
}
BENCHMARK(BM_ReloadTimeCodes)->Unit(benchmark::kMillisecond);

void BM_AddNewAmongDefaultNames(benchmark::State& state) {
    Database();
    // 4,096 codes, 0 to 4095: the new one takes index 4096 and the name "새 시간대(4097)".
    const char condition[] = "nIndex=4096";
    DbDelete(11, condition, int(sizeof(condition) - 1));
    CTimeCodeListView list;
    list.Reload(1);
    // The dialog is confirmed at once: the code is stored, then removed again outside the timing.
    QString stored;
    AccessEditDialog<CTimeCodeData>() = [&stored](CTimeCodeData& code) {
        stored = code.strName;
        return true;
    };
    bool failed = false;
    for (auto _ : state) {
        list.AddNew();
        state.PauseTiming();
        failed = failed || g_TimeCodeMap.GetCount() != 4097;
        DbDelete(11, condition, int(sizeof(condition) - 1));
        list.Reload(1);
        state.ResumeTiming();
    }
    if (failed || stored != LoadString(229) + QStringLiteral("(4097)")) {
        state.SkipWithError("the new time code was not stored under the next name");
    }
    AccessEditDialog<CTimeCodeData>() = nullptr;
}
BENCHMARK(BM_AddNewAmongDefaultNames)->Unit(benchmark::kMillisecond);

void BM_CellTextsOfOneScreen(benchmark::State& state) {
    Database();
    CTimeCodeListView codes;
    codes.Reload(1);
    CTimeZoneListViewEx zones;
    zones.Reload(1);
    for (auto _ : state) {
        int length = 0;
        for (int row = 0; row < 50; ++row) {
            for (int column = 0; column < 11; ++column) {
                length += int(zones.CellText(row % zones.RowCount(), column).size());
            }
        }
        benchmark::DoNotOptimize(length);
    }
}
BENCHMARK(BM_CellTextsOfOneScreen)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
