#include "run/result_output.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMultiHash>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "comm/link_state.h"
#include "core/channels.h"
#include "lang/captions.h"
#include "lang/msg_table.h"
#include "platform/cp1251.h"
#include "platform/dialogs.h"
#include "platform/file_sync.h"
#include "platform/guard.h"
#include "platform/serve_events.h"
#include "platform/storage_worker.h"
#include "run/block_journal.h"
#include "run/lines_wait.h"
#include "run/journal_overflow.h"
#include "run/pc_run_state.h"
#include "run/result_judging.h"
#include "run/result_state.h"
#include "run/writer_resume.h"
#include "run/writer_state.h"

namespace {

using Stage = ResultPiece::Stage;

bool syncsOn = true;
int gBlocks = 0;             // device blocks being handed over
bool gFlushDue = false;      // lines outside a block wait for the next turn of the event loop
uint64_t gNextPiece = 1;     // never reset: a piece of a state gone is never taken for a new one
uint64_t gUnrecorded = 0;    // pieces no journal record holds yet
bool gRoundUnderWay = false;
QElapsedTimer gSinceRound;   // since the last sync of the files ended
bool gRoundDue = false;      // a sync of the files was asked for while one was under way
QPointer<QTimer> gRoundTimer;  // the latest a sync of the files is due, counted from the last one
QPointer<QTimer> gRetryTimer;  // the next try of the lines that wait for their files
int gRoundBoundMs = kFileSyncMs;
int gSteadyMs = kResultSteadyMs;
// Storage work that has waited this long means storage that does not answer.
constexpr int kStorageWaitMs = 10000;
// A start's lines that wait for a file are kept in pieces of at most this
// much.
constexpr qsizetype kHeldPieceBytes = 64 * 1024;

bool validChannel(int ch) { return ch >= 0 && ch < kChannels; }

uint8_t& errShown(int ch, bool clk) { return clk ? CkFlErrShwn[ch] : RwFlErrShwn[ch]; }
int64_t& waitEnded(int ch, bool clk) { return clk ? clkWaitEndedMs[ch] : rawWaitEndedMs[ch]; }

int64_t monotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// --- The writer's side: the storage worker that writes the result files,
// and what it keeps (its own thread only) ---

plat::StorageWorker& fileWriter() {
  static plat::StorageWorker* const w = new plat::StorageWorker("dlv-results");  // never freed
  return *w;
}
plat::StorageWorker& fileSyncer() {
  static plat::StorageWorker* const w = new plat::StorageWorker("dlv-syncs");  // never freed
  return *w;
}

void watchStorage();

// Work for the result files' writer, watched: `file` is what it works on
// (a job on several files names each as it comes to it, plat::storageJobOn).
void writerPost(std::function<void()> job, std::function<void()> done = {}, const QString& file = QString()) {
  watchStorage();
  fileWriter().post(std::move(job), std::move(done), file);
}

struct WriterFiles {
  uint64_t generation = 0;
  std::map<QByteArray, int> open;     // path -> descriptor
  // The file each descriptor is open on (its device and inode, which stay
  // its own while it is open), taken when it was opened.
  std::map<QByteArray, std::pair<dev_t, ino_t>> opened;
  std::set<QByteArray> failed;        // a write failed: later pieces are refused until one is tried again

  void closeAll() {
    for (auto& [path, fd] : open) ::close(fd);
    open.clear();
    opened.clear();
  }
  void close(const QByteArray& path) {
    opened.erase(path);
    const auto it = open.find(path);
    if (it == open.end()) return;
    ::close(it->second);
    open.erase(it);
  }
  // A job of a state gone (a reset, in tests) leaves nothing open for it.
  void sameState(uint64_t g) {
    if (g == generation) return;
    closeAll();
    failed.clear();
    generation = g;
  }
};
// Never freed: a job stuck on storage that does not answer may still reach
// it while the program ends.
WriterFiles& writerFiles() {
  static WriterFiles* const f = new WriterFiles;
  return *f;
}

// Why pieces of a file are not in it: it could not be opened, a write
// failed, the writer refused them behind an earlier failure of the file, or
// the file did not end as the program wrote it (it is mended first); a
// header that failed is reported as such.
enum class Failure { None, Open, Write, Refused, Header, Judged };

struct WriteJob {
  uint64_t generation = 0;
  uint32_t epoch = 0;  // the file's, when the job was handed
  QByteArray path;
  bool retry = false;
  int64_t cutTo = -1;  // the file is cut back to this size first (-1: not)
  FileEnd expect;      // what the file ends in before the first piece (after the cut)
  struct Piece {
    uint64_t id;
    bool create;
    QByteArray bytes;
  };
  std::vector<Piece> pieces;
  // The result: how many pieces are in the file, and why the rest are not
  // (the system's error number).
  size_t written = 0;
  Failure failure = Failure::None;
  int error = 0;
};

// Writes all of data, going on after interruptions; what of a failed write
// did reach the file is cut off again, so the file ends on a whole line. 0,
// or the system's error number.
int appendWhole(int fd, const QByteArray& data) {
  const char* p = data.constData();
  size_t left = static_cast<size_t>(data.size()), done = 0;
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : ENOSPC;
      struct stat st {};
      if (done > 0 && ::fstat(fd, &st) == 0 && st.st_size >= static_cast<off_t>(done))
        (void)::ftruncate(fd, st.st_size - static_cast<off_t>(done));
      return error;
    }
    p += n;
    done += static_cast<size_t>(n);
    left -= static_cast<size_t>(n);
  }
  return 0;
}

