// At start the file is read once, off the window's thread, by the start-up's
// take-up (journalReadAt, journalBringFiles; then journalTakeRead and
// journalTakeChannel on the window's thread, block_journal.cpp): the newest
// record whose needed records are all there is taken; a channel whose
// settings keep the same run identity has each of its files brought to what
// the journal holds (lines it lacks written at their places, NUL bytes and a
// torn piece past the journal's last line cut; every file brought is synced,
// also one the repair left as it was: a kill leaves its lines in the system's
// memory only, and a share whose write-back finds no room drops them, so the
// start takes a file's size as durable only once a sync said so; a file whose
// sync fails, or whose folder is gone, waits with what the journal holds of
// it, as a repair that cannot be written; the records the start took up stay
// needed until the files' next round of syncs all the same) and its writer
// takes the record's state.
//
// Only the pieces of the channel's run count: those of a record that keeps
// the channel under another identity (an earlier test of the same names,
// whose records a start took up and kept needed when this test began within
// that while) say nothing of this run's files. Pieces of a file that do not
// follow the ones before (an earlier start took the file up from the file
// itself) begin what the journal says of it anew. A file that holds what the
// journal does not say (a line of another content where the journal has one;
// a whole line past the journal's own, as a journal put back from an older
// copy of the run leaves it; lines missing before its first) leaves the
// channel to be taken up from its files, unchanged. A file the run began
// afresh again and again (a cycle that came again) is judged by what the
// records say, whatever a power cut left of it (nothing, NUL bytes, a
// shorter file): each beginning names where the file it displaced is kept
// (earlier_files.h), so an earlier pass whose kept file is not there yet is
// the file at the path (given the lines the records hold of it, kept beside
// the path under that name and named in the start's message), or, where the
// path holds another, gets a file of its own made of the records' lines;
// the new file is made from the journal's lines (planPasses). Without such
// names (a Start's file, a journal of an earlier build), a file the run made
// anew that is still the earlier file of its name, told by a byte of its own
// within the journal's lines, is never written over: it is given the lines
// the records hold of it, kept beside the path (plat::keepFileBeside) and
// the new file made from the journal's lines. Lines missing before the
// journal's first where the file's own overflow (the one name beside the
// journal its run's lines of it go to) is there and holds none of them (cut
// down to its header, or another file put in its place while the program
// was stopped), or is gone though the chain's last record names it holding
// lines of the file (JournalSection::Overflows), are no sign the journal is
// not the truth: they were in that overflow and are gone for good. The
// journal's lines then follow the file's last whole line (a torn one after
// it cut), the loss is named by the lines around it, as for an overflow cut
// short (OverflowTroubleMessage), and by its first and last line where the
// record's name of the overflow says them (lossOf), and the channel goes on
// from the journal; taken up from its files instead, it would lose the
// journal's lines too, and say nothing. A file the chain holds no line of
// whose overflow so named is harmed or gone is brought the same way, to
// its last whole line, when it ends before the overflow's last line.
//
// A journal of another test (its identity differs, or its records of the run
// name other result files than the settings do for any channel,
// journalJudgeFolder: a copy of the run folder where the program ran on,
// judged as a whole, so a channel whose lines it holds none of is not taken
// from it either), of an older build (another layout) or none leaves every
// channel so, none of its files touched. When the start takes no channel from
// the records it read, none of them is needed any more: the next record
// (which keeps every channel's whole state) begins the chain anew, so the
// blocks acknowledged from then on are in a journal of this run alone and a
// later start, after another power cut, takes them; when the settings name a
// run's identity and the journal is missing, unreadable or another test's,
// the start says so once, naming those channels that were recording and each
// one's RAW and CLK file (JournalLostMessage, restart/writer_resume.cpp: they
// may lack records acknowledged since their last sync; it says what to do): a
// channel whose files end in its test's end (the RAW file's last line the END
// record, the CLK file's last its cycle's " GNRL" line) lacks nothing and is
// not named.
//
// A repair that cannot be written (a full disk, a folder that refuses writes,
// a sync that fails) is no sign the journal is not the truth, and the files
// alone would lack acknowledged lines: the channel goes on from the journal
// all the same, as after a repair written, and what the journal has of each
// file the repair could not write waits as lines whose sync failed
// (holdResultFile: the file cut back to where they begin and written anew
// from there, or made anew), kept by the first record made after the start
// and carried as any waiting lines (more than the journal carries stays in
// the records read, which stay needed until the file holds it durably), and
// written once the file takes them and a sync of them goes, however late,
// also across further kills and power cuts; its buffers are read as the files
// will be (the file up to where those lines go, then them), so its writer
// judges its records as ever. So only that channel waits, on every model: an
// instrument's blocks are left to it meanwhile, an analyzer's are
// acknowledged. One message, shown once every channel is taken, names every
// file that waits with its channel and the system's reason
// (ResultFilesWaitMessage); a file only waiting for room is never called one
// that could not be loaded.
#include "run/journal/journal_start.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

#include "core/channels.h"
#include "core/cycle_paths.h"
#include "platform/file_sync.h"
#include "platform/kept_file.h"
#include "platform/text_file.h"
#include "run/journal/block_journal.h"
#include "run/journal/earlier_files.h"
#include "run/journal/journal_file.h"
#include "run/journal/journal_overflow.h"
#include "run/journal/journal_record.h"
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
    readEarlierFiles(r);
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

