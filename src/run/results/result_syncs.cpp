// The syncs of the result files: rounds of every file that needs one (when
// the journal runs short of room, at the latest a while after the last, and
// at the close), or of one file tried again after its sync failed, each
// file synced in turn on a worker of its own and judged by what it holds;
// what a round covered lets the journal go of its records, and a sync that
// failed has the file's lines held again. The held lines' tries every
// second are timed here too.
//
// The files are synced in the background (syncResultFiles), one round per
// need: when the records whose lines the files may lack take half the
// journal's room (a round under way looks again when it ends, and a round
// asked for meanwhile follows only for lines written since), at the latest 15
// minutes after the last round ended (so a restart's repair stays short;
// setResultSyncBound puts a test's bound in its place), and at the close; one
// file after another on a third worker, so on a stick that takes its syncs
// one at a time the journal's sync waits for at most one of them. On a long
// run the syncs per block so come near one, the journal's. A file's own try
// after a failed sync is a round of that file alone. Only once a file's
// pieces are durable does the journal let go of the records that hold them (a
// start syncs every file it takes up before it notes its size,
// noteResultFileSize).
#include "run/results/result_output.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <utility>
#include <vector>

#include "core/channels.h"
#include "platform/dialogs.h"
#include "platform/file_sync.h"
#include "platform/guard.h"
#include "platform/storage_worker.h"
#include "run/journal/block_journal.h"
#include "run/journal/journal_overflow.h"
#include "run/result_state.h"
#include "run/results/lines_wait.h"
#include "run/results/result_judging.h"
#include "run/results/result_output_parts.h"

