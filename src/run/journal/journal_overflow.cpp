// The overflow is kept as a database keeps its write-ahead log, beside the
// journal on its disk: Blocks.jrn.wait- and 16 hex digits of the run's
// identity and the file's path, one per result file, past carryBytesMax over
// every waiting file; a header (the run, the channel, the file, with its
// checksum), then entries in the order the lines go, each with its place in
// the result file, its piece's number and a checksum. A move
// (overflowWaitingLines, at each journal record and each try of the waiting
// lines, on a storage worker of its own, dlv-overflow) takes the file's held
// pieces whose journal records are durable, in order from what is known
// durable in it (a file's lines written and not yet synced are synced first,
// and a try of the lines waits for a move on its way); a new file is written
// as .new, synced, renamed over its name and the folder synced, later entries
// are appended and synced. Only then do the pieces leave memory and their
// records may be let go (ResultOverflow in the file's state says what the
// overflow holds): one sync of the overflow per carryBytesMax of a waiting
// file's lines, none for healthy channels.
//
// Once the file takes lines again a slice of 256 KiB is taken back
// (takeBackOverflow: pieces of their old numbers, of the record
// kOverflowRecord, ahead of the held lines), written, and synced before the
// next slice (overflowAfterWrite, overflowAfterSync), every later line
// waiting behind them, so memory stays flat; once the file holds every line
// of it durably the overflow file is removed and the folder synced.
//
// A start reads every overflow file beside the journal with the journal
// (readOverflowsBeside: each entry judged by its checksum, read one at a
// time, up to the first that is not whole: a cut inside an append leaves
// lines whose journal records are still needed, and a .new is never read),
// and keeps none of its lines in memory: they are read again an entry at a
// time where the result file is compared with them and written
// (eachOverflowEntry), so a start's memory does not grow with the overflow; a
// channel's file is brought to the overflow's lines and then to the records
// that follow them (where they meet or overlap they make one stretch); a file
// so brought is synced and its overflow removed, one the start cannot write
// waits with all of it: where its overflow's lines come first they stay there
// (overflowKeptByStart: the overflow is the file's again, as while the test
// runs, taken back a slice at a time once the file takes lines, its lines
// numbered before the held ones, numberPiecesPast), and only the records'
// lines after them wait in memory (holdResultFile, in pieces of 64 KiB, which
// go to the overflow again past the journal's carry); an overflow that begins
// after the records' first lines is read into memory with them. So does one
// whose folder is gone (a stick pulled while it waited: unreachableFile,
// journal_start.cpp), which the start takes as a repair that cannot be
// written, not as a file deleted.
//
// The journal's disk is looked at after each move: below 256 MiB free one
// message says so (JournalDiskLowMessage); a move it has no room for holds
// the channels of that file (overflowHeldChannels: their acknowledgements
// wait), says so once (JournalDiskFullMessage, until a move goes again) and
// is tried again every second. An overflow file damaged from outside (an
// entry whose checksum fails, the file cut, or removed) gives up what cannot
// be read whole, from its first entry that is not whole on: nothing damaged
// is written, the lines that follow go on in the result file right after the
// overflow's last whole entry, and one message names what is lost by the
// lines around it (OverflowTroubleMessage). At a start that is where the file
// does not reach the records that follow itself (also where the file's own
// overflow is found cut down to its header or another file put in its
// place: the records then follow the result file's last line,
// journal_start.cpp), and the same message names
// every overflow file no channel's run takes or that cannot be read, which is
// kept; while the test runs it is found as the lines are taken back
// (giveUpRest: the places of every later line move back by what is lost, and
// the overflow file is cut after its whole entries, where the next move into
// it appends).
//
// What a wait costs: a weekend (60 hours) of one analyzer channel at a record
// a second is some 216,000 RAW lines, 14 MiB in its overflow file, written in
// 14 moves of about 1 MiB, each one write and one sync; the program keeps at
// most some 2 MiB of the waiting lines in memory (what the journal carries,
// and a move on its way) and no waiter per block or copy.
#include "run/journal/journal_overflow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <functional>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "comm/link_state.h"
#include "core/channels.h"
#include "lang/captions.h"
#include "platform/cp1251.h"
#include "platform/dialogs.h"
#include "platform/file_sync.h"
#include "platform/storage_worker.h"
#include "platform/text_file.h"
#include "run/journal/journal_file.h"
#include "run/journal/journal_record.h"
#include "run/journal/journal_sink.h"
#include "run/pc_run_state.h"

