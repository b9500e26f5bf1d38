#pragma once
// A fixture that installs one model (its constants from the tests' own copy)
// and a clean program.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "comm/step_slots.h"
#include "comm/value_codecs.h"
#include "core/device_models.h"
#include "editor/step_state.h"
#include "run/table_state.h"
#include "support/model_constants.h"

namespace commtest {

using modeltest::Column;

// Index 2 of the low-voltage line keeps what an earlier model left: here the
// value of QVMM.
inline Column ColumnOf(uint8_t tp) {
  Column c = modeltest::columnOf(tp);
  if (tp == kQVMA1 || tp == kQVMA2 || tp == kQVMA8) c[modeltest::kLowVoltageUnwritten] = modeltest::kQvmm[2];
  return c;
}

inline void UseModel(uint8_t tp) {
  DvcTp = tp;
  DvcLwVlt = (tp == kQVMA1 || tp == kQVMA2 || tp == kQVMA8) ? 1 : 0;
  const Column c = ColumnOf(tp);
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
  ResetTableState();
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
