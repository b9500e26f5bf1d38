// Number texts and path labels: every RAW/CLK line written and every 200 ms
// panel refresh goes through these.
#include "core/format.h"
#include "platform/text_metrics.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QString>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// Values of every magnitude a panel shows (voltages, currents, capacities,
// tiny negative currents near zero, decimal ties), fixed seed.
const std::vector<double>& sampleValues() {
  static const std::vector<double> values = [] {
    std::vector<double> v;
    std::mt19937_64 gen(20240318);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-7, 8);
    std::uniform_int_distribution<int> count(0, 99999);
    v.reserve(4096);
    for (int i = 0; i < 4096; ++i) {
      if (i % 4 == 3)
        v.push_back((count(gen) + 0.5) / std::pow(10.0, i % 7));  // ties
      else
        v.push_back(unit(gen) * std::pow(10.0, exponent(gen)));
    }
    return v;
  }();
  return values;
}

template <QString (*Fn)(double)>
void BM_Number(benchmark::State& state) {
  const auto& values = sampleValues();
  size_t i = 0;
  for (auto _ : state) {
    QString s = Fn(values[i]);
    benchmark::DoNotOptimize(s);
    i = (i + 1) & (values.size() - 1);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_TEMPLATE(BM_Number, FltToStrW5)->Iterations(1000000);
BENCHMARK_TEMPLATE(BM_Number, FltToStrW6)->Iterations(1000000);
BENCHMARK_TEMPLATE(BM_Number, FltToStrW8)->Iterations(1000000);
BENCHMARK_TEMPLATE(BM_Number, FltToStrD4)->Iterations(1000000);
BENCHMARK_TEMPLATE(BM_Number, FltToStrD6)->Iterations(1000000);
BENCHMARK_TEMPLATE(BM_Number, FltToStrD7)->Iterations(1000000);
BENCHMARK_TEMPLATE(BM_Number, FltToStrD8)->Iterations(1000000);
BENCHMARK_TEMPLATE(BM_Number, FltToStrW5T)->Iterations(1000000);
BENCHMARK_TEMPLATE(BM_Number, FltToStrW6T)->Iterations(1000000);
BENCHMARK_TEMPLATE(BM_Number, FltToStrW8T)->Iterations(1000000);

void BM_PadLSpc(benchmark::State& state) {
  const QString text = QStringLiteral("1234");
  for (auto _ : state) {
    QString s = PadLSpc(text, 12);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_PadLSpc)->Iterations(1000000);

// Widths the callers pass span 162 to 582 pixels.
const QString kLongPath =
    QStringLiteral("/home/operator/battery-tests/2024-03-18/line-4/cell-A17-capacity-00000012.txt");

void BM_ShrtFlPathFixedMeasure(benchmark::State& state) {
  plat::setTextWidthMeasure([](const QString& t) { return int(t.size()) * 7; });
  const int width = int(state.range(0));
  for (auto _ : state) {
    QString s = ShrtFlPath(kLongPath, width, QString());
    benchmark::DoNotOptimize(s);
  }
  plat::setTextWidthMeasure({});
}
BENCHMARK(BM_ShrtFlPathFixedMeasure)->Arg(162)->Arg(582);

void BM_ShrtFlPathFontMeasure(benchmark::State& state) {
  // Font metrics need a GUI application; offscreen keeps the run headless.
  // Created once and left to the end of the process.
  if (!QGuiApplication::instance()) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "format_bench";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
  }
  plat::setTextWidthMeasure({});
  const int width = int(state.range(0));
  for (auto _ : state) {
    QString s = ShrtFlPath(kLongPath, width, QString());
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_ShrtFlPathFontMeasure)->Arg(162)->Arg(582);

}  // namespace