namespace {

constexpr char kHeaderMagic[8] = {'D', 'L', 'V', 'W', 'A', 'I', 'T', '1'};
constexpr uint32_t kEntryMagic = 0x3146564F;  // "OVF1"
// magic, length, offset, piece, create and three bytes of nothing.
constexpr int kEntryHead = 4 + 4 + 8 + 8 + 4;
constexpr int kCheckBytes = 8;
// At most this long an entry (a piece is whole lines; a start's repair is
// cut into pieces far shorter).
constexpr int64_t kEntryMax = 64LL << 20;
constexpr char kOverflowInfix[] = ".wait-";
// An overflow file a start kept aside (no channel's run takes it).
constexpr char kKeptInfix[] = ".kept-";

bool syncsOn = true;
std::atomic<uint64_t> gSyncs{0};

plat::StorageWorker& overflowWorker() {
  static plat::StorageWorker* const w = new plat::StorageWorker("dlv-overflow");  // never freed
  return *w;
}

int64_t monotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template <class T>
void put(QByteArray& b, T v) {
  b.append(reinterpret_cast<const char*>(&v), sizeof v);
}
template <class T>
T take(const char* at) {
  T v{};
  std::memcpy(&v, at, sizeof v);
  return v;
}

// FNV-1a over the run's identity and the path: the overflow file's name.
uint64_t nameHash(uint64_t runId, const QString& resultPath) {
  uint64_t h = 0xCBF29CE484222325ull;
  const auto mix = [&h](const char* data, size_t size) {
    for (size_t k = 0; k < size; ++k) {
      h ^= static_cast<uint8_t>(data[k]);
      h *= 0x100000001B3ull;
    }
  };
  mix(reinterpret_cast<const char*>(&runId), sizeof runId);
  const QByteArray path = resultPath.toUtf8();
  mix(path.constData(), static_cast<size_t>(path.size()));
  return h;
}

int syncFd(int fd) {
  if (!syncsOn) return 0;
  ++gSyncs;
  errno = 0;
  return plat::SyncTarget::ofDescriptor(fd).sync() ? 0 : plat::errorNumber(errno);
}

int syncFolderOf(const QString& path) {
  if (!syncsOn) return 0;
  ++gSyncs;
  errno = 0;
  return plat::SyncTarget::ofFolderOf(path).sync() ? 0 : plat::errorNumber(errno);
}

// The free room of the disk that holds `path`, in bytes (-1: not known).
int64_t freeRoomAt(const QString& path) {
  struct statvfs st {};
  if (::statvfs(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &st) != 0) return -1;
  return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
}

QString journalPathHere() { return journalState.path.isEmpty() ? journalPathNow() : journalState.path; }

void tell(const QString& text) {
  if (programEnd == ProgramEnd::None) plat::showMessage(text);
}

// --- The move of waiting lines into their overflow file ---

struct MoveJob {
  uint64_t generation = 0;
  QString file;        // the overflow file
  bool fresh = false;  // made anew (header first), else appended at `at`
  int64_t at = 0;
  QByteArray bytes;    // the header (fresh) and the entries
  int error = 0;
  int64_t room = -1;   // the disk's free room after it
};

void runMove(MoveJob& job) {
  plat::storageJobOn(job.file);
  const QByteArray name = QFile::encodeName(job.file);
  if (job.fresh) {
    // Made whole beside its name, then renamed over it: a start finds the
    // file before or after, never half made.
    const QByteArray fresh = name + ".new";
    const int fd = ::open(fresh.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
      job.error = errno;
    } else {
      job.error = journal::writeAllAt(fd, job.bytes, 0);
      if (job.error == 0) job.error = syncFd(fd);
      ::close(fd);
      if (job.error == 0 && ::rename(fresh.constData(), name.constData()) != 0) job.error = errno;
      if (job.error == 0) job.error = syncFolderOf(job.file);
      if (job.error != 0) (void)::unlink(fresh.constData());
    }
  } else {
    const int fd = ::open(name.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      job.error = errno;
    } else {
      // Past a torn entry of a failed try: what is not whole there goes.
      job.error = journal::writeAllAt(fd, job.bytes, job.at);
      if (job.error == 0) job.error = syncFd(fd);
      if (job.error != 0) (void)::ftruncate(fd, job.at);
      ::close(fd);
    }
  }
  job.room = freeRoomAt(job.file);
}

// The channels whose lines the journal's disk had no room for, said once
// until a move goes again; the disk's low room, said once until it has
// twice as much again.
uint64_t gLowShownIn = 0;   // the state's generation + 1 it was said in (0: not)
uint64_t gFullShownIn = 0;

void tellRoom(int64_t room) {
  if (room < 0) return;
  if (room >= 2 * kOverflowRoomLow) {
    gLowShownIn = 0;
    return;
  }
  if (room >= kOverflowRoomLow || gLowShownIn == resultGeneration + 1) return;
  QList<int> channels;
  int64_t kept = 0;
  for (const ResultFileState& f : resultFiles) {
    if (!f.overflow.active()) continue;
    kept += f.overflow.end;
    if (!channels.contains(f.ch + 1)) channels << f.ch + 1;
  }
  if (channels.isEmpty()) return;
  gLowShownIn = resultGeneration + 1;
  std::sort(channels.begin(), channels.end());
  tell(JournalDiskLowMessage(messageLanguage(), journalPathHere(), room >> 20, channels, (kept + (1 << 20) - 1) >> 20));
}

void tellRefused(int error) {
  if (gFullShownIn == resultGeneration + 1) return;
  gFullShownIn = resultGeneration + 1;
  QList<int> channels;
  QStringList files;
  for (auto it = resultFiles.cbegin(); it != resultFiles.cend(); ++it) {
    if (!it->overflow.refused) continue;
    if (!channels.contains(it->ch + 1)) channels << it->ch + 1;
    files << it.key();
  }
  std::sort(channels.begin(), channels.end());
  files.sort();
  // Channels besides these go on meanwhile only where one runs.
  bool othersGoOn = false;
  for (int ch = 0; ch < kChannels; ++ch)
    othersGoOn |= !channels.contains(ch + 1) &&
                  (TstRnFlg[ch] || PcRun[ch] || (RunId[ch] != 0 && (!RwFlPth[ch].isEmpty() || !CkFlPth[ch].isEmpty())));
  tell(JournalDiskFullMessage(messageLanguage(), journalPathHere(), channels, files, error, othersGoOn));
}

// Where the file's lines past its overflow begin among its pieces: the
// first piece not yet in the overflow (pieces go in the order of their
// numbers).
std::size_t firstPastOverflow(const ResultFileState& f) {
  if (!f.overflow.active()) return f.written;
  const auto it = std::upper_bound(f.pieces.begin(), f.pieces.end(), f.overflow.lastId,
                                   [](uint64_t id, const ResultPiece& p) { return id < p.id; });
  return static_cast<std::size_t>(it - f.pieces.begin());
}

// Moves the file's waiting lines whose journal records are durable into its
// overflow file: those past what it holds already, from the first that
// follows it, in order.
void moveFile(const QString& path, ResultFileState& f, uint64_t durable, int64_t now) {
  ResultOverflow& o = f.overflow;
  if (o.moving || o.reading || o.removing || f.mending) return;
  if (o.refused && now - o.refusedMs < 1000) return;
  if (f.ch < 0 || f.ch >= kChannels || !journalKeeps(f.ch) || RunId[f.ch] == 0) return;
  const std::size_t first = firstPastOverflow(f);
  // A new overflow follows what is known durable in the file, nothing of
  // it written and not yet synced before it (a start finds the file, then
  // the overflow, then the journal's records).
  if (first < f.written || first >= f.pieces.size()) return;
  if (!o.active() && first != 0) {
    // Lines written before the failure, not yet synced: their sync comes
    // first (it makes them durable, or has them wait with the others).
    if (f.written > 0) filledJournalSink().overflowSyncFile(path);
    return;
  }
  if (!o.active() && f.pieces.front().offset != f.synced) return;
  int64_t at = o.active() ? o.to : f.pieces[first].offset;
  auto job = std::make_shared<MoveJob>();
  job->generation = resultGeneration;
  job->fresh = !o.active();
  job->file = o.active() ? o.path : overflowPathFor(journalPathHere(), RunId[f.ch], path);
  job->at = o.end;
  if (job->fresh) job->bytes = encodeOverflowHeader(RunId[f.ch], f.ch, f.clk, path);
  const int64_t header = job->bytes.size();
  // Consecutive lines go as one entry of up to kOverflowEntryBytes, named
  // by the last of its pieces (the pieces after it have higher numbers).
  std::vector<uint64_t> ids;
  OverflowEntry entry;
  const auto flush = [&] {
    if (entry.bytes.isEmpty() && !entry.create) return;
    job->bytes += encodeOverflowEntry(entry);
    entry = OverflowEntry{};
  };
  for (std::size_t k = first; k < f.pieces.size(); ++k) {
    const ResultPiece& p = f.pieces[k];
    if (p.stage != ResultPiece::Stage::Held || p.record == 0 || p.record == kOverflowRecord || p.record > durable) break;
    if (p.offset != at || (p.create && !ids.empty())) break;
    if (entry.bytes.size() + p.bytes.size() > kOverflowEntryBytes) flush();
    if (entry.bytes.isEmpty()) {
      entry.offset = p.offset;
      entry.create = p.create;
    }
    entry.bytes += p.bytes;
    entry.id = p.id;
    ids.push_back(p.id);
    at += p.bytes.size();
  }
  flush();
  if (ids.empty()) return;
  o.moving = true;
  const int64_t from = f.pieces[first].offset, to = at;
  overflowWorker().post(
      [job] { runMove(*job); },
      [job, path, ids = std::move(ids), from, to, header] {
        if (job->generation != resultGeneration) return;
        const auto it = resultFiles.find(path);
        if (it == resultFiles.end()) return;
        ResultFileState& g = *it;
        ResultOverflow& o = g.overflow;
        o.moving = false;
        if (job->error != 0) {
          o.refused = true;
          o.refusedMs = monotonicMs();
          tellRefused(job->error);
          filledJournalSink().overflowLinesMoved();
          return;
        }
        if (job->fresh) {
          if (o.left == job->file) o.left.clear();  // renamed over it
          o.path = job->file;
          o.from = o.read = from;
          o.readAt = header;
          o.readId = 0;
        }
        o.end = (job->fresh ? 0 : job->at) + job->bytes.size();
        o.to = to;
        o.lastId = ids.back();
        const bool wasRefused = o.refused;
        o.refused = false;
        // The lines are durable in the overflow: they leave the program's
        // memory (taken back once the file takes lines again).
        std::erase_if(g.pieces, [&ids](const ResultPiece& p) { return std::binary_search(ids.begin(), ids.end(), p.id); });
        g.heldSince = 0;
        if (g.carriedOut != 0) {
          const auto next = std::find_if(g.pieces.begin(), g.pieces.end(),
                                         [](const ResultPiece& p) { return p.record != kOverflowRecord; });
          if (next == g.pieces.end() || (g.carriedIn != 0 && next->record > g.carriedIn)) g.carriedOut = g.carriedIn = 0;
        }
        if (wasRefused &&
            std::none_of(resultFiles.cbegin(), resultFiles.cend(), [](const ResultFileState& x) { return x.overflow.refused; }))
          gFullShownIn = 0;
        tellRoom(job->room);
        filledJournalSink().overflowLinesMoved();
      },
      job->file);
}

// --- Taking lines back from the overflow ---

// The entry at `at` of the overflow file open on fd, `size` bytes long, if a
// whole one is there (its checksum as written): its length (0: none).
// `buf` holds its bytes meanwhile.
int64_t readEntryAt(int fd, int64_t at, int64_t size, QByteArray& buf, OverflowEntry& e) {
  if (size - at < kEntryHead + kCheckBytes || !journal::readAt(fd, at, buf, kEntryHead)) return 0;
  const uint32_t length = take<uint32_t>(buf.constData() + 4);
  const int64_t whole = kEntryHead + static_cast<int64_t>(length) + kCheckBytes;
  if (take<uint32_t>(buf.constData()) != kEntryMagic || length > kEntryMax || at + whole > size) return 0;
  if (!journal::readAt(fd, at, buf, whole)) return 0;
  return decodeOverflowEntry(buf.constData(), whole, e) == whole ? whole : 0;
}

struct ReadJob {
  uint64_t generation = 0;
  QString file;
  int64_t at = 0;
  int64_t end = 0;
  std::vector<OverflowEntry> entries;
  int64_t most = kOverflowSlice;  // the bytes of lines taken back at most (a whole entry at least)
  int64_t next = 0;  // where the entry after them begins
  bool broken = false;  // an entry that is not whole where one was written
  int error = 0;
};

void runRead(ReadJob& job) {
  plat::storageJobOn(job.file);
  const int fd = ::open(QFile::encodeName(job.file).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    job.error = errno;
    // Gone from beside the journal: its lines cannot come back.
    job.broken = job.error == ENOENT;
    job.next = job.at;
    return;
  }
  int64_t at = job.at, taken = 0;
  QByteArray buf;
  while (at < job.end && taken < job.most) {
    OverflowEntry e;
    const int64_t whole = readEntryAt(fd, at, job.end, buf, e);
    if (whole == 0) {
      job.broken = true;
      break;
    }
    taken += e.bytes.size();
    job.entries.push_back(std::move(e));
    at += whole;
  }
  ::close(fd);
  job.next = at;
}

// The last line of `bytes` (whole lines; its line end left out).
QByteArray lastLineOf(const QByteArray& bytes) {
  qsizetype end = bytes.size();
  while (end > 0 && (bytes.at(end - 1) == '\n' || bytes.at(end - 1) == '\r')) --end;
  const qsizetype from = bytes.lastIndexOf('\n', end - 1) + 1;
  return bytes.mid(from, end - from);
}

// The first line of `bytes` (its line end left out).
QByteArray firstLineOf(const QByteArray& bytes) {
  qsizetype end = bytes.indexOf('\n');
  if (end < 0) end = bytes.size();
  if (end > 0 && bytes.at(end - 1) == '\r') --end;
  return bytes.left(end);
}

// The last line the file has before `at`, as far as the program knows it:
// a piece that ends there, or what its last sync left known.
QByteArray lastLineBefore(const ResultFileState& f, int64_t at) {
  for (auto it = f.pieces.rbegin(); it != f.pieces.rend(); ++it)
    if (it->offset + it->bytes.size() == at) return lastLineOf(it->bytes);
  return f.syncedTailEnd == at ? lastLineOf(f.syncedTail) : QByteArray();
}

// The overflow's lines from where the take-back stopped (`brokenAt` in the
// overflow file) to its end cannot be read back whole: an entry damaged
// (its checksum fails), the file cut or gone. The journal let go of them
// once they were there, so they cannot come back: none of them is written,
// the file goes on right after the lines taken back (every later line's
// place moves back by what is lost), and one message names what is lost by
// the lines around it. The overflow file is cut after its whole entries,
// where lines the file waits with later go.
void giveUpRest(const QString& path, ResultFileState& f, int64_t brokenAt) {
  ResultOverflow& o = f.overflow;
  const int64_t lost = o.to - o.read;
  const auto next = std::find_if(f.pieces.begin(), f.pieces.end(), [&o](const ResultPiece& p) { return p.id > o.lastId; });
  const QByteArray after = lastLineBefore(f, o.read);
  const QByteArray before = next != f.pieces.end() ? firstLineOf(next->bytes) : QByteArray();
  if (lost > 0) {
    bool afresh = false;  // a piece that begins the file anew: what follows is another file
    for (auto it = next; it != f.pieces.end() && !(afresh = it->create); ++it) it->offset -= lost;
    if (f.size >= 0 && !afresh) f.size -= lost;
  }
  o.readId = o.lastId;
  o.to = o.read;
  o.readAt = o.end = std::min(o.end, brokenAt);
  // What lies past its whole entries goes from the file (before any move
  // appends to it there), so a start reads it whole to its end.
  overflowWorker().post(
      [file = o.path, end = o.end] {
        plat::storageJobOn(file);
        const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return;
        if (::ftruncate(fd, end) == 0) (void)syncFd(fd);
        ::close(fd);
      },
      [] {}, o.path);
  tell(OverflowTroubleMessage(messageLanguage(), {{f.ch + 1, path, o.path, plat::fromCp1251(after), plat::fromCp1251(before)}}, {}));
  // Every line taken back from it may be durable in the file already, and
  // none may follow to be synced: it goes now then.
  overflowAfterSync(path, f);
}

}  // namespace

