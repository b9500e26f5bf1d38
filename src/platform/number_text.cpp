#include "platform/number_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

namespace plat {

namespace {

constexpr qsizetype kMaxNumberText = 400;

bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

// The text without the blanks around it, as ASCII in buf, with one leading '+'
// dropped when a digit or a point follows it ("+-1" stays refused). False when
// nothing is left, the text is too long, or a character is not ASCII.
bool toAsciiNumber(QStringView text, std::array<char, kMaxNumberText>& buf, size_t& len) {
  qsizetype b = 0;
  qsizetype e = text.size();
  while (b < e && isBlank(text[b])) ++b;
  while (e > b && isBlank(text[e - 1])) --e;
  if (b < e && text[b] == u'+') {
    if (b + 1 >= e) return false;
    const QChar next = text[b + 1];
    if (!(next.unicode() >= u'0' && next.unicode() <= u'9') && next != u'.') return false;
    ++b;
  }
  if (b == e || e - b > kMaxNumberText) return false;
  len = 0;
  for (qsizetype i = b; i < e; ++i) {
    const char16_t u = text[i].unicode();
    if (u >= 0x80) return false;
    buf[len++] = static_cast<char>(u);
  }
  return true;
}

// Whether a number text that from_chars found out of range lies below the
// double range (an underflow) rather than above it: true when its first
// non-zero digit stands after the decimal point once the exponent is applied.
// The text is a valid number: optional sign, digits with an optional point,
// optional exponent.
bool isBelowRange(const char* p, const char* end) {
  if (p < end && (*p == '-' || *p == '+')) ++p;
  long long position = 0;  // power of ten of the first non-zero digit, plus one
  bool seenPoint = false;
  bool seenDigit = false;
  for (; p < end && *p != 'e' && *p != 'E'; ++p) {
    if (*p == '.') {
      seenPoint = true;
    } else if (!seenDigit) {
      if (*p != '0') {
        seenDigit = true;
        if (!seenPoint) ++position;
      } else if (seenPoint) {
        --position;
      }
    } else if (!seenPoint) {
      ++position;
    }
  }
  long long exponent = 0;
  if (p < end) {
    ++p;  // 'e' or 'E'
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    for (; p < end; ++p) exponent = std::min(exponent * 10 + (*p - '0'), 1000000000LL);
    if (negative) exponent = -exponent;
  }
  return position + exponent <= 0;
}

}  // namespace

namespace {

// Plain decimals ("  -12.345", "7", ".5") of up to 15 digits: the digits as a
// whole number divided by the power of ten of the decimals. Both are exact
// doubles and a division rounds to the nearest double, which is what reading
// the text rounds to, so the result is the same. Nothing for any other text.
std::optional<double> plainDecimal(QStringView text) {
  static constexpr double kTen[16] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const qsizetype n = text.size();
  qsizetype i = 0;
  while (i < n && isBlank(text[i])) ++i;
  const bool negative = i < n && text[i] == u'-';
  if (negative) ++i;
  uint64_t digits = 0;
  int count = 0, decimals = -1;
  for (; i < n; ++i) {
    const char16_t c = text[i].unicode();
    if (c >= u'0' && c <= u'9') {
      digits = digits * 10 + (c - u'0');
      ++count;
      if (decimals >= 0) ++decimals;
    } else if (c == u'.' && decimals < 0) {
      decimals = 0;
    } else {
      break;
    }
  }
  while (i < n && isBlank(text[i])) ++i;
  if (i != n || count == 0 || count > 15) return std::nullopt;
  const double v = static_cast<double>(digits) / kTen[decimals < 0 ? 0 : decimals];
  return negative ? -v : v;
}

}  // namespace

std::optional<double> parseDouble(QStringView text) {
  if (const auto v = plainDecimal(text)) return v;
  std::array<char, kMaxNumberText> buf;
  size_t len = 0;
  if (!toAsciiNumber(text, buf, len)) return std::nullopt;
  const char* end = buf.data() + len;
  double v = 0.0;
  // from_chars never looks at the locale. It also reads "inf" and "nan",
  // refused below. A magnitude beyond the double range is refused; one below
  // it (an underflow, "1e-400") reads as zero with its sign.
  const auto [ptr, ec] = std::from_chars(buf.data(), end, v, std::chars_format::general);
  if (ec == std::errc::result_out_of_range && ptr == end && isBelowRange(buf.data(), end))
    return buf[0] == '-' ? -0.0 : 0.0;
  if (ec != std::errc() || ptr != end || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<int32_t> parseInt(QStringView text) {
  std::array<char, kMaxNumberText> buf;
  size_t len = 0;
  if (!toAsciiNumber(text, buf, len)) return std::nullopt;
  const char* end = buf.data() + len;
  int32_t v = 0;
  const auto [ptr, ec] = std::from_chars(buf.data(), end, v, 10);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return v;
}

QString intToStr(int64_t v) {
  char buf[24];
  const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;  // 24 characters hold every int64_t
  return QString::fromLatin1(buf, ptr - buf);
}

}  // namespace plat