void runWrite(WriteJob& job) {
  WriterFiles& w = writerFiles();
  w.sameState(job.generation);
  if (job.retry) w.failed.erase(job.path);
  if (w.failed.count(job.path)) {
    job.failure = Failure::Refused;
    return;
  }
  // A file moved or removed since it was opened (its folder renamed, say)
  // is not written behind the path's back: it is opened again by its path.
  if (const auto it = w.opened.find(job.path); it != w.opened.end()) {
    struct stat there {};
    if (::stat(job.path.constData(), &there) != 0 || it->second != std::pair<dev_t, ino_t>(there.st_dev, there.st_ino))
      w.close(job.path);
  }
  // Every write goes to the end, so a line cut back leaves the next right
  // after the last whole one; a path naming a pipe fails at once. Opened
  // for reading too, so the file is judged by its bytes (a file the program
  // may only write is judged by its size).
  auto openFile = [&job, &w](bool create) {
    w.close(job.path);
    const int flags = O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (create ? O_TRUNC : 0);
    int fd = ::open(job.path.constData(), O_RDWR | flags, 0666);
    if (fd < 0 && errno == EACCES) fd = ::open(job.path.constData(), O_WRONLY | flags, 0666);
    struct stat here {};
    if (fd < 0 || ::fstat(fd, &here) != 0) {
      job.error = errno;
      if (fd >= 0) ::close(fd);
      job.failure = Failure::Open;
      w.failed.insert(job.path);
      return w.open.end();
    }
    w.opened[job.path] = {here.st_dev, here.st_ino};
    return w.open.emplace(job.path, fd).first;
  };
  if (!job.pieces.empty() && !job.pieces.front().create) {
    auto it = w.open.find(job.path);
    if ((it == w.open.end() || job.cutTo >= 0) && (it = openFile(false)) == w.open.end()) return;
    // What the file holds past what is known durable in it (its sync
    // failed, or a restart found it so) goes before its lines follow; a
    // file shorter than that is left as it is, for the judging below.
    struct stat st {};
    if (job.cutTo >= 0 && ::fstat(it->second, &st) == 0 && st.st_size > job.cutTo && ::ftruncate(it->second, job.cutTo) != 0) {
      job.error = errno;
      job.failure = plat::saysFileGone(job.error) ? Failure::Judged : Failure::Write;
      w.failed.insert(job.path);
      w.close(job.path);
      return;
    }
    // The file must end as the program wrote it before more goes after it:
    // one put back from a copy, cut short, deleted or written over is
    // mended first, and its pieces wait for that.
    if (!fileEndsAs(it->second, job.expect, true)) {
      job.failure = Failure::Judged;
      w.failed.insert(job.path);
      w.close(job.path);
      return;
    }
  }
  for (const WriteJob::Piece& piece : job.pieces) {
    auto it = w.open.find(job.path);
    if ((piece.create || it == w.open.end()) && (it = openFile(piece.create)) == w.open.end()) return;
    if (const int error = appendWhole(it->second, piece.bytes); error != 0) {
      // A file a share removed at once (deleted, or another renamed over
      // it) says so of its descriptor: it is gone, and mended as a file
      // gone from a local disk is.
      job.failure = plat::saysFileGone(error) ? Failure::Judged : Failure::Write;
      job.error = error;
      w.failed.insert(job.path);
      w.close(job.path);
      return;
    }
    ++job.written;
  }
}

// --- The window's side ---

ResultFileState* fileOf(const QString& path) {
  const auto it = resultFiles.find(path);
  return it == resultFiles.end() ? nullptr : &*it;
}

ResultFileState& fileFor(int ch, bool clk, const QString& path) {
  auto it = resultFiles.find(path);
  if (it == resultFiles.end()) {
    ResultFileState f;
    f.ch = ch;
    f.clk = clk;
    it = resultFiles.insert(path, f);
  }
  it->ch = ch;
  it->clk = clk;
  return *it;
}

// A file's size when no start noted it: asked of the file (a line to a file
// the run never made nor took up).
int64_t sizeNow(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : 0;
}

// The error number a failure is said by: one the system did not give (a
// write that took nothing) is an I/O error.
int errorOf(int error) { return error != 0 ? error : EIO; }

// A message of the result files' writes, unless the program's end has
// begun: then none is shown, so no box of a write holds the end (the
// journal keeps what the files lack, and the next start says what it
// finds).
void tell(const QString& text) {
  if (programEnd == ProgramEnd::None) plat::showMessage(text);
}

