#include "run/block_journal.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "core/channels.h"
#include "lang/captions.h"
#include "platform/dialogs.h"
#include "platform/file_sync.h"
#include "platform/storage_worker.h"
#include "platform/text_file.h"
#include "run/result_files.h"
#include "run/result_judging.h"
#include "run/result_output.h"
#include "run/result_state.h"
#include "run/writer_state.h"
#include "settings/settings_state.h"

namespace {

constexpr uint32_t kMagic = 0x324E524A;  // "JRN2"
constexpr uint16_t kVersion = 2;
// magic, version, flags, length, reserved, sequence number, base.
constexpr int kHeaderBytes = 4 + 2 + 2 + 4 + 4 + 8 + 8;
constexpr int kCheckBytes = 8;
// Room kept free for a record that lets go of the records before it, so a
// journal whose records all wait for the files to be synced can always take
// one once they are (a record holds one device block or one turn of the
// program's own records: far less).
constexpr int64_t kReserveBytes = 256 * 1024;
// A failed write of the journal is tried again after this long.
constexpr int kRetryMs = 1000;
// Records that wait this long for room only a waiting repair can free are
// told of.
constexpr int kRoomHeldMs = 5000;

JournalState& J() { return journalState; }

// Off only in the benchmark that measures what the syncs cost.
bool syncsOn = true;

// FNV-1a, 64 bits.
uint64_t fnv(const char* data, size_t size) {
  uint64_t h = 14695981039346656037ull;
  for (size_t k = 0; k < size; ++k) h = (h ^ static_cast<uint8_t>(data[k])) * 1099511628211ull;
  return h;
}

int64_t pagesOf(int64_t bytes) { return (bytes + kJournalPage - 1) / kJournalPage * kJournalPage; }

// --- A record's bytes: each field as the machine holds it (the file never
// leaves the working folder of the PC that wrote it) ---

class Out {
 public:
  explicit Out(QByteArray& b) : b_(b) {}
  template <class T>
  void num(T v) {
    b_.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  void bytes(const QByteArray& v) {
    num(static_cast<uint32_t>(v.size()));
    b_.append(v);
  }
  void text(const QString& v) { bytes(v.toUtf8()); }
  void entry(const KpBfEntry& e) {
    num(e.KpBfClk);
    num(e.KpBfStp);
    num(e.KpBfMd);
    for (double v : {e.KpBfTm, e.KpBfESR, e.KpBfU, e.KpBfI, e.KpBfT}) num(v);
  }

 private:
  QByteArray& b_;
};

// Reads what Out wrote; anything that does not fit makes it fail, never
// read past the record.
class In {
 public:
  In(const char* p, size_t size) : p_(p), left_(size) {}
  bool ok() const { return ok_; }
  bool atEnd() const { return left_ == 0; }
  template <class T>
  T num() {
    T v{};
    if (!take(sizeof v)) return v;
    std::memcpy(&v, p_ - sizeof v, sizeof v);
    return v;
  }
  QByteArray bytes() {
    const uint32_t n = num<uint32_t>();
    if (!ok_ || !take(n)) return {};
    return QByteArray(p_ - n, static_cast<qsizetype>(n));
  }
  QString text() { return QString::fromUtf8(bytes()); }
  KpBfEntry entry() {
    KpBfEntry e;
    e.KpBfClk = num<int32_t>();
    e.KpBfStp = num<uint8_t>();
    e.KpBfMd = num<uint8_t>();
    for (double* v : {&e.KpBfTm, &e.KpBfESR, &e.KpBfU, &e.KpBfI, &e.KpBfT}) *v = num<double>();
    return e;
  }

