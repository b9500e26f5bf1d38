// The frame view on every command frame with step slots and the step view on
// every 200 ms refresh, beside an empty tick and a copy of one frame.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/device_models.h"
#include "editor/step_state.h"
#include "editor/step_views.h"
#include "form/main_form.h"
#include "widget_bench_main.h"

namespace {

std::unique_ptr<TMF> form;
std::array<uint8_t, 512> frame{};

void BM_ShwPrgPkt(benchmark::State& state) {
  uint8_t n = 0;
  for (auto _ : state) {
    frame[10] = ++n;  // a new acknowledgement in every frame
    ShwPrgPkt(frame);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ShwPrgPkt)->Unit(benchmark::kMicrosecond);

void BM_ShwStpInf(benchmark::State& state) {
  for (auto _ : state) {
    ShwStpInf(0, 0);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ShwStpInf)->Unit(benchmark::kMicrosecond);

// Baseline: an empty tick.
void BM_EmptyTick(benchmark::State& state) {
  for (auto _ : state) benchmark::ClobberMemory();
}
BENCHMARK(BM_EmptyTick);

// Baseline: copying one command frame.
void BM_MemcpyFrame(benchmark::State& state) {
  std::array<uint8_t, 512> dst{};
  for (auto _ : state) {
    std::memcpy(dst.data(), frame.data(), frame.size());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyFrame);

}  // namespace

int main(int argc, char** argv) {
  return runWidgetBenchmarks(argc, argv, [] {
    DvcTp = kQVMH1;
    form = std::make_unique<TMF>();
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 37);
    StpP1[0][0] = 1.5;
    StpTtl[0][0] = QStringLiteral("Charge CC 1.5 A");
  }, [] { form.reset(); });
}
