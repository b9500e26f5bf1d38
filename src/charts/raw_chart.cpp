// The RAW chart's rebuild: axes and title from the selectors of the "Charts"
// page, the points of every group's cycle from its line buffer, the time
// axis, and the deferred rebuild of the record writers.
//
// What is here: the RAW chart's rebuild ChrtRwUpdt (axes, title, series
// colours and point types, span pass, decimation, load pass, history cycle
// labels), the loaders ChrtRwGrpSpan, ChrtRwGrpLd (from the chart data: the
// counts and spans as kept, the points the decimation picks read once per
// rebuild for all groups that show the same cycle), ChrtRwBVal, the time axis
// ChrtRwTmUnt / ChrtRwTmAxMx, and the deferred rebuild ChrtRwRdrwRqst /
// ChrtRwTmrTick (the 100 ms timer's tick), which reads the points not read
// before (a buffer just read in, a cycle not shown yet) 20 ms a tick and
// rebuilds at the tick after the last slice, so a month-long buffer's first
// rebuild does not hold the window; a rebuild called at once reads them all.
#include "charts/raw_chart.h"

#include <array>
#include <chrono>
#include <optional>

#include "charts/chart_data.h"
#include "charts/charts.h"
#include "core/format.h"
#include "form/main_form.h"
#include "form/page_charts.h"
#include "form/page_results.h"
#include "lang/msg_table.h"
#include "platform/number_text.h"

