#include "run/journal_start.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "core/channels.h"
#include "platform/file_sync.h"
#include "platform/text_file.h"
#include "run/block_journal.h"
#include "run/journal_file.h"
#include "run/journal_overflow.h"
#include "run/journal_record.h"
#include "run/result_files.h"
#include "run/result_state.h"

namespace journal {

namespace {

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

// The content a channel's file must have by the journal: from `start` on,
// `data` (from offset 0 when the run created the file).
struct Expected {
  bool fromZero = false;
  int64_t start = -1;
  QByteArray data;
  int ch = 0;
  bool clk = false;
  QString overflow;  // the overflow file that held part of it (empty: none)
};

// What an overflow file holds of the file, taken into what the journal's
// records say of it: the overflow's lines came before the records that
// follow them, and records older than the overflow's last entry may hold
// some of its lines too (a cut before the journal let go of them). Where
// the two meet or overlap they make one stretch (the records' bytes where
// both have some: they are the same lines); where they do not, the later
// one stands, as for pieces that do not follow one another.
void takeOverflow(Expected& e, const JournalOverflowRead& o) {
  e.overflow = o.file;
  const int64_t from = o.create ? 0 : o.from;
  const int64_t to = from + o.data.size();
  if (e.start < 0 || from > e.start + e.data.size()) {
    // No record of the file, or none after the overflow: it stands alone.
    e.fromZero = o.create;
    e.start = from;
    e.data = o.data;
    return;
  }
  const int64_t end = e.start + e.data.size();
  if (to < e.start) return;  // the records went on from elsewhere after it
  if (from < e.start) {
    e.data.prepend(o.data.first(static_cast<qsizetype>(e.start - from)));
    e.start = from;
    e.fromZero = o.create;
  }
  if (to > end) e.data += o.data.sliced(static_cast<qsizetype>(end - from));
}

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
  // The file cannot be reached at all (its folder gone with a pulled stick
  // or a share): the system's error number; the repair waits with it.
  int unreachable = 0;
  const Expected* want = nullptr;
};

// Why the file at `name`, which a look found missing, cannot be reached:
// its folder is not there either (a stick pulled, a share gone), or the
// look itself failed for another cause than the file's absence; 0 when
// only the file is missing (deleted: what it lacks is not the journal's
// alone to say).
int unreachableFile(const QByteArray& name, int error) {
  if (error != ENOENT) return error != 0 ? error : EIO;
  const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(name)).absolutePath());
  struct stat st {};
  if (::stat(folder.constData(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? ENOENT : errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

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

bool planRepair(const QString& path, const Expected& e, Repair& fix, const std::function<int(const QString&)>& gone) {
  fix = Repair{};
  fix.path = path;
  fix.want = &e;
  fix.end = e.start + e.data.size();
  // A folder whose drive went is not looked at: what shows at its place is
  // the disk below, where nothing of the file is to be made.
  if (gone && (fix.unreachable = gone(path)) != 0) return true;
  struct stat st {};
  const QByteArray name = QFile::encodeName(path);
  if (::stat(name.constData(), &st) != 0) {
    const int error = errno;
    if (!e.fromZero) {
      // A file whose folder is gone waits with all the journal holds of
      // it, as one the repair could not write.
      fix.unreachable = unreachableFile(name, error);
      return fix.unreachable != 0;
    }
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

// Writes the repair; 0 on success, else the system's error number of why
// not (what was written of it is what the journal holds).
int applyRepair(const Repair& fix) {
  // A file that holds what the journal says is left as it is, and synced:
  // what a kill left in the system's memory only may be dropped by a share
  // whose write-back finds no room, so the start takes the file's size as
  // durable only once a sync says so; a sync that fails has the file wait
  // with what the journal holds of it, as a repair that cannot be written.
  if (fix.unreachable != 0) return fix.unreachable;
  if (fix.writeFrom < 0 && !fix.cut) {
    errno = 0;
    return plat::SyncTarget::ofFile(fix.path).sync() ? 0 : plat::errorNumber(errno);
  }
  const QByteArray name = QFile::encodeName(fix.path);
  const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (fix.make ? O_CREAT : 0), 0666);
  if (fd < 0) return plat::errorNumber(errno);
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
  if (err == 0 && !plat::SyncTarget::ofDescriptor(fd).sync()) err = plat::errorNumber(errno);
  ::close(fd);
  if (err == 0 && fix.make && !plat::SyncTarget::ofFolderOf(fix.path).sync()) err = plat::errorNumber(errno);
  return err;
}

}  // namespace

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
  // What the journal could not carry, beside it.
  j.overflows = readOverflowsBeside(j.path);
  // The records this start needs, as they were read: the file at the path
  // must still hold them at the first write (one found gone or changed then
  // took them with it).
  for (const JournalRecord& r : j.chain)
    j.placed.push_back(placedOf(r, QByteArrayView(bytes).sliced(static_cast<qsizetype>(r.at), static_cast<qsizetype>(r.bytes))));
  j.head = last.at + pagesOf(last.bytes);
  if (j.head >= kJournalBytes) j.head = 0;
  j.durable = last.seq;
  j.durableBase = last.base;
  // The files are brought to this record and synced (one that cannot be
  // waits with the chain's lines); the chain stays needed until the files'
  // next round of syncs all the same.
  j.firstSeq = last.base;
  j.filesDurable = last.base - 1;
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
std::vector<const JournalPiece*> piecesOf(const std::vector<JournalRecord>& chain, int ch, uint64_t runId) {
  std::vector<const JournalPiece*> pieces;
  const JournalRecord* state = stateRecord(chain, ch);
  const uint64_t from = state && chain.back().heldIn[ch] != 0 ? state->seq : 0;
  for (const JournalRecord& r : chain) {
    if (r.seq < from) continue;
    // Lines of another run of the channel (an earlier test of the same
    // names, whose records a start took up and kept needed until the
    // files' next sync) are not this run's to judge its files by.
    if (r.ch[ch] && r.ch[ch]->runId != runId) continue;
    for (const JournalPiece& p : r.pieces)
      if (p.ch == ch) pieces.push_back(&p);
  }
  return pieces;
}

}  // namespace journal

using namespace journal;

JournalBrought journalBringFiles(const JournalState& read, int ch, uint64_t runId, const QString& rawPath,
                                 const QString& clkPath, const std::function<int(const QString&)>& gone) {
  JournalBrought brought;
  if (ch < 0 || ch >= kChannels) return brought;
  if (runId == 0 || rawPath.isEmpty()) return brought;
  const JournalRecord* state = stateRecord(read.chain, ch);
  if (!state || state->ch[ch]->runId != runId) return brought;
  // Another folder's journal of the same test (a copy of the run folder)
  // holds the run's identity too: its lines are not this folder's files'.
  if (read.otherFolder || !namesSettingsFiles(read.chain, ch, runId, rawPath, clkPath)) return brought;
  // What each of the channel's files must hold, in the order the lines went.
  std::map<QString, Expected> files;
  for (const JournalPiece* piece : piecesOf(read.chain, ch, runId)) {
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
  // The overflow files of the channel's run: what the journal could not
  // carry of its files.
  for (const JournalOverflowRead& o : read.overflows)
    if (o.ch == ch && o.runId == runId && (o.clk ? o.path == clkPath : rawPathOfCycle(rawPath, cycleOfRawPath(o.path).value_or(-1)) == o.path)) {
      Expected& e = files[o.path];
      e.ch = ch;
      e.clk = o.clk;
      takeOverflow(e, o);
    }
  std::vector<Repair> fixes(files.size());
  size_t k = 0;
  for (const auto& [path, e] : files)
    if (!planRepair(path, e, fixes[k++], gone)) return brought;
  // A repair that cannot be written says nothing of whether the journal is
  // the truth: what the journal holds of that file waits to be written.
  brought.outcome = JournalBrought::Outcome::Brought;
  for (const Repair& fix : fixes) {
    int error = applyRepair(fix);
    // Brought to its overflow's lines: once they are durable in the file
    // (the repair synced it) the overflow goes.
    if (error == 0 && !fix.want->overflow.isEmpty()) removeOverflowFileNow(fix.want->overflow);
    if (error == 0) {
      // Every file brought is synced: none needs the chain any more.
      brought.sizes.push_back({fix.path, fix.want->clk, fix.end});
      continue;
    }
    const Expected& e = *fix.want;
    brought.outcome = JournalBrought::Outcome::Unwritten;
    brought.unwritten.push_back({fix.path, e.clk, e.fromZero, e.fromZero ? 0 : e.start, e.data, error, e.overflow});
  }
  return brought;
}

std::shared_ptr<JournalState> journalReadAt(const QString& path) {
  auto read = std::make_shared<JournalState>();
  readJournalInto(*read, path);
  return read;
}

void journalJudgeFolder(JournalState& read, const PerChannel<uint64_t>& runIds, const PerChannel<QString>& rawPaths,
                        const PerChannel<QString>& clkPaths) {
  for (int ch = 0; ch < kChannels && !read.otherFolder; ++ch)
    if (runIds[ch] != 0 && !namesSettingsFiles(read.chain, ch, runIds[ch], rawPaths[ch], clkPaths[ch])) read.otherFolder = true;
}

bool journalLacksRun(const JournalState& read, int ch, const PerChannel<uint64_t>& runIds) {
  if (ch < 0 || ch >= kChannels || runIds[ch] == 0) return false;
  if (read.chain.empty() || read.otherFolder) return true;
  if (const JournalRecord* state = stateRecord(read.chain, ch))
    return state->ch[ch]->runId != runIds[ch] || !namesSettingsFiles(read.chain, ch, runIds[ch], RwFlPth[ch], CkFlPth[ch]);
  for (int c = 0; c < kChannels; ++c) {
    const JournalRecord* state = stateRecord(read.chain, c);
    if (state && runIds[c] != 0 && state->ch[c]->runId == runIds[c]) return false;
  }
  return true;
}
