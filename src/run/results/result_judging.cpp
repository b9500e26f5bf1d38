// Every result file is judged by what it holds against what the program wrote
// to it (FileEnd: its size and the last 128 bytes the program wrote before
// that end, from the pieces before it or what the last sync left known,
// ResultFileState::syncedTail), never on the window's thread: the result
// files' writer judges a file before each write to it (one read of the tail
// and one byte past it, fileEndsAs, on the descriptor it writes through,
// which it opens for reading too), and the syncs judge each file of their
// round after its sync by what its writer had put in it (it may have grown
// since; through a duplicate of the writer's descriptor, or at its path where
// the writer has none open: fileAtPathEndsAs), after a sync that failed by
// what is known durable in it (fileEndDurable: what that sync dropped is no
// change from outside), and with them every file a test or a PC-run group
// going on still writes that has nothing to sync (its cycle's RAW file, its
// CLK file: judgedAtSyncs).
//
// A file that does not end as written (put back from an older copy, cut
// short, deleted, renamed over, written over; or whose own descriptor's
// write, cut or sync says the file is gone, plat::saysFileGone: ENOENT or
// ESTALE, as a share that removes a deleted file at once answers) is mended
// (mendResultFile): its lines are held meanwhile (its file's mending; its
// channel's acknowledgements do not wait: the journal holds them), and once
// no write of it is under way the writer brings it back
// (postResultFileMending, after every write handed before): from what the
// program still holds of it, its buffer's lines (the RAW buffer for its
// cycle's file, the CLK buffer for the CLK file; taken once a buffer read
// back at start is in, checked against every written piece, the bytes written
// last and the next line, so a buffer that is not the file's is never written
// into it) or else its pieces not yet known durable (which the journal's
// records hold too), it keeps what it holds up to its last line that is the
// program's (looked at over the last 64 lines at most, a blank line counting
// for nothing, as any file's line end may lie there; a cut in the middle of a
// line drops that line's piece), writes back the lines after that in order,
// and the held lines follow as ever; the next round syncs it (and its
// folder). The buffer is checked against the first line still to be written,
// also where that line begins a piece of several (taken back from the
// overflow, or a start's).
//
// A mending that cannot be written (mendingFailed: the file's folder gone
// with a pulled stick or a share, so no file can be made there, or its drive
// full or failing) is no change from outside that can be told: the file waits
// as after a failed sync (one message with the cause, FolderGone's "put the
// drive back in"; its lines beside the journal past the carry, every channel
// acknowledged), and once it takes lines again it is cut back to what is
// known durable in it and judged anew, so a folder put back as it went or as
// its last good sync left it takes its lines with no box.
//
// Lines it no longer holds are gone from the file for good: the file goes on
// after the lines it has (the places of the file's lines move by what is
// gone), and the message says so. A file that holds more after what the
// program wrote (grown from outside) keeps it, and its lines go on after it.
// A mending whose write fails leaves the lines held as after a failed write
// (reported once, the channel waiting), and the next try of them mends it.
// One message (ResultFilesMendedMessage) names the files mended while no
// other mending is under way (also of a file waiting for its drive: a folder
// put back older is one message), each once, and the records gone for good,
// by the lines around them, to be noted with the test; a file mended while
// that message waits or is on screen joins it there; the window's close syncs
// the files once more after a mending. A file whose storage failed in its
// wait (ResultFileState::storageFailed: an I/O error, a share whose process or
// connection broke off) lost what the mending finds missing to
// that storage: the message says so in words of its own, never that an older
// copy was put in its place. Once the mendings end, the notice that the
// trouble's lines are written may come (linesWaitMendingsEnded): after the
// box that says they were mended.
#include "run/results/result_judging.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "comm/link_state.h"
#include "core/channels.h"
#include "form/main_form.h"
#include "form/page_results.h"
#include "lang/captions.h"
#include "platform/controls.h"
#include "platform/cp1251.h"
#include "platform/dialogs.h"
#include "platform/file_sync.h"
#include "platform/line_store.h"
#include "platform/storage_worker.h"
#include "run/pc_run_state.h"
#include "run/results/lines_wait.h"

