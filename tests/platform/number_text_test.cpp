/*
 * Checks how text becomes numbers and numbers become text in plat::parseDouble, plat::parseInt and
 * plat::intToStr. The parsers answer with an optional, so a refused text is an empty result, and
 * the tests assert that a value is there before they read it. Most cases sit in tables of UTF-16
 * literals. One test instead generates texts from a fixed seed and takes std::from_chars as the
 * reference.
 */
#include "platform/number_text.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <charconv>
#include <clocale>
#include <optional>
#include <string>
#include <cmath>
#include <limits>

namespace {

// The suite runs under a locale whose decimal separator is a comma; none of
// these results may change with it.

TEST(ParseDouble, AcceptsDecimalNumbers) {
  struct Case {
    const char16_t* text;
    double value;
  };
  // 1e-310 lies below the smallest normal double, about 2.2e-308, so it must come back as a
  // subnormal and not be flushed to zero.
  const Case cases[] = {
      {u"-1.5", -1.5},  {u"1e3", 1000.0},   {u" 2.5 ", 2.5},      {u"\t3\t", 3.0},
      {u"+1.5", 1.5},   {u".5", 0.5},       {u"-.25", -0.25},     {u"5.", 5.0},
      {u"1E-3", 0.001}, {u"0", 0.0},        {u"-9999999", -9999999.0},
      {u"0.0625", 0.0625}, {u"1.7976931348623157e308", std::numeric_limits<double>::max()},
      {u"2.5e+2", 250.0},  {u"+.5", 0.5},       {u" +.5", 0.5},       {u"1e-310", 1e-310},
  };
  for (const auto& c : cases) {
    const auto v = plat::parseDouble(QStringView(c.text));
    ASSERT_TRUE(v.has_value()) << QString::fromUtf16(c.text).toStdString();
    EXPECT_EQ(*v, c.value) << QString::fromUtf16(c.text).toStdString();
  }
}

// Texts of digits, points, minus signs and blanks (the fields of the result
// files) read exactly as the standard conversion reads them, to the last bit
// and the sign of a zero, or are refused where it refuses them.
TEST(ParseDouble, PlainDecimalsReadToTheBitAsTheStandardConversion) {
  uint32_t seed = 1;
  // Unsigned arithmetic wraps, and the fixed seed gives the same texts on every run, so a failure
  // can be repeated. The low eight bits are dropped because they repeat with a short period in
  // such a generator. n must not be zero.
  auto next = [&seed](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  // Digits fill 20 of the 23 places, so points, minus signs and blanks stay rare enough for many
  // texts to be numbers.
  static const char kChars[] = "0123456789.- 9876543210";
  int accepted = 0;
  for (int k = 0; k < 200000; ++k) {
    std::string text;
    // Lengths run from 0 to 18, so empty texts occur too.
    const uint32_t len = next(19);
    for (uint32_t i = 0; i < len; ++i) text += kChars[next(sizeof kChars - 1)];
    // A minus sign past the start usually spoils a number, so every third text loses those and
    // keeps its first character: "-1-2" becomes "-12".
    if (k % 3 == 0 && text.size() > 2) text.erase(std::remove(text.begin() + 1, text.end(), '-'), text.end());
    // The standard conversion of the text without its blanks around.
    const size_t b = text.find_first_not_of(' ');
    // For " 2.5 " b is 1 and e is 3, so the conversion gets the three characters between. In a
    // blank text both are npos, and want stays empty.
    const size_t e = text.find_last_not_of(' ');
    std::optional<double> want;
    if (b != std::string::npos) {
      double v = 0;
      const char* end = text.data() + e + 1;
      const auto [ptr, ec] = std::from_chars(text.data() + b, end, v, std::chars_format::general);
      // Stopping early counts as a refusal: "1.5.2" converts up to the second point, which leaves
      // ptr short of end.
      if (ec == std::errc() && ptr == end && std::isfinite(v)) want = v;
    }
    const auto got = plat::parseDouble(QString::fromLatin1(text.c_str()));
    ASSERT_EQ(got.has_value(), want.has_value()) << '"' << text << '"';
    if (!got) continue;
    ++accepted;
    // Zero and minus zero compare equal, so the value check below cannot tell them apart.
    ASSERT_EQ(std::signbit(*got), std::signbit(*want)) << '"' << text << '"';
    ASSERT_EQ(*got, *want) << '"' << text << '"';
  }
  // Guards against a run in which nearly all texts are refused and the values are hardly compared:
  // over a tenth must be numbers.
  EXPECT_GT(accepted, 20000);
}

// Below the double range a number reads as zero with its sign; above it, it
// is refused.
TEST(ParseDouble, UnderflowReadsAsSignedZero) {
  struct Case {
    const char16_t* text;
    bool negative;
  };
  // The exponent of twenty nines does not fit in 64 bits, yet the text must still read as minus
  // zero.
  const Case cases[] = {
      {u"1e-400", false}, {u"-1e-400", true},  {u"+1e-400", false}, {u"123.456e-500", false},
      {u"0.0001e-330", false}, {u"-1e-99999999999999999999", true}, {u" 4e-999 ", false},
  };
  for (const auto& c : cases) {
    const auto v = plat::parseDouble(QStringView(c.text));
    ASSERT_TRUE(v.has_value()) << QString::fromUtf16(c.text).toStdString();
    EXPECT_EQ(*v, 0.0) << QString::fromUtf16(c.text).toStdString();
    EXPECT_EQ(std::signbit(*v), c.negative) << QString::fromUtf16(c.text).toStdString();
  }
  // The exponent alone does not decide: 1000e306 is 1e309, past the largest double of about
  // 1.8e308, although 306 itself is in range.
  for (const char16_t* text : {u"1e400", u"-1e400", u"0.001e312", u"1000e306", u"1e99999999999999999999"})
    EXPECT_FALSE(plat::parseDouble(QStringView(text)).has_value()) << QString::fromUtf16(text).toStdString();
}

TEST(ParseDouble, RefusesEverythingElse) {
  // Digits of other scripts and the no-break space are refused, though Unicode classes them as
  // digits and space.
  const char16_t* cases[] = {
      u"1,5",  u"",     u" ",     u"-",    u".",    u"+",     u"-.",   u"+.",   u"nan",  u"NaN",
      u"inf",  u"-inf", u"+inf",  u"infinity", u"1e999", u"-1e999", u"+-1", u"--1", u"++1", u"1.5.2",
      u"1 5",  u"1e",   u"e3",    u"0x10", u"1.5x", u"x1",   u"1_000", u"1'000", u"\u0661",
      u"\uFF11", u"1\u00A0", u"- 1", u"1e3.5",
  };
  for (const char16_t* text : cases)
    EXPECT_FALSE(plat::parseDouble(QStringView(text)).has_value()) << QString::fromUtf16(text).toStdString();
}

TEST(ParseDouble, DoesNotFollowTheCommaLocale) {
  // Under the comma locale the C library would read "1,5" and stop at ".".
  const char* decimal = std::localeconv()->decimal_point;
  SCOPED_TRACE(std::string("C library decimal point: ") + decimal);
  // The fallback of -1.0 turns a refusal into a plain mismatch instead of a read of an empty
  // optional.
  EXPECT_EQ(plat::parseDouble(u"1.25").value_or(-1.0), 1.25);
  EXPECT_FALSE(plat::parseDouble(u"1,25").has_value());
}

TEST(ParseInt, AcceptsWholeNumbersInRange) {
  struct Case {
    const char16_t* text;
    int32_t value;
  };
  // The lowest value has no positive counterpart in 32 bits, so its digits cannot be read as a
  // positive int32_t and then negated.
  const Case cases[] = {
      {u"42", 42}, {u"-7", -7}, {u"+7", 7}, {u" 12\t", 12}, {u"007", 7}, {u"-0", 0},
      {u"2147483647", 2147483647}, {u"-2147483648", std::numeric_limits<int32_t>::min()},
  };
  for (const auto& c : cases) {
    const auto v = plat::parseInt(QStringView(c.text));
    ASSERT_TRUE(v.has_value()) << QString::fromUtf16(c.text).toStdString();
    EXPECT_EQ(*v, c.value);
  }
}

TEST(ParseInt, RefusesEverythingElse) {
  // 2147483648 and -2147483649 are each one step outside the range. 1.0 and 1e3 are refused for
  // their form, although their values are whole.
  const char16_t* cases[] = {
      u"",    u" ",   u"-",   u"+",   u"2147483648", u"-2147483649", u"99999999999", u"1.0", u"1,0",
      u"1e3", u"0x1", u"12a", u"1 2", u"+-1", u"--1", u"\u0661",
  };
  for (const char16_t* text : cases)
    EXPECT_FALSE(plat::parseInt(QStringView(text)).has_value()) << QString::fromUtf16(text).toStdString();
}

TEST(IntToStr, PlainDecimalWithoutGrouping) {
  EXPECT_EQ(plat::intToStr(0), "0");
  EXPECT_EQ(plat::intToStr(-5), "-5");
  EXPECT_EQ(plat::intToStr(1234567), "1234567");
  EXPECT_EQ(plat::intToStr(std::numeric_limits<int64_t>::max()), "9223372036854775807");
  // Negating this value overflows int64_t, so it checks that the digits do not depend on that.
  EXPECT_EQ(plat::intToStr(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
}

}  // namespace
