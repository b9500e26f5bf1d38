// The journal as the program keeps it. Its file (journal_file.cpp) is 8 MiB
// (its room taken when it is made) into which records go one after another,
// each beginning on a 4 KiB page of its own (a torn write never reaches the
// one before), whole with a sequence number, the oldest record it needs and a
// checksum, written round. A record holds the pieces of the result files a
// block (or a turn of the program's own records) wrote, each with its file,
// its place and whether it began the file, and the writers' state at its end,
// exactly, for every channel with a run under its identity (RunId): the
// running values and counts of RsltPrm, the ring's position and the entries
// the block added (the whole ring in every twelfth record, in the first after
// a program's start and in the one of a Start, which cleared it), the cycle
// of the RAW file, whether its cycle's lines go to a file, the end text, and
// whether the run ended. A channel whose writer is still taking up its files
// from the files alone is left out (its state is half brought up).
//
// A run the settings named no identity of (settings of an older build) gets
// one when its writer has taken up its files (not a channel whose take-up
// found neither of its files: they were chosen and never written, a Start
// refused or none pressed, and hold no run): a record holding its whole state
// is made, then the settings naming it are saved, and until both are durable
// (after a failed save, until one is written) its blocks are left to the
// device (runIdUnsaved), so none is acknowledged that only its unsynced files
// would hold; from then on it goes on exactly. A record holds lines or a
// channel's state: a block the device sends again makes none, and a record
// waiting for the storage holds its encoded bytes alone (a whole ring only
// where it keeps one).
//
// Records are written and synced on a storage worker of their own
// (startWrite), one write at a time: the records that come during a sync go
// together with the next. A record is never written over one a restart may
// need (those from the oldest the newest durable record needs on); with no
// room left the records wait, and with them the acknowledgements, the files
// are synced to let go of the oldest, and a reserve lets a record through
// that frees room once it is durable. A write or sync that fails is tried
// again every second, with one message (JournalFailedMessage) until it
// succeeds; a working folder whose disk cannot take the journal's room is
// said at once, by the start-up's look at it (lookAtJournalRoom, on the
// journal's worker ahead of its writes, a journal an earlier state left open
// let go of first) or by the first record refused that room, in words of its
// own (JournalNoRoomMessage: what it needs and what is free, that no Start
// goes out and no block is acknowledged meanwhile, and what to do), once
// until a record is written; nothing is acknowledged meanwhile (a journal
// that refuses its writes answers: it is not reported as storage that does
// not answer), and since no line reaches a file before its record is durable,
// the journal is never behind the files: a later start never trusts anything
// stale.
//
// The journal the program writes is the one at its path and holds what it
// wrote, judged by what it holds (journal_file.cpp). When the file was
// deleted, renamed, replaced (another file at the path lacks the newest
// record; or a look, write or sync through its own descriptor says it is
// gone, plat::saysFileGone: a share that removes a deleted file at once) or
// written over in place (a backup copied over it, other bytes, another test's
// journal, cut short), also while the program's own write and sync were under
// way, nothing of it counts any more: before anything more is acknowledged,
// the journal is made anew with one record of every line not yet known
// durable in its file and every channel's whole state (all of which the
// program still keeps, so no file's sync comes first): Blocks.jrn.new holding
// that record alone (its room is not taken: a stick's FAT or a share would
// write all 8 MiB of it, and a power cut meanwhile finds no journal whole;
// the file grows as records go into it, and the next start takes its room),
// synced, renamed over the path, the folder synced. Once that is durable a
// message (JournalRenewedMessage) says so: that no acknowledged record is
// lost, or, where result files are shorter than what the program wrote to
// them (the folder put back from a copy with the journal) or gone, naming
// those files, RAW and CLK, each list in the order of their names: the
// program writes back into them what it still holds (the sink's mendFiles,
// journal_sink.h: results/result_judging.h), and the message of the mending
// names them again only for records gone from them for good. Before the
// first write, the records the start read must still be in the file at the
// path as they were read.
//
// What a block costs: one journal record (its lines, the writers' state: a
// page or two of 4 KiB, a channel's whole ring in every twelfth) and one
// fdatasync of the journal, however many channels and files it wrote (the
// records that come while a sync runs go with the next); the lines' writes to
// the result files (page cache, no sync, and nothing waits for them); and the
// result files' syncs in the background, a round of about two dozen (one per
// file) when the journal's needed records take half its room: some eight to
// nine minutes of twelve channels at a block a second (measured by
// bench/app_durable_bench.cpp). A block's round trip is its journal sync plus
// the device's own pace (it sends each block twice, 100 ms apart, and is
// taken at the second copy; it reads the acknowledgement at its next frame),
// and the minute's settings save takes four syncs of its own.
//
// What a power cut costs: nothing acknowledged. An acknowledgement stands
// only once its block's journal record is on stable storage: after a cut the
// journal holds every line of every acknowledged block that the files lack,
// and the start writes them. A record whose sync had not ended may be lost or
// torn: its block was not acknowledged, its lines never reached the files
// (they go there only after the record is durable), and the device, which
// still keeps that block, sends it again.
#include "run/journal/block_journal.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "core/channels.h"
#include "core/cycle_paths.h"
#include "lang/captions.h"
#include "platform/dialogs.h"
#include "run/journal/journal_file.h"
#include "run/journal/journal_overflow.h"
#include "run/journal/journal_record.h"
#include "run/journal/journal_sink.h"
#include "run/journal/journal_start.h"
#include "run/result_state.h"
#include "run/writer_state.h"
#include "settings/settings_state.h"

