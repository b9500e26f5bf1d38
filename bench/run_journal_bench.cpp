// What the block journal's watch costs a block, and how long its renewal
// takes, on three storages (root's rights: a disk of its own and the tests'
// held file system; a case whose storage cannot be made is skipped):
//  - disk: an ext4 disk of its own (the tests' SyncedOnlyDisk: a loop
//    device), syncs as it takes them;
//  - stick: the held file system over a folder of the machine's disk, every
//    sync 1 s, one at a time, no room set aside (fallocate is not supported,
//    as on a stick's FAT, which writes the room out);
//  - share: the held file system behaving as a user-space share (inode
//    numbers of its own, attributes cached, no fallocate), every call but a
//    sync 5 ms.
// The journal of twelve channels: each block one line of each channel's
// RAW file, one record. First `fill` blocks make the records a restart needs
// (the files are never synced here: 400 blocks, some 3.3 MiB of records,
// as twelve channels at a block a second leave before the files' round at
// half the journal), then blocks one after another:
//  - BM_Block/storage/fill: a block handed until its record is durable
//    (what an acknowledgement waits for), ms each: the write and sync of
//    the record and the read-back of the records a restart needs;
//  - BM_Renewal/storage: the journal written over in place (random bytes
//    over its first record) between two blocks, then a block: from that
//    block handed until its record is durable in the journal made anew
//    (the attack noticed, the new journal written, synced, renamed, its
//    folder synced), ms.
//  - BM_Written/storage: a block until its lines are in their twelve files
//    (its record durable, then each line written after what its file ends
//    in, the file judged first), ms;
//  - BM_Round/storage: a round of the files' syncs after a block (twelve
//    files synced one after another, each judged after its sync), ms.
// The same source builds on the program before the journal was judged by
// what it holds, for the figures against it.
//
// Measured 2026-12-16 on the 8-core virtual machine of app_durable_bench,
// other builds running beside it; ms a block | before (ext4 disk on a loop
// device; the held file system over the machine's disk):
//   storage   no records needed   400 blocks' records (3.3 MiB) needed   renewal
//   disk      1.7 | 8.1             6.8 | 6.0                              3.5 | 2.9
//   stick     1003 | 1005           1008 | 1003                            2007 | 2018
//   share     39 | 44               69 | 44
// The result files judged by what they hold (measured 2026-12-16, load 30
// to 40; ms | before, the program before judging them, two runs each):
//   storage   BM_Written             BM_Round
//   disk      5.8, 4.7 | 8.0, 8.6    53, 52 | 49, 41
//   stick     1007, 1010 | 1009, 1007  12046, 12046 | 12054, 12071
//   share     267, 267 | 202, 207    222, 219 | 89, 82
// On the disk and the stick the look at each file (one read of its last
// bytes, from the page cache) is lost in the noise; on the share it is one
// call of 5 ms a file a block, on the result files' writer, which no
// acknowledgement waits for, and some 11 ms a file a round (a round comes
// every ten minutes or so of twelve channels at a block a second).
// Reading back 3.3 MiB of records costs a block some 5 ms on the disk and
// 25 ms on the share (its reads of up to 1 MiB, 5 ms each, and the path's
// open); on the stick it hides in the sync's second. The renewal takes two
// syncs either way (the new file's and its folder's): the held file system
// takes a sync's second whatever it writes, so the 8 MiB the renewal
// wrote before its sync where no room can be set aside cost nothing here;
// a stick that writes a few MB a second takes that much longer for them.
//
// The read-back compared each record with the checksum a restart checks,
// computed anew a byte a step: most of those 5 ms on the disk. It compares
// a sum of the record's bytes taken eight at a time now (the same bytes
// judged); measured 2026-12-16 on the same machine at load 30 to 45, ms a
// block, now | before, two runs each:
//   storage   no records needed   400 blocks' records (3.3 MiB) needed
//   disk      6.5 8.0 | 7.0 5.7     8.7 7.1 | 12.6 13.8
//   share     42.5 42.3 | 41.7 42.4 76.9 79.3 | 78.2 78.1
// On the share the calls of the reads themselves (5 ms each) stay.
//
// One of twelve channels waiting for room for an hour (BM_Waiting: 3600
// blocks, the journal's carry lowered to 32 KiB so the hour's lines go
// beside the journal, as a weekend's do at 1 MiB), measured 2026-12-17 at
// load 22 to 29:
//   storage   ms a block (mean, slowest)   journal syncs a block   overflow syncs   kept     lines held
//   disk      5.4 to 6.9, 96 to 189         1.0014                  6 (0.0017)       160 KiB  at most 700
//   share     149, 39,500                    1.0014                  6 (0.0017)       164 KiB  at most 784
// The overflow's syncs are one per move (and the new file's folder once):
// none for the healthy channels, so a block keeps its one journal sync. On
// the share the result files' writer (twelve files judged and written a
// block, some 180 ms) falls behind blocks played as fast as the journal
// takes them, and the journal then waits for its room behind that writer
// (the slowest block); at the device's pace of a block a second it keeps
// up, as before. Entries join consecutive lines (one of up to 64 KiB), so
// the overflow holds little more than the lines (160 KiB for 3600 lines of
// 45 bytes; single-line entries took 282 KiB).
// A weekend, computed: 60 hours of one channel at a record a second are
// 216,000 RAW lines of 66 bytes, 14 MiB beside the journal in 14 moves of
// 1 MiB (14 writes and syncs of the overflow, against 216,000 of the
// journal); the program holds at most twice the carry (2 MiB) of them in
// memory and a waiter per block on its way, whatever the wait's length; the
// journal's disk needs those 14 MiB free (the program says so below
// 256 MiB).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "platform/dialogs.h"
#include "platform/serve_events.h"
#include "platform/storage_worker.h"
#include "run/journal/block_journal.h"
#include "run/journal/journal_overflow.h"
#include "run/result_state.h"
#include "run/results/result_output.h"
#include "run/writer_state.h"
#include "settings/settings_state.h"
#include "support/held_filesystem.h"
#include "support/mount_namespace.h"
#include "support/small_filesystem.h"
#include "support/synced_only_disk.h"

