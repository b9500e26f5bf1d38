// The PC-run sequencer. PllTmrTimer (the 10 ms tick, which app's timer member
// calls) runs RunGrpTck for the twelve instruments in order: a slave copies
// its predecessor; a master checks faults, links and whether it follows its
// code, the group current limits (ChkGrpILmt), averages, waits for the
// object, tests the end of its step kind and writes the periodic records
// (LogGrpRec) through GrpRecWriter (the five-value writer). BgnGrpStp takes a
// row's compiled values (StpMd, StpP1..P6: the compiled type, so rows whose
// lists lack the impulse items run what was compiled), NxtGrpStp walks the
// rows, cycles and completion (cycles with no program row pass at once). When
// the program finishes (code 40) or a halting code stops a group that was
// still in its program, the writer gets an end record (mode 2, "END", the
// cycle and row of the last record), as a device's end of a test gives one,
// so the last step line and the " GNRL" line are written; the group queries
// GrpInMd .. GrpFltCd. The MPPT ramp is computed in closed form, so a long
// gap between ticks costs no more than a short one. A table step whose table
// is not loaded ends at once instead of waiting for a player that cannot
// start; one whose table's file is still being read waits for it, its
// set-point held, a notice saying so (noteTableAwaited).
//
// The follow window: a master that does not report its code halts its group
// with 239 on the 101st tick (one second) of not reporting it, counted from
// the first status frame that could carry the code. An instrument learns a
// new code from the answer to its next status frame and reports it in the
// frame after that, so with frames every 0.5 s or slower a window counted
// from the change of the code would halt healthy instruments. The TCP
// instrument link marks, per instrument, the code its last command frame
// carried (pcRunCodeSent) and, on each decoded status frame, that code as the
// one the frame could report (pcRunCodeDue); the window of code c runs only
// while pcRunCodeDue is c (until then the count stays 0). The serial
// instruments of QVMM are sent no code: their window runs from the change of
// the code, as before.
#include "run/pc_run/pc_run.h"

#include <algorithm>
#include <cmath>

#include "comm/analyzer_state.h"
#include "comm/link_state.h"
#include "core/device_models.h"
#include "editor/editor_state.h"
#include "editor/program_state.h"
#include "editor/step_state.h"
#include "run/pc_run_state.h"
#include "run/record_writer.h"
#include "run/run_clock.h"
#include "run/table_state.h"
#include "run/tables/table_players.h"
#include "run/tables/tables.h"

GrpRecordWriter GrpRecWriter = SvSmplRecT;