using namespace journal;

JournalSink journalSink;

const JournalSink& filledJournalSink() {
  const JournalSink& s = journalSink;
  if (!s.recordsDurable || !s.syncFiles || !s.journalLost || !s.mendFiles || !s.watchStorage || !s.fileSizeKnown ||
      !s.overflowLinesMoved || !s.overflowLinesBack || !s.overflowSyncFile || !s.recordSections) {
    std::fputs("the block journal's sink is empty: the program was linked without the result files (run/results)\n",
               stderr);
    std::abort();
  }
  return s;
}

namespace {

// Room kept free for a record that lets go of the records before it, so a
// journal whose records all wait for the files to be synced can always take
// one once they are (a record holds one device block or one turn of the
// program's own records: far less).
constexpr int64_t kReserveBytes = 256 * 1024;
// A failed write of the journal is tried again after this long.
constexpr int kRetryMs = 1000;

JournalState& J() { return journalState; }

// Off only in the benchmark that measures what the syncs cost.
bool syncsOn = true;

// --- Room in the file, and the records on their way (the window's thread) ---

QString journalPath() { return WrkDir.isEmpty() ? QString() : WrkDir + u'/' + QLatin1String(kJournalName); }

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

// The overflows as they are when the record gets its base: the lines its
// base lets go of because they are durable beside the journal are named
// there, so a start that finds an overflow harmed or gone knows what it
// held (journal_overflow.h).
void keepOverflowsIn(JournalRecord& r) {
  const auto tag = static_cast<uint16_t>(JournalSection::Overflows);
  QByteArray overflows = overflowSection(r.base);
  if (overflows.isEmpty())
    r.sections.erase(tag);
  else
    r.sections[tag] = std::move(overflows);
}

// The journal's disk without room for it was said in the state's
// generation + 1 (0: not since a record was last written).
uint64_t gNoRoomSaidIn = 0;

void tellNoRoom(const QString& path, const JournalRoom& room) {
  if (gNoRoomSaidIn == resultGeneration + 1) return;
  gNoRoomSaidIn = resultGeneration + 1;
  constexpr int64_t kMiB = 1 << 20;
  plat::showMessage(JournalNoRoomMessage(messageLanguage(), path, (room.needed + kMiB - 1) / kMiB, room.free / kMiB));
}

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
    // Nothing before the chain this start took up is needed (nor, without
    // one, before its own first record): each channel's first record of
    // this start keeps its whole ring.
    r.base = std::max(r.base, j.firstSeq);
    keepOverflowsIn(r);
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
    r.sections = {};
    j.unsynced.push_back(std::move(w));
    j.waiting.pop_front();
  }
  startWrite();
  if (j.waiting.empty()) return;
  // Records wait for room: the files are synced, so the journal can let go
  // of the records whose lines they then hold.
  filledJournalSink().syncFiles();
}