namespace {

enum Storage { kDisk, kStick, kShare };

// The storage of one case, made afresh, and the folder the program writes.
struct Rig {
  std::unique_ptr<SyncedOnlyDisk> disk;
  std::unique_ptr<QTemporaryDir> backing;
  std::unique_ptr<HeldFilesystem> held;
  QString folder, why;

  explicit Rig(int storage) {
    if (storage == kDisk) {
      disk = std::make_unique<SyncedOnlyDisk>(QString(), SyncedOnlyDisk::Journal::With, 64 * 1024 * 1024);
      if (!disk->available()) why = disk->whyNot();
      folder = disk->path();
      return;
    }
    backing = std::make_unique<QTemporaryDir>();
    held = std::make_unique<HeldFilesystem>(backing->path());
    if (!held->available()) {
      why = held->whyNot();
      return;
    }
    folder = held->path();
    if (storage == kStick) {
      held->setRoomUnsupported(true);
      held->setSyncDelay(1000);
      held->setSyncsOneAtATime(true);
    } else {
      held->setShareLike(true);
      held->setCallDelay(5);
    }
  }
};

int gBlock = 0;

// One block: a line of each of twelve channels' RAW files (channel 12's
// at `waiting` when named), its record handed; true once it is durable.
bool block(const QString& folder, const QString& waiting = QString()) {
  ++gBlock;
  for (int ch = 0; ch < 12; ++ch)
    writeResultLine(ch, ResultFile::Raw,
                    !waiting.isEmpty() && ch == 11 ? waiting : folder + QStringLiteral("/cell%1-00000001.txt").arg(ch + 1),
                    QStringLiteral("%1%2  4CCC %3 3.6543 1.0000 25.0").arg(1, 7).arg(4, 3).arg(gBlock, 9));
  const uint64_t seq = recordResultLines();
  return plat::serveEventsUntil([seq] { return journalDurableSeq() >= seq; }, 120000);
}

// Twelve channels' runs in the folder, and `fill` blocks (at least one) of
// records a restart needs: written without their syncs but the first's (as
// many blocks on a stick would take as many seconds). False when one was
// not made durable.
bool begin(const QString& folder, int64_t fill) {
  ResetResultState();
  ResetWriterState();
  WrkDir = folder;
  for (int ch = 0; ch < 12; ++ch) RunId[ch] = newRunId();
  gBlock = 0;
  bool ok = block(folder);
  setResultSyncs(false);
  for (int64_t k = 1; ok && k < fill; ++k) ok = block(folder);
  setResultSyncs(true);
  return ok;
}

// The case's storage and its runs begun; else the case skipped, saying why.
bool begun(benchmark::State& state, const Rig& rig, int64_t fill) {
  if (!rig.why.isEmpty()) {
    state.SkipWithError(qPrintable(rig.why));
    return false;
  }
  if (!begin(rig.folder, fill)) {
    state.SkipWithError("a block was not made durable");
    return false;
  }
  return true;
}

void end() {
  (void)awaitResultStorage(60000);
  ResetResultState();
  ResetWriterState();
  WrkDir.clear();
}

void BM_Block(benchmark::State& state) {
  Rig rig(static_cast<int>(state.range(0)));
  if (!begun(state, rig, state.range(1))) return;
  QElapsedTimer took;
  for (auto _ : state) {
    took.start();
    if (!block(rig.folder)) state.SkipWithError("a block was not made durable");
    state.SetIterationTime(static_cast<double>(took.nsecsElapsed()) / 1e9);
  }
  end();
}
BENCHMARK(BM_Block)
    ->ArgNames({"storage", "fill"})
    ->Args({kDisk, 0})
    ->Args({kDisk, 400})
    ->Args({kStick, 0})
    ->Args({kStick, 400})
    ->Args({kShare, 0})
    ->Args({kShare, 400})
    ->Iterations(12)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_Renewal(benchmark::State& state) {
  Rig rig(static_cast<int>(state.range(0)));
  if (!begun(state, rig, 100)) return;
  const QString journal = rig.folder + u'/' + QString::fromLatin1(kJournalName);
  QElapsedTimer took;
  for (auto _ : state) {
    (void)block(rig.folder);
    // Random bytes over the first pages in place, as another program writes them.
    QByteArray noise(64 * 1024, '\0');
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    QFile f(journal);
    if (!f.open(QIODevice::ReadWrite) || f.write(noise) != noise.size()) state.SkipWithError("the journal could not be written over");
    f.close();
    took.start();
    if (!block(rig.folder)) state.SkipWithError("a block was not made durable");
    state.SetIterationTime(static_cast<double>(took.nsecsElapsed()) / 1e9);
  }
  end();
}
BENCHMARK(BM_Renewal)
    ->ArgName("storage")
    ->Arg(kDisk)
    ->Arg(kStick)
    ->Iterations(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A block until its lines are in their files: its record made durable,
// then each of the twelve lines written after what its file ends in (each
// file looked at first: its size and the bytes written last), ms.
void BM_Written(benchmark::State& state) {
  Rig rig(static_cast<int>(state.range(0)));
  if (!begun(state, rig, 1)) return;
  QElapsedTimer took;
  for (auto _ : state) {
    took.start();
    if (!block(rig.folder) || !plat::serveEventsUntil([] { return resultRecordsSettled(); }, 120000))
      state.SkipWithError("a block's lines were not written");
    state.SetIterationTime(static_cast<double>(took.nsecsElapsed()) / 1e9);
  }
  end();
}
BENCHMARK(BM_Written)
    ->ArgName("storage")
    ->Arg(kDisk)
    ->Arg(kStick)
    ->Arg(kShare)
    ->Iterations(12)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A round of the files' syncs after a block: the twelve files synced one
// after another (and each looked at after its sync, from its path), ms.
void BM_Round(benchmark::State& state) {
  Rig rig(static_cast<int>(state.range(0)));
  if (!begun(state, rig, 1)) return;
  QElapsedTimer took;
  for (auto _ : state) {
    if (!block(rig.folder) || !plat::serveEventsUntil([] { return resultRecordsSettled(); }, 120000))
      state.SkipWithError("a block's lines were not written");
    took.start();
    syncResultFiles();
    if (!plat::serveEventsUntil([] { return !resultStorageBusy(); }, 120000)) state.SkipWithError("the round did not end");
    state.SetIterationTime(static_cast<double>(took.nsecsElapsed()) / 1e9);
  }
  end();
}
BENCHMARK(BM_Round)
    ->ArgName("storage")
    ->Arg(kDisk)
    ->Arg(kStick)
    ->Arg(kShare)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One of the twelve channels waiting for room (its stick full) for an hour at a block
// a second, time-scaled: 3600 blocks played as fast as each is made
// durable, the journal's carry lowered to 32 KiB so that the hour's 230 KiB
// of waiting lines go beside the journal in seven moves, as a weekend's
// 14 MiB do in fourteen of 1 MiB. Per block: its ms until durable (what its
// acknowledgement waits for; the longest of them too), the journal's syncs,
// the overflow's syncs (each move syncs its file; the first a new file's
// folder as well); the bytes kept beside the journal, and the most lines of
// the waiting file the program held in memory meanwhile.
void BM_Waiting(benchmark::State& state) {
  Rig rig(static_cast<int>(state.range(0)));
  if (!begun(state, rig, 1)) return;
  // Channel 12's RAW file on a stick of its own, full.
  SmallFilesystem stick(1024 * 1024);
  if (!stick.available() || !stick.fill(0)) {
    state.SkipWithError(qPrintable(QStringLiteral("no full stick: ") + stick.whyNot()));
    return;
  }
  const QString waiting = stick.file(QStringLiteral("cell12-00000001.txt"));
  carryBytesMax = 32 * 1024;
  const uint64_t records0 = journalLastSeq(), overflow0 = overflowSyncCount();
  const int64_t blocks = state.range(1);
  double slowestMs = 0, totalMs = 0;
  std::size_t heldMax = 0;
  int64_t kept = 0;
  QElapsedTimer took;
  for (auto _ : state) {
    for (int64_t k = 0; k < blocks; ++k) {
      took.start();
      if (!block(rig.folder, waiting)) {
        state.SkipWithError("a block was not made durable");
        break;
      }
      const double ms = static_cast<double>(took.nsecsElapsed()) / 1e6;
      slowestMs = std::max(slowestMs, ms);
      totalMs += ms;
      const ResultFileState& f = resultFiles[waiting];
      heldMax = std::max(heldMax, f.pieces.size());
      kept = std::max(kept, f.overflow.active() ? f.overflow.end : 0);
    }
    state.SetIterationTime(totalMs / 1e3);
  }
  const double n = static_cast<double>(blocks);
  state.counters["ms_per_block"] = totalMs / n;
  state.counters["ms_slowest"] = slowestMs;
  state.counters["journal_syncs_per_block"] = static_cast<double>(journalLastSeq() - records0) / n;
  state.counters["overflow_syncs"] = static_cast<double>(overflowSyncCount() - overflow0);
  state.counters["overflow_syncs_per_block"] = static_cast<double>(overflowSyncCount() - overflow0) / n;
  state.counters["kept_kib"] = static_cast<double>(kept) / 1024;
  state.counters["held_lines_max"] = static_cast<double>(heldMax);
  carryBytesMax = 0;
  end();
}
BENCHMARK(BM_Waiting)
    ->ArgNames({"storage", "blocks"})
    ->Args({kDisk, 3600})
    ->Args({kShare, 3600})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The program's messages (a file that waits, the journal's disk short of
// room), which no one answers here: printed, each once.
class PrintedMessages : public plat::DialogHost {
 public:
  plat::MsgResult message(const QString& text, const QString&, plat::MsgButtons, plat::MsgIcon) override {
    if (!seen_.contains(text)) std::fprintf(stderr, "message: %s\n", qPrintable(text));
    seen_ << text;
    return plat::MsgResult::Ok;
  }
  std::optional<QString> fileDialog(const plat::FileDialogRequest&) override { return std::nullopt; }
  std::optional<plat::Colour> colourDialog(plat::Colour) override { return std::nullopt; }

 private:
  QStringList seen_;
};

}  // namespace

int main(int argc, char** argv) {
  const QString ownNamespace = enterOwnMountNamespace();  // before any thread
  if (!ownNamespace.isEmpty()) std::fprintf(stderr, "no mount namespace of its own: %s\n", qPrintable(ownNamespace));
  QCoreApplication app(argc, argv);
  PrintedMessages messages;
  plat::setDialogHost(&messages);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