 private:
  bool take(size_t n) {
    if (!ok_ || n > left_) {
      ok_ = false;
      return false;
    }
    p_ += n;
    left_ -= n;
    return true;
  }
  const char* p_;
  size_t left_;
  bool ok_ = true;
};

// The running values of a channel's writer, in a fixed order.
template <class Visit>
void eachValue(int ch, Visit visit) {
  RsltPrmRec& p = RsltPrm;
  int k = 0;
  for (auto* a : {&p.QAcc, &p.EAcc, &p.PrvT, &p.RsltTa, &p.RsltTSm, &p.RsltERaSm, &p.QChg, &p.QDch, &p.EChg, &p.EDch,
                  &p.RsltCSm, &p.RsltERcSm, &p.RsltERdSm, &p.RsltUEnd, &p.RsltIEnd})
    visit(k++, (*a)[ch]);
}
template <class Visit>
void eachCode(int ch, Visit visit) {
  RsltPrmRec& p = RsltPrm;
  int k = 0;
  for (auto* a : {&p.RsltPESR, &p.RsltDESR, &p.RsltPESRPrv, &p.RsltDESRPrv, &p.RsltStpCd}) visit(k++, (*a)[ch]);
}
template <class Visit>
void eachCount(int ch, Visit visit) {
  RsltPrmRec& p = RsltPrm;
  int k = 0;
  for (auto* a : {&p.RsltTCnt, &p.RsltERaCnt, &p.RsltCCnt, &p.RsltERcCnt, &p.RsltERdCnt}) visit(k++, (*a)[ch]);
}

void putCheckpoint(Out& o, const JournalCheckpoint& c) {
  o.num(c.runId);
  o.num(c.ended);
  o.num(c.cycle);
  o.num(c.saveOn);
  o.text(c.endText);
  o.num(c.ringWr);
  o.num(c.ringLastCycle);
  for (uint8_t v : c.codes) o.num(v);
  for (double v : c.values) o.num(v);
  for (int32_t v : c.counts) o.num(v);
  o.num(static_cast<uint8_t>(c.whole));
  if (c.whole) {
    for (size_t k = 0; k < kKpBfSize; ++k) o.entry(k < c.ring.size() ? c.ring[k] : KpBfEntry{});
  } else {
    o.num(static_cast<uint8_t>(c.ringEntries.size()));
    for (const auto& [at, e] : c.ringEntries) {
      o.num(at);
      o.entry(e);
    }
  }
}

bool getCheckpoint(In& in, JournalCheckpoint& c) {
  c.runId = in.num<uint64_t>();
  c.ended = in.num<uint8_t>();
  c.cycle = in.num<int32_t>();
  c.saveOn = in.num<uint8_t>();
  c.endText = in.text();
  c.ringWr = in.num<int32_t>();
  c.ringLastCycle = in.num<int32_t>();
  for (uint8_t& v : c.codes) v = in.num<uint8_t>();
  for (double& v : c.values) v = in.num<double>();
  for (int32_t& v : c.counts) v = in.num<int32_t>();
  c.whole = in.num<uint8_t>() != 0;
  if (c.whole) {
    c.ring.resize(kKpBfSize);
    for (KpBfEntry& e : c.ring) e = in.entry();
  } else {
    const int n = in.num<uint8_t>();
    for (int k = 0; k < n && in.ok(); ++k) {
      const uint8_t at = in.num<uint8_t>();
      const KpBfEntry e = in.entry();
      if (at >= kKpBfSize) return false;
      c.ringEntries.emplace_back(at, e);
    }
  }
  return in.ok() && c.runId != 0 && c.ringWr >= 0 && c.ringWr < kKpBfSize;
}

// A whole record: the header, the channels' checkpoints, the pieces, and
// the checksum of all before it.
QByteArray encode(const JournalRecord& r) {
  QByteArray b;
  Out o(b);
  o.num(kMagic);
  o.num(kVersion);
  o.num(uint16_t{0});
  o.num(uint32_t{0});  // the length, set below
  o.num(uint32_t{0});
  o.num(r.seq);
  o.num(r.base);
  uint16_t mask = 0;
  for (int ch = 0; ch < kChannels; ++ch)
    if (r.ch[ch]) mask = static_cast<uint16_t>(mask | 1u << ch);
  o.num(mask);
  for (int ch = 0; ch < kChannels; ++ch)
    if (r.ch[ch]) putCheckpoint(o, *r.ch[ch]);
  o.num(static_cast<uint32_t>(r.pieces.size()));
  for (const JournalPiece& p : r.pieces) {
    o.text(p.path);
    o.num(p.ch);
    o.num(p.clk);
    o.num(p.create);
    o.num(p.offset);
    o.bytes(p.bytes);
  }
  // The channels whose state a record of the chain keeps for them (a
  // repair that waits), after all the rest: only when there are any, so
  // every other record is as it always was.
  uint16_t held = 0;
  for (int ch = 0; ch < kChannels; ++ch)
    if (r.heldIn[ch] != 0) held = static_cast<uint16_t>(held | 1u << ch);
  if (held != 0) {
    o.num(held);
    for (int ch = 0; ch < kChannels; ++ch)
      if (r.heldIn[ch] != 0) o.num(r.heldIn[ch]);
  }
  const uint32_t length = static_cast<uint32_t>(b.size() + kCheckBytes);
  std::memcpy(b.data() + 8, &length, sizeof length);
  o.num(fnv(b.constData(), static_cast<size_t>(b.size())));
  // A record waiting for the storage keeps these bytes: none to spare.
  b.squeeze();
  return b;
}

// The record that begins at data, if one whole one does.
bool decode(const char* data, int64_t avail, JournalRecord& r) {
  if (avail < kHeaderBytes + kCheckBytes) return false;
  In head(data, kHeaderBytes);
  if (head.num<uint32_t>() != kMagic || head.num<uint16_t>() != kVersion) return false;
  (void)head.num<uint16_t>();
  const uint32_t length = head.num<uint32_t>();
  if (length < kHeaderBytes + kCheckBytes || length > avail) return false;
  uint64_t check = 0;
  std::memcpy(&check, data + length - kCheckBytes, kCheckBytes);
  if (check != fnv(data, length - kCheckBytes)) return false;
  (void)head.num<uint32_t>();
  r = JournalRecord{};
  r.seq = head.num<uint64_t>();
  r.base = head.num<uint64_t>();
  r.bytes = length;
  if (r.seq == 0 || r.base == 0 || r.base > r.seq) return false;
  In in(data + kHeaderBytes, length - kHeaderBytes - kCheckBytes);
  const uint16_t mask = in.num<uint16_t>();
  for (int ch = 0; ch < kChannels && in.ok(); ++ch) {
    if ((mask >> ch & 1) == 0) continue;
    JournalCheckpoint c;
    if (!getCheckpoint(in, c)) return false;
    r.ch[ch] = std::move(c);
  }
  const uint32_t pieces = in.num<uint32_t>();
  for (uint32_t k = 0; k < pieces && in.ok(); ++k) {
    JournalPiece p;
    p.path = in.text();
    p.ch = in.num<uint8_t>();
    p.clk = in.num<uint8_t>();
    p.create = in.num<uint8_t>();
    p.offset = in.num<int64_t>();
    p.bytes = in.bytes();
    if (!in.ok() || p.ch >= kChannels || p.offset < 0 || p.path.isEmpty() || (p.create && p.offset != 0)) return false;
    r.pieces.push_back(std::move(p));
  }
  if (!in.ok() || in.atEnd()) return in.ok();
  // A record within its own chain keeps the state of each channel named
  // here: the record itself (which then holds it), or an earlier one.
  const uint16_t held = in.num<uint16_t>();
  for (int ch = 0; ch < kChannels && in.ok(); ++ch) {
    if ((held >> ch & 1) == 0) continue;
    const uint64_t at = in.num<uint64_t>();
    if (at < r.base || at > r.seq || (at == r.seq) != r.ch[ch].has_value()) return false;
    r.heldIn[ch] = at;
  }
  return in.ok();
}

// --- The file, on the journal's worker only ---

plat::StorageWorker& journalWorker() {
  static plat::StorageWorker* const w = new plat::StorageWorker("dlv-journal");  // never freed
  return *w;
}

// What the file's own attributes said when its records were last found
// whole in it. A change of them (a write by anyone, but as well a touch, a
// chmod, a link, a share's attributes refreshed or its inode numbers given
// anew) only has the records read back before the next write goes into the
// file, so the program's own sync never makes someone else's change
// durable unlooked at; it never judges the file.
struct Looks {
  bool known = false;
  uint64_t dev = 0, ino = 0, links = 0;
  int64_t size = 0;
  int64_t modifiedSec = 0, modifiedNsec = 0, changedSec = 0, changedNsec = 0;
  bool operator==(const Looks&) const = default;
};

Looks looksOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  return {true,
          static_cast<uint64_t>(st.st_dev),
          static_cast<uint64_t>(st.st_ino),
          static_cast<uint64_t>(st.st_nlink),
          static_cast<int64_t>(st.st_size),
          static_cast<int64_t>(st.st_mtim.tv_sec),
          static_cast<int64_t>(st.st_mtim.tv_nsec),
          static_cast<int64_t>(st.st_ctim.tv_sec),
          static_cast<int64_t>(st.st_ctim.tv_nsec)};
}

// The journal open for writing on its worker's thread.
struct JournalFile {
  int fd = -1;
  QByteArray path;
  uint64_t generation = 0;  // the program's state it was opened for (a reset, in tests, begins anew)
  Looks looks;              // the file when its records were last read back whole
  int64_t size = 0;         // what the program made of it: its room, or (made anew) as far as its records go
};
JournalFile& journalFile() {
  static JournalFile* const f = new JournalFile;  // never freed, as the worker
  return *f;
}

QString errorText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

bool readAt(int fd, int64_t at, QByteArray& out, qsizetype size) {
  out.resize(size);
  for (qsizetype got = 0; got < size;) {
    const ssize_t n = ::pread(fd, out.data() + got, static_cast<size_t>(size - got), at + got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += n;
  }
  return true;
}

// The most bytes one read of the records takes.
constexpr int64_t kReadSpan = 1 << 20;

// Whether the file open on fd holds the records as the program wrote them:
// each one's header and checksum at its place, and its bytes matching that
// checksum (what a restart reads), nothing else. Records that follow one
// another are read together.
bool holdsRecords(int fd, std::vector<JournalPlaced> records) {
  std::sort(records.begin(), records.end(), [](const JournalPlaced& a, const JournalPlaced& b) { return a.at < b.at; });
  QByteArray span;
  for (size_t k = 0; k < records.size();) {
    const int64_t from = records[k].at;
    int64_t to = from + records[k].length;
    size_t next = k + 1;
    while (next < records.size() && records[next].at >= to && records[next].at - to < kJournalPage &&
           records[next].at + records[next].length - from <= kReadSpan)
    {
      to = records[next].at + records[next].length;
      ++next;
    }
    if (!readAt(fd, from, span, static_cast<qsizetype>(to - from))) return false;
    for (; k < next; ++k) {
      const JournalPlaced& r = records[k];
      const char* bytes = span.constData() + (r.at - from);
      if (r.length < kHeaderBytes + kCheckBytes || QByteArrayView(bytes, kHeaderBytes) != QByteArrayView(r.head)) return false;
      uint64_t check = 0;
      std::memcpy(&check, bytes + r.length - kCheckBytes, kCheckBytes);
      if (check != r.check || fnv(bytes, static_cast<size_t>(r.length - kCheckBytes)) != check) return false;
    }
  }
  return true;
}

// Whether the file at path now (opened anew: whatever file is there, on a
// share whose inode numbers say nothing as well) is the journal the program
// writes: no shorter than the program made it, holding the records as
// written. Missing, or another kind of entry there: it is not. A file the
// program may not open for reading any more (its mode changed) says
// nothing: the file open on fd is read instead.
bool pathHolds(const QByteArray& path, int fd, int64_t size, const std::vector<JournalPlaced>& records) {
  const int there = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (there < 0) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return false;
    return holdsRecords(fd, records);
  }
  struct stat st {};
  const bool holds = ::fstat(there, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= size && holdsRecords(there, records);
  ::close(there);
  return holds;
}

// Gives the open journal its full size, its new room written with zeros
// where the file system cannot set room aside, so that a later write in it
// changes no more than its data. Empty on success, else the reason.
QString takeRoom(int fd, int64_t size) {
  int reserved = size >= kJournalBytes ? 0 : ::fallocate(fd, 0, 0, kJournalBytes);
  if (reserved != 0 && errno != EOPNOTSUPP && errno != ENOSYS) return errorText(errno);
  if (reserved == 0) return {};
  const QByteArray zeros(1 << 20, '\0');
  for (int64_t at = size; at < kJournalBytes;) {
    const int64_t n = std::min<int64_t>(zeros.size(), kJournalBytes - at);
    const ssize_t w = ::pwrite(fd, zeros.constData(), static_cast<size_t>(n), at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return errorText(w < 0 ? errno : ENOSPC);
    at += w;
  }
  return {};
}

// Opens (or makes) the journal at path at its full size. Empty on success,
// else the reason. `needed`: the records a restart needs from the file now
// (those the start read, before the first write), which it must hold as
// written; when it is missing or does not (deleted, renamed, replaced, written
// over, cut), nothing is opened and `gone` says so. A file already open is
// read back only when its attributes changed since its records were last
// found whole in it.
QString ensureOpen(const QByteArray& path, uint64_t generation, const std::vector<JournalPlaced>& needed, bool& created,
                   bool& gone) {
  JournalFile& f = journalFile();
  created = false;
  gone = false;
  if (f.fd >= 0 && (f.generation != generation || f.path != path)) {
    ::close(f.fd);
    f.fd = -1;
  }
  if (f.fd >= 0) {
    if (looksOf(f.fd) == f.looks || holdsRecords(f.fd, needed)) return {};
    ::close(f.fd);
    f.fd = -1;
    gone = true;
    return {};
  }
  struct stat st {};
  const bool existed = ::lstat(path.constData(), &st) == 0;
  if (!existed && !needed.empty()) {
    gone = true;
    return {};
  }
  if (existed && !S_ISREG(st.st_mode)) return errorText(EINVAL);
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return errorText(errno);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return errorText(EINVAL);
  }
  if (!holdsRecords(fd, needed)) {
    ::close(fd);
    gone = true;
    return {};
  }
  if (QString room = takeRoom(fd, st.st_size); !room.isEmpty()) {
    ::close(fd);
    return room;
  }
  f.fd = fd;
  f.path = path;
  f.generation = generation;
  f.looks = Looks{};
  f.size = kJournalBytes;
  created = !existed;
  return {};
}

// Writes the records at their places; empty on success, else the reason.
QString writeRecords(int fd, const std::vector<std::pair<int64_t, QByteArray>>& records) {
  for (const auto& [at, bytes] : records) {
    for (int64_t done = 0; done < bytes.size();) {
      const ssize_t w = ::pwrite(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done), at + done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return errorText(w < 0 ? errno : EIO);
      done += w;
    }
  }
  return {};
}

// Makes the journal anew at path: a new file beside it (`Blocks.jrn.new`)
// holding its records alone, synced; then renamed over whatever is at the
// path, and the folder synced, so the rename outlives a power cut (a start
// finds a whole new file that a cut left before its rename, and takes it:
// readJournalInto). Its room is not taken: a file system that cannot set
// room aside (a stick's FAT, a share) would write all of it, and a power
// cut meanwhile would find neither journal whole; the file grows as
// records go into it, and the next start takes the room. Empty on
// success, else the reason.
QString makeAnew(const QByteArray& path, uint64_t generation, const std::vector<std::pair<int64_t, QByteArray>>& records,
                 bool sync) {
  JournalFile& f = journalFile();
  if (f.fd >= 0) ::close(f.fd);
  f.fd = -1;
  const QByteArray fresh = path + ".new";
  (void)::unlink(fresh.constData());
  const int fd = ::open(fresh.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return errorText(errno);
  QString failure = writeRecords(fd, records);
  if (failure.isEmpty() && sync && !plat::SyncTarget::ofDescriptor(fd).sync()) failure = errorText(errno ? errno : EIO);
  if (failure.isEmpty() && ::rename(fresh.constData(), path.constData()) != 0) failure = errorText(errno);
  if (failure.isEmpty() && sync && !plat::SyncTarget::ofFolderOf(QFile::decodeName(path)).sync())
    failure = errorText(errno ? errno : EIO);
  if (!failure.isEmpty()) {
    ::close(fd);
    (void)::unlink(fresh.constData());
    return failure;
  }
  f.fd = fd;
  f.path = path;
  f.generation = generation;
  f.looks = Looks{};
  f.size = 0;
  for (const auto& [at, bytes] : records) f.size = std::max<int64_t>(f.size, at + bytes.size());
  return {};
}

// A result file and what the program wrote of it: a file shorter than that
// lacks lines (put back from an older copy, cut from outside).
struct WrittenFile {
  QString path;
  int64_t size = 0;
};

struct WriteJob {
  QByteArray path;
  std::vector<std::pair<int64_t, QByteArray>> records;
  bool sync = true;
  uint64_t generation = 0;  // the program's state that handed it
  bool anew = false;        // the journal is made anew with these records
  // The records a restart needs from the file before these are written
  // (durable ones), and once they are durable (these among them).
  std::vector<JournalPlaced> needed, neededAfter;
  std::vector<WrittenFile> files;  // with a renewal: the result files, to be looked at once it is durable
  // The result, read on the window's thread once the job ended.
  QString failure;
  bool gone = false;     // the journal at the path is not the one written, or does not hold its records
  QStringList shorter;   // the result files shorter than what the program wrote
  QStringList goneFiles;  // the result files no longer there
};

void runWrite(WriteJob& job) {
  JournalFile& f = journalFile();
  if (job.anew) {
    job.failure = makeAnew(job.path, job.generation, job.records, job.sync);
    if (!job.failure.isEmpty()) return;
  } else {
    bool created = false;
    job.failure = ensureOpen(job.path, job.generation, job.needed, created, job.gone);
    if (!job.failure.isEmpty() || job.gone) return;
    job.failure = writeRecords(f.fd, job.records);
    for (const auto& [at, bytes] : job.records) f.size = std::max<int64_t>(f.size, at + bytes.size());
    if (job.failure.isEmpty() && job.sync && !plat::SyncTarget::ofDescriptor(f.fd).sync())
      job.failure = errorText(errno ? errno : EIO);
    if (job.failure.isEmpty() && job.sync && created && !plat::SyncTarget::ofFolderOf(QFile::decodeName(job.path)).sync())
      job.failure = errorText(errno ? errno : EIO);
    if (!job.failure.isEmpty()) {
      // The failed write changed the file itself: the next one reads its
      // records back first.
      f.looks = Looks{};
      return;
    }
  }
  // What the file at the path holds now, read back: a change by someone
  // else while the records were written and synced (over the records a
  // restart needs, or the file gone from the path or put there anew)
  // leaves them not durable, and nothing waiting for them goes on. Its
  // attributes are taken before the look, so a change after it is looked at
  // before the next write.
  const Looks looks = looksOf(f.fd);
  if (!pathHolds(job.path, f.fd, f.size, job.neededAfter)) {
    ::close(f.fd);
    f.fd = -1;
    job.gone = true;
    return;
  }
  f.looks = looks;
  for (const WrittenFile& w : job.files) {
    struct stat st {};
    if (::stat(QFile::encodeName(w.path).constData(), &st) != 0)
      (errno == ENOENT || errno == ENOTDIR ? job.goneFiles : job.shorter) << w.path;
    else if (st.st_size < w.size)
      job.shorter << w.path;
  }
}

// --- Room in the file, and the records on their way (the window's thread) ---

QString journalPath() { return WrkDir.isEmpty() ? QString() : WrkDir + u'/' + QLatin1String(kJournalName); }

// A record at its place, as its bytes say it.
JournalPlaced placedOf(const JournalRecord& r, QByteArrayView bytes) {
  JournalPlaced p{r.seq, r.at, pagesOf(r.bytes), r.base, r.bytes, bytes.first(kHeaderBytes).toByteArray(), 0};
  std::memcpy(&p.check, bytes.data() + r.bytes - kCheckBytes, kCheckBytes);
  return p;
}

// The records that no newer durable record needs let go of their room.
void dropUnneeded() {
  JournalState& j = J();
  while (!j.placed.empty() && j.placed.front().seq < j.durableBase) j.placed.pop_front();
}

// The bytes from the oldest needed record to the head.
int64_t neededBytes() {
  const JournalState& j = J();
  if (j.placed.empty()) return 0;
  const int64_t from = j.placed.front().at;
  return j.head > from ? j.head - from : kJournalBytes - from + j.head;
}

// Where a record of `bytes` goes with `reserve` left free: at the head, or
// at the file's beginning when it does not fit before the file's end; none
// while the records a restart needs leave no room.
std::optional<int64_t> room(int64_t bytes, int64_t reserve) {
  const JournalState& j = J();
  const int64_t size = pagesOf(bytes);
  if (size + reserve > kJournalBytes) return std::nullopt;
  if (j.placed.empty()) return j.head + size <= kJournalBytes ? j.head : 0;
  if (neededBytes() + size + reserve > kJournalBytes) return std::nullopt;
  const int64_t oldest = j.placed.front().at;
  if (j.head > oldest) {
    if (j.head + size <= kJournalBytes) return j.head;
    return size + reserve <= oldest ? std::optional<int64_t>(0) : std::nullopt;
  }
  return j.head + size + reserve <= oldest ? std::optional<int64_t>(j.head) : std::nullopt;
}

void startWrite();
void tellRoomHeld();

// The records waiting for room get it, in order: each its place, its base
// (the oldest record it needs: its channels' last whole rings, and the
// records whose lines the files may not hold durably yet) and its bytes.
void placeWaiting() {
  JournalState& j = J();
  dropUnneeded();
  while (!j.waiting.empty()) {
    JournalPending& w = j.waiting.front();
    JournalRecord& r = w.record;
    r.base = std::min(w.ringBase, j.filesDurable + 1);
    // The record that keeps the state of a channel waiting for its repair.
    for (uint64_t held : r.heldIn)
      if (held != 0) r.base = std::min(r.base, held);
    // Nothing before the chain this start took up is needed (nor, without
    // one, before its own first record): each channel's first record of
    // this start keeps its whole ring.
    r.base = std::max(r.base, j.firstSeq);
    w.bytes = encode(r);
    // The reserve is for a record that lets go of the oldest needed one once
    // durable, with none on its way before it.
    const bool freesRoom = j.unsynced.empty() && !j.writing && !j.placed.empty() && j.placed.front().seq < r.base;
    auto at = room(w.bytes.size(), kReserveBytes);
    if (!at && freesRoom) at = room(w.bytes.size(), 0);
    if (!at) break;
    r.at = *at;
    r.bytes = w.bytes.size();
    j.placed.push_back(placedOf(r, w.bytes));
    j.head = r.at + pagesOf(r.bytes);
    // Its bytes say all from now on: what it was made of goes, so a record
    // waiting for the storage holds no more than it writes.
    r.pieces = {};
    r.ch = {};
    j.unsynced.push_back(std::move(w));
    j.waiting.pop_front();
  }
  startWrite();
  if (j.waiting.empty()) {
    j.heldRoomShown = false;
    return;
  }
  // Records wait for room: the files are synced, so the journal can let go
  // of the records whose lines they then hold.
  syncResultFiles();
  tellRoomHeld();
}

// The result files of the runs the journal keeps (and any with lines on
// their way) with what the program wrote to each: its written lines' end.
std::vector<WrittenFile> writtenFiles() {
  std::vector<WrittenFile> files;
  for (auto it = resultFiles.cbegin(); it != resultFiles.cend(); ++it) {
    const ResultFileState& f = *it;
    if (f.size < 0 || (f.pieces.empty() && !journalKeeps(f.ch))) continue;
    const int64_t size = f.written > 0 ? f.pieces[f.written - 1].offset + f.pieces[f.written - 1].bytes.size() : f.synced;
    if (size > 0) files.push_back({it.key(), size});
  }
  return files;
}

void retryLater() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QTimer::singleShot(kRetryMs, app, [generation = resultGeneration] {
    if (generation != resultGeneration) return;
    J().failing = false;
    startWrite();
  });
}

// Every record placed and not yet durable is written and the journal
// synced, off the window's thread; one write at a time, so the records that
// come meanwhile go together with the next (one sync for them all).
void startWrite() {
  JournalState& j = J();
  if (j.writing || j.failing || j.unsynced.empty()) return;
  j.writing = true;
  auto job = std::make_shared<WriteJob>();
  job->path = QFile::encodeName(j.path);
  job->sync = syncsOn;
  job->anew = j.anewDue;
  job->generation = resultGeneration;
  for (const JournalPending& p : j.unsynced) job->records.emplace_back(p.record.at, p.bytes);
  const uint64_t last = j.unsynced.back().record.seq;
  const uint64_t base = j.unsynced.back().record.base;
  // The records a restart needs now (the durable ones), and once these are
  // durable: read back before the write where the file may have changed,
  // and after the sync.
  for (const JournalPlaced& p : j.placed) {
    if (p.seq <= j.durable && !job->anew) job->needed.push_back(p);
    if (p.seq >= base) job->neededAfter.push_back(p);
  }
  if (job->anew && j.lostWhileRunning) job->files = writtenFiles();
  const bool noFile = j.path.isEmpty();
  watchStorageWork();
  journalWorker().post(
      [job, noFile] {
        if (!noFile) runWrite(*job);
      },
      [job, last, base, generation = resultGeneration] {
        if (generation != resultGeneration) return;
        JournalState& s = J();
        s.writing = false;
        if (job->gone) {
          // The records this program wrote went with the file, or are no
          // longer what it wrote: none of them may be counted on any more.
          // The journal is made anew at once, holding every line the files
          // may lack and every channel's whole state (all of which the
          // program still keeps), so nothing waits for the files' syncs.
          s.lostWhileRunning = true;
          recordUnsyncedLinesAnew();
          return;
        }
        if (!job->failure.isEmpty()) {
          // The records are written again, with those that came meanwhile,
          // after a while; nothing waiting for them goes on until then.
          s.failing = true;
          if (!s.failShown) {
            s.failShown = true;
            plat::showMessage(JournalFailedMessage(messageLanguage(), s.path, job->failure));
          }
          retryLater();
          return;
        }
        s.failShown = false;
        if (job->anew) {
          s.anewDue = false;
          if (std::exchange(s.lostWhileRunning, false)) {
            plat::showMessage(JournalRenewedMessage(messageLanguage(), s.path, job->shorter, job->goneFiles));
            // The files named get back what the program still holds of them.
            mendNamedResultFiles(job->shorter + job->goneFiles);
          }
        }
        s.durable = std::max(s.durable, last);
        s.durableBase = std::max(s.durableBase, base);
        while (!s.unsynced.empty() && s.unsynced.front().record.seq <= last) s.unsynced.pop_front();
        resultRecordsDurable(s.durable);
        placeWaiting();
      },
      j.path);
}

// --- What a record keeps of the writers ---

// Whether the record that keeps the state of a channel waiting for its
// repair (and the lines its files lack) is to be let go, its content kept
// anew by the next record: the records after it come near the room a copy
// of it, placed now, would still leave (an eighth of the journal is left
// for the others meanwhile), and they take an eighth at least, so a large
// one is not copied over and over. One too large to be copied beside
// itself and the others' records stays where it is: once the journal is
// full up to it, every record waits until the repair is written.
bool carryDue(int ch) {
  const JournalState& j = J();
  const auto held = std::find_if(j.placed.begin(), j.placed.end(), [&j, ch](const JournalPlaced& p) { return p.seq == j.heldIn[ch]; });
  if (held == j.placed.end()) return false;  // not placed yet
  const int64_t from = j.head > held->at ? j.head - held->at : kJournalBytes - held->at + j.head;
  const int64_t after = from - held->bytes, copies = after + 2 * held->bytes + kReserveBytes;
  const int64_t margin = kJournalBytes / 8;
  return after >= margin && copies <= kJournalBytes && copies + margin >= kJournalBytes;
}

// A channel waiting for its repair, in record r: its state and the lines
// its files lack go into it (added to `lines`) when no record keeps them
// yet or the one that does is to be let go; else r names the one that does.
void keepAwaited(int ch, JournalRecord& r, std::vector<JournalPiece>& lines) {
  JournalState& j = J();
  if (j.heldIn[ch] == 0 || carryDue(ch)) {
    r.ch[ch] = j.awaited[ch];
    lines.insert(lines.end(), j.awaitedLines[ch].begin(), j.awaitedLines[ch].end());
    j.heldIn[ch] = r.seq;
  }
  r.heldIn[ch] = j.heldIn[ch];
  j.keptIn[ch] = j.lastWhole[ch] = j.heldIn[ch];
  j.wholeDue[ch] = 0;
  j.ringAddedAt[ch] = KpBfAdded[ch];
}

// The channels whose waiting repair holds the journal's room, with their
// files: the record that keeps the lines their files lack is the oldest
// still needed, or has no room yet (the records read at the start, which
// hold them too, are needed until it is durable). None while anything is on
// its way that could free room.
QList<int> roomHeldBy(QStringList& files) {
  const JournalState& j = J();
  QList<int> channels;
  if (j.waiting.empty() || j.writing || !j.unsynced.empty() || j.placed.empty()) return channels;
  for (int ch = 0; ch < kChannels; ++ch) {
    if (!j.awaited[ch] || j.heldIn[ch] == 0) continue;
    const bool placed = std::any_of(j.placed.begin(), j.placed.end(), [&j, ch](const JournalPlaced& p) { return p.seq == j.heldIn[ch]; });
    if (placed && j.heldIn[ch] > j.placed.front().seq) continue;
    channels << ch + 1;
    for (const JournalPiece& p : j.awaitedLines[ch])
      if (!files.contains(p.path)) files << p.path;
  }
  return channels;
}

// Records wait for room that only a waiting repair can free, and still do
// a while later (a sync of the files may free the rest meanwhile): every
// channel waits, and the person is told once, with those channels and
// their files.
void tellRoomHeld() {
  JournalState& j = J();
  QStringList files;
  if (j.heldRoomShown || j.heldRoomCheck || roomHeldBy(files).isEmpty()) return;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  j.heldRoomCheck = true;
  QTimer::singleShot(kRoomHeldMs, app, [generation = resultGeneration] {
    if (generation != resultGeneration) return;
    JournalState& s = J();
    s.heldRoomCheck = false;
    QStringList named;
    const QList<int> channels = roomHeldBy(named);
    if (s.heldRoomShown || channels.isEmpty()) return;
    s.heldRoomShown = true;
    plat::showMessage(JournalHeldByRepairMessage(messageLanguage(), s.path, channels, named));
  });
}

// The journal as read for the next try of the repairs that wait: one
// record of their states and the lines their files lack.
void noteAwaitedRead() {
  JournalState& j = J();
  JournalRecord r;
  r.seq = r.base = 1;
  bool any = false;
  for (int ch = 0; ch < kChannels; ++ch) {
    if (!j.awaited[ch]) continue;
    any = true;
    r.ch[ch] = j.awaited[ch];
    r.pieces.insert(r.pieces.end(), j.awaitedLines[ch].begin(), j.awaitedLines[ch].end());
  }
  if (!any) {
    j.awaitedRead.reset();
    return;
  }
  auto read = std::make_shared<JournalState>();
  read->read = true;
  read->judged = true;
  read->chain.push_back(std::move(r));
  j.awaitedRead = std::move(read);
}

// The channel no longer waits for its repair: the records still waiting for
// room that named the record keeping its state name it no more. With
// `state` (the repair is written: its lines are in the files), the first of
// them keeps the channel's state itself and the others name that one; else
// (the channel is taken up from its files, or its run went) they keep
// nothing of it.
void awaitEnds(int ch, bool state) {
  JournalState& j = J();
  uint64_t first = 0;
  for (JournalPending& w : j.waiting) {
    JournalRecord& r = w.record;
    if (r.heldIn[ch] == 0) continue;
    // The channel's only lines there are those its files lacked.
    std::erase_if(r.pieces, [ch](const JournalPiece& p) { return p.ch == ch; });
    r.ch[ch].reset();
    r.heldIn[ch] = 0;
    if (!state) continue;
    if (first == 0) {
      first = r.seq;
      r.ch[ch] = j.awaited[ch];
    }
    r.heldIn[ch] = first;
  }
  j.awaited[ch].reset();
  j.awaitedLines[ch] = {};
  j.heldIn[ch] = 0;
  noteAwaitedRead();
  if (!j.waiting.empty()) placeWaiting();
}

// The channel's writer as a record keeps it; none when the channel has no
// run under an identity, or its writer is still taking up its files (a
// record of a state half brought up must never be taken at a restart).
std::optional<JournalCheckpoint> checkpointOf(int ch, uint64_t seq) {
  JournalState& j = J();
  if (!journalKeeps(ch)) {
    j.wholeDue[ch] = 1;  // the next record that keeps the channel keeps its whole ring
    j.ringAddedAt[ch] = KpBfAdded[ch];
    return std::nullopt;
  }
  JournalCheckpoint c;
  c.runId = RunId[ch];
  c.ended = RwFlPth[ch].isEmpty() ? 1 : 0;
  c.cycle = cycleOfRawPath(RwFlPth[ch]).value_or(0);
  c.saveOn = RwSvOn[ch];
  c.endText = EndTxt[ch];
  c.ringWr = KpBfWr[ch] >= 0 && KpBfWr[ch] < kKpBfSize ? KpBfWr[ch] : 0;
  c.ringLastCycle = KpBfLstClk[ch];
  eachCode(ch, [&c](int k, uint8_t& v) { c.codes[static_cast<size_t>(k)] = v; });
  eachValue(ch, [&c](int k, double& v) { c.values[static_cast<size_t>(k)] = v; });
  eachCount(ch, [&c](int k, int32_t& v) { c.counts[static_cast<size_t>(k)] = v; });
  const uint64_t added = KpBfAdded[ch] - j.ringAddedAt[ch];
  j.ringAddedAt[ch] = KpBfAdded[ch];
  // A channel's whole ring now and then (each record keeps one channel's in
  // turn), so a restart needs only the last few records to have it exact.
  c.whole = j.wholeDue[ch] || j.lastWhole[ch] == 0 || added >= static_cast<uint64_t>(kKpBfSize) ||
            seq % kChannels == static_cast<uint64_t>(ch);
  j.keptIn[ch] = seq;
  if (c.whole) {
    c.ring.assign(KpBf[ch].begin(), KpBf[ch].end());
    j.lastWhole[ch] = seq;
    j.wholeDue[ch] = 0;
  } else {
    for (uint64_t k = added; k > 0; --k) {
      const int at = static_cast<int>((c.ringWr - static_cast<int64_t>(k)) % kKpBfSize + kKpBfSize) % kKpBfSize;
      c.ringEntries.emplace_back(static_cast<uint8_t>(at), KpBf[ch][static_cast<size_t>(at)]);
    }
  }
  return c;
}

// --- What the start reads ---

// The journal file's valid records, by number; `whole`, when given, takes
// the file's bytes.
std::map<uint64_t, JournalRecord> readRecords(const QString& path, QByteArray* whole = nullptr) {
  std::map<uint64_t, JournalRecord> records;
  QByteArray bytes;
  if (plat::readWholeFile(path, 2 * kJournalBytes, bytes) != plat::FileRead::Ok) return records;
  for (int64_t at = 0; at + kHeaderBytes <= bytes.size(); at += kJournalPage) {
    JournalRecord r;
    if (!decode(bytes.constData() + at, bytes.size() - at, r)) continue;
    r.at = at;
    const uint64_t seq = r.seq;
    // Two records of one number (a record written again elsewhere): the
    // same content either way; the first found stands.
    records.emplace(seq, std::move(r));
  }
  if (whole) *whole = std::move(bytes);
  return records;
}

// The newest record whose needed records are all there (none: end).
std::map<uint64_t, JournalRecord>::const_reverse_iterator newestWhole(const std::map<uint64_t, JournalRecord>& records) {
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    bool whole = true;
    for (uint64_t s = it->second.base; s <= it->second.seq && whole; ++s) whole = records.count(s) != 0;
    if (whole) return it;
  }
  return records.rend();
}

// A renewal cut after its new file was synced and before the rename left
// that file whole beside the path, and at the path the file that was found
// changed or gone (nothing was written to it since): the start finishes the
// rename, so the records the program made durable last are the ones read.
void finishRenewal(const QString& path) {
  const QString fresh = path + QStringLiteral(".new");
  struct stat st {};
  if (::lstat(QFile::encodeName(fresh).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  const std::map<uint64_t, JournalRecord> records = readRecords(fresh);
  if (newestWhole(records) == records.rend()) return;
  if (::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) == 0)
    (void)plat::SyncTarget::ofFolderOf(path).sync();
}

// Reads the journal at path into j (the program's, once, or a state of its
// own off the window's thread): the newest record whose needed records are
// all there, and those records; the room they take stays theirs until a
// newer record that needs none of them is durable.
void readJournalInto(JournalState& j, const QString& path) {
  j.read = true;
  j.path = path;
  if (j.path.isEmpty()) return;
  finishRenewal(j.path);
  QByteArray bytes;
  const std::map<uint64_t, JournalRecord> records = readRecords(j.path, &bytes);
  if (records.empty()) return;
  j.nextSeq = j.firstSeq = records.rbegin()->first + 1;
  const auto newest = newestWhole(records);
  if (newest == records.rend()) return;
  for (uint64_t s = newest->second.base; s <= newest->second.seq; ++s) j.chain.push_back(records.at(s));
  const JournalRecord& last = j.chain.back();
  j.recoveredSeq = last.seq;
  // The records this start needs, as they were read: the file at the path
  // must still hold them at the first write (one found gone or changed then
  // took them with it).
  for (const JournalRecord& r : j.chain)
    j.placed.push_back(placedOf(r, QByteArrayView(bytes).sliced(static_cast<qsizetype>(r.at), static_cast<qsizetype>(r.bytes))));
  j.head = last.at + pagesOf(last.bytes);
  if (j.head >= kJournalBytes) j.head = 0;
  j.durable = last.seq;
  j.durableBase = last.base;
  // The files are brought to this record, but only those a repair changed
  // are synced: the chain stays needed until the files' next sync (a kill
  // leaves its lines in the system's memory only).
  j.firstSeq = last.base;
  j.filesDurable = last.base - 1;
}

void readOnce() {
  JournalState& j = J();
  if (!j.read) readJournalInto(j, journalPath());
}

// The content a channel's file must have by the journal: from `start` on,
// `data` (from offset 0 when the run created the file).
struct Expected {
  bool fromZero = false;
  int64_t start = -1;
  QByteArray data;
  int ch = 0;
  bool clk = false;
};

// What bringing one file to the journal takes, looked at before anything
// is changed: where to write from, and where the file must end. False
// when the file holds what the journal does not say (a line of another
// content where the journal has one, lines past its end, lines missing
// before its first): then the journal is not the truth of that file.
struct Repair {
  QString path;
  int64_t writeFrom = -1;  // -1: nothing to write
  int64_t end = 0;
  bool cut = false;
  bool make = false;  // the file is missing
  const Expected* want = nullptr;
};

// Whether bytes past the journal's lines hold a line a writer could have
// left: ended, not blank, without a control character (what a power cut or
// a torn write leaves has NUL bytes, or no line end).
bool holdsWrittenLine(const QByteArray& rest) {
  qsizetype from = 0;
  for (qsizetype end = rest.indexOf('\n'); end >= 0; from = end + 1, end = rest.indexOf('\n', from)) {
    qsizetype to = end;
    if (to > from && rest.at(to - 1) == '\r') --to;
    if (to == from) continue;
    const auto line = QByteArrayView(rest).sliced(from, to - from);
    if (std::none_of(line.begin(), line.end(), [](char c) { return static_cast<uint8_t>(c) < 0x20 || c == 0x7F; }))
      return true;
  }
  return false;
}

// Whether the lines the chain holds of the channel's run (the pieces of its
// records that keep the channel under runId) go only to the files the
// settings name: the RAW file of a cycle of rawPath's test, or clkPath.
bool namesSettingsFiles(const std::vector<JournalRecord>& chain, int ch, uint64_t runId, const QString& rawPath,
                        const QString& clkPath) {
  for (const JournalRecord& r : chain) {
    if (!r.ch[ch] || r.ch[ch]->runId != runId) continue;
    for (const JournalPiece& p : r.pieces) {
      if (p.ch != ch) continue;
      if (p.clk ? p.path != clkPath : rawPathOfCycle(rawPath, cycleOfRawPath(p.path).value_or(-1)) != p.path) return false;
    }
  }
  return true;
}

bool planRepair(const QString& path, const Expected& e, Repair& fix) {
  fix = Repair{};
  fix.path = path;
  fix.want = &e;
  fix.end = e.start + e.data.size();
  struct stat st {};
  const QByteArray name = QFile::encodeName(path);
  if (::stat(name.constData(), &st) != 0) {
    if (!e.fromZero) return false;
    fix.make = true;
    fix.writeFrom = 0;
    return true;
  }
  if (!S_ISREG(st.st_mode)) return false;
  const int64_t size = st.st_size;
  if (size < e.start) return false;
  int fd = -1;
  qint64 ignored = 0;
  if (plat::openRegularFile(path, INT64_MAX, fd, ignored) != plat::FileRead::Ok) return false;
  QByteArray have(static_cast<qsizetype>(size - e.start), '\0');
  int64_t got = 0;
  while (got < have.size()) {
    const ssize_t n = ::pread(fd, have.data() + got, static_cast<size_t>(have.size() - got), e.start + got);
    if (n <= 0) break;
    got += n;
  }
  ::close(fd);
  if (got < have.size()) return false;
  // The lines the journal holds: each byte the same, or one a power cut
  // left (NUL), or, in a file the run made anew, whatever an earlier file
  // of that name held (`earlier`: a byte of another character).
  const int64_t common = std::min<int64_t>(have.size(), e.data.size());
  bool earlier = false;
  for (qsizetype k = 0; k < common; ++k) {
    if (have.at(k) == e.data.at(k)) continue;
    if (have.at(k) != '\0') {
      if (!e.fromZero) return false;
      earlier = true;
    }
    if (fix.writeFrom < 0) fix.writeFrom = e.start + k;
    if (earlier) break;
  }
  if (fix.writeFrom < 0 && have.size() < e.data.size()) fix.writeFrom = e.start + have.size();
  if (size > fix.end) {
    // Past the journal's last line: what a power cut or a torn write leaves
    // (NUL bytes, a piece of a line never ended), or an earlier file's rest
    // in a file the run made anew. A whole line the journal does not hold
    // after the journal's own lines is not the journal's to cut: the file
    // is ahead of the journal (a journal put back from a copy), and only
    // the file knows those lines.
    if (!earlier && holdsWrittenLine(have.mid(static_cast<qsizetype>(e.data.size())))) return false;
    fix.cut = true;
  }
  return true;
}

// Writes the repair; empty on success, else the reason in the system's
// words (what was written of it is what the journal holds).
QString applyRepair(const Repair& fix) {
  // A file that holds what the journal says is left as it is: what a kill
  // left in the system's memory only is kept by the journal until the
  // file's next sync (noteResultFileSize marks it due).
  if (fix.writeFrom < 0 && !fix.cut) return {};
  const QByteArray name = QFile::encodeName(fix.path);
  const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (fix.make ? O_CREAT : 0), 0666);
  if (fd < 0) return errorText(errno);
  int err = 0;
  if (fix.writeFrom >= 0) {
    const Expected& e = *fix.want;
    const QByteArray bytes = e.data.mid(static_cast<qsizetype>(fix.writeFrom - e.start));
    int64_t done = 0;
    while (err == 0 && done < bytes.size()) {
      const ssize_t n = ::pwrite(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done), fix.writeFrom + done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) err = n < 0 ? errno : ENOSPC;
      else done += n;
    }
  }
  if (err == 0 && fix.cut && ::ftruncate(fd, fix.end) != 0) err = errno;
  if (err == 0 && !plat::SyncTarget::ofDescriptor(fd).sync()) err = errno ? errno : EIO;
  ::close(fd);
  if (err == 0 && fix.make && !plat::SyncTarget::ofFolderOf(fix.path).sync()) err = errno ? errno : EIO;
  return err == 0 ? QString() : errorText(err);
}

