// Opening the user sheet for one user among 100,000, with 1,000 codes in each code list, 128 access
// groups, 20 custom fields in use and 500 rule groups, offscreen: the sheet made, the user handed
// to it and the first paint. Goal: at most 150 ms.
#include "bench/BenchDatabase.h"
#include "core/GlobalMaps.h"
#include "platform/SettingsFile.h"
#include "users/UserData.h"
#include "users/UserListLogic.h"
#include "users/ui/UserSheet.h"
#include "bench/OffscreenBench.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>

namespace {

// Fills the database and the global maps once, then keeps the one user whose sheet is opened.
struct SheetBenchFixture {
    QTemporaryDir dir;
    CUserData* user = nullptr;

    SheetBenchFixture() {
        qputenv("PORTAVIA_HOME", dir.path().toUtf8());
        SetSettingsFilePath(dir.filePath(QStringLiteral("profile.ini")));
        OpenBenchMainDatabase();
        sqlite3* db = g_MainDatabase.Handle();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        // SQL takes no bound parameter for a table name, so the statement is put together per
        // table, from these three literals only.
        for (const char* table : {"tb_companycode", "tb_departmentcode", "tb_titlecode"}) {
            const std::string sql =
                std::string("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                            "WHERE i < 1000) INSERT INTO ") +
                table + " (strName) SELECT '코드 ' || i FROM n";
            sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
        }
        // All three codes follow the same formula, from 1 to 1000, so each user points at an entry
        // of every code list: user 50000 gets code 1 in all three, user 50001 gets code 2.
        sqlite3_exec(
            db,
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
            "INSERT INTO tb_userinfo (nUserID, strUserName, nCompany, nDepartment, nTitle, dtBirthday, "
            "dtIssuingdate, dtExpiredate, nCardNo, bActive, nTNAGroup, nAdminLevel, nTQSecurityLevel) "
            "SELECT i, '홍길동' || i, 1 + (i % 1000), 1 + (i % 1000), 1 + (i % 1000), "
            "'1980-05-17 00:00:00', '2007-01-01 00:00:00', '2030-12-31 23:59:59', i * 3, 1, 1, 241, 260 "
            "FROM n",
            nullptr, nullptr, nullptr);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        g_UserListLogic.LoadCodeTables();
        // From here to the rule groups the setup changes only the objects in memory; none of it is
        // written to the database. The loop marks every custom field as used, so the sheet has all
        // of them to show.
        for (auto& field : g_UserListLogic.m_customFields.fields) {
            field.bUse = 1;
            field.label = QStringLiteral("항목");
        }
        for (int k = 1; k <= 128; ++k) {
            auto group = std::make_unique<CAccessGroupData>();
            group->nIndex = k;
            group->strName = QStringLiteral("출입 그룹 %1").arg(k);
            // The map takes over the object; group is empty after the move and a new one is made
            // on the next pass.
            g_AccessGroupMap.SetAt(k, std::move(group));
        }
        for (int k = 1; k <= 500; ++k) {
            CTnaRuleGroupData group;
            group.nIndex = k;
            group.strName = QStringLiteral("근태 그룹 %1").arg(k);
            g_RuleGroupMap.AddCopy(group);
        }
        g_UserListLogic.LoadUsers(1);
        // A plain pointer into g_UserList, which owns the user: it is not deleted here and is good
        // only while the user stays in the list. The check below stops the run before a null could
        // reach SetUser().
        user = g_UserList.FindUserByID(50000);
        if (!user) {
            std::fprintf(stderr, "user 50000 not loaded\n");
            std::abort();
        }
    }
};

SheetBenchFixture& SheetBench() {
    static SheetBenchFixture fixture;
    return fixture;
}

void BM_OpenUserSheet(benchmark::State& state) {
    // Fetched before the loop, so that loading 100,000 users is not counted as opening a sheet.
    CUserData* user = SheetBench().user;
    for (auto _ : state) {
        // Local to the pass: each opening starts with a new dialog, and its destruction at the end
        // of the pass is part of the measured time.
        CUserInfoDlg sheet;
        sheet.SetUser(user);
        sheet.show();
        // grab() renders the sheet at once, without waiting for the event loop to deliver a paint,
        // which brings the first paint into the time.
        benchmark::DoNotOptimize(sheet.grab());
    }
}
BENCHMARK(BM_OpenUserSheet)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return RunOffscreenBenchmarks(argc, argv, [] {
        g_MainDatabase.Release();
    });
}
