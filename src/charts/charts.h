#pragma once
// The RAW chart, the analysis chart and the result history.
#include <array>
#include <cstdint>

#include "charts/charts_state.h"



// Size the chart bitmaps to their chart groups after a resize.
void ChrtRwPaint();
void ChrtCkPaint();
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
