#pragma once
// State of the parallel instrument groups that the PC runs itself.
#include <array>
#include <cstdint>

#include "core/channels.h"

extern PerChannel<uint8_t> PcRun;      // the PC steps this instrument's group
extern PerChannel<uint8_t> RmtMd;      // remote mode: 40 done, 41/42 waiting, 43..65 step kinds, ...
extern PerChannel<double> RmtVl;       // remote set point, SI units
extern PerChannel<uint8_t> RunStpNew;  // the first record of a step is still to be logged
extern PerChannel<uint32_t> RunClkNm, RunStpNm, RunMsmCnt, RunStpKnd, RunSmplCnt;
extern PerChannel<double> RunStpStrt, RunStpTm, RunStpUL, RunStpDrt, RunUMx;
extern PerChannel<double> RunUSum, RunISum, RunUAvg, RunIAvg;
extern PerChannel<uint32_t> GrpLmtCnt;
// Averaging size per RAW period item 0..15.
extern std::array<uint32_t, 16> RunPrdTbl;

void ResetPcRunState();
