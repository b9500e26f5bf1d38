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