QString overflowPathFor(const QString& journalPath, uint64_t runId, const QString& resultPath) {
  return journalPath + QLatin1String(kOverflowInfix) +
         QStringLiteral("%1").arg(nameHash(runId, resultPath), 16, 16, QLatin1Char('0'));
}

QByteArray encodeOverflowHeader(uint64_t runId, int ch, bool clk, const QString& resultPath) {
  const QByteArray path = resultPath.toUtf8();
  QByteArray b(kHeaderMagic, sizeof kHeaderMagic);
  put<uint32_t>(b, static_cast<uint32_t>(sizeof kHeaderMagic + 4 + 8 + 4 + 4 + path.size() + kCheckBytes));
  put<uint64_t>(b, runId);
  put<uint8_t>(b, static_cast<uint8_t>(ch));
  put<uint8_t>(b, clk ? 1 : 0);
  put<uint16_t>(b, 0);
  put<uint32_t>(b, static_cast<uint32_t>(path.size()));
  b += path;
  put<uint64_t>(b, journal::sumOf(b.constData(), static_cast<size_t>(b.size())));
  return b;
}

QByteArray encodeOverflowEntry(const OverflowEntry& e) {
  QByteArray b;
  b.reserve(kEntryHead + e.bytes.size() + kCheckBytes);
  put<uint32_t>(b, kEntryMagic);
  put<uint32_t>(b, static_cast<uint32_t>(e.bytes.size()));
  put<int64_t>(b, e.offset);
  put<uint64_t>(b, e.id);
  put<uint8_t>(b, e.create ? 1 : 0);
  b.append(3, '\0');
  b += e.bytes;
  put<uint64_t>(b, journal::sumOf(b.constData(), static_cast<size_t>(b.size())));
  return b;
}

