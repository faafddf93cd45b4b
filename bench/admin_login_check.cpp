// The login check: the account query of one administrator among 100 and the verification of his
// stored password at the default iteration count. Goal: 0.1-0.3 s per check (the default count is
// chosen for that); the hash alone is printed beside it.
#include "bench/BenchDatabase.h"
#include "core/Utilities.h"
#include "core/app/AdminQueries.h"
#include "core/app/PasswordHash.h"
#include "core/db/AdoDatabase.h"
#include "platform/SettingsFile.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kAdmins = 100;

// Both paths are set before the database is opened, so neither the user's own data nor his
// settings can affect the run.
struct AdminDatabase {
    QTemporaryDir dir;

    AdminDatabase() {
        qputenv("PORTAVIA_HOME", dir.path().toUtf8());
        SetSettingsFilePath(dir.filePath(QStringLiteral("Portavia.ini"))); // no setting: the default count
        OpenBenchMainDatabase();
        Execute("INSERT INTO tb_adminprofile (strAdminProfile, nViewAuthority, nManageAuthority, bMaster) "
                "VALUES ('관리자', -1, -1, 1)",
                {});
        // Each stored password costs one full hash at the default count, so at 0.1 to 0.3 s each
        // this set-up takes 10 to 30 s. It is done before any timing.
        for (int i = 0; i < kAdmins; ++i) {
            Execute("INSERT INTO tb_admin (strUserID, strPassword, bAdmin, bActive, nAuthority) VALUES (?, "
                    "?, 1, 1, 1)",
                    {QStringLiteral("admin%1").arg(i),
                     MakeStoredPassword(QStringLiteral("password%1").arg(i), kDefaultPasswordIterations)});
        }
    }
    // A failed statement ends the program, since a missing account would otherwise show up only
    // later as a refused login.
    static void Execute(const std::string& sql, const DbParams& params) {
        if (DbExecute(TABLE_ADMIN, sql.data(), int(sql.size()), params) != kDbOk) {
            std::fprintf(stderr, "statement failed: %s\n", qPrintable(g_MainDatabase.LastError()));
            std::abort();
        }
    }
};

AdminDatabase& Database() {
    static AdminDatabase database;
    return database;
}

void BM_LoginCheck(benchmark::State& state) {
    Database();
    // The account comes from the middle of the table, admin50 with password50, and must follow the
    // naming used in the set-up.
    const QString id = QStringLiteral("admin%1").arg(kAdmins / 2);
    const QString password = QStringLiteral("password%1").arg(kAdmins / 2);
    for (auto _ : state) {
        CAdminData account;
        if (CheckLogin(id, password, &account) != LoginCheck::Granted) {
            state.SkipWithError("login refused");
            break;
        }
    }
    // This counter is the iteration count of the password hash, not the number of rounds the
    // benchmark ran.
    state.counters["iterations"] = kDefaultPasswordIterations;
}
BENCHMARK(BM_LoginCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PasswordHashOnly(benchmark::State& state) {
    // The stored form is made once outside the loop, so only the verification is timed.
    const QString stored = MakeStoredPassword(QStringLiteral("password"), kDefaultPasswordIterations);
    for (auto _ : state) {
        benchmark::DoNotOptimize(VerifyStoredPassword(QStringLiteral("password"), stored));
    }
}
BENCHMARK(BM_PasswordHashOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
