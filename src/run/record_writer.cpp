// SvSmplRec and SvSmplRecT: repeats, cycle jumps, limits, step and cycle
// ends, new-cycle files, integration, output and acknowledgement.
//
// Judging a record. A record is a repeat when it equals an entry of the ring
// in every field; two records that print alike are two records. A record is
// judged against the buffer's last record (or title) line: blank lines and
// lines that are no whole record are passed over (that line is kept as the
// lines come, judged_lines.h, so a record looks at no more than the lines
// added since the one before, whatever the lines hold), and a step change
// writes its blank line only when the buffer does not end in one already.
// While a buffer's file is read back at start, the lines it knows are the
// file's end, read with its opening, and the lines added since
// (plat::Memo::endLines): the writer judges by those, a step's results come
// from the scan kept as its lines came (or made of the step's lines among
// them), and its lines land after the file's once it is in.
//
// Lines that wait. While lines of a channel wait for its files (their write
// or sync failed), its block is acknowledged all the same on every model once
// its record is durable (the journal and its overflow keep the waiting
// lines), but for a channel whose run the journal does not keep (no
// identity), whose lines only the device could keep over a restart: then the
// block is left to it (an analyzer's whole block), and the copy's records
// (repeats by then) retry the held lines. A copy of a block whose record has
// not settled adds nothing: no second entry of the blocks whose records have
// not settled (ringUndurable), no second waiter of its numbers.
//
// The acknowledgement. RecordBlockAck, which the link decoders make around
// each block they hand over, ends the block with its journal record
// (recordResultLines; the serial tick's RecordCommitGroup once for all its
// blocks) and puts the acknowledgement numbers (AnlzKpPktNm, KpPktNm) back as
// they were; once that record and every one before it is durable (their lines
// may still be on their way to their files: the journal holds them), on the
// window's thread, the block's numbers stand (each only if nothing else
// changed it meanwhile: a link made anew, another model), and the next answer
// carries them. No answer waits for the disk; the answers in between carry
// the numbers as they stand, so the device sends the block again and the copy
// is a repeat, written once. The acknowledgement of the whole block is
// withheld when any of its records is not written; an instrument's number
// waits only while lines of its own channel's files cannot be kept (the
// overflow's disk full, or a channel the journal does not keep: so one
// instrument's full disk holds no other's), the analyzer's while lines of any
// of its channels cannot, so records of the other channels in it are repeats
// the next time and written once; the ring entries the block added for a
// channel whose lines are now held then count as held (ringToSave). The
// settings file keeps the ring without the records of blocks whose records
// have not settled, nor those whose lines are held: a start that cannot take
// the journal goes on from the files, and the device's resend of those
// records is then written.
//
// Blocks left to the device. A device's block that holds a record of a
// channel its take-up at start leaves its blocks to the device for
// (takeUpHoldsBlocks: its state not given yet, its writer taking up its files
// from the files alone, a buffer being read without its end known, no durable
// journal record able to hold its state yet: the identity a take-up gave it
// not yet in saved settings; the decoder names the block's channels) is left
// to the device as a whole: nothing of it is written or taken into the ring,
// so neither the answer waits for the file nor a crash meanwhile leaves part
// of the block written. A device's record that ends a step whose scan kept as
// the lines came does not hold it (whatever the lines hold: time going back,
// lines the program did not write, a buffer read back without its scan) has
// the scan made of the step's lines on a worker (stepScanAwaited,
// step_results.h) and leaves the rest of its block to the device, and so
// every block of its channel until the scan is in (stepScanUnderWay); one
// whose step's first lines lie before the end its RAW buffer knows while its
// file is read back waits so for the buffer (readBackAwaited); the records
// before it in the block are repeats when it comes again. So does one whose
// judged line nothing kept tells (a buffer replaced otherwise, whose last few
// hundred lines hold none), while the line is found on a worker
// (judgeOnWorker, judgingUnderWay). Nothing of a record's judging goes
// through a buffer's lines, or looks at a result file, on the window's
// thread.
//
// An empty buffer. A RAW or CLK buffer that holds no line (its file could not
// be opened at start, or it was emptied) has its file looked at and opened on
// a worker of the person's files (plat::postFileWork: a share that does not
// answer holds that work alone) and read into it in the background, the block
// left to the device meanwhile; a file found with nothing to read, or whose
// read gave no line, is not looked at again, and the record goes on without
// it (one that has lines it could not read is never created anew).
//
// The program's own records (a PC-run group's), which no device keeps, wait
// for the same work instead (ownRecordsWait), in order, every later record of
// their channel behind them, and go on once it is in (a run's end text waits
// for them; one of a run begun anew meanwhile is not written into its files);
// lines still being read back at start they wait for where they are (a group
// runs only after a Start, which replaces its buffers).
//
// When a channel's RAW path moves to a new cycle's file, the settings are
// saved once the record is handled (writerHooks.pathMoved). Chart requests go
// through writerHooks, which app installs.
#include "run/record_writer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <unistd.h>
#include <utility>

