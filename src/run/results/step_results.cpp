// A step's results come from the scan kept as its lines were added
// (rawStepScan: the first line's values, time-weighted sums, the voltage's
// new lows), so a step's end reads no line but its last and does the same
// small work whether or not the program was restarted during the step: a RAW
// buffer read back at start (readBackRawBuffer, writer_resume.h) has the scan
// of the step its file ends in made of the file's lines on the thread that
// reads them (scanOfLastStep, through the memo's read hook,
// plat::Memo::loadFromOpened), and once the file is in (takeReadBackScan)
// that scan goes on with the lines the writer added since the file's end
// (they went on with its step), or a scan kept as the lines came while the
// file was read (a step begun meanwhile) goes on in the rows of the whole
// buffer; the journal keeps no scan (a step's lows are as many as its
// voltages: a record would grow with the step), so an older journal reads as
// before. A writer's take-up from the files alone makes it on its worker
// instead when it goes through the whole buffers, and takes the read-back's
// when it goes on from the files' ends.
//
// What neither made (a buffer read otherwise, a file ending in a line that is
// no record, whatever the lines hold) is made of the step's lines at the
// step's end on the channel's lines worker (stepScanAwaited, linesWorker: the
// workers a channel's take-up runs on too), of the lines the buffer knows
// while its file is read back; the device's block waits for it,
// unacknowledged, as for a take-up, and a step that began before those lines
// waits for the buffer. The program's own records (a PC-run group's) wait for
// it likewise, in order (record_writer.h). The same results off the window's
// thread (StepSettings, stepResultsOf, cycleMeansOf, scanOfStepIn): a copy of
// the channel's running results and the settings they read, taken on the
// window's thread.
//
// A step line or " GNRL" line that the CLK buffer ends in already (a restart
// after it was written, before the record that ended the step was) is not
// written again, nor the blank line before a new cycle's first step line; at
// a cycle's end the buffer ends in the cycle's " GNRL" line after the last
// step's line, and neither is written again.
#include "run/results/step_results.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/channels.h"
#include "core/device_models.h"
#include "core/format.h"
#include "editor/editor_state.h"
#include "editor/program_state.h"
#include "editor/step_state.h"
#include "form/main_form.h"
#include "form/page_results.h"
#include "platform/line_store.h"
#include "platform/number_text.h"
#include "platform/storage_worker.h"
#include "run/result_state.h"
#include "run/results/judged_lines.h"
#include "run/results/raw_lines.h"
#include "run/results/result_output.h"
#include "run/time_format.h"
#include "run/writer_state.h"