namespace {

// Row of ChrtRwLmt and of ChrtRwClr.series by parameter.
enum Lmt { kLmtU = 0, kLmtI, kLmtP, kLmtT, kLmtR, kLmtQ, kLmtE, kLmtEsr };
enum ClrRow { kClrU = 0, kClrI, kClrP, kClrR, kClrT, kClrQ, kClrE, kClrEsr };

struct AxisParam {
  const char* caption;  // UTF-8
  const char* shortName;
  int lmt;     // -1: range (0, 0)
  int clrRow;  // -1: colours unchanged
};

// By item index of the Y lists: "No", "U", "I", "P", "R", "G", "T", "Q", "E", "ESR", "-I", "-P", "-Q", "-E".
constexpr AxisParam kYParams[14] = {
    {"", "", -1, -1},
    {"U, V", "U", kLmtU, kClrU},
    {"I, A", "I", kLmtI, kClrI},
    {"P, W", "P", kLmtP, kClrP},
    {"R, R", "R", kLmtR, kClrR},
    {"G, Sm", "G", kLmtR, kClrR},
    {"T, \u00B0C", "T", kLmtT, kClrT},
    {"Q, Ah", "Q", kLmtQ, kClrQ},
    {"E, Wh", "E", kLmtE, kClrE},
    {"ESR,mR", "ESR", kLmtEsr, kClrEsr},
    {"-I, A", "-I", kLmtI, kClrI},
    {"-P, W", "-P", kLmtP, kClrP},
    {"-Q, Ah", "-Q", kLmtQ, kClrQ},
    {"-E, Wh", "-E", kLmtE, kClrE},
};

// By item index of the bottom list: "Time", "U", "I", "P", "R", "G", "T", "Q", "E", "-Q", "-E", "ESR", "-I", "-P".
constexpr AxisParam kBParams[14] = {
    {"", "t", -1, -1},
    {"U, V", "U", kLmtU, -1},
    {"I, A", "I", kLmtI, -1},
    {"P, W", "P", kLmtP, -1},
    {"R, R", "R", kLmtR, -1},
    {"G, Sm", "G", kLmtR, -1},
    {"T, \u00B0C", "T", kLmtT, -1},
    {"Q, Ah", "Q", kLmtQ, -1},
    {"E, Wh", "E", kLmtE, -1},
    {"-Q, Ah", "-Q", kLmtQ, -1},
    {"-E, Wh", "-E", kLmtE, -1},
    {"ESR,mR", "ESR", kLmtEsr, -1},
    {"-I, A", "-I", kLmtI, -1},
    {"-P, W", "-P", kLmtP, -1},
};

// Item indexes of the bottom list that the loaders test.
constexpr int kBTime = 0, kBNegQ = 9, kBNegE = 10;

// Item indexes of the Y lists, L1, L2, R1, R2, and of the bottom list, as
// the loading pass reads them (refreshed at the start of every group load).
struct Selection {
  std::array<int, 4> y{};
  int bottom = kBTime;
};
Selection sel;

std::array<plat::ComboBox*, 4> yLists() {
  ChartsPage& c = MF->Charts;
  return {c.ComboBChrtRwL1PrmSlct, c.ComboBChrtRwL2PrmSlct, c.ComboBChrtRwR1PrmSlct, c.ComboBChrtRwR2PrmSlct};
}

void readSelection() {
  const auto lists = yLists();
  for (int a = 0; a < 4; ++a) sel.y[a] = lists[a]->itemIndex();
  sel.bottom = MF->Charts.ComboBChrtRwBPrmSlct->itemIndex();
}

// The lines of one shown cycle: the buffer's lines and the chart data kept
// beside them, and the cycle's lines there (null when it has none).
struct CycleSource {
  const plat::LineStore* store = nullptr;
  const RawChartData* data = nullptr;
  const RawChartData::Cycle* cycle = nullptr;
  int32_t key = -1;
};

// While set, ChrtRwGrpLd only reads the points it would store, until this
// time (the deferred rebuild reads them a slice a tick), and clears
// `allPointsRead` when some are left to read.
std::optional<std::chrono::steady_clock::time_point> readOnlyUntil;
bool allPointsRead = true;

// Finds the lines of the series' shown cycle; false when there are none to
// read (a buffer whose file is still being read counts as none until it is in).
bool cycleSource(int series, bool previous, CycleSource& src) {
  if (!MF || series < 0 || series > 31) return false;
  const int group = series < 16 ? series : series - 16;
  const int item = MF->Charts.CmbRwGrpSrc[group]->itemIndex();
  int slot;
  if (item >= 1 && item <= 8)
    slot = item + 11;
  else if (item >= 9 && item <= 20)
    slot = item - 9;
  else
    return false;  // "Not" or no item selected
  if (series >= 16 || previous) slot += 20;
  if (ChrtRwSt.Clk[slot] == -1) return false;

  plat::Memo* memo = MF->Results.MemoRw[slot];
  const RawChartData* data = rawChartData(memo);
  // The column-title line must name a time column.
  if (!data || !data->titleUsable()) return false;
  src.store = memo->lines().store();
  src.data = data;
  src.key = ChrtRwSt.Clk[slot];
  src.cycle = data->cycle(src.key);
  return true;
}

bool discharge(double U, double I) { return U > 0 && I < 0; }

// Time-axis maxima with the step of their band, smallest first.
struct TidyMax {
  double max, step;
};
const std::array<TidyMax, 63>& tidyMaxima() {
  static const std::array<TidyMax, 63> table = [] {
    std::array<TidyMax, 63> t{};
    int n = 0;
    auto band = [&](double from, double to, double by, double step) {
      for (double m = from; m <= to + 1e-9; m += by) t[n++] = {m, step};
    };
    band(10, 10, 1, 0.5);
    band(11, 20, 1, 1);
    band(22, 24, 2, 1);
    band(26, 48, 2, 2);
    band(50, 100, 5, 5);
    band(110, 200, 10, 10);
    band(220, 240, 20, 10);
    band(260, 480, 20, 20);
    band(500, 600, 50, 50);
    return t;
  }();
  return table;
}

}  // namespace

