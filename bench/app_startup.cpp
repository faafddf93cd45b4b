// Start-up to the login dialog on a full installation: 100,000 users with two templates each,
// 1,000 devices and 1,000,000 log rows. Goal: at most 1 s, the start-up's compaction included
// (BM_StartupToLoginWithCompaction). The compaction is also timed on its own: on the file as it is,
// with nothing to reclaim (BM_StartupCompaction), and on a copy from which the older half of the logs
// were deleted (BM_StartupCompactionAfterDeletion). The anchor is plain SQLite's VACUUM of that copy.
#include "core/Utilities.h"
#include "core/app/AppDialogs.h"
#include "core/app/PortaviaApp.h"
#include "core/db/AdoDatabase.h"
#include "platform/SettingsFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The statements below spread the log rows by these numbers, and HalfLogsPath repeats half of
// kLogRows as a literal.
constexpr int kUsers = 100000;
constexpr int kDevices = 1000;
constexpr int kLogRows = 1000000;

void Exec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    // Any failure ends the process, because timings on a half-filled database would mean nothing.
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, message ? message : "");
        std::abort();
    }
}

// Runs one prepared insert count times, binding the row number to every parameter that asks for it.
void Fill(sqlite3* db, const char* sql, int count, void (*bind)(sqlite3_stmt*, int)) {
    // The statement is compiled once and run again for each row, which matters with a million log
    // rows.
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
        std::abort();
    }
    for (int i = 1; i <= count; ++i) {
        bind(stmt, i);
        sqlite3_step(stmt);
        // SQLite takes new values for a statement only after a reset, so this must come before the
        // next call of bind.
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
}

// The installation, made once per run in a private data folder.
struct Installation {
    QTemporaryDir dir;

    Installation() {
        qputenv("PORTAVIA_HOME", dir.path().toUtf8());
        SetSettingsFilePath(dir.path() + QStringLiteral("/Portavia.ini"));
        // These replies take the place of the dialogs and stay set for the whole process, so the
        // later timed start-ups also run without a user.
        AppDialogs().registerAdmin = [](QString& id, QString& stored) {
            id = QStringLiteral("admin");
            stored = QStringLiteral("stored");
            return 1;
        };
        AppDialogs().login = [] { return 2; }; // the login dialog ends the timed part
        // A first start and exit in the empty folder creates the database with its tables; the
        // inserts below go straight to that file and need the tables to be there.
        theApp.InitInstance();
        theApp.ExitInstance();

        sqlite3* db = nullptr;
        const QByteArray path = GetProgramFilePath(QStringLiteral("PortaviaData.mdb")).toUtf8();
        if (sqlite3_open(path.constData(), &db) != SQLITE_OK) {
            std::abort();
        }
        // All four fills share one transaction, as a commit for each of more than a million rows
        // would make the set-up very slow.
        Exec(db, "BEGIN");
        Fill(db, "INSERT INTO tb_userinfo (nUserID, strUserName, nCompany, nDepartment) VALUES (?, ?, 1, 1)",
             kUsers, [](sqlite3_stmt* s, int i) {
                 sqlite3_bind_int(s, 1, i);
                 const std::string name = "user " + std::to_string(i);
                 // The name is destroyed when the lambda returns, before the statement is run, so
                 // SQLite must make its own copy.
                 sqlite3_bind_text(s, 2, name.c_str(), -1, SQLITE_TRANSIENT);
             });
        // Being static, the text can be used by a lambda without captures, which the function
        // pointer parameter of Fill requires. It also outlives the statement, so SQLITE_STATIC can
        // spare 200,000 copies.
        static const std::string kTemplate(768, 'T');
        Fill(db,
             "INSERT INTO tb_template (nUserID, template1, template1cs, template2, template2cs) VALUES (?, "
             "?, 1, ?, 2)",
             kUsers, [](sqlite3_stmt* s, int i) {
                 sqlite3_bind_int(s, 1, i);
                 sqlite3_bind_text(s, 2, kTemplate.c_str(), -1, SQLITE_STATIC);
                 sqlite3_bind_text(s, 3, kTemplate.c_str(), -1, SQLITE_STATIC);
             });
        Fill(db,
             "INSERT INTO tb_device (strName, nDeviceType, nDeviceID, strComPort, strBaudrate, nIPAddr, "
             "nIPPort, "
             "nCommType, nProtocol, nStatus) VALUES ('device', 7, ?, 'COM1', '115200', 2130706433, 7332, 1, "
             "3, 0)",
             kDevices, [](sqlite3_stmt* s, int i) { sqlite3_bind_int(s, 1, i); });
        Fill(db,
             "INSERT INTO tb_logrowdata (nLogIndex, nUserID, strUserName, nDeviceID, dtLogDateTime, nEvent) "
             "VALUES "
             "(?, ?, 'user', ?, '2026-12-01 08:00:00', 55)",
             kLogRows, [](sqlite3_stmt* s, int i) {
                 sqlite3_bind_int(s, 1, i);
                 // The remainders spread the rows evenly, 10 for each user and 1,000 for each
                 // device. Row 100000 goes to user 1 and device 1.
                 sqlite3_bind_int(s, 2, i % kUsers + 1);
                 sqlite3_bind_int(s, 3, i % kDevices + 1);
             });
        Exec(db, "COMMIT");
        sqlite3_close(db);
    }
};

