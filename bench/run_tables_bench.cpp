// Loading a table profile file of a million lines into its memo with every
// check, beside reading the same bytes and copying them with memcpy.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "form/main_form.h"
#include "lang/msg_table.h"
#include "platform/storage_worker.h"
#include "run/tables/tables.h"
#include "widget_bench_main.h"

namespace {

std::unique_ptr<TMF> form;
QString tablePath;
QByteArray tableBytes;

void makeTable(const QString& folder) {
  tableBytes = "Time;Power\r\n";
  tableBytes.reserve(24 * 1000000);
  for (int i = 0; i < 1000000; ++i) {
    tableBytes += QByteArray::number(i * 0.1, 'f', 1);
    tableBytes += ';';
    tableBytes += QByteArray::number((i % 200) * 0.25 - 25.0, 'f', 2);
    tableBytes += "\r\n";
  }
  tablePath = folder + QStringLiteral("/million.csv");
  QFile f(tablePath);
  if (f.open(QIODevice::WriteOnly)) f.write(tableBytes);
}

void BM_LoadMillionLineTable(benchmark::State& state) {
  // The read (a storage worker's in the program) and the table's take of
  // it, both on this thread: the whole load's work, end to end.
  const bool wasInline = plat::storageInline();
  plat::setStorageInline(true);
  for (auto _ : state) {
    TblRec[kTblP].Pth = tablePath;
    LdTbl(kTblP);
    if (TblRec[kTblP].TblLd != 1) state.SkipWithError("table did not load");
    benchmark::DoNotOptimize(TblRec[kTblP].DrtTbl);
  }
  plat::setStorageInline(wasInline);
}
BENCHMARK(BM_LoadMillionLineTable)->Unit(benchmark::kMillisecond);

// Baseline: reading the same file's bytes.
void BM_ReadFileBytes(benchmark::State& state) {
  for (auto _ : state) {
    QFile f(tablePath);
    f.open(QIODevice::ReadOnly);
    benchmark::DoNotOptimize(f.readAll());
  }
}
BENCHMARK(BM_ReadFileBytes)->Unit(benchmark::kMillisecond);

// Baseline: copying the same bytes in memory.
void BM_MemcpyBytes(benchmark::State& state) {
  QByteArray copy(tableBytes.size(), '\0');
  for (auto _ : state) {
    std::memcpy(copy.data(), tableBytes.constData(), tableBytes.size());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyBytes)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir dir;  // holds the table file for the whole run
  return runWidgetBenchmarks(argc, argv, [&dir] {
    SetMsgTxtEnglish();
    ResetTableState();
    makeTable(dir.path());
    form = std::make_unique<TMF>();
  }, [] { form.reset(); });
}
