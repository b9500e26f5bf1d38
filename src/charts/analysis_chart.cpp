// The analysis chart's rebuild: per-cycle results of up to 16 CLK line buffers
// ("  GNRL" lines) against the cycle number or the temperature, on four Y axes.
#include "charts/analysis_chart.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "charts/chart_data.h"
#include "charts/charts.h"
#include "core/app_state.h"
#include "form/main_form.h"
#include "form/page_analysis.h"
#include "form/page_results.h"
#include "lang/msg_table.h"
#include "platform/timer.h"

namespace {

// What each axis parameter selector item shows: the axis caption, the name in
// the chart title and the limit pair of ChrtCkLmt that gives the axis range
// (-1: the range (0, 0)).
struct AxisParam {
  const char16_t* caption;
  const char16_t* titleName;
  int limit;
};
constexpr AxisParam kAxisParams[11] = {
    {u"", nullptr, -1},           {u"Ta, °C", u"Ta", 0},      {u"ERa,mR", u"ESRa", 1}, {u"Q, Ah", u"Q", 2},
    {u"E, Wh", u"E", 3},          {u"C, F", u"C", 4},         {u"ERc,mR", u"ESRc", 1}, {u"ERd,mR", u"ESRd", 1},
    {u"Ilk, A", u"ILk", 5},       {u"Effq,%", u"Effq", 6},    {u"Effe,%", u"Effe", 7},
};

// The line buffer a group's source item index selects, nullptr for "Not" or an
// index outside the list.
const plat::Memo* groupBuffer(int index) {
  if (index >= 1 && index <= 8) return MF->Results.MemoCk[11 + index];
  if (index >= 9 && index <= 20) return MF->Results.MemoCk[index - 9];
  return nullptr;
}

plat::ComboBox* axisSelector(int axis) {
  auto& a = MF->Analysis;
  plat::ComboBox* selectors[4] = {a.ComboBChrtCkPrmL1, a.ComboBChrtCkPrmL2, a.ComboBChrtCkPrmR1, a.ComboBChrtCkPrmR2};
  return selectors[axis];
}

bool isChecked(const plat::CheckBox* box) { return box && box->checked(); }

// One row of the cycle-axis table: bounds from `from` to `to` in steps of
// `step`, each bound B giving B / `span` major divisions and `minor` minor ones.
struct CycleAxisRow {
  int32_t from, to, step, span, minor;
};
constexpr CycleAxisRow kCycleAxis[] = {
    {10, 20, 1, 1, 1},
    {22, 24, 2, 1, 1},
    {26, 48, 2, 2, 2},
    {50, 100, 5, 5, 5},
    {110, 120, 10, 5, 5},
    {130, 170, 10, 10, 10},
    {180, 200, 10, 10, 5},
    {220, 240, 20, 10, 5},
    {260, 340, 20, 20, 10},
    {360, 480, 20, 20, 5},
    {500, 600, 50, 25, 5},
    {650, 850, 50, 50, 10},
    {900, 1000, 50, 50, 5},
    {1100, 1200, 100, 50, 5},
    {1300, 1700, 100, 100, 10},
    {1800, 2000, 100, 100, 5},
    {2200, 2400, 200, 100, 5},
    {2600, 3400, 200, 200, 10},
    {3600, 4800, 200, 200, 5},
    {5000, 6000, 500, 250, 5},
    {6500, 8500, 500, 500, 10},
    {9000, 10000, 500, 500, 5},
    {11000, 12000, 1000, 500, 5},
    {13000, 17000, 1000, 1000, 10},
    {18000, 20000, 1000, 1000, 5},
    {22000, 24000, 2000, 1000, 5},
    {26000, 34000, 2000, 2000, 10},
    {36000, 48000, 2000, 2000, 5},
    {50000, 60000, 5000, 2500, 5},
    {65000, 85000, 5000, 5000, 10},
    {90000, 100000, 5000, 5000, 5},
    {120000, 160000, 20000, 10000, 10},
    {180000, 180000, 1, 10000, 5},
    {200000, 200000, 1, 20000, 10},
    {250000, 400000, 50000, 25000, 10},
    {450000, 450000, 1, 25000, 5},
    {500000, 800000, 100000, 50000, 10},
    {900000, 1000000, 100000, 100000, 10},
    {1200000, 1600000, 200000, 100000, 10},
    {1800000, 2000000, 200000, 200000, 10},
    {2500000, 4000000, 500000, 250000, 10},
    {4500000, 5000000, 500000, 500000, 10},
    {6000000, 7000000, 1000000, 500000, 10},
    {8000000, 11000000, 1000000, 1000000, 10},
};

void storeGroup(uint8_t group, const ClkChartData& data);

}  // namespace

