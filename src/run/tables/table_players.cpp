// What is here: the table players (ExecTblU .. ExecTblR, one routine ExecTbl
// with the table index): begin on the device's start flag or the sequencer's
// RunTblStrt while the channel is in the table's step, hold data line 1 while
// the request stays, then binary search of the memo's lines by elapsed time,
// interpolation, offset and multipliers, device units (tableUnitFactor); the
// end, the stop flag of a channel alone, leaving the step, and the range
// check with its message naming the line. A request for a table whose file is
// still being read stays (the table begins once it is in) and brings the
// notice that the step waits for it. Unset scaling (-1e15) or a time
// multiplier that is not positive is refused with the range message; a
// failure also drops the sequencer's request, so its step ends instead of
// asking again at every poll.
#include "run/tables/table_players.h"

#include <cmath>

#include "comm/link_state.h"
#include "core/device_models.h"
#include "core/format.h"
#include "editor/editor_state.h"
#include "form/main_form.h"
#include "form/page_tables.h"
#include "lang/msg_table.h"
#include "platform/dialogs.h"
#include "platform/number_text.h"
#include "run/pc_run_state.h"
#include "run/run_clock.h"
#include "run/table_state.h"
#include "run/tables/tables.h"

namespace {

constexpr double kUnset = -1e15;

// State code of the table's step run by the device, and by the PC.
uint8_t deviceCode(int k) { return static_cast<uint8_t>(26 + k); }
uint8_t pcRunCode(int k) { return static_cast<uint8_t>(59 + k); }

bool inRange(int k, double v) {
  switch (k) {
    case kTblU:
      return DvcPrms[11] <= v && v <= DvcPrms[13];
    case kTblI:
      return -DvcPrms[5] <= v && v <= DvcPrms[5];
    case kTblP:
      return -DvcPrms[8] <= v && v <= DvcPrms[7];
    default:
      return DvcPrms[9] <= v && v <= DvcPrms[10];
  }
}

bool inStep(int k, int ch) {
  return ChSt[ch] == deviceCode(k) || InstrSt[ch] == deviceCode(k) || InstrSt[ch] == pcRunCode(k);
}

bool startRequested(int k, int ch) { return ChTblFlg[k][ch] != 0 || RunTblStrt[k][ch] != 0; }

// A multiplier or offset that the page could not parse, or a time scale
// that would end the table before it begins.
bool scalingUsable(const TblRecord& t) {
  return t.OftVl != kUnset && t.MltVl != kUnset && t.MltTm != kUnset && std::isfinite(t.OftVl) &&
         std::isfinite(t.MltVl) && std::isfinite(t.MltTm) && t.MltTm > 0;
}

// A failed table stops; a PC-run group's request for it is dropped too, so
// that its step ends instead of asking again at every poll.
void stopTable(int k, TblRecord& t, int ch) {
  t.TblPly[ch] = 0;
  t.TblVl[ch] = 0;
  RunTblStrt[k][ch] = 0;
}

// A data line that is not a number: the table stops, then the message.
void failNotNumber(int k, TblRecord& t, int ch, const QString& message) {
  stopTable(k, t, ch);
  plat::showMessage(message);
}

QString rangeMessage(int k, double v, qsizetype line) {
  return MsgTxt[370 + k] + FltToFixed(v, 2) + MsgTxt[366 + k] + plat::intToStr(line) + MsgTxt[365];
}

// A value outside the model's range: the table stops, then the message.
void failRange(int k, TblRecord& t, int ch, double v, qsizetype line) {
  stopTable(k, t, ch);
  plat::showMessage(rangeMessage(k, v, line));
}

struct Point {
  double t = 0, v = 0;
};

// Reads data line n as scaled time (from the first data line) and value.
bool readPoint(const TblRecord& t, const plat::Lines& lines, qsizetype n, Point& p) {
  double time = 0, value = 0;
  if (!parseTableLine(lines[n], time, value)) return false;
  p.t = (time - t.FrstTm) * t.MltTm;
  p.v = (value + t.OftVl) * t.MltVl;
  return true;
}

}  // namespace

