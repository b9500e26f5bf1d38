// What it costs that an acknowledged record block is on stable storage
// before its acknowledgement goes out: the block's lines are synced at the
// end of the block (commitResultLines), on the GUI thread. Twelve channels
// of the started program (QVMB12) get one record each per block, their RAW
// files in a folder on the working disk (TMPDIR; a tmpfs is refused, as it
// keeps nothing anyway). Each figure with the syncs (sync:1) beside the same
// run without them (sync:0, the syncs alone left out):
// - BM_Blocks: blocks decoded and written per second, the frames handed to
//   the decoder directly;
// - BM_InstrumentBlocks: twelve instruments' blocks of one record each,
//   each block committed on its own (the instruments' links), per second;
// - BM_BlockAnswer: the answer delay, from a block's frame sent by a played
//   analyzer over loopback to the PC's answer that acknowledges it (mean
//   per answer, and the slowest of the run as "slowest_ms");
// - BM_WriteSyncBaseline: the floor of the machine, one 64-byte line
//   written to each of twelve files with write(2), then (sync:1) each
//   file's write-back started and each file's fdatasync;
//   BM_WriteSyncEachBaseline: each file written and synced in turn, the
//   floor of the instruments' blocks.
//
// The played analyzer listens on 127.0.0.168, port 5003.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <linux/magic.h>
#include <memory>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

#include "app/main_form_build.h"
#include "app/model_switch.h"
#include "comm/analyzer_decode.h"
#include "comm/link_state.h"
#include "core/channels.h"
#include "core/device_models.h"
#include "editor/step_state.h"
#include "fakes/fake_analyzer.h"
#include "fakes/loopback_server.h"
#include "form/main_form.h"
#include "form/page_settings.h"
#include "platform/controls.h"
#include "run/result_files.h"
#include "run/result_headers.h"
#include "run/result_output.h"
#include "run/record_writer.h"
#include "run/result_state.h"
#include "run/writer_state.h"
#include "widget_bench_main.h"

namespace {

constexpr int kItemQVMB12 = 5;  // item of the model list
constexpr qint64 kLostMs = 5000;

std::unique_ptr<QTemporaryDir> work;
std::unique_ptr<TMF> form;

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

// Twelve channels started afresh, their RAW files (header written) in a new
// folder of the working directory. False, with the benchmark skipped, when
// the folder is on a tmpfs.
bool startChannels(benchmark::State& state, const char* name) {
  MF->Settings.ComboBoxDTp->setItemIndex(kItemQVMB12);
  ApplyDvcTp(0);
  MF->PageControl->setCurrentIndex(TMF::kPgSettings);  // no chart work on the way
  const QString folder = QDir::current().filePath(QString::fromLatin1(name));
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
  (void)commitResultLines();
  return true;
}

void stopChannels() {
  (void)commitResultLines();
  closeResultFiles();
  for (int ch = 0; ch < kChannels; ++ch) RwFlPth[ch].clear();
  setResultSyncs(true);
}

// Block n: one record of each channel, n seconds into a step that goes on.
QByteArray blockFrame(uint16_t n, uint8_t repeat, int64_t k) {
  std::vector<fakes::RecB> recs;
  for (int ch = 0; ch < kChannels; ++ch) {
    fakes::RecB r;
    r.ch = static_cast<uint8_t>(ch);
    r.cycle = 1;
    r.step = 3;
    r.mode = 10;
    r.time = static_cast<uint32_t>(100 * k);
    r.u = 3600000 + static_cast<int32_t>(k % 1000) + ch;
    r.i = 1000000;
    r.t = 2500;
    recs.push_back(r);
  }
  return fakes::recordBlockB(kQVMB12, repeat, n, recs);
}

std::span<const uint8_t> bytes(const QByteArray& a) {
  return {reinterpret_cast<const uint8_t*>(a.constData()), static_cast<std::size_t>(a.size())};
}

void BM_Blocks(benchmark::State& state) {
  if (!startChannels(state, "blocks")) return;
  setResultSyncs(state.range(0) != 0);
  int64_t k = 0;
  uint8_t repeat = 0;
  for (auto _ : state) {
    ++k;
    const auto n = static_cast<uint16_t>(k);
    // The analyzer's first copy is only kept; the second is decoded.
    (void)DcdQvmRecB(bytes(blockFrame(n, ++repeat, k)));
    if (!DcdQvmRecB(bytes(blockFrame(n, ++repeat, k)))) {
      state.SkipWithError("the block was not decoded");
      break;
    }
    if (AnlzKpPktNm != n) {
      state.SkipWithError("the block was not acknowledged");
      break;
    }
    // The event loop runs between the frames of a link.
    QCoreApplication::processEvents();
  }
  stopChannels();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Blocks)->ArgName("sync")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The instruments' case. One iteration: a block of one record from each of
// twelve instruments, each inside its own RecordBlockAck, committed on its
// own as a TCP instrument link hands it over (range(1) 0), or all twelve
// inside one RecordCommitGroup, synced together at its end, as the serial
// instruments' tick hands them over (range(1) 1).
void BM_InstrumentBlocks(benchmark::State& state) {
  if (!startChannels(state, "instruments")) return;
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
        const RecordBlockAck ack;
        SvSmplRecT(static_cast<uint8_t>(ch), 1, 3, 25.0, 1.0, 3.6 + 0.001 * static_cast<double>(k % 1000), 0.0,
                   static_cast<double>(k), 10);
      }
    }
    if (KpPktNm[kChannels - 1] != static_cast<uint16_t>(k)) {
      state.SkipWithError("the block was not acknowledged");
      break;
    }
    QCoreApplication::processEvents();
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

