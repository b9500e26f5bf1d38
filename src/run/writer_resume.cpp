#include "run/writer_resume.h"

#include "run/start_stop.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <functional>
#include <memory>
#include <fcntl.h>
#include <optional>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "core/channels.h"
#include "core/device_models.h"
#include "core/file_limits.h"
#include "core/format.h"
#include "editor/program_state.h"
#include "editor/step_state.h"
#include "form/main_form.h"
#include "form/page_results.h"
#include "lang/captions.h"
#include "platform/cp1251.h"
#include "platform/dialogs.h"
#include "platform/file_sync.h"
#include "platform/line_store.h"
#include "platform/number_text.h"
#include "platform/storage_worker.h"
#include "platform/text_file.h"
#include "run/pc_run_state.h"
#include "run/block_journal.h"
#include "run/journal_overflow.h"
#include "run/judged_lines.h"
#include "run/raw_lines.h"
#include "run/result_output.h"
#include "run/result_files.h"
#include "run/record_writer.h"
#include "run/result_state.h"
#include "run/saved_cycles.h"
#include "run/start_stop.h"
#include "run/step_results.h"
#include "run/time_format.h"
#include "run/writer_state.h"
#include "settings/settings_state.h"

namespace {

constexpr qint64 kTailBytes = 64 * 1024;         // read of a file's end to repair it
constexpr int kAnchorReach = 200000;             // lines searched back for the last record the settings knew

// Up to `count` bytes of an open file from offset `from`: fewer when it ends
// sooner or a read fails.
QByteArray readAt(int fd, qint64 from, qint64 count) {
  QByteArray bytes(count, '\0');
  qint64 got = 0;
  while (got < count) {
    const ssize_t n = ::pread(fd, bytes.data() + got, static_cast<size_t>(count - got), from + got);
    if (n <= 0) break;
    got += n;
  }
  bytes.resize(got);
  return bytes;
}

// The size of a regular file; -1 when it cannot be looked at.
qint64 sizeOf(const QString& path) {
  const QFileInfo info(path);
  return info.isFile() ? info.size() : -1;
}

// A line the writer never leaves at a file's end: a control character or
// NUL (what a power cut leaves), or a byte without a character.
bool garbled(QStringView line) {
  return std::any_of(line.begin(), line.end(), [](QChar c) {
    return c.unicode() < 0x20 || c.unicode() == 0x7F || c == QChar::ReplacementCharacter;
  });
}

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

// A failed save of the settings naming the identities a take-up gave is
// asked again after this long (each failure has its own message).
constexpr int kIdentitySaveRetryMs = 30000;

// The identities a take-up gave (`ids`) are kept by a durable journal
// record (it holds each channel's whole state): now the settings naming
// them are saved, and once that save is written the channels' blocks are
// taken. A save that failed is asked again a while later.
void identitiesRecorded(const PerChannel<uint64_t>& ids) {
  const auto saved = [ids] {
    if (settingsSaveFailed) {
      if (QCoreApplication* app = QCoreApplication::instance())
        QTimer::singleShot(kIdentitySaveRetryMs, app, [ids, generation = resultGeneration] {
          if (generation == resultGeneration) identitiesRecorded(ids);
        });
      return;
    }
    for (int c = 0; c < kChannels; ++c)
      if (ids[c] != 0 && runIdUnsaved[c] == ids[c]) runIdUnsaved[c] = 0;
  };
  if (startStopHooks.saveThen)
    startStopHooks.saveThen(saved);
  else
    saved();
}

// The settings save once the record is durable. A line of the records up
// to it held after a failed write (a full disk) holds the acknowledgements
// anyway: the record is waited for again. Only the given channels' own
// held lines hold it: another channel's full folder, whose lines the
// journal carries, would leave these channels' blocks (an analyzer's: all
// of them) to the device until it had room, as waiting for every line to
// be written would.
void awaitIdentityRecord(const PerChannel<uint64_t>& ids, uint64_t record) {
  uint16_t channels = 0;
  for (int ch = 0; ch < kChannels; ++ch)
    if (ids[ch] != 0) channels = static_cast<uint16_t>(channels | 1u << ch);
  afterResultRecords(
      ResultWait::Durable, record, [ids] { identitiesRecorded(ids); },
      [ids, record, generation = resultGeneration] {
        if (generation == resultGeneration) awaitIdentityRecord(ids, record);
      },
      channels);
}

// Once no writer is left taking up its files: a journal record of every
// channel's state now (each channel a take-up gave an identity keeps its
// whole ring there), and once it is durable the settings save.
void saveGivenIdentities(const PerChannel<uint64_t>& ids) {
  for (int ch = 0; ch < kChannels; ++ch)
    if (ids[ch] != 0) journalRingChanged(ch);
  const uint64_t before = journalLastSeq();
  uint64_t record = recordResultLines();
  if (record <= before) record = journalAppend({});
  awaitIdentityRecord(ids, record);
}

// The channels whose take-up found neither of their files and no run
// identity: their files were chosen and never written (a Start refused, or
// none pressed), so they hold no run to give an identity to.
PerChannel<uint8_t> gNoRunFound{};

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

// A memo's read-back as it is now: the state's generation, the memo's
// replacements, and whether it is still being read.
struct ReadBackNow {
  uint64_t generation = 0, replacements = 0;
  bool loading = false;
  bool operator==(const ReadBackNow&) const = default;
};
ReadBackNow readBackNow(const plat::Memo* memo) {
  return {resultGeneration + 1, memo->replacements(), memo->isLoading()};
}

// The buffers whose read-back began with their file's every line as its
// end (a file no longer than the end read), RAW and CLK.
PerChannel<std::array<ReadBackNow, 2>> gEndHoldsAll{};
void noteEndsHoldingAll(const std::vector<BufferFile>& files) {
  for (const BufferFile& f : files) {
    const plat::Memo* memo = f.clk ? MF->Results.MemoCk[f.ch] : MF->Results.MemoRw[f.ch];
    gEndHoldsAll[f.ch][f.clk ? 1 : 0] = f.endHoldsAll ? readBackNow(memo) : ReadBackNow{};
  }
}
// The memo's lines as they are known now are its file's first to last.
bool holdsItsFileWhole(int ch, bool clk) {
  const plat::Memo* memo = clk ? MF->Results.MemoCk[ch] : MF->Results.MemoRw[ch];
  return !memo->isLoading() || gEndHoldsAll[ch][clk ? 1 : 0] == readBackNow(memo);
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

// Whether the scan of the step its RAW file ends in is wanted of each
// channel's read-back (readBackRawBuffer).
PerChannel<std::shared_ptr<std::atomic<bool>>> gReadBackScanWanted{};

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

// --- The start-up's take-up of a channel ---

// What a channel's take-up starts from (the settings' run and paths), and
// what its files' work found.
struct TakeUp {
  int ch = 0;
  uint64_t runId = 0;
  QString raw, clk;
  ResultDrives drives;                // where their drive lay, as the settings keep it
  bool driveGone = false;             // a folder of them lies elsewhere now: nothing is done there
  JournalBrought journal;             // the files brought to the journal, or why not
  qint64 rawSize = -1, clkSize = -1;  // else, with their tails mended
  bool ended = false;                 // and they end in the end of the channel's test
};

TakeUp takeUpOf(int ch) {
  TakeUp c;
  c.ch = ch;
  c.runId = RunId[ch];
  c.raw = RwFlPth[ch];
  c.clk = CkFlPth[ch];
  c.drives = resultDrives[ch];
  return c;
}

// The files are the truth, as far as they go: their tails mended, their
// sizes (any thread). They are made durable too: a kill before this start
// may have left their last lines in the system's memory alone, and what the
// journal records from now on goes on from where they end.
void mendTails(TakeUp& c) {
  repairResultTail(c.raw, true);
  if (!c.clk.isEmpty()) repairResultTail(c.clk, false);
  c.rawSize = sizeOf(c.raw);
  c.clkSize = sizeOf(c.clk);
  if (c.rawSize >= 0) (void)plat::SyncTarget::ofFile(c.raw).sync();
  if (c.clkSize >= 0) (void)plat::SyncTarget::ofFile(c.clk).sync();
  if (c.rawSize >= 0) (void)plat::SyncTarget::ofFolderOf(c.raw).sync();
}

// The last line of a file that is neither blank nor garbled (none: empty),
// from its last few KiB.
QString lastLineOf(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st {};
  QByteArray bytes;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const qint64 from = std::max<qint64>(0, st.st_size - 4096);
    bytes = readAt(fd, from, st.st_size - from);
  }
  ::close(fd);
  const QList<QByteArray> lines = bytes.split('\n');
  for (qsizetype k = lines.size(); k-- > 0;) {
    const QString line = plat::fromCp1251(lines[k].endsWith('\r') ? lines[k].chopped(1) : lines[k]);
    if (!line.trimmed().isEmpty() && !garbled(line)) return line;
  }
  return {};
}

// Whether the channel's files (their tails mended) end in the end of its
// test: the RAW file's last line the record that ended it, and the CLK file
// (when the task keeps one) ending in that cycle's results, as the writer
// leaves them. Then nothing of the test can be missing before it (any
// thread).
void noteTestEnded(TakeUp& c) {
  const QString raw = lastLineOf(c.raw);
  c.ended = RwIsRecordLine(raw) && RwFldMnemonic(raw) == u"END";
  if (!c.ended || c.clk.isEmpty()) return;
  const QString clk = lastLineOf(c.clk);
  c.ended = QStringView(clk).mid(7, 6) == u"  GNRL" && QStringView(clk).left(7) == QStringView(raw).left(7);
}

// The writer is to take up its files from the files alone: what the
// settings gave it is kept for their saves until a journal record keeps
// what it brings up (WriterBeforeTakeUp).
void beginTakeUpFromFiles(int ch) {
  writerResume[ch] = 1;
  WriterBeforeTakeUp& before = writerBeforeTakeUp[ch];
  before.held = true;
  before.ring = KpBf[ch];
  before.wr = KpBfWr[ch];
  before.lastCycle = KpBfLstClk[ch];
  CopyWriterChannel(RsltPrmBeforeTakeUp, RsltPrm, ch);
}

// The writer takes up its files from the files alone, once its buffers are in.
void takeUpFromFiles(const TakeUp& c) {
  if (c.rawSize >= 0) noteResultFileSize(c.raw, c.ch, false, c.rawSize);
  if (c.clkSize >= 0) noteResultFileSize(c.clk, c.ch, true, c.clkSize);
  gNoRunFound[c.ch] = c.runId == 0 && c.rawSize < 0 && c.clkSize < 0;
  beginTakeUpFromFiles(c.ch);
}

// On the window's thread: the writer's state from what the files' work
// found. A channel some of whose files could not be brought to the journal
// (their repair could not be written: a full disk) goes on from the journal
// all the same, as the others do: what those files lack waits as lines
// whose write failed (holdResultFile), carried in the journal, and is
// written once they take it. Each such file is added to `waits`, for the
// one message that names them all once every channel of the work is taken
// (a box shown before then could let records in while a channel's state is
// not yet taken).
void takeUpTaken(const TakeUp& c, QList<ResultFileWait>& waits) {
  const int ch = c.ch;
  // Paths or a run changed meanwhile (a run's end, a choice): nothing of
  // this take-up is the channel's any more.
  if (RwFlPth[ch] != c.raw || CkFlPth[ch] != c.clk || RunId[ch] != c.runId) return;
  switch (c.journal.outcome) {
    case JournalBrought::Outcome::Brought:
    case JournalBrought::Outcome::Unwritten:
      if (journalTakeChannel(ch, c.journal.sizes)) {
        for (const JournalUnwritten& u : c.journal.unwritten) {
          if (u.kept) {
            // The first of its lines stay in its overflow, the records'
            // lines after them wait in memory.
            numberPiecesPast(u.kept->lastId);
            holdResultFile(u.path, ch, u.clk, u.kept->to, u.bytes, false, u.error, journalState.firstSeq);
            overflowKeptByStart(u.path, *u.kept);
          } else {
            holdResultFile(u.path, ch, u.clk, u.from, u.bytes, u.create, u.error, journalState.firstSeq);
            if (!u.overflow.isEmpty()) overflowLeftByStart(u.path, u.overflow, u.from + u.bytes.size());
          }
          waits.push_back({ch + 1, u.path, u.error});
        }
        if (RwFlPth[ch] != c.raw && writerHooks.pathMoved) writerHooks.pathMoved();
        return;
      }
      // The journal was read before this take-up's read was taken (and its
      // records dropped): the files, as they are, are the truth.
      for (const JournalFileSize& f : c.journal.sizes) noteResultFileSize(f.path, ch, f.clk, f.size);
      beginTakeUpFromFiles(ch);
      return;
    case JournalBrought::Outcome::NotTheTruth:
      break;
  }
  takeUpFromFiles(c);
}

// What the take-up says of the result files, once for them all: those
// whose lines wait to be written (`waits`), then those of channels that ran
// that could not be opened for their buffers. A channel without a run
// identity never ran (its Start was refused, or its file was chosen and no
// test started): a file of it that is not there lacks nothing.
void tellTakeUp(const QList<ResultFileWait>& waits, const std::vector<BufferFile>& files) {
  QList<ResultFileWait> unread;
  for (const BufferFile& f : files)
    if (!f.opened && f.error != 0 && RunId[f.ch] != 0) {
      unread.push_back({f.ch + 1, f.path, f.error});
      resultFileUnreadAtStart(f.ch, f.clk, f.path, f.error);
    }
  QStringList texts;
  if (!waits.isEmpty()) texts << ResultFilesWaitMessage(messageLanguage(), QString(), waits);
  if (!unread.isEmpty()) texts << ResultFilesUnreadMessage(messageLanguage(), unread);
  if (!texts.isEmpty()) plat::showMessage(texts.join(QStringLiteral("\n\n")));
}

void openBufferFiles(uint16_t channels, const std::function<void(const std::vector<BufferFile>&)>& readBack,
                     const std::function<void()>& taken, const QList<ResultFileWait>& waits = {});

void awaitDriveOf(uint16_t channels, const std::function<void(const std::vector<BufferFile>&)>& readBack);

// The channels whose buffers wait for their files' drive are looked at
// every second, off the window's thread: once each of their folders is at
// its drive's place again, their buffers are read anew (their take-up holds
// their blocks meanwhile, as at the start).
void lookForDrivesBack(std::function<void(const std::vector<BufferFile>&)> readBack) {
  static bool underWay = false;
  if (underWay) return;
  struct Look {
    int ch;
    QString raw, clk;
    bool back = false;
  };
  auto looks = std::make_shared<std::vector<Look>>();
  for (int ch = 0; ch < kChannels; ++ch)
    if (buffersAwaitDrive[ch] != 0) looks->push_back({ch, RwFlPth[ch], CkFlPth[ch]});
  if (looks->empty()) return;
  underWay = true;
  resultFileWork(
      [looks, generation = resultGeneration] {
        for (Look& l : *looks) {
          plat::storageJobOn(l.raw);
          l.back = resultFolderGone(l.raw, QString(), generation) == 0 &&
                   (l.clk.isEmpty() || resultFolderGone(l.clk, QString(), generation) == 0);
        }
      },
      [looks, readBack, generation = resultGeneration] {
        underWay = false;
        if (generation != resultGeneration) return;
        uint16_t back = 0;
        for (const Look& l : *looks) {
          if (buffersAwaitDrive[l.ch] == 0) continue;
          // Files chosen anew meanwhile are read by their own start.
          if (RwFlPth[l.ch] != l.raw || CkFlPth[l.ch] != l.clk) {
            buffersAwaitDrive[l.ch] = 0;
          } else if (l.back) {
            buffersAwaitDrive[l.ch] = 0;
            resultTakeUp[l.ch] = 1;
            back |= static_cast<uint16_t>(1u << l.ch);
          }
        }
        if (back != 0) openBufferFiles(back, readBack, {});
        if (std::any_of(buffersAwaitDrive.begin(), buffersAwaitDrive.end(), [](uint8_t w) { return w != 0; }))
          awaitDriveOf(0, readBack);
      },
      looks->front().raw);
}

void awaitDriveOf(uint16_t channels, const std::function<void(const std::vector<BufferFile>&)>& readBack) {
  for (int ch = 0; ch < kChannels; ++ch)
    if ((channels >> ch & 1) != 0) buffersAwaitDrive[ch] = 1;
  if (std::none_of(buffersAwaitDrive.begin(), buffersAwaitDrive.end(), [](uint8_t w) { return w != 0; })) return;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || plat::storageInline()) return;
  QTimer::singleShot(1000, app, [readBack, generation = resultGeneration] {
    if (generation == resultGeneration) lookForDrivesBack(readBack);
  });
}

