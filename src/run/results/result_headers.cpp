// The headers come from the channel's task settings (editor/program_state.h)
// and step texts: a new cycle's (OpnRwFl, OpnRwFlT) goes as any result line;
// a run's first files at its Start are made and written before the start goes
// on, so a Start can be refused when they cannot be (messages 313 and 314):
// off the window's thread (startRunFiles, the CLK file first, the RAW file
// once it is made).
#include "run/results/result_headers.h"

#include <QLocale>

#include "comm/link_state.h"
#include "core/channels.h"
#include "core/device_models.h"
#include "editor/editor_state.h"
#include "editor/program_state.h"
#include "editor/step_state.h"
#include "form/main_form.h"
#include "form/page_results.h"
#include "form/page_settings.h"
#include "form/page_tasks.h"
#include "lang/captions.h"
#include "lang/msg_table.h"
#include "platform/dialogs.h"
#include "run/result_state.h"
#include "run/results/result_output.h"
#include "run/time_format.h"
#include "run/writer_state.h"

namespace {

// Model text of the first line, by device type; empty with no model applied.
QString modelText() {
  switch (DvcTp) {
    case kQVMA1: return MsgTxt[296];
    case kQVMA2: return MsgTxt[297];
    case kQVMA8: return MsgTxt[298];
    case kQVMB2: return MsgTxt[299];
    case kQVMB12: return MsgTxt[300];
    case kQVMM: return MsgTxt[301];
    case kQVMH1: return MsgTxt[302];
    case kQVMH2: return MsgTxt[303];
    default: return {};
  }
}

QString unitOf(int32_t item) {
  switch (item) {
    case 0: return QStringLiteral("A");
    case 1: return QStringLiteral("mA");
    case 2: return QStringLiteral("uA");
    default: return {};
  }
}

// A limit as typed with its unit, or "not set".
QString limitText(const QString& typed, const QString& unit) { return typed.isEmpty() ? MsgTxt[240] : typed + unit; }

// A header line never splits: line breaks inside a typed text become blanks.
QString oneLine(QString s) {
  for (QChar& c : s)
    if (c == u'\r' || c == u'\n') c = u' ';
  return s;
}

void appendSteps(QStringList& out, int ch, int first, int last, int headingSlot) {
  bool any = false;
  for (int r = first; r <= last && !any; ++r) any = !StpTtl[ch][r].isEmpty();
  if (!any) return;
  out << MsgTxt[headingSlot];
  for (int r = first; r <= last; ++r)
    if (!StpTtl[ch][r].isEmpty()) out << StpTtl[ch][r];
}

// A buffer that begins anew with the header lines (none: nothing to fill).
void setHeaderLines(plat::Memo* memo, const QStringList& lines) {
  if (!memo) return;
  memo->clearLines();
  for (const QString& line : lines) memo->addLine(line);
}

// A Start's header file made or not: failures are reported afresh once one
// is made; one that failed is reported by failSlot after the title line,
// naming the channel, the file and why, once until a write to that file
// succeeds again.
bool headerMade(bool made, uint8_t& errShown, int failSlot, uint8_t ch, const QString& path, int why) {
  if (made) {
    errShown = 0;
    return true;
  }
  if (!errShown) {
    errShown = 1;
    plat::showMessage(StartFileFailedMessage(messageLanguage(), MsgTxt[failSlot], {ch + 1, path, why}));
  }
  return false;
}

plat::Memo* rawMemo(uint8_t ch) { return MF ? MF->Results.MemoRw[ch] : nullptr; }
plat::Memo* clkMemo(uint8_t ch) { return MF ? MF->Results.MemoCk[ch] : nullptr; }

// A new cycle's RAW header: the buffer begins anew with it and, while the
// cycle's lines go to a file, so does the file at RwFlPth[ch], as any
// result line goes (a header that cannot be written fails as any line of
// the file does).
void openRawHeader(uint8_t ch, bool fiveValue) {
  if (ch >= kChannels) return;
  const QStringList lines = ResultHeaderLines(ch, true, fiveValue, {});
  setHeaderLines(rawMemo(ch), lines);
  if (RwSvOn[ch] == 1) writeNewResultFile(ch, ResultFile::Raw, RwFlPth[ch], lines);
}

}  // namespace

QString ResultDateTimeText(const QDateTime& at) {
  return QLocale::system().toString(at.date(), QLocale::ShortFormat) + u' ' + at.time().toString(u"HH:mm:ss");
}

