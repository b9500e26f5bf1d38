#pragma once
// One-decimal number texts of the status pages.
#include <QString>

// x in fixed-point with exactly one decimal, '.' as separator, no grouping,
// after x has first been rounded to `precision` significant digits (1..17),
// both roundings half away from zero on the decimal value: 11.95 stored as
// 11.9499999999999993 shows 12.0 at ten digits. A minus sign only when the
// text is not zero. Non-finite values give the texts of FltToFixed. The
// rounding is roundedFixed's (core/format.h).
QString OneDecimal(double x, int precision = 10);
