// What the user-transfer benchmarks send from: a main database in a fresh home folder whose users
// come from the caller's insert, each given two random 384-byte templates, loaded into the user list;
// and template services that take every device's template format as matching.
#ifndef PORTAVIA_BENCH_TRANSFER_BENCH_DATABASE_H
#define PORTAVIA_BENCH_TRANSFER_BENCH_DATABASE_H

#include "bench/BenchDatabase.h"
#include "core/app/TemplateServices.h"
#include "users/UserListLogic.h"

#include <QTemporaryDir>

#include <sqlite3.h>

#include <string>

struct TransferBenchDatabase {
    QTemporaryDir dir;

    // `insertUsers` fills tb_userinfo.
    explicit TransferBenchDatabase(const std::string& insertUsers) {
        qputenv("PORTAVIA_HOME", dir.path().toUtf8());
        OpenBenchMainDatabase();
        sqlite3* db = g_MainDatabase.Handle();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_exec(db, insertUsers.c_str(), nullptr, nullptr, nullptr);
        sqlite3_exec(db,
                     "INSERT INTO tb_template (nUserID, template1cs, template2cs, template1, template2, "
                     "bUsingEncryption) SELECT nUserID, nUserID % 65536, 7, lower(hex(randomblob(384))), "
                     "lower(hex(randomblob(384))), 0 FROM tb_userinfo",
                     nullptr, nullptr, nullptr);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        g_UserListLogic.LoadUsers(1);
    }
};

#endif