// The channel's ring at the chain's last record: its last whole ring and
// the entries the records after it added (the ring `ring` holds when the
// chain keeps no whole one).
void ringAt(const std::vector<JournalRecord>& chain, int ch, std::array<KpBfEntry, kKpBfSize>& ring) {
  size_t from = chain.size();
  for (size_t k = chain.size(); k-- > 0;) {
    const auto& c = chain[k].ch[ch];
    if (c && c->whole) {
      from = k;
      break;
    }
  }
  if (from == chain.size()) return;
  const std::vector<KpBfEntry>& whole = chain[from].ch[ch]->ring;
  for (size_t k = 0; k < ring.size(); ++k) ring[k] = k < whole.size() ? whole[k] : KpBfEntry{};
  for (size_t k = from + 1; k < chain.size(); ++k) {
    const auto& c = chain[k].ch[ch];
    if (!c) continue;
    for (const auto& [at, e] : c->ringEntries) ring[at] = e;
  }
}

// The record of a chain that keeps the channel's state: its last, or the
// one the last names (a channel whose repair waited); none when the chain
// keeps none. From that record on, the chain holds the lines the channel's
// files must hold.
const JournalRecord* stateRecord(const std::vector<JournalRecord>& chain, int ch) {
  if (chain.empty()) return nullptr;
  const JournalRecord& last = chain.back();
  const uint64_t held = last.heldIn[ch];
  if (held == 0) return last.ch[ch] ? &last : nullptr;
  const auto it = std::find_if(chain.begin(), chain.end(), [held](const JournalRecord& r) { return r.seq == held; });
  return it != chain.end() && it->ch[ch] ? &*it : nullptr;
}