// The RAW and CLK files of the channels of the mask opened for their
// buffers' read-back off the window's thread, their ends read; then the
// read-back begins, and their take-up ends. No line has gone to the files
// since their work: the files are read as the writers' state was taken
// from them. `waits`: the files the take-up found waiting, said with those
// that could not be opened.
void openBufferFiles(uint16_t channels, const std::function<void(const std::vector<BufferFile>&)>& readBack,
                     const std::function<void()>& taken, const QList<ResultFileWait>& waits) {
  auto files = std::make_shared<std::vector<BufferFile>>();
  for (int ch = 0; ch < kChannels; ++ch) {
    if ((channels >> ch & 1) == 0) continue;
    for (const bool clk : {false, true}) {
      const QString& path = clk ? CkFlPth[ch] : RwFlPth[ch];
      if (path.isEmpty()) continue;
      BufferFile f;
      f.ch = ch;
      f.clk = clk;
      f.path = path;
      files->push_back(std::move(f));
    }
  }
  // A file whose lines wait to be written (its repair could not be) is read
  // as it will be: up to where they go, then them.
  auto ahead = std::make_shared<std::vector<std::optional<ResultFileAhead>>>();
  for (const BufferFile& f : *files) ahead->push_back(resultFileAhead(f.path));
  // The channels of a file read in part only, its drive gone (all it holds
  // before the lines that wait is on that drive).
  auto partly = std::make_shared<uint16_t>(0);
  resultFileWork(
      [files, ahead, partly, generation = resultGeneration] {
        for (size_t k = 0; k < files->size(); ++k) {
          BufferFile& f = (*files)[k];
          const std::optional<ResultFileAhead>& a = (*ahead)[k];
          plat::storageJobOn(f.path);
          // Why it could not be opened, where its storage said so: the
          // look's or the open's error number (0: not a regular file, or
          // too large to read back), never a second look at a share. A
          // folder whose drive went is not looked into: what shows at its
          // place is the disk below.
          errno = 0;
          f.error = resultFolderGone(f.path, QString(), generation);
          if (f.error == 0) {
            f.opened = plat::openLineFile(f.path, f.clk ? kClkFileMaxBytes : kRawFileMaxBytes, f.file);
            if (!f.opened) f.error = errno;
          } else if (!a || !a->create) {
            *partly |= static_cast<uint16_t>(1u << f.ch);
          }
          if (a) {
            if (!f.opened || a->create) {
              if (f.opened) ::close(f.file.fd);
              f.file = plat::LineFile{};
              f.opened = true;
            }
            f.file.size = std::min(f.file.size, a->from);
            f.file.after = std::make_shared<const std::string>(a->bytes.toStdString());
          }
          const int64_t endBytes = f.clk ? kClkEndBytes : kRawEndBytes;
          if (f.opened) f.end = plat::readLineFileEnd(f.file, endBytes);
          f.endHoldsAll = f.end && plat::lineFileEndHoldsAll(f.file, endBytes);
          if (f.end && !f.clk) f.endJudgedRow = lastJudgedRow(*f.end, f.endJudgedText);
        }
      },
      [files, channels, readBack, taken, waits, partly, generation = resultGeneration] {
        if (generation == resultGeneration && readBack) awaitDriveOf(*partly, readBack);
        if (readBack && generation == resultGeneration) {
          readBack(*files);
          noteEndsHoldingAll(*files);
        } else {
          for (const BufferFile& f : *files)
            if (f.opened && f.file.fd >= 0) ::close(f.file.fd);
        }
        if (generation != resultGeneration) return;
        for (int ch = 0; ch < kChannels; ++ch)
          if (channels >> ch & 1) resultTakeUp[ch] = 0;
        // The writers that take up their files from the files alone go on
        // from the files' ends where those hold what they need.
        if (readBack) (void)resumeWriters();
        if (taken) taken();
        tellTakeUp(waits, *files);
      });
}

}  // namespace

