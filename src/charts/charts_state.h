#pragma once
// State of the RAW chart, the analysis chart, the result history and the
// postprocessing page.
//
// What is here: chart state and defaults (ChrtRwSt with Clk, LnCnt, DcmStp,
// DcmCnt; the RAW point store ChrtRwPnt with its series colours and point
// types; the deferred rebuild's countdown, slice and slices in a row; grids,
// axis ranges, the analysis chart's point store ChrtCkPnt and decimation
// counters, area and series colours, limits, the colour dialog's last colour;
// each series colour starts as the colour its panel shows) and the
// postprocessing state.
#include <QString>
#include <array>
#include <chrono>
#include <cstdint>

#include "platform/colour.h"

// RAW chart bookkeeping. Clk is by line-buffer slot (0..11 channels, 12..19
// history rows, slot + 20 the previous cycle of slot): the cycle the chart
// shows, -1 none. LnCnt, DcmStp and DcmCnt are by series (0..15 the groups,
// 16..31 their previous cycles): lines of the shown cycle, lines skipped after
// each stored point, and lines still to skip before the next one.
struct ChrtRwState {
  std::array<int32_t, 40> Clk{};
  std::array<int32_t, 40> LnCnt{};
  std::array<int32_t, 40> DcmStp{};
  std::array<int32_t, 40> DcmCnt{};
};
extern ChrtRwState ChrtRwSt;

// Points of the RAW chart on one Y axis: per series the bottom-axis values,
// the axis' values and the count stored (at most kChrtRwMaxPnt; the extra
// place takes points past the cap).
constexpr int kChrtRwMaxPnt = 10000;
struct ChrtRwAxisPoints {
  std::array<std::array<double, kChrtRwMaxPnt + 1>, 32> XVl;
  std::array<std::array<double, kChrtRwMaxPnt + 1>, 32> YVl;
  std::array<int32_t, 32> Cnt;
};
// By Y axis L1, L2, R1, R2; one fixed block for the whole run.
extern std::array<ChrtRwAxisPoints, 4> ChrtRwPnt;
// Colour of each series on each Y axis, and the point type (0..12) of each series.
extern std::array<std::array<plat::Colour, 32>, 4> ChrtRwSrsClr;
extern std::array<int32_t, 32> ChrtRwSrsTp;
extern int32_t ChrtRwRdrwCnt;  // ticks left until the deferred RAW redraw
// The deferred RAW rebuild reads the points it has not read before at most
// this long a tick (20 ms), going on at the next tick, and has gone on so
// for rawChartSlicesRead ticks in a row.
extern std::chrono::microseconds rawChartReadSlice;
extern int32_t rawChartSlicesRead;

// Area colours of a chart and its series colours by row (the RAW chart's
// parameters U, I, P, R, T, Q, E, ESR; the analysis chart's axes L1, L2, R1,
// R2) and data group.
template <size_t Rows>
struct ChartColours {
  plat::Colour background = 0, grid = 0, minorGrid = 0;
  std::array<std::array<plat::Colour, 16>, Rows> series{};
};

// RAW chart: divisions (NX bottom major, NY vertical major, MX bottom minor,
// MY vertical minor), axis ranges (L1, L2, R1, R2, bottom), colours,
// per-parameter limits (U, I, P, T, R, Q, E, ESR), seconds per unit of the
// time axis.
extern std::array<int32_t, 4> ChrtRwGrd;
extern std::array<std::array<double, 2>, 5> ChrtRwAxRng;
extern ChartColours<8> ChrtRwClr;
extern std::array<std::array<double, 2>, 8> ChrtRwLmt;
extern double ChrtRwTmDiv;
// Analysis chart: colours, limits for T, ESR, Q, E, C, Ilk, EFq, EFe.
extern ChartColours<4> ChrtCkClr;
extern std::array<std::array<double, 2>, 8> ChrtCkLmt;

// Points of the analysis chart for one Y axis and one data group: points
// 0..Cnt-1 are valid; the last element takes the points past the cap and is
// never drawn.
struct ChrtCkSeries {
  static constexpr int32_t kCap = 20000;
  std::array<double, kCap + 1> XVl;
  std::array<double, kCap + 1> YVl;
  int32_t Cnt;
};
// [axis L1, L2, R1, R2][group 0..15]; about 20 MB, allocated once.
extern std::array<std::array<ChrtCkSeries, 16>, 4> ChrtCkPnt;
extern std::array<std::array<double, 2>, 4> ChrtCkYRng;  // (min, max) of L1, L2, R1, R2
extern std::array<double, 2> ChrtCkXRng;                 // (min, max) of the bottom axis
extern int32_t ChrtCkXDiv, ChrtCkXSub, ChrtCkYDiv, ChrtCkYSub;  // major divisions, minor per major
extern std::array<int32_t, 16> ChrtCkPntTp;   // point type 0..12 of each group
extern std::array<int32_t, 16> ChrtCkLnCnt;   // readable cycle lines of each group, last count
extern std::array<int32_t, 16> ChrtCkDcmStp;  // lines skipped after each plotted line
extern std::array<int32_t, 16> ChrtCkDcmCnt;  // lines still to skip

// The colour the colour dialog last returned; it opens with it.
extern plat::Colour ColorDialogClr;

// Postprocessing of result files.
extern std::array<double, 2> PPEsrOfs, PPEsrMlt;  // -1e15: no valid value yet
extern std::array<int32_t, 2> PPHdrLn;
extern int32_t PPDoNuClkF2, PPAddMClk;             // -1 until valid
extern QString PPF1Name, PPF2Name;
// File 1 or File 2 is being read off the window's thread (after its Open):
// its label says so and the layout choice stays locked until it is in.
extern std::array<uint8_t, 2> PPReading;
// Saves of File 1 under way (off the window's thread, after its Save): its
// label says so while it is not being read.
extern int32_t PPSaving;

// Chart and postprocessing defaults; no RAW slot shows a cycle.
void ResetChartState();
