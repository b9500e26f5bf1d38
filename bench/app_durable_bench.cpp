// What it costs that a record block's acknowledgement waits until what the
// block wrote is on stable storage, measured on the record path as the
// program runs it, on storage whose syncs are slow and taken one at a time
// (a USB stick or an SD card takes its syncs in one queue). The program's
// folder (its settings, its journal, the result files) is on an ext4 disk of
// its own (the tests' SyncedOnlyDisk, 64 MiB on a loop device, mounted in
// the benchmark's own mount namespace: root's rights), so the disk's
// statistics count the program's flushes and writes alone. Where that disk
// cannot be made the folder is on the working disk (TMPDIR; a tmpfs is
// refused, as it keeps nothing anyway) and the label says "shared": the
// statistics count every program's there.
//
// - BM_FromTheConnect/delay_ms/queue: first, the rig the cases below use
//   made with every sync slow from the start (100 ms, one at a time): the
//   link, the twelve channels' Starts and the device's blocks as they come;
//   over the first 40 s of the device's clock (its link made at once):
//     acknowledged_in_40s  the blocks acknowledged (the device makes about
//                          one a second once its first channel runs);
//     started_after_ms     when the twelfth channel ran;
//     ack_gap_max_ms, kept_at_end  as below.
//   Measured 2026-12-16 (the machine below at load 30 to 45): 39, 39, 39 and
//   38 blocks, the twelve started after 11.3 to 12.3 s, the longest gap 1.0
//   to 1.1 s; the same with the records read back through a sum of their
//   bytes instead of their checksum (block_journal.cpp): 39 and 39.
// - BM_PlayedDevice/delay_ms/queue: the window linked to the played analyzer
//   (tests/fakes/played_analyzer.h) paced as a device: twelve channels
//   started through "Tasks" and "Start" (a Charge CC step that runs for the
//   whole benchmark, a CLK file each), each making a record every second,
//   which the analyzer keeps until the program acknowledges them and sends
//   in blocks of up to 46 records (each block twice at once, then every
//   half second until acknowledged; a status frame every 100 ms between
//   them, each frame after the answer to the one before). One run of the
//   window for all cases, in this order: delay_ms -1, no syncs at all (the
//   floor); delay_ms 0 queue 0, the syncs as the disk takes them (several
//   at once); then every sync taken one at a time (queue 1), each first
//   waiting delay_ms (plat::setSyncsOneAtATime, plat::setSyncDelay): 0, 20,
//   100, 500, 1000. Each case serves 5 s to settle, then measures for 62 s
//   (20 s for the floor). The files' background sync comes when the
//   journal's needed records take half its room (some ten minutes of twelve
//   channels at a block a second) or 15 minutes after the one before, and at
//   the close. DLV_BENCH_SECONDS=N measures each case with syncs for N s
//   instead (the floor keeps its 20 s): a run of minutes, as a device that
//   runs for hours meets it (the played charge reaches its end 20 minutes
//   after the rig's start, so every case of one rig fits in some 18 minutes,
//   or it measures a device with nothing to send), e.g. one case for five
//   minutes:
//     DLV_BENCH_SECONDS=300 build/bench/app_durable_bench
//       --benchmark_filter='BM_PlayedDevice/delay_ms:1000/queue:1/'
//   (one command line). Reported:
//     blocks_per_s, records_per_s  acknowledged; made_per_s the records the
//                                  device made meanwhile (12 a second);
//     one_per_sync_per_s           one block per sync delay, beside them;
//     kept_at_start, kept_at_end, kept_max  records the device kept
//                                  unacknowledged (a device that is kept
//                                  up with keeps about one second's; the
//                                  most, looked at every 100 ms);
//     ack_gap_max_ms               the longest time the device saw between
//                                  one acknowledgement and the next (from
//                                  the last before the case; a gap still
//                                  open at its end counted as far as it
//                                  went): how long it waited, at the most,
//                                  with its records unacknowledged;
//     records_per_block, syncs_per_block (plat::syncsRun: the journal's,
//                                  the result files' and their folders');
//     result_syncs                 (results apart) the syncs the result
//                                  files' own storage took: a files' round
//                                  shows as two dozen;
//     flushes_per_block            the disk's cache flushes (its 16th
//                                  statistic);
//     disk_kib_per_block           KiB the disk wrote (its file system's
//                                  journal included);
//     flushes_per_hour, disk_mib_per_hour  the same at one block a second;
//     answer_p50_ms, answer_p99_ms, answer_max_ms  how long each frame
//                                  waited for its answer, and each as a
//                                  ratio to the floor's median (x_floor).
// - BM_SettingsSave/delay_ms/queue: on the same rig after BM_PlayedDevice's
//   cases (or alone, the rig made for it), the syncs as the disk takes them
//   (0, 0) or one at a time at 0, 20, 100 and 500 ms: after 5 s to settle,
//   the minute's save four times, each as the 60 s timer (TimerSv) fires:
//   its count started again and its handler run; each once the one before
//   is written (settingsSaveWaiting and settingsWriting both over), then 1 s
//   more. Measured from the first call to the last tail's end:
//     save_ms_p50, save_ms_max     from the handler's call until the save
//                                  is written;
//     call_ms_max                  the handler's own time on the window's
//                                  thread;
//     tick_late_p99_ms, tick_late_max_ms  how late the form's 10 ms tick
//                                  (PllTmr, seen by wrapping its handler)
//                                  came after the one before: the window's
//                                  thread held by something else;
//     stalls_past_1s               the tick later than the device's 1 s
//                                  resend bound: each is a frame a device
//                                  pacing itself would send again;
//     answers, answer_p50_ms, answer_p99_ms, answer_max_ms  the analyzer's
//                                  frames and how long each waited for its
//                                  answer; answers_past_1s those past the
//                                  bound, with the frames left unanswered
//                                  for 3 s (unanswered). The played analyzer
//                                  runs on the window's thread: it sends no
//                                  frame while the thread is held, so a
//                                  hold shows in the ticks, seldom here.
// - BM_PlayedDeviceResultsApart/delay_ms/queue: BM_PlayedDevice with the
//   start-up folder (the settings, the journal) on the program's disk, which
//   takes its syncs as it does, and the result files alone on storage of
//   their own whose syncs wait delay_ms each, one at a time (a stick): the
//   tests' held file system (FUSE, root's rights) over a folder of that
//   disk, so the disk's statistics count both. 500 and 1000 ms, after
//   BM_SettingsSave, on a rig of its own (twelve channels started anew with
//   their files there). DLV_BENCH_SECONDS as above; a case of ten minutes
//   or more meets the files' sync round at half the journal.
// - BM_InstrumentBlocks/sync/tick: twelve instruments' blocks of one record
//   each, each committed on its own as the TCP instrument links hand them
//   over (tick 0), or all twelve in one commit as the serial instruments'
//   tick does (tick 1), until all twelve are acknowledged, per second; with
//   the syncs (sync 1) and without them (sync 0).
// - BM_TwelveFileSyncs/kind: the machine's floor, a 64-byte line written to
//   each of twelve files and then: kind 0 nothing more; 1 each file's
//   fdatasync in turn; 2 the same on a storage worker, its end seen from
//   the event loop; 3 each file's write-back started and waited for
//   (sync_file_range) and one fdatasync (one flush, but no promise for the
//   other files on a file system that does not order them).
//
// Measured 2026-12-15 on an 8-core AMD EPYC virtual machine (2.1 GHz, other
// builds running beside it), kernel 6.18, the disk of its own a loop device
// over a virtio disk. Each figure: this program | the program before the
// block journal became the write-ahead log (commit 9572e29: every file a
// block wrote and the journal synced per block, side by side), built with
// the same paced device and one-at-a-time syncs added to it. The device
// makes 12 records a second; ms: how long a frame waited for its answer.
//
//   syncs          blocks/s    records/s   kept max  syncs/block flushes/block KiB/block ms p50 p99 max
//   none (floor)   1.00 | 1.00 12.0 | 12.0  12 | 12    0 | 0    0.40 | 0.40   4 | 4   .09 .65 5.0 | .07 1.34 2.9
//   as ext4 takes  1.00 | 1.00 12.0 | 12.0  12 | 12  1.8 | 13   2.69 | 3.94  46 | 83  .08 .46 0.6 | .09 1.33 4.2
//   one at a time:
//     0 ms         1.00 | 1.00 12.0 | 12.0  12 | 12  1.2 | 13   2.35 | 14.3  43 | 85  .08 .39 0.8 | .10 1.25 3.8
//     20 ms        1.00 | 1.00 12.0 | 12.0  12 | 12  1.2 | 13   2.35 | 14.3  43 | 85  .09 .47 4.4 | .09 1.11 4.6
//     100 ms       1.00 | 0.63 12.0 | 12.2  12 | 48  1.4 | 12.8 2.55 | 14.4  46 | 94  .08 .43 0.8 | .09 1.09 1.5
//     500 ms       0.90 | 0.15 12.0 | 6.3   48 | 424 1.4 | 13.1 2.80 | 15.7  49 | 156 .10 .59 0.7 | .10 1.00 1.4
//
// At 500 ms a sync, one at a time, every second's records are acknowledged
// as they come (the device kept 12 at the start and the end of the minute);
// the program before fell behind by 5.7 records a second (72 kept at the
// start, 424 at the end). Blocks of more than one second's records (0.90
// blocks a second) and the 48 records kept at most come from the files'
// background sync: its 12 syncs, one file after another, held the
// journal's for up to 4 s. At one block a second on ext4 as it takes the
// syncs: 9,700 flushes and 162 MiB an hour (before: 14,200 and 292 MiB).
// The journal file's room is taken at its making (fallocate), so each of
// its syncs also commits the file system's journal until the file has been
// written round once (8 MiB); measured with a journal written round (8 MiB
// of zeros before the start), 0 ms one at a time: 2.05 flushes and 38 KiB a
// block (7,400 flushes and 133 MiB an hour).
//
// The settings save, measured 2026-12-15 on the same machine (other builds
// running beside it): this program | the program before the save moved off
// the window's thread (commit 9572e29: the journal's save record, both
// settings files and their folder written and synced on the window's
// thread, five syncs, each taken through the same injected delay and queue
// for this measurement). ms; the answers' p99 is their max (41 to 69
// frames a case, 118 | 241 at 500 ms).
//
//   syncs          save p50      save max      call      tick late p99 max   answer p50 max    stalls
//   as ext4 takes  29 | 58       45 | 78       3.0 | 78  1.8 2.5 | 9.1 69    .09 1.6 | .10 9.6   0 | 0
//   one at a time:
//     0 ms         31 | 54       48 | 66       3.1 | 66  3.9 6.1 | 13 64     .08 .80 | .10 1.1   0 | 0
//     20 ms        76 | 180      195 | 307     5.2 | 307 1.8 3.5 | 6.4 298   .09 .48 | .12 1.6   0 | 0
//     100 ms       229 | 1171    347 | 1280    2.2 | .05 1.2 1.6 | 18 543    .08 .79 | .12 26    0 | 0
//     500 ms       1970 | 8335   2067 | 8370   .06 | .05 1.7 22 | 4.3 2667  .10 .81 | .12 2.4   0 | 4
//
// No answer passed the 1 s bound in either (the analyzer waits with the
// window, above). The window's thread is never held by this program's save:
// its handler forms the lines (2-5 ms) and the rest runs on the storage
// worker; three runs more at 100 and 500 ms gave ticks at most 1.8-8.4 ms
// late (22 ms the once above), and the whole benchmark's run, the saves
// after BM_PlayedDevice's cases on a quieter machine, 3.8-8.5 ms (save p50
// 18, 19, 68, 237 and 1742 ms down the table). The program before held it
// for the whole save, 64-78 ms with no delay, 0.3 s at 20 ms, 0.54 s at 100 ms and
// 2.67 s at 500 ms, once each save (four stalls past the bound in four
// saves); while a commit was under way it put its save off (the call's
// .05 ms) until none was, within 10 s, and then held the thread. At 500 ms
// this program's save waits for the records under way to settle, then its
// two file syncs: 1.9-2.1 s, and up to 6.1 s when the files' minute sync
// (twelve syncs) is in the queue before it. These figures were taken
// while the folder syncs after the renames still bypassed the injected
// delay; they go through it now, and each adds one delay to the save's
// time, off the window's thread. This program run again so (the same day,
// a quieter machine), save p50 | max, tick late p99 max, stalls:
//   as ext4 takes 14 | 15, 1.0 3.6, 0; one at a time 0 ms 14 | 15, 1.0 1.8,
//   0; 20 ms 95 | 101, 1.0 2.8, 0; 100 ms 418 | 518, 2.2 7.0, 0; 500 ms
//   3798 | 4499, 1.0 3.3, 0 (no answer past 1 s, none left unanswered).
// And BM_PlayedDevice at 500 ms once the single queue took its syncs in
// the order they came (before, a worker syncing file after file could take
// it again ahead of the journal's waiting sync): 0.98 blocks and 12.0
// records a second, 36 records kept at most, 1.26 syncs, 2.51 flushes and
// 53 KiB a block, answers .09 .52 2.4 ms.
//
// The played analyzer listens on 127.0.7.1, port 5003.
//
// Measured again with five minutes a case (twelve channels, a record each a
// second, a block a second, ext4 on a disk of its own, the syncs taken one at
// a time): 1.08 syncs, 2.2 device flushes and 45 KiB written per block, about
// 7,800 flushes and 157 MiB an hour (the program before, which synced the
// files every minute and waited for the lines' writes: 1.45 to 1.64 syncs,
// 2.8 to 3.1 flushes and 49 to 61 KiB). The device is kept up with at 100 and
// 500 ms per sync (1.00 blocks a second, the longest wait between
// acknowledgements 1.1 and 1.2 s; over ten minutes at 500 ms, a round of the
// files' syncs included, 0.997 blocks a second and at most 1.5 s). At 1 s per
// sync 0.73 blocks a second carry the device's 12 records a second (its
// memory stays at two blocks' worth; the longest wait 2.1 s).
//
// The top README's advice for slow storage rests on BM_PlayedDevice and
// BM_PlayedDeviceResultsApart at 1,000 ms a sync (twelve channels, 12 and 17
// minutes, the latter through the files' background syncs, 8 cores at load 20
// to 45): with the whole working folder on that storage 0.67 to 0.76 blocks a
// second acknowledged of the device's one (its memory fills and it waits up
// to 3.1 s); with only the result files there 1.00, the longest wait 2.7 s.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <linux/magic.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

