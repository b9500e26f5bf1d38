#pragma once
// Model constants written out for the tests, independently of the code that
// applies a model, and a fixture that installs one model and a clean program.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "comm/step_slots.h"
#include "comm/value_codecs.h"
#include "core/device_models.h"
#include "editor/step_record.h"
#include "run/table_state.h"

namespace commtest {

using Column = std::array<double, 28>;

// Low-voltage analyzers (19, 20, 21). Index 2 is never written for them; it
// keeps what an earlier model left (here the value of QVMM).
inline constexpr Column kLowVoltage = {
    0.0065536, 0.00015625, 1e-05, 7.6294e-06, 2.4999e-06, 2.50000001, 1e-05,
    11.2500001, 11.2500001, 0.99999999, 1000000.01, -4.5000001, 0.09999999, 4.50000001,
    0.19999999, 28147497.0, 0.19999999, 28147497.0, 1.0, 9999998.0, 0.00199999,
    1.00000001, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
// Mid-voltage analyzers (22, 23).
inline constexpr Column kMidVoltage = {
    0.01, 1e-06, 1e-06, 1e-09, 0.0009999999, 10.0000001, 0.001, 50.0000001, 75.0000001,
    0.199999999, 10000.01, 0.099999999, 0.099999999, 20.0000001, 0.09999999, 42949672.0,
    0.09999999, 42949672.0, 1.0, 9999998.0, 0.000999999, 10.0000001, -40.000001, 125.000001,
    9.9999e-05, 1.000000001, 0.000999999, 25.00000001};
inline constexpr Column kQvmmColumn = {
    0.01, 1e-05, 1e-05, 1e-09, 0.0099999999, 5.0000001, 0.01, 50.0000001, 40.0000001,
    0.399999999, 1000.01, 0.499999999, 0.999999999, 15.0000001, 0.09999999, 42949672.0,
    0.09999999, 42949672.0, 1.0, 9999998.0, 0.000999999, 10.0000001, -40.000001, 125.000001,
    9.9999e-05, 1.000000001, 0.000999999, 10.00000001};
inline constexpr Column kQvmh1Column = {
    0.01, 1e-06, 1e-06, 1e-09, 0.0009999999, 30.000001, 0.01, 500.000001, 500.000001,
    0.009999999, 10000.01, 0.099999999, 0.499999999, 42.0000001, 0.09999999, 42949672.0,
    0.09999999, 42949672.0, 1.0, 9999998.0, 0.000999999, 10.0000001, -40.000001, 125.000001,
    9.9999e-05, 1.000000001, 0.000999999, 50.00000001};
inline constexpr Column kQvmh2Column = {
    0.01, 1e-06, 1e-06, 1e-09, 0.0009999999, 15.000001, 0.01, 500.000001, 500.000001,
    0.019999999, 20000.01, 0.099999999, 0.999999999, 84.0000001, 0.09999999, 42949672.0,
    0.09999999, 42949672.0, 1.0, 9999998.0, 0.000999999, 20.0000001, -40.000001, 125.000001,
    9.9999e-05, 1.000000001, 0.000999999, 50.00000001};

inline const Column& ColumnOf(uint8_t tp) {
  switch (tp) {
    case kQVMA1: case kQVMA2: case kQVMA8: return kLowVoltage;
    case kQVMM: return kQvmmColumn;
    case kQVMH1: return kQvmh1Column;
    case kQVMH2: return kQvmh2Column;
    default: return kMidVoltage;
  }
}

inline void UseModel(uint8_t tp) {
  DvcTp = tp;
  DvcLwVlt = (tp == kQVMA1 || tp == kQVMA2 || tp == kQVMA8) ? 1 : 0;
  const Column& c = ColumnOf(tp);
  for (std::size_t i = 0; i < c.size(); ++i) DvcPrms[i] = c[i];
}

inline void ClearProgram() {
  for (int ch = 0; ch < kChannels; ++ch) {
    for (int k = 0; k < kSteps; ++k) {
      StpMd[ch][k] = 0;
      StpP1[ch][k] = StpP2[ch][k] = StpP3[ch][k] = 0.0;
      StpP4[ch][k] = StpP5[ch][k] = StpP6[ch][k] = 0.0;
      StpCHdUnF[ch][k] = StpPESR[ch][k] = StpDESR[ch][k] = 0;
    }
    ChULLmt[ch] = kNotSet;
    ChUHLmt[ch] = kNotSet;
  }
  PrgRngCd.fill(0);
  ResetTblRecDefaults();
}

// Installs a model and a clean program; restores the shared state afterwards.
class ModelFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    savedTp_ = DvcTp;
    savedLw_ = DvcLwVlt;
    savedPrms_ = DvcPrms;
    ClearProgram();
    StpRowESRIItemIndex = [](int) { return 0; };
  }
  void TearDown() override {
    DvcTp = savedTp_;
    DvcLwVlt = savedLw_;
    DvcPrms = savedPrms_;
    ClearProgram();
    StpRowESRIItemIndex = [](int) { return 0; };
  }

 private:
  uint8_t savedTp_ = 0, savedLw_ = 0;
  std::array<double, 28> savedPrms_{};
};

}  // namespace commtest
