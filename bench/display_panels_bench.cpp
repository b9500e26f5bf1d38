// One panel refresh of the display tick with twelve channels or instruments
// linked and every value changing, beside an empty tick.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <cstdlib>
#include <memory>

#include "comm/analyzer_state.h"
#include "comm/link_state.h"
#include "core/device_models.h"
#include "display/display.h"
#include "form/main_form.h"
#include "lang/msg_table.h"
#include "widget_bench_main.h"

namespace {

std::unique_ptr<TMF> form;

void useModel(uint8_t tp) {
  DvcTp = tp;
  SetDvcPrms();
}

// New values on every channel, as a status frame brings them.
void nextValues(int n) {
  for (int i = 0; i < 12; ++i) {
    ChU[i] = 3.0 + 0.001 * ((n + i) % 1000);
    ChI[i] = -1.0 + 0.0007 * ((n * 3 + i) % 2000);
    ChESR[i] = 0.01 + 0.00001 * (n % 100);
    ChT[i] = 20.0 + 0.1 * (n % 50);
    ChClkNm[i] = static_cast<uint32_t>(n / 100);
    ChStpNm[i] = static_cast<uint8_t>(n % 48);
    ChSt[i] = InstrSt[i] = static_cast<uint8_t>(10 + n % 20);
  }
  StsPktNm.fill(static_cast<uint32_t>(n));
}

void linkAll() {
  AnlzLnk = 1;
  ChVld.fill(1);
  InstrCnnctd.fill(1);
  ChIRng.fill(1);
}

// The event loop runs between two ticks (untimed here): the repaints and
// layout requests a tick posts do not pile up.
void betweenTicks(benchmark::State& state) {
  state.PauseTiming();
  QCoreApplication::processEvents();
  state.ResumeTiming();
}

void BM_RfrshChPnls_Analyzer12(benchmark::State& state) {
  useModel(kQVMB12);
  linkAll();
  int n = 0;
  for (auto _ : state) {
    nextValues(++n);
    RfrshChPnls();
    benchmark::ClobberMemory();
    betweenTicks(state);
  }
}
BENCHMARK(BM_RfrshChPnls_Analyzer12)->Unit(benchmark::kMicrosecond);

void BM_RfrshChPnls_Instruments12(benchmark::State& state) {
  useModel(kQVMH1);
  linkAll();
  int n = 0;
  for (auto _ : state) {
    nextValues(++n);
    RfrshChPnls();
    benchmark::ClobberMemory();
    betweenTicks(state);
  }
}
BENCHMARK(BM_RfrshChPnls_Instruments12)->Unit(benchmark::kMicrosecond);

// The tick and the repaint it causes on the visible window.
void BM_RfrshChPnls_Analyzer12WithPaint(benchmark::State& state) {
  useModel(kQVMB12);
  linkAll();
  int n = 0;
  for (auto _ : state) {
    nextValues(++n);
    RfrshChPnls();
    QCoreApplication::processEvents();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RfrshChPnls_Analyzer12WithPaint)->Unit(benchmark::kMicrosecond);

// Nothing changed since the last tick: every write is an equal one.
void BM_RfrshChPnls_Analyzer12Unchanged(benchmark::State& state) {
  useModel(kQVMB12);
  linkAll();
  nextValues(7);
  for (auto _ : state) {
    RfrshChPnls();
    benchmark::ClobberMemory();
    betweenTicks(state);
  }
}
BENCHMARK(BM_RfrshChPnls_Analyzer12Unchanged)->Unit(benchmark::kMicrosecond);

// Baseline: an empty tick.
void BM_EmptyTick(benchmark::State& state) {
  for (auto _ : state) benchmark::ClobberMemory();
}
BENCHMARK(BM_EmptyTick);

}  // namespace

int main(int argc, char** argv) {
  return runWidgetBenchmarks(argc, argv, [] {
    SetMsgTxtEnglish();
    form = std::make_unique<TMF>();
    form->createRunTimeControls();
    form->show();
  }, [] { form.reset(); });
}