// The chain's pieces of the channel's files, in the order the lines went:
// from the record that keeps its state on, when the last names one.
std::vector<const JournalPiece*> piecesOf(const std::vector<JournalRecord>& chain, int ch) {
  std::vector<const JournalPiece*> pieces;
  const JournalRecord* state = stateRecord(chain, ch);
  const uint64_t from = state && chain.back().heldIn[ch] != 0 ? state->seq : 0;
  for (const JournalRecord& r : chain) {
    if (r.seq < from) continue;
    for (const JournalPiece& p : r.pieces)
      if (p.ch == ch) pieces.push_back(&p);
  }
  return pieces;
}

}  // namespace

namespace {

// A record of the pieces and the writers' state now, waiting for its room.
uint64_t append(std::vector<JournalPiece> pieces) {
  JournalState& j = J();
  readOnce();
  if (j.path.isEmpty()) j.path = journalPath();
  // What the start read has been taken up by now.
  if (!j.chain.empty()) std::vector<JournalRecord>().swap(j.chain);
  // A record with neither lines nor a channel's state says nothing.
  bool anyKept = false;
  for (int ch = 0; ch < kChannels && !anyKept; ++ch) anyKept = journalKeeps(ch);
  if (pieces.empty() && !anyKept) return journalLastSeq();
  JournalPending p;
  JournalRecord& r = p.record;
  r.seq = j.nextSeq++;
  p.ringBase = r.seq;
  std::vector<JournalPiece> lacked;
  for (int ch = 0; ch < kChannels; ++ch) {
    if (j.awaited[ch]) {
      keepAwaited(ch, r, lacked);
      continue;
    }
    r.ch[ch] = checkpointOf(ch, r.seq);
    if (r.ch[ch]) p.ringBase = std::min(p.ringBase, j.lastWhole[ch]);
  }
  if (!lacked.empty()) pieces.insert(pieces.begin(), std::make_move_iterator(lacked.begin()), std::make_move_iterator(lacked.end()));
  r.pieces = std::move(pieces);
  j.waiting.push_back(std::move(p));
  placeWaiting();
  return r.seq;
}

}  // namespace