#include "app/charge_task.h"
#include "app/main_form_build.h"
#include "app/model_switch.h"
#include "comm/link_state.h"
#include "core/channels.h"
#include "editor/editor.h"
#include "editor/step_state.h"
#include "fakes/played_analyzer.h"
#include "form/main_form.h"
#include "form/page_settings.h"
#include "form/page_tasks.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/file_sync.h"
#include "platform/guard.h"
#include "platform/storage_worker.h"
#include "platform/timer.h"
#include "run/record_writer.h"
#include "run/result_files.h"
#include "run/result_state.h"
#include "run/results/result_headers.h"
#include "run/results/result_output.h"
#include "run/writer_state.h"
#include "settings/settings_state.h"
#include "support/held_filesystem.h"
#include "support/mount_namespace.h"
#include "support/small_filesystem.h"
#include "support/synced_only_disk.h"
#include "widget_bench_main.h"

namespace {

constexpr int kItemQVMB12 = 5;  // item of the model list
constexpr qint64 kLostMs = 30000;
constexpr qint64 kSettleMs = 5000;
constexpr qint64 kMeasureMs = 62000;  // each played case with syncs, unless DLV_BENCH_SECONDS says
constexpr qint64 kFloorMs = 20000;

// How long each played case with syncs measures: DLV_BENCH_SECONDS when it
// holds a whole number of seconds above 0, else kMeasureMs.
qint64 measureMs() {
  bool ok = false;
  const int seconds = qEnvironmentVariableIntValue("DLV_BENCH_SECONDS", &ok);
  return ok && seconds > 0 ? static_cast<qint64>(seconds) * 1000 : kMeasureMs;
}

constexpr qint64 kDiskBytes = 64LL << 20;

std::unique_ptr<SyncedOnlyDisk> disk;  // the program's own disk, when it could be made
std::unique_ptr<QTemporaryDir> work;   // else its folder on the working disk
// The result files' storage of their own (a stick), for the cases that keep
// only them there: made at the first such case.
std::unique_ptr<HeldFilesystem> stick;
// The last channel's result files' file system of their own, which fills
// up (BM_PlayedDeviceChannelFull): made for its rig.
std::unique_ptr<SmallFilesystem> lastFolder;
std::unique_ptr<TMF> form;
double gFloorMedianMs = 0;  // the answer's median without syncs, once measured

// The kind of file system the folder is on, and "shared" when the disk is
// not the program's own; empty when it is a tmpfs.
std::string diskKind(const QString& folder) {
  struct statfs fs {};
  if (::statfs(QFile::encodeName(folder).constData(), &fs) != 0) return "unknown";
  const std::string shared = disk ? "" : ", shared";
  if (fs.f_type == TMPFS_MAGIC) return {};
  if (fs.f_type == EXT4_SUPER_MAGIC) return "ext4" + shared;
  if (fs.f_type == XFS_SUPER_MAGIC) return "xfs" + shared;
  if (fs.f_type == BTRFS_SUPER_MAGIC) return "btrfs" + shared;
  return "other" + shared;
}

// A statistic of the disk that holds the folder (field, from 0, of its
// stat file: 6 sectors written, 15 cache flushes completed); -1 where the
// system does not say.
double diskStat(const QString& folder, int field) {
  struct stat st {};
  if (::stat(QFile::encodeName(folder).constData(), &st) != 0) return -1;
  QFile stats(QStringLiteral("/sys/dev/block/%1:%2/stat").arg(major(st.st_dev)).arg(minor(st.st_dev)));
  if (!stats.open(QIODevice::ReadOnly)) return -1;
  const QList<QByteArray> fields = stats.readAll().simplified().split(' ');
  return fields.size() > field ? fields[field].toDouble() : -1;
}
double diskFlushes(const QString& folder) { return diskStat(folder, 15); }
double diskBytesWritten(const QString& folder) {
  const double sectors = diskStat(folder, 6);
  return sectors < 0 ? -1 : sectors * 512;
}

// Runs the event loop until done() holds; false when boundMs passed first.
bool serveUntil(const std::function<bool()>& done, qint64 boundMs = kLostMs) {
  QElapsedTimer clock;
  clock.start();
  QTimer look;  // wakes the loop to ask again
  look.start(1);
  while (!done()) {
    if (clock.elapsed() > boundMs) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

void serveFor(qint64 ms) { (void)serveUntil([] { return false; }, ms); }

// The longest time between consecutive acknowledgements: from `from` (the
// one before the measurement) through `times` to `to` (the gap still open
// at the end counts as far as it went).
double longestGapMs(double from, const std::vector<double>& times, double to) {
  double longest = 0, last = from;
  for (const double t : times) {
    longest = std::max(longest, t - last);
    last = t;
  }
  return std::max(longest, to - last);
}

double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  const auto at = static_cast<std::size_t>(std::ceil(p * static_cast<double>(sorted.size()))) - 1;
  return sorted[std::min(at, sorted.size() - 1)];
}

// Answers the window's questions Yes and its file dialogs with the queued
// paths; a message is printed (none should come).
class ScriptedDialogs : public plat::DialogHost {
 public:
  ScriptedDialogs() { plat::setDialogHost(this); }
  ~ScriptedDialogs() override { plat::setDialogHost(nullptr); }
  std::vector<QString> files;  // the last first

  plat::MsgResult message(const QString& text, const QString&, plat::MsgButtons buttons, plat::MsgIcon) override {
    if (buttons != plat::MsgButtons::Ok) return plat::MsgResult::Yes;
    std::fprintf(stderr, "message: %s\n", qPrintable(text.section(u'\n', 0, 0)));
    return plat::MsgResult::Ok;
  }
  std::optional<QString> fileDialog(const plat::FileDialogRequest&) override {
    if (files.empty()) return std::nullopt;
    QString f = files.back();
    files.pop_back();
    return f;
  }
  std::optional<plat::Colour> colourDialog(plat::Colour) override { return std::nullopt; }
};

// The window linked to the played analyzer, twelve channels running; their
// result files in the program's folder, or (resultsApart) on the stick; the
// last channel's (lastApart) on a small file system of their own.
struct PlayedRig {
  std::unique_ptr<ScriptedDialogs> dialogs = std::make_unique<ScriptedDialogs>();
  std::unique_ptr<fakes::PlayedAnalyzer> player;
  bool resultsApart = false;
  bool lastApart = false;
  QString folder;
  std::string kind;
  QString failure;  // why the rig could not be set up
};
std::unique_ptr<PlayedRig> gRig;
void endPlayedRig();

PlayedRig& playedRig(bool resultsApart, bool lastApart = false) {
  if (gRig && (gRig->resultsApart != resultsApart || gRig->lastApart != lastApart)) endPlayedRig();
  if (gRig) return *gRig;
  gRig = std::make_unique<PlayedRig>();
  PlayedRig& rig = *gRig;
  rig.resultsApart = resultsApart;
  rig.lastApart = lastApart;
  rig.kind = diskKind(QDir::currentPath());
  if (rig.kind.empty()) {
    rig.failure = QStringLiteral("the working folder is on a tmpfs: set TMPDIR to a folder on a disk");
    return rig;
  }
  if (resultsApart) {
    if (!stick) {
      const QString backing = QDir::current().filePath(QStringLiteral("stick"));
      QDir().mkpath(backing);
      stick = std::make_unique<HeldFilesystem>(backing);
    }
    if (!stick->available()) {
      rig.failure = QStringLiteral("no storage of the result files' own: ") + stick->whyNot();
      return rig;
    }
    rig.folder = stick->file(QStringLiteral("played"));
    rig.kind += ", results apart";
  } else {
    rig.folder = QDir::current().filePath(QStringLiteral("played"));
  }
  QDir().mkpath(rig.folder);
  if (lastApart) {
    lastFolder = std::make_unique<SmallFilesystem>(4 * 1024 * 1024);
    if (!lastFolder->available()) {
      rig.failure = QStringLiteral("no file system of the last channel's own: ") + lastFolder->whyNot();
      return rig;
    }
    rig.kind += ", channel 12 apart";
  }
  rig.player = std::make_unique<fakes::PlayedAnalyzer>(QStringLiteral("127.0.7.1"));
  if (!rig.player->isListening()) {
    rig.failure = QStringLiteral("cannot listen at 127.0.7.1: ") + rig.player->errorString();
    return rig;
  }
  MF->Settings.ComboBoxDTp->setItemIndex(kItemQVMB12);
  ApplyDvcTp(0);
  MF->Settings.Edit_QVM_IP->setText(QStringLiteral("127.0.7.1"));
  MF->Settings.BQVMConnect->click();
  if (!serveUntil([] { return AnlzLnk == 1 && ChSt[0] == 1; })) {
    rig.failure = QStringLiteral("the window did not link to the played analyzer");
    return rig;
  }
  TasksPage& t = MF->Tasks;
  for (int ch = 0; ch < kChannels; ++ch) {
    t.RadioBCh[static_cast<size_t>(ch)]->setCheckedState(true);
    typeChargeTask();
    // 0.05 A: the played voltage rises 0.5 mV a second, 20 minutes to 4.2 V.
    t.StpRow[3].StpRowV1->setText(QStringLiteral("0.05"));
    // A test is set and started only while the device keeps no records:
    // between the acknowledgement of the running channels' block and their
    // next records.
    const QString folder = lastApart && ch == kChannels - 1 ? lastFolder->path() : rig.folder;
    rig.dialogs->files = {folder + QStringLiteral("/cell%1.txt").arg(ch + 1)};
    if (!serveUntil([&t, &rig, ch, folder] {
          VldtChTsk();
          if (!RwFlPth[ch].startsWith(folder + u'/') && t.B_ChRstsFile->enabled()) {
            t.B_ChRstsFile->click();
            VldtChTsk();
          }
          return t.BStart->enabled();
        })) {
      rig.failure = QStringLiteral("channel %1: \"Start\" is not enabled").arg(ch + 1);
      return rig;
    }
    t.BStart->click();
    // The device runs the channel, and the program knows (its start request ends).
    if (!serveUntil([&rig, ch] {
          return rig.player->channelState(ch) != fakes::PlayedAnalyzer::kIdle &&
                 PrgSndCnt[static_cast<size_t>(ch)] == 0;
        })) {
      rig.failure = QStringLiteral("channel %1 did not start").arg(ch + 1);
      return rig;
    }
  }
  MF->PageControl->setCurrentIndex(TMF::kPgSettings);  // no chart work on the way
  return rig;
}

// The slow syncs a case asks for: on every storage, or (resultsApart) on the
// stick alone, the program's folder taking its syncs as its disk does.
void slowSyncs(bool resultsApart, bool oneQueue, int delayMs) {
  plat::setSyncsOneAtATime(resultsApart ? false : oneQueue);
  plat::setSyncDelay(resultsApart ? 0 : delayMs);
  if (stick && stick->available()) {
    stick->setSyncsOneAtATime(resultsApart && oneQueue);
    stick->setSyncDelay(resultsApart ? delayMs : 0);
  }
}

// The played rig for a case, its syncs set as the case asks, once it has
// served kSettleMs so; null, the case skipped, when the rig could not be
// set up.
PlayedRig* settledRig(benchmark::State& state, bool syncs, bool oneQueue, int delayMs, bool resultsApart = false,
                      bool lastApart = false) {
  PlayedRig& rig = playedRig(resultsApart, lastApart);
  if (!rig.failure.isEmpty()) {
    const std::string why = rig.failure.toStdString();
    state.SkipWithError(why.c_str());
    return nullptr;
  }
  state.SetLabel(rig.kind);
  setResultSyncs(syncs);
  slowSyncs(resultsApart, oneQueue, delayMs);
  serveFor(kSettleMs);
  return &rig;
}

void playedCase(benchmark::State& state, bool resultsApart) {
  const int delayMs = static_cast<int>(state.range(0));
  const bool oneQueue = state.range(1) != 0;
  PlayedRig* const settled = settledRig(state, delayMs >= 0, oneQueue, delayMs, resultsApart);
  if (!settled) return;
  PlayedRig& rig = *settled;
  fakes::PlayedAnalyzer& player = *rig.player;
  (void)player.takeAnswerDelays();
  const std::vector<double> acksBefore = player.takeAcknowledgementTimes();
  const double ackFrom = acksBefore.empty() ? player.clockMs() : acksBefore.back();
  const uint64_t blocks0 = player.blocksAcknowledged(), records0 = player.recordsAcknowledged();
  const size_t kept0 = player.keptRecords();
  const uint64_t syncs0 = plat::syncsRun();
  const uint64_t stickSyncs0 = resultsApart ? stick->syncsDone() : 0;
  const double flushes0 = diskFlushes(QDir::currentPath()), disk0 = diskBytesWritten(QDir::currentPath());
  double seconds = 0;
  size_t keptMax = kept0;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] { keptMax = std::max(keptMax, player.keptRecords()); });
  look.start(100);
  for (auto _ : state) {
    QElapsedTimer run;
    run.start();
    serveFor(delayMs < 0 ? kFloorMs : measureMs());
    seconds = static_cast<double>(run.nsecsElapsed()) / 1e9;
  }
  look.stop();
  const double ackGapMs = longestGapMs(ackFrom, player.takeAcknowledgementTimes(), player.clockMs());
  const double blocks = static_cast<double>(player.blocksAcknowledged() - blocks0);
  const double records = static_cast<double>(player.recordsAcknowledged() - records0);
  const size_t kept = player.keptRecords();
  const double made = records + static_cast<double>(kept) - static_cast<double>(kept0);
  const double perBlock = 1.0 / std::max(blocks, 1.0);
  const double flushes = flushes0 < 0 ? -1 : diskFlushes(QDir::currentPath()) - flushes0;
  const double disk = disk0 < 0 ? -1 : diskBytesWritten(QDir::currentPath()) - disk0;
  std::vector<double> delays = player.takeAnswerDelays();
  std::sort(delays.begin(), delays.end());
  setResultSyncs(true);
  slowSyncs(false, false, 0);

