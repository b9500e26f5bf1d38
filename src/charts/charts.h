#pragma once
// The RAW chart, the analysis chart and the result history.
#include <array>
#include <cstdint>

#include "charts/charts_state.h"

// Draw the RAW chart from the points of its last rebuild, laid out for the
// current size of its group (also after a resize).
void ChrtRwPaint();
// Draw the analysis chart the same way.
void ChrtCkPaint();
// Rebuild the RAW chart from its line buffers and selectors, then draw it.
void ChrtRwUpdt();
void ChrtCkUpdt();
// Asks for a RAW chart rebuild 900 ms later, only while the "Charts" page is shown.
void ChrtRwRdrwRqst();
// One 100 ms tick of that countdown (the rebuild runs when it reaches 1).
void ChrtRwTmrTick();
void ChrtCkRdrwDly(int32_t ms);