// A stretch of a file's expected content: lines of the journal's records
// (`bytes`), or of its overflow file (read from there an entry at a time
// where they are compared or written, never held whole).
struct Segment {
  int64_t at = 0, size = 0;
  bool fromOverflow = false;
  QByteArray bytes;
};

// The records' lines of a file in one stretch: from `start` on (from
// offset 0 when they began the file afresh).
struct Stretch {
  bool fromZero = false;
  int64_t start = -1;
  QByteArray data;
  int64_t end() const { return start + data.size(); }
};

// The content a channel's file must have by the journal and its overflow:
// from `start` on (from offset 0 when the run created the file), the
// segments in order, one after another. The records' lines alone are
// gathered in `data` first, then the overflow's are taken in.
struct Expected {
  bool fromZero = false;
  int64_t start = -1;
  QByteArray data;
  // The lines the records hold of an earlier file at the path, before the
  // last piece that began it afresh (none: start -1): where that earlier
  // file is still at the path, they are its own, written into it before it
  // is kept beside it.
  Stretch before;
  // The earlier passes of a file the run began afresh again and again, each
  // displaced by a beginning that named where it is kept, oldest first:
  // their lines as the records hold them, the beginning that displaced
  // each, and the number of its kept name (plat::keptFileName). The
  // beginning the records' last lines go on from (0: not known).
  struct Pass {
    Stretch lines;
    uint64_t began = 0;
    int32_t keptAs = 0;
  };
  std::vector<Pass> passes;
  uint64_t began = 0;
  int32_t earlierAs = 0;  // the name that beginning gave an earlier file
  std::vector<Segment> segments;
  int ch = 0;
  bool clk = false;
  // The overflow that held part of it, as the start read it (or as far as
  // it could be read again: `changed`).
  std::optional<JournalOverflowRead> overflow;
  // The records' lines alone: where they begin, and whether the run made
  // the file with them.
  int64_t recordsStart = -1;
  bool recordsFromZero = false;
  // The overflow was found changed since the start read it (an entry no
  // longer whole, or another file in its place): its stretch ends before
  // that, what the file lacks past it is lost (said), and the file is not
  // removed but kept aside with what it holds (settleLeftOverflow).
  bool changed = false;
  // The records begin past the overflow's end (its entries after that
  // damaged or cut): where the file does not reach them either, they
  // follow the overflow's lines, and the lines between are lost.
  int64_t gapTo = -1;
  // The file's own overflow file (at the name the run gives it) was found
  // holding none of its lines: cut down to its header, or replaced by a file
  // that is no overflow of it. Where the file then ends before the records'
  // first line, the lines between were in it and are gone for good: the
  // records follow the file's last line (followFileEnd).
  QString emptied;
  // Lines past the overflow's whole entries are lost (named by the last
  // line before them and the first after, where known), those of the file
  // from `lostFrom` to `lostTo` (-1: not known).
  bool lost = false;
  QByteArray lostAfter, lostBefore;
  int64_t lostFrom = -1, lostTo = -1;
  // The file's overflow as the journal's last record names it: the stretch
  // of the file it held durably, with its first and last line.
  std::optional<OverflowNamed> named;
  int64_t end() const { return segments.empty() ? start : segments.back().at + segments.back().size; }
};

// The first line of bytes of whole lines (without its line end).
QByteArray firstLineOf(const QByteArray& bytes) {
  qsizetype end = bytes.indexOf('\n');
  if (end < 0) end = bytes.size();
  if (end > 0 && bytes.at(end - 1) == '\r') --end;
  return bytes.left(end);
}

Segment recordsAt(int64_t at, const QByteArray& bytes) { return {at, bytes.size(), false, bytes}; }
Segment overflowPart(int64_t from, int64_t to) { return {from, to - from, true, {}}; }

// What an overflow file holds of the file, taken into what the journal's
// records say of it: the overflow's lines came before the records that
// follow them, and records older than the overflow's last entry may hold
// some of its lines too (a cut before the journal let go of them). Where
// the two meet or overlap they make one stretch (the records' lines where
// both have some: they are the same lines); records that end before the
// overflow begins leave it alone. Records that begin past its end are taken
// as they stand where the file reaches them (planRepair), else after it.
void takeOverflow(Expected& e, const JournalOverflowRead& o) {
  e.overflow = o;
  const int64_t from = o.create ? 0 : o.from;
  const int64_t to = o.to;
  const int64_t end = e.start + e.data.size();
  if (e.start < 0 || from > end) {
    // No record of the file, or none after the overflow: it stands alone,
    // and what its entries that are not whole held is lost.
    e.fromZero = o.create;
    e.start = from;
    e.segments = {overflowPart(from, to)};
    e.lost = o.broken;
    e.lostAfter = o.lastLine;
    e.lostFrom = to;
    e.lostTo = -1;
    return;
  }
  if (to < e.start) {
    e.gapTo = e.start;
    return;
  }
  e.segments.clear();
  if (from < e.start) {
    e.segments.push_back(overflowPart(from, e.start));
    e.fromZero = o.create;
    e.start = from;
  }
  e.segments.push_back(recordsAt(end - e.data.size(), e.data));
  if (to > end) {
    e.segments.push_back(overflowPart(end, to));
    e.lost = o.broken;
    e.lostAfter = o.lastLine;
    e.lostFrom = to;
    e.lostTo = -1;
  }
}