  state.counters["blocks_per_s"] = blocks / seconds;
  state.counters["records_per_s"] = records / seconds;
  state.counters["made_per_s"] = made / seconds;
  if (delayMs > 0) state.counters["one_per_sync_per_s"] = 1000.0 / delayMs;
  state.counters["kept_at_start"] = static_cast<double>(kept0);
  state.counters["kept_at_end"] = static_cast<double>(kept);
  state.counters["kept_max"] = static_cast<double>(std::max(keptMax, kept));
  state.counters["ack_gap_max_ms"] = ackGapMs;
  state.counters["records_per_block"] = records * perBlock;
  state.counters["syncs_per_block"] = static_cast<double>(plat::syncsRun() - syncs0) * perBlock;
  if (resultsApart) state.counters["result_syncs"] = static_cast<double>(stick->syncsDone() - stickSyncs0);
  if (flushes >= 0) {
    state.counters["flushes_per_block"] = flushes * perBlock;
    state.counters["flushes_per_hour"] = flushes * perBlock * 3600;
  }
  if (disk >= 0) {
    state.counters["disk_kib_per_block"] = disk * perBlock / 1024;
    state.counters["disk_mib_per_hour"] = disk * perBlock * 3600 / (1 << 20);
  }
  const double median = percentile(delays, 0.5);
  if (delayMs < 0) gFloorMedianMs = median;
  state.counters["answer_p50_ms"] = median;
  state.counters["answer_p99_ms"] = percentile(delays, 0.99);
  state.counters["answer_max_ms"] = delays.empty() ? 0 : delays.back();
  if (gFloorMedianMs > 0) {
    state.counters["p50_x_floor"] = median / gFloorMedianMs;
    state.counters["p99_x_floor"] = percentile(delays, 0.99) / gFloorMedianMs;
    state.counters["max_x_floor"] = (delays.empty() ? 0 : delays.back()) / gFloorMedianMs;
  }
}
void BM_PlayedDevice(benchmark::State& state) { playedCase(state, false); }
void BM_PlayedDeviceResultsApart(benchmark::State& state) { playedCase(state, true); }

