// A writer's take-up of its files from the files alone: the lines after the
// last record the settings knew gone through on the channel's lines worker,
// as their records went, from the files' ends or the whole buffers, and
// the state it reaches taken back whole on the window's thread
// (resumeWriters, resumeWriter); a run without an identity given one.
//
// Where the journal cannot give a channel (block_journal.h), the files are
// the truth, made durable first (a kill before the start may have left their
// last lines in memory only, and the journal's records go on from where they
// end): the file the settings name; a tail of a RAW or CLK file that is no
// whole line (no line end, NUL bytes, a torn or garbled line) is cut back,
// with the blank lines at the end; a RAW record that lacks only its line end
// gets one, and no line the writer leaves is removed; and before the
// channel's next record the lines the loaded settings do not know (from the
// newest line whose head a record of the settings' ring gives) go through the
// writer's state as their records did.
//
// That runs on a worker, never on the window's thread (resumeWriters: the
// take-up hands the channels over once their buffers' read-back has begun,
// app once a buffer's read ends, and a device's block of it does; the workers
// are the channels' lines workers, dlv-lines, half the processors, at the
// program's priority, as the journal's writer, since the channel's blocks
// wait for them). It goes through the files' ends the take-up read while the
// rest is read back (plat::Memo::sharedEndLines) where they hold what it
// needs: the last record the settings knew (they are saved every minute),
// every step that ends after it beginning among them, and, when the settings
// know no record of the cycle, the end of the cycle before among the CLK
// file's last 256 lines; the scan of the step the RAW file ends in is then
// the read-back's (readBackRawBuffer), and a step that ends before the file
// is in waits for it (readBackAwaited). Else, and when the file came in while
// it went through its end, it goes through the whole buffers once they are in
// (an end that holds every line of its file, a file no longer than the end
// read, counts as whole, BufferFile::endHoldsAll).
//
// The buffers' lines shared with their memos (plat::Memo::sharedLines, read
// through plat::LineRows; nothing is added to them meanwhile) and a copy of
// the writer's state and settings go there, and the state it reaches comes
// back whole to the window's thread (takeResume), so none is ever half
// brought up: a settings save meanwhile keeps the state the settings gave
// (WriterBeforeTakeUp) and waits for nothing; a device's block holding a
// record of a channel not done yet is left to the device; the program's own
// records go through it at once on the calling thread (resumeWriter).
//
// What it brings up: the running Q and E of the step from the last line's own
// columns, its time, the cycle sums (each step's share by the lines' Q and E
// or by their voltages and currents, whichever the columns' digits bound
// nearer), step results (not written: the CLK file has them) and the scan of
// the step the file ends in (kept as the lines went when they began with the
// step, else made of the step's lines there). When the settings know no
// record of the buffer's cycle, the cycle's lines are all there is, and it
// goes on from the end of the cycle before as the CLK file gives it. Without
// the journal a device's resend of the block in flight at the crash is
// written again (its records are not in the settings' ring): a record is
// never dropped for looking like one the file holds.
#include <QCoreApplication>
#include <QSet>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>

#include "core/channels.h"
#include "core/device_models.h"
#include "editor/program_state.h"
#include "form/main_form.h"
#include "form/page_results.h"
#include "platform/line_store.h"
#include "platform/number_text.h"
#include "platform/storage_worker.h"
#include "run/journal/block_journal.h"
#include "run/pc_run_state.h"
#include "run/restart/take_up_parts.h"
#include "run/restart/writer_resume.h"
#include "run/result_state.h"
#include "run/results/raw_lines.h"
#include "run/results/step_results.h"
#include "run/time_format.h"
#include "run/writer_state.h"

using namespace restart;