namespace {

constexpr int kObjOnRow = 4;  // row of InstrCndFlg: the object is switched on
constexpr uint8_t kDone = 40, kWaitOn = 41, kWaitOff = 42;
constexpr uint8_t kLinkLost = 238, kNotFollowing = 239;
constexpr uint8_t kHalting = 200;   // this code and every one above halts the group
constexpr uint8_t kEndOfRun = 2;    // the mode of a device's end record ("END")
constexpr int kFollowTicks = 100;

// One past the last member of the group that master i heads.
int groupEnd(int i) {
  int j = i + 1;
  while (j < kChannels && ChMstr[j] == 0) ++j;
  return j;
}

bool active(int i, int row) { return StpMd[i][row] != 0; }

// Whether instrument i can have reported its code yet. It learns a new code
// from the answer to its next status frame and reports it in the frame after
// that, so the follow window opens with the first status frame received
// after a command that carried the code: a slow but healthy instrument is
// never called one that does not follow. The serial instruments are sent no
// code; their window runs from the change of the code.
bool canReportCode(int i) { return DvcTp == kQVMM || pcRunCodeDue[i] == RmtMd[i]; }

// A record of master i with the given current, voltage and mode.
void record(int i, double current, double voltage, uint8_t mode) {
  GrpRecWriter(static_cast<uint8_t>(i), RunClkNm[i], RunStpNm[i], ChT[i], current, voltage, 0.0, RunStpTm[i], mode);
}

// The record that ends the group's run, as a device's end record does: the
// writer closes the running step and cycle on it (the last step line and the
// "  GNRL" line). It carries the cycle and row of the group's last record.
void endRecord(int i, int32_t cycle, uint8_t row) {
  GrpRecWriter(static_cast<uint8_t>(i), cycle, row, ChT[i], GrpSumI(i), ChU[i], 0.0, RunStpTm[i], kEndOfRun);
}

// True while the group's code says its program is still going: waiting for
// the object or running a step, neither finished nor halted.
bool inRun(uint8_t code) { return code != kDone && code < kHalting; }

// A halting code with its one record; a run it ends gets its end record.
void halt(int i, uint8_t code) {
  const bool ends = inRun(RmtMd[i]);
  RmtMd[i] = code;
  record(i, GrpSumI(i), ChU[i], code);
  if (ends) endRecord(i, RunClkNm[i], RunStpNm[i]);
}

// The step of master i has ended: the next row begins, or the program is
// finished and the run gets its end record.
void nextStep(int i) {
  const int32_t cycle = RunClkNm[i];
  const uint8_t row = RunStpNm[i];
  NxtGrpStp(i);
  if (RmtMd[i] == kDone) endRecord(i, cycle, row);
}

struct MpptLimits {
  double current, power, lowestU, highestSetPoint;
};

MpptLimits mpptLimits() {
  switch (DvcTp) {
    case kQVMM:
      return {5.0000001, 40.0000001, 2.0, 10.0};
    case kQVMH2:
      return {15.000001, 500.000001, 8.0, 2.0};
    default:
      return {30.000001, 500.000001, 4.0, 8.0};
  }
}

// Ticks of 10 ms of step time from `from` up to `to`: the number of 0.01 s
// increments that bring `from` to or past `to` (0 when it is there already).
double rampSteps(double from, double to) {
  if (!(from < to)) return 0;
  const double x = (to - from) * 100.0;
  const double n = std::ceil(x - std::max(1e-7, x * 1e-12));  // rounding of the difference is no extra move
  return n < 1 ? 1 : n;
}

// Set-point of master i with group current g: follow the power's maximum
// (discharge power is negative, so the best power is the lowest).
void mpptTick(int i, double g) {
  const MpptLimits lim = mpptLimits();
  const double groupSize = GrpSz[i];
  const double p = ChU[i] * g;
  if (p < RunMpptPBst[i]) RunMpptPBst[i] = p;
  if (RunMpptPBst[i] + RunMpptHys[i] < p) {
    RunMpptPBst[i] = p;
    RunMpptDir[i] = static_cast<uint8_t>(1 - RunMpptDir[i]);
  }
  if (RunMpptDir[i] == 0) {
    if (ChU[i] < lim.lowestU) {
      RmtVl[i] = 0;
      RunMpptPBst[i] = p;
      RunMpptTm[i] = RunStpTm[i];
      RunMpptDir[i] = 1;
    } else if (-0.99 * groupSize * lim.current >= g || 0.99 * (-groupSize * lim.power) >= p) {
      RunMpptDir[i] = 1;
    } else {
      // The set-point rises by a hundredth of the rate for every 10 ms of
      // step time since the last move, taken in one go for a long gap.
      const double n = rampSteps(RunMpptTm[i], RunStpTm[i]);
      RmtVl[i] += n * 0.01 * RunMpptStp[i];
      RunMpptTm[i] += n * 0.01;
      if (RmtVl[i] > lim.highestSetPoint) RmtVl[i] = lim.highestSetPoint;
    }
  }
  if (RunMpptDir[i] == 1) {
    const double n = rampSteps(RunMpptTm[i], RunStpTm[i]);
    RmtVl[i] -= n * 0.01 * RunMpptStp[i];
    RunMpptTm[i] += n * 0.01;
    if (RmtVl[i] < 0) {
      RmtVl[i] = 0;
      if (ChU[i] > lim.lowestU) RunMpptDir[i] = 0;
    }
  }
}

// The voltage end test of Impulses I/P and Logger U.
bool voltageLimitReached(int i) {
  if (RunStpUL[i] == kNotSet) return false;
  return RunURise[i] ? ChU[i] >= RunStpUL[i] : ChU[i] <= RunStpUL[i];
}

// Impulse phase switch; false when no switch was due (a periodic record may follow).
bool impulseSwitch(int i) {
  if (RunStpTm[i] < RunPlsSw[i]) return false;
  RunPlsPh[i] = static_cast<uint8_t>(1 - RunPlsPh[i]);
  if (RunPlsPh[i] == 1) {
    RunPlsSw[i] += RunPlsT2[i];
    RmtVl[i] = RunVl2[i];
  } else {
    RunPlsSw[i] += RunPlsT1[i];
    RmtVl[i] = RunVl1[i];
  }
  return true;
}

bool waitConditionHolds(int i, uint8_t kind) {
  return (kind == 21 || kind == 22) ? GrpObjOnNone(i) : GrpObjOnAll(i);
}

uint8_t waitingCode(uint8_t kind) { return (kind == 21 || kind == 22) ? kWaitOff : kWaitOn; }

// The running tick of step kind k of master i with group current g: true
// when the step ended (its record written, the next row begun).
bool runStep(int i, uint8_t k, double g) {
  const bool timeUp = RunStpTm[i] >= RunStpDrt[i];
  const double u = ChU[i];
  bool end = false;
  bool log = true;
  switch (k) {
    case 1:
    case 2:
      if (timeUp || (RunStpUL[i] != kNotSet && u >= RunStpUL[i])) {
        end = true;
        break;
      }
      if (u > RunUMx[i]) RunUMx[i] = u;
      end = StpCHdUnF[i][RunStpNm[i]] != 0 && ChdU[i] != kNotSet && RunUMx[i] - ChdU[i] >= u;
      break;
    case 3:
      end = timeUp || (RunStpIEnd[i] != kNotSet && GrpAvgI(i) <= RunStpIEnd[i]);
      break;
    case 4:
    case 5:
    case 6:
      end = timeUp || (RunStpUL[i] != kNotSet && u <= RunStpUL[i]);
      break;
    case 7:
      end = timeUp || (RunStpIEnd[i] != kNotSet && GrpAvgI(i) >= RunStpIEnd[i]);
      break;
    case 8:
      end = timeUp;
      break;
    case 9:
    case 10:
    case 11:
    case 12:
      RmtVl[i] = RunStpDrt[i] > 0 ? RunVl1[i] + (RunVl2[i] - RunVl1[i]) * RunStpTm[i] / RunStpDrt[i] : RunVl2[i];
      end = timeUp;
      break;
    case 13:
    case 14:
    case 15:
    case 16:
      end = timeUp || ((k == 14 || k == 15) && voltageLimitReached(i)) ||
            (k == 16 && RunStpUL[i] != kNotSet && u <= RunStpUL[i]);
      if (!end && impulseSwitch(i)) log = false;
      break;
    case 17:
    case 18:
    case 19:
    case 20: {
      const int t = k - 17;
      TblRecord& tbl = TblRec[t];
      if (tbl.TblPly[i] == 1) RunTblStrt[t][i] = 0;
      // A table whose file is still being read is waited for (a notice
      // says so), its set-point held; one that is not loaded would never
      // start: the step ends.
      const bool awaited = RunTblStrt[t][i] && tbl.TblLd != 1 && tableReading[t];
      if (awaited) noteTableAwaited(t);
      if (RunTblStrt[t][i] && !awaited && (tbl.TblLd != 1 || tbl.Pth.isEmpty())) RunTblStrt[t][i] = 0;
      end = tbl.TblPly[i] == 0 && RunTblStrt[t][i] == 0;
      if (!end && k != 17) end = RunTblUMn[i] != kNotSet && u <= RunTblUMn[i];
      if (!end && (k == 18 || k == 19)) end = RunTblUMx[i] != kNotSet && u >= RunTblUMx[i];
      if (!end && !awaited) RmtVl[i] = tbl.TblVl[i] / tableUnitFactor(t);
      break;
    }
    case 21:
      end = voltageLimitReached(i) || timeUp;
      break;
    case 22:
      if (timeUp) {
        nextStep(i);
        return true;
      }
      return false;
    case 23:
      end = timeUp;
      if (!end) mpptTick(i, g);
      break;
    default:
      return false;
  }
  if (end) {
    record(i, g, u, InstrSt[i]);
    nextStep(i);
    return true;
  }
  if (log) LogGrpRec(i);
  return false;
}

}  // namespace

