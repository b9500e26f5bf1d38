// Cost of a memo on screen: showing one that holds a million lines, and
// appending the twelve lines of a refresh tick to it while it shows its last
// line, each until the window has painted. Beside them, the same on an empty memo, so a figure reads as
// what the lines already held add.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QStringList>
#include <cstdlib>

#include "platform/controls.h"
#include "widget_bench_main.h"

namespace {

constexpr int kManyLines = 1000000;

QStringList resultLines(int count) {
  QStringList lines;
  lines.reserve(count);
  for (int i = 0; i < count; ++i)
    lines.append(QStringLiteral("%1     4 00:00:01  3.700  100.00  0.100    1.000    3.700").arg(i, 7));
  return lines;
}

// Counts the paints of a memo's viewport, so the figures show that each
// iteration did paint.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(plat::Memo& memo) { memo.viewport()->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
  int paints = 0;
};

// Runs the event loop, which lays out and paints what was shown or changed.
void paintNow() { QApplication::processEvents(); }

void showMemo(benchmark::State& state, int count) {
  plat::Memo memo(nullptr);
  memo.resize(458, 608);
  memo.setLines(resultLines(count));
  PaintCounter counter(memo);
  for (auto _ : state) {
    memo.show();
    paintNow();
    state.PauseTiming();
    memo.hide();
    QApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["paints"] = benchmark::Counter(counter.paints, benchmark::Counter::kAvgIterations);
}

void BM_MemoShowMillionLines(benchmark::State& state) { showMemo(state, kManyLines); }
BENCHMARK(BM_MemoShowMillionLines)->Unit(benchmark::kMillisecond);

void BM_BaselineShowEmptyMemo(benchmark::State& state) { showMemo(state, 0); }
BENCHMARK(BM_BaselineShowEmptyMemo)->Unit(benchmark::kMillisecond);

void appendTwelve(benchmark::State& state, int count) {
  plat::Memo memo(nullptr);
  memo.resize(458, 608);
  memo.setLines(resultLines(count));
  memo.show();
  memo.scrollToBottom();  // the view follows the appended lines
  paintNow();
  const QStringList tick = resultLines(12);
  PaintCounter counter(memo);
  for (auto _ : state) {
    for (const QString& line : tick) memo.addLine(line);
    paintNow();
  }
  state.counters["paints"] = benchmark::Counter(counter.paints, benchmark::Counter::kAvgIterations);
}

void BM_MemoAppendTwelveToMillionLines(benchmark::State& state) { appendTwelve(state, kManyLines); }
BENCHMARK(BM_MemoAppendTwelveToMillionLines)->Unit(benchmark::kMicrosecond);

void BM_BaselineAppendTwelveToEmptyMemo(benchmark::State& state) { appendTwelve(state, 0); }
BENCHMARK(BM_BaselineAppendTwelveToEmptyMemo)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return runWidgetBenchmarks(argc, argv);
}
