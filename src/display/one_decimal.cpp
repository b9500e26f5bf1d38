#include "display/one_decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "core/format.h"

QString OneDecimal(double x, int precision) {
  if (!std::isfinite(x)) return FltToFixed(x, 1);
  precision = std::clamp(precision, 1, 17);
  char sci[48];
  const auto res = std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific, precision - 1);
  std::string_view s(sci, static_cast<std::size_t>(res.ptr - sci));
  const bool negative = s.front() == '-';
  if (negative) s.remove_prefix(1);
  const std::size_t e = s.find('e');
  // The significant digits; digit j weighs 10^(exp - j).
  std::string sig(1, s[0]);
  if (e > 2) sig.append(s.substr(2, e - 2));
  int exp = 0;
  std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), exp);
  // Keep the digits down to 10^-1 and round on the next one.
  const int keep = exp + 2;
  std::string tenths;  // |x| * 10 as decimal digits
  if (keep <= 0) {
    tenths = (keep == 0 && sig[0] >= '5') ? "1" : "0";
  } else if (static_cast<std::size_t>(keep) >= sig.size()) {
    tenths = sig + std::string(static_cast<std::size_t>(keep) - sig.size(), '0');
  } else {
    tenths = sig.substr(0, static_cast<std::size_t>(keep));
    if (sig[static_cast<std::size_t>(keep)] >= '5') {
      int k = static_cast<int>(tenths.size()) - 1;
      while (k >= 0 && tenths[static_cast<std::size_t>(k)] == '9') tenths[static_cast<std::size_t>(k--)] = '0';
      if (k < 0) tenths.insert(tenths.begin(), '1');
      else ++tenths[static_cast<std::size_t>(k)];
    }
  }
  if (tenths.size() < 2) tenths.insert(tenths.begin(), 2 - tenths.size(), '0');
  const bool zero = tenths.find_first_not_of('0') == std::string::npos;
  std::string out = (negative && !zero) ? "-" : "";
  out += tenths.substr(0, tenths.size() - 1);
  out += '.';
  out += tenths.back();
  return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}