bool GrpInMd(int i) {
  if (!InstrCnnctd[i] || InstrSt[i] != RmtMd[i]) return false;
  for (int j = i + 1, end = groupEnd(i); j < end; ++j)
    if (!InstrCnnctd[j] || InstrSt[j] != RmtMd[i]) return false;
  return true;
}

bool GrpObjOnAll(int i) {
  for (int j = i, end = groupEnd(i); j < end; ++j)
    if (!InstrCndFlg[kObjOnRow][j]) return false;
  return true;
}

bool GrpObjOnNone(int i) {
  for (int j = i, end = groupEnd(i); j < end; ++j)
    if (InstrCndFlg[kObjOnRow][j]) return false;
  return true;
}

double GrpSumI(int i) {
  double s = 0;
  for (int j = i, end = groupEnd(i); j < end; ++j) s += ChI[j];
  return s;
}

double GrpAvgI(int i) { return GrpSumI(i) / (groupEnd(i) - i); }

bool GrpCnnctd(int i) {
  for (int j = i, end = groupEnd(i); j < end; ++j)
    if (!InstrCnnctd[j]) return false;
  return true;
}

uint8_t GrpFltCd(int i) {
  if (InstrSt[i] > 200) return InstrSt[i];
  for (int j = i + 1, end = groupEnd(i); j < end; ++j)
    if (InstrSt[j] >= 200) return InstrSt[j];
  return 0;
}

