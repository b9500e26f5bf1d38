// One settings save (both files, each written to a temporary file and renamed)
// and one settings load (the main file read and every line applied to its
// control or array), beside forming the lines alone and writing the same
// bytes with write(2) into two files.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "core/app_state.h"
#include "editor/editor.h"
#include "form/main_form.h"
#include "form/page_analysis.h"
#include "form/page_charts.h"
#include "lang/msg_table.h"
#include "run/writer_state.h"
#include "settings/settings.h"
#include "settings/settings_lines.h"
#include "settings/settings_sections.h"

namespace {

// A window with its run-time controls in a temporary working folder, with a
// full record ring in every channel so every Real line has digits.
TMF& window() {
  static std::unique_ptr<TMF> form = [] {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "settings_bench";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    static QTemporaryDir work;
    QDir::setCurrent(work.path());
    SetMsgTxtEnglish();
    auto f = std::make_unique<TMF>();
    f->createRunTimeControls();
    bindEditorHandlers([](QChar&) {}, [](QChar&) {});
    QStringList sources;
    for (int i = 0; i < 21; ++i) sources << QString::number(i);
    for (int g = 0; g < 16; ++g) {
      f->Charts.CmbRwGrpSrc[g]->setItems(sources);
      f->Analysis.CmbCkGrpSrc[g]->setItems(sources);
    }
    for (int c = 0; c < 12; ++c)
      for (int i = 0; i < kKpBfSize; ++i) KpBf[c][i] = {c + 1, 3, 8, 12.5 + i, 0.0123, 4.1875, -1.333, 25.5};
    LdSttngs();
    SttngsRdy = 1;
    SvSttngs();
    return f;
  }();
  return *form;
}

void BM_SaveSettings(benchmark::State& state) {
  window();
  for (auto _ : state) SvSttngs();
}
BENCHMARK(BM_SaveSettings)->Unit(benchmark::kMillisecond);

void BM_LoadSettings(benchmark::State& state) {
  window();
  for (auto _ : state) LdSttngs();
}
BENCHMARK(BM_LoadSettings)->Unit(benchmark::kMillisecond);

// Forming the 18,590 lines alone, without a file.
void BM_FormLines(benchmark::State& state) {
  window();
  for (auto _ : state) {
    QStringList lines;
    lines.reserve(kSttngsLines);
    SttngsIo io(lines);
    walkSttngs(io);
    benchmark::DoNotOptimize(lines);
  }
}
BENCHMARK(BM_FormLines)->Unit(benchmark::kMillisecond);

// Baseline: the same bytes into two files with write(2), fsync and close.
void BM_WriteSameBytes(benchmark::State& state) {
  window();
  QFile f(QStringLiteral("Settings.bi1"));
  f.open(QIODevice::ReadOnly);
  const QByteArray bytes = f.readAll();
  for (auto _ : state) {
    for (const char* name : {"base.bi1", "base.bi2"}) {
      const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      benchmark::DoNotOptimize(::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())));
      ::fsync(fd);
      ::close(fd);
    }
  }
  state.SetBytesProcessed(state.iterations() * bytes.size() * 2);
}
BENCHMARK(BM_WriteSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
