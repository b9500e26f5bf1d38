// Building RAW data lines: every stored record becomes one 62-character line
// (head, integration, tail). A million lines in each layout, beside the same
// numbers written by std::to_chars as the baseline.
#include <benchmark/benchmark.h>

#include <charconv>
#include <random>
#include <vector>

#include "editor/step_state.h"
#include "run/results/raw_lines.h"

namespace {

// Times the building of RAW text lines in a five-value and a four-value layout against plain
// std::to_chars output of the same records. Each benchmark cycles through one shared table of
// pseudo-random records, built once before the timed loop. The two line benchmarks also fill
// channel 0's step tables first.
struct Rec {
  int32_t cycle;
  int step;
  uint8_t mode;
  double time, u, i, t, esr, q, e;
};

const std::vector<Rec>& records() {
  static const std::vector<Rec> recs = [] {
    std::vector<Rec> v;
    // The fixed seed gives each run the same values, so timings stay comparable.
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int k = 0; k < 4096; ++k) {
      // Braced initialisers evaluate left to right, which keeps the order of the random draws
      // defined. For k = 100 the record gets cycle 2, step 4 and mode 18.
      v.push_back({k / 50, k % 48, static_cast<uint8_t>(10 + k % 23), unit(gen) * 90000.0, unit(gen) * 4.5,
                   (unit(gen) - 0.5) * 5.0, 20.0 + unit(gen) * 10.0, unit(gen) * 0.2, unit(gen) * 3.0,
                   unit(gen) * 12.0});
    }
    return v;
  }();
  return recs;
}

void prepareSteps() {
  for (int k = 0; k < kSteps; ++k) {
    StpMd[0][k] = static_cast<uint8_t>(1 + k % 12);
    StpPESR[0][k] = static_cast<uint8_t>(k % 16);
    // Mirrors the value above, so the pair sums to 15: step 18 gets 2 and 13.
    StpDESR[0][k] = static_cast<uint8_t>(15 - k % 16);
  }
}

void BM_RawLineFiveValue(benchmark::State& state) {
  prepareSteps();
  const auto& recs = records();
  size_t n = 0;
  for (auto _ : state) {
    // The mask wraps the index only because the table holds 4096 records, a power of two; n = 4096
    // reads record 0 again.
    const Rec& r = recs[n++ & 4095];
    QString line = RwLnHeadB(r.cycle, r.step, r.mode, r.cycle % 5, r.time, r.u, RwCurrentB(0, r.step, r.i), r.t, r.esr);
    line += RwLnTailB(r.q, r.e);
    benchmark::DoNotOptimize(line);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_RawLineFourValue(benchmark::State& state) {
  prepareSteps();
  const auto& recs = records();
  size_t n = 0;
  for (auto _ : state) {
    const Rec& r = recs[n++ & 4095];
    QString line = RwLnHeadA(r.cycle, r.step, r.mode, r.cycle % 5, r.time, r.u, RwCurrentA(0, r.step, r.i), r.esr);
    // Charge and energy are scaled by 1000 for this layout, and the temperature-like field t is
    // left out.
    line += RwLnTailA(r.q * 1000, r.e * 1000);
    benchmark::DoNotOptimize(line);
  }
  state.SetItemsProcessed(state.iterations());
}

// Baseline: the same nine numbers of a record through std::to_chars.
void BM_ToCharsBaseline(benchmark::State& state) {
  const auto& recs = records();
  size_t n = 0;
  char buf[256];
  for (auto _ : state) {
    const Rec& r = recs[n++ & 4095];
    char* p = buf;
    p = std::to_chars(p, buf + sizeof buf, r.cycle).ptr;
    p = std::to_chars(p, buf + sizeof buf, r.step).ptr;
    // The mode is not written, and no separators go between the numbers.
    for (double x : {r.time, r.u, r.i, r.t, r.esr, r.q, r.e})
      p = std::to_chars(p, buf + sizeof buf, x, std::chars_format::fixed, 4).ptr;
    benchmark::DoNotOptimize(buf);
    benchmark::DoNotOptimize(p);
  }
  state.SetItemsProcessed(state.iterations());
}

// A fixed count makes all three benchmarks process the same million records, about 244 passes over
// the table.
BENCHMARK(BM_RawLineFiveValue)->Iterations(1000000);
BENCHMARK(BM_RawLineFourValue)->Iterations(1000000);
BENCHMARK(BM_ToCharsBaseline)->Iterations(1000000);

}  // namespace