Installation& TheInstallation() {
    static Installation installation;
    return installation;
}

void BM_StartupToLogin(benchmark::State& state) {
    // The installation must come first, since it sets the home folder from which the path on the
    // next line is made.
    TheInstallation();
    const QString connection = MakeConnectionString(GetProgramFilePath(QStringLiteral("PortaviaData.mdb")));
    for (auto _ : state) {
        state.PauseTiming();
        // The order matters: the reset allows a compaction again, and the untimed call after it
        // uses that up, so InitInstance is timed without one.
        CAdoDatabase::ResetProcessFlags();
        g_MainDatabase.Compact(connection); // once per process: the start-up's own call is then free
        state.ResumeTiming();
        theApp.InitInstance();
        state.PauseTiming();
        theApp.ExitInstance();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartupToLogin)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StartupCompaction(benchmark::State& state) {
    TheInstallation();
    const QString connection = MakeConnectionString(GetProgramFilePath(QStringLiteral("PortaviaData.mdb")));
    for (auto _ : state) {
        // Without the reset only the first round would compact, and the second would time a call
        // that does nothing.
        CAdoDatabase::ResetProcessFlags();
        benchmark::DoNotOptimize(g_MainDatabase.Compact(connection));
    }
}
BENCHMARK(BM_StartupCompaction)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_StartupToLoginWithCompaction(benchmark::State& state) {
    TheInstallation();
    for (auto _ : state) {
        state.PauseTiming();
        // The reset is not followed by a compaction here, so InitInstance does it within the timed
        // part. That is the one difference from BM_StartupToLogin.
        CAdoDatabase::ResetProcessFlags();
        state.ResumeTiming();
        theApp.InitInstance();
        state.PauseTiming();
        theApp.ExitInstance();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartupToLoginWithCompaction)->Unit(benchmark::kMillisecond)->Iterations(5);

// A copy of the installation after half its logs were deleted; each iteration starts from a fresh copy.
const QString& HalfLogsPath() {
    static const QString path = [] {
        const QString source = GetProgramFilePath(QStringLiteral("PortaviaData.mdb"));
        const QString target = GetProgramFilePath(QStringLiteral("HalfLogs.mdb"));
        // QFile::copy does not overwrite an existing file, so the old target has to go first.
        QFile::remove(target);
        QFile::copy(source, target);
        sqlite3* db = nullptr;
        if (sqlite3_open(target.toUtf8().constData(), &db) != SQLITE_OK) {
            std::abort();
        }
        Exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
        // The limit is half of kLogRows and must change with it. The deleted rows leave free pages
        // within the file, which are what the compaction has to reclaim.
        Exec(db, "DELETE FROM tb_logrowdata WHERE nLogIndex <= 500000"); // the older half
        // The connection is closed before the path is handed out, so the file copies made later
        // contain the finished deletion.
        sqlite3_close(db);
        return target;
    }();
    return path;
}

// Compacting or vacuuming rewrites the file, so each round needs a new copy; a second pass over
// the same one would find nothing to reclaim.
QString FreshCopyOfHalfLogs() {
    const QString work = GetProgramFilePath(QStringLiteral("Work.mdb"));
    QFile::remove(work);
    QFile::copy(HalfLogsPath(), work);
    return work;
}

void BM_StartupCompactionAfterDeletion(benchmark::State& state) {
    TheInstallation();
    int64_t freeLeft = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The first call also builds the half-logs file, so it must stay in the paused part.
        const QString work = FreshCopyOfHalfLogs();
        CAdoDatabase::ResetProcessFlags();
        state.ResumeTiming();
        benchmark::DoNotOptimize(g_MainDatabase.Compact(MakeConnectionString(work)));
        state.PauseTiming();
        // A connection of its own reads how many free pages the compaction left. Each round
        // overwrites the number, so the counter shows the last one.
        sqlite3* db = nullptr;
        sqlite3_open(work.toUtf8().constData(), &db);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA freelist_count", -1, &stmt, nullptr);
        sqlite3_step(stmt);
        freeLeft = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.counters["free_pages_left"] = double(freeLeft);
}
BENCHMARK(BM_StartupCompactionAfterDeletion)->Unit(benchmark::kMillisecond)->Iterations(2);

// Anchor: plain SQLite rebuilding the same copy.
void BM_AnchorPlainVacuum(benchmark::State& state) {
    TheInstallation();
    for (auto _ : state) {
        state.PauseTiming();
        const QString work = FreshCopyOfHalfLogs();
        sqlite3* db = nullptr;
        sqlite3_open(work.toUtf8().constData(), &db);
        state.ResumeTiming();
        // Only the rebuild is timed; copying, opening and closing are left out, so that the figure
        // can be set against the compaction of the same data.
        Exec(db, "VACUUM");
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AnchorPlainVacuum)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
