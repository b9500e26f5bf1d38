#pragma once
// State of the parallel instrument groups that the PC runs itself. The step
// machine of a group works on its master's places; a slave's places are
// copies of its master's.
//
// What is here: codes and set-points sent, cycle and row, step values,
// impulse, table and MPPT state, averaging sums, the RAW period table, the
// codes each instrument was sent and could report.
#include <array>
#include <cstdint>

#include "core/channels.h"

extern PerChannel<uint8_t> PcRun;      // the PC steps this instrument's group
extern PerChannel<uint8_t> RmtMd;      // PC-run code: 40 done, 41/42 waiting, 43..65 step kinds, 200+ halted
extern PerChannel<double> RmtVl;       // set-point, V, A, W or Ohm by the step kind
extern PerChannel<int32_t> RunClkNm;   // cycle: 0 preparation, 1..preset program, preset + 1 completion
extern PerChannel<uint8_t> RunStpNm;   // current program row 0..47
extern PerChannel<int32_t> RunMsmCnt;  // ticks on which the master did not report its code
extern PerChannel<double> RunStpStrt;  // start of the current step, run-clock seconds
extern PerChannel<double> RunStpTm;    // time in the current step, s
extern PerChannel<uint8_t> RunStpKnd;  // step type of the current step, 1..23
extern PerChannel<double> RunStpUL;    // voltage end limit, V; -222.0 off
extern PerChannel<double> RunStpIEnd;  // end current of a constant-voltage step, A; -222.0 off
extern PerChannel<double> RunStpDrt;   // step duration, s
extern PerChannel<double> RunUMx;      // highest voltage of a charge step (-dU end)
extern PerChannel<double> RunVl1, RunVl2;      // first and second value of a scan or impulse step
extern PerChannel<double> RunPlsSw;            // step time of the next impulse phase switch, s
extern PerChannel<uint8_t> RunPlsPh;           // impulse phase: 0 first, 1 second
extern PerChannel<double> RunPlsT1, RunPlsT2;  // impulse phase durations, s
extern PerChannel<uint8_t> RunURise;           // 1: the voltage must rise to RunStpUL, 0: fall to it
extern PerChannel<double> RunTblUMn, RunTblUMx;  // voltage limits of a table step, V; -222.0 off
extern std::array<PerChannel<uint8_t>, 4> RunTblStrt;  // table start request [table U, I, P, R][instrument]
extern PerChannel<double> RunMpptStp;   // MPPT set-point change per second
extern PerChannel<double> RunMpptHys;   // MPPT power hysteresis, W
extern PerChannel<uint8_t> RunMpptDir;  // 0 set-point rising, 1 falling
extern PerChannel<double> RunMpptPBst;  // best (most negative) power seen, W
extern PerChannel<double> RunMpptTm;    // step time up to which the set-point has moved, s
extern PerChannel<double> RunUSum, RunISum;  // sums since the last average
extern PerChannel<int32_t> RunSmplCnt;       // samples in those sums
extern PerChannel<double> RunUAvg, RunIAvg;  // last averaged voltage and group current
extern PerChannel<double> RunLogTm;          // step time of the next periodic record, s
extern PerChannel<uint8_t> RunStpNew;        // the first record of a step is still to be logged
extern PerChannel<uint8_t> GrpLmtCnt;        // ticks in a row over a group current limit
// The follow window of an instrument's code: the code the last command frame
// to it carried (0: none), and the code its last status frame could report
// (the one sent before that frame arrived). The instrument links write both.
extern PerChannel<uint8_t> pcRunCodeSent;
extern PerChannel<uint8_t> pcRunCodeDue;
// Length of each RAW period item 0..15 in ticks of 10 ms.
extern std::array<uint32_t, 16> RunPrdTbl;

// Every flag, counter, time and value 0, but RmtMd 42 and RunStpNew 1.
void ResetPcRunState();
