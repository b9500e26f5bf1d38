/*
 * Checks how single settings values become lines of text and come back. The number helpers are
 * tried directly, both ways. SttngsIo is tried over a list of strings: given a const list it takes
 * one line per call, given a mutable one it appends a line per call, so the order of calls is the
 * file format. The last test reads into window controls as well as plain variables.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/controls.h"
#include "settings/settings_lines.h"

TEST(SettingsLines, RealTextHasEighteenDecimalsAndReadsBack) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "0.000000000000000000"},
      {-0.0, "0.000000000000000000"},
      {1.5, "1.500000000000000000"},
      {-222.0, "-222.000000000000000000"},
      {0.1, "0.100000000000000006"},           // 18 significant digits of the double
      {123456789.123456789, "123456789.123456791000000000"},  // rounded to 18 digits, then padded
      {1.234567e-5, "0.000012345670000000"},   // 20 decimals at most, cut to 18
      {1e-19, "0.000000000000000000"},         // too small for 18 decimals: unsigned zero
      {-3e-21, "0.000000000000000000"},
      {999999999999999999.0, "1E18"},          // 18 integer digits round up to exponent form
      {-2.5e20, "-2.5E20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(realText(c.value), QString::fromLatin1(c.text));
  }
  // Compared exactly, not within a tolerance: 17 significant digits identify a double, and from
  // 0.1 upwards 18 decimals give at least that many.
  for (double v : {1.5, -222.0, 0.1, 12.5, -40.25, 4.2, 1e18, -2.5e20, 3.3333333333333335}) {
    const auto back = parseReal(realText(v));
    ASSERT_TRUE(back.has_value()) << v;
    EXPECT_EQ(*back, v);
  }
}

TEST(SettingsLines, ValuesWithoutDigitsAreWrittenAndReadBack) {
  EXPECT_EQ(realText(std::nan("")), "NAN");
  EXPECT_EQ(realText(HUGE_VAL), "INF");
  EXPECT_EQ(realText(-HUGE_VAL), "-INF");
  // NaN is unequal even to itself, so an equality check could not pass here.
  EXPECT_TRUE(std::isnan(*parseReal("NAN")));
  EXPECT_EQ(*parseReal("-INF"), -HUGE_VAL);
  EXPECT_FALSE(parseReal("").has_value());
  EXPECT_FALSE(parseReal("abc").has_value());
  EXPECT_FALSE(parseReal("1,5").has_value());
}

TEST(SettingsLines, BtToStrIsTheDecimalValue) {
  EXPECT_EQ(BtToStr(0), "0");
  EXPECT_EQ(BtToStr(1), "1");
  EXPECT_EQ(BtToStr(2), "2");
  EXPECT_EQ(BtToStr(255), "255");
}

TEST(SettingsLines, ReaderGivesEmptyTextPastTheEndAndFailsOnNumbers) {
  const QStringList in{QStringLiteral("7"), QString(4100, QLatin1Char('x')), QStringLiteral("abc")};
  SttngsIo io(in);
  int32_t v = 0;
  io.int32(v);
  EXPECT_EQ(v, 7);
  QString t;
  io.text(t);
  EXPECT_EQ(t.size(), 4096);  // a long line gives its first 4096 characters
  // The failed read still uses up its line, so the text read after it is already past the end.
  EXPECT_THROW(io.int32(v), BadSttngsLine);
  io.text(t);
  EXPECT_EQ(t, QString());  // past the end
  try {
    io.int32(v);
    FAIL() << "an integer past the end reads";
  } catch (const BadSttngsLine& bad) {
    EXPECT_EQ(bad.line, 4);
  }
}

TEST(SettingsLines, TextWithLineBreaksIsWrittenOnOneLine) {
  QStringList out;
  SttngsIo io(out);
  QString t = QStringLiteral("a\r\nb\nc\rd");
  io.text(t);
  io.label(QStringLiteral("IP:"));
  // Writing keeps the byte as it is, 7, though reading turns any non-zero number into 1.
  uint8_t f = 7;
  io.flag(f);
  EXPECT_EQ(out, (QStringList{QStringLiteral("a  b c d"), QStringLiteral("IP:"), QStringLiteral("7")}));
  EXPECT_EQ(t, QStringLiteral("a\r\nb\nc\rd"));  // the value itself is kept
}

TEST(SettingsLines, FlagsReadAnyNonZeroAsSetAndIndexesOutsideTheListKeepIt) {
  QWidget parent;
  plat::CheckBox box(&parent);
  plat::ComboBox list(&parent);
  list.setItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
  const struct {
    const char* line;
    // The list has indexes 0 to 2: 2 is taken, -1 clears the selection, while 3 and -7 leave index
    // 1 standing.
    uint8_t flag;
    int index;  // from index 1
  } cases[] = {{"0", 0, 0}, {"1", 1, 1}, {"2", 1, 2}, {"-1", 1, -1}, {"-7", 1, 1}, {"3", 1, 1}, {"4", 1, 1}};
  for (const auto& c : cases) {
    // The same line three times, one for each of the three reads below.
    const QStringList in{QString::fromLatin1(c.line), QString::fromLatin1(c.line), QString::fromLatin1(c.line)};
    SttngsIo io(in);
    // Each target starts at a value that shows whether the read changed it: 5 is never a result,
    // and the box starts opposite to what is expected.
    uint8_t flag = 5;
    io.flag(flag);
    box.setCheckedState(c.flag == 0);
    io.flag(&box);
    list.setItemIndex(1);
    io.index(&list);
    EXPECT_EQ(flag, c.flag) << c.line;
    EXPECT_EQ(box.checked(), c.flag != 0) << c.line;
    EXPECT_EQ(list.itemIndex(), c.index) << c.line;
  }
}
