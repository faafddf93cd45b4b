// Re-encrypting the template store: 100,000 users with two templates each, the backup copy
// included, switched between plain and encrypted on every run. Goal: at most 10 s per run.
#include "core/Utilities.h"
#include "core/app/TemplateOptions.h"
#include "core/db/AdoDatabase.h"
#include "core/db/AdoWrapper.h"
#include "portavia_sdk.h"
#include "users/TemplateEncryption.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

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

void BM_ReEncryptAllTemplates(benchmark::State& state) {
    static TemplateDatabase database;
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

} // namespace

BENCHMARK_MAIN();