double ChrtRwBVal(double ESR, double E, double Q, double T, double I, double U, double time) {
  switch (sel.bottom) {
    case 0: return time / ChrtRwTmDiv;
    case 1: return U;
    case 2: return I;
    case 3: return std::abs(U * I);
    case 4: return discharge(U, I) ? std::abs(U / I) : 0.0;
    case 5: return discharge(U, I) ? std::abs(I / U) : 0.0;
    case 6: return T;
    case 7: return Q;
    case 8: return E;
    case 9: return Q < 0 ? -Q : 0.0;
    case 10: return E < 0 ? -E : 0.0;
    case 11: return ESR;
    case 12: return -I;
    case 13: return std::abs(U * I);
    default: return ESR;
  }
}

namespace {

// A point the decimation keeps: its bottom value and its value on every Y
// axis where that value is valid.
void storePoint(int series, bool negQE, double ESR, double E, double Q, double T, double I, double U, double time) {
  if (ChrtRwTmDiv == 0) ChrtRwTmDiv = 1.0;
  if (negQE && (U <= 0 || I >= 0)) return;
  const double x = ChrtRwBVal(ESR, E, Q, T, I, U, time);
  for (int a = 0; a < 4; ++a) {
    double y = 0;
    bool valid = true;
    switch (sel.y[a]) {
      case 1: y = U; break;
      case 2: y = I; break;
      case 3: y = I * std::abs(U); break;
      case 4: valid = discharge(U, I); y = valid ? std::abs(U / I) : 0; break;
      case 5: valid = discharge(U, I); y = valid ? std::abs(I / U) : 0; break;
      case 6: y = T; break;
      case 7: y = Q; break;
      case 8: y = E; break;
      case 9: valid = ESR != 0; y = ESR; break;
      case 10: y = -I; break;
      case 11: y = -I * std::abs(U); break;
      case 12: y = -Q; break;
      case 13: y = -E; break;
      default: valid = false; break;
    }
    ChrtRwAxisPoints& axis = ChrtRwPnt[a];
    int32_t& cnt = axis.Cnt[series];
    axis.XVl[series][cnt] = x;
    if (!valid) continue;
    axis.YVl[series][cnt] = y;
    if (cnt < kChrtRwMaxPnt) ++cnt;
  }
}

}  // namespace

double ChrtRwGrpSpan(int series, bool previous, double offset) {
  CycleSource src;
  if (!cycleSource(series, previous, src) || !src.cycle) return offset;
  ChrtRwSt.LnCnt[series] += src.cycle->countT;
  return offset + src.cycle->spanT;
}

double ChrtRwGrpLd(int series, bool previous, double offset) {
  CycleSource src;
  if (!cycleSource(series, previous, src)) return offset;
  readSelection();
  if (!src.cycle) return offset;
  const bool negQE = sel.bottom == kBNegQ || sel.bottom == kBNegE;
  // The decimation countdown picks members c0, c0 + step + 1, ... of the
  // cycle's lines that convert, and runs on past the last one.
  const int32_t n = src.cycle->members;
  const int32_t c0 = std::max(0, ChrtRwSt.DcmCnt[series]);
  const int32_t step = std::max(0, ChrtRwSt.DcmStp[series]);
  if (readOnlyUntil) {
    if (!src.data->readPoints(*src.store, src.key, c0, step + 1, *readOnlyUntil)) allPointsRead = false;
  } else {
    for (const RawPointValues& v : src.data->points(*src.store, src.key, c0, step + 1))
      storePoint(series, negQE, v.ESR, negQE ? v.E : v.sumE, negQE ? v.Q : v.sumQ, v.T, v.I, v.U, offset + v.span);
  }
  ChrtRwSt.DcmCnt[series] = n <= c0 ? c0 - n : step - (n - 1 - c0) % (step + 1);
  return offset + src.cycle->spanL;
}

void ChrtRwTmAxMx(double x) {
  ChrtRwAxRng[4][0] = 0;
  if (!(x < 600)) return;
  for (const TidyMax& m : tidyMaxima()) {
    if (m.max > x) {
      ChrtRwAxRng[4][1] = m.max;
      ChrtRwGrd[0] = static_cast<int32_t>(m.max / m.step + 0.5);
      ChrtRwGrd[2] = 5;
      return;
    }
  }
}