bool ChkGrpILmt(int i) {
  const double s = GrpSumI(i);
  uint8_t code = 0;
  if (ChIChLmt[i] != kNotSet && s >= ChIChLmt[i])
    code = 220;
  else if (ChIDChLmt[i] != kNotSet && s <= -ChIDChLmt[i])
    code = 221;
  if (code == 0) {
    GrpLmtCnt[i] = 0;
    return false;
  }
  if (GrpLmtCnt[i] < 255) ++GrpLmtCnt[i];
  if (GrpLmtCnt[i] < 3) return false;
  RunStpTm[i] = runClockNow() - RunStpStrt[i];
  halt(i, code);
  return true;
}

void LogGrpRec(int i) {
  if (!GrpCnnctd(i)) return;
  if (RunStpTm[i] < 0.05 || RunStpTm[i] < RunLogTm[i]) return;
  if (RunStpNew[i]) {
    record(i, GrpSumI(i), ChU[i], InstrSt[i]);
    RunStpNew[i] = 0;
  } else {
    record(i, RunIAvg[i], RunUAvg[i], InstrSt[i]);
  }
  const int32_t item = ChRwPrd[i];
  if (item >= 0 && item < 16) RunLogTm[i] += RunPrdTbl[item] * 0.01;
}

void BgnGrpStp(int i) {
  if (i < 0 || i >= kChannels || RunStpNm[i] >= kSteps) return;
  const int s = RunStpNm[i];
  const uint8_t k = StpMd[i][s];
  if (k < 1 || k > 23) return;
  RunStpKnd[i] = k;
  const double p1 = StpP1[i][s], p2 = StpP2[i][s], p3 = StpP3[i][s], p4 = StpP4[i][s], p5 = StpP5[i][s],
               p6 = StpP6[i][s];
  switch (k) {
    case 1:
    case 2:
      RmtVl[i] = p1;
      RunStpUL[i] = p2;
      RunStpDrt[i] = p3;
      RunUMx[i] = 0;
      break;
    case 3:
    case 7:
      RmtVl[i] = p1;
      RunStpIEnd[i] = p2;
      RunStpDrt[i] = p3;
      break;
    case 4:
    case 5:
    case 6:
      RmtVl[i] = p1;
      RunStpUL[i] = p2;
      RunStpDrt[i] = p3;
      break;
    case 8:
    case 22:
      RunStpDrt[i] = p3;
      break;
    case 9:
    case 10:
    case 11:
    case 12:
      RunVl1[i] = p1;
      RunVl2[i] = p2;
      RmtVl[i] = p1;
      RunStpDrt[i] = p3;
      break;
    case 13:
    case 14:
    case 15:
    case 16:
      RunVl1[i] = p1;
      RunVl2[i] = p2;
      RunPlsT1[i] = p3;
      RunPlsT2[i] = p4;
      RunStpDrt[i] = p6;
      RmtVl[i] = p1;
      RunPlsSw[i] = p3;
      RunPlsPh[i] = 0;
      if (k != 13) RunStpUL[i] = p5;
      if (k == 14 || k == 15) RunURise[i] = ChU[i] <= RunStpUL[i] ? 1 : 0;
      break;
    case 17:
    case 18:
    case 19:
    case 20:
      if (k != 17) RunTblUMn[i] = p1;
      if (k == 18 || k == 19) RunTblUMx[i] = p2;
      RmtVl[i] = p5;
      break;
    case 21:
      RunStpUL[i] = p2;
      RunStpDrt[i] = p3;
      RunURise[i] = ChU[i] <= RunStpUL[i] ? 1 : 0;
      break;
    case 23:
      RunMpptStp[i] = p1;
      RunMpptHys[i] = p2;
      RunStpDrt[i] = p3;
      RunMpptDir[i] = 0;
      RunMpptPBst[i] = 0;
      RmtVl[i] = 0;
      RunMpptTm[i] = 0;
      break;
    default:
      break;
  }
  RunMsmCnt[i] = 0;
  RunStpStrt[i] = runClockNow();
  if (k != 22) RunLogTm[i] = 0;
  if (k >= 17 && k <= 20) RunTblStrt[k - 17][i] = 1;
  const uint8_t running = static_cast<uint8_t>(42 + k);
  RmtMd[i] = waitConditionHolds(i, k) ? running : waitingCode(k);
}

