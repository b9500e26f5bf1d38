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
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "platform/serve_events.h"
#include "platform/storage_worker.h"
#include "run/block_journal.h"
#include "run/result_output.h"
#include "run/result_state.h"
#include "run/writer_state.h"
#include "settings/settings_state.h"
#include "support/held_filesystem.h"
#include "support/mount_namespace.h"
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

// One block: a line of each of twelve channels' RAW files, its record
// handed; true once it is durable.
bool block(const QString& folder) {
  ++gBlock;
  for (int ch = 0; ch < 12; ++ch)
    writeResultLine(ch, ResultFile::Raw, folder + QStringLiteral("/cell%1-00000001.txt").arg(ch + 1),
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

}  // namespace

int main(int argc, char** argv) {
  const QString ownNamespace = enterOwnMountNamespace();  // before any thread
  if (!ownNamespace.isEmpty()) std::fprintf(stderr, "no mount namespace of its own: %s\n", qPrintable(ownNamespace));
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
