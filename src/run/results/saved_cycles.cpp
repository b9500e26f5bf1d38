/*
 * Decides from a cycle's number, the preset and the save interval N whether that cycle is saved,
 * keeping no state between calls. Plain mode takes the multiples of N; logarithmic mode asks two
 * fixed tables first and falls back to the multiples. A third table turns a list position into N.
 */
#include "run/results/saved_cycles.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace {

// Must stay in ascending order, because it is looked up by binary search.
constexpr int32_t kAlways[] = {
    2,     3,     4,     5,     6,     7,     8,     9,     10,    12,    14,    16,    18,    20,    22,
    24,    26,    28,    30,    40,    50,    60,    70,    80,    90,    100,   110,   120,   130,   140,
    150,   160,   170,   180,   200,   220,   240,   260,   280,   300,   320,   340,   360,   380,   400,
    500,   600,   700,   800,   900,   1000,  1100,  1200,  1300,  1400,  1500,  1600,  1700,  1800,  1900,
    2000,  2200,  2400,  2600,  2800,  3000,  3200,  3400,  3600,  3800,  4000,  5000,  6000,  7000,  8000,
    9000,  10000, 11000, 12000, 13000, 14000, 15000, 16000, 17000, 18000, 19000, 20000, 22000, 24000, 26000,
    28000, 30000, 32000, 34000, 36000, 38000, 40000, 50000, 60000, 70000, 80000, 90000};

// Cycles of the table that are saved or not only when N exceeds k.
struct Conditional {
  int32_t k;
  bool savedAbove;  // true: saved when N > k; false: not saved when N > k
  std::array<int32_t, 5> cycles;
  // Entries in use; the zeros that fill up a shorter row are not searched.
  int count;
};

constexpr Conditional kConditional[] = {
    {1, false, {15, 25}, 2},
    {10, false, {250, 350}, 2},
    {100, false, {2500, 3500}, 2},
    {1000, false, {25000, 35000}, 2},
    {2, true, {35, 45, 55, 65, 75}, 5},
    {20, true, {450, 550, 650, 750, 850}, 5},
    {200, true, {4500, 5500, 6500, 7500, 8500}, 5},
    {2000, true, {45000, 55000, 65000, 75000, 85000}, 5},
};

constexpr int32_t kSaveEach[] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000};

}  // namespace

bool IsClkSvd(int32_t cycle, int32_t preset, int32_t n, bool logarithmic) {
  // Comes before both modes, so a preset of 0 saves every cycle from 0 up.
  if (cycle == 0 || cycle == 1 || cycle >= preset) return true;
  // Keeps the remainder below from dividing by zero.
  if (n < 1) n = 1;
  const bool general = cycle % n == 0;
  if (!logarithmic) return general;
  if (std::binary_search(std::begin(kAlways), std::end(kAlways), cycle)) return true;
  for (const auto& c : kConditional) {
    if (std::find(c.cycles.begin(), c.cycles.begin() + c.count, cycle) == c.cycles.begin() + c.count) continue;
    // With n = 20, cycle 35 is saved though no multiple, and with n = 5 cycle 15 is not, though
    // one; with n = 2, 35 falls to the multiples and is not saved.
    if (n > c.k) return c.savedAbove;
    break;
  }
  return general;
}

int32_t SaveEachN(int item) {
  // A position outside the table gives 1, so each cycle counts as a multiple.
  return item >= 0 && item < static_cast<int>(std::size(kSaveEach)) ? kSaveEach[item] : 1;
}
