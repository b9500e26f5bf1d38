#pragma once
// The RAW chart's rebuild steps: the points of one group's cycle from its
// line buffer, and the time axis. ChrtRwUpdt (charts.h) runs them in order.
#include <cstdint>

// Offset plus the time span (s) of the shown cycle of `series` (0..15 a
// group, 16..31 the previous cycle of group series - 16; `previous` reads the
// previous cycle as well); counts the lines of the cycle into ChrtRwSt.LnCnt.
double ChrtRwGrpSpan(int series, bool previous, double offset);
// The same span, storing each line of the cycle as a point of the series.
double ChrtRwGrpLd(int series, bool previous, double offset);
// The bottom-axis value of a point by the bottom selector's item index.
double ChrtRwBVal(double ESR, double E, double Q, double T, double I, double U, double time);

// With the bottom axis on "Time": the unit, caption and tidy range for a
// span of `span` seconds.
void ChrtRwTmUnt(double span);
// Bottom range 0 up to the tidy maximum above `x` axis units, with its divisions.
void ChrtRwTmAxMx(double x);
