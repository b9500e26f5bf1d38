/*
 * Checks text widths measured by the font, then by a substituted function, then by the font again.
 */
#include "platform/text_metrics.h"

#include <gtest/gtest.h>

namespace {

TEST(TextMetrics, MeasuresWithTheWindowFontUnlessReplaced) {
  // Kept for comparison after the reset, as exact widths depend on the font.
  const int one = plat::textWidthPx("W");
  const int four = plat::textWidthPx("WWWW");
  EXPECT_GT(one, 0);
  EXPECT_GT(four, one);
  EXPECT_EQ(plat::textWidthPx(""), 0);

  // Three characters give 7 * 3 = 21.
  plat::setTextWidthMeasure([](const QString& t) { return 7 * static_cast<int>(t.size()); });
  EXPECT_EQ(plat::textWidthPx("abc"), 21);

  plat::setTextWidthMeasure({});  // back to the font
  EXPECT_EQ(plat::textWidthPx("W"), one);
  EXPECT_EQ(plat::textWidthPx("WWWW"), four);
}

}  // namespace