// A file that cannot take its lines, said once for its channel and kind
// for one wait: until its files have taken their lines again for the
// steady time (a flaky share that fails again sooner is the same wait,
// said already). What failed (a new cycle's header gives the header's own
// message, as a Start's does; else the file could not be opened or its
// lines not written or synced), the file, why, and that its lines wait in
// the journal.
void reportFailure(const QString& path, const ResultFileState& f, Failure failure) {
  uint8_t& shown = errShown(f.ch, f.clk);
  if (shown) return;
  shown = 1;
  const int64_t ended = std::exchange(waitEnded(f.ch, f.clk), 0);
  if (ended != 0 && monotonicMs() - ended < gSteadyMs) return;
  const QString n = QString::number(f.ch + 1);
  QString head;
  if (failure == Failure::Header)
    head = MsgTxt[f.clk ? 314 : 313];
  else if (failure == Failure::Open)
    head = MsgTxt[f.clk ? 289 : 288] + n + MsgTxt[290];
  else
    head = MsgTxt[f.clk ? 292 : 291] + n + u'!';
  tell(ResultFilesWaitMessage(messageLanguage(), head, {{f.ch + 1, path, f.error}}));
}

// No file of the channel's kind waits any more: the wait said ends, and a
// failure once its files have taken their lines for the steady time is
// said afresh (a new cycle's file written while the one before still
// waits says nothing anew).
void failuresAfresh(int ch, bool clk) {
  if (resultFileHeld(ch, clk ? ResultFile::Clk : ResultFile::Raw)) return;
  if (std::exchange(errShown(ch, clk), 0) != 0) waitEnded(ch, clk) = monotonicMs();
}

// A write of the file succeeded again: failures are reported afresh, and the
// lines given up meanwhile are named in one message (the first and the last).
void writtenAgain(ResultFileState& f) {
  failuresAfresh(f.ch, f.clk);
  if (f.lost == 0) return;
  QString text = MsgTxt[f.clk ? 292 : 291] + QString::number(f.ch + 1) + u'!' + u'\n' + f.firstLost;
  if (f.lost > 1) text += QStringLiteral("\n...\n") + f.lastLost;
  f.lost = 0;
  f.firstLost.clear();
  f.lastLost.clear();
  tell(text);
}

void flushSoon();
void settle();
void roundSoon();
void retrySoon();
void syncResultFilesOf(const QString& only);
enum class Hand { Durable, Probe, Held };
void handOver(uint64_t seq, Hand hand = Hand::Durable, const QString& only = QString());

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
  p.stage = written ? Stage::Written : Stage::Journal;
  if (written) ++f.written;
  f.size += p.bytes.size();
  f.pieces.push_back(std::move(p));
  ++gUnrecorded;
  if (gBlocks == 0) flushSoon();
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

// A write of the file failed (`failure`, the system's `error`; Refused:
// behind one that failed before), its lines held from the record
// `firstHeld` on: reported once, tried again soon, and the work waiting
// for them learns they are not on disk.
void fileFailed(const QString& path, ResultFileState& f, Failure failure, int error, uint64_t firstHeld) {
  f.failing = true;
  linesWaitBegan(f);
  if (failure != Failure::Refused) {
    f.error = errorOf(error);
    reportFailure(path, f, failure);
  }
  retrySoon();
  // Lines carried into a later record were held since an earlier one.
  if (f.heldSince != 0 && (firstHeld == 0 || f.heldSince < firstHeld)) firstHeld = f.heldSince;
  failWaiters(f.ch, firstHeld);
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

// The file's pieces from `first` on that the writer took: the first
// `done` are in the file, the rest held (their write failed, or one before
// them did).
void writerEnded(const QString& path, const WriteJob& job) {
  ResultFileState* f = fileOf(path);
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
      failuresAfresh(f->ch, f->clk);
      // Lines left waiting while this write was under way (the file took
      // lines again meanwhile) follow it.
      handOver(journalDurableSeq(), Hand::Held, path);
    }
    overflowAfterWrite(path, *f);
    linesWaitWritten(*f);
    if (f->mending) mendResultFile(path);  // a sync found it changed: mended once its writes ended
    return;
  }
  fileFailed(path, *f, headerFailed ? Failure::Header : job.failure, job.error, firstHeld);
}

// Work that waits for the lines on their way to a file to end their way:
// all written, or held after a failed write. Work of an earlier generation
// is dropped with it.
struct FileAwaited {
  QString path;
  uint64_t generation = 0;
  std::function<void()> then;
};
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
      job->pieces.push_back({it->id, it->create, it->bytes});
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
      job->pieces.push_back({it->id, it->create, it->bytes});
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

// Of each channel, the oldest record with a line not yet written to its
// file (0: none). A file's pieces go in the order of their records, so its
// first piece not written tells.
PerChannel<uint64_t> unwrittenRecords() {
  PerChannel<uint64_t> unwritten{};
  for (const ResultFileState& f : resultFiles) {
    if (f.written >= f.pieces.size() || !validChannel(f.ch)) continue;
    uint64_t r = f.pieces[f.written].record;
    if (r == kOverflowRecord) r = 0;  // durable in the overflow
    if (f.failing && f.heldSince != 0 && (r == 0 || f.heldSince < r)) r = f.heldSince;
    uint64_t& u = unwritten[static_cast<size_t>(f.ch)];
    if (r != 0 && (u == 0 || r < u)) u = r;
  }
  return unwritten;
}

// Of each channel, the oldest record with a line held after a failed write
// or sync of its files (0: none).
PerChannel<uint64_t> heldRecords() {
  PerChannel<uint64_t> held{};
  for (const ResultFileState& f : resultFiles) {
    if (!validChannel(f.ch)) continue;
    uint64_t& h = held[static_cast<size_t>(f.ch)];
    if (const uint64_t r = heldRecordOf(f); r != 0 && (h == 0 || r < h)) h = r;
  }
  return held;
}

