// Model constants without a window: each model's column, and the values
// before any model is applied.
#include <gtest/gtest.h>

#include "core/device_models.h"
#include "support/model_constants.h"

TEST(ModelConstants, EachModelSetsItsColumnAndChannels) {
  struct Case {
    uint8_t tp;
    uint8_t channels;
  } cases[] = {{kQVMA1, 1}, {kQVMA2, 2}, {kQVMA8, 8}, {kQVMM, 12}, {kQVMB2, 2}, {kQVMB12, 12}, {kQVMH1, 12}, {kQVMH2, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.tp));
    // Without the reset, constants left by the previous model could hide an entry that this one
    // fails to set.
    ResetModelState();
    // Planted before the call: the three low-voltage models must leave index 2 alone, so 42.0
    // survives there, while the other five must overwrite it with their column's value.
    DvcPrms[2] = 42.0;
    // SetDvcPrms takes no argument and picks the model from this global, so it has to be set
    // first.
    DvcTp = c.tp;
    SetDvcPrms();
    EXPECT_EQ(DvcChCnt, c.channels);
    const auto& column = modeltest::columnOf(c.tp);
    const bool low = c.tp == kQVMA1 || c.tp == kQVMA2 || c.tp == kQVMA8;
    for (int i = 0; i < 28; ++i) EXPECT_EQ(DvcPrms[i], (low && i == 2) ? 42.0 : column[i]) << "index " << i;
  }
}

TEST(ModelConstants, BeforeAnyModelTheLowVoltageLineWithMidVoltageTemperatures) {
  ResetModelState();
  EXPECT_EQ(DvcTp, 0);
  EXPECT_EQ(DvcMemSz, 270336u);
  for (int i = 0; i < 28; ++i) {
    // Index 2 and indices 22 to 27 start from the mid-voltage column, the other 21 from the
    // low-voltage one: 21 is still low, 22 already mid.
    const bool mid = i == 2 || i >= 22;
    EXPECT_EQ(DvcPrms[i], mid ? modeltest::kMidVoltage[i] : modeltest::kLowVoltage[i]) << "index " << i;
  }
  // No model code: nothing changes.
  SetDvcPrms();
  // After the call with model code 0, the channel count and index 5 are sampled; the full array
  // was compared only before it.
  EXPECT_EQ(DvcChCnt, 0);
  EXPECT_EQ(DvcPrms[5], modeltest::kLowVoltage[5]);
}
