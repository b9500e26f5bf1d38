/*
 * Holds the globals through which the step machines and their helpers pass requests, readings and
 * verification results, and puts most of them back to their starting values in one call.
 * Per-channel arrays are indexed by ClVrfCh - 1, because 0 there means no channel.
 */
#include "service/service_state.h"

uint8_t ClVrfCh, ClMdOn, VrfMdOn, ClVrfStp;
uint8_t ClMd = 80;
int32_t ClVl;
uint8_t ClRun, VrfRun;
double VrfErrSum;
int32_t VrfErrCnt;
std::array<PerChannel<double>, 40> VrfErrTbl;
std::array<PerChannel<double>, 14> VrfSmryTbl;
uint8_t SrvcMd;
PerChannel<uint8_t> ClChSlct, VrfChSlct;
int32_t ClbtrReqMsk;
int32_t ClVrfStpTmr;
uint8_t ClCoefRdOk, ClCoefWrOn, ClCoefSvOn, ClVlReSnd, ClOkCnt;
std::array<int32_t, 37> ClCoefRd;
std::array<uint32_t, 28> ClCoefWr;
int32_t ClMsT, ClMsVl;
QString DmmUnit = QStringLiteral(" V");
uint8_t DmmQryPnd, DmmAvgN, DmmAvgRdy;
std::array<uint8_t, 11> DmmRngReq;
double DmmVl, DmmAvgSum, DmmAvg;
uint8_t PsOnReq, PsOffReq;
std::array<uint8_t, 18> PsVReq;
uint32_t referenceTick, dmmReadingTick;
uint32_t ClbtrChMsk;
uint8_t ClbtrMd, ClbtrIRng;
std::array<uint8_t, 4> ClbtrCmd;
std::array<double, 14> VrfDvcMax;

void ResetServiceState() {
  ClVrfCh = ClMdOn = VrfMdOn = ClVrfStp = 0;
  ClMd = 80;
  ClVl = 0;
  ClRun = VrfRun = 0;
  VrfErrSum = 0;
  VrfErrCnt = 0;
  SrvcMd = 0;
  ClChSlct = {};
  VrfChSlct = {};
  ClbtrReqMsk = 0;
  ClVrfStpTmr = 0;
  ClCoefRdOk = ClCoefWrOn = ClCoefSvOn = ClVlReSnd = ClOkCnt = 0;
  ClCoefRd = {};
  ClCoefWr = {};
  ClMsT = ClMsVl = 0;
  DmmUnit = QStringLiteral(" V");
  DmmQryPnd = DmmAvgN = DmmAvgRdy = 0;
  DmmRngReq = {};
  DmmVl = DmmAvgSum = DmmAvg = 0;
  PsOnReq = PsOffReq = 0;
  PsVReq = {};
  // Tick 0 marks that no reading has been accepted, so the zeroed DmmVl does not count as a
  // measurement.
  referenceTick = dmmReadingTick = 0;
  ClbtrChMsk = 0;
  ClbtrMd = ClbtrIRng = 0;
  ClbtrCmd = {};
  // Folding a channel only raises these values, so a maximum left standing would carry into later
  // results.
  VrfDvcMax = {};
}
