// The device and the window's thread at restarts in the middle of a month
// of records, on the plain disk (TMPDIR): the whole window runs with its
// timers, a QVMB12 whose twelve channels record into RAW files of cycle 1,
// each one step of 1,200,000 lines (79 MB; DLV_RESTART_LINES sets another
// count: 200000 gives 13 MB), played by a thread of its own
// (played_window.h), so a window held up shows in its answers however long
// the hold lasts. Five folders hold the same files; the cases run in order,
// one start after the other:
//
// - BM_RestartFromFiles: the program starts in the first folder as an older
//   build left it (the settings name the files, no run identity, no block
//   journal, no record of the cycle): each writer takes up its files from
//   the files alone, through its whole buffers (the cycle's lines gone
//   through). The device sends the step's next records from the start.
//   Measured from the start until the block is acknowledged, the buffers
//   are in, the writers have taken up their files, and 3 s more.
// - BM_RestartJournalLost: the program ends without its close (a crash)
//   once the block journal holds every channel, the settings name the
//   runs' identities and the minute's save has kept each channel's last
//   records; the journal is deleted, and the program starts again: each
//   writer takes up its files from the files alone again, from the files'
//   ends (the start says the journal is lost; the message is recorded, not
//   shown). Measured as above.
// - BM_StepEndAfterFilesAlone: then the device sends records of the next
//   step: each channel's step of 1,200,002 lines ends, its step line and
//   results are written. Measured from the block until it is acknowledged,
//   every channel's CLK buffer ends in the step's line, and 3 s more.
// - BM_RestartJournalLostClockAnew, BM_StepEndClockAnew: the same in the
//   third folder, the device's clock of the step begun anew at 1 s after
//   the first start (the files' step ends at 1,200,000 s).
// - BM_StepEndOtherLastLine: in the fourth folder, whose RAW files end in a
//   line the program did not write, a start as an older build left it (not
//   measured), then the step's end: the scan kept as the lines came does
//   not hold the step, and it is made of the step's lines on a worker.
// - BM_RestartFromJournal: in the second folder, a start as an older build
//   left it (not measured), then a crash once the journal holds every
//   channel, and a start again: each writer goes on from the journal, its
//   buffers read back meanwhile. Measured as the first.
// - BM_StepEndAfterJournal: the step's end after it, measured as above.
// - BM_RestartFromFilesNoRecordLines: the first case in the fifth folder,
//   whose RAW files hold their lines a character wider than the program
//   writes them (as another program or an editor can leave them): no line
//   of them is one the program takes for a record, so what the next record
//   is judged against is the file's column titles.
//
// Reported: answers (the frames answered meanwhile), answer_max_ms (the
// longest a frame waited for its answer), answers_past_200ms,
// window_wait_max_ms (the longest the window's thread kept a 10 ms timer
// waiting past its time: how long it was held), first_ack_s (from the
// start, or the block, until the block was acknowledged) and read_back_s
// (from the start until every buffer was in). Each case is one run.
//
// Measured 2026-12-17 on an 8-core virtual machine, ext4, this program
// against the one before the restart from the files alone went on from
// the files' ends and a step's scan not kept left the window's thread
// (4487a3d), idle (load 2 to 6) and loaded (load 20 to 31 from other
// builds and tests), one run each: this program | that one. The loaded run
// was of this program's state before its read-back left out a step's scan
// no take-up wanted, which the first case then made twice.
//
//   79 MB, idle          answer_max_ms  window_wait_max_ms  first_ack_s   read_back_s
//   restart, files       23 | 86        132 | 224           7.7 | 6.9     5.7 | 5.4
//   restart, journal lost 57 | 50       293 | 242           0.77 | 4.3    5.3 | 3.2
//   step's end after it  0.6 | 0.7      0.1 | 0.0           0.09 | 0.03
//   restart, clock anew  35 | 38        141 | 151           0.69 | 4.2    4.6 | 2.9
//   step's end after it  0.6 | 1.9      1.9 | 0.0           0.09 | 0.03
//   step's end, other line 4.1 | 2.3    0.0 | 0.1           0.60 | 0.10
//   restart, journal     40 | 34        133 | 151           0.69 | 0.69   4.0 | 5.3
//   step's end after it  0.7 | 1.9      0.0 | 0.0           0.06 | 0.04
//   79 MB, loaded
//   restart, files       47 | 64        205 | 260           37.0 | 29.0   35.5 | 27.1
//   restart, journal lost 63 | 109      285 | 448           0.78 | 24.5   35.7 | 23.4
//   step's end after it  5.0 | 4.1      7.7 | 1.2           0.05 | 0.05
//   restart, clock anew  41 | 54        197 | 242           0.72 | 24.4   38.6 | 23.3
//   step's end after it  4.8 | 8.8      0.0 | 2.1           0.01 | 0.02
//   step's end, other line 5.3 | 3.5    5.5 | 0.9           0.61 | 0.10
//   restart, journal     65 | 59        140 | 187           0.70 | 0.72   40.5 | 44.8
//   13 MB, idle
//   restart, files       37 | 42        216 | 264           1.77 | 2.89   1.03 | 2.09
//   restart, journal lost 64 | 40       256 | 139           0.78 | 1.72   1.30 | 1.25
//   restart, clock anew  40 | 47        126 | 131           0.69 | 1.20   2.68 | 0.72
//   13 MB, loaded
//   restart, files       61 | 31        264 | 290           7.95 | 5.39   6.89 | 4.92
//   restart, journal lost 72 | 75       272 | 242           0.80 | 2.33   6.78 | 1.75
//   restart, clock anew  42 | 61        138 | 169           0.70 | 4.26   3.57 | 3.93
//   (the steps' ends at 13 MB as at 79 MB: 0.01 to 0.10 s, 0.60 s with a
//   line the program did not write)
//
// A restart from the files alone whose settings know a record among the
// files' last lines (the minute's save) acknowledges in under a second
// whatever the files' size; the first case, whose settings know none of the
// cycle, goes through the whole buffers as before. Its read-back now makes
// the scan of the step a file ends in (the take-up went on without it),
// which the take-up made after it before. A step's end whose scan was not
// kept waits one copy of its block (the device sends it again 500 ms
// later) for the scan made on a worker; on the window's thread a scan
// took the step's lines (here one: the foreign line splits the step). The
// longest waits of the window's thread during the restarts (0.1 to 0.45 s)
// are as they were.
//
// BM_RestartFromFilesNoRecordLines beside BM_RestartFromFiles, measured
// 2026-12-17 on the same machine loaded by other builds and tests (load 18
// to 30; the last row at 40 to 60), this program | the one before, whose
// judging of each record went back through the buffer's lines on the
// window's thread as far as a line it takes for a record or title (here the
// file's column titles), one run each:
//
//                          window_wait_max_ms  first_ack_s   read_back_s
//   13 MB, its own lines   318 | 294           7.0 | 4.0     6.1 | 3.2
//   13 MB, wider lines     118 | 829           6.7 | 5.0     5.9 | 3.9
//   79 MB, its own lines   340 | 664           25.9 | 19.9   24.3 | 18.7
//   79 MB, wider lines     210 | 5110          18.3 | 22.2   17.2 | 16.0
//   79 MB, wider, loaded   218 | 8973          11.3 | 88.3   10.1 | 77.3
//
// The wider lines now hold the window no longer than the program's own
// lines do: what the next record is judged against comes with the files'
// read-back, found where they are read. The first acknowledgement follows
// the read-back as before (the settings know no record of the cycle, so
// the take-up goes through the whole buffers); its spread is the machine's
// load.
//
// The analyzer listens on 127.0.71.200, port 5003.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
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
#include "run/journal/block_journal.h"
#include "run/restart/writer_resume.h"
#include "run/result_state.h"
#include "run/results/result_output.h"
#include "run/writer_state.h"
#include "settings/settings.h"
#include "support/loopback_listener.h"
#include "widget_bench_main.h"

