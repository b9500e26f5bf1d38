// The device and the window's thread while long cycles' RAW files are read,
// on the plain disk (TMPDIR): the whole window runs with its timers, the
// "Charts" page shown (RAW groups 1 to 12 on channels 1 to 12, each with its
// previous cycle, group 13 on history row F1),
// a QVMB12 whose twelve channels record into RAW files of cycle 1 of
// 203,000 lines (13 MB) each, read back at the start; the analyzer is played
// by a thread of its own (its own clock, its own pace: a status frame every
// 100 ms, each after the answer to the one before, a record block twice and
// then every 500 ms until it is acknowledged), so a window held up shows in
// its answers however long the hold lasts.
//
// - BM_Idle: the baseline, the same window and device with nothing to read
//   for 5 s: the machine's floor of both figures.
// - BM_CycleChange: a block of the last records of cycle 1 of every channel,
//   then a block of the first records of cycle 2: each channel's buffer of
//   cycle 1 becomes its previous cycle's, and the new cycle's file is made.
//   Measured from the first block until every channel shows cycle 2, its
//   previous cycle holds cycle 1, nothing is being read and 3 s more went by.
// - BM_HistoryStep: history row F1 on file 1 of a test ("hist-00000001.txt",
//   1,000 lines) and ">" clicked: the step to file 2 (1.2 M lines, 77 MB) and
//   the previous cycle's file 1. Measured until the row shows file 2 read and
//   3 s more.
// - BM_HistoryStepAtTheLast: ">" again, on file 2, the last of the test: no
//   file ahead, so the row ends on file 2, read again. Measured as above.
//
// Reported: answers (the frames answered meanwhile), answer_max_ms (the
// longest a frame waited for its answer), answers_past_200ms, and
// window_wait_max_ms (the longest the window's thread kept a 10 ms timer
// waiting past its time: how long it was held). Each case is one run.
//
// Measured 2026-12-16 on an 8-core virtual machine (2.1 GHz), ext4, each
// case once per run; this program | the program before the history's reads
// left the window's thread, the same benchmark built on each. Loaded (load
// 17 to 27 from other builds and tests; three runs, before: bc617b0) and
// idle (load about 1; two runs, before: 8a954ed):
//
//   case                 answer_max_ms           window_wait_max_ms
//   loaded:
//   idle window (floor)  4.0-10.0 | 4.1-11.9     2.3-20.4 | 3.9-5.9
//   cycle change         3.5-18.4 | 2.8-6.2      3.2-15.2 | 1.1-5.2
//   step to 77 MB        5.1-8.6  | 918-1264     21-25    | 917-1304
//   ">" at the last      4.2-11.7 | 953-1208     20-27    | 984-1244
//   idle machine:
//   idle window (floor)  0.9-1.4  | 2.7-3.3      0.2      | 0.0-0.2
//   cycle change         1.6-2.1  | 2.7-3.7      0.1-3.8  | 1.5-3.0
//   step to 77 MB        0.3-0.4  | 469-474      14-26    | 480-486
//   ">" at the last      0.9-3.4  | 468-525      7-10     | 501-554
//
// The cycle change read no file before either: a channel's previous cycle is
// the buffer's own lines, handed over. The window's wait at a step is the
// chart's rebuild after its slices of reading.
//
// The analyzer listens on 127.0.63.200, port 5003.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "app/main_form_build.h"
#include "charts/charts_state.h"
#include "comm/link_state.h"
#include "core/device_models.h"
#include "core/format.h"
#include "fakes/fake_analyzer.h"
#include "form/main_form.h"
#include "form/page_charts.h"
#include "form/page_results.h"
#include "form/page_settings.h"
#include "lang/msg_table.h"
#include "month_files.h"
#include "played_window.h"
#include "support/loopback_listener.h"
#include "platform/controls.h"
#include "run/result_state.h"
#include "run/restart/writer_resume.h"
#include "settings/settings.h"
#include "widget_bench_main.h"

