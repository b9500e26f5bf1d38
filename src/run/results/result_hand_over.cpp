// The result lines on the window's side: each line a piece of its file at
// the file's logical end, handed to the writer once its journal record is
// durable, in order; the lines a file cannot take held, tried again and
// handed over once it takes them; the work waiting for records to settle
// or for a file's lines to end their way; and the failures said, once per
// channel and kind of file for one wait. Earlier files the writer kept
// beside the new ones are said in one message (earlierFileKept): those of
// one block together, once the writer is idle, half a minute after the
// first at the latest.
//
// One rule holds for every file that cannot take its lines, whatever says so:
// a line that cannot be written (a full disk, a folder gone, a file moved
// away since it was opened) leaves no piece in the file and is held with
// every later line of that file, in order. A file whose sync fails (no room,
// a quota, an I/O error: a share, a thin volume or a user-space file system
// may take every write and say so only then) has every piece since its last
// good sync held (syncFailed), and is cut back to that point (cutTo) before
// they are written again (what the failed write-back lost may be in memory
// only, and a second sync would not say so; a share or a thin volume may even
// drop it from the file at once, which is the program's own loss, not a
// change from outside: the file is judged then by what is known durable in
// it, and a write that finds it short while its sync is under way leaves the
// verdict to the round's end, changedMidSync); a start whose repair from the
// journal cannot be written holds what the journal has of the file
// (holdResultFile).
//
// The held lines are tried again every second (retrySoon), and at the
// channel's records, the minute's close, the run end and a Start
// (writeHeldLines: the first held line as a probe, the rest once it went; a
// file whose sync failed takes its lines again only once that probe is synced
// too, and is tried at most once a second). Held lines go to the writer only
// once no write of the file is under way (a probe still being written when an
// earlier one's sync went), and a line that comes due while held lines wait
// before it waits behind them, so the file is written in order and no line is
// left on its way.
//
// A write or open that fails with an I/O error (the storage failing: a share
// whose process or connection broke off, EIO) may have lost what the storage
// had taken: what the file is then found to lack is mended as any file found
// short, in words that say its storage lost it (lines_wait.h,
// ResultFileState::storageFailed), never that an older copy was put in its
// place.
//
// A failure is said with the trouble of its storage (lines_wait.h): one box
// for the files whose failures come on one drive (or in one folder where the
// drive is not known), however many channels and files, while any of them waits and until
// they have taken their lines again for a minute (kResultSteadyMs, which a
// test lowers: a flaky share that fails and takes lines by turns is one
// trouble; a Start begins afresh; a new cycle's file written meanwhile says
// nothing anew), shown a moment after its first failure and naming every file
// it reached by then, by channel: what failed once per kind (a new cycle's
// header failing gives the header's message, 313 or 314; an open, 288 or 289
// and 290, only of a file the writer never had; a write, 291 or 292, also of
// a file the writer had and could not open again; a sync, a text of the
// program's own), the channels listed in it, with the cause (the
// system's error number, which the file's state keeps, worded in the window's
// language with what to do about it: lang/storage_words.h), and that the
// lines wait in the journal until the files take them; a file it reaches
// while the box waits or is on screen joins it there (plat::showMessageOf),
// one it reaches later joins it unsaid; nothing is said once the program's
// end has begun (programEnd: no box of a write holds the end; the journal
// keeps what the files lack for the next start).
//
// At most 50,000 lines wait per file in memory (heldLinesMax, which a test
// lowers to reach it with fewer records; only the PC-run's own records can
// pile up so, and only while the overflow cannot take them: a device whose
// lines cannot be kept repeats its unacknowledged block instead), the lines
// past that are given up and one message names the first and the last of them
// once the file is written again.
//
// afterResultRecords runs work once records have settled (durable, their
// lines of the named channels written: the settings' ring waits for that),
// or, with ResultWait::Durable, once they are durable and no file of their
// channels holds lines after a failed write or sync (a Start's request waits
// for that: the journal holds the lines on their way to their files, so a
// file's own write or sync, or a file system that holds a write behind the
// file's sync, never holds it), or, with ResultWait::Carried, once they are
// durable (every acknowledgement, an instrument's as an analyzer's: the
// journal and its overflow keep a channel's waiting lines; only a channel
// whose run the journal does not keep, no identity, or whose lines the
// overflow's disk had no room for holds it with its held lines); past twice
// what the journal carries, both wait for every channel's held lines. A wait
// is told it failed (a line of them held) but a Carried one, which waits on.
// Work is settled in one pass over the waiters, and a copy of a block the
// device sends while its acknowledgement waits adds no waiter: each number
// waits once per record and value (the waiter's tag), so the waiters stay as
// few as the blocks on their way however long the wait. The waiting lines'
// records no longer hold the ring's wait for their lines written: it fails
// for each block as its lines are held, as at the failure, so a weekend's
// wait keeps no waiter per block.
#include "run/results/result_output.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "core/channels.h"
#include "lang/captions.h"
#include "lang/msg_table.h"
#include "platform/cp1251.h"
#include "platform/dialogs.h"
#include "platform/file_sync.h"
#include "platform/folder_place.h"
#include "platform/storage_worker.h"
#include "run/journal/block_journal.h"
#include "run/journal/journal_overflow.h"
#include "run/result_state.h"
#include "run/results/lines_wait.h"
#include "run/results/result_judging.h"
#include "run/results/result_output_parts.h"
#include "run/results/restart_facts.h"