void ChrtRwTmUnt(double span) {
  if (!MF || MF->Charts.ComboBChrtRwBPrmSlct->itemIndex() != kBTime) return;
  const char* suffix;
  if (span < 600) {
    ChrtRwTmDiv = 1;
    suffix = ", s";
  } else if (span < 36000) {
    ChrtRwTmDiv = 60;
    suffix = ", min";
  } else if (span < 2160000) {
    ChrtRwTmDiv = 3600;
    suffix = ", h";
  } else {
    ChrtRwTmDiv = 86400;
    suffix = ", d";
  }
  MF->Charts.LabelChrtRwBAxNm->setCaption(MsgTxt[156] + QLatin1String(suffix));
  ChrtRwTmAxMx(span / ChrtRwTmDiv);
}

namespace {

// One pass of the rebuild over the series of the cycle mode through
// `group` (ChrtRwGrpSpan counting the lines, or ChrtRwGrpLd); the longest
// span.
double groupPass(double (*group)(int, bool, double), bool counting) {
  const int mode = MF->Charts.ComboBRwClkCnt->itemIndex();
  double maxSpan = 0;
  auto keep = [&maxSpan](double s) { maxSpan = std::max(maxSpan, s); };
  if (mode == 0 || mode == 1) {
    for (int g = 0; g < 16; ++g) {
      if (counting) ChrtRwSt.LnCnt[g] = 0;
      const double p = mode == 1 ? group(g, true, 0.0) : 0.0;
      keep(group(g, false, p));
    }
  } else if (mode == 2) {
    for (int s = 0; s < 32; ++s) {
      if (counting) ChrtRwSt.LnCnt[s] = 0;
      keep(group(s, false, 0.0));
    }
  }
  return maxSpan;
}

// Decimation: the smallest step that keeps a series within the cap.
void chooseDecimation() {
  static constexpr int32_t kCaps[6] = {10000, 5000, 2000, 1000, 500, 200};
  const int dt = MF->Charts.ComboBRwDt->itemIndex();
  const int32_t cap = dt >= 0 && dt < 6 ? kCaps[dt] : 10000;
  for (int e = 0; e < 40; ++e) {
    ChrtRwSt.DcmCnt[e] = 0;
    ChrtRwSt.DcmStp[e] = std::max(0, ChrtRwSt.LnCnt[e]) / (cap + 1);
  }
}

// Reads the points the rebuild will store, until `until`; false when some
// are left (a buffer just read in, or a cycle not shown before: the points
// read are kept, and the next call reads on). Stores nothing.
bool readPointsUntil(std::chrono::steady_clock::time_point until) {
  readOnlyUntil = until;
  allPointsRead = true;
  groupPass(ChrtRwGrpSpan, true);
  chooseDecimation();
  groupPass(ChrtRwGrpLd, false);
  readOnlyUntil.reset();
  return allPointsRead;
}

// After this many slices in a row the rest is read at once: the points read
// are kept for a few decimations of a cycle, and a chart that showed more of
// one cycle could read them again at every slice.
constexpr int kMaxSlices = 100;

}  // namespace

void ChrtRwRdrwRqst() {
  if (MF && MF->activePage() == TMF::kPgCharts && ChrtRwRdrwCnt == 0) ChrtRwRdrwCnt = 10;
}