void NxtGrpStp(int i) {
  if (i < 0 || i >= kChannels) return;
  RunStpNew[i] = 1;
  int s = RunStpNm[i];
  for (;;) {
    int a = s + 1;
    if (a == 45) {
      if (RunClkNm[i] < ChClkSt[i]) {
        bool anyProgramRow = false;
        for (int r = 3; r < 45 && !anyProgramRow; ++r) anyProgramRow = active(i, r);
        if (anyProgramRow) {
          ++RunClkNm[i];
          a = 3;
        } else {
          // Empty cycles pass at once: walking them one by one would only count.
          RunClkNm[i] = ChClkSt[i];
          continue;
        }
      } else {
        for (int r = 45; r <= 47; ++r) {
          if (!active(i, r)) continue;
          ++RunClkNm[i];
          RunStpNm[i] = static_cast<uint8_t>(r);
          BgnGrpStp(i);
          return;
        }
        RmtMd[i] = kDone;
        return;
      }
    } else {
      if (a > 47) {
        RmtMd[i] = kDone;
        return;
      }
      if (a == 3) ++RunClkNm[i];
    }
    if (active(i, a)) {
      RunStpNm[i] = static_cast<uint8_t>(a);
      BgnGrpStp(i);
      return;
    }
    s = a;
  }
}

void RunGrpTck(int i) {
  if (i < 0 || i >= kChannels || !PcRun[i]) return;
  if (ChMstr[i] == 0 && i > 0) {
    RunClkNm[i] = RunClkNm[i - 1];
    RunStpNm[i] = RunStpNm[i - 1];
    RmtMd[i] = RmtMd[i - 1];
    RmtVl[i] = RmtVl[i - 1];
    return;
  }
  RunStpTm[i] = runClockNow() - RunStpStrt[i];

  const uint8_t fault = GrpFltCd(i);
  if (fault != 0 && fault != RmtMd[i]) halt(i, fault);
  if (!GrpCnnctd(i) && RmtMd[i] != kLinkLost) halt(i, kLinkLost);
  if (InstrSt[i] != RmtMd[i]) {
    if (!canReportCode(i)) {
      RunMsmCnt[i] = 0;
      return;
    }
    if (RunMsmCnt[i] < kFollowTicks)
      ++RunMsmCnt[i];
    else if (RmtMd[i] != kNotFollowing)
      halt(i, kNotFollowing);
    return;
  }
  RunMsmCnt[i] = 0;
  if (RmtMd[i] >= kHalting || !GrpInMd(i) || ChkGrpILmt(i)) return;

  const double g = GrpSumI(i);
  RunUSum[i] += ChU[i];
  RunISum[i] += g;
  ++RunSmplCnt[i];
  const int32_t item = ChRwPrd[i];
  int32_t n = 1;
  if (item >= 0 && item < 16) n = std::clamp<int32_t>(static_cast<int32_t>(RunPrdTbl[item] * 0.25), 1, 250);
  if (RunSmplCnt[i] >= n) {
    RunUAvg[i] = RunUSum[i] / RunSmplCnt[i];
    RunIAvg[i] = RunISum[i] / RunSmplCnt[i];
    RunUSum[i] = RunISum[i] = 0;
    RunSmplCnt[i] = 0;
  }

  const uint8_t k = RunStpKnd[i];
  if (k < 1 || k > 23) return;
  const uint8_t running = static_cast<uint8_t>(42 + k);
  if (RmtMd[i] == waitingCode(k)) {
    if (!waitConditionHolds(i, k)) return;
    RunStpStrt[i] = runClockNow();
    RunStpTm[i] = 0;
    RmtMd[i] = running;
    if (k != 23) return;
  }
  if (RmtMd[i] == running) runStep(i, k, g);
}

void PllTmrTimer() {
  if (IsInstrModel(DvcTp)) {
    for (int i = 0; i < kChannels; ++i) RunGrpTck(i);
  } else {
    PcRun.fill(0);
  }
}
