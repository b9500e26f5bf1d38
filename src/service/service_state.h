#pragma once
// Calibration, verification and reference-instrument state.
#include <QString>
#include <array>
#include <cstdint>

extern uint8_t ClVrfCh;      // channel under calibration or verification, 1-based, 0 none
extern uint8_t ClMdOn, VrfMdOn;
extern uint8_t ClVrfStp;
extern uint8_t ClMd;         // mode code requested from the device
extern uint32_t ClVl;
extern uint8_t ClRun, VrfRun;
extern double VrfErrSum;
extern uint32_t VrfErrCnt;
extern uint8_t SrvcMd;
extern uint16_t ClChSlct, VrfChSlct;
extern uint32_t ClbtrReqMsk;
extern int32_t ClVrfStpTmr;
extern uint8_t ClCoefRdOk, ClCoefWrOn, ClCoefSvOn, ClVlReSnd, ClOkCnt;
extern std::array<uint32_t, 37> ClCoefRd;
extern std::array<uint32_t, 28> ClCoefWr;
extern double ClMsT, ClMsVl;
// Reference multimeter and supply.
extern QString DmmUnit;
extern uint8_t DmmQryPnd, DmmRngReq, DmmAvgN, DmmAvgRdy;
extern double DmmVl, DmmAvgSum, DmmAvg;
extern uint8_t PsOnReq, PsOffReq;
extern double PsVReq;
// Calibrator switch.
extern uint16_t ClbtrChMsk;
extern uint8_t ClbtrMd, ClbtrIRng, ClbtrCmd;

void ResetServiceState();
