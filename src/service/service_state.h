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
extern uint8_t SrvcMd;
// Instrument i takes part in the current automatic calibration or verification.
extern PerChannel<uint8_t> ClChSlct, VrfChSlct;
// Relays a procedure has asked of the calibrator switch: bit n - 1 the power
// path of channel n, bit n + 15 its temperature path.
extern int32_t ClbtrReqMsk;
extern int32_t ClVrfStpTmr;
extern uint8_t ClCoefRdOk, ClCoefWrOn, ClCoefSvOn, ClVlReSnd, ClOkCnt;
// Calibration block of a high-power instrument: ADC averages at 0 to 5, 7 and
// 8, the instrument's coefficient i at 9 + i.
extern std::array<int32_t, 37> ClCoefRd;
extern std::array<uint32_t, 28> ClCoefWr;
// The analyzer's raw shunt temperature and its own reading of the sensor under calibration.
extern int32_t ClMsT, ClMsVl;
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
// A command that takes the reference out of its rest (the multimeter off
// its 1000 V range, the supply's output on or a voltage set) has gone to it
// since its rest command last did: by a run or by hand. The end of the
// program owes it its rest command then.
extern uint8_t meterOutOfRest, supplyOutOfRest;
// Calibrator switch.
// Relays the switch reports closed: bit n (0..15) the power relay of channel
// n + 1, bit 16 + n its temperature relay.
extern uint32_t ClbtrChMsk;
extern uint8_t ClbtrMd, ClbtrIRng;
extern std::array<uint8_t, 4> ClbtrCmd;  // relay, voltmeter, source and shunt codes of the last answer
// Verification results, errors in per cent of full scale. VrfErrSum and
// VrfErrCnt: running sum and count of the point being measured. VrfErrTbl:
// per parameter (row pairs: largest sample error, largest point mean) and
// channel; VrfSmryTbl: the same per summary group (rows 0..6 sample maxima,
// 7..13 point means); VrfDvcMax: each summary row's largest value over the
// channels verified in the run. Each model line gives the rows its meaning.
extern double VrfErrSum;
extern int32_t VrfErrCnt;
extern std::array<PerChannel<double>, 40> VrfErrTbl;
extern std::array<PerChannel<double>, 14> VrfSmryTbl;
extern std::array<double, 14> VrfDvcMax;
// Running error sums of the high-power verification's point being measured,
// one per quantity (its sample count is VrfErrCnt).
extern std::array<double, 7> VrfErrSumQ;

void ResetServiceState();