// Runs the event loop until done() holds; false when kLostMs passed first.
bool serveUntil(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > kLostMs) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

void BM_BlockAnswer(benchmark::State& state) {
  if (!startChannels(state, "answers")) return;
  setResultSyncs(state.range(0) != 0);
  fakes::FakeAnalyzer analyzer(QStringLiteral("127.0.0.168"));
  if (!analyzer.isListening()) return state.SkipWithError("cannot listen");
  MF->Settings.Edit_QVM_IP->setText(QStringLiteral("127.0.0.168"));
  MF->Settings.BQVMConnect->click();
  if (!fakes::waitUntil([&] { return analyzer.hasClient(); })) return state.SkipWithError("not linked");
  int64_t k = 0;
  uint8_t repeat = 0;
  qint64 slowestNs = 0;
  const auto exchange = [&](const QByteArray& frame) {
    const int before = analyzer.answerCount();
    return analyzer.send(frame) && serveUntil([&] { return analyzer.answerCount() > before; });
  };
  for (auto _ : state) {
    ++k;
    const auto n = static_cast<uint16_t>(k);
    if (!exchange(blockFrame(n, ++repeat, k))) {
      state.SkipWithError("an answer was lost");
      break;
    }
    // Timed: the copy that is decoded, written, synced and acknowledged.
    QElapsedTimer clock;
    clock.start();
    const bool answered = exchange(blockFrame(n, ++repeat, k));
    const qint64 ns = clock.nsecsElapsed();
    if (!answered) {
      state.SkipWithError("an answer was lost");
      break;
    }
    const QByteArray answer = analyzer.answers().back();
    if (static_cast<uint16_t>(static_cast<uint8_t>(answer[10]) << 8 | static_cast<uint8_t>(answer[11])) != n) {
      state.SkipWithError("the block was not acknowledged");
      break;
    }
    analyzer.clearAnswers();
    state.SetIterationTime(static_cast<double>(ns) / 1e9);
    slowestNs = std::max(slowestNs, ns);
  }
  MF->Settings.BQVMDisconnect->click();
  stopChannels();
  state.counters["slowest_ms"] = static_cast<double>(slowestNs) / 1e6;
}
BENCHMARK(BM_BlockAnswer)->ArgName("sync")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

void writeSyncBaseline(benchmark::State& state, bool sync, bool eachInTurn) {
  const QString folder = QDir::current().filePath(QStringLiteral("baseline"));
  QDir().mkpath(folder);
  const std::string kind = diskKind(folder);
  if (kind.empty()) return state.SkipWithError("the working folder is on a tmpfs: set TMPDIR to a folder on a disk");
  state.SetLabel(kind);
  std::array<int, kChannels> fds{};
  for (int ch = 0; ch < kChannels; ++ch)
    fds[static_cast<size_t>(ch)] = ::open(QFile::encodeName(folder + QStringLiteral("/plain%1.txt").arg(ch)).constData(),
                                          O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  const QByteArray line = QByteArray(62, 'x') + "\r\n";
  for (auto _ : state) {
    if (eachInTurn) {
      for (int fd : fds) {
        benchmark::DoNotOptimize(::write(fd, line.constData(), static_cast<size_t>(line.size())));
        benchmark::DoNotOptimize(::fdatasync(fd));
      }
      continue;
    }
    for (int fd : fds) benchmark::DoNotOptimize(::write(fd, line.constData(), static_cast<size_t>(line.size())));
    if (!sync) continue;
    for (int fd : fds) (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    for (int fd : fds) benchmark::DoNotOptimize(::fdatasync(fd));
  }
  for (int fd : fds) ::close(fd);
  state.SetItemsProcessed(state.iterations());
}

void BM_WriteSyncBaseline(benchmark::State& state) { writeSyncBaseline(state, state.range(0) != 0, false); }
BENCHMARK(BM_WriteSyncBaseline)->ArgName("sync")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The instruments' floor: each file written and synced in turn.
void BM_WriteSyncEachBaseline(benchmark::State& state) { writeSyncBaseline(state, true, true); }
BENCHMARK(BM_WriteSyncEachBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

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
