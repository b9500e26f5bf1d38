#include "run/writer_resume.h"

#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cmath>
#include <fcntl.h>
#include <optional>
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
#include "platform/cp1251.h"
#include "platform/line_store.h"
#include "platform/number_text.h"
#include "platform/text_file.h"
#include "run/pc_run_state.h"
#include "run/raw_lines.h"
#include "run/result_files.h"
#include "run/record_writer.h"
#include "run/result_state.h"
#include "run/saved_cycles.h"
#include "run/step_results.h"
#include "run/time_format.h"
#include "run/writer_state.h"
#include "settings/settings_state.h"

namespace {

constexpr qint64 kTailBytes = 64 * 1024;   // read of a file's end to repair it
constexpr qint64 kProbeBytes = 64 * 1024;  // read of a file's end to see whose records it holds
constexpr int kAnchorReach = 200000;       // lines searched back for the last record the settings knew

// The cycle a RAW path names: eight digits before ".txt".
std::optional<int32_t> cycleOfPath(const QString& path) {
  if (path.size() < 12 || !path.endsWith(u".txt")) return std::nullopt;
  const QStringView digits = QStringView(path).chopped(4).right(8);
  for (QChar c : digits)
    if (c < u'0' || c > u'9') return std::nullopt;
  return plat::parseInt(digits);
}

// The next cycle after `cycle` whose lines the channel's task saves.
std::optional<int32_t> nextSavedCycle(int ch, int32_t cycle) {
  const int32_t n = SaveEachN(ChHdClk[ch]);
  const int32_t last = std::min<int64_t>(static_cast<int64_t>(cycle) + 10001, kRwMaxCycle);
  for (int32_t c = cycle + 1; c <= last; ++c)
    if (IsClkSvd(c, ChClkSt[ch], n, ChRSvLg[ch] != 0)) return c;
  return std::nullopt;
}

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

// The last `bytes` bytes of a regular file (all of a smaller one); `from`
// the offset they start at.
bool readTail(const QString& path, qint64 bytes, QByteArray& tail, qint64& from) {
  int fd = -1;
  qint64 size = 0;
  if (plat::openRegularFile(path, kRawFileMaxBytes, fd, size) != plat::FileRead::Ok) return false;
  from = std::max<qint64>(0, size - bytes);
  tail = readAt(fd, from, size - from);
  ::close(fd);
  return true;
}

// The lines of a file's tail, as text (the first may be a piece of a line).
QStringList linesOf(const QByteArray& bytes) {
  QStringList lines;
  plat::LineSplitter splitter;
  auto onLine = [&lines](std::string_view line) {
    lines.append(plat::fromCp1251(QByteArrayView(line.data(), static_cast<qsizetype>(line.size()))));
  };
  splitter.feed(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), onLine);
  splitter.finish(onLine);
  return lines;
}

// A RAW file of the run written after the file the channel writes (so a
// file of the same name that an earlier run left is never taken for the
// run's), holding records of `cycle`. At start, when a channel may be one
// whose file was only chosen, it must also be newer than the last settings
// save: the run wrote it since, which is why the settings do not name it.
bool holdsRunRecords(const QString& candidate, int32_t cycle, const QString& current, bool sinceSettingsSave) {
  const auto stamp = plat::modifiedNs(candidate);
  const auto currentStamp = plat::modifiedNs(current);
  if (!stamp || !currentStamp || *stamp < *currentStamp || !QFileInfo(candidate).isFile()) return false;
  if (sinceSettingsSave && *stamp < SttngsSavedNs) return false;
  QByteArray tail;
  qint64 from = 0;
  if (!readTail(candidate, kProbeBytes, tail, from)) return false;
  const QString number = PadLSpc(QString::number(cycle), 7);
  const QStringList lines = linesOf(tail);
  return std::any_of(lines.begin(), lines.end(),
                     [&number](const QString& l) { return RwIsRecordLine(l) && RwFldCycle(l) == number; });
}