namespace {

constexpr int kAnchorReach = 200000;  // lines searched back for the last record the settings knew

// --- The writer's state from the lines of its buffer ---

bool zeroEntry(const KpBfEntry& e) {
  return e.KpBfClk == 0 && e.KpBfStp == 0 && e.KpBfMd == 0 && e.KpBfTm == 0.0 && e.KpBfESR == 0.0 && e.KpBfU == 0.0 &&
         e.KpBfI == 0.0;
}

QString headOfEntry(int ch, bool five, const KpBfEntry& e) {
  return RwRecordHead(ch, five, std::min(e.KpBfClk, kRwMaxCycle), std::min<int>(e.KpBfStp, kRwMaxStep), e.KpBfMd, e.KpBfTm,
                      e.KpBfU, e.KpBfI, e.KpBfT, e.KpBfESR);
}

int stepOf(QStringView line) { return std::min(plat::parseInt(RwFldStep(line)).value_or(1) - 1, kRwMaxStep); }

uint8_t modeOf(QStringView line, bool five, bool pcRun) { return ModeOfMnemonic(RwFldMnemonic(line), five, pcRun); }

// A channel's take-up of its files from the files alone, gone through on a
// worker: what it goes from, taken on the window's thread once its buffers
// are in (their lines shared with their memos: nothing is added to them
// meanwhile, the channel's blocks are left to the device), and what it
// found, taken back there.
struct ResumeWork {
  StepSettings step;
  bool results = false;   // the channel's task makes step results (ChResF)
  bool pcRun = false;     // the PC runs the channel's group
  QSet<QString> heads;    // the heads the ring's records give
  int32_t lastCycle = 0;  // the ring's last cycle (KpBfLstClk): the file's once gone through
  RsltPrmRec prm;         // the running results: the channel's place
  std::shared_ptr<const plat::LineStore> raw, clk;
  // `raw` (`clk`) is the end of the RAW (CLK) file being read back: its
  // first line is not the file's first, and none is added meanwhile (the
  // channel's blocks are left to the device); `rawReplaced` is the RAW
  // memo's replacements then. What needs a line before such an end is not
  // done (`wantsWhole`): the take-up then waits for the whole buffers.
  bool rawEnd = false, clkEnd = false;
  uint64_t rawReplaced = 0;
  bool wantsWhole = false;
  uint64_t round = 0;
  // The lines after the last record the settings knew were gone through:
  // `prm` and `lastCycle` are the writer's now.
  bool replayed = false;
  RawStepScan scan;  // the scan of the step the buffer ends in
};

// The end of the cycle before the one the buffer holds, as the CLK buffer
// keeps it (the writer's resume found no record the settings knew in this
// cycle): the voltage and current the step results of the cycle's first
// step go on from, and the ESR codes of that last step. Without an earlier
// cycle the run began with this one, and its first step goes on from what
// the start left.
void previousCycleEnd(ResumeWork& w, int32_t cycle, const QString& first) {
  const int ch = w.step.ch;
  const bool five = w.step.five;
  RsltPrmRec& p = w.prm;
  clearCycleSums(p, ch);
  const plat::LineStore none;
  const plat::LineRows ck(w.clk ? *w.clk : none);
  for (int row = ck.size() - 1; row >= 0 && row >= ck.size() - 256; --row) {
    const QString text = ck[row];
    const auto c = plat::parseInt(RwFldCycle(text));
    if (!c || *c >= cycle) continue;
    p.RsltUEnd[ch] = RwNumOr(RwFldU(text), p.RsltUEnd[ch]);
    p.RsltIEnd[ch] = RwNumOr(RwFldI(text, five), p.RsltIEnd[ch]);
    QString stepLine = text;
    if (QStringView(text).mid(7, 6) == u"  GNRL") {
      if (row == 0 && w.clkEnd) {
        w.wantsWhole = true;
        return;
      }
      stepLine = row > 0 ? ck[row - 1] : QString();
    }
    const auto step = plat::parseInt(RwFldStep(stepLine));
    if (step && *step >= 1 && *step <= kSteps && RwFldCycle(stepLine) == RwFldCycle(text)) {
      p.RsltPESRPrv[ch] = w.step.pesr[static_cast<size_t>(*step - 1)];
      p.RsltDESRPrv[ch] = w.step.desr[static_cast<size_t>(*step - 1)];
    }
    const int next = stepOf(first);
    p.RsltPESR[ch] = next < kSteps ? w.step.pesr[static_cast<size_t>(next)] : 0;
    p.RsltDESR[ch] = next < kSteps ? w.step.desr[static_cast<size_t>(next)] : 0;
    p.RsltStpCd[ch] = modeOf(first, five, w.pcRun);
    return;
  }
  // The whole buffer's last lines hold more than its file's end.
  if (w.clkEnd && ck.size() < 256) {
    w.wantsWhole = true;
    return;
  }
  for (auto* a : {&p.RsltPESR, &p.RsltDESR, &p.RsltPESRPrv, &p.RsltDESRPrv, &p.RsltStpCd}) (*a)[ch] = 0;
  p.RsltUEnd[ch] = p.RsltIEnd[ch] = 0.0;
}

// Half a unit of the last digit of a number column's text: how far the text
// may be from the value it was made of.
double halfUnit(QStringView field) {
  const QStringView text = field.trimmed();
  const qsizetype dot = text.indexOf(u'.');
  return 0.5 * std::pow(10.0, dot < 0 ? 0.0 : -static_cast<double>(text.size() - dot - 1));
}

// What the lines of one step, from the replay's first line of it on, add to
// the cycle's sums by sign, told two ways: by the differences of the lines'
// Q and E (each line holds the step's running sums to its last digit) and
// by integrating the lines' voltages and currents as the writer did. Which
// is nearer depends on the digits the columns keep: a line's Q or E rounds
// once for the whole step, its U and I round on every record. The way with
// the smaller bound on its error is taken.
struct StepShare {
  double qByLines[2] = {}, eByLines[2] = {};  // [0] what was >= 0, [1] the rest
  double qByValues[2] = {}, eByValues[2] = {};
  double qLinesError = 0.0, eLinesError = 0.0, qValuesError = 0.0, eValuesError = 0.0;