// The played rig's cases: the syncs as the disk takes them, then one at a
// time after each delay up to maxDelayMs; each case runs once, timed by the
// clock.
void syncCases(benchmark::internal::Benchmark* b, int maxDelayMs) {
  b->ArgNames({"delay_ms", "queue"})->Args({0, 0});
  for (const int delayMs : {0, 20, 100, 500, 1000})
    if (delayMs <= maxDelayMs) b->Args({delayMs, 1});
  b->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
}

// The rig made with every sync slow from the connect on (the start-up
// folder and the result files on that storage): the link, the twelve
// channels' Starts, and the device's blocks as they come; measured over the
// first kFirstMs of the player's clock (its connect).
constexpr double kFirstMs = 40000;
void BM_FromTheConnect(benchmark::State& state) {
  const int delayMs = static_cast<int>(state.range(0));
  endPlayedRig();
  slowSyncs(false, state.range(1) != 0, delayMs);
  for (auto _ : state) {
    PlayedRig& rig = playedRig(false);
    if (!rig.failure.isEmpty()) {
      slowSyncs(false, false, 0);
      const std::string why = rig.failure.toStdString();
      return state.SkipWithError(why.c_str());
    }
    state.SetLabel(rig.kind);
    fakes::PlayedAnalyzer& player = *rig.player;
    const double startedMs = player.clockMs();
    (void)serveUntil([&player] { return player.clockMs() > kFirstMs + 1000; }, static_cast<qint64>(kFirstMs) * 2);
    const std::vector<double> acks = player.takeAcknowledgementTimes();
    state.counters["started_after_ms"] = startedMs;
    state.counters["acknowledged_in_40s"] =
        static_cast<double>(std::count_if(acks.begin(), acks.end(), [](double t) { return t <= kFirstMs; }));
    state.counters["ack_gap_max_ms"] = longestGapMs(acks.empty() ? 0 : acks.front(), acks, kFirstMs);
    state.counters["kept_at_end"] = static_cast<double>(player.keptRecords());
  }
  slowSyncs(false, false, 0);
}
// First: the rig the other cases use is made here.
BENCHMARK(BM_FromTheConnect)->ArgNames({"delay_ms", "queue"})->Args({100, 1})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The floor first: no syncs at all; then up to a sync a second.
BENCHMARK(BM_PlayedDevice)->Args({-1, 0})->Apply([](benchmark::internal::Benchmark* b) { syncCases(b, 1000); });

