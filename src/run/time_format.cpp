/*
 * Converts seconds to the fixed-width time column and back. FmtTm picks a decimal or a clock
 * layout by format, and TryPrsTm chooses the matching reader, which relies on the positions FmtTm
 * pads to. PrsTm and PrsTmByTtl turn its failure into 0. The latter first finds the format by
 * comparing the title with slices of both languages' message texts.
 */
#include "run/time_format.h"

#include <array>
#include <cmath>
#include <optional>

#include "core/format.h"
#include "lang/msg_table.h"
#include "platform/number_text.h"

namespace {

constexpr double kUnitSeconds[4] = {1.0, 60.0, 3600.0, 86400.0};
constexpr double kMaxUnits = 99999999.0;         // widest value of the decimal forms
constexpr double kMaxClockSeconds = 359996400.0;  // 99999 hours

// Character at 1-based position pos, or 0 beyond the end.
QChar at(QStringView t, int pos) { return pos <= t.size() ? t[pos - 1] : QChar(); }

// Characters from..to (1-based, inclusive), cut at the end of the text.
QStringView field(QStringView t, int from, int to) {
  if (from > t.size()) return {};
  return t.mid(from - 1, std::min<qsizetype>(to, t.size()) - from + 1);
}

// A whole number with leading blanks allowed, trailing ones not.
std::optional<int32_t> intField(QStringView f) {
  if (f.isEmpty() || f.back().isSpace()) return std::nullopt;
  return plat::parseInt(f);
}

// The clock form (format 4) read by its fixed positions.
std::optional<double> parseClock(QStringView t) {
  // The characters at positions 4 and 7 tell the layouts apart: " 12345:30" is hours and minutes,
  // " 12:34:56" adds seconds, "  5:07.25" is minutes and seconds. Position 1 is padding, so fields
  // start at 2.
  const bool colon4 = at(t, 4) == u':';
  const QChar c7 = at(t, 7);
  if (!colon4 && c7 == u':') {
    const auto h = intField(field(t, 2, 6));
    const auto m = plat::parseDouble(field(t, 8, 9));
    if (!h || !m) return std::nullopt;
    return *h * 3600.0 + *m * 60.0;
  }
  if (colon4 && c7 == u':') {
    const auto h = intField(field(t, 2, 3));
    const auto m = intField(field(t, 5, 6));
    const auto s = plat::parseDouble(field(t, 8, 9));
    if (!h || !m || !s) return std::nullopt;
    return *h * 3600.0 + *m * 60.0 + *s;
  }
  if (colon4 && c7 == u'.') {
    const auto m = intField(field(t, 2, 3));
    const auto s = plat::parseDouble(field(t, 5, 9));
    if (!m || !s) return std::nullopt;
    return *m * 60.0 + *s;
  }
  return std::nullopt;
}

std::optional<double> parseUnits(QStringView t, int format) {
  const auto v = plat::parseDouble(t);
  if (!v) return std::nullopt;
  return *v * kUnitSeconds[format];
}

}  // namespace

std::optional<double> TryPrsTm(QStringView text, int format) {
  if (format >= kTmSec && format <= kTmDay) return parseUnits(text, format);
  if (format == kTmClock) return parseClock(text);
  return std::nullopt;
}

namespace {

// Characters 14..22 of the RAW and CLK title lines of one language, by format.
struct TitleSet {
  std::array<QString, 5> raw, clk;
};

TitleSet titlesOf(const std::array<QString, kMsgSlots>& t) {
  TitleSet s;
  for (int i = 0; i < 5; ++i) {
    // Offset 13 is character 14 of the line. The title slots follow the format index, so slot 194
    // + i must stay the RAW title of format i.
    s.raw[i] = t[194 + i].mid(13, 9);
    s.clk[i] = t[204 + i].mid(13, 9);
  }
  return s;
}

}  // namespace

QString FmtTm(int format, double seconds) {
  if (!(seconds > 0.0)) seconds = 0.0;  // negative or not a number
  if (format >= kTmSec && format <= kTmDay) {
    long double v = static_cast<long double>(seconds) * (1.0L / kUnitSeconds[format]);
    if (v > kMaxUnits) v = kMaxUnits;
    return PadLSpc(FltToStrW8(static_cast<double>(v)), 9);
  }
  if (format != kTmClock) return {};

  // The clamp keeps hours within five digits, so the text stays 9 wide and position 1 stays blank
  // for parseClock.
  long double v = seconds > kMaxClockSeconds ? kMaxClockSeconds : seconds;
  // A divisor just under 3600 keeps rounding from truncating a whole hour to the one before; the
  // minutes below do the same with 60.
  const long double h = std::trunc(v * (1.0L / 3599.999999L));
  const long double m = std::trunc((v - 3600.0L * h) * (1.0L / 59.99999L));
  const double r = static_cast<double>(v - 3600.0L * h - 60.0L * m);
  const QString hText = QString::number(static_cast<qint64>(h));
  const QString mText = QString::number(static_cast<qint64>(m));
  // The precision shrinks as hours grow: 125.5 s gives "  2:05.50", 3725 s gives "  1:02:05", and
  // 360000 s gives "   100:00" with seconds dropped.
  if (h < 1) return PadLSpc(mText, 3) + u':' + PadLZr(FltToFixed(r, 2), 5);
  if (h <= 99) return PadLSpc(hText, 3) + u':' + PadLZr(mText, 2) + u':' + PadLZr(FltToFixed(r, 0), 2);
  return PadLSpc(hText, 6) + u':' + PadLZr(mText, 2);
}

double PrsTm(QStringView text, int format) { return TryPrsTm(text, format).value_or(0.0); }

int TmFrmtOfTtl(QStringView title) {
  // Both sets are built once, on the first call, and kept for the program's life.
  static const TitleSet en = titlesOf(EnglishMsgTexts());
  static const TitleSet ru = titlesOf(RussianMsgTexts());
  for (int i = 0; i < 5; ++i) {
    if (title == en.raw[i] || title == ru.raw[i] || title == en.clk[i] || title == ru.clk[i]) return i;
  }
  return -1;
}

// An unknown title gives format -1, which TryPrsTm refuses, hence 0.
double PrsTmByTtl(QStringView text, QStringView title) { return TryPrsTm(text, TmFrmtOfTtl(title)).value_or(0.0); }
