#pragma once
// Calibration, verification and reference-instrument state.
#include <QString>
#include <array>
#include <cstdint>

#include "core/channels.h"

extern uint8_t ClVrfCh;      // channel under calibration or verification, 1-based, 0 none
extern uint8_t ClMdOn, VrfMdOn;
extern uint8_t ClVrfStp;
extern uint8_t ClMd;         // mode code requested from the device
extern int32_t ClVl;        // value sent with the mode
extern uint8_t ClRun, VrfRun;
extern double VrfErrSum;
extern uint32_t VrfErrCnt;
extern uint8_t SrvcMd;
// Instrument i takes part in the current automatic calibration or verification.
extern PerChannel<uint8_t> ClChSlct, VrfChSlct;
extern uint32_t ClbtrReqMsk;
extern int32_t ClVrfStpTmr;
extern uint8_t ClCoefRdOk, ClCoefWrOn, ClCoefSvOn, ClVlReSnd, ClOkCnt;
extern std::array<uint32_t, 37> ClCoefRd;
extern std::array<uint32_t, 28> ClCoefWr;
extern double ClMsT, ClMsVl;
// Reference multimeter and supply.
extern QString DmmUnit;
extern uint8_t DmmQryPnd, DmmAvgN, DmmAvgRdy;
extern std::array<uint8_t, 11> DmmRngReq;  // one-shot range requests of the multimeter
extern double DmmVl, DmmAvgSum, DmmAvg;
extern uint8_t PsOnReq, PsOffReq;
extern std::array<uint8_t, 18> PsVReq;      // one-shot voltage requests of the supply
// Reference ticks so far, and the tick whose exchange accepted DmmVl (0:
// none since the start or since the multimeter was switched off). A reading
// is fresh while it was accepted at the last or the one before the last tick.
extern uint32_t referenceTick, dmmReadingTick;
// Calibrator switch.
// Relays the switch reports closed: bit n (0..15) the power relay of channel
// n + 1, bit 16 + n its temperature relay.
extern uint32_t ClbtrChMsk;
extern uint8_t ClbtrMd, ClbtrIRng;
extern std::array<uint8_t, 4> ClbtrCmd;  // relay, voltmeter, source and shunt codes of the last answer
// Largest value of each verification summary row over the channels verified in the run.
extern std::array<double, 14> VrfDvcMax;

void ResetServiceState();
