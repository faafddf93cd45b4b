// The log list over a 2,000,000-row table: QueryLogs of a period holding 1,000,000 rows (time, bytes
// per loaded log, peak memory), the last row's text after a jump, and deleting 100,000 selected logs
// with the list.
#include "BenchStatistics.h"
#include "core/db/AdoDatabase.h"
#include "frame/TimerSource.h"
#include "logs/loglist/LogList.h"
#include "core/app/PortaviaApp.h"
#include "platform/Prompter.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>

namespace {

// Stands in for the log view. The benchmark writes top and selected directly, and the list logic
// reads them back through TopRow() and SelectedRows(), so a scroll or a selection is made without
// a widget.
struct ListHost : ILogListHost {
    int top = 0;
    std::vector<int> selected;
    bool IsLogViewCurrent() const override { return false; }
    void ShowScheduleState(int) override {}
    int SelectDevices(bool, int&) override { return 0; }
    void RowsChanged() override {}
    int TopRow() const override { return top; }
    std::vector<int> SelectedRows() const override { return selected; }
    void SetStatusText(const QString&) override {}
    void SetBusyCursor(bool) override {}
};

// Answers every message with IDYES, so a confirmation asked during the deletion neither blocks the
// run nor cancels it.
struct YesPrompter : IPrompter {
    int Message(const QString&, const QString&, unsigned) override { return IDYES; }
    bool ChooseFolder(const QString&, const QString&, QString&) override { return false; }
    bool ChooseOpenFile(const QString&, const QString&, const QString&, QString&) override { return false; }
    bool ChooseSaveFile(const QString&, const QString&, const QString&, QString&) override { return false; }
};

// Reads the VmHWM line, the process's peak resident memory in kB. The peak does not fall when
// memory is freed, so a difference of two calls shows only growth beyond the earlier peak. Returns
// 0 if the line is not found.
long PeakKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            // Skips the six characters of the label; stol passes over the blanks and stops before
            // the unit.
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

double Seconds(const std::function<void()>& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// 2,000,000 rows: 1,000,000 in March 2024, the rest in April.
void Fill(sqlite3* db) {
    // One transaction around all the inserts; otherwise SQLite would commit each row on its own.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(
        db,
        "INSERT INTO tb_reportslist (dtDateTime, m_Date, m_Time, nDeviceID, nEvent, nUserID, nSource, "
        "nTNAEvent, bAdminCheck, strUniqueKey) VALUES ('', ?, ?, ?, 55, ?, 11, 1, 0, ?)",
        -1, &stmt, nullptr);
    for (int i = 0; i < 2000000; ++i) {
        const int month = i < 1000000 ? 3 : 4;
        // Packed as year since 2000, month and day, a byte each: 1 March 2024 is 24 * 65536 + 3 *
        // 256 + 1 = 1573633. Days stop at 28, so they are valid in both months.
        const int date = (24 << 16) | (month << 8) | (1 + i % 28);
        // Hour, minute and second are packed the same way and advance every 28, 672 and 40320
        // rows, so no two rows share a date and time. Row 1000000 is 9 April, 02:48:24, on device
        // 2.
        const int time = ((i / 28) % 24) << 16 | ((i / 672) % 60) << 8 | (i / 40320) % 60;
        const int device = 1 + i % 7;
        char key[64];
        // The row number at the end keeps every key distinct. The fields fill 37 characters, well
        // within the buffer.
        std::snprintf(key, sizeof key, "%07d%07d%010u%03d%010u", date, time, unsigned(device), 55,
                      unsigned(i));
        sqlite3_bind_int(stmt, 1, date);
        sqlite3_bind_int(stmt, 2, time);
        sqlite3_bind_int(stmt, 3, device);
        sqlite3_bind_int(stmt, 4, i);
        // SQLITE_TRANSIENT makes SQLite copy the key, as the buffer ends with each pass while the
        // binding outlives the reset.
        sqlite3_bind_text(stmt, 5, key, -1, SQLITE_TRANSIENT);
        sqlite3_step(stmt);
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

void BM_LogList(benchmark::State& state) {
    QTemporaryDir dir;
    qputenv("PORTAVIA_HOME", dir.path().toUtf8());
    CAdoDatabase::ResetProcessFlags();
    g_MainDatabase.Open(MakeConnectionString(QDir(dir.path()).filePath(QStringLiteral("PortaviaData.mdb"))));
    Fill(g_MainDatabase.Handle());
    theApp.m_nViewAuthority = 0xFFFF;
    theApp.m_nManageAuthority = 0xFFFF;
    theApp.LogStart = QDateTime(QDate(2024, 3, 1), QTime(0, 0));
    // The latest March row is on the 28th, so an end at midnight of the 31st cuts none off.
    theApp.LogEnd = QDateTime(QDate(2024, 3, 31), QTime(0, 0));
    YesPrompter yes;
    SetPrompter(&yes);
    ListHost host;
    CFakeTimerSource timers;
    CLogListLogic logic(host, timers);
    for (auto _ : state) {
        const long before = PeakKb();
        const double query = Seconds([&] { logic.QueryLogs(1); });
        const long after = PeakKb();
        state.counters["rows"] = double(g_LogDataList.size());
        state.counters["query_s"] = query;
        // Uses capacity, not size, so the vector's spare room counts too; memory the entries hold
        // elsewhere does not. The divisor is at least 1 in case the list is empty.
        state.counters["list_bytes_per_log"] = double(g_LogDataList.capacity() * sizeof(CLogData)) /
                                               double(std::max<size_t>(1, g_LogDataList.size()));
        state.counters["peak_growth_MB"] = double(after - before) / 1024.0;

        // Moves the reported top row to the end first, so the logic sees the list as already
        // scrolled when the cell is asked for.
        host.top = logic.RowCount() - 1;
        QString text;
        const double jump = Seconds([&] { text = logic.CellText(logic.RowCount() - 1, 2); });
        state.counters["last_row_after_jump_ms"] = jump * 1000;

        host.top = 0;
        host.selected.clear();
        // Selects rows 0, 10, 20 up to 999990, so the removals are spread over the whole list
        // instead of forming one block.
        for (int i = 0; i < 100000; ++i) {
            host.selected.push_back(i * 10);
        }
        const double removal = Seconds([&] { logic.DeleteSelectedLogs(); });
        state.counters["delete_100000_s"] = removal;
    }
    // The prompter is a local object, so its pointer is withdrawn before it goes out of scope.
    SetPrompter(nullptr);
    g_MainDatabase.Release();
}

} // namespace

// On a busy machine run with --benchmark_repetitions=N: the "min" rows give each figure's best run.
BENCHMARK(BM_LogList)->Iterations(1)->Unit(benchmark::kSecond)->ComputeStatistics("min", MinOfRuns);
BENCHMARK_MAIN();
