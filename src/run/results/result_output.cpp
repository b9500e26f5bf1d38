// The lines into the block journal's records (each record's new pieces,
// the journal begun anew with every line not known durable), the entry
// points that span the parts of the result files' output
// (result_output_parts.h), and the state those parts share.
//
// Every line of a RAW or CLK file goes out through here (writeResultLine;
// writeNewResultFile for a new cycle's header; createResultFiles for a
// Start's first files, result_new_files.cpp), and none is written on the
// window's thread during a run. A line becomes a piece of its file at the
// file's logical end; the pieces go into the next block journal record
// (recordResultLines: at the end of each device block or serial tick, and,
// for lines no block writes, the program's own records and a run's end text,
// at the next turn of the event loop); once that record is durable the pieces
// go to the result files' writer, a storage worker of its own
// (platform/storage_worker.h, result_writer.cpp) that writes each file in
// order (journal first: a file never holds a line the journal does not), each
// write only after what the file ends in (cut back first where it must be) is
// found to be what the program wrote (result_judging.h: a file that is not is
// mended first).
//
// The journal's sink (run/journal/journal_sink.h) is filled in here as the
// program starts: the journal lies below the result files and tells them what
// it knows only through it (its records durable, a sync of the files wanted,
// the journal lost, files to mend, the overflow's news).
//
// awaitResultStorage is the window's close: a record of what is left, the
// records made durable, their lines written and every file synced, serving
// the event loop, within a bound. setResultSyncs(false) leaves every sync
// out; only the benchmarks that measure them use it.
#include "run/results/result_output.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>
#include <vector>

#include "core/channels.h"
#include "platform/serve_events.h"
#include "platform/storage_worker.h"
#include "run/journal/block_journal.h"
#include "run/journal/journal_overflow.h"
#include "run/journal/journal_sink.h"
#include "run/result_state.h"
#include "run/results/result_judging.h"
#include "run/results/result_output_parts.h"
#include "run/results/restart_facts.h"

namespace {

// Before main runs: every record the journal makes durable, from the first,
// reaches the files through it.
[[maybe_unused]] const bool gJournalSinkFilled = [] {
  journalSink.recordsDurable = resultRecordsDurable;
  journalSink.syncFiles = syncResultFiles;
  journalSink.journalLost = recordUnsyncedLinesAnew;
  journalSink.mendFiles = mendNamedResultFiles;
  journalSink.watchStorage = watchStorageWork;
  journalSink.fileSizeKnown = noteResultFileSize;
  journalSink.overflowLinesMoved = overflowLinesMoved;
  journalSink.overflowLinesBack = overflowLinesBack;
  journalSink.overflowSyncFile = overflowSyncFile;
  journalSink.recordSections = addRestartSections;
  return true;
}();

}  // namespace

namespace resultOutput {

bool syncsOn = true;
int gBlocks = 0;           // device blocks being handed over
uint64_t gUnrecorded = 0;  // pieces no journal record holds yet
bool gRoundUnderWay = false;


int64_t monotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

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

}  // namespace resultOutput

using namespace resultOutput;

namespace {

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
    if (p.create && p.began == 0) p.began = seq;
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
    j.began = p.began;
    j.earlierAs = p.earlierAs;
    j.earlierKeptAs = p.earlierKeptAs;
    out.push_back(std::move(j));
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
  // an entry that no line shows (a record dropped after a cycle jump), or an
  // earlier file was kept under another name than its record gave; a block
  // the device repeats makes none.
  if (pieces.empty() && !journalRingMoved() && !earlierFilesToRecord()) return journalLastSeq();
  watchStorage();
  (void)journalAppend(std::move(pieces));
  return seq;
}

void beginResultBlock() { ++gBlocks; }

void endResultBlock() {
  if (gBlocks > 0) --gBlocks;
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

void noteResultFileSize(const QString& path, int ch, bool clk, int64_t size) {
  if (!validChannel(ch) || path.isEmpty()) return;
  ResultFileState& f = fileFor(ch, clk, path);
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
    f.heldSince = heldRecordOf(f);
    f.carriedIn = f.carriedOut = 0;
    for (ResultPiece& p : f.pieces)
      if (p.record != kOverflowRecord) p.record = 0;
    journalPieces(it.key(), f, f.pieces.begin(), seq, pieces);
  }
  gUnrecorded = 0;
  watchStorage();
  (void)journalStartAnew(std::move(pieces));
}

void setResultSyncs(bool on) {
  syncsOn = on;
  setJournalSyncs(on);
  setOverflowSyncs(on);
}