bool repairResultTail(const QString& path, bool raw) {
  if (path.isEmpty() || !QFileInfo(path).isFile()) return false;
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  const qint64 size = st.st_size;
  const qint64 from = std::max<qint64>(0, size - kTailBytes);
  const QByteArray bytes = readAt(fd, from, size - from);

  bool ok = true;
  qint64 keep = bytes.size();  // bytes of the tail that stay
  QByteArray append;
  // The last line without its line end: a record that lacks only that gets
  // it; anything else (a torn line, NUL bytes) goes.
  const qsizetype lastEnd = bytes.lastIndexOf('\n');
  if (lastEnd + 1 < bytes.size()) {
    QByteArray piece = bytes.mid(lastEnd + 1);
    const bool cr = piece.endsWith('\r');
    if (cr) piece.chop(1);
    if (raw && RwIsRecordLine(plat::fromCp1251(piece)))
      append = cr ? QByteArray("\n") : QByteArray("\r\n");
    else if (lastEnd >= 0 || from == 0)
      keep = lastEnd + 1;
    else
      append = "\r\n";  // no line end in what was read: the next line starts on its own
  }
  // Blank and garbled lines at the end go back to the last line the writer
  // would leave there.
  while (append.isEmpty() && keep > 0) {
    const qsizetype start = keep >= 2 ? bytes.lastIndexOf('\n', keep - 2) + 1 : 0;
    if (start == 0 && from > 0) break;  // the line begins before what was read
    QByteArray line = bytes.mid(start, keep - 1 - start);
    if (line.endsWith('\r')) line.chop(1);
    const QString text = plat::fromCp1251(line);
    if (!text.isEmpty() && !garbled(text)) break;
    keep = start;
  }
  if (!append.isEmpty())
    ok = ::pwrite(fd, append.constData(), static_cast<size_t>(append.size()), size) == append.size();
  else if (keep < bytes.size())
    ok = ::ftruncate(fd, from + keep) == 0;
  if (ok && (!append.isEmpty() || keep < bytes.size())) ok = ::fdatasync(fd) == 0;
  ::close(fd);
  return ok;
}

