#pragma once
// State of the RAW chart, the analysis chart, the result history and the
// postprocessing page.
#include <QString>
#include <array>
#include <cstdint>

#include "platform/colour.h"

// Shown cycle of every RAW slot (-1: none).
extern std::array<int32_t, 40> ChrtRwSt;
extern int32_t ChrtRwRdrwCnt;  // ticks left until the deferred RAW redraw

// Area colours of a chart and its series colours by row (the RAW chart's
// parameters U, I, P, R, T, Q, E, ESR; the analysis chart's axes L1, L2, R1,
// R2) and data group.
template <size_t Rows>
struct ChartColours {
  plat::Colour background = 0, grid = 0, minorGrid = 0;
  std::array<std::array<plat::Colour, 16>, Rows> series{};
};

// RAW chart: divisions (bottom major, vertical major, bottom minor, vertical
// minor), axis ranges (L1, L2, R1, R2, bottom), colours, per-parameter limits
// (U, I, P, T, R, Q, E, ESR), time-axis divisor.
extern std::array<int32_t, 4> ChrtRwGrd;
extern std::array<std::array<double, 2>, 5> ChrtRwAxRng;
extern ChartColours<8> ChrtRwClr;
extern std::array<std::array<double, 2>, 8> ChrtRwLmt;
extern int32_t ChrtRwTmDiv;
// Analysis chart: the same, limits for T, ESR, Q, E, C, Ilk, EFq, EFe.
extern std::array<int32_t, 4> ChrtCkGrd;
extern std::array<std::array<double, 2>, 5> ChrtCkAxRng;
extern ChartColours<4> ChrtCkClr;
extern std::array<std::array<double, 2>, 8> ChrtCkLmt;
// Point counts of the analysis chart per data group and axis.
extern std::array<std::array<int32_t, 4>, 16> ChrtCkPntCnt;

// Postprocessing of result files.
extern std::array<double, 2> PPEsrOfs, PPEsrMlt;  // -1e15: no valid value yet
extern std::array<int32_t, 2> PPHdrLn;
extern int32_t PPDoNuClkF2, PPAddMClk;             // -1 until valid
extern QString PPF1Name, PPF2Name;

// Chart and postprocessing defaults; no RAW slot shows a cycle.
void ResetChartState();
