// The user store at the size of a large installation: loading 100,000 users (goal: at most 1 s),
// 1,000,000 FindUserByID lookups among them (goal: at most 0.2 s), and inserting 50,000 new users
// inside one outer transaction (goal: at most 5 s).
#include "bench/BenchDatabase.h"
#include "core/Utilities.h"
#include "core/db/AdoDatabase.h"
#include "core/db/DbTransaction.h"
#include "users/UserListLogic.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>

namespace {

// The recursive query in UserDatabase repeats this number as a literal, so the two must be changed
// together or the count check in BM_LoadUsers fails.
constexpr int kUsers = 100000;

// A main database with kUsers users of two templates each; made once per run.
struct UserDatabase {
    QTemporaryDir dir;

    UserDatabase() {
        qputenv("PORTAVIA_HOME", dir.path().toUtf8());
        OpenBenchMainDatabase();
        sqlite3* db = g_MainDatabase.Handle();
        // One transaction holds both bulk inserts, so SQLite commits once for all 200,000 rows.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        // The recursive part counts i from 1 to 100000 and each i becomes one user. For i = 8 that
        // is company 1, department 8, title 8, card number 24 and bUseWiegandStr 0.
        sqlite3_exec(
            db,
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
            "INSERT INTO tb_userinfo (nUserID, strUserName, nCompany, nDepartment, nTitle, dtBirthday, "
            "strEMail, strPhone, strMobile, dtIssuingdate, dtExpiredate, nCardNo, strCustom1, bActive, "
            "strTNACode, strUserPassword, nTNAGroup, nAdminLevel, nTQSecurityLevel, bUseWiegandStr, "
            "strWiegandStr) SELECT i, '홍길동' || i, i % 7, i % 30, i % 9, '1980-05-17 00:00:00', "
            "'user' || i || '@example.com', '02-555-' || i, '010-1234-' || i, '2007-01-01 00:00:00', "
            "'2030-12-31 23:59:59', i * 3, '사번 ' || i, 1, '', '', 1, 241, 260, i % 2, "
            "'0102030405060708' FROM n",
            nullptr, nullptr, nullptr);
        // This runs after the user insert because it takes its IDs from tb_userinfo. Each blob of
        // 384 random bytes becomes 768 hex digits, and the modulo keeps template1cs below 65536:
        // user 65537 gets 1.
        sqlite3_exec(db,
                     "INSERT INTO tb_template (nUserID, template1cs, template2cs, template1, template2, "
                     "bUsingEncryption) SELECT nUserID, nUserID % 65536, 7, lower(hex(randomblob(384))), "
                     "lower(hex(randomblob(384))), 0 FROM tb_userinfo",
                     nullptr, nullptr, nullptr);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
};

UserDatabase& Database() {
    static UserDatabase database;
    return database;
}

void BM_LoadUsers(benchmark::State& state) {
    Database();
    for (auto _ : state) {
        // Each round loads into the list left by the round before. The count check after the loop
        // therefore also shows that a load replaces the users and does not add to them.
        g_UserListLogic.LoadUsers(1);
        benchmark::DoNotOptimize(g_UserList.GetCount());
    }
    if (g_UserList.GetCount() != size_t(kUsers)) {
        state.SkipWithError("wrong user count");
    }
}
BENCHMARK(BM_LoadUsers)->Unit(benchmark::kMillisecond);

void BM_FindUserByID(benchmark::State& state) {
    Database();
    // With a benchmark filter BM_LoadUsers may not have run, and BM_InsertUsersInOneTransaction
    // leaves the list empty, so the users are loaded here when needed, outside the timing.
    if (g_UserList.GetCount() != size_t(kUsers)) {
        g_UserListLogic.LoadUsers(1);
    }
    for (auto _ : state) {
        size_t found = 0;
        uint32_t id = 1;
        for (int i = 0; i < 1000000; ++i) {
            found += g_UserListLogic.FindUserByID(id) != nullptr;
            // A linear congruential step that wraps at 32 bits, then a cut to 0 .. 100999. The IDs
            // jump about the list, 1 being followed by 1590, and 0 and those above 100000 are
            // misses, about one in a hundred if evenly spread.
            id = id * 1103515245u + 12345u;
            id = id % (kUsers + 1000);
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_FindUserByID)->Unit(benchmark::kMillisecond);

void BM_InsertUsersInOneTransaction(benchmark::State& state) {
    Database();
    // New IDs start well above the 100,000 stored ones and are not reset between rounds, so the
    // second round begins at 1050000.
    uint32_t next = 1000000;
    for (auto _ : state) {
        CDbTransaction transaction;
        for (int i = 0; i < 50000; ++i) {
            auto user = std::make_unique<CUserData>();
            user->nUserID = next++;
            user->strUserName = QStringLiteral("새 사용자");
            uint8_t* block = user->AllocTemplate(0);
            for (int b = 0; b < kTemplateBytes; ++b) {
                // The sum wraps at 256, so neighbouring users get different templates: the block
                // of i = 300 starts with 44.
                block[b] = uint8_t(b + i);
            }
            // The user is passed as a plain pointer, so after a failed insert the unique_ptr still
            // owns it and frees it on return.
            if (!g_UserListLogic.InsertUser(user.get())) {
                state.SkipWithError("insert failed");
                return;
            }
            user.release(); // g_UserList owns it
        }
        state.PauseTiming();
        transaction.Rollback(); // every round starts from the same file
        // The rollback takes back only the database rows; the users in memory must be dropped
        // separately. Both steps are untimed, so the result covers the inserts without a commit.
        g_UserList.RemoveAll();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InsertUsersInOneTransaction)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_UserList.RemoveAll();
    g_MainDatabase.Release();
    return 0;
}
