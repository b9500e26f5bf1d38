// The operations on the verification results that every model line uses.
#include <gtest/gtest.h>

#include "service/verification_store.h"

namespace {

// Runs the store's operations directly, without a form or a link, on single cells, on the running
// sum in VrfErrSum and VrfErrCnt, and on the fold of one channel's column of VrfSmryTbl into
// VrfDvcMax. The last three are globals, so a test sets them before use and leaves them zero.
TEST(VerificationStore, ARaiseTakesOnlyAStrictlyGreaterValueAndAFirstMeanReplaces) {
  double cell = 0.5;
  VrfRaise(cell, 0.5);
  EXPECT_EQ(cell, 0.5);
  VrfRaise(cell, 0.25);
  EXPECT_EQ(cell, 0.5);
  VrfRaise(cell, 0.75);
  EXPECT_EQ(cell, 0.75);

  double mean = 9.0;  // an earlier run's
  VrfStoreMean(mean, 0.125, /*first=*/true);
  EXPECT_EQ(mean, 0.125);
  VrfStoreMean(mean, 0.0625, /*first=*/false);
  EXPECT_EQ(mean, 0.125);
  VrfStoreMean(mean, 0.25, /*first=*/false);
  EXPECT_EQ(mean, 0.25);
  VrfZero(mean);
  EXPECT_EQ(mean, 0.0);
}

TEST(VerificationStore, APointsMeanIsItsSamplesAverageAndEndingItRestartsTheSum) {
  VrfErrSum = 0;
  VrfErrCnt = 0;
  // With no samples the result is an empty optional, not 0/0.
  EXPECT_FALSE(VrfEndPoint().has_value());
  VrfAddSample(0.25);
  VrfAddSample(0.5);
  VrfAddSample(0.75);
  const std::optional<double> mean = VrfEndPoint();
  ASSERT_TRUE(mean.has_value());
  EXPECT_DOUBLE_EQ(*mean, 0.5);
  EXPECT_EQ(VrfErrSum, 0.0);
  EXPECT_EQ(VrfErrCnt, 0);
}

TEST(VerificationStore, AFoldRaisesTheDeviceValuesToTheChannelsAndNamesNoChannelOutsideTwelve) {
  for (auto& row : VrfSmryTbl) row = {};
  VrfDvcMax.fill(0.5);
  for (std::size_t k = 0; k < 14; ++k) {
    // Odd rows lie above the preset 0.5 and must be raised; even rows lie below and must not.
    VrfSmryTbl[k][0] = k % 2 ? 0.75 : 0.25;
    VrfSmryTbl[k][11] = 2.0;
  }
  VrfFoldChannel(1);
  for (std::size_t k = 0; k < 14; ++k) EXPECT_EQ(VrfDvcMax[k], k % 2 ? 0.75 : 0.5);
  const auto before = VrfDvcMax;
  // Channels count from 1, so 0 and 13 are the nearest invalid numbers.
  VrfFoldChannel(0);
  VrfFoldChannel(13);
  EXPECT_EQ(VrfDvcMax, before);
  VrfFoldChannel(12);
  for (double v : VrfDvcMax) EXPECT_EQ(v, 2.0);
  for (auto& row : VrfSmryTbl) row = {};
  VrfDvcMax = {};
}

}  // namespace