int32_t ChrtCkGrpLd(uint8_t group, bool store) {
  if (!MF || group >= 16) return -1;
  const plat::ComboBox* source = MF->Analysis.CmbCkGrpSrc[group];
  const int index = source ? source->itemIndex() : 0;
  if (index == 0) return -1;
  const plat::Memo* memo = groupBuffer(index);
  ChrtCkLnCnt[group] = 0;
  // A buffer whose file is still being read draws once it is in.
  const ClkChartData* data = clkChartData(const_cast<plat::Memo*>(memo));
  if (!data || !data->hasTitle()) return -1;
  const std::vector<ClkRow>& rows = data->rows();
  ChrtCkLnCnt[group] = static_cast<int32_t>(rows.size());
  if (store) storeGroup(group, *data);
  return data->maxCycle();
}

namespace {

// One cycle line that the decimation keeps, on every axis that shows a parameter.
void storeClkPoint(uint8_t group, const ClkRow& r) {
  auto& page = MF->Analysis;
  const double x = page.RadioBCkTmp && page.RadioBCkTmp->checked() ? r.t : static_cast<double>(r.cycle);
  const double sign = isChecked(page.CheckBmQmE) ? -1.0 : 1.0;
  const double values[11] = {0, r.t, r.esr, r.q * sign, r.e * sign, r.c, r.erc, r.erd, r.ilk, r.efq, r.efe};
  for (int axis = 0; axis < 4; ++axis) {
    ChrtCkSeries& series = ChrtCkPnt[axis][group];
    const int32_t n = series.Cnt;
    series.XVl[n] = x;
    const plat::ComboBox* selector = axisSelector(axis);
    const int param = selector ? selector->itemIndex() : 0;
    if (param < 1 || param > 10) continue;
    series.YVl[n] = values[param];
    if (n < ChrtCkSeries::kCap) series.Cnt = n + 1;
  }
}

// The group's points: hidden cycles are left out of the decimation, which
// picks the shown lines c0, c0 + step + 1, ... and runs on past the last.
void storeGroup(uint8_t group, const ClkChartData& data) {
  auto& page = MF->Analysis;
  const std::vector<ClkRow>& rows = data.rows();
  std::vector<int32_t> hidden;
  const bool hide0 = isChecked(page.CheckB_Clk0Hd), hide1 = isChecked(page.CheckB_Clk1Hd);
  if (hide0) hidden = data.zeroRows();
  if (hide1) {
    std::vector<int32_t> merged;
    std::merge(hidden.begin(), hidden.end(), data.oneRows().begin(), data.oneRows().end(), std::back_inserter(merged));
    hidden.swap(merged);
  }
  const int32_t shown = static_cast<int32_t>(rows.size() - hidden.size());
  const int32_t c0 = std::max(0, ChrtCkDcmCnt[group]);
  const int32_t step = std::max(0, ChrtCkDcmStp[group]);
  size_t h = 0;  // hidden rows before the row reached
  for (int32_t k = c0; k < shown; k += step + 1) {
    // The row of the k-th shown line: k plus the hidden rows before it.
    while (h < hidden.size() && hidden[h] <= k + static_cast<int32_t>(h)) ++h;
    storeClkPoint(group, rows[static_cast<size_t>(k) + h]);
  }
  ChrtCkDcmCnt[group] = shown <= c0 ? c0 - shown : step - (shown - 1 - c0) % (step + 1);
}

}  // namespace