namespace {

using namespace playedwindow;

constexpr const char* kAddress = "127.0.71.200";
constexpr int kChannels = 12;

// Lines of each RAW file's step: DLV_RESTART_LINES when set (200000 gives
// 13 MB), else 1,200,000 (79 MB).
int stepLines() {
  static const int lines = [] {
    const char* set = std::getenv("DLV_RESTART_LINES");
    const int n = set ? std::atoi(set) : 0;
    return n > 0 ? n : 1200000;
  }();
  return lines;
}

Played played;
// The folders of the later starts (copies of the first's files: the third
// and the fourth take the files alone with the device's clock begun anew and
// with a line the program did not write at the files' ends; the second the
// journal), and the messages the starts show (recorded: a box would wait
// for a person).
std::unique_ptr<QTemporaryDir> gSecond, gThird, gFourth, gFifth;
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

void report(benchmark::State& state, double firstAckMs, double readBackMs = -1) {
  const DeviceThread::Figures f = played.device->take();
  state.counters["answers"] = f.answers;
  state.counters["answer_max_ms"] = f.maxMs;
  state.counters["answers_past_200ms"] = f.past200;
  state.counters["window_wait_max_ms"] = played.windowWait->take();
  state.counters["first_ack_s"] = firstAckMs / 1000.0;
  if (readBackMs >= 0) state.counters["read_back_s"] = readBackMs / 1000.0;
}

// The program starts in the folder (with the folder's stored values played
// in when given) while the device sends record `n` of the step: false when
// the block is not acknowledged and the take-up over in time. Measured
// (`state`) from the start until then and 3 s more: the first
// acknowledgement and the end of the buffers' read-back.
bool startAndTake(benchmark::State* state, const QString& folder, std::function<void()> stored, uint32_t n) {
  played.form.reset();
  QDir::setCurrent(folder);
  (void)played.device->take();
  const Clock::time_point began = Clock::now();
  SttngsStoredValues = std::move(stored);
  played.form = createMainForm();
  SttngsStoredValues = nullptr;
  played.form->show();
  (void)played.windowWait->take();  // the window's construction is no wait of its events
  played.form->Settings.CheckBoxQVMAutoConnect->setCheckedState(true);
  const uint16_t block = played.device->sendBlock(records(3, n));
  double ackMs = -1, readMs = -1;
  const bool done = serveUntil(
      [&] {
        if (ackMs < 0 && played.device->acknowledged() == block) ackMs = msSince(began);
        if (readMs < 0 && !runFolderTakeUpUnderWay() && !buffersLoading()) readMs = msSince(began);
        return ackMs >= 0 && readMs >= 0 && writersTakenUp();
      },
      600000);
  if (!done) {
    if (state) state->SkipWithError("the block was not taken or the take-up never ended");
    return false;
  }
  if (!state) return true;
  serveFor(3000);
  report(*state, ackMs, readMs);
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

// The identities the take-up gave saved, every record durable and its
// lines in their files, then the minute's settings save (the ring of each
// channel's last records): then the program ends without its close. False
// when that never came.
bool crashOnceKept() {
  const auto settled = [] {
    for (int ch = 0; ch < kChannels; ++ch)
      if (runIdUnsaved[ch] != 0 || RunId[ch] == 0) return false;
    return !resultStorageBusy() && !settingsSaveUnderWay();
  };
  bool kept = serveUntil(settled, 120000);
  if (kept) {
    SvSttngs();
    kept = serveUntil(settled, 120000);
  }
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

// A first start in the folder as an older build left it, the device's
// records of the step at `n` s, the program ended without its close once the
// journal holds every channel and the settings name the runs, and the
// journal then deleted: the settings name each run and its last record, and
// no journal is there.
bool journalLostIn(const QString& folder, uint32_t n) {
  if (!startAndTake(nullptr, folder, olderBuildIn(folder), n) || !crashOnceKept()) return false;
  return QFile::remove(QDir(folder).filePath(QString::fromLatin1(kJournalName)));
}

void BM_RestartFromFiles(benchmark::State& state) {
  for (auto _ : state) {
    if (!played.ready) return state.SkipWithError("the files could not be written");
    const QString folder = played.work->path();
    (void)startAndTake(&state, folder, olderBuildIn(folder), stepLines() + 1);
  }
}
BENCHMARK(BM_RestartFromFiles)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RestartJournalLost(benchmark::State& state) {
  for (auto _ : state) {
    if (!played.form) return state.SkipWithError("no start before");
    if (!crashOnceKept()) return state.SkipWithError("the run's identities were never saved");
    if (!QFile::remove(QString::fromLatin1(kJournalName))) return state.SkipWithError("no journal to remove");
    (void)startAndTake(&state, played.work->path(), {}, stepLines() + 2);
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

void BM_RestartJournalLostClockAnew(benchmark::State& state) {
  for (auto _ : state) {
    if (!played.ready) return state.SkipWithError("the files could not be written");
    if (!journalLostIn(gThird->path(), 1)) return state.SkipWithError("the first start in the third folder failed");
    (void)startAndTake(&state, gThird->path(), {}, 2);
  }
}
BENCHMARK(BM_RestartJournalLostClockAnew)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StepEndClockAnew(benchmark::State& state) {
  for (auto _ : state) {
    if (!played.form) return state.SkipWithError("no start before");
    stepEnd(state);
  }
}
BENCHMARK(BM_StepEndClockAnew)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StepEndOtherLastLine(benchmark::State& state) {
  for (auto _ : state) {
    if (!played.ready) return state.SkipWithError("the files could not be written");
    const QString folder = gFourth->path();
    if (!startAndTake(nullptr, folder, olderBuildIn(folder), stepLines() + 1))
      return state.SkipWithError("the start in the fourth folder failed");
    stepEnd(state);
  }
}
BENCHMARK(BM_StepEndOtherLastLine)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RestartFromJournal(benchmark::State& state) {
  for (auto _ : state) {
    if (!played.ready) return state.SkipWithError("the files could not be written");
    // The second folder, first started in as an older build left it.
    const QString folder = gSecond->path();
    if (!startAndTake(nullptr, folder, olderBuildIn(folder), stepLines() + 1))
      return state.SkipWithError("the first start in the second folder never took its block");
    if (!crashOnceKept()) return state.SkipWithError("the run's identities were never saved");
    (void)startAndTake(&state, folder, {}, stepLines() + 2);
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

void BM_RestartFromFilesNoRecordLines(benchmark::State& state) {
  for (auto _ : state) {
    if (!played.ready) return state.SkipWithError("the files could not be written");
    const QString folder = gFifth->path();
    (void)startAndTake(&state, folder, olderBuildIn(folder), stepLines() + 1);
  }
}
BENCHMARK(BM_RestartFromFilesNoRecordLines)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

bool setUp() {
  played.work = std::make_unique<QTemporaryDir>();
  gSecond = std::make_unique<QTemporaryDir>();
  gThird = std::make_unique<QTemporaryDir>();
  gFourth = std::make_unique<QTemporaryDir>();
  gFifth = std::make_unique<QTemporaryDir>();
  QDir::setCurrent(played.work->path());
  if (!monthfiles::writeMonthFiles(played.work->path(), stepLines())) return false;
  // The other folders' files are copies of the first's; the fourth's RAW
  // files end in a line the program did not write; the fifth's RAW files
  // hold their lines a character wider than the program writes them.
  const QDir work(played.work->path());
  for (const QString& name : work.entryList(QDir::Files)) {
    const bool clk = name.endsWith(QStringLiteral("-CLK.txt"));
    for (const auto& other : {gSecond.get(), gThird.get(), gFourth.get(), gFifth.get()})
      if ((clk || other != gFifth.get()) && !QFile::copy(work.filePath(name), QDir(other->path()).filePath(name)))
        return false;
    if (clk) continue;
    QFile raw(QDir(gFourth->path()).filePath(name));
    if (!raw.open(QIODevice::Append) || raw.write("Notes: the cell was turned over at 9:40\r\n") < 0) return false;
    if (!monthfiles::writeRawFile(QDir(gFifth->path()).filePath(name), stepLines(), 1, 1)) return false;
  }
  played.windowWait = std::make_unique<WindowWait>();
  played.device = std::make_unique<DeviceThread>(kAddress);
  dialogs = std::make_unique<DialogRecorder>();
  return played.device->listening();
}

}  // namespace

int main(int argc, char** argv) { return runPlayedWindow(argc, argv, played, setUp, "the files could not be written"); }
