#include "run/record_writer.h"

#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdlib>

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
#include "platform/number_text.h"
#include "run/raw_lines.h"
#include "run/result_files.h"
#include "run/result_headers.h"
#include "run/result_output.h"
#include "run/result_state.h"
#include "run/saved_cycles.h"
#include "run/time_format.h"
#include "run/writer_state.h"

WriterHooks writerHooks;

namespace {

constexpr int32_t kMaxCycle = 9999999;
constexpr int kMaxStep = 98;

struct Record {
  int ch;
  int32_t cycle;
  int step;  // as received, then limited
  uint8_t rawStep;
  double t, i, u, esr, time;
  uint8_t mode;
  bool five;  // five-value layout
};

// Column readers of the two layouts.
QStringView fldI(QStringView line, bool five) { return five ? RwFldIB(line) : RwFldIA(line); }
QStringView fldESR(QStringView line, bool five) {
  return five ? line.mid(std::min<qsizetype>(41, line.size()), 7) : line.mid(std::min<qsizetype>(37, line.size()), 7);
}
QStringView fldT(QStringView line) { return line.mid(std::min<qsizetype>(36, line.size()), 5); }

double numOr(QStringView text, double fallback) {
  const auto v = plat::parseDouble(text);
  return v ? *v : fallback;
}

bool isTitleField(QStringView cycleField) { return cycleField == u"  Cycle" || cycleField == u"   Цикл"; }

// Set when a record of the block being handed over could not be written
// whole: the block's acknowledgement is then withdrawn (RecordBlockAck).
bool gBlockHeld = false;
// A device's record block is being handed over (a RecordBlockAck lives):
// the device keeps the block until it is acknowledged.
int gDeviceBlocks = 0;

// Acknowledges the record's block in the next command frame of its link.
void acknowledgeBlock(const Record& r) {
  AnlzKpPktNm = static_cast<uint16_t>(AnlzRecBlkNm);
  if (r.five && r.ch >= 0 && r.ch < kChannels) KpPktNm[r.ch] = RecBlkNm[r.ch];
}

// Acknowledges a record whose lines are all on disk. While lines of the
// channel are held, its records are not: the device keeps the block and
// sends it again, and each copy tries the held lines once more.
void acknowledge(const Record& r) {
  if (resultLinesHeld(r.ch)) {
    gBlockHeld = true;
    return;
  }
  acknowledgeBlock(r);
}

// A buffer that holds no line while its file has some has not been read back
// from it: the start-up reads each channel's buffers in turn, and a message
// box it shows meanwhile lets the link's records in; or the file could not
// be read. The buffer takes the file's lines now, as the start-up does, so
// the record goes on from where the file ends. False when the file has lines
// the buffer still does not hold.
bool holdsItsFile(plat::Memo* memo, const QString& path, qint64 maxBytes) {
  if (memo->lineCount() > 0 || path.isEmpty()) return true;
  const QFileInfo file(path);
  if (!file.isFile() || file.size() == 0) return true;
  return memo->loadFromFile(path, maxBytes) && memo->lineCount() > 0;
}

void writeRawFileLine(int ch, const QString& line) { writeResultLine(ch, ResultFile::Raw, RwFlPth[ch], line); }

void writeClkLine(int ch, const QString& line) {
  MF->Results.MemoCk[ch]->addLine(line);
  writeResultLine(ch, ResultFile::Clk, CkFlPth[ch], line);
}

double dutyOf(bool five, int ch, uint8_t p, uint8_t d) {
  if (!five) return EsrDutyA(p, d);
  if (IsInstrModel(DvcTp) && GrpSz[ch] >= 2) return 1.0;
  return EsrDutyB(p, d);
}

QString qeText(bool five, double v) { return five ? FltToStrD6(v) : FltToStrD8(v); }

// A step's first line: its values, and no line taken in yet.
void beginStep(RawStepScan& s, int row, QStringView line, bool five) {
  s.firstRow = row;
  s.lastRow = row - 1;
  s.uFirst = numOr(RwFldU(line), 0.0);
  s.iFirst = numOr(fldI(line, five), 0.0);
  s.tPrev = s.u = s.esr = s.temp = 0.0;
  s.esrSum = s.esrTime = s.tSum = s.tTime = 0.0;
  s.falls.clear();
}

// The step's next line (row s.lastRow + 1) into its sums: time-weighted ESR
// and temperature (a field that does not convert keeps the value before),
// and the voltage when it falls below every value before.
void scanLine(RawStepScan& s, QStringView line, bool five, int fmt) {
  const double t = PrsTm(RwFldTime(line), fmt) / 3600.0;
  s.u = numOr(RwFldU(line), s.u);
  s.esr = numOr(fldESR(line, five), s.esr);
  const double dt = t - s.tPrev;
  s.tPrev = t;
  s.esrSum += dt * s.esr;
  if (s.esr != 0.0) s.esrTime += dt;
  if (five) {
    s.temp = numOr(fldT(line), s.temp);
    s.tSum += dt * s.temp;
    if (s.temp != 0.0) s.tTime += dt;
  }
  if (s.falls.empty() || s.u < s.falls.back().u) s.falls.push_back({s.u, t});
  ++s.lastRow;
}

// A line the writer adds to the channel's RAW buffer at `row`: it begins a
// step or goes on with the one being scanned. After lines the writer did not
// add (a buffer read back from its file) the step is not known until its end.
void takeRawLine(int ch, int row, QStringView line, bool beginsStep, bool five) {
  RawStepScan& s = rawStepScan[ch];
  if (beginsStep) beginStep(s, row, line, five);
  if (s.firstRow >= 0 && s.lastRow == row - 1)
    scanLine(s, line, five, ValidTmFrmt(ChTmFrmt[ch]));
  else
    s.firstRow = -1;
}

// The scan of the step whose last line is the buffer's last: kept as the
// lines came, or, when the buffer holds lines the writer did not add, made
// from the lines of the step (those back to the first with another step
// field).
const RawStepScan& scanOfStep(int ch, bool five, const QString& lastText) {
  RawStepScan& s = rawStepScan[ch];
  const plat::Memo* memo = MF->Results.MemoRw[ch];
  const int last = memo->lineCount() - 1;
  if (s.firstRow >= 0 && s.lastRow == last) return s;
  const plat::Lines lines = memo->lines();
  const QString step = RwFldStep(lastText).toString();
  int k = last;
  while (k > 0 && RwFldStep(lines[k - 1]) == step) --k;
  beginStep(s, k, lines[k], five);
  const int fmt = ValidTmFrmt(ChTmFrmt[ch]);
  for (int j = k; j <= last; ++j) scanLine(s, lines[j], five, fmt);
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

// Results of the step that ends (the buffer's lines of the current cycle,
// its last line the step's last record); returns the step line.
QString stepEnd(const Record& r) {
  const int ch = r.ch;
  const bool five = r.five;
  const int fmt = ValidTmFrmt(ChTmFrmt[ch]);
  RsltPrmRec& p = RsltPrm;
  const QString lastText = MF->Results.MemoRw[ch]->lastLine();

  // Step analysis.
  const RawStepScan& scan = scanOfStep(ch, five, lastText);
  const double uFirst = scan.uFirst;
  const double iFirst = scan.iFirst;
  const double uLast = numOr(RwFldU(lastText), 0.0);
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
  p.RsltIEnd[ch] /= dutyOf(five, ch, p.RsltPESRPrv[ch], p.RsltDESRPrv[ch]);
  p.RsltPESRPrv[ch] = p.RsltPESR[ch];
  p.RsltDESRPrv[ch] = p.RsltDESR[ch];
  const bool compiled = r.step < kSteps;
  p.RsltPESR[ch] = compiled ? StpPESR[ch][r.step] : 0;
  p.RsltDESR[ch] = compiled ? StpDESR[ch][r.step] : 0;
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
  p.RsltStpCd[ch] = r.mode;

  // Step line.
  QString line = lastText.left(five ? 36 : 37);
  if (five) line += u' ' + FltToStrD4(meanT);
  line += u' ' + FltToStrD6(meanEsr);
  line += u' ' + qeText(five, p.QAcc[ch]);
  line += u' ' + qeText(five, p.EAcc[ch]);
  line += u' ' + FltToStrD7(c);
  line += u' ' + FltToStrD6(erc);
  line += u' ' + FltToStrD6(erd);
  if (ChCLK[ch] == 0 && RwSvOn[ch] == 1) {
    if (MF->Results.MemoCk[ch]->lastLine().left(7) != line.left(7)) writeClkLine(ch, QString());
    writeClkLine(ch, line);
  }

  // Step sums.
  p.RsltUEnd[ch] = numOr(RwFldU(line), 0.0);
  p.RsltIEnd[ch] = numOr(fldI(line, five), 0.0);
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

void toMean(double& sum, int32_t count) { sum = count != 0 ? sum / count : 0.0; }

QString efficiencyText(double v) {
  if (v > 999.9) v = 999.9;
  if (v < -99.9) v = -99.9;
  return PadLSpc(FltToFixed(v, 1), 6);
}

// The cycle summary line of the cycle that ends.
void cycleEnd(const Record& r, const QString& stepLine) {
  const int ch = r.ch;
  const bool five = r.five;
  RsltPrmRec& p = RsltPrm;
  if (five) toMean(p.RsltTSm[ch], p.RsltTCnt[ch]);
  toMean(p.RsltERaSm[ch], p.RsltERaCnt[ch]);
  toMean(p.RsltCSm[ch], p.RsltCCnt[ch]);
  toMean(p.RsltERcSm[ch], p.RsltERcCnt[ch]);
  toMean(p.RsltERdSm[ch], p.RsltERdCnt[ch]);
  const double ilk = p.RsltTa[ch] != 0.0 ? (p.QChg[ch] + p.QDch[ch]) / p.RsltTa[ch] : 0.0;
  const double efq = p.QChg[ch] != 0.0 ? -p.QDch[ch] / p.QChg[ch] * 100.0 : 0.0;
  const double efe = p.EChg[ch] != 0.0 ? -p.EDch[ch] / p.EChg[ch] * 100.0 : 0.0;

  QString line = stepLine.left(7);
  line += QStringLiteral("  GNRL");
  line += FmtTm(ValidTmFrmt(ChTmFrmt[ch]), p.RsltTa[ch] * 3600.0);
  line += MF->Results.MemoRw[ch]->lastLine().mid(22, five ? 14 : 15);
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
  if (RwSvOn[ch] != 1) return;
  const QString prev = MF->Results.MemoCk[ch]->lastLine();
  if (prev.left(7) == line.left(7) && QStringView(prev).mid(7, 6) == u"  GNRL") return;
  writeClkLine(ch, line);
}

void newCycleSums(int ch) {
  RsltPrmRec& p = RsltPrm;
  for (auto* a : {&p.RsltTa, &p.RsltTSm, &p.RsltERaSm, &p.QChg, &p.QDch, &p.EChg, &p.EDch, &p.RsltCSm, &p.RsltERcSm,
                  &p.RsltERdSm})
    (*a)[ch] = 0.0;
  for (auto* a : {&p.RsltTCnt, &p.RsltERaCnt, &p.RsltCCnt, &p.RsltERcCnt, &p.RsltERdCnt}) (*a)[ch] = 0;
  if (writerHooks.clkChartDelay) writerHooks.clkChartDelay(1000);
}

bool isRepeat(const Record& r) {
  for (const KpBfEntry& e : KpBf[r.ch]) {
    if (e.KpBfClk == r.cycle && e.KpBfStp == r.rawStep && e.KpBfMd == r.mode && e.KpBfTm == r.time &&
        e.KpBfESR == r.esr && e.KpBfU == r.u && e.KpBfI == r.i && (!r.five || e.KpBfT == r.t))
      return true;
  }
  return false;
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

// Steps 5 to 17 of a record taken into the ring.
void writeRecord(Record r) {
  const int ch = r.ch;
  plat::Memo* memo = MF->Results.MemoRw[ch];
  RsltPrmRec& p = RsltPrm;
  // 5. Limits.
  if (r.cycle < 0) return;
  if (r.cycle > kMaxCycle) r.cycle = kMaxCycle;
  if (r.step > kMaxStep) r.step = kMaxStep;

  // 6. Line head.
  const int fmt = ValidTmFrmt(ChTmFrmt[ch]);
  const double current = r.five ? RwCurrentB(ch, r.step, r.i) : RwCurrentA(ch, r.step, r.i);
  const QString head = r.five ? RwLnHeadB(r.cycle, r.step, r.mode, fmt, r.time, r.u, current, r.t, r.esr)
                              : RwLnHeadA(r.cycle, r.step, r.mode, fmt, r.time, r.u, current, r.esr);

  // 7. Change flags from the buffer's last line. A RAW file that could not
  // be read back is never created anew: a record of the cycle its name gives
  // goes on in it as after a title line.
  const bool unread = !holdsItsFile(memo, RwFlPth[ch], kRawFileMaxBytes);
  const QString last = memo->lastLine();
  const QStringView lastCycle = RwFldCycle(last);
  const QStringView pathNumber = QStringView(RwFlPth[ch]).chopped(std::min<qsizetype>(4, RwFlPth[ch].size())).right(8);
  const bool title = isTitleField(lastCycle) || (unread && pathNumber == PadLZr(plat::intToStr(r.cycle), 8));
  const bool otherCycle = lastCycle != RwFldCycle(head);
  const bool stpEnd = !title && (otherCycle || RwFldStep(last) != RwFldStep(head));
  const bool clkNew = (!title && otherCycle) || (r.cycle == 0 && pathNumber != u"00000000");
  const bool clkEnd = !title && (otherCycle || RwFldMnemonic(head) == u"END");

  // 8, 9. Step and cycle results; a buffer without the ending step's lines
  // (emptied, or not reloaded after a restart) has nothing to analyse.
  if ((stpEnd || clkEnd) && ChResF[ch] && !last.isEmpty()) {
    holdsItsFile(MF->Results.MemoCk[ch], CkFlPth[ch], kClkFileMaxBytes);
    const QString stepLine = stepEnd(r);
    if (clkEnd) cycleEnd(r, stepLine);
  }
  // 10 to 12. A new cycle: sums, saved or not, buffers and file.
  if (clkNew) {
    newCycleSums(ch);
    RwSvOn[ch] = IsClkSvd(r.cycle, ChClkSt[ch], SaveEachN(ChHdClk[ch]), ChRSvLg[ch] != 0)
                     ? 1
                     : 0;
    MF->Results.MemoRw[ch + 20]->setLines(memo->lines());
    FlRw[ch].close();
    if (RwSvOn[ch] == 1) setRawCycle(ch, r.cycle);
    if (r.five)
      OpnRwFlT(static_cast<uint8_t>(ch));
    else
      OpnRwFl(static_cast<uint8_t>(ch));
  }
  // 13. A blank line between the steps of a cycle.
  if (stpEnd && !clkNew) {
    memo->addLine(QString());
    if (RwSvOn[ch] == 1) writeRawFileLine(ch, QString());
  }
  // 14. A new step integrates from its start.
  if (stpEnd) p.QAcc[ch] = p.EAcc[ch] = p.PrvT[ch] = 0.0;
  // 15. Trapezoid integration against the buffer's last line.
  const QString before = memo->lastLine();
  const double uPrev = numOr(RwFldU(before), r.u);
  const double iPrev = numOr(fldI(before, r.five), current);
  const double dt = r.time - p.PrvT[ch];
  const double dq = dt / 3600.0 * (current + iPrev) / 2.0;
  const double de = dt / 3600.0 * (r.u * current + uPrev * iPrev) / 2.0;
  p.QAcc[ch] += dq;
  p.EAcc[ch] += de;
  (dq >= 0 ? p.QChg : p.QDch)[ch] += dq;
  (de >= 0 ? p.EChg : p.EDch)[ch] += de;
  // 16. The whole line.
  const QString line = head + (r.five ? RwLnTailB(p.QAcc[ch], p.EAcc[ch]) : RwLnTailA(p.QAcc[ch], p.EAcc[ch]));
  takeRawLine(ch, memo->lineCount(), line, stpEnd || title, r.five);
  memo->addLine(line);
  if (RwSvOn[ch] == 1) writeRawFileLine(ch, line);
  // 17. Tail.
  p.PrvT[ch] = r.time;
  ChrtRwSt.Clk[ch] = r.cycle;
  ChrtRwSt.Clk[ch + 20] = r.cycle - 1;
  acknowledge(r);
  if (writerHooks.rawChartRedraw) writerHooks.rawChartRedraw();
}

// Steps 1 to 4 of a record: what it owes the ring.
void store(const Record& r) {
  const int ch = r.ch;

  // Lines still held for the channel's files are tried again first, so a
  // device that repeats a block gets it acknowledged once they are written.
  if (resultLinesHeld(ch)) writeHeldLines(ch);
  // 1, 2. No RAW path (nothing to write), or a repeat: acknowledged, nothing
  // stored.
  if (RwFlPth[ch].isEmpty()) {
    acknowledgeBlock(r);
    return;
  }
  if (isRepeat(r)) {
    acknowledge(r);
    return;
  }
  // The channel's result file is still being read into its buffer (a start
  // in the middle of a run): a record from a device that keeps its blocks is
  // left to the device, unacknowledged and not in the ring, so its answer
  // does not wait for the file; the device sends it again. The records the
  // program makes itself wait for the lines.
  if (gDeviceBlocks > 0 && (MF->Results.MemoRw[ch]->isLoading() || MF->Results.MemoCk[ch]->isLoading())) {
    gBlockHeld = true;
    return;
  }
  // 3. Into the ring.
  int32_t& wr = KpBfWr[ch];
  if (wr < 0 || wr >= kKpBfSize) wr = 0;
  const int32_t entry = wr;
  KpBfEntry& e = KpBf[ch][wr];
  const double keptT = e.KpBfT;
  e = KpBfEntry{r.cycle, r.rawStep, r.mode, r.time, r.esr, r.u, r.i, r.five ? r.t : keptT};
  wr = (wr + 1) % kKpBfSize;
  // 4. The first record after a cycle jump is lost, unacknowledged.
  const int64_t jump = static_cast<int64_t>(r.cycle) - KpBfLstClk[ch];
  const int32_t previous = KpBfLstClk[ch];
  KpBfLstClk[ch] = r.cycle;
  if (std::llabs(jump) <= 1 || previous == 0) writeRecord(r);
  noteHeldRecord(ch, entry, previous);
}

void handle(const Record& r) {
  if (r.ch >= kChannels || !MF) {
    // A channel the device cannot have: dropped; the analyzer's block is
    // still acknowledged so the device does not send it without end.
    AnlzKpPktNm = static_cast<uint16_t>(AnlzRecBlkNm);
    return;
  }
  store(r);
}

}  // namespace

KpBfSaved ringToSave(int ch) {
  KpBfSaved s;
  if (ch < 0 || ch >= kChannels) return s;
  s.entries = KpBf[ch];
  s.wr = KpBfWr[ch];
  s.lastCycle = KpBfLstClk[ch];
  const KpBfHold& h = ringHeld[ch];
  if (h.first < 0 || h.first >= kKpBfSize || !resultLinesHeld(ch)) return s;
  for (int k = 0; k < h.count; ++k) s.entries[static_cast<size_t>((h.first + k) % kKpBfSize)] = KpBfEntry{};
  s.wr = h.first;
  s.lastCycle = h.lastCycle;
  return s;
}

RecordBlockAck::RecordBlockAck()
    : anlz_(AnlzKpPktNm), kp_(KpPktNm), ringWr_(KpBfWr), ringLastCycle_(KpBfLstClk) {
  gBlockHeld = false;
  ++gDeviceBlocks;
}

RecordBlockAck::~RecordBlockAck() {
  --gDeviceBlocks;
  // Acknowledged means durable: the block's lines reach stable storage
  // before its acknowledgement stands. A failed sync holds the lines again,
  // as a failed write does, and takes the acknowledgement back; the records
  // the block put into the ring of such a channel are then records whose
  // lines are held (ringToSave).
  if (!commitResultLines()) {
    gBlockHeld = true;
    for (int ch = 0; ch < kChannels; ++ch) {
      KpBfHold& h = ringHeld[ch];
      const int32_t from = ringWr_[ch];
      const int32_t added = (KpBfWr[ch] - from + kKpBfSize) % kKpBfSize;
      if (h.first < 0 && resultLinesHeld(ch) && from >= 0 && from < kKpBfSize && added > 0)
        h = KpBfHold{from, added, ringLastCycle_[ch]};
    }
  }
  if (gBlockHeld) {
    AnlzKpPktNm = anlz_;
    KpPktNm = kp_;
  }
  gBlockHeld = false;
}

void SvSmplRec(uint8_t ch, int32_t cycle, uint8_t step, double i, double u, double esr, double time, uint8_t mode) {
  handle({ch, cycle, step, step, 0.0, i, u, esr, time, mode, false});
}

void SvSmplRecT(uint8_t ch, int32_t cycle, uint8_t step, double t, double i, double u, double esr, double time,
                uint8_t mode) {
  handle({ch, cycle, step, step, t, i, u, esr, time, mode, true});
}