#include "charts/charts_state.h"
#include "comm/link_state.h"
#include "core/channels.h"
#include "core/device_models.h"
#include "core/file_limits.h"
#include "core/format.h"
#include "editor/editor_state.h"
#include "editor/program_state.h"
#include "editor/step_state.h"
#include "form/main_form.h"
#include "form/page_results.h"
#include "lang/msg_table.h"
#include "platform/line_store.h"
#include "platform/number_text.h"
#include "platform/storage_worker.h"
#include "run/journal/block_journal.h"
#include "run/restart/writer_resume.h"
#include "run/result_files.h"
#include "run/result_state.h"
#include "run/results/judged_lines.h"
#include "run/results/raw_lines.h"
#include "run/results/result_headers.h"
#include "run/results/result_output.h"
#include "run/results/saved_cycles.h"
#include "run/results/step_results.h"
#include "run/time_format.h"
#include "run/writer_state.h"

WriterHooks writerHooks;

namespace {


struct Record {
  int ch;
  int32_t cycle;
  int step;  // as received, then limited
  uint8_t rawStep;
  double t, i, u, esr, time;
  uint8_t mode;
  bool five;  // five-value layout
};

// Set when a record of the block being handed over is left to the device:
// the block's acknowledgement is then withdrawn (RecordBlockAck).
bool gBlockHeld = false;
// The channels of the block being handed over whose lines wait for their
// files: their instruments' numbers are withdrawn (the analyzer's stands).
uint16_t gHeldChannels = 0;
// A device's record block is being handed over (a RecordBlockAck lives):
// the device keeps the block until it is acknowledged.
int gDeviceBlocks = 0;
// Blocks are being handed over inside a RecordCommitGroup: their lines go
// into one journal record at its end, and these are their channels.
int gCommitGroups = 0;
uint16_t gGroupChannels = 0;
// The block being handed over is left to the device from here on: a
// channel of it is still being taken up at start (takeUpHoldsBlocks), or a
// record of it waits for lines still being read back.
bool gBlockLeft = false;

// Acknowledges the record's block in the next command frame of its link.
void acknowledgeBlock(const Record& r) {
  AnlzKpPktNm = static_cast<uint16_t>(AnlzRecBlkNm);
  if (r.five && r.ch >= 0 && r.ch < kChannels) KpPktNm[r.ch] = RecBlkNm[r.ch];
}

// Acknowledges a record. While lines of the channel wait for its files
// (their write or sync failed), its block is acknowledged once its journal
// record is durable all the same, on every model: the journal carries the
// waiting lines and the overflow beside it keeps what passes that
// (journal_overflow.h), so no device's memory fills while the journal's
// disk has room (commitBlock: only lines that disk had no room for hold
// their channel). A channel whose run the journal does not keep (no
// identity) leaves its block to the device, as nothing but the device
// could keep its lines over a restart (an analyzer's whole block, which
// holds every channel).
void acknowledge(const Record& r) {
  if (resultLinesHeld(r.ch) && !journalKeeps(r.ch)) {
    gBlockHeld = true;
    gHeldChannels = static_cast<uint16_t>(gHeldChannels | 1u << r.ch);
    return;
  }
  acknowledgeBlock(r);
}

// A buffer's file looked at and found with nothing to read into it (none
// there, or empty) or with lines that could not be read (`there`: it could
// not be opened or read): the buffer goes on without it from then on, and
// no record looks at it again.
struct NothingRead {
  uint64_t generation = 0;
  QString path;
  bool there = false;
};
QHash<const plat::Memo*, NothingRead> gNothingRead;
const NothingRead* nothingRead(const plat::Memo* memo, const QString& path) {
  const auto it = gNothingRead.constFind(memo);
  return it != gNothingRead.constEnd() && it->generation == resultGeneration && it->path == path ? &*it : nullptr;
}

// A buffer's file being looked at and opened on a worker.
struct Opening {
  uint64_t generation = 0;
  QString path;
};
QHash<const plat::Memo*, Opening> gOpening;
bool opening(const plat::Memo* memo, const QString& path) {
  const auto it = gOpening.constFind(memo);
  return it != gOpening.constEnd() && it->generation == resultGeneration && it->path == path;
}

plat::Memo* bufferOf(int ch, bool clk) { return clk ? MF->Results.MemoCk[ch] : MF->Results.MemoRw[ch]; }
const QString& pathOf(int ch, bool clk) { return clk ? CkFlPth[ch] : RwFlPth[ch]; }
bool buffersOpening(int ch) { return MF && (opening(bufferOf(ch, false), RwFlPth[ch]) || opening(bufferOf(ch, true), CkFlPth[ch])); }

// The buffer holds no line, none is being read into it, and its file has
// not been looked at for it yet (the start-up's read-back could not open
// it, or it was emptied): the file may have lines it lacks.
bool mayLackItsFile(const plat::Memo* memo, const QString& path) {
  return !memo->isLoading() && memo->lineCount() == 0 && !path.isEmpty() && !nothingRead(memo, path);
}

// A buffer that holds nothing of a file that has lines it could not read:
// a record of the cycle the file's name gives goes on as after a title
// line (the file is never created anew).
bool unreadFile(const plat::Memo* memo, const QString& path) {
  const NothingRead* n = memo->isLoading() || memo->lineCount() > 0 ? nullptr : nothingRead(memo, path);
  return n && n->there;
}

void writeWaitingRecords(int ch);

// The channel's RAW or CLK buffer waits for its file: the file is being
// looked at and opened on a worker (a share that does not answer holds that
// work alone, never the window's thread), or read into the buffer without
// its end known. A buffer that may lack its file has that work begun here.
// Once the work or the read ends, the program's own records that wait go on.
bool waitsForItsFile(int ch, bool clk) {
  plat::Memo* memo = bufferOf(ch, clk);
  const QString& path = pathOf(ch, clk);
  if (memo->isLoading()) return !memo->endKnown();
  if (opening(memo, path)) return true;
  if (!mayLackItsFile(memo, path)) return false;
  struct Opened {
    bool there = false;
    bool opened = false;
    plat::LineFile file;
  };
  auto opened = std::make_shared<Opened>();
  const qint64 maxBytes = clk ? kClkFileMaxBytes : kRawFileMaxBytes;
  gOpening[memo] = {resultGeneration, path};
  plat::postFileWork(
      path,
      [opened, path, maxBytes] {
        const QFileInfo file(path);
        opened->there = file.isFile() && file.size() > 0;
        if (opened->there) opened->opened = plat::openLineFile(path, maxBytes, opened->file);
      },
      [ch, clk, opened, path, generation = resultGeneration] {
        const auto drop = [&opened] {
          if (opened->opened) ::close(opened->file.fd);
        };
        if (generation != resultGeneration || !MF) return drop();
        plat::Memo* memo = bufferOf(ch, clk);
        if (!opening(memo, path)) return drop();
        gOpening.remove(memo);
        // Lines came into the buffer meanwhile, or the channel moved to
        // other files: this file is not the buffer's to take any more.
        if (pathOf(ch, clk) != path || memo->isLoading() || memo->lineCount() > 0) {
          drop();
        } else if (!opened->opened) {
          gNothingRead[memo] = {generation, path, opened->there};
        } else {
          memo->loadFromOpened(opened->file, [ch, memo, path, generation](bool read) {
            if (!read || memo->lineCount() == 0) gNothingRead[memo] = {generation, path, true};
            writeWaitingRecords(ch);
          });
          return;
        }
        writeWaitingRecords(ch);
      });
  return opening(memo, path) || waitsForItsFile(ch, clk);
}

// The line a record is judged against: the buffer's last record or title
// line, among the lines it knows (while its file is read back, the file's
// end and the lines added since), kept as the lines come (judged_lines.h).
using Judged = JudgedLine;

bool endsInBlankLine(const plat::Memo* memo) {
  const plat::Lines lines = memo->endLines();
  return !lines.isEmpty() && lines.back().isEmpty();
}

void writeRawFileLine(int ch, const QString& line) { writeResultLine(ch, ResultFile::Raw, RwFlPth[ch], line); }

// A new saved cycle of the channel's run begun: the highest cycle the run
// began a file for (the one it writes now counting) goes up to it, as every
// journal record keeps it.
void noteCycleBegun(int ch, int32_t cycle) {
  RawCyclesBegun& begun = rawCyclesBegun[ch];
  if (begun.runId != RunId[ch]) begun = RawCyclesBegun{RunId[ch], 0};
  int32_t highest = begun.highest;
  if (const std::optional<int32_t> now = cycleOfRawPath(RwFlPth[ch])) highest = std::max(highest, *now);
  begun.highest = std::max(highest, cycle);
}

// The cycle sums of a new cycle, and the analysis chart's delayed rebuild.
void newCycleSums(int ch) {
  clearCycleSums(ch);
  if (writerHooks.clkChartDelay) writerHooks.clkChartDelay(1000);
}

// A record equal in every field to an entry of the ring.
bool inRing(const Record& r) {
  for (const KpBfEntry& e : KpBf[r.ch]) {
    if (e.KpBfClk == r.cycle && e.KpBfStp == r.rawStep && e.KpBfMd == r.mode && e.KpBfTm == r.time &&
        e.KpBfESR == r.esr && e.KpBfU == r.u && e.KpBfI == r.i && (!r.five || e.KpBfT == r.t))
      return true;
  }
  return false;
}

// Stores the record at the ring's write position; the entry's index.
int32_t enterRing(const Record& r) {
  int32_t& wr = KpBfWr[r.ch];
  if (wr < 0 || wr >= kKpBfSize) wr = 0;
  const int32_t entry = wr;
  KpBfEntry& e = KpBf[r.ch][wr];
  e = KpBfEntry{r.cycle, r.rawStep, r.mode, r.time, r.esr, r.u, r.i, r.five ? r.t : e.KpBfT};
  wr = (wr + 1) % kKpBfSize;
  ++KpBfAdded[r.ch];
  return entry;
}

// The ring entry of a record whose lines, or lines before them, are not all
// on disk: it and the entries after it are not saved as records seen
// (ringToSave) while lines are held.
void noteHeldRecord(int ch, int32_t entry, int32_t lastCycleBefore) {
  KpBfHold& h = ringHeld[ch];
  if (!resultLinesHeld(ch))
    h = KpBfHold{};
  else if (h.first < 0)
    h = KpBfHold{entry, 1, lastCycleBefore};
  else if (h.count < kKpBfSize)
    ++h.count;
}

// 5. Limits: false for a record that writes nothing.
bool limit(Record& r) {
  if (r.cycle < 0) return false;
  if (r.cycle > kRwMaxCycle) r.cycle = kRwMaxCycle;
  if (r.step > kRwMaxStep) r.step = kRwMaxStep;
  return true;
}

// What a record changes, judged against the RAW buffer's last record (or
// title) line.
struct Change {
  QString head;
  Judged judged;
  bool title = false, stpEnd = false, clkNew = false, clkEnd = false;
  // The step's and cycle's results are made of the ending step's lines.
  bool results = false;
};

// 6. The line head. 7. Change flags from the buffer's last record (or
// title) line. A RAW file that could not be read back is never created
// anew: a record of the cycle its name gives goes on in it as after a title
// line.
Change changeOf(const Record& r) {
  const int ch = r.ch;
  plat::Memo* memo = MF->Results.MemoRw[ch];
  Change c;
  c.head = RwRecordHead(ch, r.five, r.cycle, r.step, r.mode, r.time, r.u, r.i, r.t, r.esr);
  const bool unread = unreadFile(memo, RwFlPth[ch]);
  c.judged = judgedLine(ch);
  const QString& last = c.judged.text;
  const QStringView pathNumber = QStringView(RwFlPth[ch]).chopped(std::min<qsizetype>(4, RwFlPth[ch].size())).right(8);
  c.title = RwIsTitleLine(last) || (unread && pathNumber == PadLZr(plat::intToStr(r.cycle), 8));
  const bool otherCycle = RwFldCycle(last) != RwFldCycle(c.head);
  c.stpEnd = !c.title && (otherCycle || RwFldStep(last) != RwFldStep(c.head));
  c.clkNew = (!c.title && otherCycle) || (r.cycle == 0 && pathNumber != u"00000000");
  c.clkEnd = !c.title && (otherCycle || RwFldMnemonic(c.head) == u"END");
  // A buffer without the ending step's lines (emptied, or not reloaded
  // after a restart) has nothing to analyse.
  c.results = (c.stpEnd || c.clkEnd) && ChResF[ch] && !last.isEmpty();
  return c;
}

// The program's own record needs lines of its channel's RAW buffer that are
// still being read back at start: the buffer knows no line to judge it by,
// or its step's results are due and the step began before the lines it
// knows. It waits for them (no device keeps it meanwhile).
bool waitsForReadBack(Record r) {
  const plat::Memo* memo = MF->Results.MemoRw[r.ch];
  if (!memo->isLoading()) return false;
  if (!memo->endKnown()) return true;
  if (!limit(r)) return false;
  const Change c = changeOf(r);
  return c.judged.row < 0 || (c.results && !stepLinesKnown(r.ch, c.judged.row, c.judged.text));
}

// A device's record that needs what its RAW buffer does not give at once:
// lines still being read back at start (the buffer knows no line to judge
// it by: readBackAwaited, every block of the channel left to the device
// until the buffer is in), the line it is judged against where nothing
// kept as the lines came tells it (found on a worker meanwhile,
// judgingUnderWay), a buffer's file that is looked at and opened on a
// worker, or the scan of the step it ends, when the scan kept as the lines
// came does not hold that step (made on a worker meanwhile,
// stepScanAwaited). Nothing here goes through the buffer's lines, or looks
// at a file, on this thread.
bool deviceRecordWaits(Record r) {
  const int ch = r.ch;
  const plat::Memo* memo = MF->Results.MemoRw[ch];
  if (waitsForItsFile(ch, false)) {
    if (memo->isLoading()) readBackAwaited[ch] = 1;
    return true;
  }
  if (!limit(r)) return false;
  const Change c = changeOf(r);
  if (!c.judged.known) {
    judgeOnWorker(ch, {});
    return true;
  }
  if (memo->isLoading() && c.judged.row < 0) {
    readBackAwaited[ch] = 1;
    return true;
  }
  return c.results && (waitsForItsFile(ch, true) || stepScanAwaited(ch, c.judged.row, c.judged.text, r.five));
}

// The same for the program's own record (a PC-run group's), which no device
// keeps: it waits, with every later one of its channel, for that work on a
// worker, and goes on once it is in (writeWaitingRecords). Lines still
// being read back at start are waited for here (a group runs only after a
// Start, which replaces its buffers).
bool ownRecordWaits(Record r) {
  const int ch = r.ch;
  const auto goOn = [ch] { writeWaitingRecords(ch); };
  if (waitsForReadBack(r)) (void)MF->Results.MemoRw[ch]->lineCount();
  if (waitsForItsFile(ch, false)) return true;
  if (!limit(r)) return false;
  const Change c = changeOf(r);
  if (!c.judged.known) {
    judgeOnWorker(ch, goOn);
    return true;
  }
  return c.results && (waitsForItsFile(ch, true) || stepScanAwaited(ch, c.judged.row, c.judged.text, r.five, goOn));
}

// Steps 5 to 17 of a record taken into the ring.
void writeRecord(Record r) {
  const int ch = r.ch;
  plat::Memo* memo = MF->Results.MemoRw[ch];
  RsltPrmRec& p = RsltPrm;
  if (!limit(r)) return;
  const double current = r.five ? RwCurrentB(ch, r.step, r.i) : RwCurrentA(ch, r.step, r.i);
  const Change c = changeOf(r);
  const QString& head = c.head;
  const Judged& judged = c.judged;
  const QString& last = judged.text;
  const bool title = c.title, stpEnd = c.stpEnd, clkNew = c.clkNew, clkEnd = c.clkEnd;

  // 8, 9. Step and cycle results.
  if (c.results) {
    const QString stepLine = stepResults(ch, r.five, judged.row, last, r.step, r.mode);
    if (clkEnd) cycleResults(ch, r.five, stepLine, last);
  }
  // 10 to 12. A new cycle: sums, saved or not, buffers and file. The
  // cycle's lines go to the previous cycle's buffer (a file still being
  // read back goes on being read there).
  if (clkNew) {
    newCycleSums(ch);
    RwSvOn[ch] = IsClkSvd(r.cycle, ChClkSt[ch], SaveEachN(ChHdClk[ch]), ChRSvLg[ch] != 0)
                     ? 1
                     : 0;
    MF->Results.MemoRw[ch + 20]->takeLinesOf(*memo);
    if (RwSvOn[ch] == 1) {
      noteCycleBegun(ch, r.cycle);
      setRawCycle(ch, r.cycle);
      // A file at its path that holds lines (of this run, its cycle come
      // again; or of another test, whatever the cycle) is kept beside the
      // new one, never emptied.
      keepEarlierResultFile(ch, RwFlPth[ch]);
    }
    if (r.five)
      OpnRwFlT(static_cast<uint8_t>(ch));
    else
      OpnRwFl(static_cast<uint8_t>(ch));
    // The settings name the file the run goes on in (each journal record
    // does, with its cycle).
    if (RwSvOn[ch] == 1 && writerHooks.pathMoved) writerHooks.pathMoved();
  }
  // 13. A blank line between the steps of a cycle (one: a restart may find
  // the buffer ending in it already).
  if (stpEnd && !clkNew && !endsInBlankLine(memo)) {
    memo->addLine(QString());
    if (RwSvOn[ch] == 1) writeRawFileLine(ch, QString());
  }
  // 14. A new step integrates from its start.
  if (stpEnd) p.QAcc[ch] = p.EAcc[ch] = p.PrvT[ch] = 0.0;
  // 15. Trapezoid integration against the previous record of the step; the
  // first record of a step (or after the header) at its own values.
  const QString before = stpEnd || clkNew ? QString() : last;
  const double uPrev = RwNumOr(RwFldU(before), r.u);
  const double iPrev = RwNumOr(RwFldI(before, r.five), current);
  const double dt = r.time - p.PrvT[ch];
  const double dq = dt / 3600.0 * (current + iPrev) / 2.0;
  const double de = dt / 3600.0 * (r.u * current + uPrev * iPrev) / 2.0;
  p.QAcc[ch] += dq;
  p.EAcc[ch] += de;
  (dq >= 0 ? p.QChg : p.QDch)[ch] += dq;
  (de >= 0 ? p.EChg : p.EDch)[ch] += de;
  // 16. The whole line.
  const QString line = head + (r.five ? RwLnTailB(p.QAcc[ch], p.EAcc[ch]) : RwLnTailA(p.QAcc[ch], p.EAcc[ch]));
  takeRawLine(ch, memo->endLines().size(), line, stpEnd || title, r.five);
  memo->addLine(line);
  if (RwSvOn[ch] == 1) writeRawFileLine(ch, line);
  // 17. Tail.
  p.PrvT[ch] = r.time;
  ChrtRwSt.Clk[ch] = r.cycle;
  ChrtRwSt.Clk[ch + 20] = r.cycle - 1;
  acknowledge(r);
  if (writerHooks.rawChartRedraw) writerHooks.rawChartRedraw();
}

// Steps 1 to 4 of a record: what it owes the ring. False for the program's
// own record that waits for work on a worker (ownRecordWaits), nothing of it
// done yet.
bool store(const Record& r) {
  const int ch = r.ch;

  // Lines still held for the channel's files are tried again first, so a
  // device that repeats a block gets it acknowledged once they are written.
  if (resultLinesHeld(ch)) writeHeldLines(ch);
  // 1, 2. No RAW path (nothing to write), or a repeat: acknowledged, nothing
  // stored.
  if (RwFlPth[ch].isEmpty()) {
    acknowledgeBlock(r);
    return true;
  }
  // A block of a device that holds a record of a channel still being taken
  // up at start is left to the device as a whole, unacknowledged, nothing
  // of it written or taken into the ring, so its answer waits for no file;
  // the device sends it again. The records the program makes itself wait
  // for the lines.
  if (gBlockLeft || (gDeviceBlocks > 0 && takeUpHoldsBlocks(ch))) {
    gBlockHeld = true;
    // The device sends the block again: what its later records need (a
    // step's scan, a file read) is asked for now, so the copy that comes
    // once it is all in is taken whole.
    if (gDeviceBlocks > 0 && !takeUpHoldsBlocks(ch) && !stepScanUnderWay[ch] && !inRing(r)) (void)deviceRecordWaits(r);
    return true;
  }
  // The records the program makes itself wait for the lines: a writer that
  // has yet to take up its files after a start does so now.
  if (writerResume[ch]) resumeWriter(ch);
  if (inRing(r)) {
    acknowledge(r);
    return true;
  }
  // 4. The first record after a cycle jump is lost, unacknowledged.
  const int32_t previous = KpBfLstClk[ch];
  const bool written = std::llabs(static_cast<int64_t>(r.cycle) - previous) <= 1 || previous == 0;
  // A device's record that needs lines its RAW buffer is still reading back,
  // or work on a worker (its step's scan, the line it is judged against, a
  // buffer's file), leaves the rest of its block to the device (the records
  // before it are repeats when the block comes again) until they are in;
  // the program's own waits for them.
  if (written && gDeviceBlocks > 0 && deviceRecordWaits(r)) {
    gBlockLeft = true;
    gBlockHeld = true;
    return true;
  }
  if (written && gDeviceBlocks == 0 && ownRecordWaits(r)) return false;
  // 3. Into the ring.
  const int32_t entry = enterRing(r);
  KpBfLstClk[ch] = r.cycle;
  if (written) writeRecord(r);
  noteHeldRecord(ch, entry, previous);
  return true;
}

// The program's own records of a channel that wait, in order, for work on a
// worker that the first of them needs (ownRecordWaits): every later one of
// the channel waits behind it, so its lines go out in order. Each belongs to
// the channel's run as it was when it came; a run begun anew meanwhile (a
// Start) is not its to write into.
struct OwnRecord {
  Record record;
  uint64_t runId = 0;
};
struct OwnWaiting {
  uint64_t generation = 0;
  std::deque<OwnRecord> records;
  bool writing = false;  // they are being written (writeWaitingRecords)
  bool again = false;    // work they waited for ended meanwhile
  bool retry = false;    // a look is due from the event loop
};
PerChannel<OwnWaiting> gOwnWaiting;

OwnWaiting& ownWaiting(int ch) {
  OwnWaiting& w = gOwnWaiting[ch];
  if (w.generation != resultGeneration) {
    w = OwnWaiting{};
    w.generation = resultGeneration;
  }
  return w;
}

// Looked at again from the event loop a little later while records wait,
// whatever their work was (a buffer read in by a timer of its own, a
// read-back at start): none waits on after its work has ended.
void lookAgainSoon(int ch) {
  OwnWaiting& w = ownWaiting(ch);
  QCoreApplication* app = QCoreApplication::instance();
  if (w.retry || !app) return;
  w.retry = true;
  QTimer::singleShot(50, app, [ch, generation = resultGeneration] {
    if (generation != resultGeneration) return;
    ownWaiting(ch).retry = false;
    writeWaitingRecords(ch);
  });
}

// The program's own records that wait go on, in order, as far as their work
// is in.
void writeWaitingRecords(int ch) {
  OwnWaiting& w = ownWaiting(ch);
  if (w.records.empty()) return;
  // Work that ended while a device's block is handed over (its end run at
  // once, as tests run the storage's work) is taken after it.
  if (w.writing || gDeviceBlocks > 0 || !MF) {
    w.again = true;
    lookAgainSoon(ch);
    return;
  }
  w.writing = true;
  // Work that ended within (as tests run the storage's work) is taken at
  // once, a few times at most: else from the event loop.
  for (int round = 0; round < 4; ++round) {
    w.again = false;
    while (!w.records.empty()) {
      if (w.records.front().runId != RunId[ch]) {
        w.records.pop_front();
        continue;
      }
      if (!store(w.records.front().record)) break;
      w.records.pop_front();
    }
    if (!w.again || w.records.empty()) break;
  }
  w.writing = false;
  if (!w.records.empty()) lookAgainSoon(ch);
}

// An acknowledgement number (an instrument's channel, or the analyzer's)
// that stands once the record is durable: one waiter of each number, record
// and value, however many copies of the block come while it waits.
// `number` is an instrument's index or kAnalyzerInHand, the device whose
// block in hand (`inHand`, comm/link_state.h) the number stands for: a copy
// taken on a link made anew waits on its own, whatever waits from before.
void afterAcknowledged(uint64_t record, uint16_t channels, int number, uint16_t was, uint16_t now, uint64_t inHand,
                       std::function<void()> stand) {
  const uint64_t tag = 1ull << 63 | (inHand & 0x7FFFFFF) << 36 | static_cast<uint64_t>(number) << 32 |
                       static_cast<uint64_t>(was) << 16 | now;
  if (std::any_of(resultWaiters.begin(), resultWaiters.end(),
                  [&](const ResultWaiter& w) { return w.tag == tag && w.record == record && w.channels == channels; }))
    return;
  afterResultRecords(ResultWait::Carried, record, std::move(stand), {}, channels, tag);
}

// The end of a block handed over alone, or of a group of blocks: what it
// wrote goes into a journal record, and the acknowledgement numbers go back
// to what they were before, to take what the block(s) made of them once
// that record (and every one before it) is durable (on the window's thread,
// from the end of that work): the journal holds the lines on their way to
// their files, so neither their writes nor a file's sync hold the
// acknowledgement. A number changed meanwhile by anything else (a link made
// anew, another model) is left as it is. Lines that wait for their files
// (writes or syncs that fail) hold a number only while they cannot be kept
// (the overflow's disk full, or a channel the journal does not keep). The
// settings file keeps the ring without the entries the block(s) added until
// their lines are written to their files (a start that cannot take the
// journal goes on from the files alone); should a line not be written, the
// entries added for a channel whose lines are now held count as held
// (ringToSave).
void commitBlock(const RecordBlockAck::Before& before, uint16_t channels) {
  const uint16_t anlz = AnlzKpPktNm;
  const PerChannel<uint16_t> kp = KpPktNm;
  before.restoreAcknowledgements();
  const uint64_t record = recordResultLines();
  // A copy of a block the device sends again while the record before waits
  // adds nothing: its acknowledgement is the one that already waits for
  // that record, and the ring kept nothing new. However long a wait is,
  // the state stays as it was at its first copy.
  const auto pending = std::find_if(ringUndurable.begin(), ringUndurable.end(),
                                    [record](const KpBfPending& p) { return p.record == record; });
  const bool known = pending != ringUndurable.end();
  if (known)
    pending->channels = static_cast<uint16_t>(pending->channels | channels);
  else
    ringUndurable.push_back(KpBfPending{record, channels, before.ringWr, before.ringLastCycle});
  // Each number waits for its channels' lines alone: another instrument's
  // full disk holds nothing of this one's, also when a serial tick commits
  // the blocks of several instruments together; the analyzer's number
  // stands for all the block's channels. Lines waiting for their files
  // hold neither while the journal and its overflow keep them.
  // Each stands only for the block it was taken from, while that block is
  // still its device's block in hand: on a link made anew, or once the
  // device sends that number holding other records, the answers would drop
  // records the block never gave or whose record is not durable yet.
  const uint64_t anlzInHand = before.inHand[kAnalyzerInHand];
  if (anlz != before.anlz)
    afterAcknowledged(record, channels, kAnalyzerInHand, before.anlz, anlz, anlzInHand, [was = before.anlz, anlz, anlzInHand] {
      if (AnlzKpPktNm == was && blockInHand[kAnalyzerInHand] == anlzInHand) AnlzKpPktNm = anlz;
    });
  for (int ch = 0; ch < kChannels; ++ch) {
    if (kp[ch] == before.kp[ch]) continue;
    const uint64_t inHand = before.inHand[ch];
    afterAcknowledged(record, static_cast<uint16_t>(1u << ch), ch, before.kp[ch], kp[ch], inHand,
                      [ch, was = before.kp[ch], now = kp[ch], inHand] {
                        if (KpPktNm[ch] == was && blockInHand[ch] == inHand) KpPktNm[ch] = now;
                      });
  }
  if (known) return;
  const auto written = [record] {
    std::erase_if(ringUndurable, [record](const KpBfPending& p) { return p.record == record; });
  };
  afterResultRecords(
      ResultWait::Written, record, written,
      [before, written] {
        before.holdRingSince();
        written();
      },
      channels);
}

void handle(const Record& r) {
  if (r.ch >= kChannels || !MF) {
    // A channel the device cannot have: dropped; the analyzer's block is
    // still acknowledged so the device does not send it without end.
    AnlzKpPktNm = static_cast<uint16_t>(AnlzRecBlkNm);
    return;
  }
  if (gDeviceBlocks > 0) {
    (void)store(r);
    return;
  }
  ownWaiting(r.ch).records.push_back({r, RunId[r.ch]});
  writeWaitingRecords(r.ch);
}

}  // namespace

