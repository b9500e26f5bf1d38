// The device and the window's thread at restarts in the middle of a month
// of records, on the plain disk (TMPDIR): the whole window runs with its
// timers, a QVMB12 whose twelve channels record into RAW files of cycle 1,
// each one step of 1,200,000 lines (79 MB), played by a thread of its own
// (played_window.h), so a window held up shows in its answers however long
// the hold lasts. Two folders hold the same files; the cases run in order,
// one start after the other:
//
// - BM_RestartFromFiles: the program starts in the first folder as an older
//   build left it (the settings name the files, no run identity, no block
//   journal): each writer takes up its files from the files alone (its
//   buffers read back, the cycle's lines gone through). The device sends
//   the step's next records from the start. Measured from the start until
//   the block is acknowledged, the buffers are in, the writers have taken
//   up their files, and 3 s more.
// - BM_RestartJournalLost: the program ends without its close (a crash)
//   once the block journal holds every channel and the settings name the
//   runs' identities; the journal is deleted, and the program starts again:
//   each writer takes up its files from the files alone again (the start
//   says the journal is lost; the message is recorded, not shown). Measured
//   as above.
// - BM_StepEndAfterFilesAlone: then the device sends records of the next
//   step: each channel's step of 1,200,002 lines ends, its step line and
//   results are written. Measured from the block until it is acknowledged,
//   every channel's CLK buffer ends in the step's line, and 3 s more.
// - BM_RestartFromJournal: in the second folder, a start as an older build
//   left it (not measured), then a crash once the journal holds every
//   channel, and a start again: each writer goes on from the journal, its
//   buffers read back meanwhile. Measured as the first.
// - BM_StepEndAfterJournal: the step's end after it, measured as above.
//
// Reported: answers (the frames answered meanwhile), answer_max_ms (the
// longest a frame waited for its answer), answers_past_200ms,
// window_wait_max_ms (the longest the window's thread kept a 10 ms timer
// waiting past its time: how long it was held), and first_ack_s (from the
// start, or the block, until the block was acknowledged). Each case is one
// run.
//
// Measured 2026-12-16 on an 8-core virtual machine, ext4, this program
// (474e9a2), one run at load 22 and one at load 33 to 47 from other
// builds and tests:
//
//   case                      answer_max_ms  window_wait_max_ms  first_ack_s
//   restart, files            47 - 139       237 - 356           13.0 - 40.4
//   restart, journal lost     63 - 322       183 - 202           10.3 - 30.2
//   step's end after it       4.2 - 5.9      1.9 - 3.0           0.03 - 0.08
//   restart, journal          33 - 100       136 - 192           0.70 - 0.77
//   step's end after it       4.2 - 12       3.0 - 10            0.10
//
// Before, with the first three cases only (a start from the files, one from
// the journal, the step's end after it), against the program before the
// steps' scans and the writers' take-up left the window's thread (895e001):
// this program | that one, idle (load 2 to 6, two runs each) and loaded
// (load 31 to 36, one run each):
//
//   case                 answer_max_ms      window_wait_max_ms   first_ack_s
//   idle:
//   restart, files       21       | 21-22   76-79    | 79-91      3.1-4.7   | 8.7
//   restart, journal     29-33    | 34-47   94-107   | 119-160    0.66      | 0.20-0.66
//   step's end after it  0.8-4.5  | 8040-8390  0.05-4.2 | 8030-8390  0.03-0.06 | 8.0-8.4
//   loaded:
//   restart, files       42       | 30      118      | 84         13.3      | 10.2
//   restart, journal     34       | 34      132      | 96         0.68      | 0.66
//   step's end after it  12       | 8950    8        | 8944       0.09      | 9.1
//
// A step's end after any of these restarts reads no line but its last: the
// restart from the files alone makes the step's scan with the writer's
// take-up, on its worker; the one from the journal where the RAW file is
// read back. Loaded, the files' read-back, below the window's thread, is
// most of a restart from the files; the window's longest wait during the
// restarts themselves is not looked into here.
//
// The analyzer listens on 127.0.71.200, port 5003.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/main_form_build.h"
#include "comm/link_state.h"
#include "core/device_models.h"
#include "fakes/dialog_recorder.h"
#include "fakes/fake_analyzer.h"
#include "form/main_form.h"
#include "form/page_results.h"
#include "form/page_settings.h"
#include "month_files.h"
#include "platform/controls.h"
#include "played_window.h"
#include "run/block_journal.h"
#include "run/result_output.h"
#include "run/result_state.h"
#include "run/writer_resume.h"
#include "run/writer_state.h"
#include "settings/settings.h"
#include "support/loopback_listener.h"
#include "widget_bench_main.h"

