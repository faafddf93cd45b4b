// The user list view at the size of a large installation (100,000 users, 1,000 companies), offscreen.
// Goals: RefreshAllRows with the first paint at most 1 s, a page-down step at most 16 ms whatever the
// row count; sorting by name and grouping by company at most 0.5 s each; CheckAll with the repaint at
// most 100 ms; EditAccessOfChecked on 100,000 checked users at most 5 s.
#include "bench/BenchDatabase.h"
#include "core/GlobalMaps.h"
#include "core/Utilities.h"
#include "core/db/AdoDatabase.h"
#include "platform/SettingsFile.h"
#include "users/UserColumns.h"
#include "users/UserListLogic.h"
#include "users/ui/UserListView.h"
#include "bench/OffscreenBench.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>

namespace {

// One database and one view serve all benchmarks of the process, so each benchmark finds the grid
// as the one before left it.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<CUserListView> view;

    Fixture() {
        qputenv("PORTAVIA_HOME", dir.path().toUtf8());
        SetSettingsFilePath(dir.filePath(QStringLiteral("profile.ini")));
        OpenBenchMainDatabase();
        sqlite3* db = g_MainDatabase.Handle();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_exec(db,
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
                     "INSERT INTO tb_companycode (strName) SELECT '회사 ' || i FROM n",
                     nullptr, nullptr, nullptr);
        // 7919 shares no factor with 100000, so the name suffixes are all different and out of
        // step with the IDs: user 1 gets 7919, user 2 gets 15838, user 13 gets 2947. Sorting by
        // name therefore has real work to do. Companies run from 1 to 1000 with 100 users each:
        // user 999 gets 1000, user 1000 gets 1.
        sqlite3_exec(
            db,
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
            "INSERT INTO tb_userinfo (nUserID, strUserName, nCompany, nDepartment, nTitle, dtBirthday, "
            "dtIssuingdate, dtExpiredate, nCardNo, bActive, nTNAGroup, nAdminLevel, nTQSecurityLevel) "
            "SELECT i, '홍길동' || ((i * 7919) % 100000), 1 + (i % 1000), 65535, 65535, "
            "'1980-05-17 00:00:00', '2007-01-01 00:00:00', '2030-12-31 23:59:59', i * 3, 1, 1, 241, 260 "
            "FROM n",
            nullptr, nullptr, nullptr);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        g_UserListLogic.LoadUsers(1);
        view = std::make_unique<CUserListView>();
        view->resize(1000, 700);
        view->show();
        view->RefreshAllRows();
        // Replaces the dialog, which would wait for input, with an answer that accepts at once.
        // The limit rises with every call (1, then 2), so an edit does not meet the value that the
        // previous one stored.
        g_UserListLogic.runAccessBatchDialog = [](AccessBatchValues& values) {
            static unsigned limit = 0;
            values.changeLimit = true;
            values.nAuthLimit = ++limit;
            return true;
        };
    }
};

// Built on the first call and not at program start, since a widget needs the QApplication to exist
// first.
Fixture& Get() {
    static Fixture fixture;
    return fixture;
}

CGroupGrid& Grid() {
    return *Get().view->Grid();
}

void BM_RefreshAllRowsAndFirstPaint(benchmark::State& state) {
    CUserListView& view = *Get().view;
    for (auto _ : state) {
        // Emptied first so that each pass fills the view from nothing instead of refreshing rows
        // already there.
        view.ClearUsers();
        view.RefreshAllRows();
        benchmark::DoNotOptimize(view.grab());
    }
}
BENCHMARK(BM_RefreshAllRowsAndFirstPaint)->Unit(benchmark::kMillisecond);

void BM_PageDown(benchmark::State& state) {
    CGroupGridView* grid = Grid().View();
    grid->setFocus();
    Grid().SetTopRow(0);
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        // sendEvent() returns only after the key is handled, so the grab below paints the new
        // page.
        QApplication::sendEvent(grid, &press);
        benchmark::DoNotOptimize(grid->viewport()->grab());
        // Goes back to the top about 1,000 rows before the end; at the last row a page-down would
        // have nothing left to scroll and the step would look too cheap.
        if (Grid().TopRow() > 99000) {
            Grid().SetTopRow(0);
        }
    }
}
BENCHMARK(BM_PageDown)->Unit(benchmark::kMillisecond);

void BM_SortByName(benchmark::State& state) {
    bool ascending = true;
    const int name = Grid().Model()->ColumnOfItem(2);
    for (auto _ : state) {
        Grid().SortBy(name, ascending);
        // The direction flips so that no pass asks for the order the grid already has.
        ascending = !ascending;
        benchmark::DoNotOptimize(Grid().View()->viewport()->grab());
    }
    // Column -1 in place of the name column, so that the name order is not left to the benchmarks
    // that follow.
    Grid().SortBy(-1, true);
}
BENCHMARK(BM_SortByName)->Unit(benchmark::kMillisecond);

void BM_GroupByCompany(benchmark::State& state) {
    const int company = Grid().Model()->ColumnOfItem(3);
    for (auto _ : state) {
        Grid().AddGroup(company);
        Grid().Repopulate();
        benchmark::DoNotOptimize(Grid().View()->viewport()->grab());
        // Ungrouping is left out of the time, yet it has to happen: the next pass must again start
        // from the ungrouped list.
        state.PauseTiming();
        Grid().RemoveGroup(company);
        Grid().Repopulate();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GroupByCompany)->Unit(benchmark::kMillisecond);

void BM_CheckAll(benchmark::State& state) {
    for (auto _ : state) {
        Get().view->CheckAll();
        benchmark::DoNotOptimize(Grid().View()->viewport()->grab());
    }
}
BENCHMARK(BM_CheckAll)->Unit(benchmark::kMillisecond);

void BM_EditAccessOfChecked(benchmark::State& state) {
    // Checked once before the loop, so the time covers the edit alone.
    Get().view->CheckAll();
    for (auto _ : state) {
        g_UserListLogic.EditAccessOfChecked();
    }
}
BENCHMARK(BM_EditAccessOfChecked)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv) {
    // The fixture is static and would hold the view until the process exits, but a widget must not
    // outlive the QApplication, so the view is dropped here, ahead of the database. If a filter
    // ran no benchmark, Get() builds the fixture at this point.
    return RunOffscreenBenchmarks(argc, argv, [] {
        Get().view.reset();
        g_MainDatabase.Release();
    });
}