namespace resultOutput {

namespace {

bool gFlushDue = false;   // lines outside a block wait for the next turn of the event loop
uint64_t gNextPiece = 1;  // never reset: a piece of a state gone is never taken for a new one

// A start's lines that wait for a file are kept in pieces of at most this
// much.
constexpr qsizetype kHeldPieceBytes = 64 * 1024;

// A file's size when no start noted it: asked of the file (a line to a file
// the run never made nor took up).
int64_t sizeNow(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : 0;
}

// A write of the file succeeded again: its trouble ends once none of its
// files fails (a failure after that is said afresh), and the lines given
// up meanwhile are named in one message (the first and the last).
void writtenAgain(ResultFileState& f) {
  linesWaitTakenAgain(f);
  if (f.lost == 0) return;
  QString text = MsgTxt[f.clk ? 292 : 291] + QString::number(f.ch + 1) + u'!' + u'\n' + f.firstLost;
  if (f.lost > 1) text += QStringLiteral("\n...\n") + f.lastLost;
  f.lost = 0;
  f.firstLost.clear();
  f.lastLost.clear();
  tell(text);
}

// The waiters `due` picks, taken out in the order they began, in one pass.
// A hang leaves thousands of them (every copy of a block the device sends
// meanwhile waits for its acknowledgement): taken out one by one, they held
// the window's thread for seconds when the storage answered.
std::vector<ResultWaiter> takeWaiters(const std::function<bool(const ResultWaiter&)>& due) {
  std::vector<ResultWaiter> taken, kept;
  for (ResultWaiter& w : resultWaiters) (due(w) ? taken : kept).push_back(std::move(w));
  resultWaiters = std::move(kept);
  return taken;
}

// A write of the file failed (`failure`, the system's `error`; Refused:
// behind one that failed before), its lines held from the record
// `firstHeld` on: reported once, tried again soon, and the work waiting
// for them learns they are not on disk.
void fileFailed(const QString& path, ResultFileState& f, Failure failure, int error, uint64_t firstHeld) {
  f.failing = true;
  linesWaitBegan(f);
  if (failure != Failure::Refused) {
    f.error = plat::errorNumber(error);
    reportFailure(path, f, failure);
  }
  retrySoon();
  // Lines carried into a later record were held since an earlier one.
  if (f.heldSince != 0 && (firstHeld == 0 || f.heldSince < firstHeld)) firstHeld = f.heldSince;
  failWaiters(f.ch, firstHeld);
}

// The file's pieces from `first` on that the writer took: the first
// `done` are in the file, the rest held (their write failed, or one before
// them did).
void writerEnded(const QString& path, const WriteJob& job) {
  ResultFileState* f = fileOf(path);
  if (f) knowDrive(path, *f, job.drive);
  // The earlier file at the path is kept beside it, whatever came of the
  // rest of the job.
  if (f && !job.kept.isEmpty()) earlierFileKept(f->ch, path, QFile::decodeName(job.kept));
  // Where its earlier files went, for the names the next records give.
  if (f) {
    for (size_t k = 0; k < job.pieces.size(); ++k) {
      const WriteJob::Piece& q = job.pieces[k];
      const bool kept = job.keptFor != 0 && job.keptFor == q.id;
      if (!q.create || (!kept && k >= job.written)) continue;
      const auto it = std::find_if(f->pieces.begin(), f->pieces.end(), [&q](const ResultPiece& p) { return p.id == q.id; });
      if (it != f->pieces.end()) earlierFileEnded(path, *it, k < job.written, kept ? job.keptAs : 0);
    }
    if (earlierFilesToRecord()) flushSoon();
  }
  // A job of the file before it was written again tells nothing of it.
  if (!f || job.pieces.empty() || job.epoch != f->epoch) return;
  auto at = std::lower_bound(f->pieces.begin() + static_cast<std::ptrdiff_t>(f->written), f->pieces.end(), job.pieces.front().id,
                             [](const ResultPiece& p, uint64_t id) { return p.id < id; });
  uint64_t firstHeld = 0;
  bool headerFailed = false;  // the piece that failed begins the file (its header)
  for (size_t k = 0; k < job.pieces.size() && at != f->pieces.end(); ++k, ++at) {
    ResultPiece& p = *at;
    if (p.id != job.pieces[k].id) break;  // not this job's (a reset of the file meanwhile)
    if (k < job.written) {
      p.stage = Stage::Written;
      ++f->written;
      continue;
    }
    if (k == job.written) headerFailed = p.create;
    p.stage = Stage::Held;
    if (firstHeld == 0 || (p.record != 0 && p.record < firstHeld)) firstHeld = p.record;
  }
  // What the file held past what is known durable is gone once a line is in.
  if (job.written > 0) f->cutTo = -1;
  // Every piece that begins it afresh is written: an earlier file there was
  // kept, or held nothing of its own.
  if (f->keepEarlier && std::none_of(f->pieces.begin() + static_cast<std::ptrdiff_t>(f->written), f->pieces.end(),
                                     [](const ResultPiece& p) { return p.create; }))
    f->keepEarlier = false;
  // A file that does not end as written is mended first; its pieces (and
  // those the writer refused behind them) wait for that: nothing failed.
  // While a sync of it is under way, what it lacks may be what a failed
  // sync dropped (a share's lost write-back, the program's own loss): the
  // round's end tells, its pieces held meanwhile.
  if (job.failure == Failure::Judged ||
      ((f->mending || f->changedMidSync) && job.failure == Failure::Refused)) {
    if (f->syncUnderWay && !f->mending)
      f->changedMidSync = true;
    else
      mendResultFile(path);
    return;
  }
  if (job.failure == Failure::None) {
    if (f->failing && job.retry) {
      // A file whose sync failed takes lines again only once a sync of what
      // it was given again has gone: that file's sync now.
      if (f->syncFailed) {
        syncResultFilesOf(path);
        return;
      }
      takesLinesAgain(path, *f);
    } else if (!f->failing) {
      linesWaitTakenAgain(*f);
      // Lines left waiting while this write was under way (the file took
      // lines again meanwhile) follow it.
      handOver(journalDurableSeq(), Hand::Held, path);
    }
    overflowAfterWrite(path, *f);
    linesWaitWritten(*f);
    if (f->mending) mendResultFile(path);  // a sync found it changed: mended once its writes ended
    return;
  }
  // What failed, as it is said: a file the writer had (opened or made)
  // and could not open again was lost from under it (its drive went),
  // which is no file that could not be opened.
  const Failure said = headerFailed ? Failure::Header
                       : job.failure == Failure::Open && job.hadFile ? Failure::Write
                                                                     : job.failure;
  // A drive that went may have taken what the file was given since its
  // last good sync with it: the file waits as after a failed sync, and is
  // cut back to that point once the drive is back, as it went or as that
  // sync left it.
  if (job.failure == Failure::Open && job.error == plat::kDriveGone) {
    holdSinceLastSync(path, *f, job.error, said);
    return;
  }
  fileFailed(path, *f, said, job.error, firstHeld);
}

// The files kept beside their new ones that the next message names: the
// files one block begins anew (every channel of a device that began its
// test anew) are named together, once the writer has ended the work handed
// with them (it is idle: looked at as each of its jobs ends, and every half
// second), half a minute after the first at the latest (a writer that
// never rests, on a share that does not answer).
std::vector<KeptResultFile> gKept;
uint64_t gKeptGeneration = 0;
bool gKeptDue = false;
int64_t gKeptFirstMs = 0;
constexpr int kKeptLookMs = 500;
constexpr int64_t kKeptGatherMs = 30000;

void tellKept() {
  if (gKeptGeneration != resultGeneration) gKept.clear();
  gKeptDue = false;
  if (gKept.empty()) return;
  tell(EarlierResultFilesKeptMessage(messageLanguage(), gKept));
  gKept.clear();
}

// Looked at every half second while the message waits.
void lookAtKeptSoon() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QTimer::singleShot(kKeptLookMs, app, [generation = resultGeneration] {
    if (generation != resultGeneration || !gKeptDue) return;
    if (fileWriter().underWay() > 0 && monotonicMs() - gKeptFirstMs < kKeptGatherMs)
      lookAtKeptSoon();
    else
      tellKept();
  });
}

void post(const QString& path, const std::shared_ptr<WriteJob>& job) {
  writerPost([job] { runWrite(*job); },
             [job, path] {
               if (job->generation != resultGeneration) return;
               writerEnded(path, *job);
               settle();
               fileLinesMoved(path);
               roundSoon();
             },
             path);
}

// A file whose sync failed is tried again (written and synced) this long
// after its last try, at the latest with the next try of the lines that
// wait (retrySoon).
constexpr int64_t kSyncRetryMs = 1000;

}  // namespace