namespace {

void writeClkLine(int ch, const QString& line) {
  MF->Results.MemoCk[ch]->addLine(line);
  writeResultLine(ch, ResultFile::Clk, CkFlPth[ch], line);
}

double dutyOf(bool five, bool groupHead, uint8_t p, uint8_t d) {
  if (!five) return EsrDutyA(p, d);
  if (groupHead) return 1.0;
  return EsrDutyB(p, d);
}

QString qeText(bool five, double v) { return five ? FltToStrD6(v) : FltToStrD8(v); }

// A step's first line: its values, and no line taken in yet.
void beginStep(RawStepScan& s, int row, QStringView line, bool five) {
  s.firstRow = row;
  s.lastRow = row - 1;
  s.uFirst = RwNumOr(RwFldU(line), 0.0);
  s.iFirst = RwNumOr(RwFldI(line, five), 0.0);
  s.tPrev = s.u = s.esr = s.temp = 0.0;
  s.esrSum = s.esrTime = s.tSum = s.tTime = 0.0;
  s.falls.clear();
}

// The step's next line (row s.lastRow + 1) into its sums: time-weighted ESR
// and temperature (a field that does not convert keeps the value before),
// and the voltage when it falls below every value before.
void scanLine(RawStepScan& s, QStringView line, bool five, int fmt) {
  const double t = PrsTm(RwFldTime(line), fmt) / 3600.0;
  s.u = RwNumOr(RwFldU(line), s.u);
  s.esr = RwNumOr(RwFldESR(line, five), s.esr);
  const double dt = t - s.tPrev;
  s.tPrev = t;
  s.esrSum += dt * s.esr;
  if (s.esr != 0.0) s.esrTime += dt;
  if (five) {
    s.temp = RwNumOr(RwFldT(line), s.temp);
    s.tSum += dt * s.temp;
    if (s.temp != 0.0) s.tTime += dt;
  }
  if (s.falls.empty() || s.u < s.falls.back().u) s.falls.push_back({s.u, t});
  ++s.lastRow;
}

// The turn of each channel's scan handed to a worker: one that ends after
// another was asked is let go.
PerChannel<uint64_t> gScanRound{};

// The RAW buffer's rows are those of the lines it knows while its file is
// being read back.
bool rawBeingRead(int ch) { return MF->Results.MemoRw[ch]->isLoading(); }

// The scan holds the step whose last line is row `last`, in the rows of the
// lines as they are now (`whileRead`: those a buffer knows while its file is
// read back).
bool keptTo(const RawStepScan& s, int last, bool whileRead) {
  return s.firstRow >= 0 && s.lastRow == last && s.whileRead == whileRead;
}

// The scan kept as the lines came holds the step whose last line is row `last`.
bool scanKept(int ch, int last) { return keptTo(rawStepScan[ch], last, rawBeingRead(ch)); }

// The row of the first line of the step whose last line is row `last`:
// back to the first with another step field.
template <class Rows>
int firstRowOfStep(const Rows& lines, int last, const QString& lastText) {
  const QString step = RwFldStep(lastText).toString();
  int k = last;
  while (k > 0 && RwFldStep(lines[k - 1]) == step) --k;
  return k;
}

// The scan made anew of the lines of a step, rows `first` to `last`.
template <class Rows>
void scanRows(RawStepScan& s, const Rows& lines, int first, int last, bool five, int fmt) {
  beginStep(s, first, lines[first], five);
  for (int j = first; j <= last; ++j) scanLine(s, lines[j], five, fmt);
}

// The scan made anew of the lines of the step whose last line is row `last`.
template <class Rows>
void scanStep(RawStepScan& s, const Rows& lines, int last, const QString& lastText, bool five, int fmt) {
  scanRows(s, lines, firstRowOfStep(lines, last, lastText), last, five, fmt);
}

// The scan of the step whose last line is row `last` of the buffer: kept as
// the lines came, or, when the buffer holds lines the writer did not add and
// its file's read-back made no scan of them, made from the lines of the step.
const RawStepScan& scanOfStep(int ch, bool five, int last, const QString& lastText) {
  RawStepScan& s = rawStepScan[ch];
  if (scanKept(ch, last)) return s;
  scanStep(s, MF->Results.MemoRw[ch]->endLines(), last, lastText, five, ValidTmFrmt(ChTmFrmt[ch]));
  s.whileRead = rawBeingRead(ch);
  return s;
}

// The first line of the step whose voltage is below `level`: the level and
// the time become that line's; both stay when there is none.
void firstBelow(const RawStepScan& s, double& level, double& time) {
  const auto it = std::partition_point(s.falls.begin(), s.falls.end(),
                                       [level](const RawStepScan::Fall& f) { return !(f.u < level); });
  if (it == s.falls.end()) return;
  level = it->u;
  time = it->t;
}

// The CLK buffer ends in the "  GNRL" line of the step line's cycle, right
// after a line that begins as the step line does (its cycle, step, time,
// voltage and current): the step's end and the cycle's end went out.
bool endsInCycleLine(const plat::Lines& ck, const QString& stepLine, int common) {
  const int count = ck.size();
  if (count < 2) return false;
  const QString last = ck.back();
  if (QStringView(last).left(7) != QStringView(stepLine).left(7) || QStringView(last).mid(7, 6) != u"  GNRL") return false;
  return ck[count - 2].startsWith(QStringView(stepLine).left(common));
}

void toMean(double& sum, int32_t count) { sum = count != 0 ? sum / count : 0.0; }

QString efficiencyText(double v) {
  if (v > 999.9) v = 999.9;
  if (v < -99.9) v = -99.9;
  return PadLSpc(FltToFixed(v, 1), 6);
}

// A line of a step into a scan: its rows are those of `whileRead` lines.
void takeLine(RawStepScan& s, int row, QStringView line, bool beginsStep, bool five, int fmt, bool whileRead) {
  if (beginsStep) {
    beginStep(s, row, line, five);
    s.whileRead = whileRead;
  }
  if (s.firstRow >= 0 && s.lastRow == row - 1 && s.whileRead == whileRead)
    scanLine(s, line, five, fmt);
  else
    s.firstRow = -1;
}

// The step line goes to the CLK buffer and file once: a restart after it
// went out finds it at the CLK buffer's end.
void writeStepLine(int ch, const QString& line, int common) {
  // The CLK buffer's last lines, known while its file is read back too.
  const plat::Lines ck = MF->Results.MemoCk[ch]->endLines();
  const QString ckLast = ck.back();
  // The line that ends in this step's last record is this step's line: a
  // restart after it went out, before the record that ended the step
  // did, finds it there and so does the blank line before a new cycle's.
  // At a cycle's end the cycle's "  GNRL" line follows it, and a restart
  // before the next cycle's first record was taken finds both.
  if (ckLast.startsWith(QStringView(line).left(common)) || endsInCycleLine(ck, line, common)) return;
  const bool endsBlank = !ck.isEmpty() && ckLast.isEmpty();
  if (!endsBlank && ckLast.left(7) != line.left(7)) writeClkLine(ch, QString());
  writeClkLine(ch, line);
}

}  // namespace

