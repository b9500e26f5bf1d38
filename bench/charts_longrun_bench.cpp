// A month-long cycle: RAW buffers of 100,000 and 2.6 million lines (one
// record a second for 30 days) and a CLK buffer of a million lines. Loading
// a result file into a line buffer, rebuilding the RAW chart (four groups
// on one channel) and the analysis chart (sixteen groups), and appending a
// record to a buffer of 10 lines and of 2.6 million lines; beside them the
// baselines of the same run: reading the file's bytes and copying them.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <map>
#include <memory>
#include <unistd.h>
#include <vector>

#include "core/file_limits.h"
#include "charts/analysis_chart.h"
#include "charts/chart_data.h"
#include "charts/charts.h"
#include "charts/charts_state.h"
#include "core/app_state.h"
#include "core/device_models.h"
#include "core/format.h"
#include "editor/program_state.h"
#include "editor/step_state.h"
#include "form/main_form.h"
#include "form/page_analysis.h"
#include "form/page_charts.h"
#include "form/page_results.h"
#include "lang/language.h"
#include "lang/msg_table.h"
#include "month_files.h"
#include "platform/cp1251.h"
#include "run/results/raw_lines.h"
#include "run/record_writer.h"
#include "run/result_files.h"
#include "run/results/result_headers.h"
#include "run/result_state.h"
#include "run/writer_state.h"
#include "widget_bench_main.h"

namespace {

std::unique_ptr<TMF> form;
std::unique_ptr<QTemporaryDir> dir;
constexpr int kMonth = 2600000;
constexpr int kShort = 100000;
constexpr int kClkLines = 1000000;

// Resident memory of the process in MB.
double residentMb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

QString writeRawFile(const QString& name, int lines) {
  const QString path = dir->filePath(name);
  monthfiles::writeRawFile(path, lines);
  return path;
}

QString writeClkFile(const QString& name, int lines) {
  const QString path = dir->filePath(name);
  monthfiles::writeClkFile(path, lines);
  return path;
}

std::map<int, QString> rawFiles;
QString clkFile;

QByteArray readAllBytes(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

// Loads the file into the channel's buffer and makes sure its lines are there.
void loadRaw(int slot, const QString& path) {
  form->Results.MemoRw[slot]->loadFromFile(path, kRawFileMaxBytes);
  benchmark::DoNotOptimize(form->Results.MemoRw[slot]->lineCount());
}

// ---- Baselines: the file's bytes read, and copied in memory ----

void BM_BaselineReadFileBytes(benchmark::State& state) {
  const QByteArray path = QFile::encodeName(rawFiles[static_cast<int>(state.range(0))]);
  std::vector<char> buf(1 << 20);
  int64_t total = 0;
  for (auto _ : state) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    ssize_t n;
    while ((n = ::read(fd, buf.data(), buf.size())) > 0) {
      total += n;
      benchmark::DoNotOptimize(buf.data());
    }
    ::close(fd);
  }
  state.SetBytesProcessed(total);
}
BENCHMARK(BM_BaselineReadFileBytes)->Arg(kShort)->Arg(kMonth)->Unit(benchmark::kMillisecond);

void BM_BaselineCopyBuffer(benchmark::State& state) {
  const QByteArray src = readAllBytes(rawFiles[static_cast<int>(state.range(0))]);
  QByteArray dst(src.size(), Qt::Uninitialized);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.constData(), static_cast<size_t>(src.size()));
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * src.size());
}
BENCHMARK(BM_BaselineCopyBuffer)->Arg(kShort)->Arg(kMonth)->Unit(benchmark::kMillisecond);

// ---- Loading a result file into a line buffer ----