void tellKeptOnceIdle() {
  if (!gKept.empty() && fileWriter().underWay() == 0) tellKept();
}

void earlierFileKept(int ch, const QString& path, const QString& kept) {
  if (gKeptGeneration != resultGeneration) {
    gKept.clear();
    gKeptGeneration = resultGeneration;
  }
  gKept.push_back({ch + 1, path, kept});
  if (gKeptDue) return;
  gKeptDue = true;
  gKeptFirstMs = monotonicMs();
  lookAtKeptSoon();
}

void knowDrive(const QString& path, ResultFileState& f, const QByteArray& drive) {
  if (drive.isEmpty()) return;
  f.drive = QFile::decodeName(drive);
  if (!validChannel(f.ch) || f.drive.contains(u'\r') || f.drive.contains(u'\n')) return;
  const auto ch = static_cast<size_t>(f.ch);
  if (f.clk ? CkFlPth[ch] != path : RwFlPth[ch] != path) return;
  (f.clk ? resultDrives[ch].clk : resultDrives[ch].raw) = f.drive;
}

// A message of the result files' writes, unless the program's end has
// begun: then none is shown, so no box of a write holds the end (the
// journal keeps what the files lack, and the next start says what it
// finds).
void tell(const QString& text) {
  if (programEnd == ProgramEnd::None) plat::showMessage(text);
}