namespace {

using namespace playedwindow;

constexpr const char* kAddress = "127.0.71.200";
constexpr int kChannels = 12;
constexpr int kStepLines = 1200000;  // 79 MB

Played played;
// The folder of the second start from the files, and the messages the
// starts show (recorded: a box would wait for a person).
std::unique_ptr<QTemporaryDir> gSecond;
std::unique_ptr<DialogRecorder> dialogs;

bool buffersLoading() {
  for (plat::Memo* m : MF->Results.MemoRw)
    if (m->isLoading()) return true;
  for (plat::Memo* m : MF->Results.MemoCk)
    if (m->isLoading()) return true;
  return false;
}

bool writersTakenUp() {
  for (int ch = 0; ch < kChannels; ++ch)
    if (writerResume[ch] != 0) return false;
  return true;
}

// Record `n` of every channel's step (1-based within it): one a second.
// The step as the device counts it from 0 (the files show it from 1).
std::vector<fakes::RecB> records(uint8_t step, uint32_t n) { return twelveRecords(1, step, 100u * n, 3580000); }

void report(benchmark::State& state, double firstAckMs) {
  const DeviceThread::Figures f = played.device->take();
  state.counters["answers"] = f.answers;
  state.counters["answer_max_ms"] = f.maxMs;
  state.counters["answers_past_200ms"] = f.past200;
  state.counters["window_wait_max_ms"] = played.windowWait->take();
  state.counters["first_ack_s"] = firstAckMs / 1000.0;
}

// The program starts in the work folder (with the folder's stored values
// played in when given) while the device sends record `n` of the step:
// false when the block is not acknowledged and the take-up over in time.
bool startAndTake(benchmark::State& state, std::function<void()> stored, uint32_t n) {
  (void)played.device->take();
  const Clock::time_point began = Clock::now();
  SttngsStoredValues = std::move(stored);
  played.form = createMainForm();
  SttngsStoredValues = nullptr;
  played.form->show();
  (void)played.windowWait->take();  // the window's construction is no wait of its events
  played.form->Settings.CheckBoxQVMAutoConnect->setCheckedState(true);
  const uint16_t block = played.device->sendBlock(records(3, n));
  double ackMs = -1;
  const bool done = serveUntil(
      [&] {
        if (ackMs < 0 && played.device->acknowledged() == block) ackMs = msSince(began);
        return ackMs >= 0 && !runFolderTakeUpUnderWay() && !buffersLoading() && writersTakenUp();
      },
      600000);
  if (!done) {
    state.SkipWithError("the block was not taken or the take-up never ended");
    return false;
  }
  serveFor(3000);
  report(state, ackMs);
  return true;
}

// The stored values of a folder as an older build left it (the settings
// name the files of `folder`, no run identity, no block journal).
std::function<void()> olderBuildIn(const QString& folder) {
  return [folder] {
    MF->Settings.ComboBoxDTp->setItemIndex(5);  // QVMB12
    MF->Settings.Edit_QVM_IP->setText(QString::fromLatin1(kAddress));
    monthfiles::recordIntoMonthFiles(folder);
  };
}

// The identities the take-up gave saved, every record durable: then the
// program ends without its close. False when that never came.
bool crashOnceKept() {
  const bool kept = serveUntil(
      [] {
        for (int ch = 0; ch < kChannels; ++ch)
          if (runIdUnsaved[ch] != 0 || RunId[ch] == 0) return false;
        return !resultStorageBusy() && !settingsSaveUnderWay();
      },
      120000);
  if (kept) played.form.reset();
  return kept;
}

// The step's end: the device sends a record of the next step.
void stepEnd(benchmark::State& state) {
  (void)played.device->take();
  (void)played.windowWait->take();
  const Clock::time_point sent = Clock::now();
  const uint16_t block = played.device->sendBlock(records(4, 1));
  double ackMs = -1;
  const bool ended = serveUntil(
      [&] {
        if (ackMs < 0 && played.device->acknowledged() == block) ackMs = msSince(sent);
        if (ackMs < 0) return false;
        for (int ch = 0; ch < kChannels; ++ch)
          if (!MF->Results.MemoCk[ch]->lastLine().startsWith(QStringLiteral("      1  4"))) return false;
        return true;
      },
      600000);
  if (!ended) return state.SkipWithError("the step did not end");
  serveFor(3000);
  report(state, ackMs);
}

void BM_RestartFromFiles(benchmark::State& state) {
  for (auto _ : state) {
    if (!played.ready) return state.SkipWithError("the files could not be written");
    (void)startAndTake(state, olderBuildIn(played.work->path()), kStepLines + 1);
  }
}
BENCHMARK(BM_RestartFromFiles)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RestartJournalLost(benchmark::State& state) {
  for (auto _ : state) {
    if (!played.form) return state.SkipWithError("no start before");
    if (!crashOnceKept()) return state.SkipWithError("the run's identities were never saved");
    if (!QFile::remove(QString::fromLatin1(kJournalName))) return state.SkipWithError("no journal to remove");
    (void)startAndTake(state, {}, kStepLines + 2);
  }
}
BENCHMARK(BM_RestartJournalLost)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StepEndAfterFilesAlone(benchmark::State& state) {
  for (auto _ : state) {
    if (!played.form) return state.SkipWithError("no start before");
    stepEnd(state);
  }
}
BENCHMARK(BM_StepEndAfterFilesAlone)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RestartFromJournal(benchmark::State& state) {
  for (auto _ : state) {
    if (!played.ready) return state.SkipWithError("the files could not be written");
    // The second folder, first started in as an older build left it.
    played.form.reset();
    QDir::setCurrent(gSecond->path());
    SttngsStoredValues = olderBuildIn(gSecond->path());
    played.form = createMainForm();
    SttngsStoredValues = nullptr;
    played.form->show();
    played.form->Settings.CheckBoxQVMAutoConnect->setCheckedState(true);
    const uint16_t block = played.device->sendBlock(records(3, kStepLines + 1));
    if (!serveUntil([block] { return played.device->acknowledged() == block && writersTakenUp(); }, 600000))
      return state.SkipWithError("the first start in the second folder never took its block");
    if (!crashOnceKept()) return state.SkipWithError("the run's identities were never saved");
    (void)startAndTake(state, {}, kStepLines + 2);
  }
}
BENCHMARK(BM_RestartFromJournal)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StepEndAfterJournal(benchmark::State& state) {
  for (auto _ : state) {
    if (!played.form) return state.SkipWithError("no start before");
    stepEnd(state);
  }
}
BENCHMARK(BM_StepEndAfterJournal)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

bool setUp() {
  played.work = std::make_unique<QTemporaryDir>();
  gSecond = std::make_unique<QTemporaryDir>();
  QDir::setCurrent(played.work->path());
  if (!monthfiles::writeMonthFiles(played.work->path(), kStepLines)) return false;
  // The second folder's files are copies of the first's.
  for (const QString& name : QDir(played.work->path()).entryList(QDir::Files))
    if (!QFile::copy(QDir(played.work->path()).filePath(name), QDir(gSecond->path()).filePath(name))) return false;
  played.windowWait = std::make_unique<WindowWait>();
  played.device = std::make_unique<DeviceThread>(kAddress);
  dialogs = std::make_unique<DialogRecorder>();
  return played.device->listening();
}

}  // namespace

int main(int argc, char** argv) { return runPlayedWindow(argc, argv, played, setUp, "the files could not be written"); }