namespace {

// The state the settings gave a writer that took up its files from the
// files alone, while no durable journal record keeps what it brought up.
bool savesStateBeforeTakeUp(int ch) {
  WriterBeforeTakeUp& before = writerBeforeTakeUp[ch];
  if (before.held && journalHoldsState(ch)) before = WriterBeforeTakeUp{};
  return before.held;
}

}  // namespace

bool ownRecordsWait(int ch) {
  return ch >= 0 && ch < kChannels && gOwnWaiting[ch].generation == resultGeneration && !gOwnWaiting[ch].records.empty();
}

RsltPrmRec prmToSave() {
  RsltPrmRec p = RsltPrm;
  for (int ch = 0; ch < kChannels; ++ch)
    if (savesStateBeforeTakeUp(ch)) CopyWriterChannel(p, RsltPrmBeforeTakeUp, ch);
  return p;
}

KpBfSaved ringToSave(int ch) {
  KpBfSaved s;
  if (ch < 0 || ch >= kChannels) return s;
  if (savesStateBeforeTakeUp(ch)) {
    s.entries = writerBeforeTakeUp[ch].ring;
    s.wr = writerBeforeTakeUp[ch].wr;
    s.lastCycle = writerBeforeTakeUp[ch].lastCycle;
    return s;
  }
  s.entries = KpBf[ch];
  s.wr = KpBfWr[ch];
  s.lastCycle = KpBfLstClk[ch];
  // The entries left out: those since the first record whose lines are
  // held, or since the oldest block whose lines are not known durable,
  // whichever began first (both run to the write position).
  KpBfHold out;
  const KpBfHold& h = ringHeld[ch];
  if (h.first >= 0 && h.first < kKpBfSize && resultLinesHeld(ch)) out = h;
  for (const KpBfPending& p : ringUndurable) {
    if ((p.channels >> ch & 1) == 0) continue;
    const int32_t from = p.wr[ch];
    const int32_t added = (KpBfWr[ch] - from + kKpBfSize) % kKpBfSize;
    if (from >= 0 && from < kKpBfSize && added > out.count) out = KpBfHold{from, added, p.lastCycle[ch]};
    break;
  }
  if (out.first < 0) return s;
  for (int k = 0; k < out.count; ++k) s.entries[static_cast<size_t>((out.first + k) % kKpBfSize)] = KpBfEntry{};
  s.wr = out.first;
  s.lastCycle = out.lastCycle;
  return s;
}

