#pragma once
// A high-power instrument as its verification sees it, for the fakes that
// play it: in each verification mode it reports its object-on flag and its
// current sub-range, drives the set current with an error of its own and
// sends a calibration block whose ADC averages are what its sensors measure,
// each with its own error, under fixed coefficients (0.1 mV and 1 uA per
// count). Written from the instrument's side: nothing here computes what the
// program computes from the block.
#include <array>
#include <cmath>
#include <cstdint>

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

}  // namespace servicetest
