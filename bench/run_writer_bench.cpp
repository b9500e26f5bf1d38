// A million measurement records through the five-value writer with its RAW
// file open (and a CLK file with step lines), beside the same lines written
// by plain write(2) as the baseline. The devices' highest rate is 1,200
// records a second. The records come outside any device record block, as the
// program's own records (a PC-run group's) do: no block commits their lines,
// which are synced each time 8192 of a file wait (bench/app_durable_bench.cpp
// measures the syncs of the devices' blocks).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QByteArray>
#include <QTemporaryDir>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>

#include "core/device_models.h"
#include "editor/program_state.h"
#include "editor/step_state.h"
#include "form/main_form.h"
#include "lang/msg_table.h"
#include "platform/serve_events.h"
#include "run/record_writer.h"
#include "run/result_files.h"
#include "run/result_state.h"
#include "run/results/result_headers.h"
#include "run/writer_state.h"

namespace {

struct Env {
  Env() {
    static int argc = 1;
    static char name[] = "run_writer_bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app = std::make_unique<QApplication>(argc, argv);
    SetMsgTxtEnglish();
    form = std::make_unique<TMF>();
    form->createRunTimeControls();
    DvcTp = kQVMB12;
    DvcLwVlt = 0;
  }
  std::unique_ptr<QApplication> app;
  std::unique_ptr<TMF> form;
  QTemporaryDir dir;
};

Env& env() {
  static Env e;
  return e;
}

// Records of 10-record steps and 1000-record cycles, as a device sends them,
// in blocks of 64 with the event loop between blocks.
void BM_SvSmplRecT(benchmark::State& state) {
  Env& e = env();
  ClearWriterChannel(0);
  RwSvOn[0] = 1;
  ChResF[0] = 1;
  ChClkSt[0] = 1000000;
  RwFlPth[0] = e.dir.filePath("bench-00000001.txt");
  CkFlPth[0] = e.dir.filePath("bench-CLK.txt");
  // The run's first files made as a Start makes them, off the window's
  // thread; the records begin once both are there.
  auto made = std::make_shared<std::optional<bool>>();
  startRunFiles(0, true, true, QDateTime::currentDateTime(), [made](bool ok) { *made = ok; });
  if (!plat::serveEventsUntil([made] { return made->has_value(); }, 30000) || !**made) {
    state.SkipWithError("the run's first files could not be made");
    return;
  }
  int64_t n = 0;
  for (auto _ : state) {
    const int32_t cycle = 1 + static_cast<int32_t>(n / 1000);
    const uint8_t step = static_cast<uint8_t>(3 + (n / 10) % 40);
    const double time = 1.0 + static_cast<double>(n % 10);
    SvSmplRecT(0, cycle, step, 25.0, (step & 1) ? -1.5 : 1.5, 3.0 + 0.001 * static_cast<double>(n % 10), 0.012,
               time, (step & 1) ? 13 : 10);
    // A record block of a frame is written within one read event; the event
    // loop runs between blocks.
    if (++n % 64 == 0) QCoreApplication::processEvents();
  }
  closeResultFiles();
  state.SetItemsProcessed(state.iterations());
}

// Baseline: 62-character lines with CR LF through write(2).
void BM_WriteLinesBaseline(benchmark::State& state) {
  Env& e = env();
  const QByteArray path = e.dir.filePath("plain.txt").toLocal8Bit();
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const QByteArray line = QByteArray(62, 'x') + "\r\n";
  for (auto _ : state) benchmark::DoNotOptimize(::write(fd, line.constData(), static_cast<size_t>(line.size())));
  ::close(fd);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_SvSmplRecT)->Iterations(1000000);
BENCHMARK(BM_WriteLinesBaseline)->Iterations(1000000);

}  // namespace