  void addTo(RsltPrmRec& p, int ch) const {
    const bool qLines = qLinesError <= qValuesError, eLines = eLinesError <= eValuesError;
    const double* q = qLines ? qByLines : qByValues;
    const double* e = eLines ? eByLines : eByValues;
    p.QChg[ch] += q[0];
    p.QDch[ch] += q[1];
    p.EChg[ch] += e[0];
    p.EDch[ch] += e[1];
  }
};

// A channel's resume, on a worker (a month-long cycle holds millions of
// lines): the last record the settings knew, by a search back from the
// buffer's last record (the newest line whose head one of the ring's
// records gives); then the lines after it through the writer's state as
// their records went when they were written (the step and cycle results
// without writing them), after the record of row `previous` (-1: the first
// goes on from the cycle before). A line's Q and E are the step's running
// sums as the writer had them, to the last digit the file keeps: the step's
// sums go on from them; the cycle's sums take what each step added
// (StepShare).
struct Replay {
  int previous = -1;
  QString prev;
  StepShare share;
  double qBase = 0.0, eBase = 0.0;  // the step's sums before the replay's first line of it
  bool first = true;
};

// One row of the replay; false when it needs lines before the file's end
// the work holds.
bool replayRow(ResumeWork& w, const plat::LineStore& lines, Replay& j, const QString& text, int row) {
  const int ch = w.step.ch;
  const bool five = w.step.five;
  RsltPrmRec& p = w.prm;
  bool stpEnd = true;
  if (j.previous >= 0) {
    const bool otherCycle = RwFldCycle(j.prev) != RwFldCycle(text);
    stpEnd = otherCycle || RwFldStep(j.prev) != RwFldStep(text);
    const bool clkEnd = otherCycle || RwFldMnemonic(text) == u"END";
    if (stpEnd) {
      j.share.addTo(p, ch);
      j.share = StepShare{};
    }
    if ((stpEnd || clkEnd) && w.results) {
      const RawStepScan* scan = scanOfStepIn(w.scan, lines, j.previous, j.prev, five, w.step.fmt, w.rawEnd);
      if (!scan) return false;
      (void)stepResultsOf(w.step, p, *scan, j.prev, stepOf(text), modeOf(text, five, w.pcRun));
      if (clkEnd) cycleMeansOf(p, ch, five);
    }
    if (otherCycle) clearCycleSums(p, ch);
  } else {
    previousCycleEnd(w, plat::parseInt(RwFldCycle(text)).value_or(0), text);
    if (w.wantsWhole) return false;
  }
  if (stpEnd) j.qBase = j.eBase = p.PrvT[ch] = 0.0;
  // The step's scan goes on with the line, as when the writer added it.
  takeScanLine(w.scan, row, text, stpEnd, five, w.step.fmt);
  StepShare& share = j.share;
  // By the lines' Q and E.
  const QStringView qText = RwFldQ(text, five), eText = RwFldE(text, five);
  const double q = RwNumOr(qText, 0.0), e = RwNumOr(eText, 0.0);
  const double dqLine = q - (stpEnd || j.first ? j.qBase : RwNumOr(RwFldQ(j.prev, five), q));
  const double deLine = e - (stpEnd || j.first ? j.eBase : RwNumOr(RwFldE(j.prev, five), e));
  j.first = false;
  share.qByLines[dqLine >= 0 ? 0 : 1] += dqLine;
  share.eByLines[deLine >= 0 ? 0 : 1] += deLine;
  share.qLinesError = halfUnit(qText);
  share.eLinesError = halfUnit(eText);
  // By the voltages and currents.
  const QStringView uText = RwFldU(text), iText = RwFldI(text, five);
  const double u = RwNumOr(uText, 0.0), i = RwNumOr(iText, 0.0);
  const double uPrev = stpEnd ? u : RwNumOr(RwFldU(j.prev), u);
  const double iPrev = stpEnd ? i : RwNumOr(RwFldI(j.prev, five), i);
  const double time = PrsTm(RwFldTime(text), w.step.fmt);
  const double hours = (time - p.PrvT[ch]) / 3600.0;
  const double dq = hours * (i + iPrev) / 2.0;
  const double de = hours * (u * i + uPrev * iPrev) / 2.0;
  share.qByValues[dq >= 0 ? 0 : 1] += dq;
  share.eByValues[de >= 0 ? 0 : 1] += de;
  const double du = halfUnit(uText), di = halfUnit(iText);
  share.qValuesError += std::fabs(hours) * di;
  share.eValuesError += std::fabs(hours) * (std::fabs(u) * di + std::fabs(i) * du + du * di);
  p.QAcc[ch] = q;
  p.EAcc[ch] = e;
  p.PrvT[ch] = time;
  j.previous = row;
  j.prev = text;
  return true;
}

void endResume(int ch) {
  writerResume[ch] = 0;
  ringHeld[ch] = KpBfHold{};
  // A run the settings name no identity of (settings of an older build, or
  // written by anything but a Start) gets one now, so that from the next
  // restart on the journal takes it up exactly. Until a journal record
  // holding the channel's whole state and the settings naming the identity
  // are both durable, a restart could not take the journal's records as the
  // run's: the channel's blocks are left to the device (runIdUnsaved), so
  // none is acknowledged that only files not yet synced would hold.
  if (RunId[ch] == 0 && !RwFlPth[ch].isEmpty() && !gNoRunFound[ch]) RunId[ch] = runIdUnsaved[ch] = newRunId();
  if (std::all_of(runIdUnsaved.begin(), runIdUnsaved.end(), [](uint64_t id) { return id == 0; })) return;
  // From the event loop (a save finishes every take-up half done, and this
  // may be one of those), once no take-up is left: the last take-up to end
  // asks for it, whether or not its own channel was given an identity.
  const auto keep = [] {
    if (std::any_of(writerResume.begin(), writerResume.end(), [](uint8_t r) { return r != 0; })) return;
    const PerChannel<uint64_t> ids = runIdUnsaved;
    if (std::all_of(ids.begin(), ids.end(), [](uint64_t id) { return id == 0; })) return;
    saveGivenIdentities(ids);
  };
  if (QCoreApplication* app = QCoreApplication::instance())
    QTimer::singleShot(0, app, keep);
  else
    keep();
}

// Goes through the channel's lines after the last record the settings
// knew.
void replayLines(ResumeWork& w) {
  const bool five = w.step.five;
  const plat::LineRows lines(*w.raw);
  // The buffer's last record; nothing to go on from without one after the
  // header.
  int last = lines.size() - 1;
  while (last >= 0 && !RwIsRecordLine(lines[last])) {
    if (RwIsTitleLine(lines[last])) return;  // the header alone: as a start leaves it
    --last;
  }
  if (last < 0) {
    w.wantsWhole = w.rawEnd;
    return;
  }
  // Rows from..last are replayed after the record of row `previous` (-1:
  // the cycle's lines are all there is, the first goes on from the cycle
  // before).
  int previous = -1;
  for (int row = last; row >= std::max(0, last - kAnchorReach); --row) {
    const QString text = lines[row];
    if (RwIsTitleLine(text)) break;
    if (RwIsRecordLine(text) && w.heads.contains(RwHead(text, five).toString())) {
      previous = row;
      break;
    }
  }
  // A file's end that holds no record the settings knew: the cycle's lines
  // before it are needed.
  if (previous < 0 && w.rawEnd) {
    w.wantsWhole = true;
    return;
  }
  const int32_t fileCycle = plat::parseInt(RwFldCycle(lines[last])).value_or(0);
  // The settings know a later cycle, whose lines go to no file: what they
  // say stands.
  if (previous < 0 && w.lastCycle > fileCycle) return;
  int from = previous + 1;
  if (previous < 0)
    while (from < last && !RwIsRecordLine(lines[from])) ++from;
  if (from > last) return;  // the settings know every record the file holds
  Replay j;
  j.previous = previous;
  j.prev = previous >= 0 ? lines[previous] : QString();
  if (previous >= 0) {
    j.qBase = w.prm.QAcc[w.step.ch];
    j.eBase = w.prm.EAcc[w.step.ch];
  }
  for (int row = from; row <= last; ++row) {
    const QString text = lines[row];
    if (RwIsRecordLine(text) && !replayRow(w, *w.raw, j, text, row)) {
      w.wantsWhole = true;
      return;
    }
  }
  j.share.addTo(w.prm, w.step.ch);
  w.lastCycle = fileCycle;
  w.replayed = true;
}

// The channel's take-up (any thread: it reads nothing but the work's own):
// its lines gone through, and the scan of the step they end in, kept as
// they went when they began with the step, else made of the step's lines.
// Of a file's end, a step that may begin before it is left to the scan the
// buffer's read-back makes of the whole file (readBackRawBuffer).
void runResume(ResumeWork& w) {
  replayLines(w);
  if (w.wantsWhole || w.scan.firstRow >= 0) return;
  LastStepScan last = scanOfLastStep(*w.raw, w.step.five, w.step.fmt);
  if (!w.rawEnd || last.scan.firstRow > 0) w.scan = std::move(last.scan);
}

// The take-up of the channel's files from the files alone, its buffers in
// (or, with `fromEnd`, its RAW buffer's file end while the rest is read
// back), as the window's thread has it now; null when there is nothing to
// go through (no RAW file).
std::shared_ptr<ResumeWork> resumeWorkOf(int ch, bool fromEnd = false) {
  if (!MF || RwFlPth[ch].isEmpty()) return nullptr;
  auto w = std::make_shared<ResumeWork>();
  const bool five = DvcLwVlt == 0;
  w->step = stepSettingsOf(ch, five);
  w->results = ChResF[ch] != 0;
  w->pcRun = PcRun[ch] != 0;
  for (int k = 0; k < kKpBfSize; ++k) {
    const KpBfEntry& e = KpBf[ch][static_cast<size_t>(((KpBfWr[ch] - 1 - k) % kKpBfSize + 2 * kKpBfSize) % kKpBfSize)];
    if (!zeroEntry(e) && e.KpBfClk >= 0) w->heads.insert(headOfEntry(ch, five, e));
  }
  w->lastCycle = KpBfLstClk[ch];
  CopyWriterChannel(w->prm, RsltPrm, ch);
  const plat::Memo* raw = MF->Results.MemoRw[ch];
  const plat::Memo* clk = MF->Results.MemoCk[ch];
  w->rawEnd = fromEnd && !holdsItsFileWhole(ch, false);
  w->clkEnd = fromEnd && !holdsItsFileWhole(ch, true);
  w->rawReplaced = raw->replacements();
  w->raw = fromEnd ? raw->sharedEndLines() : raw->sharedLines();
  w->clk = fromEnd ? clk->sharedEndLines() : clk->sharedLines();
  return w;
}

// The writer takes what its take-up found: the running results and the
// ring's cycle of the lines gone through, and the scan of the step they
// end in (in the rows of the lines the buffer knows while its file is read
// back, for a take-up from its end). A take-up from the files' ends that
// needs the lines before them, or whose RAW buffer is no longer what it
// went through (the file came in meanwhile, or the lines were replaced), is
// made again of the whole buffers.
void takeResume(int ch, const ResumeWork& w) {
  const plat::Memo* raw = MF->Results.MemoRw[ch];
  if (w.wantsWhole || (w.rawEnd && (!raw->isLoading() || raw->replacements() != w.rawReplaced))) {
    writerResume[ch] = 1;
    (void)resumeWriters();
    return;
  }
  if (w.replayed) {
    CopyWriterChannel(RsltPrm, w.prm, ch);
    KpBfLstClk[ch] = w.lastCycle;
  }
  // The rows are those of the lines the buffer knows now (while its file is
  // read back: its end, every line of it or not, and none added since). A
  // step that began before the end has its scan made where the file is read.
  rawStepScan[ch] = w.scan;
  rawStepScan[ch].whileRead = raw->isLoading();
  if (w.scan.firstRow < 0 && raw->isLoading() && gReadBackScanWanted[ch]) gReadBackScanWanted[ch]->store(true);
  endResume(ch);
}

// The round of each channel's take-up handed to a worker: one that ended
// after its channel was taken up otherwise (or started anew) is let go.
PerChannel<uint64_t> gResumeRound{};

bool buffersIn(int ch) {
  return MF && !MF->Results.MemoRw[ch]->isLoading() && !MF->Results.MemoCk[ch]->isLoading();
}

// A buffer's file is being read back with its end known, the other's too
// or it is in, and the channel's take-up has not been tried from those
// ends as they are: what it needs is most often there (the settings are
// saved every minute, so the last record they knew is among the RAW file's
// last lines), and the channel goes on long before the whole files are in.
// A try that needed more is made again once a buffer is in (or read anew).
struct EndTried {
  ReadBackNow raw, clk;
  bool operator==(const EndTried&) const = default;
};
PerChannel<EndTried> gEndTried{};
EndTried endsNow(int ch) { return {readBackNow(MF->Results.MemoRw[ch]), readBackNow(MF->Results.MemoCk[ch])}; }
bool endToTry(int ch) {
  if (!MF) return false;
  const plat::Memo* raw = MF->Results.MemoRw[ch];
  const plat::Memo* clk = MF->Results.MemoCk[ch];
  return raw->endKnown() && clk->endKnown() && (raw->isLoading() || clk->isLoading()) && !(gEndTried[ch] == endsNow(ch));
}

}  // namespace

