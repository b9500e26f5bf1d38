/*
 * Holds the values decoded from the analyzer link as globals and resets them together; a variable
 * added here needs its own line in ResetAnalyzerState, or it keeps its old value.
 */
#include "comm/analyzer_state.h"

PerChannel<double> ChU, ChI, ChT, ChESR;
PerChannel<uint32_t> ChClkNm;
PerChannel<uint8_t> ChStpNm, ChVld, ChIRng;
std::array<PerChannel<uint8_t>, 16> ChCndFlg;
PerChannel<int32_t> ChTLd, ChTInv;
DvcCndRecord DvcCnd;
std::array<double, 32> FrmPrdRng;
uint8_t FrmPrdPos;
uint16_t FwPktEcho;
uint32_t ClVlEcho;
uint16_t SpiCntA, SpiCntB;
uint64_t AnlzDrpBytes;

void ResetAnalyzerState() {
  ChU = {};
  ChI = {};
  ChT = {};
  ChESR = {};
  ChClkNm = {};
  ChStpNm = {};
  ChVld = {};
  ChIRng = {};
  ChCndFlg = {};
  ChTLd = {};
  ChTInv = {};
  DvcCnd = {};
  FrmPrdRng = {};
  FrmPrdPos = 0;
  FwPktEcho = 0;
  ClVlEcho = 0;
  SpiCntA = SpiCntB = 0;
  AnlzDrpBytes = 0;
}
