/*
 * Defines the PC-run groups' shared state, which static initialization leaves all zero;
 * ResetPcRunState then gives the codes, first-record flags and period table their non-zero
 * starting values.
 */
#include "run/pc_run_state.h"

PerChannel<uint8_t> PcRun{};
PerChannel<uint8_t> RmtMd{};
PerChannel<double> RmtVl{};
PerChannel<uint8_t> RunStpNew{};
PerChannel<uint32_t> RunClkNm{}, RunStpNm{}, RunMsmCnt{}, RunStpKnd{}, RunSmplCnt{};
PerChannel<double> RunStpStrt{}, RunStpTm{}, RunStpUL{}, RunStpDrt{}, RunUMx{};
PerChannel<double> RunUSum{}, RunISum{}, RunUAvg{}, RunIAvg{};
PerChannel<uint32_t> GrpLmtCnt{};
std::array<uint32_t, 16> RunPrdTbl{};

void ResetPcRunState() {
  PcRun = {};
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
  // Until this assignment every period is 0 ticks; item 15, for example, becomes 360000 ticks of
  // 10 ms, 3600 s.
  RunPrdTbl = {1, 4, 10, 20, 50, 100, 200, 500, 1000, 2000, 6000, 12000, 30000, 60000, 120000, 360000};
}