void takeUpRunFolder(std::function<void(const std::vector<BufferFile>&)> readBack, std::function<void()> taken) {
  auto work = std::make_shared<std::vector<TakeUp>>();
  for (int ch = 0; ch < kChannels; ++ch) {
    resultTakeUp[ch] = 1;
    readBackAwaited[ch] = 0;
    gNoRunFound[ch] = 0;
    if (!RwFlPth[ch].isEmpty()) work->push_back(takeUpOf(ch));
  }
  auto journal = std::make_shared<std::shared_ptr<JournalState>>();
  auto unclaimed = std::make_shared<QStringList>();
  // The journal's disk looked at: one that cannot take it is said at once.
  const QString path = journalPathNow();
  lookAtJournalRoom(path);
  // The files' work: the journal read when a channel may need it, each
  // channel's files brought to it, or else their tails mended.
  resultFileWork(
      [work, journal, unclaimed, path, generation = resultGeneration] {
        if (work->empty()) {
          // Lines beside the journal with no run to take them: named, kept.
          for (const JournalOverflowRead& o : readOverflowsBeside(path)) *unclaimed << o.file;
          return;
        }
        // Where each channel's folders lay: one whose drive went since (its
        // mount point showing the disk below) is neither looked at nor
        // written until the drive is back.
        for (TakeUp& c : *work)
          c.driveGone = resultFolderGone(c.raw, c.drives.raw, generation) != 0 ||
                        (!c.clk.isEmpty() && resultFolderGone(c.clk, c.drives.clk, generation) != 0);
        // Any file of them (a new cycle's RAW file lies in its channel's RAW
        // folder) by the places those gave.
        const auto gone = [generation](const QString& file) { return resultFolderGone(file, QString(), generation); };
        plat::storageJobOn(path);
        *journal = journalReadAt(path);
        PerChannel<uint64_t> runIds{};
        PerChannel<QString> raws, clks;
        for (const TakeUp& c : *work) {
          runIds[c.ch] = c.runId;
          raws[c.ch] = c.raw;
          clks[c.ch] = c.clk;
        }
        journalJudgeFolder(**journal, runIds, raws, clks);
        for (TakeUp& c : *work) {
          plat::storageJobOn(c.raw);
          c.journal = journalBringFiles(**journal, c.ch, c.runId, c.raw, c.clk, gone);
          if (c.journal.outcome != JournalBrought::Outcome::NotTheTruth || c.driveGone) continue;
          mendTails(c);
          noteTestEnded(c);
        }
        QStringList taken;
        for (const TakeUp& c : *work) taken += c.journal.overflows;
        for (const JournalOverflowRead& o : (*journal)->overflows)
          if (!taken.contains(o.file)) *unclaimed << o.file;
      },
      [work, journal, unclaimed, path, readBack = std::move(readBack), taken = std::move(taken),
       generation = resultGeneration] {
        if (generation != resultGeneration) return;  // a state gone (a new window, in tests)
        // Runs the settings name whose records the journal does not hold,
        // of channels that were recording (files that end in their test's
        // end lack nothing): their files may lack what was acknowledged
        // since their last sync.
        QList<int> lacking;
        QStringList lackingFiles;
        if (*journal) {
          PerChannel<uint64_t> runIds{};
          for (const TakeUp& c : *work) runIds[c.ch] = c.runId;
          for (const TakeUp& c : *work) {
            if (c.ended || !journalLacksRun(**journal, c.ch, runIds)) continue;
            lacking << c.ch + 1;
            lackingFiles << c.raw;
            if (!c.clk.isEmpty()) lackingFiles << c.clk;
          }
          journalTakeRead(std::move(*journal));
        }
        // Every channel is taken before any message is shown; the files that
        // wait are said with those that cannot be opened, once they are
        // looked at.
        QList<ResultFileWait> waits;
        for (const TakeUp& c : *work) takeUpTaken(c, waits);
        openBufferFiles(static_cast<uint16_t>((1u << kChannels) - 1), readBack, taken, waits);
        if (!lacking.isEmpty()) plat::showMessage(JournalLostMessage(messageLanguage(), path, lacking, lackingFiles));
        // Lines lost from an overflow beside the journal, and overflow
        // files no channel took, said once for them all.
        std::vector<OverflowLoss> losses;
        for (const TakeUp& c : *work)
          for (const JournalLoss& l : c.journal.losses)
            losses.push_back({c.ch + 1, l.path, l.overflow, plat::fromCp1251(l.after), plat::fromCp1251(l.before)});
        if (!losses.empty() || !unclaimed->isEmpty())
          plat::showMessage(OverflowTroubleMessage(messageLanguage(), losses, *unclaimed));
      });
}