uint64_t journalAppend(std::vector<JournalPiece> pieces) { return append(std::move(pieces)); }

bool journalKeeps(int ch) { return ch >= 0 && ch < kChannels && RunId[ch] != 0 && writerResume[ch] == 0; }

bool journalHoldsState(int ch) {
  return ch >= 0 && ch < kChannels && J().keptIn[ch] != 0 && J().keptIn[ch] <= J().durable;
}

bool journalRingMoved() {
  for (int ch = 0; ch < kChannels; ++ch)
    if (journalKeeps(ch) && KpBfAdded[ch] != J().ringAddedAt[ch]) return true;
  return false;
}

uint64_t journalStartAnew(std::vector<JournalPiece> pieces) {
  JournalState& j = J();
  // Nothing of the file that went is needed or written any more: its records
  // not yet durable are all in this one (their lines are among the pieces,
  // the writers' state is now's), whose own room is all the new file's.
  j.unsynced.clear();
  j.waiting.clear();
  j.placed.clear();
  j.head = 0;
  j.lastWhole = {};
  j.wholeDue.fill(1);
  j.anewDue = true;
  j.firstSeq = j.nextSeq;
  // The record that kept the state of a channel waiting for its repair, and
  // the lines its files lack, went with the file: the new file's first
  // record keeps them.
  j.heldIn.fill(0);
  bool anyKept = false;
  for (int ch = 0; ch < kChannels && !anyKept; ++ch) anyKept = journalKeeps(ch) || j.awaited[ch].has_value();
  if (pieces.empty() && !anyKept) {
    // Nothing to keep: the records on their way held nothing either, and the
    // next record makes the file.
    j.durable = journalLastSeq();
    resultRecordsDurable(j.durable);
    return journalLastSeq();
  }
  return append(std::move(pieces));
}