// The timed save on the played rig: the 60 s timer's count started again and
// its handler run, as if it had just fired, kSaves times, each once the one
// before is written. Measured from the first call to kSaveTailMs after the
// last save was written: the analyzer's answers, the form's 10 ms tick
// (PllTmr, observed by wrapping its handler) and each save's duration.
constexpr int kSaves = 4;
constexpr qint64 kSaveTailMs = 1000;
constexpr double kResendBoundMs = 1000;  // the device sends the frame again after it
constexpr double kTickMs = 10;

// The save the handler started has been written (or given up).
bool settingsSaveWritten() { return !settingsSaveWaiting && !settingsWriting; }

void BM_SettingsSave(benchmark::State& state) {
  const int delayMs = static_cast<int>(state.range(0));
  const bool oneQueue = state.range(1) != 0;
  PlayedRig* const settled = settledRig(state, true, oneQueue, delayMs);
  if (!settled) return;
  fakes::PlayedAnalyzer& player = *settled->player;
  if (!serveUntil(settingsSaveWritten)) {
    plat::setSyncsOneAtATime(false);
    plat::setSyncDelay(0);
    return state.SkipWithError("a save asked before the case was not written");
  }

  QElapsedTimer clock;
  clock.start();
  std::vector<qint64> ticks;  // ns on clock
  const std::function<void()> tick = MF->PllTmr->onTimer;
  MF->PllTmr->onTimer = [&ticks, &clock, tick] {
    ticks.push_back(clock.nsecsElapsed());
    if (tick) tick();
  };
  std::vector<double> saveMs, callMs;
  (void)player.takeAnswerDelays();
  const uint64_t lost0 = player.framesUnanswered();
  qint64 from = 0;
  bool written = true;
  for (auto _ : state) {
    from = clock.nsecsElapsed();
    for (int i = 0; i < kSaves && written; ++i) {
      const qint64 called = clock.nsecsElapsed();
      MF->TimerSv->setEnabled(false);  // its count starts again, as after a timeout
      MF->TimerSv->setEnabled(true);
      plat::runEventHandler("TimerSv", MF->TimerSv->onTimer);
      callMs.push_back(static_cast<double>(clock.nsecsElapsed() - called) / 1e6);
      written = serveUntil(settingsSaveWritten);
      saveMs.push_back(static_cast<double>(clock.nsecsElapsed() - called) / 1e6);
      serveFor(kSaveTailMs);
    }
  }
  const qint64 to = clock.nsecsElapsed();
  MF->PllTmr->onTimer = tick;
  std::vector<double> delays = player.takeAnswerDelays();
  const auto lost = static_cast<double>(player.framesUnanswered() - lost0);
  plat::setSyncsOneAtATime(false);
  plat::setSyncDelay(0);
  if (!written) return state.SkipWithError("a save was not written");

  std::sort(delays.begin(), delays.end());
  std::vector<double> late;  // how late each tick came after the one before (or the first call)
  qint64 last = from;
  for (const qint64 t : ticks) {
    if (t < from) continue;
    late.push_back(std::max(0.0, static_cast<double>(t - last) / 1e6 - kTickMs));
    last = t;
  }
  late.push_back(std::max(0.0, static_cast<double>(to - last) / 1e6 - kTickMs));
  std::sort(late.begin(), late.end());
  std::sort(saveMs.begin(), saveMs.end());
  const auto past = static_cast<double>(delays.end() - std::upper_bound(delays.begin(), delays.end(), kResendBoundMs));

  state.counters["save_ms_p50"] = percentile(saveMs, 0.5);
  state.counters["save_ms_max"] = saveMs.back();
  state.counters["call_ms_max"] = *std::max_element(callMs.begin(), callMs.end());
  state.counters["answers"] = static_cast<double>(delays.size());
  state.counters["answer_p50_ms"] = percentile(delays, 0.5);
  state.counters["answer_p99_ms"] = percentile(delays, 0.99);
  state.counters["answer_max_ms"] = delays.empty() ? 0 : delays.back();
  state.counters["answers_past_1s"] = past + lost;
  state.counters["unanswered"] = lost;
  state.counters["tick_late_p99_ms"] = percentile(late, 0.99);
  state.counters["tick_late_max_ms"] = late.back();
  state.counters["stalls_past_1s"] =
      static_cast<double>(late.end() - std::upper_bound(late.begin(), late.end(), kResendBoundMs - kTickMs));
}
BENCHMARK(BM_SettingsSave)->Apply([](benchmark::internal::Benchmark* b) { syncCases(b, 500); });