int64_t decodeOverflowHeader(const QByteArray& data, uint64_t& runId, int& ch, bool& clk, QString& resultPath) {
  constexpr int kFixed = static_cast<int>(sizeof kHeaderMagic) + 4 + 8 + 4 + 4;
  if (data.size() < kFixed + kCheckBytes || std::memcmp(data.constData(), kHeaderMagic, sizeof kHeaderMagic) != 0) return 0;
  const char* p = data.constData();
  const uint32_t length = take<uint32_t>(p + 8);
  const uint32_t pathBytes = take<uint32_t>(p + 24);
  if (length != kFixed + pathBytes + kCheckBytes || length > data.size()) return 0;
  if (take<uint64_t>(p + length - kCheckBytes) != journal::sumOf(p, length - kCheckBytes)) return 0;
  runId = take<uint64_t>(p + 12);
  ch = static_cast<uint8_t>(p[20]);
  clk = p[21] != 0;
  resultPath = QString::fromUtf8(p + kFixed, static_cast<qsizetype>(pathBytes));
  return length;
}

int64_t decodeOverflowEntry(const char* data, int64_t avail, OverflowEntry& e) {
  if (avail < kEntryHead + kCheckBytes || take<uint32_t>(data) != kEntryMagic) return 0;
  const uint32_t length = take<uint32_t>(data + 4);
  const int64_t whole = kEntryHead + static_cast<int64_t>(length) + kCheckBytes;
  if (length > kEntryMax || whole > avail) return 0;
  if (take<uint64_t>(data + whole - kCheckBytes) != journal::sumOf(data, static_cast<size_t>(whole - kCheckBytes))) return 0;
  e.offset = take<int64_t>(data + 8);
  e.id = take<uint64_t>(data + 16);
  e.create = data[24] != 0;
  e.bytes = QByteArray(data + kEntryHead, static_cast<qsizetype>(length));
  return whole;
}

