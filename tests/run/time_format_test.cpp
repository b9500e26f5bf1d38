/*
 * Checks the conversion between seconds and the nine-character texts of a time column, in both
 * directions. Formats 0 to 3 are decimal numbers in seconds, minutes, hours and days, and format 4
 * is a clock text. FmtTm writes the text, PrsTm reads it with a given format, and PrsTmByTtl finds
 * the format from the column's title. A round trip ties writer and reader together, within the
 * precision the text can hold.
 */
#include "run/time_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(FmtTm, WritesEveryFormatWithItsClamps) {
  struct Case {
    int format;
    double seconds;
    const char* text;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Negative times and nan are written as zero. The clock text changes layout with size: minutes
  // with hundredths below an hour, h:mm:ss below 100 hours, then h:mm with the seconds dropped, so
  // 100 h 25 min 30 s gives 100:25. Seconds are rounded after the minutes are split off, which is
  // why 59.996 gives 0:60.00.
  const Case cases[] = {
      {0, 12.5, " 12.50000"},
      {0, 0.0, " 0.000000"},
      {0, -3.0, " 0.000000"},
      {0, nan, " 0.000000"},
      {0, 1234567.0, "  1234567"},
      {0, 1e9, " 99999999"},
      {1, 90.0, " 1.500000"},
      {1, 1e12, " 99999999"},
      {2, 3725.4, " 1.034833"},
      {3, 216000.0, " 2.500000"},
      {4, 0.0, "  0:00.00"},
      {4, -5.0, "  0:00.00"},
      {4, 125.456, "  2:05.46"},
      {4, 59.996, "  0:60.00"},
      {4, 3725.4, "  1:02:05"},
      {4, 7200.0, "  2:00:00"},
      {4, 3779.7, "  1:02:60"},
      {4, 99 * 3600.0 + 59 * 60 + 59, " 99:59:59"},
      {4, 100 * 3600.0 + 25 * 60 + 30, "   100:25"},
      {4, 1e12, " 99999:00"},
      // A hair below a whole hour or minute counts as it, without a minus sign.
      {4, 3599.9999999, "  1:00:00"},
      {4, 59.9999999, "  1:00.00"},
      {5, 12.0, ""},
      {-1, 12.0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FmtTm(c.format, c.seconds), QString::fromLatin1(c.text)) << c.format << " " << c.seconds;
  }
}

TEST(PrsTm, ReadsTheColumnTexts) {
  struct Case {
    const char* text;
    int format;
    double seconds;
  };
  // The same text means different times by format: 12.5 is 750 s when read as minutes. Unreadable
  // text and unknown formats give 0, which a caller cannot tell from a real zero.
  const Case cases[] = {
      {" 12.50000", 0, 12.5},
      {" 12.50000", 1, 750.0},
      {" 1.034833", 2, 1.034833 * 3600},
      {" 2.500000", 3, 216000.0},
      {"  1:02:05", 4, 3725.0},
      {"  2:05.46", 4, 125.46},
      {"   100:25", 4, 100 * 3600.0 + 25 * 60},
      {"  0:60.00", 4, 60.0},
      {" 99999:00", 4, 99999 * 3600.0},
      {"abc", 0, 0.0},
      {"abc", 4, 0.0},
      {"", 0, 0.0},
      {"  1:0a:05", 4, 0.0},  // a later field spoils the whole text
      {" 1 :02:05", 4, 0.0},  // an integer field with a trailing blank
      {"  1:0", 4, 0.0},      // shorter than seven characters
      {"  1-02-05", 4, 0.0},
      {" 12.50000", 5, 0.0},
      {" 12.50000", -1, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(PrsTm(QString::fromLatin1(c.text), c.format), c.seconds, 1e-9) << c.text << " " << c.format;
  }
}

// Every text FmtTm writes reads back as the value within the text's precision.
TEST(PrsTm, ReadsBackEveryFormattedValue) {
  // The values lie on both sides of the clock layout changes at 3600 and 360000 s; the last is
  // 99999 hours exactly.
  const double values[] = {0.0,     0.004,    0.5,      1.25,      9.999999,  59.5,     61.0,      599.99,
                           3599.4,  3600.0,   3725.4,   86399.0,   99999.99,  360000.0, 361530.0,  1234567.0,
                           9.99e6,  86400.0 * 400, 359996400.0};
  for (int f = 0; f <= 4; ++f) {
    for (double v : values) {
      const QString text = FmtTm(f, v);
      ASSERT_EQ(text.size(), 9) << f << " " << v;
      double tolerance;
      if (f < 4) {
        const double unit = f == 0 ? 1 : f == 1 ? 60 : f == 2 ? 3600 : 86400;
        // A clamped text has lost its value; this skips 359996400 in seconds.
        if (v / unit > 99999999) continue;  // clamped
        // Half a unit of the sixth decimal, plus a relative part because larger numbers leave room
        // for fewer decimals.
        tolerance = unit * 5e-7 + v * 1e-6;
      } else {
        // Half a hundredth, half a second, or a whole minute where seconds are dropped: 361530 s
        // reads back as 361500.
        tolerance = v < 3600 ? 0.005 : v < 360000 ? 0.5 : 60.0;
      }
      EXPECT_NEAR(PrsTm(text, f), v, tolerance + 1e-9) << f << " '" << text.toStdString() << "'";
    }
  }
}

TEST(PrsTmByTtl, TakesTheUnitFromEveryTitleOfBothLanguages) {
  // RAW English, RAW Russian, CLK English, CLK Russian, by format.
  const char* const titles[5][4] = {
      {"   Time,s", "  Время,s", "    Drt,s", "  Длит.,s"},
      {"   Time,m", "  Время,m", "    Drt,m", "  Длит.,m"},
      {"   Time,h", "  Время,h", "    Drt,h", "  Длит.,h"},
      {"   Time,d", "  Время,d", "    Drt,d", "  Длит.,d"},
      {"     Time", "    Время", " Duration", " Длит-сть"},
  };
  const double unit[4] = {1, 60, 3600, 86400};
  for (int f = 0; f < 5; ++f) {
    for (const char* t : titles[f]) {
      const QString title = QString::fromUtf8(t);
      // Counted in characters after decoding, since a Cyrillic letter takes two bytes in UTF-8.
      ASSERT_EQ(title.size(), 9);
      EXPECT_EQ(TmFrmtOfTtl(title), f) << t;
      if (f < 4)
        EXPECT_DOUBLE_EQ(PrsTmByTtl(u" 1.500000", title), 1.5 * unit[f]) << t;
      else
        EXPECT_DOUBLE_EQ(PrsTmByTtl(u"  1:02:05", title), 3725.0) << t;
    }
  }
  // A title that matches none gives 0 even though the number itself is readable.
  EXPECT_EQ(PrsTmByTtl(u" 1.500000", u"   Time,M"), 0.0);  // case matters
  EXPECT_EQ(PrsTmByTtl(u" 1.500000", u"Time,m"), 0.0);     // so do the blanks
  EXPECT_EQ(PrsTmByTtl(u"abc", u"    Drt,m"), 0.0);
}

}  // namespace