RecordBlockAck::Before::Before()
    : anlz(AnlzKpPktNm), inHand(blockInHand), kp(KpPktNm), ringWr(KpBfWr), ringLastCycle(KpBfLstClk) {}

void RecordBlockAck::Before::holdRingSince() const {
  for (int ch = 0; ch < kChannels; ++ch) {
    KpBfHold& h = ringHeld[ch];
    const int32_t from = ringWr[ch];
    const int32_t added = (KpBfWr[ch] - from + kKpBfSize) % kKpBfSize;
    // A hold that a later block's failure began is moved back to this one.
    if ((h.first < 0 || added > h.count) && resultLinesHeld(ch) && from >= 0 && from < kKpBfSize && added > 0)
      h = KpBfHold{from, added, ringLastCycle[ch]};
  }
}

void RecordBlockAck::Before::restoreAcknowledgements() const {
  AnlzKpPktNm = anlz;
  KpPktNm = kp;
}

RecordBlockAck::RecordBlockAck(uint16_t channels) : channels_(channels) {
  gBlockHeld = false;
  gBlockLeft = false;
  gHeldChannels = 0;
  // A channel of the block that has yet to take up its files after a start
  // from the files alone has its lines gone through on a worker once its
  // buffers are in; while its take-up holds its blocks, the block is left
  // to the device.
  for (int ch = 0; ch < kChannels; ++ch) {
    if ((channels >> ch & 1) == 0 || RwFlPth[ch].isEmpty()) continue;
    if (resultTakeUp[ch] == 0 && writerResume[ch] == 1) (void)resumeWriters();
    if (readBackAwaited[ch] && MF && !MF->Results.MemoRw[ch]->isLoading()) readBackAwaited[ch] = 0;
    if (takeUpHoldsBlocks(ch) || stepScanUnderWay[ch] || judgingUnderWay[ch] || buffersOpening(ch)) gBlockLeft = true;
  }
  ++gDeviceBlocks;
  beginResultBlock();
}