StepSettings stepSettingsOf(int ch, bool five) {
  StepSettings s;
  s.ch = ch;
  s.five = five;
  s.fmt = ValidTmFrmt(ChTmFrmt[ch]);
  s.groupHead = IsInstrModel(DvcTp) && GrpSz[ch] >= 2;
  s.pesr = StpPESR[ch];
  s.desr = StpDESR[ch];
  return s;
}

void takeScanLine(RawStepScan& s, int row, QStringView line, bool beginsStep, bool five, int fmt) {
  takeLine(s, row, line, beginsStep, five, fmt, false);
}

void takeRawLine(int ch, int row, QStringView line, bool beginsStep, bool five) {
  takeLine(rawStepScan[ch], row, line, beginsStep, five, ValidTmFrmt(ChTmFrmt[ch]), MF && rawBeingRead(ch));
}

bool stepLinesKnown(int ch, int lastRow, const QString& lastText) {
  const plat::Memo* raw = MF->Results.MemoRw[ch];
  if (!raw->isLoading()) return true;
  if (!raw->endKnown() || lastRow < 0) return false;
  return scanKept(ch, lastRow) || firstRowOfStep(raw->endLines(), lastRow, lastText) > 0;
}

QString stepResultsOf(const StepSettings& settings, RsltPrmRec& p, const RawStepScan& scan, const QString& lastText,
                      int nextStep, uint8_t nextMode) {
  const int ch = settings.ch;
  const bool five = settings.five;
  const int fmt = settings.fmt;

  // Step analysis.
  const double uFirst = scan.uFirst;
  const double iFirst = scan.iFirst;
  const double uLast = RwNumOr(RwFldU(lastText), 0.0);
  const double tEnd = PrsTm(RwFldTime(lastText), fmt) / 3600.0;
  double u90 = uLast + 0.9 * (uFirst - uLast);
  double u10 = uLast + 0.1 * (uFirst - uLast);
  double t90 = 0.0, t10 = 0.0;
  firstBelow(scan, u90, t90);
  firstBelow(scan, u10, t10);
  const double meanEsr = scan.esrTime != 0.0 ? scan.esrSum / scan.esrTime : 0.0;
  const double meanT = scan.tTime != 0.0 ? scan.tSum / scan.tTime : 0.0;
  double iMean = tEnd != 0.0 ? p.QAcc[ch] / tEnd : 0.0;
  if (!five) iMean *= 0.001;
  double c = (u90 - u10) != 0.0 ? (t90 - t10) * iMean / (u90 - u10) * 3600.0 : 0.0;
  if (RwFldMnemonic(lastText) != u"DCC") c = 0.0;

  // Resistances from the current jump at the step's start.
  p.RsltIEnd[ch] /= dutyOf(five, settings.groupHead, p.RsltPESRPrv[ch], p.RsltDESRPrv[ch]);
  p.RsltPESRPrv[ch] = p.RsltPESR[ch];
  p.RsltDESRPrv[ch] = p.RsltDESR[ch];
  const bool compiled = nextStep >= 0 && nextStep < kSteps;
  p.RsltPESR[ch] = compiled ? settings.pesr[static_cast<size_t>(nextStep)] : 0;
  p.RsltDESR[ch] = compiled ? settings.desr[static_cast<size_t>(nextStep)] : 0;
  const double dI = iFirst - p.RsltIEnd[ch];
  double erc = 0.0, erd = 0.0;
  if (dI != 0.0) {
    const double er = std::fabs((uFirst - p.RsltUEnd[ch]) / dI) * 1000.0;
    (dI > 0 ? erc : erd) = er;
  }
  const uint8_t opened = p.RsltStpCd[ch];
  const bool voltageDriven = five ? (opened == 0 || opened == 12 || opened == 16 || opened == 18)
                                  : (opened == 0 || opened == 14 || opened == 22 || opened == 15 || opened == 21 ||
                                     (opened >= 25 && opened <= 28));
  if (voltageDriven) erc = erd = 0.0;
  p.RsltStpCd[ch] = nextMode;

  // Step line.
  const int common = five ? 36 : 37;
  QString line = lastText.left(common);
  if (five) line += u' ' + FltToStrD4(meanT);
  line += u' ' + FltToStrD6(meanEsr);
  line += u' ' + qeText(five, p.QAcc[ch]);
  line += u' ' + qeText(five, p.EAcc[ch]);
  line += u' ' + FltToStrD7(c);
  line += u' ' + FltToStrD6(erc);
  line += u' ' + FltToStrD6(erd);

  // Step sums.
  p.RsltUEnd[ch] = RwNumOr(RwFldU(line), 0.0);
  p.RsltIEnd[ch] = RwNumOr(RwFldI(line, five), 0.0);
  p.RsltTa[ch] += PrsTm(RwFldTime(line), fmt) / 3600.0;
  auto count = [ch](PerChannel<double>& sum, PerChannel<int32_t>& n, double v, bool counts) {
    if (!counts) return;
    sum[ch] += v;
    ++n[ch];
  };
  count(p.RsltTSm, p.RsltTCnt, meanT, five && (meanT > 0.00099 || meanT < -0.0099));
  count(p.RsltERaSm, p.RsltERaCnt, meanEsr, meanEsr > 9.9e-6);
  count(p.RsltCSm, p.RsltCCnt, c, c > 9.9e-7);
  count(p.RsltERcSm, p.RsltERcCnt, erc, erc > 9.9e-6);
  count(p.RsltERdSm, p.RsltERdCnt, erd, erd > 9.9e-6);
  return line;
}