namespace {

using Stage = ResultPiece::Stage;

// --- Looks at a file (any thread) ---

// Reads up to n bytes at `at`, going on after interruptions; how many were
// read, -1 on an error. A read that gives less than it asked for has met
// the file's end, and no further call is made.
int64_t readAt(int fd, char* into, int64_t n, int64_t at) {
  int64_t done = 0;
  while (done < n) {
    const ssize_t r = ::pread(fd, into + done, static_cast<size_t>(n - done), at + done);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    done += r;
    if (r < n - (done - r)) break;
  }
  return done;
}

// Writes all of data at `at`; false on a failure.
bool writeAt(int fd, const char* data, int64_t n, int64_t at) {
  for (int64_t done = 0; done < n;) {
    const ssize_t w = ::pwrite(fd, data + done, static_cast<size_t>(n - done), at + done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = EIO;
      return false;
    }
    done += w;
  }
  return true;
}

// The bytes of the file in [from, to), short where it ends before.
QByteArray bytesIn(int fd, int64_t from, int64_t to) {
  QByteArray b;
  if (to <= from) return b;
  b.resize(to - from);
  const int64_t n = readAt(fd, b.data(), b.size(), from);
  b.resize(n < 0 ? 0 : n);
  return b;
}

// --- The window's side ---

// The module's state belongs to one generation of the result state: a
// reset (in tests) forgets it.
struct Judging {
  uint64_t generation = 0;
  uint64_t ended = 0;                 // mendings ended (never reset)
  QSet<QString> namedByRenewal;       // named by the journal's renewal message
  std::vector<MendedResultFile> told; // mended, for the next message
  std::vector<MendedResultFile> inBox;  // named by the last message, which may still wait or be on screen
};
Judging& J() {
  static Judging j;
  if (j.generation != resultGeneration) {
    j.generation = resultGeneration;
    j.namedByRenewal.clear();
    j.told.clear();
    j.inBox.clear();
  }
  return j;
}

ResultFileState* fileOf(const QString& path) {
  const auto it = resultFiles.find(path);
  return it == resultFiles.end() ? nullptr : &*it;
}

// The memo whose lines the file holds, as the program wrote them: a
// channel's RAW buffer for its cycle's file, its CLK buffer for its CLK
// file. Null when none is its, or while the memo reads its file back (the
// mending waits for it: its lines are asked for only once they are in).
const plat::Memo* memoOf(const QString& path, const ResultFileState& f, bool& loading) {
  loading = false;
  if (!MF || f.ch < 0 || f.ch >= kChannels) return nullptr;
  const auto ch = static_cast<size_t>(f.ch);
  const plat::Memo* memo = nullptr;
  if (f.clk && CkFlPth[ch] == path)
    memo = MF->Results.MemoCk[ch];
  else if (!f.clk && RwFlPth[ch] == path)
    memo = MF->Results.MemoRw[ch];
  if (memo && memo->isLoading()) {
    loading = true;
    return nullptr;
  }
  return memo;
}

// --- The mending, on the writer's thread ---

struct HeldPiece {
  int64_t offset;
  QByteArray bytes;
};

struct MendJob {
  uint64_t generation = 0;
  QByteArray path;
  FileEnd written;                  // what the file must end in: the end of its written lines
  int64_t synced = 0;               // what the last sync left known durable
  std::vector<HeldPiece> pieces;    // its written pieces not yet known durable, in order
  std::shared_ptr<const plat::LineStore> memo;  // the lines its buffer keeps, when they are its
  QByteArray next;                  // the first of its lines still to be written (held), if any
  // The result.
  bool changed = false;  // the file did not end as written: it was mended
  bool gone = false;     // it was not there at all
  // How far the file's lines move: those still to be written (the file's
  // end now against what was written: lines gone for good, or bytes added
  // from outside after them), and those written before (`writtenDelta`).
  int64_t delta = 0, writtenDelta = 0;
  bool lost = false;
  QString lostAfter, lostBefore;  // the lines around what is gone for good
  FileEnd syncedTail;               // the end before its first piece, as the file holds it now
  int error = 0;
};

// What the program holds of the file as lines at their places: the rows of
// its buffer from the start, or its pieces not yet known durable.
class HeldLines {
 public:
  explicit HeldLines(const MendJob& job) : job_(job) {}