bool resumeWriters() {
  bool left = false;
  for (int ch = 0; ch < kChannels; ++ch) {
    const bool whole = writerResume[ch] == 1 && buffersIn(ch);
    if (whole || (writerResume[ch] == 1 && endToTry(ch))) {
      if (!whole) gEndTried[ch] = endsNow(ch);
      std::shared_ptr<ResumeWork> w = resumeWorkOf(ch, !whole);
      if (!w) {
        endResume(ch);
        continue;
      }
      writerResume[ch] = 2;
      w->round = ++gResumeRound[ch];
      linesWorker(ch).post(
          [w] { runResume(*w); },
          [ch, w, generation = resultGeneration] {
            // The lines go back to their memos here, after the worker
            // read them: a change of a memo copies them until then.
            w->raw.reset();
            w->clk.reset();
            if (generation == resultGeneration && writerResume[ch] == 2 && gResumeRound[ch] == w->round)
              takeResume(ch, *w);
          });
    }
    left = left || writerResume[ch] != 0;
  }
  return !left;
}

void resumeWriter(int ch) {
  if (ch < 0 || ch >= kChannels || writerResume[ch] == 0) return;
  // A take-up under way on a worker is this one's now.
  ++gResumeRound[ch];
  const std::shared_ptr<ResumeWork> w = resumeWorkOf(ch);  // waits for the files
  if (!w) {
    endResume(ch);
    return;
  }
  runResume(*w);
  takeResume(ch, *w);
}
