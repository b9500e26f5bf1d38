// Number texts of the result files and panels, padding, rounding and path labels.
// The suite runs under a comma-decimal locale: every number text must still
// use '.', and rounding must be half away from zero on the decimal value.
#include "core/format.h"
#include "platform/text_metrics.h"

#include <gtest/gtest.h>

#include <QString>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct FixedCase {
  double x;
  int decimals;
  const char* expected;
};

std::string str(const QString& s) { return s.toStdString(); }

// ---------------------------------------------------------------------------
// Fixed-point conversion

TEST(FltToFixed, RoundsHalfAwayFromZeroOnTheDecimalValue) {
  const std::vector<FixedCase> cases = {
      // Exact binary ties: printf rounds these to even ("0.062", "0.12", "2").
      {0.0625, 3, "0.063"},
      {-0.0625, 3, "-0.063"},
      {0.125, 2, "0.13"},
      {-0.125, 2, "-0.13"},
      {2.5, 0, "3"},
      {-2.5, 0, "-3"},
      {0.5, 0, "1"},
      {-0.5, 0, "-1"},
      // The double lies just below the tie, but so close that the value reduced
      // to 18 significant digits is the tie itself, which then rounds away:
      // 0.0195 is 0.019499999999999999972..., 18 digits give 0.0195000000000000000;
      // 1.0585 is 1.058499999999999996447..., 18 digits give 1.05850000000000000;
      // 0.4995 is 0.499499999999999999555..., 18 digits give 0.499500000000000000.
      // printf, looking at the binary value, gives "0.019", "1.058", "0.499".
      {0.0195, 3, "0.020"},
      {1.0585, 3, "1.059"},
      {-1.0585, 3, "-1.059"},
      {0.4995, 3, "0.500"},
      // Further below the tie the 18 digits keep the value below it:
      // 1.0005 is 1.000499999999999944..., 18 digits give 1.00049999999999994;
      // 2.675 is 2.674999999999999822..., 18 digits give 2.67499999999999982.
      {1.0005, 3, "1.000"},
      {2.675, 2, "2.67"},
      {-2.675, 2, "-2.67"},
      // Just above a tie.
      {-0.0005, 3, "-0.001"},
      {5e-05, 4, "0.0001"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(str(FltToFixed(c.x, c.decimals)), c.expected) << c.x << " with " << c.decimals;
}

TEST(FltToFixed, CarriesAndZeroAndShape) {
  const std::vector<FixedCase> cases = {
      // Carry through every digit into a new integral digit.
      {9.9996, 3, "10.000"},
      {999.9995, 3, "1000.000"},
      {99.5, 0, "100"},
      {0.96, 1, "1.0"},
      // Never "-0": a negative value that rounds to zero has no sign.
      {-0.0004, 3, "0.000"},
      {-0.4, 0, "0"},
      {-0.0, 2, "0.00"},
      {0.0, 2, "0.00"},
      {-1e-300, 5, "0.00000"},
      // At least one integral digit, '.' only with decimals, no exponent.
      {0.001, 3, "0.001"},
      {123.456, 0, "123"},
      {1e20, 2, "100000000000000000000.00"},
      {123456.789, 1, "123456.8"},
      {0.000123456789, 12, "0.000123456789"},
      {1.5e-10, 3, "0.000"},
      {-1234567.5, 0, "-1234568"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(str(FltToFixed(c.x, c.decimals)), c.expected) << c.x << " with " << c.decimals;
}

TEST(FltToFixed, PointWhateverTheLocale) {
  // The suite runs under a locale whose decimal separator is a comma.
  EXPECT_EQ(str(FltToFixed(1234.5, 2)), "1234.50");
  EXPECT_EQ(str(FltToStrW8(0.5)), "0.500000");
}

TEST(FltToFixed, NonFiniteValues) {
  EXPECT_EQ(str(FltToFixed(std::nan(""), 2)), "NAN");
  EXPECT_EQ(str(FltToFixed(kInf, 2)), "INF");
  EXPECT_EQ(str(FltToFixed(-kInf, 2)), "-INF");
}

// ---------------------------------------------------------------------------
// The number family

struct MemberCase {
  const char* name;
  QString (*fn)(double);
  double x;
  const char* expected;
};

void checkAll(const std::vector<MemberCase>& cases) {
  for (const auto& c : cases)
    EXPECT_EQ(str(c.fn(c.x)), c.expected) << c.name << "(" << c.x << ")";
}

#define M(fn) #fn, fn

TEST(FltToStr, DocumentedExamples) {
  checkAll({
      {M(FltToStrW5), 1234.5678, " 1235"},
      {M(FltToStrW5), 12.3456, "12.35"},
      {M(FltToStrW5), 2.5, "2.500"},
      {M(FltToStrW5), 0.0004, "0.000"},
      {M(FltToStrW5), -0.004, "0.000"},
      {M(FltToStrW5), -0.006, "-0.01"},
      {M(FltToStrW5), -123.456, " -123"},
      {M(FltToStrW5), 123456789, "99999"},
      {M(FltToStrW6), 1234.5678, "1234.6"},
      {M(FltToStrW6), -0.0004, "0.0000"},
      {M(FltToStrW6), -0.004, "-0.004"},
      {M(FltToStrW8), 12345.678, "12345.68"},
      {M(FltToStrW8), -0.0004, "-0.00040"},
      {M(FltToStrW8), 0, "0.000000"},
      {M(FltToStrD4), 0.123456, ".123"},
      {M(FltToStrD4), -0.123456, "-.12"},
      {M(FltToStrD4), 12.3456, "12.3"},
      {M(FltToStrD4), -12.3456, " -12"},
      {M(FltToStrD4), 0.0004, ".000"},
      {M(FltToStrD6), 0.0123456, ".01235"},
      {M(FltToStrD6), -0.0004, "-.0004"},
      {M(FltToStrD7), -0.0123, "-.01230"},
      {M(FltToStrD8), 0.0004, ".0004000"},
      {M(FltToStrD8), -0.0000003, ".0000000"},
      {M(FltToStrD8), -0.0000006, "-.000001"},
      {M(FltToStrW5T), 0.0004, "0"},
      {M(FltToStrW5T), 2.5, "2.5"},
      {M(FltToStrW5T), 1234.5678, " 1235"},
      {M(FltToStrW6T), 0, "0"},
      {M(FltToStrW8T), -0.0004, "-0.0004"},
  });
}

// Each threshold sits just below a rounding step: the value on the threshold
// keeps the finer step, the next value up rounds to the next power of ten
// and is shown with one decimal fewer.
TEST(FltToStr, ThresholdsPositiveSide) {
  checkAll({
      {M(FltToStrW5), 999.949, "999.9"},
      {M(FltToStrW5), 999.95, " 1000"},
      {M(FltToStrW5), 99.9949, "99.99"},
      {M(FltToStrW5), 99.995, "100.0"},
      {M(FltToStrW5), 9.99949, "9.999"},
      {M(FltToStrW5), 9.9995, "10.00"},
      {M(FltToStrW5), 1e-300, "0.000"},
      {M(FltToStrW6), 9999.949, "9999.9"},
      {M(FltToStrW6), 9999.95, " 10000"},
      {M(FltToStrW6), 999.9949, "999.99"},
      {M(FltToStrW6), 999.995, "1000.0"},
      {M(FltToStrW6), 99.99949, "99.999"},
      {M(FltToStrW6), 9.999949, "9.9999"},
      {M(FltToStrW6), 9.9999949, "10.000"},
      {M(FltToStrW6), 5e-05, "0.0001"},
      {M(FltToStrW8), 999999.949, "999999.9"},
      {M(FltToStrW8), 999999.95, " 1000000"},
      {M(FltToStrW8), 9.99999949, "9.999999"},
      {M(FltToStrW8), 9.9999995, "10.00000"},
      {M(FltToStrW8), 0.1, "0.100000"},
      {M(FltToStrD4), 99.949, "99.9"},
      {M(FltToStrD4), 99.95, " 100"},
      {M(FltToStrD4), 9.9949, "9.99"},
      {M(FltToStrD4), 9.995, "10.0"},
      {M(FltToStrD4), 0.99949, ".999"},
      {M(FltToStrD4), 0.9995, "1.00"},
      {M(FltToStrD4), 0.0005, ".001"},
      {M(FltToStrD6), 0.9999949, ".99999"},
      {M(FltToStrD6), 0.999995, "1.0000"},
      {M(FltToStrD6), 0.000005, ".00001"},
      {M(FltToStrD7), 0.99999949, ".999999"},
      {M(FltToStrD7), 0.9999995, "1.00000"},
      {M(FltToStrD8), 0.999999949, ".9999999"},
      {M(FltToStrD8), 0.99999995, "1.000000"},
      {M(FltToStrD8), 0.00000005, ".0000000"},
  });
}

TEST(FltToStr, ZeroBandAndThresholdsNegativeSide) {
  checkAll({
      {M(FltToStrW5), 0, "0.000"},
      {M(FltToStrW5), -0.0, "0.000"},
      {M(FltToStrW5), -0.0049, "0.000"},
      {M(FltToStrW5), -0.005, "-0.01"},
      {M(FltToStrW5), -9.99, "-9.99"},
      {M(FltToStrW5), -9.9949, "-10.0"},
      {M(FltToStrW5), -99.94, "-99.9"},
      {M(FltToStrW5), -99.949, " -100"},
      {M(FltToStrW6), -0.00049, "0.0000"},
      {M(FltToStrW6), -0.0005, "-0.001"},
      {M(FltToStrW6), -9.99949, "-10.00"},
      {M(FltToStrW6), -99.9949, "-100.0"},
      {M(FltToStrW6), -999.94, "-999.9"},
      {M(FltToStrW6), -999.949, " -1000"},
      {M(FltToStrW8), -0.0000049, "0.000000"},
      {M(FltToStrW8), -0.000005, "-0.00001"},
      {M(FltToStrW8), -9.9999949, "-10.0000"},
      {M(FltToStrW8), -99999.94, "-99999.9"},
      {M(FltToStrW8), -99999.949, " -100000"},
      {M(FltToStrD4), -0.0049, ".000"},
      {M(FltToStrD4), -0.005, "-.01"},
      {M(FltToStrD4), -0.9944, "-.99"},
      {M(FltToStrD4), -0.9949, "-1.0"},
      {M(FltToStrD4), -9.94, "-9.9"},
      {M(FltToStrD4), -9.949, " -10"},
      {M(FltToStrD6), -0.0000499, ".00000"},
      {M(FltToStrD6), -0.00005, "-.0001"},
      {M(FltToStrD6), -0.99994, "-.9999"},
      {M(FltToStrD6), -0.999949, "-1.000"},
      {M(FltToStrD6), -9.99949, "-10.00"},
      {M(FltToStrD7), -0.0000049, ".000000"},
      {M(FltToStrD7), -0.000005, "-.00001"},
      {M(FltToStrD7), -0.999994, "-.99999"},
      {M(FltToStrD7), -0.9999949, "-1.0000"},
      {M(FltToStrD7), -9999.94, "-9999.9"},
      {M(FltToStrD7), -9999.949, " -10000"},
      // The zero band of D8 reaches down to -5.1e-07 (not -5e-07).
      {M(FltToStrD8), -0.0000005, ".0000000"},
      {M(FltToStrD8), -0.000000509, ".0000000"},
      {M(FltToStrD8), -0.00000051, "-.000001"},
      {M(FltToStrD8), -0.9999994, "-.999999"},
      {M(FltToStrD8), -0.99999949, "-1.00000"},
      {M(FltToStrD8), -99999.949, " -100000"},
  });
}

TEST(FltToStr, ClampsAtBothEnds) {
  checkAll({
      {M(FltToStrW5), 99999.4, "99999"},
      {M(FltToStrW5), 100000, "99999"},
      {M(FltToStrW5), kInf, "99999"},
      {M(FltToStrW5), -9999.4, "-9999"},
      {M(FltToStrW5), -10000, "-9999"},
      {M(FltToStrW5), -kInf, "-9999"},
      {M(FltToStrW6), 1e7, "999999"},
      {M(FltToStrW6), -1e7, "-99999"},
      {M(FltToStrW8), 1e9, "99999999"},
      {M(FltToStrW8), -1e9, "-9999999"},
      {M(FltToStrD4), 1e5, "9999"},
      {M(FltToStrD4), -1e5, "-999"},
      {M(FltToStrD6), 1e7, "999999"},
      {M(FltToStrD6), -1e7, "-99999"},
      {M(FltToStrD7), 1e8, "9999999"},
      {M(FltToStrD7), -1e8, "-999999"},
      {M(FltToStrD8), 1e9, "99999999"},
      {M(FltToStrD8), -kInf, "-9999999"},
  });
}

// Ties in the family go away from zero on both sides, where printf would
// round the binary tie to even.
TEST(FltToStr, TiesAwayFromZero) {
  checkAll({
      {M(FltToStrW5), 0.0625, "0.063"},
      {M(FltToStrW5), -0.125, "-0.13"},
      {M(FltToStrW5), -12.25, "-12.3"},
      {M(FltToStrW5), -1234.5, "-1235"},
      {M(FltToStrW5), 1.0585, "1.059"},
      {M(FltToStrW6), -0.0625, "-0.063"},
      {M(FltToStrW8), -1234567.5, "-1234568"},
      {M(FltToStrD4), 0.0625, ".063"},
      {M(FltToStrD4), -0.125, "-.13"},
  });
}

TEST(FltToStr, TrimmedMembers) {
  checkAll({
      {M(FltToStrW5T), 0, "0"},
      {M(FltToStrW5T), 100, "100"},      // "100.0": the zero after the point goes, the integral ones stay
      {M(FltToStrW5T), 120.5, "120.5"},
      {M(FltToStrW5T), 99.995, "100"},
      {M(FltToStrW5T), -0.01, "-0.01"},
      {M(FltToStrW5T), 12.3, "12.3"},
      {M(FltToStrW5T), 99999, "99999"},  // no point: nothing is cut
      {M(FltToStrW6T), -0.0004, "0"},
      {M(FltToStrW6T), 10.5, "10.5"},
      {M(FltToStrW6T), 1000.04, "1000"},
      {M(FltToStrW8T), 0, "0"},
      {M(FltToStrW8T), 1.5, "1.5"},
      {M(FltToStrW8T), 99999.95, "99999.95"},
      {M(FltToStrW8T), 1000000, " 1000000"},
  });
}

TEST(FltToStr, EveryMemberKeepsItsWidth) {
  struct Member {
    const char* name;
    QString (*fn)(double);
    int width;
  };
  const Member members[] = {{M(FltToStrW5), 5}, {M(FltToStrW6), 6}, {M(FltToStrW8), 8},
                            {M(FltToStrD4), 4}, {M(FltToStrD6), 6}, {M(FltToStrD7), 7},
                            {M(FltToStrD8), 8}};
  for (const auto& m : members) {
    for (int e = -9; e <= 9; ++e) {
      for (double mantissa : {1.0, 4.99, 5.0, 5.1, 9.9949, 9.99949, 9.999949, 9.9999, 9.99999999}) {
        for (double sign : {1.0, -1.0}) {
          const double x = sign * mantissa * std::pow(10.0, e);
          const QString s = m.fn(x);
          EXPECT_EQ(s.size(), m.width) << m.name << "(" << x << ") = " << str(s);
        }
      }
    }
  }
}

#undef M

// ---------------------------------------------------------------------------
// Padding and rounding

TEST(Padding, PadsOnTheLeftNeverCuts) {
  EXPECT_EQ(str(PadLSpc("12", 5)), "   12");
  EXPECT_EQ(str(PadLZr("7", 8)), "00000007");
  EXPECT_EQ(str(PadLSpc("abcdef", 5)), "abcdef");
  EXPECT_EQ(str(PadLZr("abcdef", 5)), "abcdef");
  EXPECT_EQ(str(PadLSpc("abc", 3)), "abc");
  EXPECT_EQ(str(PadLSpc("", 2)), "  ");
  EXPECT_EQ(str(PadLSpc("x", 0)), "x");
  EXPECT_EQ(str(PadLSpc("x", -4)), "x");
  // The zero padding does not look at the sign.
  EXPECT_EQ(str(PadLZr("-5", 4)), "00-5");
}

TEST(Padding, StopsAtThousandCharacters) {
  EXPECT_EQ(PadLSpc("x", 5000).size(), 1000);
  EXPECT_EQ(PadLZr("x", 1001).size(), 1000);
  EXPECT_TRUE(PadLZr("x", 1001).endsWith(QLatin1String("000x")));
  const QString longText(1200, QLatin1Char('a'));
  EXPECT_EQ(PadLSpc(longText, 1500), longText);
}

TEST(RndHlfUp, HalvesGoTowardsPlusInfinity) {
  const struct {
    double x, expected;
  } cases[] = {{0.5, 1},  {1.49, 1},  {-0.5, 0}, {-1.5, -1}, {2.5, 3},
               {-2.5, -2}, {-2.6, -3}, {0, 0},    {1e15 + 0.5, 1e15 + 1}};
  for (const auto& c : cases) EXPECT_EQ(RndHlfUp(c.x), c.expected) << c.x;
}

// ---------------------------------------------------------------------------
// Path labels

constexpr int kCharPx = 10;

class ShrtFlPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::setTextWidthMeasure([](const QString& t) { return int(t.size()) * kCharPx; });
  }
  void TearDown() override { plat::setTextWidthMeasure({}); }
  static std::string shorten(const char* path, int widthPx) {
    return str(ShrtFlPath(QString::fromUtf8(path), widthPx, QStringLiteral("File not set!")));
  }
};

TEST_F(ShrtFlPathTest, EmptyPathGivesTheNoPathText) { EXPECT_EQ(shorten("", 300), "File not set!"); }

TEST_F(ShrtFlPathTest, FittingPathIsUnchanged) {
  EXPECT_EQ(shorten("/home/u/a.txt", 200), "/home/u/a.txt");
  EXPECT_EQ(shorten("/home/u/a.txt", 130), "/home/u/a.txt");  // exactly as wide as the label
}

TEST_F(ShrtFlPathTest, FileInSubFolderKeepsRootAndName) {
  // 35 characters; the short form "/ .../run-00000001.txt" has 22.
  const char* path = "/home/user/results/run-00000001.txt";
  EXPECT_EQ(shorten(path, 340), "/ .../run-00000001.txt");
  EXPECT_EQ(shorten(path, 220), "/ .../run-00000001.txt");
  // Still too wide: cut one character at a time before "...".
  EXPECT_EQ(shorten(path, 219), "/ .../run-00000001...");
  EXPECT_EQ(shorten(path, 200), "/ .../run-0000000...");
  EXPECT_EQ(shorten(path, 150), "/ .../run-00...");
  // A relative path keeps its first folder.
  EXPECT_EQ(shorten("results/2024/march/run.txt", 200), "results/ .../run.txt");
}

TEST_F(ShrtFlPathTest, FileInRootFolderIsOnlyCutAtTheEnd) {
  EXPECT_EQ(shorten("/run-00000001-long-name.txt", 200), "/run-00000001-lon...");
  EXPECT_EQ(shorten("a-bare-file-name-too-long.txt", 100), "a-bare-...");
  EXPECT_EQ(shorten("results/file-with-a-long-name.txt", 150), "results/file...");
}

TEST_F(ShrtFlPathTest, EndsWhenNothingIsLeftToCut) {
  // Narrower than "..." itself: the cut would go on for ever; it stops at "...".
  EXPECT_EQ(shorten("/home/user/results/run-00000001.txt", 5), "...");
  EXPECT_EQ(shorten("/x.txt", 0), "...");
  EXPECT_EQ(shorten("/home/user/results/run.txt", 30), "...");
  EXPECT_EQ(shorten("/home/user/results/run.txt", 40), "/...");
}

TEST(ShrtFlPathFont, FontMeasureFitsTheWidth) {
  plat::setTextWidthMeasure({});
  const QString path = QStringLiteral("/home/user/battery-tests/2024-03-18/cell-A17-capacity-00000012.txt");
  for (int width : {162, 250, 400, 582}) {
    const QString s = ShrtFlPath(path, width, QStringLiteral("File not set!"));
    EXPECT_LE(plat::textWidthPx(s), width) << width << ": " << str(s);
    EXPECT_FALSE(s.isEmpty());
  }
}

}  // namespace

TEST(RoundedFixed, SignificantDigitsFirstThenHalfAwayFromZeroToTheDecimals) {
  const struct {
    double x;
    int significant, decimals;
    const char* text;
  } cases[] = {
      {11.95, 10, 1, "12.0"},     {11.95, 17, 1, "11.9"},
      {11.95, 18, 1, "11.9"},  // 11.9499999999999993
      {1.2345, 10, 3, "1.235"},   {1.2345, 18, 3, "1.234"},
      {-1.2345, 10, 3, "-1.235"}, {0.0625, 18, 3, "0.063"},
      {-0.0625, 18, 3, "-0.063"}, {-0.0004, 10, 3, "0.000"},  // never "-0"
      {0.05, 10, 1, "0.1"},       {0.049, 10, 1, "0.0"},
      {99.96, 10, 1, "100.0"},    {123456789012.0, 10, 1, "123456789000.0"},
      {987.654, 1, 0, "1000"},  // one significant digit
      {0.987, 1, 2, "1.00"},      {2.5, 18, 0, "3"},
      {-2.5, 18, 0, "-3"},        {0, 1, 2, "0.00"},
      {1e-300, 10, 3, "0.000"},   {5e-4, 10, 3, "0.001"},
      {1.5, 40, 0, "2"},          {1.25, 0, 1, "1.0"},  // clamped to 18 and 1
  };
  for (const auto& c : cases)
    EXPECT_EQ(roundedFixed(c.x, c.significant, c.decimals).toStdString(), c.text)
        << c.x << " " << c.significant << " " << c.decimals;
  EXPECT_EQ(roundedFixed(std::nan(""), 10, 1), QStringLiteral("NAN"));
  EXPECT_EQ(roundedFixed(-INFINITY, 10, 1), QStringLiteral("-INF"));
  EXPECT_EQ(FltToFixed(0.0625, 3), roundedFixed(0.0625, 18, 3));
}