void ChrtRwTmrTick() {
  if (ChrtRwRdrwCnt == 0) return;
  --ChrtRwRdrwCnt;
  if (ChrtRwRdrwCnt != 1) return;
  // Points not read before (a buffer just read in, a cycle not shown yet)
  // are read a slice a tick, so no tick holds the window and the links it
  // serves long; the chart is rebuilt once they are all in, at the tick
  // after the last slice.
  if (MF && rawChartSlicesRead < kMaxSlices) {
    const bool allRead = readPointsUntil(std::chrono::steady_clock::now() + rawChartReadSlice);
    if (!allRead || rawChartSlicesRead > 0) {
      rawChartSlicesRead = allRead ? 0 : rawChartSlicesRead + 1;
      ChrtRwRdrwCnt = 2;
      return;
    }
  }
  rawChartSlicesRead = 0;
  ChrtRwUpdt();
}

void ChrtRwUpdt() {
  if (!MF) return;
  ChartsPage& c = MF->Charts;
  const auto lists = yLists();
  const std::array<plat::Label*, 4> names = {c.LabelChrtRwL1AxNm, c.LabelChrtRwL2AxNm, c.LabelChrtRwR1AxNm, c.LabelChrtRwR2AxNm};

  // 1. Y axes: range, caption and short name.
  std::array<QString, 4> shortNames;
  for (int a = 0; a < 4; ++a) {
    const int item = lists[a]->itemIndex();
    if (item < 0 || item > 13) continue;
    const AxisParam& p = kYParams[item];
    ChrtRwAxRng[a] = p.lmt < 0 ? std::array<double, 2>{0, 0} : ChrtRwLmt[p.lmt];
    names[a]->setCaption(QString::fromUtf8(p.caption));
    shortNames[a] = QString::fromUtf8(p.shortName);
  }

  // 2. Bottom axis (the time axis is scaled in step 8).
  const int bottom = c.ComboBChrtRwBPrmSlct->itemIndex();
  QString bottomName = QStringLiteral("t");
  if (bottom >= 1 && bottom <= 13) {
    const AxisParam& p = kBParams[bottom];
    ChrtRwAxRng[4] = ChrtRwLmt[p.lmt];
    c.LabelChrtRwBAxNm->setCaption(QString::fromUtf8(p.caption));
    bottomName = QString::fromUtf8(p.shortName);
  }
  if (bottom != kBTime) ChrtRwGrd[0] = 12;

  // 3. Title: "Graphs U(t), I(t), ...".
  QString title;
  const QString start = MsgTxt[157];
  for (int a = 0; a < 4; ++a) {
    if (shortNames[a].isEmpty()) continue;
    if (title.isEmpty()) title = start;
    if (title != start) title += QLatin1String(", ");
    title += shortNames[a] + QLatin1Char('(') + bottomName + QLatin1Char(')');
  }
  c.LabelChrtRwNm->setCaption(title);

  // 4, 5. Point types and series colours.
  for (int g = 0; g < 16; ++g) ChrtRwSrsTp[g] = ChrtRwSrsTp[16 + g] = c.ComboBChrtRwPntsTp[g]->itemIndex();
  for (int a = 0; a < 4; ++a) {
    const int item = lists[a]->itemIndex();
    if (item < 1 || item > 13) continue;
    const auto& row = ChrtRwClr.series[kYParams[item].clrRow];
    for (int g = 0; g < 16; ++g) ChrtRwSrsClr[a][g] = ChrtRwSrsClr[a][16 + g] = row[g];
  }

  // 6, 7. Empty the store; count the lines and measure the longest span.
  for (auto& axis : ChrtRwPnt) axis.Cnt = {};
  const double maxSpan = groupPass(ChrtRwGrpSpan, true);

  // 8. Time axis.
  ChrtRwTmUnt(maxSpan);

  // 9, 10. Decimation.
  chooseDecimation();

  // 11. Load the points.
  groupPass(ChrtRwGrpLd, false);

  // 12. Cycle labels of the history rows.
  for (int r = 0; r < 8; ++r) {
    const int32_t clk = ChrtRwSt.Clk[12 + r];
    c.LblHstRwClk[r]->setCaption(clk == -1 ? QStringLiteral("?") : plat::intToStr(clk));
  }

  // 13. Draw.
  ChrtRwPaint();
}
