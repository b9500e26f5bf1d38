#pragma once
// The analysis chart: per-cycle results of the CLK line buffers against the
// cycle number or the temperature. ChrtCkUpdt, ChrtCkPaint and ChrtCkRdrwDly
// are declared in charts/charts.h.
#include <cstdint>

// Reads the "  GNRL" lines of group 0..15's CLK buffer: counts the readable
// ones into ChrtCkLnCnt and, with `store`, stores the points of those the
// hide options and the decimation keep, on every axis that shows a
// parameter. Returns the largest cycle number, -1 when the group is off, the
// buffer has no column-title line among its first 68 lines, or no line is
// readable.
int32_t ChrtCkGrpLd(uint8_t group, bool store);
// Sets the cycle axis (range, major and minor divisions) for the largest cycle.
void ChrtCkClkAxMx(int32_t maxCycle);
// Cycles plotted at most per group for item `index` of the "cycles" list.
int32_t ChrtCkDcmCap(int index);
// The delayed-redraw timer's tick: rebuilds while the "Analysis" page is
// shown, otherwise only stops the timer.
void ChrtCkTmrTick();
