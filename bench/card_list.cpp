// The issued-card list: LoadCards of 100,000 cards, the first paint of the card view holding them,
// and 10,000 SaveCard calls in a row as a user import makes them, beside the same inserts alone.
// Goals: a load at most 0.5 s, the first paint at most 200 ms, the saves at most 1.1 times the plain
// inserts (each save keeps the list equal to the table without reading it again).
#include "bench/BenchDatabase.h"
#include "cards/SmartCardViewLogic.h"
#include "cards/ui/SmartCardView.h"
#include "core/db/DbDate.h"
#include "frame/ui/ReportGrid.h"
#include "platform/SettingsFile.h"

#include <QApplication>
#include <QPixmap>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <sqlite3.h>

namespace {

// Fills the table with n cards in one transaction, straight through SQLite.
void FillCardTable(int n) {
    sqlite3* db = g_MainDatabase.Handle();
    sqlite3_exec(db, "DELETE FROM tb_smartcardlist", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO tb_smartcardlist (nUserID, nCommand, strUserName, nCardNo, dtIssuingDate, "
                       "dtExpireDate, bActive) VALUES (?, 0, ?, ?, ?, '2030-12-31 00:00:00', 1)",
                       -1, &stmt, nullptr);
    for (int i = 0; i < n; ++i) {
        const std::string name = "Card user " + std::to_string(i);
        const QString date = DbDateTimeText(2024, 1 + i % 12, 1 + i % 28, 0, 0, 0);
        const QByteArray dateText = date.toUtf8();
        sqlite3_bind_int(stmt, 1, i + 1);
        sqlite3_bind_text(stmt, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(stmt, 3, 100000000 + i);
        sqlite3_bind_text(stmt, 4, dateText.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(stmt);
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

void BM_LoadCards100k(benchmark::State& state) {
    FillCardTable(100000);
    CSmartCardViewLogic logic;
    for (auto _ : state) {
        logic.LoadCards(true);
    }
    state.counters["cards"] = double(g_CardList.size());
    g_CardList.Clear();
}

void BM_FirstPaint100k(benchmark::State& state) {
    FillCardTable(100000);
    for (auto _ : state) {
        state.PauseTiming();
        auto* view = new CSmartCardView;
        view->resize(900, 600);
        view->LoadCards(true);
        QPixmap target(view->size());
        state.ResumeTiming();
        view->Grid()->viewport()->render(&target);
        state.PauseTiming();
        delete view;
        state.ResumeTiming();
    }
}

CCardData* NewImportCard(int i) {
    auto* card = new CCardData;
    card->nCardNo = uint32_t(500000000 + i);
    card->nUserID = uint32_t(i + 1);
    card->strUserName = QStringLiteral("Imported %1").arg(i);
    card->dtIssuingDate = QDateTime(QDate(2025, 1, 2), QTime(0, 0));
    card->dtExpireDate = QDateTime(QDate(2030, 12, 31), QTime(0, 0));
    card->bActive = 1;
    return card;
}

// As the user import saves each user's card: find it, then save it as new.
void BM_SaveCards10k(benchmark::State& state) {
    CSmartCardViewLogic logic;
    for (auto _ : state) {
        state.PauseTiming();
        FillCardTable(0);
        logic.LoadCards(true);
        state.ResumeTiming();
        for (int i = 0; i < 10000; ++i) {
            if (!logic.FindCard(uint32_t(500000000 + i))) {
                logic.SaveCard(NewImportCard(i), true);
            }
        }
    }
    state.counters["cards"] = double(g_CardList.size());
    g_CardList.Clear();
}

// The same 10,000 inserts alone through the database layer.
void BM_PlainInserts10k(benchmark::State& state) {
    static const char kInsert[] = "insert into tb_smartcardlist (nUserID, nCommand, strUserName, nCardNo, "
                                  "dtIssuingDate, dtExpireDate, bActive) values (?, ?, ?, ?, ?, ?, ?)";
    for (auto _ : state) {
        state.PauseTiming();
        FillCardTable(0);
        state.ResumeTiming();
        for (int i = 0; i < 10000; ++i) {
            std::unique_ptr<CCardData> card(NewImportCard(i));
            DbExecute(TABLE_SMARTCARDLIST, kInsert, int(sizeof kInsert - 1),
                      {card->nUserID, int32_t(0), card->strUserName, card->nCardNo,
                       DbDateTimeText(card->dtIssuingDate), DbDateTimeText(card->dtExpireDate), int32_t(1)});
        }
    }
}

// Saves and plain inserts in alternating blocks of 500, so that both meet the same disk load (each
// statement is its own transaction, and the time of its sync varies with what else the machine
// does). The reported time is that of the saves; "ratio" is saves over inserts (goal: at most 1.1).
void BM_SaveCardsInterleaved10k(benchmark::State& state) {
    static const char kInsert[] = "insert into tb_smartcardlist (nUserID, nCommand, strUserName, nCardNo, "
                                  "dtIssuingDate, dtExpireDate, bActive) values (?, ?, ?, ?, ?, ?, ?)";
    using Clock = std::chrono::steady_clock;
    CSmartCardViewLogic logic;
    double saves = 0;
    double inserts = 0;
    for (auto _ : state) {
        FillCardTable(0);
        logic.LoadCards(true);
        double iterationSaves = 0;
        for (int block = 0; block < 20; ++block) {
            const auto t0 = Clock::now();
            for (int i = block * 500; i < (block + 1) * 500; ++i) {
                if (!logic.FindCard(uint32_t(500000000 + i))) {
                    logic.SaveCard(NewImportCard(i), true);
                }
            }
            const auto t1 = Clock::now();
            for (int i = block * 500; i < (block + 1) * 500; ++i) {
                std::unique_ptr<CCardData> card(NewImportCard(i + 10000));
                DbExecute(TABLE_SMARTCARDLIST, kInsert, int(sizeof kInsert - 1),
                          {card->nUserID, int32_t(0), card->strUserName, card->nCardNo,
                           DbDateTimeText(card->dtIssuingDate), DbDateTimeText(card->dtExpireDate), int32_t(1)});
            }
            const auto t2 = Clock::now();
            iterationSaves += std::chrono::duration<double>(t1 - t0).count();
            inserts += std::chrono::duration<double>(t2 - t1).count();
        }
        saves += iterationSaves;
        state.SetIterationTime(iterationSaves);
    }
    state.counters["ratio"] = inserts > 0 ? saves / inserts : 0;
    g_CardList.Clear();
}

BENCHMARK(BM_LoadCards100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPaint100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveCards10k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainInserts10k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveCardsInterleaved10k)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("PORTAVIA_HOME", home.path().toUtf8());
    SetSettingsFilePath(home.filePath(QStringLiteral("profile.ini")));
    OpenBenchMainDatabase();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_MainDatabase.Release();
    return 0;
}