namespace resultOutput {

namespace {

QElapsedTimer gSinceRound;     // since the last sync of the files ended
bool gRoundDue = false;        // a sync of the files was asked for while one was under way
QPointer<QTimer> gRoundTimer;  // the latest a sync of the files is due, counted from the last one
QPointer<QTimer> gRetryTimer;  // the next try of the lines that wait for their files
int gRoundBoundMs = kFileSyncMs;

struct RoundFile {
  QString path;
  uint64_t cover = 0;
  plat::SyncTarget data, folder;
  bool withFolder = false;
  bool ok = false;
  int error = 0;  // the system's error number of a sync that failed
  // What the file must end in once synced (its lines may have grown past
  // it meanwhile), and whether it does; a file a test still writes that
  // has nothing to sync is judged alone (`judgeOnly`). It is looked at
  // through a duplicate of the writer's descriptor where the writer has it
  // open (what the sync made durable: the path is the writer's to judge
  // before its next write), else at its path.
  FileEnd expect;
  // What is known durable in it: what it is judged by after a sync that
  // failed (and may have dropped what it had not written).
  FileEnd durable;
  bool holds = true, judgeOnly = false;
  int look = -1;
};
struct Round {
  uint64_t generation = 0;
  bool whole = true;  // every file that needs it; else one file tried again after its sync failed
  std::vector<RoundFile> files;
};

// Lines written (or on their way to the writer) that no sync of their file
// covered yet, a folder or a file a start took up still to be synced.
bool syncDue() {
  return std::any_of(resultFiles.begin(), resultFiles.end(), [](const ResultFileState& f) {
    return f.folderDue || f.written > 0 ||
           (f.written < f.pieces.size() && f.pieces[f.written].stage == Stage::Writing);
  });
}

void roundEnded(const std::shared_ptr<Round>& round) {
  gRoundUnderWay = false;
  // The latest bound counts from this round (a file's own try counts for
  // no other).
  if (round->whole) {
    gSinceRound.start();
    if (gRoundTimer) gRoundTimer->stop();
  }
  if (round->generation != resultGeneration) return;
  for (RoundFile& r : round->files) {
    ResultFileState* f = fileOf(r.path);
    if (!f) continue;
    bool changedMidSync = false;
    if (!r.judgeOnly) {
      f->roundCover = 0;
      f->syncUnderWay = false;
      changedMidSync = std::exchange(f->changedMidSync, false);
    }
    // A file that does not end as written holds none of its lines durably:
    // it is mended, and synced again after that. After a sync that failed
    // it was judged by what is known durable in it: what that sync dropped
    // is no change from outside, and is written again below as any line
    // after a failed sync. A write that found it changed while its sync
    // went tells of a change from outside only when the sync went.
    if (!r.holds || (changedMidSync && r.ok)) mendResultFile(r.path);
    // One with nothing to write that waited (its check failed while its
    // drive was gone) is whole again: its wait ends with this round, not
    // with its next line's.
    if (r.judgeOnly && !f->mending) linesWaitReached(*f);
    if (f->mending || r.judgeOnly) continue;
    if (!r.ok) {
      holdSinceLastSync(r.path, *f, r.error);
      continue;
    }
    if (r.withFolder) f->folderDue = false;
    bool synced = false;
    while (f->written > 0 && f->pieces.front().id <= r.cover) {
      const ResultPiece& p = f->pieces.front();
      f->synced = p.offset + p.bytes.size();
      // The bytes the file ends in there, for judging it.
      const QByteArray before = !p.create && f->syncedTailEnd == p.offset ? f->syncedTail : QByteArray();
      f->syncedTail = (before + p.bytes).right(kFileTailBytes);
      f->syncedTailEnd = f->synced;
      f->pieces.pop_front();
      --f->written;
      synced = true;
    }
    // A file whose sync failed, given its lines again: this sync went.
    if (f->failing && f->syncFailed && synced) takesLinesAgain(r.path, *f);
    // Its overflow goes once every line of it is durable here; else the
    // next slice of it comes back.
    if (f->overflow.active() || !f->overflow.left.isEmpty()) overflowAfterSync(r.path, *f);
    linesWaitSynced(r.path, *f);
    // The lines a carry kept anew are durable in the file: the record they
    // left is needed for them no more (the one that keeps them may still
    // wait for that room).
    if (f->carriedOut != 0 && (f->pieces.empty() || (f->carriedIn != 0 && f->pieces.front().record > f->carriedIn)))
      f->carriedOut = f->carriedIn = 0;
  }
  tellJournal();
  settle();
  // A round asked for meanwhile goes only for the lines written since this
  // one took its files; a need of the journal's is judged anew (this round
  // let go of what it covered).
  if (std::exchange(gRoundDue, false) && syncDue())
    syncResultFiles();
  else
    roundSoon();
}

}  // namespace

// A file whose sync failed (no room, a quota, an I/O error: a share, a thin
// volume or a user-space file system may take every write and say so only
// at the sync), or whose drive went: what it was given since its last sync
// that succeeded may be in memory only (the write-back failed, and a second
// sync would not say so), or gone with the drive. It waits as a file whose
// write failed, every piece since that sync held (carried in the journal,
// its channel's acknowledgements held as then), and is cut back to that
// point before they are written again; its lines go back to it once a sync
// of them goes (tried again now and then).
void holdSinceLastSync(const QString& path, ResultFileState& f, int error, Failure failure) {
  if (f.pieces.empty()) {
    // Nothing of it is kept here: it lacks nothing the program wrote.
    linesWaitBegan(f);
    linesWaitEnds(f);
    f.error = plat::errorNumber(error);
    reportFailure(path, f, failure);
    return;
  }
  // What the writer still does for the file (handed before) is cut off too
  // and written again; its end tells nothing any more.
  ++f.epoch;
  for (ResultPiece& p : f.pieces)
    if (p.stage == Stage::Written || p.stage == Stage::Writing) p.stage = Stage::Held;
  f.written = 0;
  f.cutTo = f.synced;
  f.failing = f.syncFailed = true;
  linesWaitBegan(f);
  f.syncFailedMs = monotonicMs();
  f.error = plat::errorNumber(error);
  reportFailure(path, f, failure);
  failWaiters(f.ch, heldRecordOf(f));
  fileLinesMoved(path);
  retrySoon();
}

// A mending that could not be written (the file's folder gone with a
// pulled stick or a share, so no file can be made there; or its drive full
// or failing): whether the file was changed from outside cannot be told
// while it cannot be reached, and nobody is to be told so. It waits as a
// file whose sync failed (one wait, said once with the real cause; its
// lines beside the journal past its carry, as any waiting file's): every
// piece since its last good sync held, and once it can be written it is
// cut back to that point and judged again (mended then, if it still does
// not end as written), so a folder put back as it went or as its last
// good sync left it takes its lines with no box.
void mendingFailed(const QString& path, ResultFileState& f, int error) {
  f.mending = false;
  f.mendHanded = false;
  f.changedMidSync = false;
  holdSinceLastSync(path, f, error);
}

plat::StorageWorker& fileSyncer() {
  static plat::StorageWorker* const w = new plat::StorageWorker("dlv-syncs");  // never freed
  return *w;
}

// What the journal may let go of: every record before the oldest one with a
// line not yet durable in its file.
void tellJournal() {
  uint64_t through = journalLastSeq();
  const uint64_t durable = journalDurableSeq();
  for (const ResultFileState& f : resultFiles) {
    // Carried lines are kept by the record they left until the one that
    // keeps them now is made and durable.
    if (f.carriedOut != 0 && (f.carriedIn == 0 || f.carriedIn > durable)) through = std::min(through, f.carriedOut - 1);
    for (const ResultPiece& p : f.pieces)
      if (p.record == 0) {
        break;  // this and the rest go into later records
      } else if (p.record <= through) {
        through = std::min(through, p.record - 1);
        break;
      }
  }
  journalFilesDurableThrough(through);
}

// Starts a sync of the files by itself once it is due.
void roundSoon() {
  // A round under way looks again when it ends.
  if (gRoundUnderWay) return;
  const bool anything = std::any_of(resultFiles.begin(), resultFiles.end(), [](const ResultFileState& f) {
    return f.folderDue || f.written > 0;
  });
  if (!anything) return;
  // A journal short of room has the files synced now, so it can let go.
  if (journalFill() > 0.5) {
    syncResultFiles();
    return;
  }
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || plat::storageInline()) return;
  if (!gSinceRound.isValid()) gSinceRound.start();
  if (!gRoundTimer) {
    gRoundTimer = new QTimer(app);
    gRoundTimer->setSingleShot(true);
    QObject::connect(gRoundTimer, &QTimer::timeout, [] { plat::runEventHandler("syncResultFiles", syncResultFiles); });
  }
  if (gRoundTimer->isActive()) return;
  gRoundTimer->start(static_cast<int>(std::max<qint64>(0, gRoundBoundMs - gSinceRound.elapsed())));
}