void removeOverflowFileNow(const QString& file) {
  if (::unlink(QFile::encodeName(file).constData()) == 0 || errno == ENOENT) (void)syncFolderOf(file);
}

std::vector<JournalOverflowRead> readOverflowsBeside(const QString& journalPath) {
  std::vector<JournalOverflowRead> out;
  if (journalPath.isEmpty()) return out;
  const QFileInfo journal(journalPath);
  const QString prefix = journal.fileName() + QLatin1String(kOverflowInfix);
  const QStringList names = QDir(journal.absolutePath()).entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden, QDir::Name);
  for (const QString& name : names) {
    if (name.endsWith(QLatin1String(".new"))) continue;  // a move cut before its rename: never relied on
    JournalOverflowRead r;
    r.file = journal.absoluteDir().filePath(name);
    r.readable = false;
    const int fd = ::open(QFile::encodeName(r.file).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      if (fd >= 0) ::close(fd);
      out.push_back(std::move(r));
      continue;
    }
    const int64_t size = st.st_size;
    // The header: its fixed part says how long it is.
    QByteArray buf;
    int64_t header = 0;
    if (size >= 32 && journal::readAt(fd, 0, buf, 32)) {
      const int64_t length = take<uint32_t>(buf.constData() + 8);
      if (length <= std::min<int64_t>(size, 1 << 16) && journal::readAt(fd, 0, buf, length))
        header = decodeOverflowHeader(buf, r.runId, r.ch, r.clk, r.path);
    }
    r.readable = header != 0 && r.ch >= 0 && r.ch < kChannels;
    if (!r.readable) {
      ::close(fd);
      out.push_back(std::move(r));
      continue;
    }
    // Every entry judged by its checksum, one at a time: the stretch of
    // the result file the whole ones hold, up to the first that is not.
    bool first = true;
    int64_t at = header;
    while (at < size) {
      OverflowEntry e;
      const int64_t n = readEntryAt(fd, at, size, buf, e);
      if (n == 0) break;
      if (first || e.create || e.offset != r.to) {
        // The lines began the file afresh, or went on from elsewhere: what
        // follows stands.
        r.create = e.create;
        r.from = e.create ? 0 : e.offset;
        r.at = at;
        first = false;
      }
      r.to = (e.create ? 0 : e.offset) + e.bytes.size();
      r.lastId = e.id;
      r.lastLine = lastLineOf(e.bytes);
      at += n;
      r.end = at;
    }
    r.broken = at < size;
    if (first && r.broken) {
      // Not one entry whole: where its lines began is known from the first
      // entry's head where that is whole; else nothing of it is.
      r.at = r.end = header;
      if (journal::readAt(fd, header, buf, kEntryHead) && take<uint32_t>(buf.constData()) == kEntryMagic) {
        r.create = buf.at(24) != 0;
        r.from = r.to = r.create ? 0 : take<int64_t>(buf.constData() + 8);
      } else {
        r.readable = false;
      }
    }
    ::close(fd);
    // Its header alone: it holds no line (listed all the same, so that the
    // start does not leave it behind).
    if (first && !r.broken) r.at = r.end = header;
    out.push_back(std::move(r));
  }
  return out;
}