void ChrtCkClkAxMx(int32_t maxCycle) {
  ChrtCkXRng[0] = 0;
  for (const CycleAxisRow& row : kCycleAxis) {
    if (row.to <= maxCycle) continue;
    // The first bound of this row above the largest cycle.
    int32_t bound = row.from;
    while (bound <= maxCycle) bound += row.step;
    ChrtCkXRng[1] = bound;
    ChrtCkXDiv = bound / row.span;
    ChrtCkXSub = row.minor;
    return;
  }
  ChrtCkXRng[1] = 11000000;
  ChrtCkXDiv = 11;
  ChrtCkXSub = 10;
}

int32_t ChrtCkDcmCap(int index) {
  constexpr int32_t kCaps[6] = {10000, 5000, 2000, 1000, 500, 200};
  return index >= 0 && index < 6 ? kCaps[index] : 10000;
}

void ChrtCkUpdt() {
  if (ChrtCkRdy == 0 || !MF) return;
  MF->ChrtCkTmr->setEnabled(false);
  auto& page = MF->Analysis;

  // Axis ranges, captions and the chart title.
  QString title;
  for (int axis = 0; axis < 4; ++axis) {
    const plat::ComboBox* selector = axisSelector(axis);
    const int param = selector ? selector->itemIndex() : -1;
    if (param < 0 || param > 10) continue;
    const AxisParam& p = kAxisParams[param];
    ChrtCkYRng[axis] = p.limit < 0 ? std::array<double, 2>{0, 0} : ChrtCkLmt[p.limit];
    if (page.LabelChrtCkAxNm[axis]) page.LabelChrtCkAxNm[axis]->setCaption(QString::fromUtf16(p.caption));
    if (!p.titleName) continue;
    if (!title.isEmpty()) title += QStringLiteral(", ");
    title += QString::fromUtf16(p.titleName) + QStringLiteral("(t)");
  }
  if (page.RadioBCkTmp && page.RadioBCkTmp->checked()) {
    ChrtCkXRng = ChrtCkLmt[0];
    ChrtCkXSub = 5;
    ChrtCkXDiv = 12;
  }
  if (page.LabelChrtCkNm) page.LabelChrtCkNm->setCaption(title.isEmpty() ? QString() : MsgTxt[157] + title);

  for (int g = 0; g < 16; ++g) ChrtCkPntTp[g] = page.ComboBChrtCkPntsTp[g] ? page.ComboBChrtCkPntsTp[g]->itemIndex() : 0;
  for (auto& axis : ChrtCkPnt)
    for (auto& series : axis) series.Cnt = 0;

  // Counting pass: the readable lines of each group and the largest cycle.
  int32_t maxCycle = 0;
  for (int g = 0; g < 16; ++g) maxCycle = std::max(maxCycle, ChrtCkGrpLd(static_cast<uint8_t>(g), false));
  if (page.RadioBCkClk && page.RadioBCkClk->checked()) ChrtCkClkAxMx(maxCycle);

  // Decimation: the smallest step that keeps a group's plotted lines within the cap.
  const int32_t cap = ChrtCkDcmCap(page.ComboBCkDt ? page.ComboBCkDt->itemIndex() : 0);
  for (int g = 0; g < 16; ++g) {
    ChrtCkDcmCnt[g] = 0;
    // n div (k + 1) <= cap holds first for k = n div (cap + 1).
    ChrtCkDcmStp[g] = std::max(0, ChrtCkLnCnt[g]) / (cap + 1);
  }

  // Storing pass.
  for (int g = 0; g < 16; ++g) ChrtCkGrpLd(static_cast<uint8_t>(g), true);
  ChrtCkPaint();
}

void ChrtCkRdrwDly(int32_t ms) {
  if (!MF) return;
  plat::Timer* timer = MF->ChrtCkTmr;
  if (timer->enabled() && timer->interval() == ms) return;
  timer->setInterval(ms);
  timer->setEnabled(true);
}

void ChrtCkTmrTick() {
  if (!MF) return;
  if (MF->activePage() == TMF::kPgAnalysis)
    ChrtCkUpdt();
  else
    MF->ChrtCkTmr->setEnabled(false);
}