bool runFolderTakeUpUnderWay() {
  return std::any_of(resultTakeUp.begin(), resultTakeUp.end(), [](uint8_t n) { return n != 0; });
}

bool takeUpHoldsBlocks(int ch) {
  if (ch < 0 || ch >= kChannels || RwFlPth[ch].isEmpty()) return false;
  if (resultTakeUp[ch] != 0 || writerResume[ch] != 0) return true;
  // A file of it whose drive was gone at the start: where its lines go is
  // not known until the drive is back.
  if (resultFileEndUnknown(ch) || buffersAwaitDrive[ch] != 0) return true;
  // No durable journal record can hold the channel's state yet, so a block
  // of it acknowledged now would rest on files not yet synced: the run
  // identity the take-up gave it is not in saved settings yet (a restart
  // would not take the journal's records as its run's).
  if (runIdUnsaved[ch] != 0 && runIdUnsaved[ch] == RunId[ch]) return true;
  if (!MF) return false;
  const plat::Memo* raw = MF->Results.MemoRw[ch];
  return !raw->endKnown() || !MF->Results.MemoCk[ch]->endKnown() || (readBackAwaited[ch] != 0 && raw->isLoading());
}

bool takeUpHoldsBlocks() {
  for (int ch = 0; ch < kChannels; ++ch)
    if (takeUpHoldsBlocks(ch)) return true;
  return false;
}