// Moves the channel's RAW path to the newest file of the run: the files of
// the cycles that began after the settings were saved. True when it moved.
bool followRunFiles(int ch) {
  QString path = RwFlPth[ch];
  for (int moves = 0; moves < 100000; ++moves) {
    const auto cycle = cycleOfPath(path);
    if (!cycle) break;
    const auto next = nextSavedCycle(ch, *cycle);
    if (!next) break;
    const QString candidate = rawPathOfCycle(path, *next);
    if (!holdsRunRecords(candidate, *next, path, true)) break;
    path = candidate;
  }
  if (path == RwFlPth[ch]) return false;
  RwFlPth[ch] = path;
  RwSvOn[ch] = 1;
  return true;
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

uint8_t modeOf(QStringView line, bool five, int ch) {
  return ModeOfMnemonic(RwFldMnemonic(line), five, PcRun[ch] != 0);
}

// The record a line of the file stands for, as near as its texts tell, into
// the ring, with the line's head to compare with a record that comes again.
void takeIntoRing(int ch, bool five, const QString& line) {
  int32_t& wr = KpBfWr[ch];
  if (wr < 0 || wr >= kKpBfSize) wr = 0;
  KpBfEntry& e = KpBf[ch][static_cast<size_t>(wr)];
  const int step = stepOf(line);
  const double unit = five ? RwCurrentB(ch, step, 1.0) : RwCurrentA(ch, step, 1.0);
  const double esr = RwNumOr(RwFldESR(line, five), 0.0);
  e.KpBfClk = plat::parseInt(RwFldCycle(line)).value_or(0);
  e.KpBfStp = static_cast<uint8_t>(step);
  e.KpBfMd = modeOf(line, five, ch);
  e.KpBfTm = PrsTm(RwFldTime(line), ValidTmFrmt(ChTmFrmt[ch]));
  e.KpBfU = RwNumOr(RwFldU(line), 0.0);
  e.KpBfI = unit != 0.0 ? RwNumOr(RwFldI(line, five), 0.0) / unit : 0.0;
  e.KpBfESR = five ? esr / 1000.0 : esr;
  if (five) e.KpBfT = RwNumOr(RwFldT(line), 0.0);
  ringHeads[ch][static_cast<size_t>(wr)] = RwHead(line, five).toString();
  wr = (wr + 1) % kKpBfSize;
}

// The end of the cycle before the one the buffer holds, as the CLK buffer
// keeps it (the writer's resume found no record the settings knew in this
// cycle): the voltage and current the step results of the cycle's first
// step go on from, and the ESR codes of that last step. Without an earlier
// cycle the run began with this one, and its first step goes on from what
// the start left.
void previousCycleEnd(int ch, bool five, int32_t cycle, const QString& first) {
  RsltPrmRec& p = RsltPrm;
  clearCycleSums(ch);
  const plat::Lines ck = MF->Results.MemoCk[ch]->lines();
  for (int row = ck.size() - 1; row >= 0 && row >= ck.size() - 256; --row) {
    const QString text = ck[row];
    const auto c = plat::parseInt(RwFldCycle(text));
    if (!c || *c >= cycle) continue;
    p.RsltUEnd[ch] = RwNumOr(RwFldU(text), p.RsltUEnd[ch]);
    p.RsltIEnd[ch] = RwNumOr(RwFldI(text, five), p.RsltIEnd[ch]);
    QString stepLine = text;
    if (QStringView(text).mid(7, 6) == u"  GNRL") stepLine = row > 0 ? ck[row - 1] : QString();
    const auto step = plat::parseInt(RwFldStep(stepLine));
    if (step && *step >= 1 && *step <= kSteps && RwFldCycle(stepLine) == RwFldCycle(text)) {
      p.RsltPESRPrv[ch] = StpPESR[ch][*step - 1];
      p.RsltDESRPrv[ch] = StpDESR[ch][*step - 1];
    }
    const int next = stepOf(first);
    p.RsltPESR[ch] = next < kSteps ? StpPESR[ch][next] : 0;
    p.RsltDESR[ch] = next < kSteps ? StpDESR[ch][next] : 0;
    p.RsltStpCd[ch] = modeOf(first, five, ch);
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

// A channel's resume, done in slices so that no answer waits long for it (a
// month-long cycle holds millions of lines): the search, back from the
// buffer's last record, for the last record the settings knew (the newest
// line whose head one of the ring's records gives), then the lines after it
// through the writer's state as their records went when they were written
// (the step and cycle results without writing them), after the record of
// row `previous` (-1: the first goes on from the cycle before). A line's Q
// and E are the step's running sums as the writer had them, to the last
// digit the file keeps: the step's sums go on from them; the cycle's sums
// take what each step added (StepShare).
struct Resume {
  enum class Stage { Find, Replay } stage = Stage::Find;
  int last = -1;        // the buffer's last record row
  int row = -1;         // the next row: looked at going down (Find), taken going up (Replay)
  int lowest = 0;       // Find: the lowest row looked at
  QSet<QString> heads;  // Find: the heads the ring's records give
  int ringFrom = 0;     // Replay: only the last records can stay in the ring
  int previous = -1;
  QString prev;
  StepShare share;
  double qBase = 0.0, eBase = 0.0;  // the step's sums before the replay's first line of it
  bool first = true;
};
std::array<Resume, kChannels> gResumes;

// The search begins: the buffer's last record and the ring's heads. False
// when there is nothing to go on from (no record after the header).
bool beginResume(int ch, bool five, const plat::Lines& lines) {
  Resume& j = gResumes[static_cast<size_t>(ch)];
  j = Resume{};
  for (QString& head : ringHeads[ch]) head.clear();
  j.last = lines.size() - 1;
  while (j.last >= 0 && !RwIsRecordLine(lines[j.last])) {
    if (RwIsTitleLine(lines[j.last])) return false;  // the header alone: as a start leaves it
    --j.last;
  }
  if (j.last < 0) return false;
  for (int k = 0; k < kKpBfSize; ++k) {
    const KpBfEntry& e = KpBf[ch][static_cast<size_t>(((KpBfWr[ch] - 1 - k) % kKpBfSize + 2 * kKpBfSize) % kKpBfSize)];
    if (!zeroEntry(e) && e.KpBfClk >= 0) j.heads.insert(headOfEntry(ch, five, e));
  }
  j.row = j.last;
  j.lowest = std::max(0, j.last - kAnchorReach);
  return true;
}

// The replay of rows from..last, after row `previous`.
void beginReplay(Resume& j, const plat::Lines& lines, int from, int previous) {
  j.stage = Resume::Stage::Replay;
  j.row = from;
  j.previous = previous;
  j.prev = previous >= 0 ? lines[previous] : QString();
  j.ringFrom = j.last;
  for (int records = 0; j.ringFrom > from && records < kKpBfSize; --j.ringFrom)
    if (RwIsRecordLine(lines[j.ringFrom])) ++records;
}

// One row of the replay.
void replayRow(int ch, bool five, Resume& j, const QString& text, int row) {
  RsltPrmRec& p = RsltPrm;
  bool stpEnd = true;
  if (j.previous >= 0) {
    const bool otherCycle = RwFldCycle(j.prev) != RwFldCycle(text);
    stpEnd = otherCycle || RwFldStep(j.prev) != RwFldStep(text);
    const bool clkEnd = otherCycle || RwFldMnemonic(text) == u"END";
    if (stpEnd) {
      j.share.addTo(p, ch);
      j.share = StepShare{};
    }
    if ((stpEnd || clkEnd) && ChResF[ch]) {
      const QString stepLine = stepResults(ch, five, j.previous, j.prev, stepOf(text), modeOf(text, five, ch), false);
      if (clkEnd) cycleResults(ch, five, stepLine, j.prev, false);
    }
    if (otherCycle) clearCycleSums(ch);
  } else {
    previousCycleEnd(ch, five, plat::parseInt(RwFldCycle(text)).value_or(0), text);
  }
  if (stpEnd) j.qBase = j.eBase = p.PrvT[ch] = 0.0;
  // The step's scan goes on with the line, as when the writer added it.
  takeRawLine(ch, row, text, stpEnd, five);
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
  const double time = PrsTm(RwFldTime(text), ValidTmFrmt(ChTmFrmt[ch]));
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
  if (row >= j.ringFrom) takeIntoRing(ch, five, text);
  j.previous = row;
  j.prev = text;
}

void endResume(int ch) {
  writerResume[ch] = 0;
  ringHeld[ch] = KpBfHold{};
}

// Goes on with the channel's resume until it is done (true) or `clock` has
// run for budgetMs (-1: no bound). The buffers are in.
bool advanceResume(int ch, const QElapsedTimer& clock, qint64 budgetMs) {
  const bool five = DvcLwVlt == 0;
  const plat::Lines lines = MF->Results.MemoRw[ch]->lines();
  Resume& j = gResumes[static_cast<size_t>(ch)];
  if (writerResume[ch] == 1) {
    if (RwFlPth[ch].isEmpty() || !beginResume(ch, five, lines)) {
      endResume(ch);
      return true;
    }
    writerResume[ch] = 2;
  }
  // Looked at every 64 rows, after the first of each call, so that every
  // call gets on.
  int rows = 0;
  auto outOfTime = [&clock, budgetMs, &rows]() { return budgetMs >= 0 && (++rows & 63) == 0 && clock.elapsed() >= budgetMs; };
  if (j.stage == Resume::Stage::Find) {
    int anchor = -1;
    for (; j.row >= j.lowest; --j.row) {
      if (outOfTime()) return false;
      const QString text = lines[j.row];
      if (RwIsTitleLine(text)) break;
      if (RwIsRecordLine(text) && j.heads.contains(RwHead(text, five).toString())) {
        anchor = j.row;
        break;
      }
    }
    const int32_t fileCycle = plat::parseInt(RwFldCycle(lines[j.last])).value_or(0);
    if (anchor == j.last || (anchor < 0 && KpBfLstClk[ch] > fileCycle)) {
      // The settings know every record the file holds, or a later cycle,
      // whose lines go to no file: what they say stands.
      endResume(ch);
      return true;
    }
    if (anchor >= 0) {
      beginReplay(j, lines, anchor + 1, anchor);
      j.qBase = RsltPrm.QAcc[ch];
      j.eBase = RsltPrm.EAcc[ch];
    } else {
      // The cycle began after the settings were saved: its lines are all
      // there is.
      int first = 0;
      while (first < j.last && !RwIsRecordLine(lines[first])) ++first;
      beginReplay(j, lines, first, -1);
    }
  }
  for (; j.row <= j.last; ++j.row) {
    if (outOfTime()) return false;
    const QString text = lines[j.row];
    if (RwIsRecordLine(text)) replayRow(ch, five, j, text, j.row);
  }
  j.share.addTo(RsltPrm, ch);
  KpBfLstClk[ch] = plat::parseInt(RwFldCycle(lines[j.last])).value_or(0);
  endResume(ch);
  return true;
}

bool buffersIn(int ch) {
  return MF && !MF->Results.MemoRw[ch]->isLoading() && !MF->Results.MemoCk[ch]->isLoading();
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

void recoverResultFiles(int ch) {
  if (ch < 0 || ch >= kChannels || RwFlPth[ch].isEmpty()) return;
  if (followRunFiles(ch) && writerHooks.pathMoved) writerHooks.pathMoved();
  repairResultTail(RwFlPth[ch], true);
  if (!CkFlPth[ch].isEmpty()) repairResultTail(CkFlPth[ch], false);
  writerResume[ch] = 1;
}

bool adoptCycleFile(int ch, int32_t cycle) {
  if (ch < 0 || ch >= kChannels || !MF || RwFlPth[ch].isEmpty()) return false;
  const auto current = cycleOfPath(RwFlPth[ch]);
  if (!current || cycle <= *current || cycle > kRwMaxCycle) return false;
  const QString candidate = rawPathOfCycle(RwFlPth[ch], cycle);
  if (!holdsRunRecords(candidate, cycle, RwFlPth[ch], false)) return false;
  repairResultTail(candidate, true);
  QStringList lines;
  if (!plat::loadLines(candidate, lines, kRawFileMaxBytes)) return false;
  plat::Memo* memo = MF->Results.MemoRw[ch];
  MF->Results.MemoRw[ch + 20]->setLines(memo->lines());
  FlRw[ch].close();
  RwFlPth[ch] = candidate;
  RwSvOn[ch] = 1;
  memo->setLines(lines);
  writerResume[ch] = 1;
  if (writerHooks.pathMoved) writerHooks.pathMoved();
  return true;
}

bool resumeWriterFor(int ch, int budgetMs) {
  if (ch < 0 || ch >= kChannels || writerResume[ch] == 0) return true;
  if (!buffersIn(ch)) return false;
  QElapsedTimer clock;
  clock.start();
  return advanceResume(ch, clock, budgetMs);
}

void resumeWriter(int ch) {
  if (ch < 0 || ch >= kChannels || writerResume[ch] == 0) return;
  if (!MF) {
    endResume(ch);
    return;
  }
  (void)MF->Results.MemoCk[ch]->lineCount();  // waits for the files
  QElapsedTimer clock;
  clock.start();
  (void)advanceResume(ch, clock, -1);
}

bool resumeWritersFor(int budgetMs) {
  QElapsedTimer clock;
  clock.start();
  bool left = false;
  for (int ch = 0; ch < kChannels; ++ch) {
    if (writerResume[ch] == 0 || !buffersIn(ch)) continue;
    const qint64 remaining = budgetMs - clock.elapsed();
    if (remaining <= 0 || !advanceResume(ch, clock, budgetMs)) left = true;
  }
  return !left;
}

void finishWriterResumes() {
  for (int ch = 0; ch < kChannels; ++ch)
    if (writerResume[ch] == 2) resumeWriter(ch);
}