QString RawPeriodText(int item) {
  if (!MF || !MF->Tasks.ComboB_RAWPrd) return {};
  const plat::ComboBox* list = MF->Tasks.ComboB_RAWPrd;
  return item >= 0 && item < list->count() ? list->itemText(item) : QString();
}

QStringList ResultHeaderLines(int ch, bool rawFile, bool fiveValue, const QDateTime& started) {
  QStringList out;
  if (ch < 0 || ch >= kChannels) return out;

  // 1. Model, then the address and channels of an analyzer or the ID of an instrument.
  QString first = modelText();
  if (IsInstrModel(DvcTp)) {
    first += QStringLiteral("%1").arg(InstrSn[ch], 16, 16, QLatin1Char('0')).toUpper();
  } else {
    if (MF) first += MF->Settings.Edit_QVM_IP->text();
    first += (ch == kChannels - 1 || ChMstr[ch + 1] == 1) ? MsgTxt[304] : MsgTxt[305];
    first += QString::number(ch + 1);
    const int most = (rawFile && !fiveValue) ? 7 : kChannels;
    for (int k = ch + 1, n = 0; k < kChannels && ChMstr[k] == 0 && n < most; ++k, ++n)
      first += QStringLiteral(", ") + QString::number(k + 1);
  }
  if (!rawFile && GrpSz[ch] > 1) first += QStringLiteral(" (x") + QString::number(GrpSz[ch]) + u')';
  out << first;

  // 2. to 6. Object, steps by group, preset cycles.
  out << MsgTxt[316] + ChObjNm[ch];
  appendSteps(out, ch, 0, 2, 306);
  appendSteps(out, ch, 3, 44, 307);
  out << MsgTxt[309] + ChClkStTxt[ch] + u'.';
  appendSteps(out, ch, 45, 47, 308);

  // 7. Limits.
  QString limits = MsgTxt[310];
  limits += MsgTxt[241] + limitText(ChUObjMnTxt[ch], QStringLiteral("V"));
  limits += MsgTxt[242] + limitText(ChUObjMxTxt[ch], QStringLiteral("V"));
  limits += MsgTxt[243] + limitText(ChIChMxTxt[ch], unitOf(ChIChMxUnt[ch]));
  limits += MsgTxt[244] + limitText(ChIDChMxTxt[ch], unitOf(ChIDChMxUnt[ch]));
  if (fiveValue) {
    limits += MsgTxt[245] + limitText(ChTMnTxt[ch], QStringLiteral("°C"));
    limits += MsgTxt[246] + limitText(ChTMxTxt[ch], QStringLiteral("°C"));
  }
  out << limits + u'.';

  // 8. and 9. Data period; the start of the test in the CLK file.
  out << MsgTxt[311] + RawPeriodText(ChRwPrd[ch]) + u'.';
  if (!rawFile) out << MsgTxt[312] + ResultDateTimeText(started);

  // 10. Column titles.
  const int base = rawFile ? (fiveValue ? 199 : 194) : (fiveValue ? 209 : 204);
  out << MsgTxt[base + ValidTmFrmt(ChTmFrmt[ch])];

  for (QString& line : out) line = oneLine(std::move(line));
  return out;
}

void OpnRwFl(uint8_t ch) { openRawHeader(ch, false); }
void OpnRwFlT(uint8_t ch) { openRawHeader(ch, true); }

void startRunFiles(uint8_t ch, bool clk, bool fiveValue, const QDateTime& started, std::function<void(bool)> done,
                   std::function<bool()> wanted) {
  if (ch >= kChannels) {
    if (done) done(false);
    return;
  }
  std::vector<NewResultFile> files;
  if (clk) {
    const QStringList lines = ResultHeaderLines(ch, false, DvcLwVlt == 0, started);
    setHeaderLines(clkMemo(ch), lines);
    files.push_back({ch, ResultFile::Clk, CkFlPth[ch], lines});
  }
  const QStringList rawLines = ResultHeaderLines(ch, true, fiveValue, {});
  files.push_back({ch, ResultFile::Raw, RwFlPth[ch], rawLines});
  createResultFiles(std::move(files), [ch, clk, rawLines, raw = RwFlPth[ch], clkPath = CkFlPth[ch],
                                       done = std::move(done)](size_t made, int why) {
    bool ok = !clk || headerMade(made >= 1, CkFlErrShwn[ch], 314, ch, clkPath, why);
    if (ok) {
      setHeaderLines(rawMemo(ch), rawLines);
      ok = headerMade(made == (clk ? 2u : 1u), RwFlErrShwn[ch], 313, ch, raw, why);
    }
    if (done) done(ok);
  }, std::move(wanted));
}
