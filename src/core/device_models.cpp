#include "core/device_models.h"

uint8_t DvcTp = 0;
uint8_t DvcChCnt = 0;
uint8_t DvcLwVlt = 0;
uint64_t DvcMemSz = 270336;
uint8_t DvcHiFrqOk = 1;
std::array<double, 28> DvcPrms{};

namespace {

// Model constants by column: low-voltage analyzers (19..21; index 2 is not
// written for them), mid-voltage analyzers (22, 23), QVMM (31), QVMH1 (38),
// QVMH2 (39). Limits lie a little beyond the nominal bound so that a typed
// value equal to the bound passes "low <= value <= high".
constexpr std::array<double, 28> kPrmsLowVoltage = {
    0.0065536, 0.00015625, 0.0, 7.6294e-06, 2.4999e-06, 2.50000001, 1e-05, 11.2500001, 11.2500001,
    0.99999999, 1000000.01, -4.5000001, 0.09999999, 4.50000001, 0.19999999, 28147497.0, 0.19999999,
    28147497.0, 1.0, 9999998.0, 0.00199999, 1.00000001, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
constexpr std::array<double, 28> kPrmsMidVoltage = {
    0.01, 1e-06, 1e-06, 1e-09, 0.0009999999, 10.0000001, 0.001, 50.0000001, 75.0000001,
    0.199999999, 10000.01, 0.099999999, 0.099999999, 20.0000001, 0.09999999, 42949672.0, 0.09999999,
    42949672.0, 1.0, 9999998.0, 0.000999999, 10.0000001, -40.000001, 125.000001, 9.9999e-05,
    1.000000001, 0.000999999, 25.00000001};
constexpr std::array<double, 28> kPrmsQVMM = {
    0.01, 1e-05, 1e-05, 1e-09, 0.0099999999, 5.0000001, 0.01, 50.0000001, 40.0000001,
    0.399999999, 1000.01, 0.499999999, 0.999999999, 15.0000001, 0.09999999, 42949672.0, 0.09999999,
    42949672.0, 1.0, 9999998.0, 0.000999999, 10.0000001, -40.000001, 125.000001, 9.9999e-05,
    1.000000001, 0.000999999, 10.00000001};
constexpr std::array<double, 28> kPrmsQVMH1 = {
    0.01, 1e-06, 1e-06, 1e-09, 0.0009999999, 30.000001, 0.01, 500.000001, 500.000001,
    0.009999999, 10000.01, 0.099999999, 0.499999999, 42.0000001, 0.09999999, 42949672.0, 0.09999999,
    42949672.0, 1.0, 9999998.0, 0.000999999, 10.0000001, -40.000001, 125.000001, 9.9999e-05,
    1.000000001, 0.000999999, 50.00000001};
constexpr std::array<double, 28> kPrmsQVMH2 = {
    0.01, 1e-06, 1e-06, 1e-09, 0.0009999999, 15.000001, 0.01, 500.000001, 500.000001,
    0.019999999, 20000.01, 0.099999999, 0.999999999, 84.0000001, 0.09999999, 42949672.0, 0.09999999,
    42949672.0, 1.0, 9999998.0, 0.000999999, 20.0000001, -40.000001, 125.000001, 9.9999e-05,
    1.000000001, 0.000999999, 50.00000001};

}  // namespace

const std::array<double, 28>& DvcPrmsOf(uint8_t tp) {
  switch (tp) {
    case kQVMA1:
    case kQVMA2:
    case kQVMA8:
      return kPrmsLowVoltage;
    case kQVMM:
      return kPrmsQVMM;
    case kQVMH1:
      return kPrmsQVMH1;
    case kQVMH2:
      return kPrmsQVMH2;
    default:
      return kPrmsMidVoltage;
  }
}

uint8_t DvcTpOfItem(int item) {
  static constexpr uint8_t kCodes[8] = {kQVMA1, kQVMA2, kQVMA8, kQVMM, kQVMB2, kQVMB12, kQVMH1, kQVMH2};
  return (item >= 0 && item < 8) ? kCodes[item] : 0;
}

void SetDvcPrms() {
  switch (DvcTp) {
    case kQVMA1:
    case kQVMA2:
    case kQVMA8: {
      DvcChCnt = DvcTp == kQVMA1 ? 1 : (DvcTp == kQVMA2 ? 2 : 8);
      const double current = DvcPrms[2];  // not used by the low-voltage line; kept
      DvcPrms = kPrmsLowVoltage;
      DvcPrms[2] = current;
      DvcMemSz = 270336;
      DvcLwVlt = 1;
      return;
    }
    default:
      break;
  }
  DvcLwVlt = 0;
  switch (DvcTp) {
    case kQVMB2:
    case kQVMB12:
      DvcChCnt = DvcTp == kQVMB2 ? 2 : 12;
      DvcPrms = kPrmsMidVoltage;
      break;
    case kQVMM:
    case kQVMH1:
    case kQVMH2:
      DvcChCnt = 12;
      DvcPrms = DvcPrmsOf(DvcTp);
      DvcMemSz = 524288;
      break;
    default:
      break;  // no model: nothing more
  }
}

void ResetModelState() {
  DvcTp = 0;
  DvcChCnt = 0;
  DvcLwVlt = 0;
  DvcMemSz = 270336;
  DvcHiFrqOk = 1;
  // Until a model is applied: the low-voltage constants, with the current
  // resolution (index 2) and the temperature and ESR constants (22..27) of
  // the mid-voltage line.
  const auto& mid = DvcPrmsOf(kQVMB2);
  DvcPrms = DvcPrmsOf(kQVMA1);
  DvcPrms[2] = mid[2];
  for (int i = 22; i < 28; ++i) DvcPrms[i] = mid[i];
}
