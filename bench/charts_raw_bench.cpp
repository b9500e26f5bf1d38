// Rebuilding the RAW chart from a large line buffer (the 900 ms deferred
// rebuild while records arrive) and redrawing it (a window resize).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "charts/charts.h"
#include "charts/charts_state.h"
#include "form/main_form.h"
#include "form/page_charts.h"
#include "form/page_results.h"
#include "lang/msg_table.h"
#include "widget_bench_main.h"

namespace {

std::unique_ptr<TMF> form;
constexpr int kLines = 50000;

QString field(double v, int width, int decimals) { return QString::number(v, 'f', decimals).rightJustified(width, QLatin1Char(' ')); }

// One cycle of kLines ampere-layout lines, after a few lines of the cycle before.
QStringList rawBuffer() {
  QStringList lines{QStringLiteral("Header"), QStringLiteral("  Cycle  Step   Time,s    U,V    I,A T,°C ESR,mR   Q,Ah   E,Wh")};
  for (int i = 0; i < 100; ++i) lines << QStringLiteral("      4     1") + field(i, 9, 2) + field(3.0, 7, 3) + field(-1.0, 7, 3) + QStringLiteral(" 25.0  12.00  0.000  0.000");
  for (int i = 0; i < kLines; ++i) {
    const double t = i * 0.5, q = -t / 3600.0;
    lines << QStringLiteral("      5     1") + field(t, 9, 2) + field(4.2 - t * 1e-5, 7, 3) + field(-1.0, 7, 3) + field(25 + (i % 10) * 0.1, 5, 1) +
                 field(12.0, 7, 2) + field(q, 7, 3) + field(q * 3.7, 7, 3);
  }
  return lines;
}

// Baseline: copying the buffer's characters once.
void BM_CopyBufferBaseline(benchmark::State& state) {
  const QStringList lines = form->Results.MemoRw[0]->lines().toStringList();
  std::vector<char16_t> dst(static_cast<size_t>(lines.size()) * 64);
  for (auto _ : state) {
    size_t at = 0;
    for (const QString& l : lines) {
      std::memcpy(dst.data() + at, l.utf16(), static_cast<size_t>(l.size()) * 2);
      at += static_cast<size_t>(l.size());
    }
    benchmark::DoNotOptimize(dst.data());
  }
}
BENCHMARK(BM_CopyBufferBaseline)->Unit(benchmark::kMillisecond);

// Rebuild of four groups reading the same 50,000-line cycle, all points
// (decimated to 10,000 per series), then drawing.
void BM_RebuildFourGroups(benchmark::State& state) {
  for (int g = 0; g < 4; ++g) form->Charts.CmbRwGrpSrc[g]->setItemIndex(9);
  form->Charts.ComboBRwDt->setItemIndex(static_cast<int>(state.range(0)));
  for (auto _ : state) ChrtRwUpdt();
  state.counters["points_L1"] = ChrtRwPnt[0].Cnt[0];
  state.counters["lines/s"] = benchmark::Counter(4.0 * 2 * kLines, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RebuildFourGroups)->Arg(0)->Arg(5)->Unit(benchmark::kMillisecond);

// Redraw only (a resize): four axes of four series of 10,000 points.
void BM_PaintOnly(benchmark::State& state) {
  for (int g = 0; g < 4; ++g) form->Charts.CmbRwGrpSrc[g]->setItemIndex(9);
  form->Charts.ComboBRwDt->setItemIndex(0);
  ChrtRwUpdt();
  for (auto _ : state) ChrtRwPaint();
}
BENCHMARK(BM_PaintOnly)->Unit(benchmark::kMillisecond);

void setUp() {
  SetMsgTxtEnglish();
  ResetChartState();
  form = std::make_unique<TMF>();
  form->createRunTimeControls();
  QStringList sources{QStringLiteral("Not")};
  for (int i = 1; i <= 20; ++i) sources << QString::number(i);
  for (auto* c : form->Charts.CmbRwGrpSrc) {
    c->setItems(sources);
    c->setItemIndex(0);
  }
  form->Charts.GroupBChrtRw->setBounds(0, 0, 1000, 600);
  form->Results.MemoRw[0]->setLines(rawBuffer());
  ChrtRwSt.Clk[0] = 5;
  ChrtRwLmt[0] = {0, 5};
}

}  // namespace

int main(int argc, char** argv) {
  return runWidgetBenchmarks(argc, argv, setUp, [] { form.reset(); });
}