// The overflow found changed where `c` says: its stretch ends there, as
// one whose later entries a start finds damaged, and the file's content is
// planned anew from the records' lines and that stretch.
void refit(Expected& e, const OverflowChange& c) {
  JournalOverflowRead o = *e.overflow;
  o.to = c.to;
  o.end = c.end;
  o.broken = true;
  o.lastId = c.lastId;
  o.lastLine = c.lastLine;
  e.fromZero = e.recordsFromZero;
  e.start = e.recordsStart;
  e.segments.clear();
  if (e.start >= 0) e.segments = {recordsAt(e.start, e.data)};
  e.gapTo = -1;
  e.lost = false;
  e.lostAfter.clear();
  e.lostBefore.clear();
  e.lostFrom = e.lostTo = -1;
  takeOverflow(e, o);
  e.changed = true;
}

// The expected bytes in [from, to), a piece at a time (at most an overflow
// entry, or a MiB of the records' lines), in order, to `take` (its place
// and bytes) until it says false. False when the overflow could not be read
// again as the start found it (`change` says where).
bool eachExpected(const Expected& e, int64_t from, int64_t to, const std::function<bool(int64_t, QByteArrayView)>& take,
                  OverflowChange* change = nullptr) {
  constexpr int64_t kChunk = 1 << 20;
  for (const Segment& g : e.segments) {
    const int64_t a = std::max(from, g.at), b = std::min(to, g.at + g.size);
    if (a >= b) continue;
    if (!g.fromOverflow) {
      for (int64_t at = a; at < b; at += kChunk)
        if (!take(at, QByteArrayView(g.bytes).sliced(at - g.at, std::min<int64_t>(kChunk, b - at)))) return true;
      continue;
    }
    bool more = true;
    const bool whole = eachOverflowEntry(*e.overflow, [&](int64_t offset, const QByteArray& bytes) {
      const int64_t x = std::max<int64_t>(a, offset), y = std::min<int64_t>(b, offset + bytes.size());
      if (x < y) more = take(x, QByteArrayView(bytes).sliced(x - offset, y - x));
      return more && offset + bytes.size() < b;
    }, change);
    if (!more) return true;
    if (!whole) return false;
  }
  return true;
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
  // An earlier file at the path holds what the lines that begin it afresh
  // do not: it is kept beside it (plat::keepFileBeside), never written
  // over, and the file made anew; first it is given the lines the records
  // hold of it from `beforeFrom` on (-1: none).
  bool keep = false;
  int64_t beforeFrom = -1;
  const Stretch* fill = nullptr;  // the lines it is given from beforeFrom on
  int32_t keepAs = 0;             // the number of the name it goes to first (0: the first free)
  // Earlier passes whose files are not at the path: a kept file given the
  // lines it lacks from `from` on, or one made of them (`make`, under the
  // `name`-th name or the next free one); each done once.
  struct KeptFile {
    const Stretch* lines = nullptr;
    int32_t name = 0;
    int64_t from = 0;
    bool make = false;
    bool done = false;
  };
  std::vector<KeptFile> keptFiles;
  // The file cannot be reached at all (its folder gone with a pulled stick
  // or a share): the system's error number; the repair waits with it.
  int unreachable = 0;
  Expected* want = nullptr;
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

// Whether a line is one a writer could have left: not blank, without a
// control character (what a power cut or a torn write leaves has NUL
// bytes, or no line end).
bool writtenLine(QByteArrayView line) {
  if (line.endsWith('\r')) line.chop(1);
  return !line.isEmpty() &&
         std::none_of(line.begin(), line.end(), [](char c) { return static_cast<uint8_t>(c) < 0x20 || c == 0x7F; });
}

// Whether the file open on fd holds such a line, ended, in [from, to):
// read a MiB at a time.
bool holdsWrittenLine(int fd, int64_t from, int64_t to) {
  constexpr int64_t kChunk = 1 << 20;
  QByteArray chunk, carry;
  for (int64_t at = from; at < to;) {
    chunk.resize(static_cast<qsizetype>(std::min(kChunk, to - at)));
    const ssize_t n = ::pread(fd, chunk.data(), static_cast<size_t>(chunk.size()), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += n;
    chunk.truncate(n);
    qsizetype begin = 0;
    for (qsizetype end = chunk.indexOf('\n'); end >= 0; begin = end + 1, end = chunk.indexOf('\n', begin)) {
      const QByteArray line = carry + chunk.sliced(begin, end - begin);
      carry.clear();
      if (writtenLine(line)) return true;
    }
    // A piece of a line goes on in the next chunk; one longer than any line
    // a writer leaves is none of them.
    carry += chunk.sliced(begin);
    if (carry.size() > (64 << 10)) carry = QByteArray(1, '\0');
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

// Records that begin past their overflow's end (its later entries damaged
// or cut): a file that reaches them holds what lay between, and they stand
// as they are; else they follow the overflow's lines, and what lay between
// is lost. Decided once (a plan made again keeps it), until the overflow
// is taken in anew (refit).
void closeGap(Expected& e, int64_t size) {
  if (e.gapTo < 0) return;
  const JournalOverflowRead& o = *e.overflow;
  const int64_t gapTo = std::exchange(e.gapTo, -1);
  if (size >= gapTo) {
    e.segments = {recordsAt(e.start, e.data)};
    return;
  }
  e.fromZero = o.create;
  e.start = o.create ? 0 : o.from;
  e.segments = {overflowPart(e.start, o.to), recordsAt(o.to, e.data)};
  e.lost = true;
  e.lostAfter = o.lastLine;
  e.lostBefore = firstLineOf(e.data);
  e.lostFrom = o.to;
  e.lostTo = gapTo;
}

// An earlier file at the path (open on fd, `size` bytes) that is to be kept
// beside it: the lines the records hold of it (`before`) that it lacks are
// written into it first, where what it holds agrees with them (each byte
// the same, or a NUL a power cut left); one that holds other lines is kept
// as it is.
void planKeep(int fd, int64_t size, const Stretch& before, Repair& fix) {
  fix.keep = true;
  fix.make = true;
  fix.writeFrom = 0;
  fix.cut = false;
  if (before.start < 0 || size < before.start || size >= before.end()) return;
  QByteArray have;
  if (!readAt(fd, before.start, have, size - before.start)) return;
  int64_t from = size;
  for (qsizetype k = 0; k < have.size(); ++k) {
    if (have.at(k) == before.data.at(k)) continue;
    if (have.at(k) != '\0') return;
    from = std::min<int64_t>(from, before.start + k);
  }
  fix.fill = &before;
  fix.beforeFrom = from;
}

// What a file holds, read whole when it is no longer than `most` bytes.
struct Held {
  bool there = false;  // a regular file, read whole
  QByteArray bytes;
};
Held heldIn(const QByteArray& name, int64_t most) {
  Held h;
  int fd = -1;
  qint64 size = 0;
  if (plat::openRegularFile(QFile::decodeName(name), most, fd, size) != plat::FileRead::Ok) return h;
  h.there = readAt(fd, 0, h.bytes, size);
  ::close(fd);
  return h;
}

// Whether what a file holds is a pass's lines as the records hold them
// from their start on (its bytes before that its own): each byte the same,
// or (unless `exact`) a NUL a power cut left, and no longer; with `exact`,
// all of them.
bool holdsPass(const QByteArray& have, const Stretch& s, bool exact) {
  if (have.size() < s.start || have.size() > s.end()) return false;
  if (exact && have.size() != s.end()) return false;
  for (qsizetype k = static_cast<qsizetype>(s.start); k < have.size(); ++k) {
    const char c = have.at(k), w = s.data.at(k - static_cast<qsizetype>(s.start));
    if (c != w && (exact || c != '\0')) return false;
  }
  return true;
}

// Where such a file first lacks the pass's lines: its first NUL past their
// start, or its end.
int64_t lacksFrom(const QByteArray& have, const Stretch& s) {
  const qsizetype nul = have.indexOf('\0', static_cast<qsizetype>(s.start));
  return nul >= 0 ? nul : have.size();
}

// A file the run began afresh again and again (a cycle that came again),
// with earlier passes in the records: where each pass's lines are is told
// by the journal, whatever a power cut left on the disk. A pass whose kept
// file (the name its displacing beginning gave, or the one the writer
// said it took) holds its lines is done (given what it lacks); the writer
// does the passes in order, so the first one not done is the file at the
// path, when the file holds nothing but that pass's lines (also nothing at
// all, or NUL bytes: never synced before the cut): it is given them and
// kept under its name, and the passes after it get files of their own made
// of the records' lines. A pass that holds nothing a new file would lose
// (holdsOwnLines) needs none. A file at the path that is no such pass's is
// the new one (its pass kept elsewhere: a file beside it holding exactly
// its lines is looked for, else one made of them) or another file of its
// own, judged against the new lines as ever. True when the file at the path
// is kept (`fix` says how); `have`: what it holds (none: not there).
bool planPasses(const QByteArray& name, Expected& e, Repair& fix, const std::optional<QByteArray>& have) {
  std::vector<const Expected::Pass*> undone;
  std::set<QByteArray> claimed;
  int32_t named = 0;
  for (const Expected::Pass& pass : e.passes) {
    named = std::max(named, pass.keptAs);
    const QByteArray kept = pass.keptAs > 0 ? plat::keptFileName(name, pass.keptAs) : QByteArray();
    const Held h = kept.isEmpty() ? Held{} : heldIn(kept, pass.lines.end());
    if (h.there && holdsPass(h.bytes, pass.lines, false)) {
      claimed.insert(kept);
      if (lacksFrom(h.bytes, pass.lines) < pass.lines.end())
        fix.keptFiles.push_back({&pass.lines, pass.keptAs, lacksFrom(h.bytes, pass.lines), false});
    } else if (!pass.lines.fromZero || holdsOwnLines(pass.lines.data, e.data)) {
      undone.push_back(&pass);
    }
  }
  if (undone.empty()) return false;
  const Expected::Pass& first = *undone.front();
  if (have && holdsPass(*have, first.lines, false)) {
    fix.keep = true;
    fix.make = true;
    fix.writeFrom = 0;
    fix.cut = false;
    fix.fill = &first.lines;
    fix.keepAs = first.keptAs;
    const int64_t from = lacksFrom(*have, first.lines);
    fix.beforeFrom = from < first.lines.end() ? from : -1;
    for (size_t k = 1; k < undone.size(); ++k)
      fix.keptFiles.push_back({&undone[k]->lines, undone[k]->keptAs, 0, true});
    return true;
  }
  // Kept under a name the records do not say (one the writer said it took
  // after the cut's record): a file beside it holding exactly its lines.
  constexpr int kMostNames = 1000;
  for (const Expected::Pass* pass : undone) {
    bool found = false;
    for (int n = 1; n <= kMostNames && !found; ++n) {
      const QByteArray kept = plat::keptFileName(name, n);
      if (claimed.count(kept)) continue;
      const Held h = heldIn(kept, pass->lines.end());
      struct stat st {};
      if (!h.there && n > named && ::lstat(kept.constData(), &st) != 0) break;
      if (h.there && holdsPass(h.bytes, pass->lines, true)) {
        claimed.insert(kept);
        found = true;
      }
    }
    if (!found && pass->lines.fromZero) fix.keptFiles.push_back({&pass->lines, pass->keptAs, 0, true});
  }
  return false;
}

// Where the file open on fd (`size` bytes) ends in a line a writer could
// have left: just past the last such line, ended (0: none), that line in
// `line` (without its line end); -1 when it cannot be read. What follows
// it (a torn line, NUL bytes a power cut left) is no line. Read back from
// the end 64 KiB at a time.
int64_t endOfLastLine(int fd, int64_t size, QByteArray& line) {
  constexpr int64_t kChunk = 64 << 10;
  QByteArray tail;  // the file's bytes from `from` on, up to what is judged already
  for (int64_t from = size;;) {
    // The lines ended in `tail`, last first, each judged once its beginning
    // is in it.
    qsizetype end = tail.lastIndexOf('\n');
    while (end >= 0) {
      const qsizetype begin = end == 0 ? 0 : tail.lastIndexOf('\n', end - 1) + 1;
      if (begin == 0 && from > 0) break;
      const QByteArrayView l = QByteArrayView(tail).sliced(begin, end - begin);
      if (writtenLine(l)) {
        line = (l.endsWith('\r') ? l.chopped(1) : l).toByteArray();
        return from + end + 1;
      }
      end = begin - 1;
    }
    if (from == 0) return 0;
    tail.truncate(end + 1);
    const int64_t at = std::max<int64_t>(0, from - kChunk);
    QByteArray chunk;
    if (!readAt(fd, at, chunk, from - at)) return -1;
    tail.prepend(chunk);
    from = at;
  }
}

// The file ends before the records' first line, and its overflow, which
// held the lines between, holds none of them any more (`emptied`): those
// lines are gone for good. The records follow the file's last line
// (`at`, just past it: a torn line after it is cut), and what lay between
// is said by the lines around it.
void followFileEnd(Expected& e, int64_t at, const QByteArray& lastLine) {
  e.lostFrom = at;
  e.lostTo = e.start;
  e.fromZero = false;
  e.start = at;
  e.segments = {recordsAt(at, e.data)};
  e.lost = true;
  e.lostAfter = lastLine;
  e.lostBefore = firstLineOf(e.data);
}

// Plans the repair of one file; false when the journal is not its truth,
// or when the overflow was found changed since the start read it (`change`
// says where: the plan is made again from what could be read).
bool planRepair(const QString& path, Expected& e, Repair& fix, const std::function<int(const QString&)>& gone,
                OverflowChange* change) {
  fix = Repair{};
  fix.path = path;
  fix.want = &e;
  // A folder whose drive went is not looked at: what shows at its place is
  // the disk below, where nothing of the file is to be made. The file waits
  // with all the journal holds of it, as one whose folder is gone.
  if (gone && (fix.unreachable = gone(path)) != 0) {
    closeGap(e, 0);
    fix.end = e.end();
    return true;
  }
  struct stat st {};
  const QByteArray name = QFile::encodeName(path);
  if (::stat(name.constData(), &st) != 0) {
    const int error = errno;
    closeGap(e, 0);
    fix.end = e.end();
    if (!e.fromZero) {
      // A file whose folder is gone waits with all the journal holds of
      // it, as one the repair could not write.
      fix.unreachable = unreachableFile(name, error);
      return fix.unreachable != 0;
    }
    // Its earlier passes' files, where none holds their lines.
    if (!e.passes.empty()) (void)planPasses(name, e, fix, std::nullopt);
    fix.make = true;
    fix.writeFrom = 0;
    return true;
  }
  if (!S_ISREG(st.st_mode)) return false;
  const int64_t size = st.st_size;
  closeGap(e, size);
  fix.end = e.end();
  if (size < e.start && e.emptied.isEmpty()) return false;
  int fd = -1;
  qint64 ignored = 0;
  if (plat::openRegularFile(path, INT64_MAX, fd, ignored) != plat::FileRead::Ok) return false;
  if (size < e.start) {
    // Lines lost with the file's overflow: the records go on right after
    // the file's last line, the file cut back there and written from it.
    QByteArray lastLine;
    const int64_t at = endOfLastLine(fd, size, lastLine);
    ::close(fd);
    if (at < 0) return false;
    followFileEnd(e, at, lastLine);
    fix.end = e.end();
    fix.writeFrom = at;
    fix.cut = size > fix.end;
    return true;
  }
  // A file begun afresh again and again: the journal says where each
  // earlier pass's lines are, and whether the file at the path is one.
  if (e.fromZero && !e.passes.empty()) {
    int64_t most = 0;
    for (const Expected::Pass& pass : e.passes) most = std::max(most, pass.lines.end());
    QByteArray have;
    if (size <= most && !readAt(fd, 0, have, size)) {
      ::close(fd);
      return false;
    }
    const bool kept = planPasses(name, e, fix, size <= most ? std::optional<QByteArray>(have) : std::nullopt);
    if (kept) {
      ::close(fd);
      return true;
    }
  }
  // The lines the journal and the overflow hold, compared a piece at a
  // time: each byte the same, or one a power cut left (NUL); in a file the
  // run made anew, a byte of another character is an earlier file of that
  // name still there (`earlier`).
  bool earlier = false, differs = false, unread = false;
  QByteArray have;
  const bool whole = eachExpected(e, e.start, std::min(size, fix.end), [&](int64_t at, QByteArrayView want) {
    if (!readAt(fd, at, have, want.size())) {
      unread = true;
      return false;
    }
    for (qsizetype k = 0; k < want.size(); ++k) {
      if (have.at(k) == want.at(k)) continue;
      if (have.at(k) != '\0') {
        if (!e.fromZero) {
          differs = true;
          return false;
        }
        earlier = true;
      }
      if (fix.writeFrom < 0) fix.writeFrom = at + k;
      if (earlier) return false;
    }
    return true;
  }, change);
  if (!whole || differs || unread) {
    ::close(fd);
    return false;
  }
  if (earlier) {
    // One that holds nothing the new file would lose (a header alone, or
    // lines of the new file's own out of their place) is written over
    // without a word.
    constexpr int64_t kLookBytes = 1 << 20;
    QByteArray have;
    if (size <= e.data.size() + kLookBytes && readAt(fd, 0, have, size) && !holdsOwnLines(have, e.data)) {
      ::close(fd);
      fix.writeFrom = 0;
      fix.cut = size > fix.end;
      return true;
    }
    // The file the lines begin afresh is still an earlier one, holding
    // lines of its own (the writer had not begun it yet: a cycle that came
    // again, or an earlier test's file of the name): kept beside it, never
    // written over, and made anew from the lines.
    // Where the records name where each earlier pass goes, they have
    // their files (planPasses): this one is kept as it is.
    static const Stretch kNone;
    planKeep(fd, size, e.passes.empty() ? static_cast<const Stretch&>(e.before) : kNone, fix);
    ::close(fd);
    return true;
  }
  if (fix.writeFrom < 0 && size < fix.end) fix.writeFrom = size;
  if (size > fix.end) {
    // Past the journal's last line: what a power cut or a torn write leaves
    // (NUL bytes, a piece of a line never ended). A whole line the journal
    // does not hold after the journal's own lines is not the journal's to
    // cut: the file is ahead of the journal (a journal put back from a
    // copy), and only the file knows those lines.
    if (holdsWrittenLine(fd, fix.end, size)) {
      ::close(fd);
      return false;
    }
    fix.cut = true;
  }
  ::close(fd);
  return true;
}

// The earlier passes' kept files the repair gives lines to or makes, each
// synced (a file made, its folder too) before the file at the path is
// touched; 0, or the system's error number of why not. Each made is named
// in `kept`.
int writeKeptFiles(Repair& fix, QStringList& kept) {
  const QByteArray name = QFile::encodeName(fix.path);
  for (Repair::KeptFile& k : fix.keptFiles) {
    if (k.done) continue;
    const Stretch& lines = *k.lines;
    QByteArray at = plat::keptFileName(name, std::max(k.name, 1));
    int fd = -1;
    if (!k.make) {
      fd = ::open(at.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    } else {
      // A name taken is passed over: nothing is written over.
      constexpr int kMostNames = 100000;
      for (int n = std::max(k.name, 1); n <= kMostNames; ++n) {
        at = plat::keptFileName(name, n);
        fd = ::open(at.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
        if (fd >= 0 || errno != EEXIST) break;
      }
    }
    if (fd < 0) return plat::errorNumber(errno);
    const int64_t from = k.make ? lines.start : k.from;
    int err = writeAllAt(fd, QByteArrayView(lines.data).sliced(from - lines.start), from);
    if (err == 0 && !plat::SyncTarget::ofDescriptor(fd).sync()) err = plat::errorNumber(errno);
    ::close(fd);
    if (err == 0 && k.make && !plat::SyncTarget::ofFolderOf(QFile::decodeName(at)).sync()) err = plat::errorNumber(errno);
    if (err != 0) return err;
    k.done = true;
    if (k.make) kept << QFile::decodeName(at);
  }
  return 0;
}

// Writes the repair; 0 on success, else the system's error number of why
// not (what was written of it is what the journal holds). An overflow found
// changed since the start read it is EIO, `change` saying where.
// An earlier file kept beside the path is named in `kept` (once: the
// repair then goes on as the new file's).
int applyRepair(Repair& fix, OverflowChange* change, QStringList& kept) {
  // A file that holds what the journal says is left as it is, and synced:
  // what a kill left in the system's memory only may be dropped by a share
  // whose write-back finds no room, so the start takes the file's size as
  // durable only once a sync says so; a sync that fails has the file wait
  // with what the journal holds of it, as a repair that cannot be written.
  if (fix.unreachable != 0) return fix.unreachable;
  if (const int err = writeKeptFiles(fix, kept); err != 0) return err;
  if (fix.writeFrom < 0 && !fix.cut) {
    errno = 0;
    return plat::SyncTarget::ofFile(fix.path).sync() ? 0 : plat::errorNumber(errno);
  }
  const QByteArray name = QFile::encodeName(fix.path);
  bool fresh = false;  // the path was just left free by the earlier file kept
  if (fix.keep) {
    // The earlier file given what the records hold of it, then kept beside
    // the path (synced, renamed to a free name, its folder synced): the new
    // file takes the path only once nothing of it can be lost.
    if (fix.beforeFrom >= 0 && fix.fill) {
      const Stretch& before = *fix.fill;
      const int earlier = ::open(name.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      if (earlier < 0) return plat::errorNumber(errno);
      const int err = writeAllAt(earlier, QByteArrayView(before.data).sliced(fix.beforeFrom - before.start), fix.beforeFrom);
      ::close(earlier);
      if (err != 0) return err;
    }
    QByteArray name2;
    const int err = plat::keepFileBeside(name, name2, fix.keepAs > 0 ? fix.keepAs : 1);
    if (!name2.isEmpty()) kept << QFile::decodeName(name2);
    if (err != 0) return err;
    // Kept: what follows (a try again of the writing) is the new file's.
    fix.keep = false;
    fresh = true;
  }
  const int fd = ::open(name.constData(),
                        O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (fix.make ? O_CREAT : 0) | (fresh ? O_EXCL : 0), 0666);
  if (fd < 0) return plat::errorNumber(errno);
  int err = 0;
  if (fix.writeFrom >= 0) {
    const bool whole = eachExpected(*fix.want, fix.writeFrom, fix.end, [&](int64_t at, QByteArrayView bytes) {
      return (err = writeAllAt(fd, bytes, at)) == 0;
    }, change);
    // The overflow changed since the start judged it: nothing more of it is
    // written, and the file waits with what it holds.
    if (err == 0 && !whole) err = EIO;
  }
  if (err == 0 && fix.cut && ::ftruncate(fd, fix.end) != 0) err = errno;
  if (err == 0 && !plat::SyncTarget::ofDescriptor(fd).sync()) err = plat::errorNumber(errno);
  ::close(fd);
  if (err == 0 && fix.make && !plat::SyncTarget::ofFolderOf(fix.path).sync()) err = plat::errorNumber(errno);
  return err;
}

// What waits of a file whose repair could not be written: its expected
// lines from where the file is cut back to. Where they begin with its
// overflow's lines (as the overflow's whole entries begin them) those stay
// in the overflow, to be taken back a slice at a time as while the test
// runs, and only the records' lines after them are read here; else all of
// them are (an overflow that begins after the records' first lines).
// False when the overflow was found changed since the start read it
// (`change` says where).
bool unwrittenOf(const Repair& fix, int error, JournalUnwritten& u, OverflowChange* change) {
  const Expected& e = *fix.want;
  u = JournalUnwritten{};
  u.path = fix.path;
  u.clk = e.clk;
  u.create = e.fromZero;
  u.from = e.fromZero ? 0 : e.start;
  u.began = e.fromZero ? e.began : 0;
  u.earlierAs = e.fromZero ? e.earlierAs : 0;
  u.error = error;
  int64_t from = e.start;
  // An overflow found changed is no longer the file's: its lines that
  // could be read wait in memory with the others, and it stays where it
  // is (kept aside by the start, never removed for them).
  if (e.overflow && !e.changed) {
    const JournalOverflowRead& o = *e.overflow;
    u.overflow = o.file;
    const bool first = !e.segments.empty() && e.segments.front().fromOverflow && e.segments.front().at == u.from;
    if (first && o.end > o.at && (o.create ? 0 : o.from) == u.from && o.create == u.create) {
      u.kept = o;
      from = o.to;
    }
  }
  return eachExpected(e, from, fix.end, [&u](int64_t, QByteArrayView bytes) {
    u.bytes += bytes;
    return true;
  }, change);
}

// The overflows the chain's last record names (journal_overflow.h): none
// where it names none, or was written by a build that did not say.
std::vector<OverflowNamed> namedOverflows(const std::vector<JournalRecord>& chain) {
  if (chain.empty()) return {};
  const auto it = chain.back().sections.find(static_cast<uint16_t>(JournalSection::Overflows));
  return it == chain.back().sections.end() ? std::vector<OverflowNamed>{} : decodeOverflowSection(it->second);
}

// The loss a file's plan found, as the start names it: by the lines around
// it, and by its first and last line where the records' name of the
// overflow says them (the loss begins where the overflow's lines began, or
// ends where they ended).
JournalLoss lossOf(const QString& path, const Expected& e) {
  JournalLoss l{path, e.overflow ? e.overflow->file : e.emptied, e.lostAfter, e.lostBefore, {}, {}};
  if (e.named) {
    const OverflowNamed& n = *e.named;
    if (e.lostFrom == n.from) l.first = n.firstLine;
    // The loss ends where the records' lines begin, or with the overflow.
    if (e.lostTo < 0 ? n.to > e.lostFrom : e.lostTo == n.to)
      l.last = n.lastLine;
    else if (e.lostTo == n.recordsFrom && n.recordsFrom > e.lostFrom)
      l.last = n.lineBefore;
  }
  return l;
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
  // What the journal could not carry, beside it (every such file, so one
  // no channel takes is named).
  j.overflows = readOverflowsBeside(j.path);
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
      // The same beginning recorded again (its lines carried into a later
      // record, or a journal made anew) goes on as it was.
      const bool again = e.start >= 0 && p.began != 0 && p.began == e.began;
      if (e.start >= 0 && !again) {
        e.before = Stretch{e.fromZero, e.start, e.data};
        // A pass displaced by a beginning that named where it is kept; an
        // unnamed beginning (a Start's file, a journal of an earlier
        // build) is judged by the file alone.
        if (p.began != 0 && p.earlierAs != 0)
          e.passes.push_back({e.before, p.began, p.earlierKeptAs > 0 ? p.earlierKeptAs : p.earlierAs});
        else
          e.passes.clear();
      }
      e.began = p.began;
      e.earlierAs = p.earlierAs;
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
  // Earlier files the writer kept under other names than their records
  // gave.
  for (const JournalRecord& r : read.chain)
    for (const EarlierFileMoved& m : earlierFilesMovedIn(r))
      if (const auto it = files.find(m.path); it != files.end())
        for (Expected::Pass& pass : it->second.passes)
          if (pass.began == m.began) pass.keptAs = m.keptAs;
  // The records' lines of each file, as one stretch.
  for (auto& [path, e] : files) {
    e.recordsStart = e.start;
    e.recordsFromZero = e.fromZero;
    if (e.start >= 0) e.segments = {recordsAt(e.start, e.data)};
  }
  // The overflow files of the channel's run: what the journal could not
  // carry of its files (one that holds no line is none).
  for (const JournalOverflowRead& o : read.overflows)
    if (o.readable && (o.end > o.at || o.broken) && o.ch == ch && o.runId == runId &&
        (o.clk ? o.path == clkPath : rawPathOfCycle(rawPath, cycleOfRawPath(o.path).value_or(-1)) == o.path)) {
      Expected& e = files[o.path];
      e.ch = ch;
      e.clk = o.clk;
      takeOverflow(e, o);
    }
  // The overflows of the run's files as the last record names them: what
  // each held durably. One of a file the records hold no line of, which
  // ends before the overflow's last line, is that file's truth too (the
  // overflow harmed, replaced or gone lost its lines).
  const auto ownName = [&read, runId](const QString& path) {
    return QFileInfo(overflowPathFor(read.path, runId, path)).fileName();
  };
  for (const OverflowNamed& n : namedOverflows(read.chain)) {
    if (n.ch != ch || n.name != ownName(n.path) ||
        !(n.clk ? n.path == clkPath : rawPathOfCycle(rawPath, cycleOfRawPath(n.path).value_or(-1)) == n.path))
      continue;
    if (const auto it = files.find(n.path); it != files.end()) {
      it->second.named = n;
      continue;
    }
    struct stat st {};
    if (n.to <= n.from || (gone && gone(n.path) != 0) || ::stat(QFile::encodeName(n.path).constData(), &st) != 0 ||
        !S_ISREG(st.st_mode) || st.st_size >= n.to)
      continue;
    Expected& e = files[n.path];
    e.ch = ch;
    e.clk = n.clk;
    e.start = e.recordsStart = n.to;
    e.segments = {recordsAt(n.to, {})};
    e.named = n;
  }
  // A file whose own overflow (the one file beside the journal its run's
  // lines of it can go to) is there but holds none of its lines: cut down
  // to its header, or another file put in its place; or is gone though the
  // records name it holding lines of the file. What the file lacks before
  // the records' first line was in it.
  for (auto& [path, e] : files) {
    if (e.overflow) continue;
    const QString own = ownName(path);
    for (const JournalOverflowRead& o : read.overflows)
      if (QFileInfo(o.file).fileName() == own) e.emptied = o.file;
    if (e.emptied.isEmpty() && e.named && e.named->to > e.named->from) e.emptied = QFileInfo(read.path).dir().filePath(own);
  }
  // An overflow found changed since the start read it is taken as far as
  // it can be read, and the file planned again from that; a few times at
  // most (a file that keeps changing is read no further than it was).
  constexpr int kChangedTries = 4;
  std::vector<Repair> fixes(files.size());
  size_t k = 0;
  for (auto& [path, e] : files) {
    Repair& fix = fixes[k++];
    for (int tries = 0;; ++tries) {
      OverflowChange change;
      if (planRepair(path, e, fix, gone, &change)) break;
      if (!change.found || tries == kChangedTries) return brought;
      refit(e, change);
    }
  }
  // A file whose overflow was found changed once its writing began is
  // planned again; where that plan cannot be made (the file holds what it
  // does not say), its lines wait as a repair that cannot be written: the
  // file is cut back to where they begin and written anew from there.
  const auto replan = [&gone](Expected& e, Repair& fix) {
    Repair again;
    const bool planned = planRepair(fix.path, e, again, gone, nullptr);
    closeGap(e, 0);
    if (planned) {
      fix = again;
    } else {
      fix.writeFrom = -1;
      fix.cut = false;
    }
    fix.end = e.end();
    return planned;
  };
  // A repair that cannot be written says nothing of whether the journal is
  // the truth: what the journal holds of that file waits to be written.
  brought.outcome = JournalBrought::Outcome::Brought;
  for (Repair& fix : fixes) {
    Expected& e = *fix.want;
    int error = 0;
    QStringList kept;
    for (int tries = 0;; ++tries) {
      OverflowChange change;
      error = applyRepair(fix, &change, kept);
      if (!change.found) break;
      // Written up to where the overflow changed, each byte as planned:
      // the rest is planned again without what could not be read.
      refit(e, change);
      if (tries == kChangedTries || !replan(e, fix)) {
        error = EIO;
        break;
      }
    }
    JournalUnwritten u;
    if (error != 0) {
      for (int tries = 0;; ++tries) {
        OverflowChange change;
        if (unwrittenOf(fix, error, u, &change) || tries == kChangedTries) break;
        refit(e, change);
        (void)replan(e, fix);
      }
    }
    if (e.overflow && !e.changed) brought.overflows << e.overflow->file;
    if (e.lost) brought.losses.push_back(lossOf(fix.path, e));
    for (const QString& k : kept) brought.kept.push_back({fix.path, k});
    // Brought to its overflow's lines: once they are durable in the file
    // (the repair synced it) the overflow goes. One found changed stays,
    // for the start to keep aside.
    if (error == 0 && e.overflow && !e.changed) removeOverflowFileNow(e.overflow->file);
    if (error == 0) {
      // Every file brought is synced: none needs the chain any more.
      brought.sizes.push_back({fix.path, e.clk, fix.end});
      continue;
    }
    brought.outcome = JournalBrought::Outcome::Unwritten;
    brought.unwritten.push_back(std::move(u));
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
