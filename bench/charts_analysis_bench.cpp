// The analysis chart's rebuild (two passes over the CLK buffers, then the
// drawing) from a large CLK buffer: a long test of 10,000 cycles of four steps
// each, 50,000 lines. Runs on the GUI thread from the 1 s redraw timer.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "charts/analysis_chart.h"
#include "charts/charts.h"
#include "charts/charts_state.h"
#include "core/app_state.h"
#include "form/main_form.h"
#include "form/page_analysis.h"
#include "form/page_results.h"
#include "lang/language.h"
#include "lang/msg_table.h"
#include "widget_bench_main.h"

namespace {

// Shared by all the benchmarks here: built in main's set-up step and released in its last one, not
// left to static destruction after main.
std::unique_ptr<TMF> form;
constexpr int kCycles = 10000;

// Pads on the left to a fixed column width but never cuts, so a value wider than its column would
// shift the columns after it.
QString num(double v, int decimals, int width) {
  return QString::number(v, 'f', decimals).rightJustified(width, QLatin1Char(' '));
}

// Four heading lines, then five lines a cycle (steps 1 to 4 and a GNRL line): 4 + 10,000 × 5 =
// 50,004 lines in all.
QStringList largeClkBuffer() {
  QStringList lines{QStringLiteral("QVMB12 1.0"), QStringLiteral("Channel 1"), QStringLiteral("Started"),
                    QStringLiteral("  Cycle  Step    Drt,h   Ue,V   Ie,A T,°C ESR,mR   Q,Ah   E,Wh     C,F ERc,mR "
                                   "ERd,mR   Ilk,A EFq,% EFe,%")};
  for (int c = 1; c <= kCycles; ++c) {
    // Only temperature (20 to 36) and Q (1.00 to 1.06) change with the cycle; the widths follow
    // the column titles above.
    const QString tail = num(3.7, 3, 7) + num(0.5, 3, 7) + num(20 + c % 17, 1, 5) + num(12.5, 2, 7) +
                         num(1 + c % 7 * 0.01, 3, 7) + num(4.5, 3, 7) + num(10, 2, 8) + num(20, 2, 7) + num(30, 2, 7) +
                         num(0.002, 4, 8) + num(99.5, 2, 6) + num(90.25, 2, 6);
    for (int s = 1; s <= 4; ++s) lines << num(c, 0, 7) + num(s, 0, 6) + num(1.5, 2, 9) + tail;
    // GNRL with its two spaces fills the step column's six characters; its 6 h is the sum of four
    // steps of 1.5 h.
    lines << num(c, 0, 7) + QStringLiteral("  GNRL") + num(6, 2, 9) + tail;
  }
  return lines;
}

void setUp(int groups) {
  auto& a = form->Analysis;
  a.ComboBChrtCkPrmL1->setItemIndex(1);
  a.ComboBChrtCkPrmL2->setItemIndex(2);
  a.ComboBChrtCkPrmR1->setItemIndex(3);
  a.ComboBChrtCkPrmR2->setItemIndex(4);
  // Goes through all 16 groups so that a run with fewer groups clears those an earlier run
  // selected.
  for (int g = 0; g < 16; ++g) a.CmbCkGrpSrc[g]->setItemIndex(g < groups ? 9 : 0);  // all on channel 1
}

// One rebuild of `groups` groups reading the 50,000-line buffer.
void BM_AnalysisRebuild(benchmark::State& state) {
  setUp(static_cast<int>(state.range(0)));
  for (auto _ : state) ChrtCkUpdt();
  // Two passes for each group: with 16 groups a rebuild counts 50,000 × 2 × 16 = 1,600,000 lines.
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * (kCycles * 5) * 2 * state.range(0), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AnalysisRebuild)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

// The drawing alone (a window resize): 16 groups × 4 axes × 10,000 points.
void BM_AnalysisPaint(benchmark::State& state) {
  setUp(16);
  // The points are built once outside the timing, so the loop measures drawing only.
  ChrtCkUpdt();
  for (auto _ : state) ChrtCkPaint();
}
BENCHMARK(BM_AnalysisPaint)->Unit(benchmark::kMillisecond);

// Baseline: copying the buffer's text once (about 5 MB).
void BM_BaselineMemcpy(benchmark::State& state) {
  const QStringList lines = form->Results.MemoCk[0]->lines().toStringList();
  std::vector<char16_t> src;
  for (const QString& l : lines) src.insert(src.end(), l.utf16(), l.utf16() + l.size());
  // Sized before the loop, so no allocation is timed.
  std::vector<char16_t> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size() * sizeof(char16_t));
    // Keeps the compiler from dropping a copy whose result is never read.
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size() * sizeof(char16_t)));
}
BENCHMARK(BM_BaselineMemcpy)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return runWidgetBenchmarks(argc, argv, [] {
    SetMsgTxtEnglish();
    ResetChartState();
    form = std::make_unique<TMF>();
    form->createRunTimeControls();
    const QStringList sources = ChartSourceItems(false, 12);
    // The source lists must be filled before a benchmark's setUp selects entries by index.
    for (auto* c : form->Analysis.CmbCkGrpSrc) c->setItems(sources);
    form->Results.MemoCk[0]->setLines(largeClkBuffer());
    ChrtCkLmt = {{{0, 60}, {0, 300}, {0, 6}, {0, 12}, {0, 120}, {-1, 1}, {80, 100}, {80, 100}}};
    ChrtCkRdy = 1;
  }, [] { form.reset(); });
}