QString stepResults(int ch, bool five, int lastRow, const QString& lastText, int nextStep, uint8_t nextMode) {
  const RawStepScan& scan = scanOfStep(ch, five, lastRow, lastText);
  const QString line = stepResultsOf(stepSettingsOf(ch, five), RsltPrm, scan, lastText, nextStep, nextMode);
  if (ChCLK[ch] == 0 && RwSvOn[ch] == 1) writeStepLine(ch, line, five ? 36 : 37);
  return line;
}

void cycleMeansOf(RsltPrmRec& p, int ch, bool five) {
  if (five) toMean(p.RsltTSm[ch], p.RsltTCnt[ch]);
  toMean(p.RsltERaSm[ch], p.RsltERaCnt[ch]);
  toMean(p.RsltCSm[ch], p.RsltCCnt[ch]);
  toMean(p.RsltERcSm[ch], p.RsltERcCnt[ch]);
  toMean(p.RsltERdSm[ch], p.RsltERdCnt[ch]);
}

void cycleResults(int ch, bool five, const QString& stepLine, QStringView lastText) {
  RsltPrmRec& p = RsltPrm;
  cycleMeansOf(p, ch, five);
  if (RwSvOn[ch] != 1) return;
  const double ilk = p.RsltTa[ch] != 0.0 ? (p.QChg[ch] + p.QDch[ch]) / p.RsltTa[ch] : 0.0;
  const double efq = p.QChg[ch] != 0.0 ? -p.QDch[ch] / p.QChg[ch] * 100.0 : 0.0;
  const double efe = p.EChg[ch] != 0.0 ? -p.EDch[ch] / p.EChg[ch] * 100.0 : 0.0;

  QString line = stepLine.left(7);
  line += QStringLiteral("  GNRL");
  line += FmtTm(ValidTmFrmt(ChTmFrmt[ch]), p.RsltTa[ch] * 3600.0);
  line += lastText.mid(std::min<qsizetype>(22, lastText.size()), five ? 14 : 15);
  if (five) line += u' ' + FltToStrD4(p.RsltTSm[ch]);
  line += u' ' + FltToStrD6(p.RsltERaSm[ch]);
  line += u' ' + qeText(five, p.QDch[ch]);
  line += u' ' + qeText(five, p.EDch[ch]);
  line += u' ' + FltToStrD7(p.RsltCSm[ch]);
  line += u' ' + FltToStrD6(p.RsltERcSm[ch]);
  line += u' ' + FltToStrD6(p.RsltERdSm[ch]);
  line += u' ' + FltToStrD7(ilk);
  line += efficiencyText(efq);
  line += efficiencyText(efe);
  const QString prev = MF->Results.MemoCk[ch]->endLines().back();
  if (prev.left(7) == line.left(7) && QStringView(prev).mid(7, 6) == u"  GNRL") return;
  writeClkLine(ch, line);
}

