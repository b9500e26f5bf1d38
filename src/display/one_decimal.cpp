/*
 * Fixes one decimal; precision rounds first: 12.345 gives 12.3 at ten digits, 12.0 at two.
 */
#include "display/one_decimal.h"

#include "core/format.h"

QString OneDecimal(double x, int precision) { return roundedFixed(x, precision, 1); }
