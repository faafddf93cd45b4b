// The CSV user file at the size of a large installation: exporting 100,000 checked users with every
// offered column (goal: at most 3 s) and importing 50,000 new users naming 200 companies (goal: at
// most 15 s).
#include "bench/BenchDatabase.h"
#include "core/GlobalMaps.h"
#include "core/Utilities.h"
#include "core/db/AdoDatabase.h"
#include "users/UserCsv.h"
#include "users/UserCsvImport.h"
#include "users/UserFieldNames.h"
#include "users/UserListLogic.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// The folder goes with this object, so a user of it must have let go of the database file before
// it is destroyed.
struct CsvBenchFolder {
    QTemporaryDir dir;

    CsvBenchFolder() {
        // PORTAVIA_HOME has to be set before the open, so that the database is made in the
        // temporary folder and not in the user's own home folder.
        qputenv("PORTAVIA_HOME", dir.path().toUtf8());
        OpenBenchMainDatabase();
    }
    QString Path(const char* name) const { return dir.filePath(QLatin1String(name)); }
};

// The static is built on the first call and shared by both benchmarks. It is destroyed after main
// returns, which is after main has released the database.
CsvBenchFolder& Folder() {
    static CsvBenchFolder folder;
    return folder;
}

void BM_ExportUsers(benchmark::State& state) {
    Folder();
    g_UserList.RemoveAll();
    g_CompanyCodeMap.RemoveAll();
    // Codes 0 to 199 match the id % 200 given to the users below, so every user's company code has
    // an entry. User 401 belongs to company 1.
    for (int code = 0; code < 200; ++code) {
        g_CompanyCodeMap.SetAt(code, std::make_unique<CCodeItem>(code, QStringLiteral("회사 %1").arg(code)));
    }
    for (uint32_t id = 1; id <= 100000; ++id) {
        auto user = std::make_unique<CUserData>();
        user->nUserID = id;
        user->strUserName = QStringLiteral("홍길동 %1").arg(id);
        user->nCompany = int(id % 200);
        user->strEMail = QStringLiteral("user%1@example.com").arg(id);
        user->strPhone = QStringLiteral("02-555-%1").arg(id);
        user->nCardNo = id * 3;
        // The comma inside the value is also the separator of a CSV file, so this column makes the
        // writer handle text that needs quoting.
        user->strCustom1 = QStringLiteral("사번, %1").arg(id);
        user->bChecked = 1;
        g_UserList.AddTail(user.release());
    }
    CustomFieldSettings custom;
    for (CustomFieldEntry& field : custom.fields) {
        field.bUse = 1;
        field.label = QStringLiteral("항목");
    }
    const QStringList names = UserFieldNames(custom);
    std::vector<int> flags(kUserFieldCount, 0);
    // A column whose name is empty is not offered and gets flag 0; turning on the custom fields
    // above comes first because the names are made from them.
    for (int column = 0; column < kUserFieldCount; ++column) {
        flags[size_t(column)] = names[column].isEmpty() ? 0 : 1;
    }
    for (auto _ : state) {
        const UserCsvWriteResult result = WriteUserCsv(Folder().Path("export.csv"), flags.data(), g_UserList);
        if (result.status != UserCsvWriteResult::kWritten) {
            state.SkipWithError("export failed");
            break;
        }
    }
    g_UserList.RemoveAll();
}
BENCHMARK(BM_ExportUsers)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ImportNewUsers(benchmark::State& state) {
    Folder();
    g_UserList.RemoveAll();
    g_CompanyCodeMap.RemoveAll();
    const QString path = Folder().Path("import.csv");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the file");
            return;
        }
        for (int i = 0; i < 50000; ++i) {
            file.write(QStringLiteral("0,User %1,Company %2,F,user%1@example.com,Y\r\n")
                           .arg(i)
                           .arg(i % 200)
                           .toLatin1());
        }
    }
    // The entries follow the order of the columns written above; a change to the row text needs
    // the same change here.
    const std::vector<int> mapping = {kFieldUserId, kFieldName,  kFieldCompany,
                                      kFieldGender, kFieldEMail, kFieldActive};
    for (auto _ : state) {
        CUserCsvImport import(g_UserListLogic);
        if (import.Import(path, mapping) != CUserCsvImport::kFinished || import.storedCount != 50000) {
            state.SkipWithError("import failed");
            break;
        }
    }
}
// One iteration, because the import leaves its users in the shared database and a second round
// would start from a larger one.
BENCHMARK(BM_ImportNewUsers)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The list and the database are emptied and released here, while the application object and
    // the temporary folder still exist.
    g_UserList.RemoveAll();
    g_MainDatabase.Release();
    return 0;
}