uint64_t journalLastSeq() { return J().nextSeq - 1; }

uint64_t journalDurableSeq() { return J().durable; }

bool journalBusy() {
  const JournalState& j = J();
  return j.writing || !j.unsynced.empty() || !j.waiting.empty();
}

void journalFilesDurableThrough(uint64_t seq) {
  JournalState& j = J();
  if (seq <= j.filesDurable) return;
  j.filesDurable = seq;
  // A journal full of records that waited for the files takes the next now.
  if (!j.waiting.empty()) placeWaiting();
}

double journalFill() {
  // From the oldest record whose lines the files may not hold durably: the
  // records before it go as soon as a newer record is durable, so a sync of
  // the files that just ended does not count them.
  const JournalState& j = J();
  const auto from = std::find_if(j.placed.begin(), j.placed.end(), [&j](const JournalPlaced& p) { return p.seq > j.filesDurable; });
  if (from == j.placed.end()) return 0;
  const int64_t bytes = j.head > from->at ? j.head - from->at : kJournalBytes - from->at + j.head;
  return static_cast<double>(bytes) / static_cast<double>(kJournalBytes);
}

double journalShareFrom(uint64_t seq) {
  const JournalState& j = J();
  const auto from = std::find_if(j.placed.begin(), j.placed.end(), [seq](const JournalPlaced& p) { return p.seq >= seq; });
  if (from == j.placed.end() || from->seq != seq) return 0;
  const int64_t bytes = j.head > from->at ? j.head - from->at : kJournalBytes - from->at + j.head;
  return static_cast<double>(bytes) / static_cast<double>(kJournalBytes);
}