// The lines that wait for their files pass what the journal can carry:
// twice the bound past which they go to the overflow (journal_overflow.h),
// so a move on its way never holds anything; only lines the overflow could
// not take (its disk full, their channel waiting meanwhile) come so far.
// Every channel waits then. Lines on their way to the overflow, or due to
// go there at the next look, count for nothing: a start that found more
// waiting than the journal carries (an overflow read back, a folder still
// gone) holds no channel while they go there.
bool carryFull() {
  int64_t bytes = 0;
  for (const ResultFileState& f : resultFiles)
    if (!f.overflow.moving && !overflowMoveDue(f)) bytes += journalCarriedBytes(f);
  return bytes > 2 * journalCarryBound();
}

// The newest record up to which every record is durable and no line of them
// is held after a failed write or sync of a file of `channels` (a bit
// each). Lines on their way to their files (a write, or a file system that
// holds the write behind the file's own sync) hold nothing: the journal has
// them.
constexpr uint16_t kEveryChannel = 0xFFFF;
uint64_t durableFor(uint16_t channels, uint64_t durable, const PerChannel<uint64_t>& held) {
  uint64_t s = durable;
  for (int ch = 0; ch < kChannels; ++ch) {
    const uint64_t h = held[static_cast<size_t>(ch)];
    if (h != 0 && h <= s && (channels >> ch & 1) != 0) s = h - 1;
  }
  return s;
}

// Of `channels`, those whose runs the journal does not keep (no identity):
// only their files could hold their lines over a restart.
uint16_t unkept(uint16_t channels) {
  uint16_t out = 0;
  for (int ch = 0; ch < kChannels; ++ch)
    if ((channels >> ch & 1) != 0 && !journalKeeps(ch)) out = static_cast<uint16_t>(out | 1u << ch);
  return out;
}

// How far the records are as the wait `until` counts them: Written, every
// line of them of `channels` (0: every channel) written; Durable, durable and none held of `channels` (0:
// every channel); Carried, durable and none held of the channels of
// `channels` whose runs the journal does not keep. While the waiting lines
// pass what the journal carries, the lines held of any channel hold both of
// the last.
struct Reached {
  uint64_t durable;
  PerChannel<uint64_t> unwritten, held;
  bool full;
  uint16_t refused;  // channels whose lines the journal's disk had no room for
  Reached()
      : durable(journalDurableSeq()), unwritten(unwrittenRecords()), held(heldRecords()), full(carryFull()),
        refused(overflowHeldChannels()) {}
  uint64_t by(ResultWait until, uint16_t channels) const {
    switch (until) {
      case ResultWait::Written:
        return durableFor(channels == 0 ? kEveryChannel : channels, durable, unwritten);
      case ResultWait::Durable:
        return durableFor(full || channels == 0 ? kEveryChannel : channels, durable, held);
      case ResultWait::Carried:
        return durableFor(full ? kEveryChannel : static_cast<uint16_t>(unkept(channels) | (channels & refused)), durable,
                          held);
    }
    return durable;
  }
};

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

// The file's pieces from `from` on as journal pieces, file by file in
// order, consecutive ones of a file as one; a piece no record holds yet is
// the record seq's from now on.
void journalPieces(const QString& path, ResultFileState& f, std::deque<ResultPiece>::iterator from, uint64_t seq,
                   std::vector<JournalPiece>& out) {
  // Lines a start could not write kept from now on by this record.
  if (from != f.pieces.end() && f.carriedOut != 0 && f.carriedIn == 0) f.carriedIn = seq;
  for (auto at = from; at != f.pieces.end(); ++at) {
    ResultPiece& p = *at;
    if (p.record == kOverflowRecord) continue;  // durable in the overflow
    if (p.record == 0) p.record = seq;
    if (!p.create && !out.empty() && out.back().path == path && out.back().offset + out.back().bytes.size() == p.offset) {
      out.back().bytes += p.bytes;
      continue;
    }
    JournalPiece j;
    j.path = path;
    j.ch = static_cast<uint8_t>(f.ch);
    j.clk = f.clk ? 1 : 0;
    j.create = p.create ? 1 : 0;
    j.offset = p.offset;
    j.bytes = p.bytes;
    out.push_back(std::move(j));
  }
}

// --- A Start's new files ---

// Makes the file anew with the lines, written whole (any thread): 0, or
// the system's error number when it could not be, and then nothing of it
// is kept.
int makeResultFile(const QByteArray& name, const QStringList& lines) {
  const int fd =
      ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int error = 0;
  for (const QString& line : lines) {
    QByteArray bytes = plat::toCp1251(line);
    bytes += "\r\n";
    if ((error = appendWhole(fd, bytes)) != 0) break;
  }
  ::close(fd);
  if (error != 0) (void)::truncate(name.constData(), 0);
  return error;
}

// On the writer's thread: what it holds open of that path is an older file,
// and earlier failures of it tell nothing of the new one.
void forgetWriterFile(const QByteArray& name, uint64_t generation) {
  WriterFiles& w = writerFiles();
  w.sameState(generation);
  w.close(name);
  w.failed.erase(name);
}

