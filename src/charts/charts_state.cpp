/*
 * Holds the variables shared by the charts and the postprocessing page, and sets their defaults in
 * ResetChartState. Static initialisation leaves many of them at zero, which is not their default:
 * the axis ranges, for example, would have no width. The reset therefore has to run before a chart
 * relies on them, and it also discards the points and file names held so far.
 */
#include "charts/charts_state.h"

std::array<double, 2> PPEsrOfs{}, PPEsrMlt{};
std::array<int32_t, 2> PPHdrLn{};
int32_t PPDoNuClkF2 = -1, PPAddMClk = -1;
QString PPF1Name, PPF2Name;
std::array<uint8_t, 2> PPReading{};
int32_t PPSaving = 0;

ChrtRwState ChrtRwSt{};
std::array<ChrtRwAxisPoints, 4> ChrtRwPnt{};
std::array<std::array<plat::Colour, 32>, 4> ChrtRwSrsClr{};
std::array<int32_t, 32> ChrtRwSrsTp{};
plat::Colour ColorDialogClr = 0;
int32_t ChrtRwRdrwCnt = 0;
std::chrono::microseconds rawChartReadSlice{20000};
int32_t rawChartSlicesRead = 0;
std::array<int32_t, 4> ChrtRwGrd{};
std::array<std::array<double, 2>, 5> ChrtRwAxRng{};
ChartColours<8> ChrtRwClr{};
std::array<std::array<double, 2>, 8> ChrtRwLmt{};
double ChrtRwTmDiv = 1.0;
ChartColours<4> ChrtCkClr{};
std::array<std::array<double, 2>, 8> ChrtCkLmt{};
std::array<std::array<ChrtCkSeries, 16>, 4> ChrtCkPnt{};
std::array<std::array<double, 2>, 4> ChrtCkYRng{};
std::array<double, 2> ChrtCkXRng{};
int32_t ChrtCkXDiv = 12, ChrtCkXSub = 1, ChrtCkYDiv = 12, ChrtCkYSub = 5;
std::array<int32_t, 16> ChrtCkPntTp{};
std::array<int32_t, 16> ChrtCkLnCnt{};
std::array<int32_t, 16> ChrtCkDcmStp{};
std::array<int32_t, 16> ChrtCkDcmCnt{};

void ResetChartState() {
  // 0 is a real cycle number, so an empty slot needs -1; the static initialiser alone would make
  // every slot appear to show cycle 0.
  ChrtRwSt.Clk.fill(-1);
  ChrtRwSt.LnCnt = {};
  ChrtRwSt.DcmStp = {};
  ChrtRwSt.DcmCnt = {};
  // Clearing the counts is enough to empty the series, because only points below Cnt are valid;
  // the roughly 20 MB of coordinates stay untouched.
  for (auto& axis : ChrtRwPnt) axis.Cnt = {};
  for (auto& axis : ChrtRwSrsClr) axis.fill(0);
  ChrtRwSrsTp = {};
  ChrtRwGrd = {12, 12, 2, 5};
  ChrtRwAxRng = {{{-6, 6}, {-6, 6}, {-6, 6}, {-6, 6}, {0, 10}}};
  ChrtRwClr.background = 0x000000;
  ChrtRwClr.grid = 0xF0F0F0;
  ChrtRwClr.minorGrid = 0xF8F8F8;
  // Each series starts in the colour its panel shows: U, T, Q, E green, I
  // red, P fuchsia, R blue, ESR orange (a black series would vanish on the
  // black background).
  constexpr plat::Colour kRwSeries[8] = {plat::clGreen, plat::clRed, plat::rgbColour(255, 0, 255), plat::clBlue,
                                         plat::clGreen, plat::clGreen, plat::clGreen, plat::rgbColour(255, 127, 0)};
  for (int c = 0; c < 8; ++c) ChrtRwClr.series[c].fill(kRwSeries[c]);
  // Here T comes before R, while the series colours have R before T: index 3 is the T limit {0,
  // 60}, but series[3] is the colour of R.
  ChrtRwLmt = {{{-6, 6}, {-3, 3}, {-12, 12}, {0, 60}, {0, 24}, {0, 12}, {0, 12}, {0, 0.3}}};
  ChrtRwTmDiv = 1.0;
  ChrtRwRdrwCnt = 0;
  rawChartReadSlice = std::chrono::milliseconds(20);
  rawChartSlicesRead = 0;
  ChrtCkXDiv = 12;
  ChrtCkYDiv = 12;
  ChrtCkXSub = 1;
  ChrtCkYSub = 5;
  ChrtCkXRng = {0, 10};
  ChrtCkYRng = {{{-6, 6}, {-6, 6}, {-6, 6}, {-6, 6}}};
  // The analysis grid is 0x0F0F0F, not 0xF0F0F0 as on the RAW chart.
  ChrtCkClr.background = 0x000000;
  ChrtCkClr.grid = 0x0F0F0F;
  ChrtCkClr.minorGrid = 0xF8F8F8;
  // L1 green, L2 red, R1 fuchsia, R2 blue, as the panels start.
  constexpr plat::Colour kCkSeries[4] = {plat::clGreen, plat::clRed, plat::rgbColour(255, 0, 255), plat::clBlue};
  for (int a = 0; a < 4; ++a) ChrtCkClr.series[a].fill(kCkSeries[a]);
  ChrtCkLmt = {{{0, 60}, {0, 0.3}, {0, 6000}, {0, 12000}, {0, 120}, {-12, 12}, {88, 112}, {88, 112}}};
  for (auto& axis : ChrtCkPnt)
    for (auto& series : axis) series.Cnt = 0;
  ChrtCkPntTp.fill(0);
  ChrtCkLnCnt.fill(0);
  ChrtCkDcmStp.fill(0);
  ChrtCkDcmCnt.fill(0);
  ColorDialogClr = 0;

  // -1e15 marks a value not yet valid, as 0 could be a genuine offset.
  PPEsrOfs = {-1e15, -1e15};
  PPEsrMlt = {-1e15, -1e15};
  PPHdrLn = {0, 0};
  PPDoNuClkF2 = -1;
  PPAddMClk = -1;
  PPF1Name.clear();
  PPF2Name.clear();
  PPReading = {0, 0};
  PPSaving = 0;
}
