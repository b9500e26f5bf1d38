#pragma once
// State of the parallel instrument groups that the PC runs itself.
#include <array>
#include <cstdint>

extern std::array<uint8_t, 12> PcRun;      // the PC steps this instrument's group
extern std::array<uint8_t, 12> RmtMd;      // remote mode: 40 done, 41/42 waiting, 43..65 step kinds, ...
extern std::array<double, 12> RmtVl;       // remote set point, SI units
extern std::array<uint8_t, 12> RunStpNew;  // the first record of a step is still to be logged
extern std::array<uint32_t, 12> RunClkNm, RunStpNm, RunMsmCnt, RunStpKnd, RunSmplCnt;
extern std::array<double, 12> RunStpStrt, RunStpTm, RunStpUL, RunStpDrt, RunUMx;
extern std::array<double, 12> RunUSum, RunISum, RunUAvg, RunIAvg;
extern std::array<uint32_t, 12> GrpLmtCnt;
// Averaging size per RAW period item 0..15.
extern std::array<uint32_t, 16> RunPrdTbl;

void ResetPcRunState();
