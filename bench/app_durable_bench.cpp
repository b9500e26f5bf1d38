// What it costs that a record block's acknowledgement waits until the
// block's lines are on stable storage. Twelve channels of the started
// program (QVMB12) get one record each per block, their RAW files in a
// folder on the working disk (TMPDIR; a tmpfs is refused, as it keeps
// nothing anyway). Every sync can be slowed by a set delay (the platform's
// injected one, before each sync), standing for a network share or a stick.
//
// - BM_PacedAnalyzer/mode/delay_ms: a played analyzer over loopback sends a
//   frame, waits for its answer and 10 ms more, and sends the next: each
//   block's first copy (kept), its second (decoded), and copies until an
//   answer acknowledges it, then the next block, for about 6 s and at least
//   three blocks. mode 0: no syncs at all (the floor); mode 1: the syncs on
//   the window's thread, file after file, before the answer (as the program
//   did before); mode 2: the syncs off the window's thread, each block's
//   files together (the program now). Reported: the answer delay of every
//   frame (median, p99 and max in ms, and each as a ratio to the median of
//   mode 0 when that ran first), blocks acknowledged per second beside one
//   block per sync delay, the syncs run and the disk's cache flushes per
//   block (the flushes count every program's on that disk).
// - BM_InstrumentBlocks/sync/tick: twelve instruments' blocks of one record
//   each, each committed on its own as the TCP instrument links hand them
//   over (tick 0), or all twelve in one commit as the serial instruments'
//   tick does (tick 1), until all twelve are acknowledged, per second; with
//   the syncs (sync 1) and without them (sync 0).
// - BM_TwelveFileSyncs/kind: the machine's floor, a 64-byte line written to
//   each of twelve files and then: kind 0 nothing more; 1 each file's
//   fdatasync in turn; 2 each file's fdatasync in a thread of its own at
//   once (plat::syncTogether, the program's way, its ending seen from the
//   event loop); 3 each file's write-back started and waited for
//   (sync_file_range) and one fdatasync (one flush, but no promise for the
//   other files on a file system that does not order them).
//
// The played analyzer listens on 127.0.0.168, port 5003.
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

#include "app/main_form_build.h"
#include "app/model_switch.h"
#include "comm/link_state.h"
#include "core/channels.h"
#include "core/device_models.h"
#include "editor/step_state.h"
#include "fakes/fake_analyzer.h"
#include "fakes/loopback_server.h"
#include "form/main_form.h"
#include "form/page_settings.h"
#include "platform/controls.h"
#include "platform/file_sync.h"
#include "platform/storage_worker.h"
#include "run/record_writer.h"
#include "run/result_files.h"
#include "run/result_headers.h"
#include "run/result_output.h"
#include "run/result_state.h"
#include "run/writer_state.h"
#include "widget_bench_main.h"

