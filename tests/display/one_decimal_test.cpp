/*
 * Checks OneDecimal against a table of values, each rounded first to the given number of
 * significant digits and then to one decimal.
 */
#include "display/one_decimal.h"

#include <gtest/gtest.h>

namespace {

TEST(OneDecimal, RoundsAtTheGivenPrecisionThenToTenths) {
  struct Case {
    double x;
    int precision;
    const char* text;
  };
  // The double for 11.95 lies slightly below it: ten digits restore 11.95 and give 12.0, seventeen
  // keep the shortfall and give 11.9.
  const Case cases[] = {
      {0.0, 10, "0.0"},         {12.04, 10, "12.0"},     {12.06, 10, "12.1"},     {11.95, 10, "12.0"},
      {11.95, 17, "11.9"},      {0.05, 10, "0.1"},       {0.049, 10, "0.0"},      {0.0049, 10, "0.0"},
      {-0.04, 10, "0.0"},       {-0.05, 10, "-0.1"},     {-3.25, 10, "-3.3"},     {99.96, 10, "100.0"},
      {9.99, 10, "10.0"},       {262144.0 * 100 / 524288, 10, "50.0"},            {250.0, 10, "250.0"},
      {1048576.0 * 100 / 524288, 10, "200.0"},           {12345678.94, 10, "12345678.9"},
      {0.375, 10, "0.4"},       {123456789012.0, 10, "123456789000.0"},
  };
  for (const Case& c : cases) EXPECT_EQ(OneDecimal(c.x, c.precision), QString::fromLatin1(c.text)) << c.x << " at " << c.precision;
}

}  // namespace
