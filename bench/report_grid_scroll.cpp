// A list grid of many rows on the list-row base, offscreen: the first paint of a new grid and one
// page-down step, with fixed-height rows and with the wrapped-height paint manager of the user list.
// Goals: first paint at most 200 ms and a step at most 16 ms, both independent of the row count
// (only the rows on screen are formatted and measured).
#include "frame/ui/ReportGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// A user list that keeps its rows in its own list and formats a cell only when asked.
class CUserRows : public IReportRowProvider {
  public:
    explicit CUserRows(int rows) : m_rows(rows) {}
    int GetRowCount() const override { return m_rows; }
    void GetItemMetrics(const CReportDrawArgs& args, CReportItemMetrics& metrics) const override {
        if (args.row < 0 || args.row >= m_rows) {
            return;
        }
        switch (args.column) {
        case 0:
            metrics.text = QString::number(args.row + 1);
            break;
        case 1:
            metrics.text = QStringLiteral("사용자 %1").arg(args.row + 1);
            break;
        case 2:
            metrics.text = QStringLiteral("부서 %1").arg(args.row % 37);
            break;
        case 3:
            // Every third memo wraps into several lines in a narrow column.
            metrics.text = args.row % 3 == 0
                               ? QStringLiteral("출입 카드 재발급 요청, 지문 두 개 등록, 야간 출입 허용 (%1)")
                                     .arg(args.row)
                               : QStringLiteral("메모 %1").arg(args.row);
            break;
        default:
            break;
        }
    }

  private:
    int m_rows;
};

std::unique_ptr<CReportGrid> MakeGrid(const CUserRows& rows, bool wrapped) {
    auto grid = std::make_unique<CReportGrid>();
    grid->resize(900, 600);
    grid->ReportModel()->SetColumns({"ID", "이름", "부서", "메모"});
    grid->ReportModel()->SetUserListHost(true);
    grid->ReportModel()->SetRowProvider(&rows);
    grid->horizontalHeader()->setStretchLastSection(false);
    grid->setColumnWidth(3, 180);
    if (wrapped) {
        grid->SetRowHeightPaintManager(new CRowHeightPaintManager);
    }
    grid->show();
    return grid;
}

void BM_FirstPaint(benchmark::State& state) {
    const CUserRows rows(static_cast<int>(state.range(0)));
    const bool wrapped = state.range(1) != 0;
    for (auto _ : state) {
        auto grid = MakeGrid(rows, wrapped);
        const QPixmap picture = grid->grab();
        benchmark::DoNotOptimize(picture.cacheKey());
        state.PauseTiming();
        grid.reset();
        state.ResumeTiming();
    }
}

void BM_PageDownStep(benchmark::State& state) {
    const CUserRows rows(static_cast<int>(state.range(0)));
    auto grid = MakeGrid(rows, state.range(1) != 0);
    grid->setCurrentIndex(grid->model()->index(0, 0));
    grid->grab();
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QApplication::sendEvent(grid.get(), &press);
        QCoreApplication::processEvents();
        const QPixmap picture = grid->viewport()->grab();
        benchmark::DoNotOptimize(picture.cacheKey());
        if (grid->currentIndex().row() >= rows.GetRowCount() - 100) {
            state.PauseTiming();
            grid->setCurrentIndex(grid->model()->index(0, 0));
            grid->scrollToTop();
            state.ResumeTiming();
        }
    }
}

void Arguments(benchmark::internal::Benchmark* bench) {
    for (int rows : {1000, 100000}) {
        for (int wrapped : {0, 1}) {
            bench->Args({rows, wrapped});
        }
    }
    bench->ArgNames({"rows", "wrapped"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_FirstPaint)->Apply(Arguments);
BENCHMARK(BM_PageDownStep)->Apply(Arguments);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