// A file made anew with the lines: what it held before is gone, and so are
// its pieces; the lines go on as written ones.
void takeMadeFile(int ch, bool clk, const QString& path, const QStringList& lines) {
  ResultFileState& f = fileFor(ch, clk, path);
  f.failing = f.syncFailed = false;
  f.cutTo = -1;
  f.error = 0;
  linesWaitForgotten(f);
  f.heldSince = f.carriedOut = f.carriedIn = 0;
  f.pieces.clear();
  f.written = 0;
  ++f.epoch;
  bool first = true;
  for (const QString& line : lines) {
    addPiece(ch, clk, path, line, first, true);
    first = false;
  }
}

// --- Syncs of the files ---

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

// What the journal may let go of: every record before the oldest one with a
// line not yet durable in its file.
void tellJournal() {
  uint64_t through = journalLastSeq();
  const uint64_t durable = journalDurableSeq();
  for (const ResultFileState& f : resultFiles) {
    if (f.dueRecord != 0) through = std::min(through, f.dueRecord - 1);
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

// A file whose sync failed (no room, a quota, an I/O error: a share, a thin
// volume or a user-space file system may take every write and say so only
// at the sync): what it was given since its last sync that succeeded may be
// in memory only (the write-back failed, and a second sync would not say
// so). It waits as a file whose write failed, every piece since that sync
// held (carried in the journal, its channel's acknowledgements held as
// then), and is cut back to that point before they are written again; its
// lines go back to it once a sync of them goes (tried again now and then).
void syncFailedNow(const QString& path, ResultFileState& f, int error) {
  if (f.pieces.empty()) {
    // Nothing of it is kept here: the journal keeps what it may lack (a file
    // a start took up, dueRecord) until a sync of it goes.
    linesWaitBegan(f);
    linesWaitEnds(f);
    if (!errShown(f.ch, f.clk)) {
      f.error = errorOf(error);
      reportFailure(path, f, Failure::Write);
    }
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
  f.error = errorOf(error);
  reportFailure(path, f, Failure::Write);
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
  syncFailedNow(path, f, error);
}

// A file whose sync failed is tried again (written and synced) this long
// after its last try, at the latest with the next try of the lines that
// wait (retrySoon).
constexpr int64_t kSyncRetryMs = 1000;

// Lines written (or on their way to the writer) that no sync of their file
// covered yet, a folder or a file a start took up still to be synced.
bool syncDue() {
  return std::any_of(resultFiles.begin(), resultFiles.end(), [](const ResultFileState& f) {
    return f.folderDue || f.dueRecord != 0 || f.written > 0 ||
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
    if (f->mending || r.judgeOnly) continue;
    if (!r.ok) {
      syncFailedNow(r.path, *f, r.error);
      continue;
    }
    if (r.withFolder) f->folderDue = false;
    f->dueRecord = 0;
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

// Starts a sync of the files by itself once it is due.
void roundSoon() {
  // A round under way looks again when it ends.
  if (gRoundUnderWay) return;
  const bool anything = std::any_of(resultFiles.begin(), resultFiles.end(), [](const ResultFileState& f) {
    return f.folderDue || f.dueRecord != 0 || f.written > 0;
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
        for (auto it = resultFiles.begin(); it != resultFiles.end(); ++it)
          if (!it->failing && it->overflow.pending()) handOverFile(it.key(), *it, journalDurableSeq(), Hand::Held);
        if (std::any_of(resultFiles.begin(), resultFiles.end(),
                        [](const ResultFileState& f) { return f.failing || f.overflow.pending() || f.overflow.refused; }))
          retrySoon();
      });
    });
  }
  if (!gRetryTimer->isActive()) gRetryTimer->start();
}

// Acknowledgements wait for the storage: the journal's own work has waited
// a while (a record's write and sync take milliseconds, a slow stick's up to
// half a second), records wait for the journal's room (which the files'
// syncs give back), or the writers' take-up leaves the blocks to the
// device. A result file that waits alone holds none: the journal keeps its
// lines meanwhile.
constexpr int kJournalWaitMs = 1000;
bool acknowledgementsWait() {
  const QString journal = journalState.path.isEmpty() ? journalPathNow() : journalState.path;
  return plat::storageWaitOn(journal) >= kJournalWaitMs || !journalState.waiting.empty() || takeUpHoldsBlocks();
}

// What waits for the storage, as the notice tells it: records wait for
// their acknowledgement only while a test runs (a channel the device runs,
// a group the PC runs) and the acknowledgements wait; a Start making its
// files waits for them; once the window's close has begun nothing goes on
// but the end; else what waits is the writing.
StorageWait waitingFor() {
  if (programEnd != ProgramEnd::None) return StorageWait::Ending;
  bool starting = false, running = false;
  for (int ch = 0; ch < kChannels; ++ch) {
    running |= TstRnFlg[ch] || PcRun[ch];
    starting |= startPending[ch] != 0;
  }
  if (running && acknowledgementsWait()) return StorageWait::Running;
  return starting ? StorageWait::Starting : StorageWait::Writing;
}

// While storage work is under way, a look every second: when a piece of it
// (a worker's job, by the file it works on, or work reported by
// storageWorkBegun) has waited kStorageWaitMs, its storage does not answer
// (a share gone), whatever else goes on meanwhile: a notice says so, which
// stops nothing (the window takes clicks and its close), naming the file of
// the work that has waited longest and saying what waits for it. It stays
// while that file's work waits, names the next file that has waited as long
// once that work ends, and goes by itself when none has; it goes with the
// window too. Records wait meanwhile only where the journal does; the frames
// are answered as ever.
const QString kStorageNotice = QStringLiteral("storage does not answer");
QString gWaitText;  // the notice's text while it is shown

void lookAtStorage(QTimer* watch) {
  const bool windowGone = programEnd == ProgramEnd::WindowGone;
  const std::optional<plat::StorageWaitSeen> seen = windowGone ? std::nullopt : plat::longestStorageWait();
  if (!seen || seen->waitedMs < kStorageWaitMs) {
    if (windowGone || !plat::storageWaitsUnderWay()) watch->stop();
    if (!gWaitText.isEmpty()) plat::withdrawNotice(kStorageNotice);
    gWaitText.clear();
    return;
  }
  const QString text = StorageWaitMessage(messageLanguage(), seen->path, waitingFor());
  if (text == gWaitText) return;  // a notice a person closed stays closed while it holds
  gWaitText = text;
  plat::showNotice(kStorageNotice, text);
}

void watchStorage() {
  static QPointer<QTimer> watch;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || plat::storageInline() || programEnd == ProgramEnd::WindowGone) return;
  if (!watch) {
    watch = new QTimer(app);
    watch->setInterval(1000);
    QObject::connect(watch, &QTimer::timeout, [] { lookAtStorage(watch); });
  }
  if (!watch->isActive()) watch->start();
}

// The waits storageWorkBegun reported, by file, oldest first.
QMultiHash<QString, uint64_t> gReported;

}  // namespace

void writeResultLine(int ch, ResultFile kind, const QString& path, const QString& text) {
  if (!validChannel(ch) || path.isEmpty()) return;
  addPiece(ch, kind == ResultFile::Clk, path, text, false, false);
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

void createResultFiles(std::vector<NewResultFile> files, std::function<void(size_t made, int error)> done,
                       std::function<bool()> wanted) {
  // Dropped meanwhile (a Stop while the files waited): no file is touched.
  if (wanted && !wanted()) return;
  // A run that has just ended may still owe one of these files its last
  // lines (their record not yet durable, or their write under way): the
  // files are made once those lines are in, never under them.
  for (const NewResultFile& f : files)
    if (validChannel(f.ch) && !f.path.isEmpty() && !linesEndedTheirWay(f.path)) {
      const QString path = f.path;
      filesAwaited.push_back({path, resultGeneration,
                              [files = std::move(files), done = std::move(done), wanted = std::move(wanted)]() mutable {
                                createResultFiles(std::move(files), std::move(done), std::move(wanted));
                              }});
      return;
    }
  // A file whose lines are held after a failed write, or of no channel,
  // ends the files here, untried.
  size_t tried = 0;
  while (tried < files.size() && validChannel(files[tried].ch) && !files[tried].path.isEmpty() &&
         !linesOnTheirWay(files[tried].path))
    ++tried;
  auto made = std::make_shared<size_t>(0);
  auto error = std::make_shared<int>(0);
  std::vector<std::pair<QString, QStringList>> work;
  for (size_t k = 0; k < tried; ++k) work.emplace_back(files[k].path, files[k].lines);
  const bool whole = tried == files.size();
  // The untried file's own failure.
  int untried = 0;
  if (!whole)
    if (const ResultFileState* f = fileOf(files[tried].path)) untried = f->error;
  const uint64_t generation = resultGeneration;
  // Of the files made, those the work took away again.
  auto removed = std::make_shared<std::vector<bool>>();
  writerPost(
      [work = std::move(work), made, error, removed, generation, whole] {
        // A start that cannot make all its files leaves none behind that it
        // brought into being (a file of an earlier test at a name stays,
        // as its make left it).
        std::vector<bool> anew;
        for (const auto& [path, lines] : work) {
          plat::storageJobOn(path);
          const QByteArray name = QFile::encodeName(path);
          forgetWriterFile(name, generation);
          struct stat st {};
          anew.push_back(::lstat(name.constData(), &st) != 0);
          if ((*error = makeResultFile(name, lines)) != 0) break;
          ++*made;
        }
        removed->assign(anew.size(), false);
        if (*error == 0 && whole) return;
        for (size_t k = 0; k < anew.size(); ++k)
          if (anew[k]) (*removed)[k] = ::unlink(QFile::encodeName(work[k].first).constData()) == 0;
      },
      [files = std::move(files), made, error, removed, untried, generation, done = std::move(done)] {
        if (generation == resultGeneration)
          for (size_t k = 0; k < *made; ++k)
            if (!(*removed)[k]) takeMadeFile(files[k].ch, files[k].kind == ResultFile::Clk, files[k].path, files[k].lines);
        if (done) done(*made, *error != 0 ? *error : untried);
      });
}

void resultFileWork(std::function<void()> job, std::function<void()> done, const QString& file) {
  writerPost(std::move(job), std::move(done), file);
}

namespace {

// The lines waiting for their files passed what the journal carries: one
// message names the channels and the files that hold every channel then,
// once until they no longer do.
void tellCarryFull(bool full) {
  static uint64_t shownIn = 0;  // the generation of the state it was shown in (0: none)
  if (!full) {
    shownIn = 0;
    return;
  }
  if (shownIn == resultGeneration + 1) return;
  shownIn = resultGeneration + 1;
  QList<ResultFileWait> files;
  for (auto it = resultFiles.cbegin(); it != resultFiles.cend(); ++it)
    if (journalCarriedBytes(*it) != 0) files.push_back({it->ch + 1, it.key(), it->error});
  std::sort(files.begin(), files.end(), [](const ResultFileWait& a, const ResultFileWait& b) {
    return a.channel != b.channel ? a.channel < b.channel : a.path < b.path;
  });
  const QString journal = journalState.path.isEmpty() ? journalPathNow() : journalState.path;
  tell(JournalHeldByFilesMessage(messageLanguage(), journal, files));
}

// The lines of the files that cannot take them (their write or sync failed),
// carried into the record `seq` about to be made when the records that keep
// them take half the journal: the journal then lets go of those records as
// the other files' syncs allow, so a file waiting for room (its disk full)
// never fills the journal and holds every channel. Every line of the file
// not known durable in it goes (also those written before the failure, and
// one being tried again meanwhile: the record they leave keeps them until
// the new one is durable), so a restart finds them in order from the new
// record on. Lines that pass what the journal carries (over every file) are
// not carried: they hold the journal, and every channel waits.
void carryHeldLines(uint64_t seq) {
  const bool full = carryFull();
  tellCarryFull(full);
  if (full) return;
  for (ResultFileState& f : resultFiles) {
    if (journalCarriedBytes(f) == 0 || f.carriedOut != 0 || f.overflow.moving) continue;
    // Lines taken back from the overflow are durable there: not carried.
    const auto first = std::find_if(f.pieces.begin(), f.pieces.end(),
                                    [](const ResultPiece& p) { return p.record != kOverflowRecord; });
    const uint64_t from = first == f.pieces.end() ? 0 : first->record;
    if (from == 0 || journalShareFrom(from) < 0.5) continue;
    if (const uint64_t h = heldRecordOf(f); h != 0) f.heldSince = h;
    f.carriedOut = from;
    f.carriedIn = seq;
    for (auto it = first; it != f.pieces.end(); ++it) {
      if (it->record == 0) break;  // the rest go into this record anyway
      it->record = 0;
      ++gUnrecorded;
    }
  }
}

}  // namespace

uint64_t recordResultLines() {
  // The pieces no record holds yet (they end each file's list).
  std::vector<JournalPiece> pieces;
  const uint64_t seq = journalLastSeq() + 1;
  // What the journal can no longer carry goes to the overflow; the rest is
  // carried as ever.
  overflowWaitingLines();
  carryHeldLines(seq);
  for (auto it = resultFiles.begin(); it != resultFiles.end() && gUnrecorded > 0; ++it) {
    auto from = it->pieces.end();
    while (from != it->pieces.begin() && std::prev(from)->record == 0) --from;
    journalPieces(it.key(), *it, from, seq, pieces);
  }
  gUnrecorded = 0;
  // A record without lines only when a ring whose channel records keep took
  // an entry that no line shows (a record dropped after a cycle jump); a
  // block the device repeats makes none.
  if (pieces.empty() && !journalRingMoved()) return journalLastSeq();
  watchStorage();
  (void)journalAppend(std::move(pieces));
  return seq;
}

void beginResultBlock() { ++gBlocks; }

void endResultBlock() {
  if (gBlocks > 0) --gBlocks;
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

bool resultRecordsSettled() {
  // Pieces wait for a record, for the journal or for the writer; held ones
  // wait for the disk, not for work under way.
  return gUnrecorded == 0 && !journalBusy() && fileWriter().underWay() == 0;
}

void resultRecordsDurable(uint64_t seq) {
  handOver(seq);
  // Carried lines are now kept by their new record: the journal may let go
  // of the one they left.
  bool carried = false;
  for (ResultFileState& f : resultFiles)
    if (f.carriedIn != 0 && f.carriedIn <= seq) {
      f.carriedIn = f.carriedOut = 0;
      carried = true;
    }
  if (carried) tellJournal();
  settle();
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

void closeResultFileHandles() {
  const uint64_t generation = resultGeneration;
  writerPost([generation] {
    WriterFiles& w = writerFiles();
    w.sameState(generation);
    // A close gives the file system its last say on what was written (a
    // share's flush): each is watched as the work on its file.
    for (const auto& [path, fd] : w.open) {
      plat::storageJobOn(QFile::decodeName(path));
      ::close(fd);
    }
    w.open.clear();
    w.opened.clear();
  });
}

void syncResultFiles() { syncResultFilesOf(QString()); }

namespace {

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
    if (cover == 0 && !withFolder && f.dueRecord == 0) continue;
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

}  // namespace

bool resultStorageBusy() {
  return !resultRecordsSettled() || gRoundUnderWay || fileWriter().underWay() > 0 || fileSyncer().underWay() > 0 ||
         overflowWorkUnderWay() > 0;
}

bool awaitResultStorage(int boundMs) {
  recordResultLines();
  bool synced = false;
  uint64_t mendings = 0;
  return plat::serveEventsUntil(
      [&synced, &mendings] {
        if (!resultRecordsSettled() || resultFilesMending()) return false;
        // Once more after a file was mended: what it was given back is
        // synced too.
        if (!synced || (mendings != resultMendingsEnded() && !gRoundUnderWay)) {
          synced = true;
          mendings = resultMendingsEnded();
          syncResultFiles();
        }
        return !gRoundUnderWay && fileWriter().underWay() == 0 && fileSyncer().underWay() == 0 &&
               mendings == resultMendingsEnded();
      },
      boundMs);
}

void noteResultFileSize(const QString& path, int ch, bool clk, int64_t size, uint64_t dueRecord) {
  if (!validChannel(ch) || path.isEmpty()) return;
  ResultFileState& f = fileFor(ch, clk, path);
  if (dueRecord != 0 && (f.dueRecord == 0 || dueRecord < f.dueRecord)) f.dueRecord = dueRecord;
  if (!f.pieces.empty()) return;
  f.size = size;
  f.synced = size;
  f.syncedTailEnd = -1;
}

void holdResultFile(const QString& path, int ch, bool clk, int64_t from, const QByteArray& bytes, bool create,
                    int error, uint64_t keptBy) {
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
  linesWaitBegan(f);
  f.syncFailedMs = 0;  // tried at once
  f.error = errorOf(error);
  f.heldSince = 0;
  f.carriedOut = carried ? keptBy : 0;
  f.carriedIn = 0;
  // In pieces of whole lines of at most kHeldPieceBytes, so what passes
  // the journal's carry goes to the overflow, and comes back, a slice at a
  // time.
  for (qsizetype at = 0;;) {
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
    p.stage = Stage::Held;
    p.record = carried ? 0 : keptBy;
    f.pieces.push_back(std::move(p));
    if (carried) ++gUnrecorded;
    if (end >= bytes.size()) break;
    at = end;
  }
  // The start says it, with every file that waits.
  errShown(ch, clk) = 1;
  flushSoon();
  retrySoon();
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

void recordUnsyncedLinesAnew() {
  // Every piece not known durable in its file, recorded or not: the new
  // journal's first record keeps them all, and is what they need from now
  // on (so lines held after a failed write are carried on from there; their
  // channel's acknowledgements still wait behind the record they were held
  // since).
  std::vector<JournalPiece> pieces;
  const uint64_t seq = journalLastSeq() + 1;
  for (auto it = resultFiles.begin(); it != resultFiles.end(); ++it) {
    ResultFileState& f = *it;
    f.heldSince = heldRecordOf(f);
    f.carriedIn = f.carriedOut = 0;
    for (ResultPiece& p : f.pieces)
      if (p.record != kOverflowRecord) p.record = 0;
    journalPieces(it.key(), f, f.pieces.begin(), seq, pieces);
  }
  gUnrecorded = 0;
  watchStorage();
  (void)journalStartAnew(std::move(pieces));
  // A file a start took up without syncing it may lack lines durably that
  // only the journal that went held (the program keeps no piece of them):
  // it is synced now, beside the new journal's own write.
  if (std::any_of(resultFiles.begin(), resultFiles.end(), [](const ResultFileState& f) { return f.dueRecord != 0; }))
    syncResultFiles();
}

void postResultFileMending(const QString& path, std::function<bool()> job, std::function<void(bool ok)> done) {
  const uint64_t generation = resultGeneration;
  auto ok = std::make_shared<bool>(false);
  auto error = std::make_shared<int>(0);
  writerPost(
      [name = QFile::encodeName(path), generation, job = std::move(job), ok, error] {
        forgetWriterFile(name, generation);
        errno = 0;
        *ok = job();
        if (!*ok) *error = errno;
      },
      [path, generation, ok, error, done = std::move(done)] {
        if (generation != resultGeneration) return;
        done(*ok);
        ResultFileState* f = fileOf(path);
        if (*ok || !f) return;
        mendingFailed(path, *f, *error);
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

void watchStorageWork() { watchStorage(); }

void storageWorkBegun(const QString& path) {
  gReported.insert(path, plat::storageWaitBegun(path));
  watchStorage();
}

void storageWorkEnded(const QString& path) {
  // The oldest wait reported for the file ends (QMultiHash keeps the newest
  // first).
  const QList<uint64_t> ids = gReported.values(path);
  if (ids.isEmpty()) return;
  plat::storageWaitEnded(ids.back());
  gReported.remove(path, ids.back());
}

void overflowLinesMoved() {
  tellJournal();
  settle();
  for (auto it = resultFiles.begin(); it != resultFiles.end(); ++it)
    if (!it->failing && it->overflow.pending()) handOverFile(it.key(), *it, journalDurableSeq(), Hand::Held);
  retrySoon();
}

void overflowLinesBack(const QString& path) {
  ResultFileState* f = fileOf(path);
  if (!f) return;
  handOverFile(path, *f, journalDurableSeq(), f->failing ? Hand::Probe : Hand::Held);
  retrySoon();
}

void overflowSyncFile(const QString& path) { syncResultFilesOf(path); }

void setResultSyncBound(int ms) { gRoundBoundMs = ms > 0 ? ms : kFileSyncMs; }

void setResultSteadyBound(int ms) { gSteadyMs = ms >= 0 ? ms : kResultSteadyMs; }

void setResultSyncs(bool on) {
  syncsOn = on;
  setJournalSyncs(on);
  setOverflowSyncs(on);
}
