// Storing downloaded log rows: DbInsertReportRow against a plain SQLite bulk insert of the same rows
// into the same table (one prepared statement, one transaction, values worked out beforehand).
// Goal: DbInsertReportRow at no less than half the plain rate.
#include "core/Utilities.h"
#include "core/db/AdoDatabase.h"
#include "core/db/DbDate.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Both benchmarks insert this many rows per iteration and count the same number as items, so their
// items-per-second figures compare directly.
constexpr int kRows = 1000000;

// Works out each field from the index alone, so every run stores the same rows and both benchmarks
// get identical input.
std::vector<LogEntry> MakeEntries() {
    std::vector<LogEntry> entries(static_cast<size_t>(kRows));
    for (int i = 0; i < kRows; ++i) {
        LogEntry& e = entries[static_cast<size_t>(i)];
        e.nEvent = uint8_t(i % 40);
        e.nTNAEvent = uint16_t(i % 5);
        // Rows lie seven seconds apart, so no two share a date and time, and the unique keys built
        // from those differ. The last value is 1190295907 + 6999993 = 1197295900, which still fits
        // a signed 32-bit integer.
        e.nTime = 1190295907 + i * 7;
        e.nUserID = uint32_t(1 + i % 5000);
        e.nSource = uint32_t(i % 3);
        e.nDeviceID = uint32_t(1 + i % 16);
    }
    return entries;
}

// The list is built on the first call and shared afterwards. Both benchmarks call this before
// their loops, so making the entries is not timed.
const std::vector<LogEntry>& Entries() {
    static const std::vector<LogEntry> entries = MakeEntries();
    return entries;
}

// A fresh main database in a private folder, open in g_MainDatabase.
struct FreshDatabase {
    QTemporaryDir dir;
    // The folder goes into PORTAVIA_HOME before the path is worked out, and a database still held
    // by g_MainDatabase is released before the new one is opened.
    FreshDatabase() {
        qputenv("PORTAVIA_HOME", dir.path().toUtf8());
        CAdoDatabase::ResetProcessFlags();
        g_MainDatabase.Release();
        if (!g_MainDatabase.Open(
                MakeConnectionString(GetProgramFilePath(QStringLiteral("PortaviaData.mdb"))))) {
            std::fprintf(stderr, "cannot open: %s\n", qPrintable(g_MainDatabase.LastError()));
            std::abort();
        }
    }
    // The destructor body runs before the members are destroyed, so the database is closed before
    // dir removes the folder.
    ~FreshDatabase() { g_MainDatabase.Release(); }
};

void BM_DbInsertReportRow(benchmark::State& state) {
    const auto& entries = Entries();
    for (auto _ : state) {
        state.PauseTiming();
        FreshDatabase db;
        state.ResumeTiming();
        int failed = 0;
        // The whole list goes in with one call, and a non-zero result marks the run as failed
        // instead of reporting a rate.
        if (DbInsertReportRow(24, entries.data(), int(entries.size()), 0, &failed) != 0) {
            state.SkipWithError("rows failed");
        }
        state.PauseTiming();
        g_MainDatabase.Release();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// Owns every value to be bound, the two texts included, so the timed loop converts nothing and can
// hand SQLite pointers into these strings.
struct PlainRow {
    std::string when;
    int date, time, device, event, user, source, tna;
    std::string key;
};

void BM_PlainSqliteInsert(benchmark::State& state) {
    std::vector<PlainRow> rows;
    rows.reserve(static_cast<size_t>(kRows));
    for (const LogEntry& e : Entries()) {
        const CivilTime c = SecondsToCivil(e.nTime);
        PlainRow r;
        // Packs the date as year since 2000, month and day: 20 September 2007 gives 7 * 65536 + 9
        // * 256 + 20 = 461076. The time below is packed the same way, so 13:45:07 becomes 863495.
        r.date = (c.year - 2000) * 65536 + c.month * 256 + c.day;
        r.time = c.hour * 65536 + c.minute * 256 + c.second;
        r.when = DbDateTimeText(c.year, c.month, c.day, c.hour, c.minute, c.second).toStdString();
        char key[64];
        // Zero padding gives fixed widths of 7 + 7 + 10 + 3 + 10 = 37 characters, so the fields
        // cannot run into each other and the buffer of 64 has room to spare.
        std::snprintf(key, sizeof key, "%07d%07d%010u%03d%010u", r.date, r.time, e.nDeviceID, int(e.nEvent),
                      e.nUserID);
        r.key = key;
        r.device = int32_t(e.nDeviceID);
        r.event = e.nEvent;
        r.user = int32_t(e.nUserID);
        r.source = int32_t(e.nSource);
        r.tna = e.nTNAEvent;
        rows.push_back(std::move(r));
    }
    for (auto _ : state) {
        state.PauseTiming();
        FreshDatabase fresh;
        sqlite3* db = g_MainDatabase.Handle();
        state.ResumeTiming();
        // Without an explicit transaction SQLite would commit after each INSERT, and the commits
        // would outweigh the inserts being measured.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(
            db,
            "INSERT INTO tb_reportslist (dtDateTime, m_Date, m_Time, nDeviceID, nEvent, nUserID, "
            "nSource, nTNAEvent, bAdminCheck, strUniqueKey) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, ?)",
            -1, &stmt, nullptr);
        for (const PlainRow& r : rows) {
            // SQLITE_STATIC makes SQLite use the string in place without a copy. That holds
            // because rows outlives the statement and is not changed while it runs.
            sqlite3_bind_text(stmt, 1, r.when.c_str(), int(r.when.size()), SQLITE_STATIC);
            sqlite3_bind_int(stmt, 2, r.date);
            sqlite3_bind_int(stmt, 3, r.time);
            sqlite3_bind_int(stmt, 4, r.device);
            sqlite3_bind_int(stmt, 5, r.event);
            sqlite3_bind_int(stmt, 6, r.user);
            sqlite3_bind_int(stmt, 7, r.source);
            sqlite3_bind_int(stmt, 8, r.tna);
            sqlite3_bind_text(stmt, 9, r.key.c_str(), int(r.key.size()), SQLITE_STATIC);
            if (sqlite3_step(stmt) != SQLITE_DONE) {
                state.SkipWithError("insert failed");
                break;
            }
            // A stepped statement must be reset before new values can be bound. Old bindings
            // survive the reset, but all nine are overwritten for the next row.
            sqlite3_reset(stmt);
        }
        // The break above also lands here, so a failed run still finalizes its statement and ends
        // the transaction before the database is released.
        sqlite3_finalize(stmt);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        state.PauseTiming();
        g_MainDatabase.Release();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_PlainSqliteInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DbInsertReportRow)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
