// Deleting every stored template when the template format changes: 100,000 users with two templates
// each, in the database and in memory. Goal: at most 1 s before the grid refresh.
#include "BenchDatabase.h"
#include "core/db/AdoWrapper.h"
#include "users/IsoTemplateOption.h"
#include "users/UserData.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

// The SQL in FillTemplates spells this count out as 100000, so the two have to change together.
// Otherwise the database and the in-memory list differ in size and the reported item rate is
// wrong.
constexpr int kUsers = 100000;

void FillTemplates() {
    sqlite3_exec(
        g_MainDatabase.Handle(),
        "DELETE FROM tb_userinfo; DELETE FROM tb_template;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
        "INSERT INTO tb_userinfo (nUserID, strUserName, nTemplateNum) SELECT i, 'u', 2 FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
        "INSERT INTO tb_template (nUserID, template1, template1cs, template2, template2cs, "
        "bUsingEncryption) SELECT i, lower(hex(randomblob(384))), 1, lower(hex(randomblob(384))), 2, 0 "
        "FROM n",
        nullptr, nullptr, nullptr);
    // The user objects are created on the first call and kept for the later ones, which leaves
    // only the templates to be put back.
    if (g_UserList.IsEmpty()) {
        g_UserList.Reserve(kUsers);
        for (int i = 1; i <= kUsers; ++i) {
            auto* user = new CUserData;
            user->nUserID = uint32_t(i);
            g_UserList.AddTail(user);
        }
    }
    // Runs for a list that already existed as well, because the timed delete has to find two
    // templates per user in memory on every iteration.
    for (CUserData* user : g_UserList) {
        user->nTemplateNum = 2;
        user->AllocTemplate(0);
        user->AllocTemplate(1);
        user->nChecksum[0] = 1;
        user->nChecksum[1] = 2;
    }
}

void BM_DeleteAllTemplatesFromDatabase(benchmark::State& state) {
    static QTemporaryDir dir;
    static bool opened = false;
    // The library may call this function more than once in a process, and the static flag keeps
    // the folder and the database to a single opening.
    if (!opened) {
        qputenv("PORTAVIA_HOME", dir.path().toUtf8());
        OpenBenchMainDatabase();
        opened = true;
    }
    for (auto _ : state) {
        state.PauseTiming();
        FillTemplates();
        state.ResumeTiming();
        if (!g_IsoTemplateOption.DeleteAllTemplatesFromDatabase()) {
            state.SkipWithError("delete failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kUsers);
}
// The count is fixed because each iteration also pays for an untimed refill of 100,000 rows.
BENCHMARK(BM_DeleteAllTemplatesFromDatabase)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
