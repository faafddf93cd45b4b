// Loading the user list: the user list's join of tb_userinfo with the template checksums through
// DbQuery, every column of every row read with CRowReader. Goal: linear in rows, 100,000 users under
// 0.5 s.
#include "bench/BenchDatabase.h"
#include "core/Utilities.h"
#include "core/db/AdoDatabase.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace {

// Must agree with the literal 100000 in the INSERT of UserDatabase. With fewer users stored, the
// row check in BM_UserListQuery would fail for the largest size.
constexpr int kUsers = 100000;

// The ten template columns come first and u.* after them, and BM_UserListQuery reads in just that
// order. The LEFT JOIN keeps users without a template row, but a user with two such rows would
// appear twice.
const char kQuery[] =
    "SELECT t.template1cs, t.template2cs, t.template3cs, t.template4cs, t.template5cs, t.template1duress, "
    "t.template2duress, t.template3duress, t.template4duress, t.template5duress, u.* FROM tb_userinfo u "
    "LEFT JOIN tb_template t ON t.nUserID = u.nUserID WHERE u.nUserID <= ? ORDER BY u.nUserID";

// A main database with kUsers users, each with one template row; made once per run.
struct UserDatabase {
    QTemporaryDir dir;
    // Kept in table order, which is also the order of u.* in kQuery, so the first kind belongs to
    // the eleventh column of the result.
    std::vector<char> kinds; // 'i', 's' or 'd' for each column of tb_userinfo

    // Fills both tables inside one transaction, then derives kinds from the declared column types,
    // so the reading loop follows the table's schema without a hand-written list.
    UserDatabase() {
        qputenv("PORTAVIA_HOME", dir.path().toUtf8());
        OpenBenchMainDatabase();
        sqlite3* db = g_MainDatabase.Handle();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        // The recursive part counts from 1 to 100000, so the ids have no gaps and the condition
        // nUserID <= n selects exactly n users.
        sqlite3_exec(
            db,
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
            "INSERT INTO tb_userinfo (nUserID, strUserName, nCompany, nDepartment, nTitle, dtBirthday, "
            "strEMail, strPhone, strMobile, strAddress, dtIssuingdate, dtExpiredate, nCardNo, strCustom1, "
            "bActive, strTNACode, strUserPassword, nTNAGroup) SELECT i, '홍길동' || i, i % 7, i % 30, "
            "i % 9, '1980-05-17 00:00:00', 'user' || i || '@example.com', '02-555-' || i, "
            "'010-1234-' || i, '서울특별시 중구 세종대로 ' || i, '2007-01-01 09:00:00', "
            "'2030-12-31 23:59:59', i * 3, '사번 ' || i, 1, '', '', 1 FROM n",
            nullptr, nullptr, nullptr);
        // The checksum wraps at 65536: user 65535 gets 65535, user 65536 gets 0. The template
        // itself is 192 random bytes written as 384 hex characters, and kQuery does not fetch it.
        sqlite3_exec(db,
                     "INSERT INTO tb_template (nUserID, template1cs, template1duress, template1) "
                     "SELECT nUserID, nUserID % 65536, 0, hex(randomblob(192)) FROM tb_userinfo",
                     nullptr, nullptr, nullptr);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT type FROM pragma_table_info('tb_userinfo')", -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            // SQLite's text pointer is valid only until the next step, so the type name is copied
            // into a string before it is searched.
            const std::string type = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            // CHAR is tested first, then DATE, and whatever is left counts as an integer: VARCHAR
            // gives 's', DATETIME gives 'd', INTEGER gives 'i'.
            kinds.push_back(type.find("CHAR") != std::string::npos   ? 's'
                            : type.find("DATE") != std::string::npos ? 'd'
                                                                     : 'i');
        }
        sqlite3_finalize(stmt);
    }
};

// The first benchmark to call this pays for building the database, before its timed loop. The
// others reuse it.
UserDatabase& Users() {
    static UserDatabase users;
    return users;
}

