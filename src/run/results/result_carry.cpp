// How far the journal's records are as the waits count them (written,
// durable, carried), and what the journal carries of the lines that wait
// for their files: carried into a later record as it goes round, past that
// given to the overflow beside the journal (journal_overflow.h, whose
// hooks are here), past twice that holding every channel, said in one
// message.
//
// Held lines keep their journal records needed; once those records take half
// the journal, the next record keeps them anew (carryHeldLines: every piece
// of the file not known durable in it, also one being tried meanwhile, so a
// restart finds them in order from the new record on; the file's heldSince
// keeps its channel's acknowledgements waiting, carriedOut the record they
// left needed until the new one is durable, or until the lines are durable in
// the file), so one file waiting for room never fills the journal. The
// journal carries at most an eighth of its room over every waiting file
// (kCarryMax, some 16,000 RAW lines: four and a half hours of one analyzer
// channel at a record a second; carryBytesMax, which a test lowers): past
// that the oldest waiting lines go to the file's overflow beside the journal
// (journal_overflow.h) and leave the program's memory, so a wait of any
// length holds no device while the journal's disk has room. Only lines the
// overflow could not take (that disk full) stay in memory and in the journal,
// their channel's acknowledgements waiting (overflowHeldChannels); past twice
// the carry every acknowledgement waits and one message names the channels
// and files (JournalHeldByFilesMessage), until they take their lines (lines
// on their way to the overflow, or due to go there, count for nothing: a
// start that finds more waiting than the carry holds no channel meanwhile).
#include "run/results/result_output.h"

#include <QList>
#include <algorithm>

#include "core/channels.h"
#include "lang/captions.h"
#include "platform/dialogs.h"
#include "run/journal/block_journal.h"
#include "run/journal/journal_overflow.h"
#include "run/result_state.h"
#include "run/results/result_output_parts.h"

namespace resultOutput {

namespace {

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

}  // namespace

Reached::Reached()
    : durable(journalDurableSeq()), unwritten(unwrittenRecords()), held(heldRecords()), full(carryFull()),
      refused(overflowHeldChannels()) {}

uint64_t Reached::by(ResultWait until, uint16_t channels) const {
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

}  // namespace resultOutput

using namespace resultOutput;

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