RecordBlockAck::~RecordBlockAck() {
  --gDeviceBlocks;
  endResultBlock();
  if (gBlockHeld) before_.restoreAcknowledgements();
  for (int ch = 0; ch < kChannels; ++ch)
    if (gHeldChannels >> ch & 1) KpPktNm[ch] = before_.kp[ch];
  if (gCommitGroups == 0)
    commitBlock(before_, channels_);
  else
    gGroupChannels |= channels_;
  gBlockHeld = false;
  gBlockLeft = false;
  gHeldChannels = 0;
}

RecordCommitGroup::RecordCommitGroup() {
  ++gCommitGroups;
  beginResultBlock();
}

RecordCommitGroup::~RecordCommitGroup() {
  endResultBlock();
  if (--gCommitGroups == 0) commitBlock(before_, std::exchange(gGroupChannels, 0));
}

void SvSmplRec(uint8_t ch, int32_t cycle, uint8_t step, double i, double u, double esr, double time, uint8_t mode) {
  handle({ch, cycle, step, step, 0.0, i, u, esr, time, mode, false});
}

void SvSmplRecT(uint8_t ch, int32_t cycle, uint8_t step, double t, double i, double u, double esr, double time,
                uint8_t mode) {
  handle({ch, cycle, step, step, t, i, u, esr, time, mode, true});
}