double tableUnitFactor(int k) {
  if (k == kTblR) return 1e4;
  if (DvcTp == kQVMM) return k == kTblP ? 1e4 : 1e5;
  return 1e6;
}

void ExecTbl(int k, int ch) {
  if (k < kTblU || k > kTblR || ch < 0 || ch >= kChannels) return;
  TblRecord& t = TblRec[k];
  const bool loaded = t.TblLd == 1 && !t.Pth.isEmpty() && MF != nullptr;
  const bool stepping = inStep(k, ch);
  const bool request = startRequested(k, ch);

  // A table whose file is still being read (at start, from a share that
  // takes its time) is waited for: the request stays, so it begins once the
  // file is in, and a notice says why it has not yet.
  if (request && stepping && !loaded && tableReading[k]) noteTableAwaited(k);
  if (request && stepping && t.TblPly[ch] == 0 && loaded) t.TblPly[ch] = 1;
  if (t.TblPly[ch] == 0 || !loaded || !stepping || (GrpSz[ch] < 2 && ChTblFlg[4 + k][ch] != 0)) {
    t.ElpsTm[ch] = 0;
    t.TblVl[ch] = 0;
    t.TblPly[ch] = 0;
    return;
  }
  if (request) t.StrtTm[ch] = runClockNow();
  const double elapsed = runClockNow() - t.StrtTm[ch];
  t.ElpsTm[ch] = elapsed;
  const double K = tableUnitFactor(k);

  const plat::Lines lines = MF->Tables.MemoTbl[k]->lines();
  if (lines.size() < 3) {  // the loader never leaves such a table loaded
    failNotNumber(k, t, ch, MsgTxt[350 + k]);
    return;
  }
  qsizetype lo = 1;
  Point pLo;
  if (!readPoint(t, lines, lo, pLo)) {
    failNotNumber(k, t, ch, MsgTxt[350 + k]);
    return;
  }
  if (!scalingUsable(t) || !inRange(k, pLo.v)) {
    failRange(k, t, ch, pLo.v, lo);
    return;
  }
  if (elapsed == pLo.t) {
    t.TblVl[ch] = pLo.v * K;
    return;
  }
  qsizetype hi = lines.size() - 1;
  Point pHi;
  if (!readPoint(t, lines, hi, pHi)) {
    failNotNumber(k, t, ch, MsgTxt[374 + k]);
    return;
  }
  if (elapsed > pHi.t) {  // the table is over
    t.TblPly[ch] = 0;
    t.ElpsTm[ch] = 0;
    t.TblVl[ch] = 0;
    return;
  }
  while (hi - lo >= 2) {
    const qsizetype mid = (lo + hi) / 2;
    Point pMid;
    if (!readPoint(t, lines, mid, pMid)) {
      failNotNumber(k, t, ch, MsgTxt[354] + plat::intToStr(mid) + MsgTxt[355 + k]);
      return;
    }
    if (!inRange(k, pMid.v)) {
      failRange(k, t, ch, pMid.v, mid);
      return;
    }
    if (elapsed == pMid.t) {
      t.TblVl[ch] = pMid.v * K;
      return;
    }
    if (elapsed > pMid.t) {
      lo = mid;
      pLo = pMid;
    } else {
      hi = mid;
      pHi = pMid;
    }
  }
  const double v = pLo.v + (pHi.v - pLo.v) * (elapsed - pLo.t) / (pHi.t - pLo.t);
  if (!inRange(k, v)) {
    failRange(k, t, ch, v, lo);
    return;
  }
  t.TblVl[ch] = v * K;
}

void ExecTblU(int ch) { ExecTbl(kTblU, ch); }
void ExecTblI(int ch) { ExecTbl(kTblI, ch); }
void ExecTblP(int ch) { ExecTbl(kTblP, ch); }
void ExecTblR(int ch) { ExecTbl(kTblR, ch); }
