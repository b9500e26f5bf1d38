// Fixed-column fields of result lines: a field is cut where the line ends.
#include <gtest/gtest.h>

#include "charts/clk_lines.h"

namespace {

TEST(LineFields, AFieldIsWhatTheLineHoldsOfItsColumns) {
  const QString line = QStringLiteral("  12 3.5 7");  // 10 characters
  const struct {
    int first, length;
    const char* text;
  } cases[] = {{1, 4, "  12"}, {5, 4, " 3.5"}, {8, 7, "5 7"}, {10, 7, "7"},  // starts on the last character
               {11, 7, ""},    {40, 3, ""}};
  for (const auto& c : cases)
    EXPECT_EQ(LineField(line, c.first, c.length).toString(), QString::fromLatin1(c.text)) << c.first;
  EXPECT_EQ(FieldReal(line, 10, 7), 7.0);
  EXPECT_EQ(FieldReal(line, 5, 4), 3.5);
  EXPECT_FALSE(FieldReal(line, 11, 7).has_value());
}

}  // namespace