// A file that cannot take its lines, said with the trouble of its storage
// (run/lines_wait.h): what failed (a new cycle's header gives the header's
// own message, as a Start's does; else the file could not be opened, or its
// lines not written, or not synced), the file, why, and that its lines wait
// in the journal.
void reportFailure(const QString& path, ResultFileState& f, Failure failure) {
  ResultFailure said = ResultFailure::Write;
  if (failure == Failure::Header)
    said = ResultFailure::Header;
  else if (failure == Failure::Open)
    said = ResultFailure::Open;
  else if (failure == Failure::Sync)
    said = ResultFailure::Sync;
  linesWaitSaid(path, f, said);
}

// The pieces of a line.
void addPiece(int ch, bool clk, const QString& path, const QString& text, bool create, bool written) {
  ResultFileState& f = fileFor(ch, clk, path);
  if (create) {
    f.size = 0;
    f.synced = 0;
    f.syncedTailEnd = -1;
    f.folderDue = true;
  } else if (f.size < 0) {
    f.size = sizeNow(path);
    f.synced = f.size;
  }
  // Only the program's own records, which no device sends again, can pile
  // up this far: the lines past the bound are given up, and named once the
  // file takes lines again.
  if (!create && f.pieces.size() - f.written >= heldLinesMax) {
    if (f.lost++ == 0) f.firstLost = text;
    f.lastLost = text;
    return;
  }
  ResultPiece p;
  p.id = gNextPiece++;
  p.offset = f.size;
  p.bytes = plat::toCp1251(text);
  p.bytes += "\r\n";
  p.create = create;
  // An earlier file at its path goes to a name its record gives, so a
  // restart knows where that file's lines are.
  if (create && f.keepEarlier) p.earlierAs = earlierNameFor(path);
  p.stage = written ? Stage::Written : Stage::Journal;
  if (written) ++f.written;
  f.size += p.bytes.size();
  f.pieces.push_back(std::move(p));
  ++gUnrecorded;
  if (gBlocks == 0) flushSoon();
}

