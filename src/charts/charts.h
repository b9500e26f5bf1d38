#pragma once
// The RAW chart, the analysis chart and the result history.
#include <array>
#include <cstdint>

#include "platform/colour.h"

// Shown cycle of every RAW slot (-1: none).
extern std::array<int32_t, 40> ChrtRwSt;
extern int32_t ChrtRwRdrwCnt;  // ticks left until the deferred RAW redraw

struct ChartColours {
  plat::Colour background, grid, minorGrid;
};

// RAW chart: divisions (bottom major, vertical major, bottom minor, vertical
// minor), axis ranges (L1, L2, R1, R2, bottom), colours, per-parameter limits
// (U, I, P, T, R, Q, E, ESR), time-axis divisor.
extern std::array<int32_t, 4> ChrtRwGrd;
extern std::array<std::array<double, 2>, 5> ChrtRwAxRng;
extern ChartColours ChrtRwClr;
extern std::array<std::array<double, 2>, 8> ChrtRwLmt;
extern int32_t ChrtRwTmDiv;
// Analysis chart: the same, limits for T, ESR, Q, E, C, Ilk, EFq, EFe.
extern std::array<int32_t, 4> ChrtCkGrd;
extern std::array<std::array<double, 2>, 5> ChrtCkAxRng;
extern ChartColours ChrtCkClr;
extern std::array<std::array<double, 2>, 8> ChrtCkLmt;
// Point counts of the analysis chart per data group and axis.
extern std::array<std::array<int32_t, 4>, 16> ChrtCkPntCnt;

void ResetChartDefaults();

void ChrtRwUpdt();
void ChrtCkUpdt();
void ChrtRwRdrwRqst();
void ChrtCkRdrwDly(int32_t ms);

// Cycle number of the last data line of RAW slot `slot`, -1 without a valid title line.
int32_t HstRwLstClk(int32_t slot);
// Loads the previous cycle's RAW file of slot 0..19 into slot + 20.
bool HstRwLdPrv(int32_t slot);

// Handlers bound to the run-time chart and history controls; `row` is the
// control's Tag.
void CrtRwSt(int row);
void CrtCkGrpSt(int row);
// Colour of RAW parameter p (0 U, 1 I, 2 P, 3 R, 4 T, 5 Q, 6 E, 7 ESR) of data row `row`.
void PanelCrtRwClrClick(int p, int row);
// Colour of analysis axis a (0 L1, 1 L2, 2 R1, 3 R2) of data row `row`.
void PanelCrtAnClrClick(int a, int row);
void BttnHstRwFOpnClick(int row);
// Moves RAW history row `row` by the cycle step of button b (0 "<<<<" -1000 .. 7 ">>>>" +1000).
void BttnHstRwStpClick(int b, int row);
void BttnHstAnFOpnClick(int row);

// Postprocessing of result files.
#include <QString>
extern std::array<double, 2> PPEsrOfs, PPEsrMlt;  // -1e15: no valid value yet
extern std::array<int32_t, 2> PPHdrLn;
extern int32_t PPDoNuClkF2, PPAddMClk;             // -1 until valid
extern QString PPF1Name, PPF2Name;
void ResetPostprocDefaults();