// The start-up folder (settings, journal) on the program's disk, the result
// files alone on a stick that takes its syncs one at a time: after the
// cases above, a rig of its own.
BENCHMARK(BM_PlayedDeviceResultsApart)
    ->ArgNames({"delay_ms", "queue"})
    ->Args({500, 1})
    ->Args({1000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The lines of the result files that wait for them (their write or sync
// failed): what the journal carries for them.
double waitingKib() {
  double bytes = 0;
  for (const ResultFileState& f : resultFiles)
    if (f.failing && !f.pieces.empty()) bytes += static_cast<double>(f.size - f.pieces.front().offset);
  return bytes / 1024;
}

// The played device with channel 12's result files on a file system of
// their own that fills up once the case has settled, for fullMs (15 minutes
// unless DLV_BENCH_SECONDS says) at a block a second, the other eleven
// channels' files on the program's disk; then room is made.
qint64 fullMs() {
  bool ok = false;
  const int seconds = qEnvironmentVariableIntValue("DLV_BENCH_SECONDS", &ok);
  return ok && seconds > 0 ? static_cast<qint64>(seconds) * 1000 : 15 * 60 * 1000;
}
void BM_PlayedDeviceChannelFull(benchmark::State& state) {
  PlayedRig* const settled = settledRig(state, true, false, 0, false, true);
  if (!settled) return;
  fakes::PlayedAnalyzer& player = *settled->player;
  constexpr int kLast = kChannels - 1;
  (void)player.takeAnswerDelays();
  const std::vector<double> acksBefore = player.takeAcknowledgementTimes();
  const double ackFrom = acksBefore.empty() ? player.clockMs() : acksBefore.back();
  const uint64_t blocks0 = player.blocksAcknowledged(), records0 = player.recordsAcknowledged();
  size_t keptMax = player.keptRecords();
  double carriedMax = 0;
  bool waited = false;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    keptMax = std::max(keptMax, player.keptRecords());
    carriedMax = std::max(carriedMax, waitingKib());
    waited = waited || resultLinesHeld(kLast);
  });
  look.start(100);
  if (!lastFolder->fill(0)) {
    state.SkipWithError("the last channel's file system could not be filled");
    return;
  }
  double seconds = 0;
  for (auto _ : state) {
    QElapsedTimer run;
    run.start();
    serveFor(fullMs());
    seconds = static_cast<double>(run.nsecsElapsed()) / 1e9;
  }
  look.stop();
  const double ackGapMs = longestGapMs(ackFrom, player.takeAcknowledgementTimes(), player.clockMs());
  const size_t kept = player.keptRecords();
  const double carried = waitingKib();
  const double blocks = static_cast<double>(player.blocksAcknowledged() - blocks0);
  const double records = static_cast<double>(player.recordsAcknowledged() - records0);
  // Room again: how long until its lines are in its files.
  lastFolder->release();
  QElapsedTimer catchUp;
  catchUp.start();
  const bool caughtUp = serveUntil([] { return !resultLinesHeld(kLast); });
  state.counters["blocks_per_s"] = blocks / seconds;
  state.counters["records_per_s"] = records / seconds;
  state.counters["ack_gap_max_ms"] = ackGapMs;
  state.counters["kept_max"] = static_cast<double>(std::max(keptMax, kept));
  state.counters["kept_at_end"] = static_cast<double>(kept);
  state.counters["kept_s_max"] = static_cast<double>(std::max(keptMax, kept)) / kChannels;
  state.counters["carried_kib_max"] = carriedMax;
  state.counters["carried_kib_at_end"] = carried;
  state.counters["waited"] = waited ? 1 : 0;
  state.counters["catch_up_s"] = caughtUp ? static_cast<double>(catchUp.elapsed()) / 1000 : -1;
}
// Alone (its rig of its own), one case of 15 minutes.
BENCHMARK(BM_PlayedDeviceChannelFull)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The played run's end: the link closed, the analyzer gone, its channels'
// runs left as they are (the next benchmark sets up its own).
void endPlayedRig() {
  if (!gRig) return;
  MF->Settings.BQVMDisconnect->click();
  if (lastFolder) lastFolder->release();
  (void)awaitResultStorage(kLostMs);
  gRig.reset();
}

// Twelve channels started afresh, their RAW files (header written and
// synced) in a new folder of the working directory. False, with the
// benchmark skipped, when the folder is on a tmpfs.
bool startChannels(benchmark::State& state, const char* name, QString& folder) {
  endPlayedRig();
  MF->Settings.ComboBoxDTp->setItemIndex(kItemQVMB12);
  ApplyDvcTp(0);
  MF->PageControl->setCurrentIndex(TMF::kPgSettings);  // no chart work on the way
  folder = QDir::current().filePath(QString::fromLatin1(name));
  QDir(folder).removeRecursively();
  QDir().mkpath(folder);
  const std::string kind = diskKind(folder);
  if (kind.empty()) {
    state.SkipWithError("the working folder is on a tmpfs: set TMPDIR to a folder on a disk");
    return false;
  }
  state.SetLabel(kind);
  for (int ch = 0; ch < kChannels; ++ch) {
    ClearWriterChannel(ch);
    StpMd[ch][3] = 1;
    RwSvOn[ch] = 1;
    RwFlPth[ch] = folder + QStringLiteral("/cell%1.txt").arg(ch + 1);
    RwFlNmSt(ch);
    OpnRwFlT(static_cast<uint8_t>(ch));
  }
  return awaitResultStorage(kLostMs);
}

void stopChannels() {
  (void)awaitResultStorage(kLostMs);
  closeResultFiles();
  for (int ch = 0; ch < kChannels; ++ch) RwFlPth[ch].clear();
  setResultSyncs(true);
}
void BM_InstrumentBlocks(benchmark::State& state) {
  QString folder;
  if (!startChannels(state, "instruments", folder)) return;
  setResultSyncs(state.range(0) != 0);
  const bool oneTick = state.range(1) != 0;
  int64_t k = 0;
  for (auto _ : state) {
    ++k;
    {
      std::optional<RecordCommitGroup> tick;
      if (oneTick) tick.emplace();
      for (int ch = 0; ch < kChannels; ++ch) {
        RecBlkNm[ch] = static_cast<uint16_t>(k);
        const RecordBlockAck ack(static_cast<uint16_t>(1u << ch));
        SvSmplRecT(static_cast<uint8_t>(ch), 1, 3, 25.0, 1.0, 3.6 + 0.001 * static_cast<double>(k % 1000), 0.0,
                   static_cast<double>(k), 10);
      }
    }
    if (!serveUntil([k] { return KpPktNm[kChannels - 1] == static_cast<uint16_t>(k) && KpPktNm[0] == static_cast<uint16_t>(k); })) {
      state.SkipWithError("the blocks were not acknowledged");
      break;
    }
  }
  stopChannels();
  state.SetItemsProcessed(state.iterations() * kChannels);
}
BENCHMARK(BM_InstrumentBlocks)
    ->ArgNames({"sync", "tick"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

void BM_TwelveFileSyncs(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const QString folder = QDir::current().filePath(QStringLiteral("baseline"));
  QDir().mkpath(folder);
  const std::string fsKind = diskKind(folder);
  if (fsKind.empty()) return state.SkipWithError("the working folder is on a tmpfs: set TMPDIR to a folder on a disk");
  state.SetLabel(fsKind);
  std::array<int, kChannels> fds{};
  for (int ch = 0; ch < kChannels; ++ch)
    fds[static_cast<size_t>(ch)] = ::open(QFile::encodeName(folder + QStringLiteral("/plain%1.txt").arg(ch)).constData(),
                                          O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  const QByteArray line = QByteArray(62, 'x') + "\r\n";
  const double flushesBefore = diskFlushes(folder);
  for (auto _ : state) {
    for (int fd : fds) benchmark::DoNotOptimize(::write(fd, line.constData(), static_cast<size_t>(line.size())));
    switch (kind) {
      case 1:
        for (int fd : fds) benchmark::DoNotOptimize(::fdatasync(fd));
        break;
      case 2: {
        static plat::StorageWorker* const worker = new plat::StorageWorker("bench-syncs");
        auto targets = std::make_shared<std::vector<plat::SyncTarget>>();
        for (int fd : fds) targets->push_back(plat::SyncTarget::ofDescriptor(fd));
        bool done = false;
        worker->post([targets] { for (const plat::SyncTarget& t : *targets) (void)t.sync(); }, [&done] { done = true; });
        if (!serveUntil([&done] { return done; })) return state.SkipWithError("the syncs did not end");
        break;
      }
      case 3:
        for (int fd : fds)
          benchmark::DoNotOptimize(
              ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER));
        benchmark::DoNotOptimize(::fdatasync(fds[0]));
        break;
      default:
        break;
    }
  }
  const double flushesAfter = diskFlushes(folder);
  for (int fd : fds) ::close(fd);
  if (flushesBefore >= 0)
    state.counters["flushes_per_iteration"] = (flushesAfter - flushesBefore) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TwelveFileSyncs)->ArgName("kind")->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  const QString ownNamespace = enterOwnMountNamespace();  // before any thread
  return runWidgetBenchmarks(
      argc, argv,
      [&ownNamespace] {
        disk = std::make_unique<SyncedOnlyDisk>(QString(), SyncedOnlyDisk::Journal::With, kDiskBytes);
        if (!ownNamespace.isEmpty() || !disk->available()) {
          std::fprintf(stderr, "no disk of its own (%s): the disk's statistics count every program's\n",
                       qPrintable(ownNamespace.isEmpty() ? disk->whyNot() : ownNamespace));
          disk.reset();
          work = std::make_unique<QTemporaryDir>();
        }
        QDir::setCurrent(disk ? disk->path() : work->path());
        form = createMainForm();
      },
      [] {
        endPlayedRig();
        form.reset();
        QDir::setCurrent(QDir::rootPath());
        stick.reset();
        lastFolder.reset();
        work.reset();
        disk.reset();
      });
}