// The oldest record with a line of the file that waits after a failed
// write or sync (0: none): what its channel's acknowledgements wait behind.
// A file whose sync failed waits for all it holds; one whose write failed
// for its pieces from the first not written (one being tried again too).
uint64_t heldRecordOf(const ResultFileState& f) {
  if (!f.failing) return 0;
  uint64_t h = f.heldSince;
  const std::size_t first = f.syncFailed ? 0 : f.written;
  // Lines taken back from the overflow are durable there: the first that
  // a journal record holds counts.
  for (std::size_t k = first; k < f.pieces.size(); ++k) {
    const uint64_t r = f.pieces[k].record;
    if (r == kOverflowRecord) continue;
    if (r != 0 && (h == 0 || r < h)) h = r;
    break;
  }
  return h;
}

// Work that waits for the records from `firstHeld` on learns that lines of
// the channel's file are not on disk (its failure). An analyzer's
// acknowledgement waits on instead: what the journal carries does not hold it.
void failWaiters(int ch, uint64_t firstHeld) {
  if (firstHeld == 0) return;
  const bool kept = journalKeeps(ch);
  for (const ResultWaiter& w : takeWaiters([firstHeld, ch, kept](const ResultWaiter& w) {
         return (w.until != ResultWait::Carried || !kept) && w.record >= firstHeld && (w.channels == 0 || (w.channels >> ch & 1) != 0);
       }))
    if (w.failed) w.failed();
}

// The file takes its lines again: failures are reported afresh, and the
// rest of what waits follows, in order.
void takesLinesAgain(const QString& path, ResultFileState& f) {
  f.failing = false;
  f.syncFailed = false;
  f.heldSince = 0;
  f.error = 0;
  linesWaitEnds(f);
  writtenAgain(f);
  handOver(journalDurableSeq(), Hand::Held, path);
}

std::vector<FileAwaited> filesAwaited;

// Lines still on their way to a file of that name (an earlier run's last
// ones) would land in a new file of it: a start waits for them to be
// written, and is refused while they are held after a failed write.
bool linesOnTheirWay(const QString& path) {
  const ResultFileState* f = fileOf(path);
  return f && f->written < f->pieces.size();
}

bool linesEndedTheirWay(const QString& path) {
  const ResultFileState* f = fileOf(path);
  return !linesOnTheirWay(path) || f->failing;
}

// The work that waited for the file's lines, once they ended their way.
void fileLinesMoved(const QString& path) {
  if (filesAwaited.empty()) return;
  std::vector<std::function<void()>> due;
  std::vector<FileAwaited> kept;
  for (FileAwaited& w : filesAwaited) {
    if (w.generation != resultGeneration) continue;
    if (w.path == path && linesEndedTheirWay(path))
      due.push_back(std::move(w.then));
    else
      kept.push_back(std::move(w));
  }
  filesAwaited = std::move(kept);
  for (auto& then : due) then();
}