void readBackRawBuffer(const BufferFile& file, std::function<void(bool)> loaded) {
  const int ch = file.ch;
  const bool five = DvcLwVlt == 0;
  const int fmt = ValidTmFrmt(ChTmFrmt[ch]);
  const int endRows = file.end ? file.end->size() : 0;
  auto last = std::make_shared<LastStepScan>();
  // A writer that takes up its files from the files alone makes the scan
  // with its take-up, but where it went on from the file's end without it
  // (the step began before the end): then this one is wanted. Once the
  // file is read, a scan not wanted by then is left out (a step that ends
  // without one has it made on a worker): only the file's lines are
  // counted, as the scan's rows go on in them.
  auto wanted = std::make_shared<std::atomic<bool>>(writerResume[ch] == 0);
  gReadBackScanWanted[ch] = wanted;
  // The line the channel's next record is judged against is known from the
  // file's end; an end that holds none (lines another program left) has it
  // found among the whole file's lines where they are read.
  const bool endJudges = file.end && file.endJudgedRow >= 0;
  auto scan = [last, wanted, five, fmt, endJudges](const plat::LineStore& lines) {
    if (wanted->load()) {
      *last = scanOfLastStep(lines, five, fmt);
      return;
    }
    last->made = true;
    last->five = five;
    last->fmt = fmt;
    last->lines = lines.size();
    if (endJudges) return;
    last->judgedLooked = true;
    last->judgedRow = lastJudgedRow(lines, last->judgedText);
  };
  plat::Memo* memo = MF->Results.MemoRw[ch];
  memo->loadFromOpened(
      file.file,
      [ch, last, endRows, loaded = std::move(loaded)](bool read) {
        takeReadBackJudged(ch, read, last->lines, endRows, last->judgedLooked, last->judgedRow, last->judgedText);
        if (writerResume[ch] == 0) takeReadBackScan(ch, read, *last, endRows);
        if (loaded) loaded(read);
      },
      file.end, scan);
  if (file.end && memo->isLoading()) knowJudgedAtReadBack(ch, endRows, file.endJudgedRow, file.endJudgedText);
}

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