void journalRingChanged(int ch) {
  if (ch >= 0 && ch < kChannels) J().wholeDue[ch] = 1;
}

void setJournalSyncs(bool on) { syncsOn = on; }

JournalBrought journalBringFiles(const JournalState& read, int ch, uint64_t runId, const QString& rawPath,
                                 const QString& clkPath) {
  JournalBrought brought;
  if (ch < 0 || ch >= kChannels) return brought;
  if (runId == 0 || rawPath.isEmpty()) return brought;
  const JournalRecord* state = stateRecord(read.chain, ch);
  if (!state || state->ch[ch]->runId != runId) return brought;
  // Another folder's journal of the same test (a copy of the run folder)
  // holds the run's identity too: its lines are not this folder's files'.
  if (!read.judged && !namesSettingsFiles(read.chain, ch, runId, rawPath, clkPath)) return brought;
  // What each of the channel's files must hold, in the order the lines went.
  std::map<QString, Expected> files;
  for (const JournalPiece* piece : piecesOf(read.chain, ch)) {
    const JournalPiece& p = *piece;
    Expected& e = files[p.path];
    e.ch = ch;
    e.clk = p.clk != 0;
    if (p.create) {
      e.fromZero = true;
      e.start = 0;
      e.data = p.bytes;
    } else if (e.start < 0) {
      e.start = p.offset;
      e.data = p.bytes;
    } else if (p.offset == e.start + e.data.size()) {
      e.data += p.bytes;
    } else {
      // The file went on from elsewhere: an earlier start took it up from
      // the file itself (cut back a torn tail, say). What the journal
      // says of it begins here.
      e.fromZero = false;
      e.start = p.offset;
      e.data = p.bytes;
    }
  }
  std::vector<Repair> fixes(files.size());
  size_t k = 0;
  for (const auto& [path, e] : files)
    if (!planRepair(path, e, fixes[k++])) return brought;
  // A repair that cannot be written says nothing of whether the journal is
  // the truth: the channel waits for it.
  for (const Repair& fix : fixes) {
    brought.reason = applyRepair(fix);
    if (brought.reason.isEmpty()) continue;
    brought.outcome = JournalBrought::Outcome::Unwritten;
    brought.path = fix.path;
    return brought;
  }
  brought.outcome = JournalBrought::Outcome::Brought;
  // A file the repair left as it was may hold the chain's lines in the
  // system's memory only: the chain stays needed until its next sync.
  for (const Repair& fix : fixes)
    brought.sizes.push_back({fix.path, fix.want->clk, fix.end, fix.writeFrom < 0 && !fix.cut});
  return brought;
}

