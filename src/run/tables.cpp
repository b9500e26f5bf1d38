/*
 * Reads a table file into its page memo, checks it line by line and keeps the extremes, first
 * point and duration in TblRec. The path in the record drives a load, so it is set before LdTbl
 * runs. Failed checks end in ClsTbl, which empties memo and path, so a refused file has to be
 * chosen again.
 */
#include "run/tables.h"

#include "core/file_limits.h"
#include "form/file_dialog.h"
#include "form/main_form.h"
#include "form/page_tables.h"
#include "lang/msg_table.h"
#include "platform/dialogs.h"
#include "platform/number_text.h"

namespace {

bool validTable(int k) { return k >= kTblU && k <= kTblR; }

bool isSeparator(QChar c) { return c == u'\t' || c == u';' || c == u' '; }

// A failed check: the table is unusable before the message shows (players
// keep running meanwhile), then it is closed.
void failLoad(int k, const QString& message) {
  TblRecord& t = TblRec[k];
  t.TblLd = 0;
  t.MnVlTbl = t.MxVlTbl = -1e15;
  plat::showMessage(message);
  ClsTbl(k);
}

QString lineNumber(qsizetype n) { return plat::intToStr(n); }

}  // namespace

bool parseTableLine(QStringView line, double& time, double& value) {
  // The search runs from the right, so "10;5" splits at index 2 into time 10 and value 5. The
  // outputs are written only once both parts parse.
  qsizetype sep = line.size() - 1;
  while (sep >= 0 && !isSeparator(line[sep])) --sep;
  if (sep <= 0) return false;  // no separator, or no time before it
  const QStringView timeText = line.left(sep);
  if (timeText.contains(u'\t')) return false;  // blanks around the time are spaces only
  const auto t = plat::parseDouble(timeText);
  const auto v = plat::parseDouble(line.mid(sep + 1));
  if (!t || !v) return false;
  time = *t;
  value = *v;
  return true;
}

// Offset and multipliers stay as they are, so they also apply to the next file. Without a form
// only the memo is skipped; the record is still reset.
void ClsTbl(int k) {
  if (!validTable(k)) return;
  TblRecord& t = TblRec[k];
  if (MF) MF->Tables.MemoTbl[k]->clearLines();
  t.TblLd = 0;
  t.Pth.clear();
  t.MnVlTbl = t.MxVlTbl = t.DrtTbl = -1e15;
  for (int ch = 0; ch < kChannels; ++ch) {
    t.StrtTm[ch] = 0;
    t.ElpsTm[ch] = 0;
    t.TblVl[ch] = 0;
    t.TblPly[ch] = 0;
  }
}

void LdTbl(int k) {
  if (!validTable(k) || !MF) return;
  TblRecord& t = TblRec[k];
  plat::Memo* memo = MF->Tables.MemoTbl[k];
  if (!memo->loadFromFile(t.Pth, kTableFileMaxBytes)) {
    failLoad(k, MsgTxt[342 + k]);
    return;
  }
  const plat::Lines lines = memo->lines();
  if (lines.size() < 3) {
    failLoad(k, MsgTxt[346 + k]);
    return;
  }
  t.MnVlTbl = 1e15;
  t.MxVlTbl = -1e15;
  t.DrtTbl = -1e15;
  t.TblLd = 1;
  t.FrstTm = 0;

  double time = 0, value = 0;
  if (!parseTableLine(lines[1], time, value)) {
    t.FrstVl = 0;
    failLoad(k, MsgTxt[350 + k]);
    return;
  }
  t.FrstTm = time;
  t.FrstVl = value;
  // Written as a negation so that a NaN is refused along with zero and negative values.
  if (k == kTblR && !(value > 0)) {
    failLoad(k, MsgTxt[363]);
    return;
  }
  double mn = value, mx = value, previous = time;
  for (qsizetype i = 2; i < lines.size(); ++i) {
    if (!parseTableLine(lines[i], time, value)) {
      // With the heading at index 0, the index i is also the data line's number in the message.
      failLoad(k, MsgTxt[354] + lineNumber(i) + MsgTxt[355 + k]);
      return;
    }
    if (!(time > previous)) {
      failLoad(k, MsgTxt[359 + k] + lineNumber(i) + QStringLiteral("!"));
      return;
    }
    previous = time;
    if (value < mn) mn = value;
    if (value > mx) mx = value;
  }
  t.MnVlTbl = mn;
  t.MxVlTbl = mx;
  // Times 5, 10, 25 give a duration of 20.
  t.DrtTbl = previous - t.FrstTm;
}

void ButtonFOpnTblClick(int k) {
  if (!validTable(k) || !MF) return;
  // The form's dialog of the table, titled and filtered in the chosen language.
  FileDialog* const dialogs[4] = {MF->OpenDialogTblU, MF->OpenDialogTblI, MF->OpenDialogTblP, MF->OpenDialogTblR};
  FileDialog* dialog = dialogs[k];
  TblRec[k].Pth = dialog->Execute() ? dialog->FileName : QString();
  if (TblRec[k].Pth.isEmpty())
    ClsTbl(k);
  else
    LdTbl(k);
}

void ButtonFClsTblClick(int k) { ClsTbl(k); }

void bindTableHandlers(const std::function<void(QChar&)>& pointKeys) {
  if (!MF) return;
  for (int k = kTblU; k <= kTblR; ++k) {
    MF->Tables.ButtonFOpnTbl[k]->onClick = [k] { ButtonFOpnTblClick(k); };
    MF->Tables.ButtonFClsTbl[k]->onClick = [k] { ButtonFClsTblClick(k); };
    MF->Tables.EditMltTmTbl[k]->onKeyPress = pointKeys;
  }
}
