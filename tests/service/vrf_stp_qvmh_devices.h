#pragma once
// The devices of a high-power verification as the tests and the benchmark
// play them. QvmhInstrument: in each verification mode the instrument reports
// its object-on flag and its current sub-range, drives the set current with
// an error of its own and sends a calibration block whose ADC averages are
// what its sensors measure, each with its own error, under fixed
// coefficients (0.1 mV and 1 uA per count); written from the instrument's
// side, nothing here computes what the program computes from the block.
// InstantBench: the supply, the switch, the multimeter and the instruments
// doing at once what they are told, their state set directly between the
// service ticks.
#include <array>
#include <cmath>
#include <cstdint>
#include <map>

#include "comm/analyzer_state.h"
#include "comm/link_state.h"
#include "comm/switch_link.h"
#include "service/service_state.h"

namespace servicetest {

struct QvmhInstrument {
  // The current it drives relative to the set current, minus 1.
  double drive = 0;
  // Relative errors of the voltage inputs UBt, UOt, UsP, UsN.
  std::array<double, 4> volts{};
  // Relative errors of the service and main current sensors per sub-range,
  // charge and discharge.
  std::array<double, 4> serviceCharge{}, mainCharge{}, serviceDischarge{}, mainDischarge{};
  // The shunt temperature it reports, whole degrees.
  int temperature = 25;

  // Object switched on in the voltage modes and the current points.
  static bool objectOn(uint8_t mode) {
    if (mode == 131 || mode == 132) return true;
    return mode >= 134 && mode <= 148 && mode % 2 == 0;
  }
  // Sub-range 3 up to the first current group, then the group's; 3 again at the end.
  static int subRange(uint8_t mode) {
    if (mode >= 133 && mode <= 148) return 3 - (mode - 133) / 4;
    return mode >= 130 ? 3 : 0;
  }
  // Amperes it drives: the set current (microamperes) in the current points.
  double current(uint8_t mode, int32_t setValue) const {
    if (mode < 134 || mode > 148 || mode % 2 != 0) return 0;
    return setValue * 1e-6 * (1 + drive);
  }

  static int32_t counts(double x) { return static_cast<int32_t>(std::floor(x + 0.5)); }

  std::array<int32_t, 37> block(uint8_t mode, int32_t setValue, double supplyVolts) const {
    std::array<int32_t, 37> b{};
    // Coefficients: zeros and multipliers.
    b[29] = 100;  // UOt: 0.1 mV per count
    b[30] = 200;
    b[31] = 100;
    b[33] = -300;
    b[34] = 6553600;  // UsP: 0.1 mV per count at 1e-6 / 2^16 V per unit
    b[35] = 400;
    b[36] = 6553600;
    b[9] = 1000;
    b[14] = 1100;
    b[19] = 2000;
    b[24] = 2100;
    for (int r = 0; r < 4; ++r) {
      // 1 uA per count in every sub-range.
      b[10 + r] = b[15 + r] = 1 << (2 * r + 1);
      b[20 + r] = b[25 + r] = 1 << (2 * r + 16);
    }
    // Readings: the voltage at its terminals, the current it drives.
    const double v = supplyVolts;
    b[5] = b[30] + counts(v * (1 + volts[0]) * 10000);
    b[4] = counts(v * (1 + volts[1]) * 10000);
    b[7] = b[33] + counts(v * (1 + volts[2]) * 10000);
    b[8] = b[35] + counts(v * (1 + volts[3]) * 10000);
    const double i = current(mode, setValue);
    const int r = subRange(mode);
    b[0] = b[9];
    b[1] = b[14];
    b[2] = b[19];
    b[3] = b[24];
    if (i > 0) {
      b[0] += counts(i * (1 + serviceCharge[r]) * 1e6);
      b[2] += counts(i * (1 + mainCharge[r]) * 1e6);
    } else if (i < 0) {
      b[1] += counts(-i * (1 + serviceDischarge[r]) * 1e6);
      b[3] += counts(-i * (1 + mainDischarge[r]) * 1e6);
    }
    return b;
  }
};

// Supply levels of the supply's voltage requests.
inline constexpr double kSupplyLevels[18] = {0.25, 0.5, 1, 2, 2.232, 2.732, 3, 3.232, 3.732, 4.5, 5, 10, 15, 20, 30, 40, 60, 76};

// Conductances of the switch's shunts by code (the bench's own shunts).
inline double shuntConductance(int code) {
  switch (code) {
    case 1: return 0.5004599226689328;
    case 2: return 0.9988154049297534;
    case 3: return 2.476023427143258;
    case 4: return 5.148047551485624;
    case 6: return 24.76311603203753;
    case 8: return 124.0299309029255;
    default: return 0;
  }
}

// A bench that does at once what it is told, played between the service
// ticks: the supply takes its requests, the switch closes what its radio
// buttons command, the instrument under verification takes the mode asked of
// it (its flag, sub-range, temperature and block from QvmhInstrument), an
// instrument asked to stop goes idle, and the multimeter reads the supply on
// the voltmeter path or the instrument's current across the shunt, fresh at
// every tick.
struct InstantBench {
  std::map<int, QvmhInstrument> instruments;  // by number, 1-based
  double level = 0;
  bool supplyOn = false;

  void second() {
    for (std::size_t k = 0; k < PsVReq.size(); ++k)
      if (PsVReq[k]) {
        level = kSupplyLevels[k];
        PsVReq[k] = 0;
      }
    if (PsOnReq) supplyOn = true;
    if (PsOffReq) supplyOn = false;
    PsOnReq = PsOffReq = 0;
    DmmRngReq = {};

    GtClbtrCmd();
    static const uint8_t kMeterBits[3] = {0, 8, 4};
    static const uint8_t kSourceBits[4] = {0, 2, 1, 16};
    ClbtrChMsk = ClbtrCmd[0] >= 1 && ClbtrCmd[0] <= 32 ? 1u << (ClbtrCmd[0] - 1) : 0u;
    ClbtrMd = static_cast<uint8_t>((ClbtrCmd[1] < 3 ? kMeterBits[ClbtrCmd[1]] : 0) | (ClbtrCmd[2] < 4 ? kSourceBits[ClbtrCmd[2]] : 0));
    ClbtrIRng = ClbtrCmd[3];

    const double volts = supplyOn ? level : 0;
    double amps = 0;
    for (auto& [n, dev] : instruments) {
      const auto i = static_cast<std::size_t>(n - 1);
      InstrCnnctd[i] = 1;
      if (StpSndCnt[i] > 0) {
        InstrSt[i] = 1;
        StpSndCnt[i] = 0;
      }
      if (ClVrfCh != n) continue;
      InstrSt[i] = ClMd;
      InstrStsFlg[i] = QvmhInstrument::objectOn(ClMd) ? 1 : 0;
      ChIRng[i] = static_cast<uint8_t>(QvmhInstrument::subRange(ClMd));
      ChTInvD[i] = dev.temperature;
      ClCoefRd = dev.block(ClMd, ClVl, volts);
      ClCoefRdOk = 1;
      amps = dev.current(ClMd, ClVl);
    }

    double reading = 0;
    if (ClbtrMd & 4) {
      const double g = shuntConductance(ClbtrIRng);
      reading = g > 0 ? amps / g : 0;
    } else if (ClbtrMd & 8) {
      reading = (ClbtrMd & 16) ? volts : 0;
    }
    DmmVl = reading == 0 ? 0.000003 : reading;
    dmmReadingTick = ++referenceTick;
  }
};

}  // namespace servicetest
