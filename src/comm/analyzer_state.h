#pragma once
// What the analyzer link decodes from the status frames: per-channel
// measurements and flags, the analyzer's own condition, and the echoes of
// firmware and calibration requests.
#include <array>
#include <cstdint>

#include "core/channels.h"

extern PerChannel<double> ChU;        // voltage, V
extern PerChannel<double> ChI;        // current, A
extern PerChannel<double> ChT;        // temperature, degC
extern PerChannel<double> ChESR;      // ESR, ohm
extern PerChannel<uint32_t> ChClkNm;  // cycle number
extern PerChannel<uint8_t> ChStpNm;   // step index 0..47
extern PerChannel<uint8_t> ChVld;     // 1 while the channel module answers
extern PerChannel<uint8_t> ChIRng;    // current sub-range
extern std::array<PerChannel<uint8_t>, 16> ChCndFlg;  // condition flag rows, 0 or 1
extern PerChannel<int32_t> ChTLd;     // load temperature, degC
extern PerChannel<int32_t> ChTInv;    // inverter temperature, degC

// The analyzer's controller: the five values of the last decoded status frame
// and the means of four of them over the last 32 frames.
struct DvcCndRecord {
  uint8_t St = 0;       // state code
  int32_t T = 0;        // controller temperature, degC
  double U12 = 0;       // 12 V supply, V
  double UFan = 0;      // fan voltage, V
  int32_t PFan = 0;     // fan power
  int32_t TAvg = 0;
  double U12Avg = 0;
  double UFanAvg = 0;
  int32_t PFanAvg = 0;
  // Rings of the last 32 values; they advance together.
  std::array<int16_t, 32> TRng{};
  std::array<double, 32> U12Rng{};
  std::array<double, 32> UFanRng{};
  std::array<int16_t, 32> PFanRng{};
  uint8_t RngPos = 0;
};
extern DvcCndRecord DvcCnd;

extern std::array<double, 32> FrmPrdRng;  // status frame periods, s
extern uint8_t FrmPrdPos;

extern uint16_t FwPktEcho;  // last firmware block the analyzer received
extern uint32_t ClVlEcho;   // calibration value echo
extern uint16_t SpiCntA, SpiCntB;  // link quality counters of form A

// Bytes dropped by the analyzer link's frame assembler since start: they
// formed no frame. Shown in the hidden debug view.
extern uint64_t AnlzDrpBytes;

void ResetAnalyzerState();
