#include "run/result_output.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMultiHash>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cerrno>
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
int gRoundBoundMs = kFileSyncMs;
// Storage work that has waited this long means storage that does not answer.
constexpr int kStorageWaitMs = 10000;

bool validChannel(int ch) { return ch >= 0 && ch < kChannels; }

uint8_t& errShown(int ch, bool clk) { return clk ? CkFlErrShwn[ch] : RwFlErrShwn[ch]; }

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
  FileEnd expect;  // what the file ends in before the first piece
  struct Piece {
    uint64_t id;
    bool create;
    QByteArray bytes;
  };
  std::vector<Piece> pieces;
  // The result: how many pieces are in the file, and why the rest are not.
  size_t written = 0;
  Failure failure = Failure::None;
};

// Writes all of data, going on after interruptions; what of a failed write
// did reach the file is cut off again, so the file ends on a whole line.
bool appendWhole(int fd, const QByteArray& data) {
  const char* p = data.constData();
  size_t left = static_cast<size_t>(data.size()), done = 0;
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      struct stat st {};
      if (done > 0 && ::fstat(fd, &st) == 0 && st.st_size >= static_cast<off_t>(done))
        (void)::ftruncate(fd, st.st_size - static_cast<off_t>(done));
      return false;
    }
    p += n;
    done += static_cast<size_t>(n);
    left -= static_cast<size_t>(n);
  }
  return true;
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
      if (fd >= 0) ::close(fd);
      job.failure = Failure::Open;
      w.failed.insert(job.path);
      return w.open.end();
    }
    w.opened[job.path] = {here.st_dev, here.st_ino};
    return w.open.emplace(job.path, fd).first;
  };
  // The file must end as the program wrote it before more goes after it:
  // one put back from a copy, cut short, deleted or written over is mended
  // first, and its pieces wait for that.
  if (!job.pieces.empty() && !job.pieces.front().create) {
    auto it = w.open.find(job.path);
    if (it == w.open.end() && (it = openFile(false)) == w.open.end()) return;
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
    if (!appendWhole(it->second, piece.bytes)) {
      job.failure = Failure::Write;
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

// A failure of the file's first write: the header's own message (as a
// Start's header gives it, reported after the title line); else the file
// could not be opened or a line not written.
void reportFailure(int ch, bool clk, Failure failure) {
  uint8_t& shown = errShown(ch, clk);
  if (shown) return;
  shown = 1;
  const QString n = QString::number(ch + 1);
  if (failure == Failure::Header)
    plat::showMessage(MsgTxt[clk ? 314 : 313]);
  else if (failure == Failure::Open)
    plat::showMessage(MsgTxt[clk ? 289 : 288] + n + MsgTxt[290]);
  else
    plat::showMessage(MsgTxt[clk ? 292 : 291] + n + u'!');
}

// A write of the file succeeded again: failures are reported afresh, and the
// lines given up meanwhile are named in one message (the first and the last).
void writtenAgain(ResultFileState& f) {
  errShown(f.ch, f.clk) = 0;
  if (f.lost == 0) return;
  QString text = MsgTxt[f.clk ? 292 : 291] + QString::number(f.ch + 1) + u'!' + u'\n' + f.firstLost;
  if (f.lost > 1) text += QStringLiteral("\n...\n") + f.lastLost;
  f.lost = 0;
  f.firstLost.clear();
  f.lastLost.clear();
  plat::showMessage(text);
}

void flushSoon();
void settle();
void roundSoon();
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

// A write of the file failed (`failure`; Refused: behind one that failed
// before), its lines held from the record `firstHeld` on: reported once,
// and the work waiting for them learns they are not on disk.
void fileFailed(ResultFileState& f, Failure failure, uint64_t firstHeld) {
  f.failing = true;
  if (failure != Failure::Refused) reportFailure(f.ch, f.clk, failure);
  // Lines carried into a later record were held since an earlier one.
  if (f.heldSince != 0 && (firstHeld == 0 || f.heldSince < firstHeld)) firstHeld = f.heldSince;
  if (firstHeld == 0) return;
  const int ch = f.ch;
  for (const ResultWaiter& w : takeWaiters([firstHeld, ch](const ResultWaiter& w) {
         return w.record >= firstHeld && (w.channels == 0 || (w.channels >> ch & 1) != 0);
       }))
    if (w.failed) w.failed();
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
  // A file that does not end as written is mended first; its pieces (and
  // those the writer refused behind them) wait for that: nothing failed.
  if (job.failure == Failure::Judged || (f->mending && job.failure == Failure::Refused)) {
    mendResultFile(path);
    return;
  }
  if (job.failure == Failure::None) {
    if (f->failing && job.retry) {
      // The file takes lines again: the rest of what is held follows.
      f->failing = false;
      f->heldSince = 0;
      writtenAgain(*f);
      handOver(journalDurableSeq(), Hand::Held, path);
    } else if (!f->failing) {
      errShown(f->ch, f->clk) = 0;
    }
    if (f->mending) mendResultFile(path);  // a sync found it changed: mended once its writes ended
    return;
  }
  fileFailed(*f, headerFailed ? Failure::Header : job.failure, firstHeld);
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
    for (auto it = from; it != f.pieces.end() && it->record != 0 && it->record <= seq; ++it) {
      if (f.failing || f.mending) {
        it->stage = Stage::Held;
        continue;
      }
      it->stage = Stage::Writing;
      job->pieces.push_back({it->id, it->create, it->bytes});
    }
  } else {
    job->expect = fileEndBefore(f, f.written);
    for (auto it = f.pieces.begin() + static_cast<std::ptrdiff_t>(f.written); it != f.pieces.end(); ++it) {
      if (it->stage == Stage::Writing) return;  // the file is being written: its end tells
      if (it->stage != Stage::Held) break;
      it->stage = Stage::Writing;
      job->pieces.push_back({it->id, it->create, it->bytes});
      if (hand == Hand::Probe) break;
    }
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

// The newest record up to which every record is durable and every line of
// them written to its file. A file's pieces go in the order of their
// records, so its first piece not written tells.
uint64_t settledSeq() {
  uint64_t s = journalDurableSeq();
  for (const ResultFileState& f : resultFiles) {
    if (f.written >= f.pieces.size()) continue;
    uint64_t r = f.pieces[f.written].record;
    if (f.failing && f.heldSince != 0 && (r == 0 || f.heldSince < r)) r = f.heldSince;
    if (r != 0 && r <= s) s = r - 1;
  }
  return s;
}

// Of each channel, the oldest record with a line held after a failed write
// of its files (0: none).
PerChannel<uint64_t> heldRecords() {
  PerChannel<uint64_t> held{};
  for (const ResultFileState& f : resultFiles) {
    if (!f.failing || !validChannel(f.ch)) continue;
    uint64_t& h = held[static_cast<size_t>(f.ch)];
    if (f.heldSince != 0 && (h == 0 || f.heldSince < h)) h = f.heldSince;
    for (std::size_t k = f.written; k < f.pieces.size(); ++k) {
      const ResultPiece& p = f.pieces[k];
      if (p.stage != Stage::Held) continue;
      if (p.record != 0 && (h == 0 || p.record < h)) h = p.record;
      break;
    }
  }
  return held;
}

// The newest record up to which every record is durable and no line of them
// is held after a failed write of a file of `channels` (0: every channel).
// Lines on their way to their files (a write, or a file system that holds
// the write behind the file's own sync) hold nothing: the journal has them.
uint64_t durableFor(uint16_t channels, uint64_t durable, const PerChannel<uint64_t>& held) {
  uint64_t s = durable;
  for (int ch = 0; ch < kChannels; ++ch) {
    const uint64_t h = held[static_cast<size_t>(ch)];
    if (h != 0 && h <= s && (channels == 0 || (channels >> ch & 1) != 0)) s = h - 1;
  }
  return s;
}

uint64_t reachedBy(ResultWait until, uint16_t channels) {
  return until == ResultWait::Durable ? durableFor(channels, journalDurableSeq(), heldRecords()) : settledSeq();
}

void settle() {
  const uint64_t written = settledSeq(), durable = journalDurableSeq();
  const PerChannel<uint64_t> held = heldRecords();
  for (const ResultWaiter& w : takeWaiters([&](const ResultWaiter& w) {
         return w.record <= (w.until == ResultWait::Durable ? durableFor(w.channels, durable, held) : written);
       }))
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
  for (auto at = from; at != f.pieces.end(); ++at) {
    ResultPiece& p = *at;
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

// Makes the file anew with the lines, written whole (any thread): false
// when it could not be, and then nothing of it is kept.
bool makeResultFile(const QByteArray& name, const QStringList& lines) {
  const int fd =
      ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = true;
  for (const QString& line : lines) {
    QByteArray bytes = plat::toCp1251(line);
    bytes += "\r\n";
    if (!(ok = appendWhole(fd, bytes))) break;
  }
  ::close(fd);
  if (!ok) (void)::truncate(name.constData(), 0);
  return ok;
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
  f.failing = false;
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
  // What the file must end in once synced (its lines may have grown past
  // it meanwhile), and whether it does; a file a test still writes that
  // has nothing to sync is judged alone (`judgeOnly`). It is looked at
  // through a duplicate of the writer's descriptor where the writer has it
  // open (what the sync made durable: the path is the writer's to judge
  // before its next write), else at its path.
  FileEnd expect;
  bool holds = true, judgeOnly = false;
  int look = -1;
};
struct Round {
  uint64_t generation = 0;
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
    // keeps them now is durable.
    if (f.carriedIn > durable && f.carriedOut != 0) through = std::min(through, f.carriedOut - 1);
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

// A file whose sync failed: what it was given since its last sync that
// succeeded may be in memory only (the write-back failed, and a second sync
// would not say so). It is cut back to that point and its pieces since are
// written again, before anything newer of the file. Reported once until a
// sync of the file succeeds.
void writeAgain(const QString& path, ResultFileState& f) {
  // What the writer still does for the file (handed before) is cut off too
  // and written again; its end tells nothing any more.
  ++f.epoch;
  for (ResultPiece& p : f.pieces)
    if (p.stage == Stage::Written || p.stage == Stage::Writing) p.stage = Stage::Held;
  f.written = 0;
  const int64_t to = f.synced;
  const uint64_t generation = resultGeneration;
  writerPost(
      [bytes = QFile::encodeName(path), to, generation] {
        WriterFiles& w = writerFiles();
        w.sameState(generation);
        w.close(bytes);
        (void)::truncate(bytes.constData(), to);
      },
      {}, path);
  handOver(journalDurableSeq(), Hand::Held, path);
  if (!f.syncFailShown) {
    f.syncFailShown = true;
    errShown(f.ch, f.clk) = 1;
    plat::showMessage(MsgTxt[f.clk ? 292 : 291] + QString::number(f.ch + 1) + u'!');
  }
}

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
  gSinceRound.start();
  // The latest bound counts from this round.
  if (gRoundTimer) gRoundTimer->stop();
  if (round->generation != resultGeneration) return;
  for (RoundFile& r : round->files) {
    ResultFileState* f = fileOf(r.path);
    if (!f) continue;
    if (!r.judgeOnly) f->roundCover = 0;
    // A file that does not end as written holds none of its lines durably:
    // it is mended, and synced again after that.
    if (!r.holds) mendResultFile(r.path);
    if (f->mending || r.judgeOnly) continue;
    if (!r.ok) {
      writeAgain(r.path, *f);
      continue;
    }
    f->syncFailShown = false;
    if (r.withFolder) f->folderDue = false;
    f->dueRecord = 0;
    while (f->written > 0 && f->pieces.front().id <= r.cover) {
      const ResultPiece& p = f->pieces.front();
      f->synced = p.offset + p.bytes.size();
      // The bytes the file ends in there, for judging it.
      const QByteArray before = !p.create && f->syncedTailEnd == p.offset ? f->syncedTail : QByteArray();
      f->syncedTail = (before + p.bytes).right(kFileTailBytes);
      f->syncedTailEnd = f->synced;
      f->pieces.pop_front();
      --f->written;
    }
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

void createResultFiles(std::vector<NewResultFile> files, std::function<void(size_t made)> done,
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
  std::vector<std::pair<QString, QStringList>> work;
  for (size_t k = 0; k < tried; ++k) work.emplace_back(files[k].path, files[k].lines);
  const uint64_t generation = resultGeneration;
  writerPost(
      [work = std::move(work), made, generation] {
        for (const auto& [path, lines] : work) {
          plat::storageJobOn(path);
          const QByteArray name = QFile::encodeName(path);
          forgetWriterFile(name, generation);
          if (!makeResultFile(name, lines)) return;
          ++*made;
        }
      },
      [files = std::move(files), made, generation, done = std::move(done)] {
        if (generation == resultGeneration)
          for (size_t k = 0; k < *made; ++k)
            takeMadeFile(files[k].ch, files[k].kind == ResultFile::Clk, files[k].path, files[k].lines);
        if (done) done(*made);
      });
}

void resultFileWork(std::function<void()> job, std::function<void()> done, const QString& file) {
  writerPost(std::move(job), std::move(done), file);
}

// The lines of a file whose writes fail, carried into the record `seq`
// about to be made when the records that keep them take half the journal:
// the journal then lets go of those records as the other files' syncs allow,
// so one file waiting for room (its disk full) never fills the journal and
// holds every channel. Not while a write of the file is under way (its end
// tells what stays held), nor lines too many to carry (a program's own
// records piled up for hours): those hold the journal as before.
void carryHeldLines(uint64_t seq) {
  constexpr int64_t kCarryMax = kJournalBytes / 8;
  for (ResultFileState& f : resultFiles) {
    if (!f.failing || f.written >= f.pieces.size()) continue;
    const uint64_t from = f.pieces[f.written].record;
    if (from == 0 || f.carriedIn > journalDurableSeq() || journalShareFrom(from) < 0.5) continue;
    // Counted only up to the bound: a program's own lines piled up by the
    // ten thousand are not walked at every record.
    int64_t bytes = 0;
    bool carried = true;
    for (std::size_t k = f.written; k < f.pieces.size() && carried; ++k) {
      bytes += f.pieces[k].bytes.size();
      carried = f.pieces[k].stage != Stage::Writing && bytes <= kCarryMax;
    }
    if (!carried) continue;
    if (f.heldSince == 0) f.heldSince = from;
    f.carriedOut = from;
    f.carriedIn = seq;
    for (std::size_t k = f.written; k < f.pieces.size(); ++k) {
      if (f.pieces[k].record == 0) break;  // the rest go into this record anyway
      f.pieces[k].record = 0;
      ++gUnrecorded;
    }
  }
}

uint64_t recordResultLines() {
  // The pieces no record holds yet (they end each file's list).
  std::vector<JournalPiece> pieces;
  const uint64_t seq = journalLastSeq() + 1;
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
                        uint16_t channels) {
  if (until == ResultWait::Written) channels = 0;
  if (record <= reachedBy(until, channels)) {
    if (settled) settled();
    return;
  }
  resultWaiters.push_back({record, std::move(settled), std::move(failed), until, channels});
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
  for (auto it = resultFiles.begin(); it != resultFiles.end(); ++it)
    if (it->ch == ch && it->failing) handOverFile(it.key(), *it, journalDurableSeq(), Hand::Probe);
  return !resultLinesHeld(ch);
}

bool resultLinesHeld(int ch) {
  if (!validChannel(ch)) return false;
  return std::any_of(resultFiles.begin(), resultFiles.end(), [ch](const ResultFileState& f) { return f.ch == ch && f.failing; });
}

bool resultFileHeld(int ch, ResultFile kind) {
  const bool clk = kind == ResultFile::Clk;
  return std::any_of(resultFiles.begin(), resultFiles.end(),
                     [ch, clk](const ResultFileState& f) { return f.ch == ch && f.clk == clk && f.failing; });
}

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

void syncResultFiles() {
  if (gRoundUnderWay) {
    gRoundDue = true;
    return;
  }
  auto round = std::make_shared<Round>();
  round->generation = resultGeneration;
  for (auto it = resultFiles.begin(); it != resultFiles.end(); ++it) {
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
    RoundFile r;
    r.path = it.key();
    r.cover = cover;
    r.withFolder = withFolder;
    // What is in the file by now (those in the writer's hand may yet fail).
    r.expect = fileEndWritten(f);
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
                if (!r.judgeOnly) r.ok = !sync || (r.data.sync() && (!r.withFolder || r.folder.sync()));
                r.data = plat::SyncTarget{};
                r.folder = plat::SyncTarget{};
                // Judged after its sync: what the sync made durable is the
                // program's only if the file ends as written.
                r.holds = r.look >= 0 ? fileEndsAs(r.look, r.expect, false) : fileAtPathEndsAs(r.path, r.expect);
                if (r.look >= 0) ::close(r.look);
              }
            },
            [round] { roundEnded(round); });
      });
}

bool resultStorageBusy() {
  return !resultRecordsSettled() || gRoundUnderWay || fileWriter().underWay() > 0 || fileSyncer().underWay() > 0;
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
    if (f.failing && f.heldSince == 0 && f.written < f.pieces.size()) f.heldSince = f.pieces[f.written].record;
    f.carriedIn = f.carriedOut = 0;
    for (ResultPiece& p : f.pieces) p.record = 0;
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
  writerPost(
      [name = QFile::encodeName(path), generation, job = std::move(job), ok] {
        forgetWriterFile(name, generation);
        *ok = job();
      },
      [path, generation, ok, done = std::move(done)] {
        if (generation != resultGeneration) return;
        done(*ok);
        ResultFileState* f = fileOf(path);
        if (*ok || !f) return;
        // Its lines stay held as after a failed write.
        uint64_t firstHeld = 0;
        for (std::size_t k = f->written; k < f->pieces.size() && firstHeld == 0; ++k) firstHeld = f->pieces[k].record;
        fileFailed(*f, Failure::Write, firstHeld);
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

void setResultSyncBound(int ms) { gRoundBoundMs = ms > 0 ? ms : kFileSyncMs; }

void setResultSyncs(bool on) {
  syncsOn = on;
  setJournalSyncs(on);
}