// Hands pieces of a file to the writer, in order:
//  - Durable: those whose journal record up to seq is durable (held at
//    once while the file's writes fail);
//  - Probe: the first held one, trying the file again (nothing while a
//    write of the file is under way);
//  - Held: every held one (after a probe went through).
void handOverFile(const QString& path, ResultFileState& f, uint64_t seq, Hand hand) {
  // A file being mended takes nothing until it is: its lines are held, and
  // a try of them mends it (again, after a failure).
  if (f.mending && hand != Hand::Durable) {
    mendResultFile(path);
    return;
  }
  // Found changed while its sync went: the round's end tells what it is.
  if (f.changedMidSync && hand != Hand::Durable) return;
  auto job = std::make_shared<WriteJob>();
  job->generation = resultGeneration;
  job->epoch = f.epoch;
  job->path = QFile::encodeName(path);
  job->retry = hand != Hand::Durable;
  job->keepEarlier = f.keepEarlier;
  if (hand == Hand::Durable) {
    // The pieces waiting for the journal end the file's list.
    auto from = f.pieces.end();
    while (from != f.pieces.begin() && std::prev(from)->stage == Stage::Journal) --from;
    job->expect = fileEndBefore(f, static_cast<std::size_t>(from - f.pieces.begin()));
    // Lines still held before them (the file took lines again while a try
    // of it was being written: they follow once that write ends) go first:
    // these wait behind them.
    const bool wait = f.failing || f.mending || f.overflow.pending() || f.overflow.moving ||
                      std::any_of(f.pieces.begin() + static_cast<std::ptrdiff_t>(f.written), from,
                                  [](const ResultPiece& p) { return p.stage == Stage::Held; });
    uint64_t firstHeld = 0;
    for (auto it = from; it != f.pieces.end() && it->record != 0 && it->record <= seq; ++it) {
      if (wait) {
        it->stage = Stage::Held;
        if (firstHeld == 0) firstHeld = it->record;
        continue;
      }
      it->stage = Stage::Writing;
      job->pieces.push_back({it->id, it->create, it->bytes, it->earlierAs});
    }
    // The work waiting for those records' lines to be written learns they
    // are not, as at the file's failure: a wait that lasts a weekend keeps
    // no waiter per block.
    if (f.failing) failWaiters(f.ch, firstHeld);
  } else {
    // Lines on their way into the overflow stay where they are meanwhile.
    if (f.overflow.moving) return;
    const auto first = f.pieces.begin() + static_cast<std::ptrdiff_t>(f.written);
    // The lines to be written next lie in the overflow: taken back first.
    const ResultOverflow& o = f.overflow;
    if (o.pending() && (first == f.pieces.end() || (first->stage == Stage::Held && first->id > o.readId))) {
      takeBackOverflow(path, f);
      return;
    }
    if (first == f.pieces.end() || first->stage != Stage::Held) return;  // none held, or the file is being written
    // The file is being written behind them (a try, or lines handed before
    // a write failed): that write's end tells, and hands these on.
    if (std::any_of(first, f.pieces.end(), [](const ResultPiece& p) { return p.stage == Stage::Writing; })) return;
    job->expect = fileEndBefore(f, f.written);
    for (auto it = first; it != f.pieces.end(); ++it) {
      if (it->stage != Stage::Held || (o.pending() && it->id > o.readId)) break;
      it->stage = Stage::Writing;
      job->pieces.push_back({it->id, it->create, it->bytes, it->earlierAs});
      if (hand == Hand::Probe) break;
    }
    // They follow what is known durable in the file, cut back to it first.
    job->cutTo = f.cutTo;
  }
  if (!job->pieces.empty()) post(path, job);
}

void handOver(uint64_t seq, Hand hand, const QString& only) {
  if (!only.isEmpty()) {
    if (ResultFileState* f = fileOf(only)) handOverFile(only, *f, seq, hand);
    return;
  }
  for (auto it = resultFiles.begin(); it != resultFiles.end(); ++it) handOverFile(it.key(), *it, seq, hand);
}

void settle() {
  const Reached reached;
  for (const ResultWaiter& w : takeWaiters([&](const ResultWaiter& w) { return w.record <= reached.by(w.until, w.channels); }))
    if (w.settled) w.settled();
}

void flushSoon() {
  if (plat::storageInline() || !QCoreApplication::instance()) {
    recordResultLines();
    return;
  }
  if (gFlushDue) return;
  gFlushDue = true;
  QTimer::singleShot(0, QCoreApplication::instance(), [generation = resultGeneration] {
    gFlushDue = false;
    if (generation == resultGeneration) recordResultLines();
  });
}

}  // namespace resultOutput

using namespace resultOutput;

void writeResultLine(int ch, ResultFile kind, const QString& path, const QString& text) {
  if (!validChannel(ch) || path.isEmpty()) return;
  addPiece(ch, kind == ResultFile::Clk, path, text, false, false);
}

void keepEarlierResultFile(int ch, const QString& path) {
  if (!validChannel(ch) || path.isEmpty()) return;
  fileFor(ch, false, path).keepEarlier = true;
}

void writeNewResultFile(int ch, ResultFile kind, const QString& path, const QStringList& lines) {
  if (!validChannel(ch) || path.isEmpty()) return;
  bool first = true;
  for (const QString& line : lines) {
    addPiece(ch, kind == ResultFile::Clk, path, line, first, false);
    first = false;
  }
  if (lines.isEmpty()) addPiece(ch, kind == ResultFile::Clk, path, QString(), true, false);
}

void afterResultRecords(uint64_t record, std::function<void()> settled, std::function<void()> failed) {
  afterResultRecords(ResultWait::Written, record, std::move(settled), std::move(failed));
}

void afterResultRecords(ResultWait until, uint64_t record, std::function<void()> settled, std::function<void()> failed,
                        uint16_t channels, uint64_t tag) {
  if (record <= Reached().by(until, channels)) {
    if (settled) settled();
    return;
  }
  resultWaiters.push_back({record, std::move(settled), std::move(failed), until, channels, tag});
}

