/*
 * Defines the per-instrument state of PC-run groups, all zero until ResetPcRunState gives it the
 * start values and fills the period table.
 */
#include "run/pc_run.h"

std::array<uint8_t, 12> PcRun{};
std::array<uint8_t, 12> RmtMd{};
std::array<double, 12> RmtVl{};
std::array<uint8_t, 12> RunStpNew{};
std::array<uint32_t, 12> RunClkNm{}, RunStpNm{}, RunMsmCnt{}, RunStpKnd{}, RunSmplCnt{};
std::array<double, 12> RunStpStrt{}, RunStpTm{}, RunStpUL{}, RunStpDrt{}, RunUMx{};
std::array<double, 12> RunUSum{}, RunISum{}, RunUAvg{}, RunIAvg{};
std::array<uint32_t, 12> GrpLmtCnt{};
std::array<uint32_t, 16> RunPrdTbl{};

void ResetPcRunState() {
  PcRun = {};
  // 42 is a waiting code, neither done (40) nor halting (200 and above).
  RmtMd.fill(42);
  RmtVl = {};
  RunStpNew.fill(1);
  RunClkNm = {};
  RunStpNm = {};
  RunMsmCnt = {};
  RunStpKnd = {};
  RunSmplCnt = {};
  RunStpStrt = {};
  RunStpTm = {};
  RunStpUL = {};
  RunStpDrt = {};
  RunUMx = {};
  RunUSum = {};
  RunISum = {};
  RunUAvg = {};
  RunIAvg = {};
  GrpLmtCnt = {};
  // In 10 ms ticks: LogGrpRec multiplies by 0.01, so item 2 gives 0.1 s and item 15 gives 3600 s.
  RunPrdTbl = {1, 4, 10, 20, 50, 100, 200, 500, 1000, 2000, 6000, 12000, 30000, 60000, 120000, 360000};
}