bool eachOverflowEntry(const JournalOverflowRead& r, const std::function<bool(int64_t, const QByteArray&)>& take,
                       OverflowChange* change) {
  const int fd = ::open(QFile::encodeName(r.file).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // The entries as the start found them: the first where the stretch
  // begins, each next one where the one before ended.
  int64_t place = r.create ? 0 : r.from;
  uint64_t lastId = 0;
  QByteArray lastLine;
  bool whole = fd >= 0;
  int64_t at = r.at;
  QByteArray buf;
  for (; whole && at < r.end;) {
    OverflowEntry e;
    const int64_t n = readEntryAt(fd, at, r.end, buf, e);
    const int64_t offset = e.create ? 0 : e.offset;
    if (n == 0 || offset != place || (e.create && at != r.at)) {
      whole = false;  // changed since the start looked at it
      break;
    }
    place = offset + e.bytes.size();
    lastId = e.id;
    lastLine = lastLineOf(e.bytes);
    at += n;
    if (!take(offset, e.bytes)) break;
  }
  if (fd >= 0) ::close(fd);
  if (!whole && change) *change = OverflowChange{true, place, at, lastId, lastLine};
  return whole;
}

namespace {

// Moves the overflow file `file` aside, under the name `<journal>.kept-...`
// it takes from its own (with a number past it where that is taken: none is
// written over), the folder synced: no start reads it as waiting lines any
// more. Its new path, or `file` where it could not be moved.
QString keepAside(const QString& file) {
  const QFileInfo info(file);
  QString name = info.fileName();
  const qsizetype infix = name.indexOf(QLatin1String(kOverflowInfix));
  if (infix < 0) return file;
  name.replace(infix, static_cast<qsizetype>(std::strlen(kOverflowInfix)), QLatin1String(kKeptInfix));
  const QByteArray from = QFile::encodeName(file);
  for (int n = 1; n < 1000; ++n) {
    const QString to = info.dir().filePath(n == 1 ? name : name + QLatin1Char('-') + QString::number(n));
    const QByteArray target = QFile::encodeName(to);
    // Never over a file of that name: renameat2 refuses to, and where the
    // file system does not know it, a look first (the folder is the
    // program's, locked against a second one).
    int done = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE);
    if (done != 0 && (errno == EINVAL || errno == ENOSYS)) {
      struct stat st {};
      if (::lstat(target.constData(), &st) == 0) {
        errno = EEXIST;
      } else {
        done = ::rename(from.constData(), target.constData());
      }
    }
    if (done == 0) {
      (void)syncFolderOf(to);
      return to;
    }
    if (errno != EEXIST) return file;
  }
  return file;
}

// Whether the file open on `fd` holds `bytes` at `at`.
bool holdsAt(int fd, int64_t at, const QByteArray& bytes, QByteArray& buf) {
  return journal::readAt(fd, at, buf, bytes.size()) && buf == bytes;
}

}  // namespace