bool writeHeldLines(int ch) {
  if (!validChannel(ch)) return true;
  // Lines past the journal's carry go to the overflow before a try takes
  // the first of them.
  overflowWaitingLines();
  const int64_t now = monotonicMs();
  for (auto it = resultFiles.begin(); it != resultFiles.end(); ++it) {
    if (it->ch != ch || !it->failing) continue;
    // A file whose sync failed is tried (written, then synced) a while after.
    if (it->syncFailed && now - it->syncFailedMs < kSyncRetryMs) continue;
    // Lines past the journal's carry go to the overflow first: a try would
    // hold the first of them (on a slow share, for as long as the writer
    // takes to come to it), and the move with them.
    if (overflowMoveDue(*it)) continue;
    handOverFile(it.key(), *it, journalDurableSeq(), Hand::Probe);
  }
  return !resultLinesHeld(ch);
}

bool resultLinesHeld(int ch) {
  if (!validChannel(ch)) return false;
  return std::any_of(resultFiles.begin(), resultFiles.end(), [ch](const ResultFileState& f) { return f.ch == ch && f.failing; });
}

QString heldResultFile(int ch, ResultFile kind, int* error) {
  const bool clk = kind == ResultFile::Clk;
  for (auto it = resultFiles.cbegin(); it != resultFiles.cend(); ++it)
    if (it->ch == ch && it->clk == clk && it->failing) {
      if (error) *error = it->error;
      return it.key();
    }
  return {};
}

bool resultFileHeld(int ch, ResultFile kind) { return !heldResultFile(ch, kind).isEmpty(); }

void holdResultFile(const QString& path, int ch, bool clk, int64_t from, const QByteArray& bytes, bool create,
                    int error, uint64_t keptBy, uint64_t began, int32_t earlierAs) {
  if (!validChannel(ch) || path.isEmpty()) return;
  // More than the journal carries stays in the records the start read
  // (kept as long as the file lacks it): a record that kept it anew would
  // find no room beside them.
  int64_t waiting = bytes.size();
  for (const ResultFileState& other : resultFiles) waiting += journalCarriedBytes(other);
  const bool carried = waiting <= journalCarryBound();
  ResultFileState& f = fileFor(ch, clk, path);
  ++f.epoch;
  f.pieces.clear();
  f.written = 0;
  f.size = from + bytes.size();
  f.synced = from;
  f.cutTo = create ? -1 : from;
  // It takes its lines again once they are durable in it: a repair whose
  // sync failed was written all the same, and would write now.
  f.failing = f.syncFailed = true;
  // Lines that begin it anew keep an earlier file that holds others, as the
  // start's own repair does.
  if (create) f.keepEarlier = true;
  linesWaitBegan(f);
  f.syncFailedMs = 0;  // tried at once
  f.error = plat::errorNumber(error);
  f.heldSince = 0;
  f.carriedOut = carried ? keptBy : 0;
  f.carriedIn = 0;
  // In pieces of whole lines of at most kHeldPieceBytes, so what passes
  // the journal's carry goes to the overflow, and comes back, a slice at a
  // time. None when every line of it waits in its overflow (unless they
  // make the file).
  for (qsizetype at = 0; at < bytes.size() || (at == 0 && create);) {
    qsizetype end = std::min<qsizetype>(bytes.size(), at + kHeldPieceBytes);
    if (end < bytes.size()) {
      const qsizetype line = bytes.lastIndexOf('\n', end - 1);
      end = line >= at ? line + 1 : bytes.indexOf('\n', end) + 1;
      if (end <= at) end = bytes.size();
    }
    ResultPiece p;
    p.id = gNextPiece++;
    p.offset = from + at;
    p.bytes = bytes.mid(at, end - at);
    p.create = create && at == 0;
    if (p.create) {
      p.began = began;
      p.earlierAs = earlierAs;
    }
    p.stage = Stage::Held;
    p.record = carried ? 0 : keptBy;
    f.pieces.push_back(std::move(p));
    if (carried) ++gUnrecorded;
    if (end >= bytes.size()) break;
    at = end;
  }
  // The start says it, with every file that waits.
  linesWaitSaidByStart(path, f);
  flushSoon();
  retrySoon();
}

void numberPiecesPast(uint64_t id) { gNextPiece = std::max(gNextPiece, id + 1); }
void resultFileUnreadAtStart(int ch, bool clk, const QString& path, int error) {
  if (!validChannel(ch) || path.isEmpty() || error == 0) return;
  ResultFileState& f = fileFor(ch, clk, path);
  if (f.failing) return;  // its lines wait: said with them
  f.error = plat::errorNumber(error);
  // Its drive gone, what shows at its path is not the file: where it ends
  // is learnt once the drive is back (tried every second meanwhile).
  if (f.error == plat::kDriveGone && f.size < 0 && f.pieces.empty()) {
    f.endUnknown = true;
    linesWaitBegan(f);
    retrySoon();
  }
  linesWaitSaidByStart(path, f);
}