// While a file cannot take its lines they are tried again every second,
// whether or not its channel's records come (a channel whose device sends
// nothing meanwhile, a start's repair), until none waits.
constexpr int kRetryMs = 1000;
void retrySoon() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || plat::storageInline()) return;
  if (!gRetryTimer) {
    gRetryTimer = new QTimer(app);
    gRetryTimer->setSingleShot(true);
    gRetryTimer->setInterval(kRetryMs);
    QObject::connect(gRetryTimer, &QTimer::timeout, [] {
      plat::runEventHandler("writeHeldLines", [] {
        PerChannel<bool> waiting{};
        for (const ResultFileState& f : resultFiles)
          if (f.failing && validChannel(f.ch)) waiting[static_cast<size_t>(f.ch)] = true;
        for (int ch = 0; ch < kChannels; ++ch)
          if (waiting[static_cast<size_t>(ch)]) writeHeldLines(ch);
        // A move the journal's disk had no room for is tried again, and a
        // file that takes its lines again goes on taking back its overflow.
        overflowWaitingLines();
        lookAtUnknownEnds();
        for (auto it = resultFiles.begin(); it != resultFiles.end(); ++it)
          if (!it->failing && it->overflow.pending()) handOverFile(it.key(), *it, journalDurableSeq(), Hand::Held);
        if (std::any_of(resultFiles.begin(), resultFiles.end(),
                        [](const ResultFileState& f) {
                          return f.failing || f.endUnknown || f.overflow.pending() || f.overflow.refused;
                        }))
          retrySoon();
      });
    });
  }
  if (!gRetryTimer->isActive()) gRetryTimer->start();
}