namespace {

constexpr int kItemQVMB12 = 5;  // item of the model list
constexpr qint64 kLostMs = 30000;
constexpr int kFrameGapMs = 10;
constexpr qint64 kRunMs = 6000;

std::unique_ptr<QTemporaryDir> work;
std::unique_ptr<TMF> form;
double gFloorMedianMs = 0;  // the answer's median without syncs, once measured

// The kind of file system the folder is on; empty when it is a tmpfs.
std::string diskKind(const QString& folder) {
  struct statfs fs {};
  if (::statfs(QFile::encodeName(folder).constData(), &fs) != 0) return "unknown";
  if (fs.f_type == TMPFS_MAGIC) return {};
  if (fs.f_type == EXT4_SUPER_MAGIC) return "ext4";
  if (fs.f_type == XFS_SUPER_MAGIC) return "xfs";
  if (fs.f_type == BTRFS_SUPER_MAGIC) return "btrfs";
  return "other";
}

// The cache flushes the disk that holds the folder has completed so far
// (the 16th field of its statistics); -1 where the system does not say.
double diskFlushes(const QString& folder) {
  struct stat st {};
  if (::stat(QFile::encodeName(folder).constData(), &st) != 0) return -1;
  QFile stats(QStringLiteral("/sys/dev/block/%1:%2/stat").arg(major(st.st_dev)).arg(minor(st.st_dev)));
  if (!stats.open(QIODevice::ReadOnly)) return -1;
  const QList<QByteArray> fields = stats.readAll().simplified().split(' ');
  return fields.size() >= 17 ? fields[15].toDouble() : -1;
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

// Twelve channels started afresh, their RAW files (header written and
// synced) in a new folder of the working directory. False, with the
// benchmark skipped, when the folder is on a tmpfs.
bool startChannels(benchmark::State& state, const char* name, QString& folder) {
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
  plat::setStorageInline(false);
  plat::setSyncDelay(0);
}

// Block n: one record of each channel, n seconds into a step that goes on.
QByteArray blockFrame(uint16_t n, uint8_t repeat) {
  std::vector<fakes::RecB> recs;
  for (int ch = 0; ch < kChannels; ++ch) {
    fakes::RecB r;
    r.ch = static_cast<uint8_t>(ch);
    r.cycle = 1;
    r.step = 3;
    r.mode = 10;
    r.time = static_cast<uint32_t>(100 * n);
    r.u = 3600000 + n % 1000 + ch;
    r.i = 1000000;
    r.t = 2500;
    recs.push_back(r);
  }
  return fakes::recordBlockB(kQVMB12, repeat, n, recs);
}

double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  const auto at = static_cast<std::size_t>(std::ceil(p * static_cast<double>(sorted.size()))) - 1;
  return sorted[std::min(at, sorted.size() - 1)];
}

void BM_PacedAnalyzer(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  const int delayMs = static_cast<int>(state.range(1));
  QString folder;
  if (!startChannels(state, "paced", folder)) return;
  setResultSyncs(mode != 0);
  plat::setStorageInline(mode == 1);
  plat::setSyncDelay(delayMs);
  fakes::FakeAnalyzer analyzer(QStringLiteral("127.0.0.168"));
  if (!analyzer.isListening()) return state.SkipWithError("cannot listen");
  MF->Settings.Edit_QVM_IP->setText(QStringLiteral("127.0.0.168"));
  MF->Settings.BQVMConnect->click();
  if (!serveUntil([&] { return analyzer.hasClient(); })) return state.SkipWithError("not linked");
  std::vector<double> delays;
  int blocks = 0;
  uint64_t syncs = 0;
  double flushes = 0;
  qint64 ranMs = 0;
  for (auto _ : state) {
    uint8_t repeat = 0;
    const uint64_t syncsBefore = plat::syncsRun();
    const double flushesBefore = diskFlushes(folder);
    QElapsedTimer run;
    run.start();
    for (uint16_t n = 1; run.elapsed() < kRunMs || blocks < 3; ++n) {
      for (int copy = 1;; ++copy) {
        const int before = analyzer.answerCount();
        QElapsedTimer clock;
        clock.start();
        if (!analyzer.send(blockFrame(n, ++repeat)) || !serveUntil([&] { return analyzer.answerCount() > before; }))
          return state.SkipWithError("an answer was lost");
        delays.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        const QByteArray answer = analyzer.answers().back();
        analyzer.clearAnswers();
        serveFor(kFrameGapMs);
        if (copy > 1 && static_cast<uint16_t>(static_cast<uint8_t>(answer[10]) << 8 | static_cast<uint8_t>(answer[11])) == n)
          break;
      }
      ++blocks;
    }
    ranMs = run.elapsed();
    syncs = plat::syncsRun() - syncsBefore;
    flushes = flushesBefore < 0 ? -1 : diskFlushes(folder) - flushesBefore;
  }
  MF->Settings.BQVMDisconnect->click();
  stopChannels();
  std::sort(delays.begin(), delays.end());
  const double median = percentile(delays, 0.5);
  if (mode == 0 && delayMs == 0) gFloorMedianMs = median;
  state.counters["answer_p50_ms"] = median;
  state.counters["answer_p99_ms"] = percentile(delays, 0.99);
  state.counters["answer_max_ms"] = delays.empty() ? 0 : delays.back();
  if (gFloorMedianMs > 0) {
    state.counters["p50_x_floor"] = median / gFloorMedianMs;
    state.counters["p99_x_floor"] = percentile(delays, 0.99) / gFloorMedianMs;
    state.counters["max_x_floor"] = (delays.empty() ? 0 : delays.back()) / gFloorMedianMs;
  }
  state.counters["blocks_per_s"] = blocks * 1000.0 / static_cast<double>(std::max<qint64>(ranMs, 1));
  if (delayMs > 0) state.counters["one_per_delay_per_s"] = 1000.0 / delayMs;
  state.counters["frames_per_block"] = static_cast<double>(delays.size()) / std::max(blocks, 1);
  state.counters["syncs_per_block"] = static_cast<double>(syncs) / std::max(blocks, 1);
  if (flushes >= 0) state.counters["flushes_per_block"] = flushes / std::max(blocks, 1);
}
BENCHMARK(BM_PacedAnalyzer)
    ->ArgNames({"mode", "delay_ms"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({1, 20})
    ->Args({2, 20})
    ->Args({1, 100})
    ->Args({2, 100})
    ->Args({1, 500})
    ->Args({2, 500})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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
  return runWidgetBenchmarks(
      argc, argv,
      [] {
        work = std::make_unique<QTemporaryDir>();
        QDir::setCurrent(work->path());
        form = createMainForm();
      },
      [] {
        form.reset();
        work.reset();
      });
}