// The result files of the runs the journal keeps (and any with lines on
// their way) with what the program wrote to each: its written lines' end.
std::vector<WrittenFile> writtenFiles() {
  std::vector<WrittenFile> files;
  for (auto it = resultFiles.cbegin(); it != resultFiles.cend(); ++it) {
    const ResultFileState& f = *it;
    if (f.size < 0 || (f.pieces.empty() && !journalKeeps(f.ch))) continue;
    // A file whose sync is under way or failed may have lost what it was
    // written since its last good sync to its own storage (a share that
    // drops a failed write-back): that is no change from outside, and its
    // writer judges and mends it by what is known durable; only what is
    // known durable counts for it here.
    const bool mayLoseWrites = f.syncUnderWay || f.failing;
    const int64_t size = f.written > 0 && !mayLoseWrites
                             ? f.pieces[f.written - 1].offset + f.pieces[f.written - 1].bytes.size()
                             : f.synced;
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
  filledJournalSink().watchStorage();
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
          filledJournalSink().journalLost();
          return;
        }
        if (job->failure != 0) {
          // The records are written again, with those that came meanwhile,
          // after a while; nothing waiting for them goes on until then.
          s.failing = true;
          if (job->room.lacking()) {
            // Its disk cannot take the journal at all: said as such (a
            // start that looked at it may have said so already).
            s.failShown = true;
            tellNoRoom(s.path, job->room);
          } else if (!s.failShown) {
            s.failShown = true;
            plat::showMessage(JournalFailedMessage(messageLanguage(), s.path, job->failure));
          }
          retryLater();
          return;
        }
        s.failShown = false;
        gNoRoomSaidIn = 0;
        if (job->anew) {
          s.anewDue = false;
          if (std::exchange(s.lostWhileRunning, false)) {
            plat::showMessage(JournalRenewedMessage(messageLanguage(), s.path, job->shorter, job->goneFiles));
            // The files named get back what the program still holds of them.
            filledJournalSink().mendFiles(job->shorter + job->goneFiles);
          }
        }
        s.durable = std::max(s.durable, last);
        s.durableBase = std::max(s.durableBase, base);
        while (!s.unsynced.empty() && s.unsynced.front().record.seq <= last) s.unsynced.pop_front();
        filledJournalSink().recordsDurable(s.durable);
        placeWaiting();
      },
      j.path);
}

// --- What a record keeps of the writers ---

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

void readOnce() {
  JournalState& j = J();
  if (!j.read) readJournalInto(j, journalPath());
}

}  // namespace

namespace {

// A record of the pieces and the writers' state now, waiting for its room.
uint64_t append(std::vector<JournalPiece> pieces) {
  JournalState& j = J();
  readOnce();
  if (j.path.isEmpty()) j.path = journalPath();
  // What the start read has been taken up by now. When no channel goes on
  // from it (another test's journal, another folder's copy of this one, one
  // behind the files), none of its records is needed: the chain begins
  // anew with this record, which keeps every channel's whole state, so no
  // later start judges this run by them.
  if (!j.chain.empty()) {
    if (!j.chainTaken) {
      j.placed.clear();
      j.firstSeq = j.nextSeq;
      j.filesDurable = std::max(j.filesDurable, j.nextSeq - 1);
    }
    std::vector<JournalRecord>().swap(j.chain);
  }
  // A record with neither lines nor a channel's state says nothing.
  bool anyKept = false;
  for (int ch = 0; ch < kChannels && !anyKept; ++ch) anyKept = journalKeeps(ch);
  if (pieces.empty() && !anyKept) return journalLastSeq();
  JournalPending p;
  JournalRecord& r = p.record;
  r.seq = j.nextSeq++;
  p.ringBase = r.seq;
  for (int ch = 0; ch < kChannels; ++ch) {
    r.ch[ch] = checkpointOf(ch, r.seq);
    if (r.ch[ch]) p.ringBase = std::min(p.ringBase, j.lastWhole[ch]);
  }
  r.pieces = std::move(pieces);
  filledJournalSink().recordSections(r);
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
  bool anyKept = false;
  for (int ch = 0; ch < kChannels && !anyKept; ++ch) anyKept = journalKeeps(ch);
  if (pieces.empty() && !anyKept) {
    // Nothing to keep: the records on their way held nothing either, and the
    // next record makes the file.
    j.durable = journalLastSeq();
    filledJournalSink().recordsDurable(j.durable);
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
  j.overflows.clear();  // the channels' files were brought to them
}

bool journalTakeChannel(int ch, const std::vector<JournalFileSize>& sizes) {
  if (ch < 0 || ch >= kChannels) return false;
  JournalState& j = J();
  const std::vector<JournalRecord>& chain = j.chain;
  const JournalRecord* state = stateRecord(chain, ch);
  if (!state) return false;
  j.chainTaken = true;
  // Every file the start brought is synced: the sizes are durable.
  for (const JournalFileSize& f : sizes) filledJournalSink().fileSizeKnown(f.path, ch, f.clk, f.size);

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
  return true;
}

void lookAtJournalRoom(const QString& path) {
  if (path.isEmpty()) return;
  auto room = std::make_shared<JournalRoom>();
  filledJournalSink().watchStorage();
  journalWorker().post([room, path, generation = resultGeneration] { *room = lookAtRoom(path, generation); },
                       [room, path, generation = resultGeneration] {
                         if (generation == resultGeneration && room->lacking()) tellNoRoom(path, *room);
                       });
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