void BM_UserListQuery(benchmark::State& state) {
    UserDatabase& users = Users();
    const int wanted = int(state.range(0));
    int64_t checksum = 0;
    for (auto _ : state) {
        RowBuffer* buffer = nullptr;
        int rows = 0, bytes = 0;
        // sizeof counts the terminating zero, hence the - 1. The check on rows also protects the
        // division below, since wanted is above zero for every registered size.
        if (DbQuery(TABLE_USERINFO, kQuery, int(sizeof kQuery - 1), &buffer, &rows, &bytes, {wanted}) != 0 ||
            rows != wanted) {
            state.SkipWithError("query failed");
            std::free(buffer);
            break;
        }
        // All rows in the buffer have the same size, so row i starts at i * rowSize. The product
        // is formed in size_t because a large result could overflow int.
        const int rowSize = bytes / rows;
        QString text;
        for (int i = 0; i < rows; ++i) {
            CRowReader row(buffer + size_t(i) * size_t(rowSize), rowSize);
            int32_t v = 0;
            double d = 0;
            // The reads carry no column index, so these ten must come before the user columns, and
            // leaving one out would shift every later value.
            for (int k = 0; k < 10; ++k) {
                row.ReadInt(v);
                checksum += v;
            }
            for (char kind : users.kinds) {
                if (kind == 'i') {
                    row.ReadInt(v);
                    checksum += v;
                } else if (kind == 'd') {
                    row.ReadDate(d);
                    checksum += int64_t(d);
                } else {
                    row.ReadString(text);
                    checksum += text.size();
                }
            }
        }
        // The buffer belongs to the caller after DbQuery, so it is freed in each iteration, and on
        // the error path above as well.
        std::free(buffer);
        state.counters["row_bytes"] = rowSize;
    }
    // Using the checksum here keeps the compiler from dropping the reads whose results go nowhere
    // else.
    benchmark::DoNotOptimize(checksum);
    state.SetComplexityN(wanted);
    state.SetItemsProcessed(state.iterations() * wanted);
}

// Reference: the same query stepped with the plain SQLite API, every column fetched once.
void BM_PlainSqliteUserQuery(benchmark::State& state) {
    // Called for its effect only: it makes sure g_MainDatabase is open and filled before the query
    // is prepared on its handle.
    Users();
    const int wanted = int(state.range(0));
    int64_t checksum = 0;
    for (auto _ : state) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(g_MainDatabase.Handle(), kQuery, -1, &stmt, nullptr);
        sqlite3_bind_int(stmt, 1, wanted);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                if (sqlite3_column_type(stmt, i) == SQLITE_TEXT) {
                    // This counts UTF-8 bytes, while BM_UserListQuery adds QString lengths in
                    // UTF-16 units. The Korean names make the two sums differ, so they cannot be
                    // compared with each other.
                    checksum += sqlite3_column_bytes(stmt, i);
                } else {
                    checksum += sqlite3_column_int(stmt, i);
                }
            }
        }
        sqlite3_finalize(stmt);
    }
    benchmark::DoNotOptimize(checksum);
    state.SetItemsProcessed(state.iterations() * wanted);
}

BENCHMARK(BM_PlainSqliteUserQuery)->Arg(kUsers)->Unit(benchmark::kMillisecond);

// DbQuery alone, without reading the rows.
void BM_UserListQueryOnly(benchmark::State& state) {
    Users();
    const int wanted = int(state.range(0));
    for (auto _ : state) {
        RowBuffer* buffer = nullptr;
        int rows = 0, bytes = 0;
        if (DbQuery(TABLE_USERINFO, kQuery, int(sizeof kQuery - 1), &buffer, &rows, &bytes, {wanted}) != 0) {
            state.SkipWithError("query failed");
        }
        // Also runs after a failed query. The pointer starts as null, and freeing null does
        // nothing.
        std::free(buffer);
    }
    state.SetItemsProcessed(state.iterations() * wanted);
}

BENCHMARK(BM_UserListQueryOnly)->Arg(kUsers)->Unit(benchmark::kMillisecond);

// Sizes of 25,000, 50,000 and 100,000 users give the linear fit three points.
BENCHMARK(BM_UserListQuery)
    ->Arg(kUsers / 4)
    ->Arg(kUsers / 2)
    ->Arg(kUsers)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