namespace {

using namespace playedwindow;

constexpr const char* kAddress = "127.0.63.200";
constexpr int kChannels = 12;
constexpr int kCycleLines = 203000;     // 13 MB
constexpr int kHistoryLines = 1200000;  // 77 MB

Played played;

bool anyBufferLoading() {
  for (plat::Memo* m : MF->Results.MemoRw)
    if (m->isLoading()) return true;
  return false;
}

void report(benchmark::State& state) {
  const DeviceThread::Figures f = played.device->take();
  state.counters["answers"] = f.answers;
  state.counters["answer_max_ms"] = f.maxMs;
  state.counters["answers_past_200ms"] = f.past200;
  state.counters["window_wait_max_ms"] = played.windowWait->take();
}

bool begin(benchmark::State& state) {
  if (!played.ready) {
    state.SkipWithError("the window and its files could not be set up");
    return false;
  }
  (void)played.device->take();
  (void)played.windowWait->take();
  return true;
}

void BM_Idle(benchmark::State& state) {
  for (auto _ : state) {
    if (!begin(state)) return;
    serveFor(5000);
  }
  report(state);
}
BENCHMARK(BM_Idle)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<fakes::RecB> records(uint32_t cycle, uint8_t step, uint32_t time) {
  return twelveRecords(cycle, step, time, 3650000);
}

void BM_CycleChange(benchmark::State& state) {
  for (auto _ : state) {
    if (!begin(state)) return;
    const uint16_t last = played.device->sendBlock(records(1, 3, 100u * (kCycleLines + 1)));
    const uint16_t next = played.device->sendBlock(records(2, 3, 100u));
    const bool changed = serveUntil(
        [&] {
          if (played.device->acknowledged() != next || anyBufferLoading()) return false;
          for (int ch = 0; ch < kChannels; ++ch)
            if (ChrtRwSt.Clk[ch] != 2 || ChrtRwSt.Clk[ch + 20] != 1) return false;
          return true;
        },
        120000);
    (void)last;
    if (!changed) {
      state.SkipWithError("the cycle did not change");
      return;
    }
    serveFor(3000);
  }
  report(state);
}
BENCHMARK(BM_CycleChange)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

QString historyFile(int n) {
  return played.work->filePath(QStringLiteral("hist-") + PadLZr(QString::number(n), 8) + QStringLiteral(".txt"));
}

void stepOnce(benchmark::State& state, int from) {
  for (auto _ : state) {
    if (!begin(state)) return;
    const QString target = historyFile(2);
    // The row's lines before the step: the step's are other lines.
    const plat::LineStore* before = MF->Results.MemoRw[12]->lines().store();
    bool clicked = false;
    QTimer::singleShot(0, [&clicked] {
      MF->Charts.BtnHstRwStp[4][0]->onClick();
      clicked = true;
    });
    const bool shown = serveUntil(
        [&] {
          return clicked && !anyBufferLoading() && MF->Results.MemoRw[12]->lines().store() != before &&
                 ChrtRwSt.Clk[12] == 2 && RwFlPth[12] == target &&
                 MF->Charts.LblHstRwFl[0]->caption() == ShrtFlPath(target, 250, MsgTxt[153]) &&
                 MF->Results.MemoRw[12]->lineCount() == kHistoryLines + 3 && ChrtRwSt.Clk[32] == 1;
        },
        120000);
    if (!shown) {
      state.SkipWithError("the file was not shown");
      return;
    }
    serveFor(3000);
  }
  (void)from;
  report(state);
}

void BM_HistoryStep(benchmark::State& state) {
  RwFlPth[12] = historyFile(1);
  ChrtRwSt.Clk[12] = 1;
  stepOnce(state, 1);
}
BENCHMARK(BM_HistoryStep)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HistoryStepAtTheLast(benchmark::State& state) {
  if (ChrtRwSt.Clk[12] != 2) return state.SkipWithError("the row is not on file 2");
  stepOnce(state, 2);
}
BENCHMARK(BM_HistoryStepAtTheLast)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

bool setUp() {
  played.work = std::make_unique<QTemporaryDir>();
  QDir::setCurrent(played.work->path());
  if (!monthfiles::writeMonthFiles(played.work->path(), kCycleLines)) return false;
  if (!monthfiles::writeRawFile(historyFile(1), 1000, 1) || !monthfiles::writeRawFile(historyFile(2), kHistoryLines, 2))
    return false;
  SttngsStoredValues = [] {
    MF->Settings.ComboBoxDTp->setItemIndex(5);  // QVMB12
    MF->Settings.Edit_QVM_IP->setText(QString::fromLatin1(kAddress));
    monthfiles::recordIntoMonthFiles(played.work->path());
  };
  played.form = createMainForm();
  SttngsStoredValues = nullptr;
  for (int g = 0; g < kChannels; ++g) played.form->Charts.CmbRwGrpSrc[g]->setItemIndex(9 + g);  // channel g + 1
  played.form->Charts.CmbRwGrpSrc[kChannels]->setItemIndex(1);                                  // File 1
  played.form->PageControl->setCurrentIndex(TMF::kPgCharts);
  played.form->show();
  played.windowWait = std::make_unique<WindowWait>();
  played.device = std::make_unique<DeviceThread>(kAddress);
  if (!played.device->listening()) return false;
  played.form->Settings.CheckBoxQVMAutoConnect->setCheckedState(true);
  // The start-up's take-up and read-back over, the link up.
  const bool up =
      serveUntil(
          [] { return !runFolderTakeUpUnderWay() && !anyBufferLoading() && played.device->linked() && AnlzLnk == 1; },
          300000) &&
      serveUntil([] { return resumeWriters(); }, 300000);
  // The charts' first rebuilds after the start-up.
  serveFor(5000);
  return up;
}

}  // namespace

int main(int argc, char** argv) {
  return runPlayedWindow(argc, argv, played, setUp, "the window and its files could not be set up");
}