  // The buffer's rows up to the written end, checked against every piece
  // written (they are exact), the bytes written last and the first line
  // still to be written: false when they are not the file's lines as
  // written. `checked`: something judged them.
  bool takeMemo(bool& checked) {
    checked = false;
    const plat::LineStore& store = *job_.memo;
    rows_ = std::make_unique<plat::LineRows>(store);
    starts_.clear();
    int64_t at = 0;
    size_t piece = 0;
    int row = 0;
    for (; row < store.size() && at < job_.written.size; ++row) {
      starts_.push_back(at);
      const std::string_view b = rows_->bytes(row);
      while (piece < job_.pieces.size() && job_.pieces[piece].offset < at) ++piece;
      if (piece < job_.pieces.size() && job_.pieces[piece].offset == at) {
        if (!sameLine(job_.pieces[piece].bytes, b)) return false;
        checked = true;
        ++piece;
      }
      at += static_cast<int64_t>(b.size()) + 2;
    }
    if (at != job_.written.size || piece < job_.pieces.size()) return false;
    starts_.push_back(at);
    fromMemo_ = true;
    if (!job_.written.tail.isEmpty()) {
      const QByteArray& tail = job_.written.tail;
      if (bytes(at - tail.size(), at) != tail) return false;
      checked = true;
    }
    if (!job_.next.isEmpty() && row < store.size()) {
      if (!sameLine(job_.next, rows_->bytes(row))) return false;
      checked = true;
    }
    return true;
  }
  // The pieces alone: from the first one on (nothing held: the written end).
  void takePieces() {
    fromMemo_ = false;
    rows_.reset();
    starts_.clear();
    for (const HeldPiece& p : job_.pieces) starts_.push_back(p.offset);
    starts_.push_back(job_.written.size);
  }

  bool fromMemo() const { return fromMemo_; }
  // Where the lines held begin, how many there are, where each begins (line
  // count(): the written end) and its bytes with their line end.
  int64_t from() const { return starts_.front(); }
  size_t count() const { return starts_.size() - 1; }
  int64_t start(size_t k) const { return starts_[k]; }
  QByteArray line(size_t k) const {
    if (!fromMemo_) return job_.pieces[k].bytes;
    const std::string_view b = rows_->bytes(static_cast<int>(k));
    QByteArray line(b.data(), static_cast<qsizetype>(b.size()));
    line += "\r\n";
    return line;
  }
  // The line holding offset `at`: the last one beginning at or before it.
  size_t lineAt(int64_t at) const {
    const auto it = std::upper_bound(starts_.begin(), starts_.end() - 1, at);
    return it == starts_.begin() ? 0 : static_cast<size_t>(it - starts_.begin() - 1);
  }
  // The held bytes in [from, to), within what is held.
  QByteArray bytes(int64_t from, int64_t to) const {
    QByteArray out;
    from = std::max(from, this->from());
    for (size_t k = lineAt(from); k < count() && start(k) < to; ++k) {
      const QByteArray l = line(k);
      const int64_t s = start(k);
      const int64_t a = std::max<int64_t>(from, s) - s, e = std::min<int64_t>(to, s + l.size()) - s;
      if (e > a) out += QByteArrayView(l).sliced(a, e - a);
    }
    return out;
  }
  // How much of the file (limit bytes of it looked at) is the program's:
  // the highest line boundary up to limit whose line before is the file's,
  // looked for over kLook lines; the first line held has nothing before it
  // to judge by and is taken as it is. A blank line tells nothing (any
  // file's line end may lie where the program's blank line did): only a
  // line with text is taken as the program's. -1 when limit is below what
  // is held.
  int64_t keepUpTo(int fd, int64_t limit, bool& checked) const {
    if (limit < from()) return -1;
    constexpr int kLook = 64;
    auto b = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), limit) - starts_.begin() - 1);
    for (int looked = 0; b > 0 && looked < kLook; ++looked, --b) {
      const QByteArray before = line(b - 1);
      if (before.size() > 2 && bytesIn(fd, starts_[b - 1], starts_[b]) == before) {
        checked = true;
        return starts_[b];
      }
    }
    return from();
  }

 private:
  static bool sameLine(const QByteArray& piece, std::string_view row) {
    return piece.size() == static_cast<qsizetype>(row.size()) + 2 && piece.endsWith("\r\n") &&
           QByteArrayView(piece).first(piece.size() - 2) == QByteArrayView(row.data(), static_cast<qsizetype>(row.size()));
  }

  const MendJob& job_;
  std::unique_ptr<plat::LineRows> rows_;
  std::vector<int64_t> starts_;  // each line's start, then the written end
  bool fromMemo_ = false;
};

// The text of a line's bytes, without its line end.
QString textOf(QByteArray bytes) {
  while (bytes.endsWith('\n') || bytes.endsWith('\r')) bytes.chop(1);
  return plat::fromCp1251(bytes);
}