// The file into channel 2's buffer, up to its lines being there; the counter
// is the memory the loaded buffer holds.
void BM_LoadRawFile(benchmark::State& state) {
  const QString path = rawFiles[static_cast<int>(state.range(0))];
  double held = 0;
  for (auto _ : state) {
    state.PauseTiming();
    form->Results.MemoRw[1]->clearLines();
    malloc_trim(0);  // what the load before freed goes back to the system
    const double before = residentMb();
    state.ResumeTiming();
    loadRaw(1, path);
    state.PauseTiming();
    held = residentMb() - before;
    state.ResumeTiming();
  }
  state.counters["MB_held"] = held;
  form->Results.MemoRw[1]->clearLines();
}
BENCHMARK(BM_LoadRawFile)->Arg(kShort)->Arg(kMonth)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- The RAW chart: four groups on channel 1, all points; rebuild after
// rebuild, as while records arrive ----

void BM_RawChartRebuildFourGroups(benchmark::State& state) {
  loadRaw(0, rawFiles[static_cast<int>(state.range(0))]);
  ChrtRwSt.Clk[0] = 1;
  for (int g = 0; g < 16; ++g) form->Charts.CmbRwGrpSrc[g]->setItemIndex(g < 4 ? 9 : 0);
  form->Charts.ComboBRwDt->setItemIndex(0);
  ChrtRwUpdt();  // the first use of the buffer by the chart
  for (auto _ : state) ChrtRwUpdt();
  state.counters["points_L1"] = ChrtRwPnt[0].Cnt[0];
}
BENCHMARK(BM_RawChartRebuildFourGroups)->Arg(kShort)->Arg(kMonth)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The first rebuild after the chart data was built (a new buffer, or another
// cycle shown): no point read before.
void BM_RawChartRebuildFourGroupsFirst(benchmark::State& state) {
  loadRaw(0, rawFiles[static_cast<int>(state.range(0))]);
  ChrtRwSt.Clk[0] = 1;
  for (int g = 0; g < 16; ++g) form->Charts.CmbRwGrpSrc[g]->setItemIndex(g < 4 ? 9 : 0);
  form->Charts.ComboBRwDt->setItemIndex(0);
  for (auto _ : state) {
    state.PauseTiming();
    form->Results.MemoRw[0]->setCompanionFactory(makeRawChartData);
    state.ResumeTiming();
    ChrtRwUpdt();
  }
}
BENCHMARK(BM_RawChartRebuildFourGroupsFirst)->Arg(kShort)->Arg(kMonth)->Unit(benchmark::kMillisecond)->Iterations(10);

// ---- The analysis chart: sixteen groups on channel 1 ----

void BM_AnalysisChartRebuildSixteenGroups(benchmark::State& state) {
  form->Results.MemoCk[0]->loadFromFile(clkFile, kClkFileMaxBytes);
  benchmark::DoNotOptimize(form->Results.MemoCk[0]->lineCount());
  auto& a = form->Analysis;
  a.ComboBChrtCkPrmL1->setItemIndex(1);
  a.ComboBChrtCkPrmL2->setItemIndex(2);
  a.ComboBChrtCkPrmR1->setItemIndex(3);
  a.ComboBChrtCkPrmR2->setItemIndex(4);
  for (int g = 0; g < 16; ++g) a.CmbCkGrpSrc[g]->setItemIndex(9);
  ChrtCkUpdt();
  for (auto _ : state) ChrtCkUpdt();
  state.counters["points_L1"] = ChrtCkPnt[0][0].Cnt;
}
BENCHMARK(BM_AnalysisChartRebuildSixteenGroups)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// ---- Appending a record: to the buffer alone, and through the writer ----

// The small buffer's lines: a header, the title and lines of cycle 1.
QStringList smallBuffer(int lines) {
  QStringList l{QStringLiteral("Header"), MsgTxt[199]};
  for (int k = 2; k < lines; ++k) l << RwLnHeadB(1, 3, 13, 0, 1.0 + k, 3.7, -1.5, 25, 0.012) + RwLnTailB(-0.001 * k, -0.0037 * k);
  return l;
}

// One RAW line appended to channel 3's buffer holding `range` lines; the
// small buffer is set back to its 10 lines every 100 lines (outside the
// timing), so it never holds more than 110.
void BM_AppendLineToBuffer(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  plat::Memo* memo = form->Results.MemoRw[2];
  if (lines == kMonth)
    loadRaw(2, rawFiles[kMonth]);
  else
    memo->setLines(smallBuffer(lines));
  ChrtRwSt.Clk[2] = 1;
  int64_t k = 0;
  for (auto _ : state) {
    memo->addLine(RwLnHeadB(1, 3, 13, 0, 1e6 + static_cast<double>(k), 3.7, -1.5, 25.0, 0.012) + RwLnTailB(-0.5 - k * 1e-6, -1.8 - k * 1e-6));
    if (++k % 100 == 0 && lines != kMonth) {
      state.PauseTiming();
      memo->setLines(smallBuffer(lines));
      state.ResumeTiming();
    }
  }
  state.counters["lines"] = memo->lineCount();
}
BENCHMARK(BM_AppendLineToBuffer)->Arg(10)->Arg(kMonth)->Iterations(200000);

// One record through the five-value writer into channel 4, whose buffer holds
// `range` lines of the same cycle and whose RAW file is open (the small
// buffer set back to its 10 lines every 100 records, outside the timing).
void BM_WriterRecord(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const int ch = 3;
  plat::Memo* memo = form->Results.MemoRw[ch];
  ClearWriterChannel(ch);
  RwSvOn[ch] = 1;
  ChResF[ch] = 1;
  ChClkSt[ch] = 1000000;
  RwFlPth[ch] = dir->filePath(QStringLiteral("writer-%1-00000001.txt").arg(lines));
  if (lines == kMonth) {
    QFile::remove(RwFlPth[ch]);
    QFile::copy(rawFiles[kMonth], RwFlPth[ch]);
    loadRaw(ch, RwFlPth[ch]);
  } else {
    memo->setLines(smallBuffer(lines));
  }
  ChrtRwSt.Clk[ch] = 1;
  KpBfLstClk[ch] = 1;
  int64_t n = 0;
  for (auto _ : state) {
    SvSmplRecT(ch, 1, 3, 25.0, -1.5, 3.6, 0.012, 1e7 + static_cast<double>(n), 13);
    if (++n % 64 == 0) QCoreApplication::processEvents();
    if (n % 100 == 0 && lines != kMonth) {
      state.PauseTiming();
      memo->setLines(smallBuffer(lines));
      state.ResumeTiming();
    }
  }
  closeResultFiles();
  state.counters["lines"] = memo->lineCount();
}
BENCHMARK(BM_WriterRecord)->Arg(10)->Arg(kMonth)->Iterations(100000);

void setUp() {
  dir = std::make_unique<QTemporaryDir>();
  SetMsgTxtEnglish();
  ResetChartState();
  ResetAppState();
  form = std::make_unique<TMF>();
  form->createRunTimeControls();
  DvcTp = kQVMB12;
  DvcLwVlt = 0;
  const QStringList sources = ChartSourceItems(false, 12);
  for (int g = 0; g < 16; ++g) {
    form->Charts.CmbRwGrpSrc[g]->setItems(sources);
    form->Charts.CmbRwGrpSrc[g]->setItemIndex(0);
    form->Analysis.CmbCkGrpSrc[g]->setItems(sources);
    form->Analysis.CmbCkGrpSrc[g]->setItemIndex(0);
  }
  form->Charts.GroupBChrtRw->setBounds(0, 0, 1000, 600);
  ChrtRwLmt[0] = {3, 4};
  ChrtCkRdy = 1;
  rawFiles[kShort] = writeRawFile(QStringLiteral("short-00000001.txt"), kShort);
  rawFiles[kMonth] = writeRawFile(QStringLiteral("month-00000001.txt"), kMonth);
  clkFile = writeClkFile(QStringLiteral("month-CLK.txt"), kClkLines);
}

}  // namespace

int main(int argc, char** argv) {
  return runWidgetBenchmarks(argc, argv, setUp, [] {
    form.reset();
    dir.reset();
  });
}
