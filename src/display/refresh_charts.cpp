// "Charts" and "Analysis" pages: the sixteen axis-limit fields of each chart
// into its limit pairs, smaller value first. A bad field counts as 0.
#include <array>

#include "charts/charts_state.h"
#include "display/field_check.h"
#include "display/page_refresh.h"
#include "form/main_form.h"
#include "form/page_analysis.h"
#include "form/page_charts.h"

namespace {

// One pair of fields: where its values go and the range of each field.
struct LimitPair {
  int slot;
  double low, high;
};

void readPairs(const std::array<plat::Edit*, 16>& edits, const std::array<LimitPair, 8>& pairs,
               std::array<std::array<double, 2>, 8>& limits) {
  for (int a = 0; a < 8; ++a) {
    const LimitPair& p = pairs[a];
    const double mn = checkedReal(edits[2 * a], p.low, p.high, 0.0);
    const double mx = checkedReal(edits[2 * a + 1], p.low, p.high, 0.0);
    limits[p.slot] = mn > mx ? std::array<double, 2>{mx, mn} : std::array<double, 2>{mn, mx};
  }
}

}  // namespace

void RfrshChrtRwLmt() {
  // Fields U, I, P, R, T, Q, E, ESR; the R pair goes to slot 4 and T to slot 3.
  static constexpr std::array<LimitPair, 8> kPairs = {{{0, -999999, 9999999},
                                                       {1, -999999, 9999999},
                                                       {2, -999999, 9999999},
                                                       {4, -999999, 9999999},
                                                       {3, -999, 9999},
                                                       {5, -999999, 9999999},
                                                       {6, -999999, 9999999},
                                                       {7, -999999, 9999999}}};
  readPairs(MF->Charts.EditChrtRwLmt, kPairs, ChrtRwLmt);
}

void RfrshChrtCkLmt() {
  // Fields T, ESR, Q, E, C, Ilk, EFq, EFe, each into its own slot.
  static constexpr std::array<LimitPair, 8> kPairs = {{{0, -999, 9999},
                                                       {1, -999999, 9999999},
                                                       {2, -9999999, 99999999},
                                                       {3, -9999999, 99999999},
                                                       {4, -9999999, 99999999},
                                                       {5, -999999, 9999999},
                                                       {6, -9999, 99999},
                                                       {7, -9999, 99999}}};
  readPairs(MF->Analysis.EditChrtCkLmt, kPairs, ChrtCkLmt);
}