// The end of the file's last whole line at or before `at`: looked for in
// the bytes before it, a piece at a time; 0 when there is none.
int64_t lastLineEnd(int fd, int64_t at) {
  constexpr int64_t kPiece = 64 * 1024, kFarthest = 16 * 1024 * 1024;
  for (int64_t to = at; to > 0 && at - to < kFarthest;) {
    const int64_t from = std::max<int64_t>(0, to - kPiece);
    const QByteArray b = bytesIn(fd, from, to);
    const qsizetype nl = b.lastIndexOf('\n');
    if (nl >= 0) return from + nl + 1;
    if (b.size() < to - from) return 0;  // cannot be read
    to = from;
  }
  return 0;
}

// The file's last line before `at` (its end a line end), as text.
QString lineBefore(int fd, int64_t at) {
  if (at <= 0) return {};
  QByteArray b = bytesIn(fd, std::max<int64_t>(0, at - 512), at);
  while (b.endsWith('\n') || b.endsWith('\r')) b.chop(1);
  const qsizetype nl = b.lastIndexOf('\n');
  return textOf(nl >= 0 ? b.mid(nl + 1) : b);
}

// Brings the file back to what the program wrote, from what it holds of
// it. False on a failure of the storage (job.error).
bool mendOnWriter(MendJob& job) {
  // The buffer's lines are let go as soon as the job is done with them: a
  // buffer that gets a line while they are shared copies them first.
  struct LetGo {
    MendJob& job;
    ~LetGo() { job.memo.reset(); }
  } letGo{job};
  const QString path = QFile::decodeName(job.path);
  plat::storageJobOn(path);
  int fd = ::open(job.path.constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    job.gone = true;
    fd = ::open(job.path.constData(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  }
  if (fd < 0) {
    job.error = errno;
    return false;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (!plat::lookAtOpened(fd, job.path.constData(), &st)) {
    job.error = errno;
    return false;
  }
  const int64_t had = st.st_size, end = job.written.size;
  if (!job.gone && fileEndsAs(fd, job.written, false)) {
    // It ends as written after all, or holds more after what the program
    // wrote (grown from outside): that is kept, and its lines go on after
    // it.
    job.delta = had - end;
    job.syncedTail = {job.synced, bytesIn(fd, std::max<int64_t>(0, job.synced - kFileTailBytes), job.synced)};
    return true;
  }
  job.changed = true;

  // Where the file stops holding what the program wrote: the last line end
  // up to its size whose line before is the program's, looked for over the
  // last lines it may hold (the first line held has nothing before it to
  // judge by); below what the program holds, the file's own last line end.
  const int64_t limit = std::min(had, end);
  HeldLines held(job);
  bool checked = false;
  int64_t keep = -1;
  if (job.memo && held.takeMemo(checked)) {
    keep = held.keepUpTo(fd, limit, checked);
    // Nothing said the buffer's lines are the file's: its pieces alone.
    if (!checked) held.takePieces();
  } else {
    held.takePieces();
  }
  if (!held.fromMemo()) keep = held.keepUpTo(fd, limit, checked);
  if (keep < 0) keep = lastLineEnd(fd, limit);

  // What is gone for good: the lines between what the file keeps and what
  // the program holds.
  const int64_t from = std::max(keep, held.from());
  if (keep < held.from()) {
    job.lost = true;
    job.lostAfter = lineBefore(fd, keep);
    job.lostBefore = from < end ? textOf(held.line(held.lineAt(from))) : textOf(job.next);
  }
  if (had != keep && ::ftruncate(fd, keep) != 0) {
    job.error = errno;
    return false;
  }
  // The lines written back, in order, a megabyte at a time.
  constexpr int64_t kChunk = 1 << 20;
  int64_t at = keep;
  for (int64_t k = from; k < end;) {
    const int64_t to = std::min(end, k + kChunk);
    // Whole lines up to the chunk's end, at least one.
    size_t line = held.lineAt(k);
    int64_t upTo = k;
    QByteArray chunk;
    while (line < held.count() && upTo < end && (chunk.isEmpty() || upTo < to)) {
      chunk += held.line(line);
      upTo = held.start(line) + held.line(line).size();
      ++line;
    }
    if (chunk.isEmpty()) break;
    if (!writeAt(fd, chunk.constData(), chunk.size(), at)) {
      job.error = errno;
      return false;
    }
    at += chunk.size();
    k = upTo;
  }
  job.delta = job.writtenDelta = at - end;
  const int64_t synced = job.synced + job.delta;
  job.syncedTail = {synced, bytesIn(fd, std::max<int64_t>(0, synced - kFileTailBytes), synced)};
  return true;
}

// The message of the files mended, once no other mending is under way
// (also of a file that waits for its drive meanwhile): files found changed
// together (a folder put back from an older copy) are one message. Files
// mended while that message still waits or is on screen join it there.
void tellMended() {
  Judging& j = J();
  if (j.told.empty() || std::any_of(resultFiles.begin(), resultFiles.end(), [](const ResultFileState& f) { return f.mending; }))
    return;
  const QString key = QStringLiteral("result files mended");
  std::vector<MendedResultFile> grown = j.inBox;
  grown.insert(grown.end(), j.told.begin(), j.told.end());
  if (!j.inBox.empty() && plat::replaceMessageOf(key, ResultFilesMendedMessage(messageLanguage(), grown))) {
    j.inBox = std::move(grown);
  } else {
    j.inBox = std::move(j.told);
    plat::showMessageOf(key, ResultFilesMendedMessage(messageLanguage(), j.inBox));
  }
  j.told.clear();
}

// The mending ended well: the file's places move by what is gone for good,
// and its held lines go on.
void mended(const QString& path, const MendJob& job) {
  Judging& j = J();
  ++j.ended;
  ResultFileState* f = fileOf(path);
  if (!f) return;
  f->mending = false;
  f->mendHanded = false;
  if (job.delta != 0 || job.writtenDelta != 0) {
    // Those still to be written up to one that begins the file afresh, if
    // any: the file it begins is another.
    bool afresh = false;
    for (std::size_t k = 0; k < f->pieces.size() && !afresh; ++k) {
      ResultPiece& p = f->pieces[k];
      if (k < f->written)
        p.offset += job.writtenDelta;
      else if (!(afresh = p.create))
        p.offset += job.delta;
    }
    if (f->size >= 0 && !afresh) f->size += job.delta;
    f->synced += job.writtenDelta;
  }
  if (job.changed) {
    // What was written back is durable only after a sync, with its folder
    // when the file was made anew.
    f->folderDue = true;
    // A file whose storage failed in its wait lost the lines to it: nobody
    // put an older copy in its place.
    if (job.lost || !j.namedByRenewal.contains(path))
      j.told.push_back({path, job.lost, job.lostAfter, job.lostBefore, f->storageFailed});
  }
  f->storageFailed = false;
  f->syncedTailEnd = job.syncedTail.size;
  f->syncedTail = job.syncedTail.tail;
  j.namedByRenewal.remove(path);
  resultFileMended(path);
  tellMended();
  linesWaitMendingsEnded();
}

void handMending(const QString& path);

// A mending waits for the buffer reading its file back at start.
void mendLater(const QString& path) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QTimer::singleShot(200, app, [path, generation = resultGeneration] {
    if (generation == resultGeneration) handMending(path);
  });
}

void handMending(const QString& path) {
  ResultFileState* f = fileOf(path);
  if (!f || !f->mending || f->mendHanded) return;
  // Writes of the file under way end first: their ends tell what is in it.
  for (const ResultPiece& p : f->pieces)
    if (p.stage == Stage::Writing) return;
  bool loading = false;
  const plat::Memo* memo = memoOf(path, *f, loading);
  if (loading) {
    mendLater(path);
    return;
  }
  auto job = std::make_shared<MendJob>();
  job->generation = resultGeneration;
  job->path = QFile::encodeName(path);
  job->written = fileEndWritten(*f);
  job->synced = f->synced;
  for (std::size_t k = 0; k < f->written; ++k) job->pieces.push_back({f->pieces[k].offset, f->pieces[k].bytes});
  // The first line still to be written, which the buffer's next line must
  // be: a piece taken back from the overflow, or a start's, holds several.
  if (f->written < f->pieces.size()) {
    const QByteArray& next = f->pieces[f->written].bytes;
    const qsizetype end = next.indexOf('\n');
    job->next = end >= 0 ? next.left(end + 1) : next;
  }
  if (memo) job->memo = memo->sharedLines();
  f->mendHanded = true;
  postResultFileMending(
      path,
      [job] {
        const bool ok = mendOnWriter(*job);
        if (!ok) errno = job->error;  // the failure's words for its message
        return ok;
      },
      [job, path](bool ok) {
        if (job->generation != resultGeneration) return;
        // One that could not be written waits for its drive: the message
        // of those mended meanwhile waits for it no more.
        if (!ok) {
          tellMended();
          linesWaitMendingsEnded();
          return;
        }
        mended(path, *job);
      });
}

}  // namespace

FileEnd fileEndBefore(const ResultFileState& f, std::size_t index) {
  index = std::min(index, f.pieces.size());
  FileEnd end;
  end.size = index < f.pieces.size() ? f.pieces[index].offset
             : index > 0            ? f.pieces[index - 1].offset + f.pieces[index - 1].bytes.size()
                                    : f.synced;
  // Lines still in the file's overflow lie between the pieces before and
  // the piece `index` (journal_overflow.h): the file ends where those before
  // end, or where it is known durable.
  if (f.overflow.active() && index < f.pieces.size())
    end.size = index > 0 ? f.pieces[index - 1].offset + f.pieces[index - 1].bytes.size() : f.synced;
  // The bytes before it: the pieces before, back to one that begins the
  // file afresh, then what the last sync left known.
  int64_t at = end.size;
  std::size_t k = index;
  for (; k > 0 && end.tail.size() < kFileTailBytes; --k) {
    const ResultPiece& p = f.pieces[k - 1];
    if (p.offset + p.bytes.size() != at) break;
    end.tail.prepend(p.bytes);
    at = p.offset;
  }
  if (k == 0 && end.tail.size() < kFileTailBytes && at > 0 && at == f.syncedTailEnd) end.tail.prepend(f.syncedTail);
  if (end.tail.size() > kFileTailBytes) end.tail = end.tail.right(kFileTailBytes);
  return end;
}

FileEnd fileEndWritten(const ResultFileState& f) { return fileEndBefore(f, f.written); }

FileEnd fileEndDurable(const ResultFileState& f) {
  return {f.synced, f.syncedTailEnd == f.synced ? f.syncedTail : QByteArray()};
}

bool fileEndsAs(int fd, const FileEnd& end, bool exact) {
  if (end.size < 0) return true;
  const int64_t t = std::min<int64_t>(end.tail.size(), end.size);
  // The tail and one byte past the end; with no tail known, the last byte
  // (the file is that long) and the one past it.
  const int64_t span = t > 0 ? t : (end.size > 0 ? 1 : 0);
  QByteArray b(span + 1, '\0');
  const int64_t n = readAt(fd, b.data(), b.size(), end.size - span);
  if (n < 0) {
    // A file a share removed at once (deleted, or another renamed over it)
    // says so of its descriptor: it does not end so.
    if (plat::saysFileGone(errno)) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return !plat::saysFileGone(errno);  // else says nothing
    return exact ? st.st_size == end.size : st.st_size >= end.size;
  }
  if (n < span || (exact && n > span)) return false;
  return t == 0 || QByteArrayView(b).first(t) == QByteArrayView(end.tail).last(t);
}

bool fileAtPathEndsAs(const QString& path, const FileEnd& end) {
  const QByteArray name = QFile::encodeName(path);
  const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno != ENOENT && errno != ENOTDIR;
  struct stat st {};
  const bool holds = !plat::lookAtOpened(fd, name.constData(), &st) || !S_ISREG(st.st_mode) ? false : fileEndsAs(fd, end, false);
  ::close(fd);
  return holds;
}

bool judgedAtSyncs(const QString& path, const ResultFileState& f) {
  if (f.size < 0 || f.failing || f.mending || f.ch < 0 || f.ch >= kChannels) return false;
  // A file still to be made (a new cycle's, its first lines not yet with
  // the writer) holds nothing of the program's yet.
  for (std::size_t k = f.written; k < f.pieces.size(); ++k)
    if (f.pieces[k].create) return false;
  const auto ch = static_cast<size_t>(f.ch);
  if (!TstRnFlg[ch] && !PcRun[ch]) return false;
  return f.clk ? CkFlPth[ch] == path : RwFlPth[ch] == path && RwSvOn[ch] == 1;
}

void mendResultFile(const QString& path) {
  ResultFileState* f = fileOf(path);
  if (!f) return;
  f->mending = true;
  handMending(path);
}

void mendNamedResultFiles(const QStringList& paths) {
  Judging& j = J();
  for (const QString& path : paths) {
    if (!fileOf(path)) continue;
    j.namedByRenewal.insert(path);
    mendResultFile(path);
  }
}

bool resultFilesMending() {
  return std::any_of(resultFiles.begin(), resultFiles.end(), [](const ResultFileState& f) { return f.mending && !f.failing; });
}

uint64_t resultMendingsEnded() { return J().ended; }