void clearCycleSums(RsltPrmRec& p, int ch) {
  for (auto* a : {&p.RsltTa, &p.RsltTSm, &p.RsltERaSm, &p.QChg, &p.QDch, &p.EChg, &p.EDch, &p.RsltCSm, &p.RsltERcSm,
                  &p.RsltERdSm})
    (*a)[ch] = 0.0;
  for (auto* a : {&p.RsltTCnt, &p.RsltERaCnt, &p.RsltCCnt, &p.RsltERcCnt, &p.RsltERdCnt}) (*a)[ch] = 0;
}

void clearCycleSums(int ch) { clearCycleSums(RsltPrm, ch); }

const RawStepScan* scanOfStepIn(RawStepScan& s, const plat::LineStore& lines, int last, const QString& lastText,
                                bool five, int fmt, bool fileEnd) {
  if (keptTo(s, last, false)) return &s;
  const plat::LineRows rows(lines);
  const int first = firstRowOfStep(rows, last, lastText);
  if (fileEnd && first == 0) return nullptr;
  scanRows(s, rows, first, last, five, fmt);
  s.whileRead = false;
  return &s;
}

plat::StorageWorker& linesWorker(int ch) {
  static const std::vector<plat::StorageWorker*> workers = [] {
    std::vector<plat::StorageWorker*> w;
    const unsigned n = std::clamp(std::thread::hardware_concurrency() / 2, 2u, static_cast<unsigned>(kChannels));
    for (unsigned k = 0; k < n; ++k) w.push_back(new plat::StorageWorker("dlv-lines"));  // never freed
    return w;
  }();
  return *workers[static_cast<size_t>(ch < 0 ? 0 : ch) % workers.size()];
}

