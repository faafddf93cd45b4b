// Backup of 1 GB of databases: BackupDatabases (SQLite backup API, temporary file, sync, rename)
// against a plain copy of the same three files (read/write in 1 MB blocks, then sync).
// Goal: the backup takes at most twice the plain copy. PORTAVIA_BENCH_BACKUP_MB changes the size.
#include "core/Utilities.h"
#include "core/app/DatabaseBackup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Makes a database of about the given size: rows of 1000 random bytes and an index.
void MakeDatabase(const QString& path, long long megabytes) {
    // Any SQL error ends the program, so a benchmark never runs on a half-built database.
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    // A thousand rows of 1000 random bytes make about one megabyte, so 51 gives 51000 rows. For 0
    // the recursion still yields its first row, leaving a database of one row.
    const std::string rows = std::to_string(megabytes * 1000);
    // With no journal and no syncs the build is quick; a file made from scratch has no older state
    // to roll back to. The index comes last, so the rows go in without updating it.
    const std::string sql = "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                            "CREATE TABLE t (id INTEGER PRIMARY KEY, v INTEGER, payload BLOB);"
                            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " +
                            rows +
                            ") INSERT INTO t SELECT x, random(), randomblob(1000) FROM c;"
                            "CREATE INDEX t_v ON t (v);";
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "cannot make %s: %s\n", qPrintable(path), error ? error : "");
        std::exit(1);
    }
    sqlite3_close(db);
}

struct Fixture {
    QTemporaryDir dir;
    QString target;
    Fixture() {
        // Must come before the GetProgramFilePath calls below, so that the databases land in the
        // temporary folder.
        qputenv("PORTAVIA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
        const char* sizeText = std::getenv("PORTAVIA_BENCH_BACKUP_MB");
        const long long total = sizeText ? std::atoll(sizeText) : 1024;
        // The three files take 1/20, 15/20 and 4/20 of the total in whole megabytes: 1024 gives
        // 51, 768 and 204. Text that is not a number counts as 0, which gives three one-row files.
        MakeDatabase(GetProgramFilePath(QStringLiteral("Client.mdb")), total / 20);
        MakeDatabase(GetProgramFilePath(QStringLiteral("PortaviaData.mdb")), total * 15 / 20);
        MakeDatabase(GetProgramFilePath(QStringLiteral("PortaviaUserImage.MDB")), total * 4 / 20);
        target = dir.filePath(QStringLiteral("backup"));
        QDir().mkpath(target);
    }
};

// Built on the first call and shared by both benchmarks, which call it ahead of their timed loops,
// so making the databases is not measured.
Fixture& Files() {
    static Fixture fixture;
    return fixture;
}

bool PlainCopy(const QString& from, const QString& to) {
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<char> block(1 << 20);
    bool ok = in >= 0 && out >= 0;
    while (ok) {
        const ssize_t n = ::read(in, block.data(), block.size());
        if (n <= 0) {
            // Zero is the end of the file and means success; a negative count is a read error.
            ok = n == 0;
            break;
        }
        // A short write counts as a failure and ends the loop.
        ok = ::write(out, block.data(), size_t(n)) == n;
    }
    // The sync belongs to the measured time, because the backup syncs too.
    ok = ok && ::fsync(out) == 0;
    if (in >= 0) {
        ::close(in);
    }
    if (out >= 0) {
        ::close(out);
    }
    return ok;
}

void BM_PlainCopy(benchmark::State& state) {
    Fixture& files = Files();
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const QString& name : BackupDatabaseNames()) {
            const QString source = GetProgramFilePath(name);
            // The suffix gives the copy a name of its own in the target folder; later iterations
            // truncate and rewrite it.
            if (!PlainCopy(source, QDir(files.target).filePath(name + QStringLiteral(".plain")))) {
                state.SkipWithError("copy failed");
                return;
            }
            bytes += QFile(source).size();
        }
    }
    state.SetBytesProcessed(bytes);
}

void BM_BackupDatabases(benchmark::State& state) {
    Fixture& files = Files();
    int64_t bytes = 0;
    for (auto _ : state) {
        const BackupResult result = BackupDatabases(files.target);
        if (!result.ok) {
            state.SkipWithError(qPrintable(result.error));
            return;
        }
        for (const QString& name : BackupDatabaseNames()) {
            bytes += QFile(GetProgramFilePath(name)).size();
        }
    }
    state.SetBytesProcessed(bytes);
}

} // namespace

// A fixed count of three, since one iteration handles about 1 GB by default.
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BackupDatabases)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