// Of the channel's own files only: one it left (a Start made others) holds
// nothing of it.
bool resultFileEndUnknown(int ch) {
  if (!validChannel(ch)) return false;
  const auto c = static_cast<std::size_t>(ch);
  for (const QString& path : {RwFlPth[c], CkFlPth[c]})
    if (const ResultFileState* f = path.isEmpty() ? nullptr : fileOf(path); f && f->endUnknown) return true;
  return false;
}

void resultOutput::lookAtUnknownEnds() {
  static bool underWay = false;
  if (underWay) return;
  QStringList paths;
  for (auto it = resultFiles.begin(); it != resultFiles.end(); ++it) {
    if (!it->endUnknown) continue;
    const auto c = static_cast<std::size_t>(it->ch);
    if (validChannel(it->ch) && it.key() == (it->clk ? CkFlPth[c] : RwFlPth[c])) {
      paths << it.key();
      continue;
    }
    // No more its channel's (another Start): nothing goes to it any more.
    it->endUnknown = false;
    linesWaitForgotten(*it);
  }
  if (paths.isEmpty()) return;
  underWay = true;
  const uint64_t generation = resultGeneration;
  auto sizes = std::make_shared<std::vector<int64_t>>(static_cast<std::size_t>(paths.size()), -1);
  writerPost(
      [paths, sizes, generation] {
        writerFiles().sameState(generation);
        for (qsizetype k = 0; k < paths.size(); ++k) {
          plat::storageJobOn(paths[k]);
          const QByteArray name = QFile::encodeName(paths[k]);
          // Its folder still shows the disk below (or another drive): not yet.
          if (folderLeftItsPlace(name) != 0) continue;
          struct stat st {};
          if (::stat(name.constData(), &st) == 0)
            (*sizes)[static_cast<std::size_t>(k)] = S_ISREG(st.st_mode) ? st.st_size : 0;
          else if (errno == ENOENT)
            (*sizes)[static_cast<std::size_t>(k)] = 0;  // gone from a folder that is there: made anew by its next line
        }
      },
      [paths, sizes, generation] {
        underWay = false;
        if (generation != resultGeneration) return;
        for (qsizetype k = 0; k < paths.size(); ++k) {
          const int64_t size = (*sizes)[static_cast<std::size_t>(k)];
          ResultFileState* f = fileOf(paths[k]);
          if (size < 0 || !f || !f->endUnknown) continue;
          f->endUnknown = false;
          noteResultFileSize(paths[k], f->ch, f->clk, size);
          linesWaitReached(*f);
        }
      },
      paths.front());
}

std::optional<ResultFileAhead> resultFileAhead(const QString& path) {
  const ResultFileState* f = fileOf(path);
  if (!f || !f->failing || f->pieces.empty()) return std::nullopt;
  ResultFileAhead a;
  a.from = f->pieces.front().offset;
  a.create = f->pieces.front().create;
  for (const ResultPiece& p : f->pieces) a.bytes += p.bytes;
  return a;
}

void postResultFileMending(const QString& path, std::function<bool()> job, std::function<void(bool ok)> done) {
  const uint64_t generation = resultGeneration;
  auto ok = std::make_shared<bool>(false);
  auto error = std::make_shared<int>(0);
  writerPost(
      [name = QFile::encodeName(path), generation, job = std::move(job), ok, error] {
        forgetWriterFile(name, generation);
        // Nothing is made anew under the place of a drive that went.
        if ((*error = folderLeftItsPlace(name)) != 0) return;
        errno = 0;
        *ok = job();
        if (!*ok) *error = errno;
      },
      [path, generation, ok, error, done = std::move(done)] {
        if (generation != resultGeneration) return;
        ResultFileState* f = fileOf(path);
        if (!*ok && f) mendingFailed(path, *f, *error);
        done(*ok);
        if (*ok || !f) return;
        settle();
        fileLinesMoved(path);
      },
      path);
}

void resultFileMended(const QString& path) {
  ResultFileState* f = fileOf(path);
  if (!f) return;
  // A file whose writes failed takes lines again once they are written.
  handOver(journalDurableSeq(), Hand::Held, path);
  settle();
  fileLinesMoved(path);
  syncResultFiles();
}

