/*
 * Pins down which cycles of a test get saved, for a plain "every N-th" rule and for a logarithmic
 * one whose spacing widens as cycles grow. Single decisions are checked from a table of cases,
 * then two sweeps collect every saved cycle of a range and compare the whole list, so a missing
 * cycle fails as surely as an extra one. The last test covers turning a list index into N. The
 * tests share no state and can run in any order.
 */
#include "run/results/saved_cycles.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(IsClkSvd, DecidesByEveryNthCycleAndTheLogarithmicTable) {
  struct Case {
    int32_t cycle, preset, n;
    bool logarithmic, saved;
  };
  const Case cases[] = {
      // Always: preparation, first, last program cycle, completion.
      {0, 100000, 10000, false, true},
      {1, 100000, 10000, true, true},
      {100000, 100000, 10000, false, true},
      {100001, 100000, 10000, true, true},
      {7, 100000, 1000, true, true},
      {7, 100000, 1000, false, false},
      {15, 100000, 1, true, true},
      {15, 100000, 1, false, true},
      {15, 100000, 5, true, false},  // not saved when N > 1, though a multiple
      {15, 100000, 5, false, true},
      {25, 100000, 5, true, false},
      {35, 100000, 2, true, false},
      {35, 100000, 5, true, true},
      {75, 100000, 5, true, true},
      {33, 100000, 1, true, true},
      {33, 100000, 2, true, false},
      {250, 100000, 10, true, true},
      {250, 100000, 20, true, false},
      {350, 100000, 50, true, false},
      {450, 100000, 20, true, false},
      {450, 100000, 50, true, true},
      {2500, 100000, 200, true, false},
      {4500, 100000, 500, true, true},
      {25000, 100000, 2000, true, false},
      {45000, 100000, 2000, true, false},
      {45000, 100000, 5000, true, true},
      {90000, 100000, 10000, true, true},
      {95000, 100000, 5000, true, true},
      {95000, 100000, 5000, false, true},
      {95001, 100000, 1000, true, false},
      // "Save each" of 0 or less counts as every cycle.
      {33, 100000, 0, false, true},
      {33, 100000, 0, true, true},
      {37, 100000, -5, false, true},
      {15, 100000, -1, true, true},
  };
  // EXPECT lets the remaining rows run after a mismatch; the message leaves out the preset, which
  // is 100000 in each row.
  for (const auto& c : cases) {
    EXPECT_EQ(IsClkSvd(c.cycle, c.preset, c.n, c.logarithmic), c.saved)
        << "cycle " << c.cycle << " N " << c.n << (c.logarithmic ? " log" : "");
  }
}

// With preset 10 and N 3 the multiples give 3, 6 and 9; 0, 1, 10 and 11 (preset + 1) are saved
// regardless of N.
TEST(IsClkSvd, ShortTestEveryThirdCycle) {
  std::vector<int> saved;
  for (int c = 0; c <= 11; ++c)
    if (IsClkSvd(c, 10, 3, false)) saved.push_back(c);
  EXPECT_EQ(saved, (std::vector<int>{0, 1, 3, 6, 9, 10, 11}));
}

TEST(IsClkSvd, LogarithmicTenUpTo200) {
  std::vector<int> expected;
  // Steps are 1 up to 10, 2 up to 30, 5 up to 75, then 10, so 15 is skipped while 35 is saved.
  for (int c = 0; c <= 10; ++c) expected.push_back(c);
  for (int c = 12; c <= 30; c += 2) expected.push_back(c);
  for (int c = 35; c <= 75; c += 5) expected.push_back(c);
  for (int c = 80; c <= 200; c += 10) expected.push_back(c);
  std::vector<int> saved;
  for (int c = 0; c <= 200; ++c)
    if (IsClkSvd(c, 100000, 10, true)) saved.push_back(c);
  EXPECT_EQ(saved, expected);
}

TEST(SaveEachN, ItemsOfTheList) {
  EXPECT_EQ(SaveEachN(0), 1);
  EXPECT_EQ(SaveEachN(3), 10);
  EXPECT_EQ(SaveEachN(12), 10000);
  // Indexes just outside the list, 13 and -1, fall back to 1, which saves every cycle.
  EXPECT_EQ(SaveEachN(13), 1);
  EXPECT_EQ(SaveEachN(-1), 1);
}

}  // namespace