OverflowSettled settleLeftOverflow(const JournalOverflowRead& r, const std::function<int(const QString&)>& gone) {
  OverflowSettled s;
  s.readable = r.readable;
  s.ch = r.ch;
  s.path = r.path;
  bool held = r.readable;  // every line it holds is in its result file (so far)
  bool any = false;        // it holds a line
  if (r.readable) {
    const int fd = ::open(QFile::encodeName(r.file).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      held = false;
    } else {
      QByteArray buf, have;
      uint64_t runId = 0;
      int ch = 0;
      bool clk = false;
      QString path;
      int64_t at = 0;
      if (st.st_size >= 32 && journal::readAt(fd, 0, buf, 32)) {
        const int64_t length = take<uint32_t>(buf.constData() + 8);
        if (length <= std::min<int64_t>(st.st_size, 1 << 16) && journal::readAt(fd, 0, buf, length))
          at = decodeOverflowHeader(buf, runId, ch, clk, path);
      }
      int result = -1;
      const bool reachable = at > 0 && !(gone && gone(r.path) != 0);
      if (reachable) result = ::open(QFile::encodeName(r.path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      held = at > 0;
      // Each whole entry, one at a time, up to the first that is not.
      while (at > 0 && at < st.st_size) {
        OverflowEntry e;
        const int64_t n = readEntryAt(fd, at, st.st_size, buf, e);
        if (n == 0) break;
        if (!any) s.firstLine = firstLineOf(e.bytes);
        any = true;
        s.lastLine = lastLineOf(e.bytes);
        if (held && (result < 0 || !holdsAt(result, e.create ? 0 : e.offset, e.bytes, have))) held = false;
        at += n;
      }
      s.cut = at > 0 && at < st.st_size;
      if (s.cut) held = false;
      // Held there: durable once a sync of the file goes.
      if (held && any) {
        errno = 0;
        held = result >= 0 && plat::SyncTarget::ofDescriptor(result).sync();
      }
      if (result >= 0) ::close(result);
    }
    if (fd >= 0) ::close(fd);
  }
  if (held) {
    removeOverflowFileNow(r.file);
    s.removed = true;
    return s;
  }
  s.keptAs = keepAside(r.file);
  return s;
}

int64_t journalCarryBound() { return carryBytesMax > 0 ? carryBytesMax : kCarryMax; }

int64_t journalCarriedBytes(const ResultFileState& f) {
  if (f.pieces.empty() || (!f.failing && !f.overflow.pending())) return 0;
  // Pieces taken back from the overflow come first; the journal carries
  // those after them, which follow one another to the file's end.
  for (const ResultPiece& p : f.pieces)
    if (p.record != kOverflowRecord) return f.size - p.offset;
  return 0;
}

bool overflowMoveDue(const ResultFileState& f) {
  if (f.overflow.refused || f.mending || f.ch < 0 || f.ch >= kChannels || !journalKeeps(f.ch) || RunId[f.ch] == 0 ||
      journalCarriedBytes(f) == 0)
    return false;
  // A new overflow begins only where the file is known durable.
  if (!f.overflow.active() && f.written == 0 && f.pieces.front().offset != f.synced) return false;
  int64_t waiting = 0;
  for (const ResultFileState& g : resultFiles) waiting += journalCarriedBytes(g);
  return waiting > journalCarryBound();
}

void overflowWaitingLines() {
  int64_t waiting = 0;
  for (const ResultFileState& f : resultFiles) waiting += journalCarriedBytes(f);
  if (waiting <= journalCarryBound()) return;
  const uint64_t durable = journalDurableSeq();
  const int64_t now = monotonicMs();
  for (auto it = resultFiles.begin(); it != resultFiles.end(); ++it)
    if (journalCarriedBytes(*it) > 0) moveFile(it.key(), *it, durable, now);
}

void takeBackOverflow(const QString& path, ResultFileState& f) {
  ResultOverflow& o = f.overflow;
  if (!o.pending() || o.reading || o.moving || o.removing) return;
  // One slice at a time: the one taken back before is written and synced
  // first (the file's own sync, asked for here), so memory stays flat.
  if (std::any_of(f.pieces.begin(), f.pieces.end(), [](const ResultPiece& p) { return p.record == kOverflowRecord; })) {
    overflowAfterWrite(path, f);
    return;
  }
  o.reading = true;
  auto job = std::make_shared<ReadJob>();
  job->generation = resultGeneration;
  job->file = o.path;
  job->at = o.readAt;
  job->end = o.end;
  // A file that still cannot take its lines is tried with the first of
  // them alone.
  if (f.failing) job->most = 1;
  overflowWorker().post(
      [job] { runRead(*job); },
      [job, path] {
        if (job->generation != resultGeneration) return;
        const auto it = resultFiles.find(path);
        if (it == resultFiles.end()) return;
        ResultFileState& g = *it;
        ResultOverflow& o = g.overflow;
        o.reading = false;
        if (job->entries.empty()) {
          // Nothing whole where lines were written (the file damaged, cut
          // or removed from outside): given up, said. A read that failed
          // otherwise is tried again with the next try of the file's lines.
          if (job->broken) giveUpRest(path, g, job->next);
          filledJournalSink().overflowLinesBack(path);
          return;
        }
        // Ahead of every held line of the file, after those written.
        auto at = g.pieces.begin() + static_cast<std::ptrdiff_t>(g.written);
        std::vector<ResultPiece> back;
        for (OverflowEntry& e : job->entries) {
          ResultPiece p;
          p.id = e.id;
          p.offset = e.offset;
          p.bytes = std::move(e.bytes);
          p.create = e.create;
          p.record = kOverflowRecord;
          p.stage = ResultPiece::Stage::Held;
          o.readId = std::max(o.readId, p.id);
          o.read = p.offset + p.bytes.size();
          back.push_back(std::move(p));
        }
        g.pieces.insert(at, std::make_move_iterator(back.begin()), std::make_move_iterator(back.end()));
        o.readAt = job->next;
        // The rest cannot be read whole: given up as above.
        if (job->broken && job->next < o.end) giveUpRest(path, g, job->next);
        filledJournalSink().overflowLinesBack(path);
      },
      o.path);
}

void overflowAfterWrite(const QString& path, ResultFileState& f) {
  if (!f.overflow.active() || f.failing) return;
  bool back = false;
  for (const ResultPiece& p : f.pieces) {
    if (p.record != kOverflowRecord) continue;
    if (p.stage != ResultPiece::Stage::Written) return;
    back = true;
  }
  if (back) filledJournalSink().overflowSyncFile(path);
}

void overflowKeptByStart(const QString& path, const JournalOverflowRead& kept) {
  const auto it = resultFiles.find(path);
  if (it == resultFiles.end()) return;
  ResultFileState& f = *it;
  const int64_t from = kept.create ? 0 : kept.from;
  f.synced = from;
  f.cutTo = kept.create ? -1 : from;
  ResultOverflow& o = f.overflow;
  o = ResultOverflow{};
  o.path = kept.file;
  o.from = o.read = from;
  o.to = kept.to;
  o.readAt = kept.at;
  o.end = kept.end;
  o.lastId = kept.lastId;
}

void overflowLeftByStart(const QString& path, const QString& file, int64_t to) {
  const auto it = resultFiles.find(path);
  if (it == resultFiles.end()) return;
  it->overflow.left = file;
  it->overflow.leftTo = to;
}

namespace {

// Removes an overflow file of the result file at `path` on the overflow's
// worker (its folder synced, so the removal outlives a power cut), then,
// on the window's thread, `removed` with the file's overflow state, unless
// that state is gone meanwhile.
void removeOverflowFile(const QString& path, const QString& file, std::function<void(ResultOverflow&)> removed) {
  const uint64_t generation = resultGeneration;
  overflowWorker().post(
      [file] {
        plat::storageJobOn(file);
        removeOverflowFileNow(file);
      },
      [path, generation, removed = std::move(removed)] {
        if (generation != resultGeneration) return;
        const auto it = resultFiles.find(path);
        if (it != resultFiles.end()) removed(it->overflow);
      },
      file);
}

}  // namespace

void overflowAfterSync(const QString& path, ResultFileState& f) {
  ResultOverflow& o = f.overflow;
  if (!o.left.isEmpty() && !o.active() && !o.moving && !o.removing && f.synced >= o.leftTo &&
      (f.pieces.empty() || f.pieces.front().offset >= o.leftTo)) {
    o.removing = true;
    removeOverflowFile(path, o.left, [](ResultOverflow& left) {
      left.removing = false;
      left.left.clear();
    });
    return;
  }
  if (!o.active() || o.moving || o.reading || o.removing) return;
  if (o.pending()) {
    if (!f.failing) takeBackOverflow(path, f);
    return;
  }
  // Every line of it is durable in the file once no piece of it is left.
  if (!f.pieces.empty() && f.pieces.front().id <= o.lastId) return;
  o.removing = true;
  removeOverflowFile(path, o.path, [](ResultOverflow& done) {
    const bool refused = done.refused;
    done = ResultOverflow{};
    done.refused = refused;
    // Lines that came meanwhile may be past the journal's carry again.
    overflowWaitingLines();
  });
}

uint16_t overflowHeldChannels() {
  uint16_t held = 0;
  for (const ResultFileState& f : resultFiles)
    if (f.overflow.refused && f.ch >= 0 && f.ch < kChannels) held = static_cast<uint16_t>(held | 1u << f.ch);
  return held;
}

int overflowWorkUnderWay() { return overflowWorker().underWay(); }

uint64_t overflowSyncCount() { return gSyncs.load(); }

void setOverflowSyncs(bool on) { syncsOn = on; }