bool stepScanAwaited(int ch, int lastRow, const QString& lastText, bool five, std::function<void()> then) {
  if (scanKept(ch, lastRow)) return false;
  plat::Memo* memo = MF->Results.MemoRw[ch];
  const bool whileRead = memo->isLoading();
  // The step began before the lines known: its scan comes with the file.
  if (whileRead && readBackAwaited[ch]) return true;
  if (stepScanUnderWay[ch]) return true;
  struct Made {
    int first = -1;
    RawStepScan scan;
  };
  auto made = std::make_shared<Made>();
  std::shared_ptr<const plat::LineStore> lines = memo->sharedEndLines();
  const int rows = lines->size();
  const uint64_t replacements = memo->replacements();
  const uint64_t round = ++gScanRound[ch];
  const int fmt = ValidTmFrmt(ChTmFrmt[ch]);
  stepScanUnderWay[ch] = 1;
  linesWorker(ch).post(
      [made, lines = std::move(lines), lastRow, lastText, five, fmt, whileRead]() mutable {
        const plat::LineRows rows(*lines);
        made->first = firstRowOfStep(rows, lastRow, lastText);
        if (!whileRead || made->first > 0) scanRows(made->scan, rows, made->first, lastRow, five, fmt);
        lines.reset();  // back to the memo, which copies them on its next change while shared
      },
      [ch, made, rows, replacements, round, whileRead, generation = resultGeneration, then = std::move(then)] {
        if (generation != resultGeneration || round != gScanRound[ch] || !stepScanUnderWay[ch] || !MF) return;
        stepScanUnderWay[ch] = 0;
        // The lines scanned are no longer the buffer's as they were (read
        // in meanwhile, replaced): the next copy of the block asks anew.
        const plat::Memo* memo = MF->Results.MemoRw[ch];
        if (memo->replacements() == replacements && memo->isLoading() == whileRead &&
            memo->endLines().size() == rows) {
          if (whileRead && made->first == 0) {
            readBackAwaited[ch] = 1;
          } else {
            made->scan.whileRead = whileRead;
            rawStepScan[ch] = std::move(made->scan);
          }
        }
        if (then) then();
      });
  return !scanKept(ch, lastRow);
}

LastStepScan scanOfLastStep(const plat::LineStore& lines, bool five, int fmt) {
  LastStepScan last;
  last.made = true;
  last.five = five;
  last.fmt = fmt;
  last.lines = lines.size();
  const plat::LineRows rows(lines);
  // The line a record after the file's end is judged against: its last
  // record or column-title line.
  QString text;
  const int judged = lastJudgedRow(lines, text);
  last.judgedLooked = true;
  last.judgedRow = judged;
  last.judgedText = text;
  if (judged < 0 || RwIsTitleLine(text)) return last;
  last.step = RwFldStep(text).toString();
  // Back to the step's first line, the first with another step field, by
  // the lines' bytes (a result line's characters are a byte each).
  const auto stepField = [](std::string_view line) {
    return line.size() < 8 ? std::string_view() : line.substr(7, std::min<size_t>(10, line.size()) - 7);
  };
  const std::string step(stepField(rows.bytes(judged)));
  int k = judged;
  while (k > 0 && stepField(rows.bytes(k - 1)) == step) --k;
  beginStep(last.scan, k, rows[k], five);
  for (int j = k; j <= judged; ++j) scanLine(last.scan, rows[j], five, fmt);
  return last;
}

void takeReadBackScan(int ch, bool read, const LastStepScan& last, int endRows) {
  RawStepScan& s = rawStepScan[ch];
  if (s.firstRow >= 0 && s.whileRead) {
    // A step begun (or its lines scanned) while the file was read back:
    // its rows were those of the file's end and the lines after it, which
    // now follow the file's lines (or, the file unread, are all there is).
    const int shift = !read ? 0 : last.made ? last.lines - endRows : -1;
    if (shift < 0) {
      s.firstRow = -1;
      return;
    }
    s.firstRow += shift;
    s.lastRow += shift;
    s.whileRead = false;
    return;
  }
  s = RawStepScan{};
  if (!read || !last.made || last.scan.firstRow < 0) return;
  // Made for the layout and time format the channel's lines have now.
  if (last.five != (DvcLwVlt == 0) || last.fmt != ValidTmFrmt(ChTmFrmt[ch])) return;
  // The lines the writer added since the file's end went on with its last
  // step (one that began a step would have begun a scan of its own). Any
  // other line after the step's last (the file ending in a line that is no
  // record) leaves the scan to be made at the step's end.
  const plat::Lines lines = MF->Results.MemoRw[ch]->endLines();
  RawStepScan scan = last.scan;
  for (int row = scan.lastRow + 1; row < lines.size(); ++row) {
    const QString text = lines[row];
    if (row < last.lines || !RwIsRecordLine(text) || RwFldStep(text) != last.step) return;
    scanLine(scan, text, last.five, last.fmt);
  }
  s = std::move(scan);
}