void syncResultFilesOf(const QString& only) {
  if (gRoundUnderWay) {
    gRoundDue = true;
    return;
  }
  auto round = std::make_shared<Round>();
  round->generation = resultGeneration;
  round->whole = only.isEmpty();
  for (auto it = resultFiles.begin(); it != resultFiles.end(); ++it) {
    if (!round->whole && it.key() != only) continue;
    ResultFileState& f = *it;
    if (f.mending) continue;  // synced once mended
    // The written pieces come first, then those the writer has in hand.
    uint64_t cover = f.written > 0 ? f.pieces[f.written - 1].id : 0;
    for (std::size_t k = f.written; k < f.pieces.size() && f.pieces[k].stage == Stage::Writing; ++k) cover = f.pieces[k].id;
    // A file made anew is not there before the writer has its first lines
    // (they may still wait for their journal record): its folder is synced
    // by a round after that.
    bool made = true;
    for (std::size_t k = f.pieces.size(); k-- > 0;) {
      if (!f.pieces[k].create) continue;
      made = f.pieces[k].stage == Stage::Written || f.pieces[k].stage == Stage::Writing;
      break;
    }
    const bool withFolder = f.folderDue && made;
    if (cover == 0 && !withFolder) continue;
    f.roundCover = cover;
    f.syncUnderWay = true;
    RoundFile r;
    r.path = it.key();
    r.cover = cover;
    r.withFolder = withFolder;
    // What is in the file by now (those in the writer's hand may yet fail).
    r.expect = fileEndWritten(f);
    r.durable = fileEndDurable(f);
    round->files.push_back(std::move(r));
  }
  if (round->files.empty()) {
    tellJournal();
    return;
  }
  // The files a test still writes that have nothing to sync are judged
  // beside them.
  for (auto it = resultFiles.begin(); it != resultFiles.end(); ++it)
    if (judgedAtSyncs(it.key(), *it) &&
        std::none_of(round->files.begin(), round->files.end(), [&it](const RoundFile& r) { return r.path == it.key(); })) {
      RoundFile r;
      r.path = it.key();
      r.judgeOnly = true;
      r.expect = fileEndWritten(*it);
      round->files.push_back(std::move(r));
    }
  gRoundUnderWay = true;
  const bool sync = syncsOn;
  // The writer takes each file's descriptor after every write handed before
  // (so the sync covers them); the syncs then run one file after another on
  // a worker of their own, so the journal's syncs wait for at most one.
  writerPost(
      [round] {
        WriterFiles& w = writerFiles();
        w.sameState(round->generation);
        for (RoundFile& r : round->files) {
          const auto it = w.open.find(QFile::encodeName(r.path));
          if (it != w.open.end()) r.look = ::fcntl(it->second, F_DUPFD_CLOEXEC, 0);
          if (r.judgeOnly) continue;
          plat::storageJobOn(r.path);
          r.data = it != w.open.end() ? plat::SyncTarget::ofDescriptor(it->second) : plat::SyncTarget::ofFile(r.path);
          if (r.withFolder) r.folder = plat::SyncTarget::ofFolderOf(r.path);
        }
      },
      [round, sync] {
        watchStorage();
        fileSyncer().post(
            [round, sync] {
              for (RoundFile& r : round->files) {
                plat::storageJobOn(r.path);
                if (!r.judgeOnly) {
                  errno = 0;
                  r.ok = !sync || (r.data.sync() && (!r.withFolder || r.folder.sync()));
                  if (!r.ok) r.error = errno;
                }
                r.data = plat::SyncTarget{};
                r.folder = plat::SyncTarget{};
                // Judged after its sync: what the sync made durable is the
                // program's only if the file ends as written. After a sync
                // that failed, by what is known durable in it: the failed
                // sync may have dropped what it had not written (a share's
                // write-back that found no room), which is no change from
                // outside. A sync that says the file is gone (a share that
                // removed it at once) failed for no want of room: the file
                // is gone, and mended.
                const FileEnd& by = r.judgeOnly || r.ok ? r.expect : r.durable;
                r.holds = !(!r.ok && plat::saysFileGone(r.error)) &&
                          (r.look >= 0 ? fileEndsAs(r.look, by, false) : fileAtPathEndsAs(r.path, by));
                if (r.look >= 0) ::close(r.look);
              }
            },
            [round] { roundEnded(round); });
      });
}

}  // namespace resultOutput

using namespace resultOutput;

void syncResultFiles() { syncResultFilesOf(QString()); }

void setResultSyncBound(int ms) { gRoundBoundMs = ms > 0 ? ms : kFileSyncMs; }