std::shared_ptr<JournalState> journalReadAt(const QString& path) {
  auto read = std::make_shared<JournalState>();
  readJournalInto(*read, path);
  return read;
}

QString journalPathNow() { return journalPath(); }

bool journalWasRead() { return J().read; }

void journalTakeRead(std::shared_ptr<JournalState> read) {
  JournalState& j = J();
  if (j.read || !read) return;
  // Nothing but a ring cleared as a whole has touched the journal's state
  // before it was read.
  const PerChannel<uint8_t> wholeDue = j.wholeDue;
  j = std::move(*read);
  for (int ch = 0; ch < kChannels; ++ch) j.wholeDue[ch] = j.wholeDue[ch] || wholeDue[ch];
}

bool journalTakeChannel(int ch, const std::vector<JournalFileSize>& sizes) {
  if (ch < 0 || ch >= kChannels) return false;
  JournalState& j = J();
  // A channel whose repair waited goes on from the journal as it was read.
  const bool awaited = j.awaited[ch] && j.awaitedRead;
  const std::vector<JournalRecord>& chain = awaited ? j.awaitedRead->chain : j.chain;
  const JournalRecord* state = stateRecord(chain, ch);
  if (!state) return false;
  // A file the repair left as it was may hold the lines in the system's
  // memory only: the record that keeps them (the chain read, or the one
  // that kept the waiting channel's) stays needed until its next sync.
  const uint64_t needed = awaited && j.heldIn[ch] != 0 ? j.heldIn[ch] : j.firstSeq;
  for (const JournalFileSize& f : sizes) {
    noteResultFileSize(f.path, ch, f.clk, f.size, f.unsynced ? needed : 0);
    if (f.unsynced && awaited) j.filesDurable = std::min(j.filesDurable, needed - 1);
  }

  // The writer goes on from the record's state, exactly.
  const JournalCheckpoint& c = *state->ch[ch];
  RwSvOn[ch] = c.saveOn;
  EndTxt[ch] = c.endText;
  if (c.ended) {
    RwFlPth[ch].clear();
    CkFlPth[ch].clear();
  } else if (RwFlPth[ch].size() >= 12) {
    RwFlPth[ch] = rawPathOfCycle(RwFlPth[ch], c.cycle);
  }
  eachCode(ch, [&c](int n, uint8_t& v) { v = c.codes[static_cast<size_t>(n)]; });
  eachValue(ch, [&c](int n, double& v) { v = c.values[static_cast<size_t>(n)]; });
  eachCount(ch, [&c](int n, int32_t& v) { v = c.counts[static_cast<size_t>(n)]; });
  KpBfWr[ch] = c.ringWr;
  KpBfLstClk[ch] = c.ringLastCycle;
  ringAt(chain, ch, KpBf[ch]);
  ringHeld[ch] = KpBfHold{};
  rawStepScan[ch] = RawStepScan{};
  writerResume[ch] = 0;
  if (awaited) {
    // The next record keeps the channel's own state from now on, whole.
    j.wholeDue[ch] = 1;
    awaitEnds(ch, true);
  }
  return true;
}

bool journalAwaitRepair(int ch) {
  JournalState& j = J();
  if (ch < 0 || ch >= kChannels) return false;
  if (j.awaited[ch]) return true;
  const JournalRecord* state = stateRecord(j.chain, ch);
  if (!state) return false;
  // Its state with its whole ring, and every line the chain holds of its
  // files (from the record that kept them, when the chain names one): the
  // next record keeps them, and the chain read can go as the files let it.
  JournalCheckpoint c = *state->ch[ch];
  std::array<KpBfEntry, kKpBfSize> ring = KpBf[ch];
  ringAt(j.chain, ch, ring);
  c.whole = true;
  c.ringEntries.clear();
  c.ring.assign(ring.begin(), ring.end());
  std::vector<JournalPiece> lines;
  for (const JournalPiece* p : piecesOf(j.chain, ch)) lines.push_back(*p);
  j.awaited[ch] = std::move(c);
  j.awaitedLines[ch] = std::move(lines);
  j.heldIn[ch] = 0;
  noteAwaitedRead();
  return true;
}

bool journalRepairWaits(int ch) { return ch >= 0 && ch < kChannels && J().awaited[ch].has_value(); }

std::shared_ptr<const JournalState> journalAwaitedRead() { return J().awaitedRead; }

void journalEndAwait(int ch) {
  if (journalRepairWaits(ch)) awaitEnds(ch, false);
}

bool journalLacksRun(const JournalState& read, int ch, const PerChannel<uint64_t>& runIds) {
  if (ch < 0 || ch >= kChannels || runIds[ch] == 0) return false;
  if (read.chain.empty()) return true;
  if (const JournalRecord* state = stateRecord(read.chain, ch))
    return state->ch[ch]->runId != runIds[ch] || !namesSettingsFiles(read.chain, ch, runIds[ch], RwFlPth[ch], CkFlPth[ch]);
  for (int c = 0; c < kChannels; ++c) {
    const JournalRecord* state = stateRecord(read.chain, c);
    if (state && runIds[c] != 0 && state->ch[c]->runId == runIds[c]) return false;
  }
  return true;
}

uint64_t journalRecoveredSeq() {
  readOnce();
  return J().recoveredSeq;
}

uint64_t newRunId() {
  uint64_t id = 0;
  while (id == 0) id = QRandomGenerator::system()->generate64();
  return id;
}
