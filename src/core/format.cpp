// Fixed-width number texts and path labels.
//
// The number texts are built in stack buffers from the exact decimal digits of
// the value (std::to_chars, locale-free) with decimal arithmetic of our own:
// printf and QString::number depend on the locale and round the binary value
// half to even, whereas the result files need "reduce to 18 significant
// digits, then round half away from zero on that decimal text".
#include "core/format.h"

#include "platform/text_metrics.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

constexpr int kMaxPad = 1000;        // padding never makes a text longer than this
constexpr int kMaxDecimals = 18;     // more decimals than significant digits are pointless
constexpr int kSignificant = 18;     // digits kept before rounding to the decimals
// Sign, up to 309 integral digits plus a carry digit, the point and the decimals.
constexpr int kFixedBufSize = 1 + 310 + 1 + kMaxDecimals + 8;

// Writes the fixed-point text of x with `decimals` decimals to out (at least
// kFixedBufSize chars) and returns its length: x reduced to `significant`
// significant digits (correctly rounded), then rounded half away from zero on
// that decimal value. Non-finite values give "NAN", "INF" or "-INF", as the
// platform conversion of the original does.
int fixedToChars(double x, int decimals, char* out, int significant = kSignificant) {
  if (std::isnan(x)) {
    std::memcpy(out, "NAN", 3);
    return 3;
  }
  if (std::isinf(x)) {
    if (x < 0) {
      std::memcpy(out, "-INF", 4);
      return 4;
    }
    std::memcpy(out, "INF", 3);
    return 3;
  }
  decimals = std::clamp(decimals, 0, kMaxDecimals);
  significant = std::clamp(significant, 1, kSignificant);

  // The significant digits, correctly rounded: "[-]d.ddde[+-]x" ("[-]de[+-]x" for one).
  char sci[40];
  const auto res = std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific, significant - 1);
  const char* p = sci;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  // Digits past the significant ones are zeros.
  char sig[kSignificant];
  std::memset(sig, '0', sizeof sig);
  sig[0] = p[0];
  if (significant > 1) {
    std::memcpy(sig + 1, p + 2, static_cast<std::size_t>(significant - 1));
    p += significant + 1;  // now at 'e'
  } else {
    p += 1;
  }
  ++p;
  const bool expNegative = (*p == '-');
  ++p;
  int exp = 0;
  while (p < res.ptr) exp = exp * 10 + (*p++ - '0');
  if (expNegative) exp = -exp;
  // The value is sig[0].sig[1..17] * 10^exp: sig[j] is the digit of 10^(exp - j).

  const int intDigits = std::max(exp + 1, 1);
  const int total = intDigits + decimals;
  char digits[1 + 310 + kMaxDecimals];  // digits[0] takes a carry out of the top
  char* d = digits + 1;
  for (int i = 0; i < total; ++i) {
    const int j = exp - (intDigits - 1 - i);
    d[i] = (j >= 0 && j < kSignificant) ? sig[j] : '0';
  }
  // Half away from zero: the first dropped digit alone decides.
  const int roundPos = exp + decimals + 1;
  int first = 0;  // index of the first digit written, relative to d
  if (roundPos >= 0 && roundPos < kSignificant && sig[roundPos] >= '5') {
    int i = total - 1;
    while (i >= 0 && d[i] == '9') d[i--] = '0';
    if (i >= 0) {
      ++d[i];
    } else {
      d[-1] = '1';
      first = -1;
    }
  }
  const int intLen = intDigits - first;  // with a carry the integral part grows by one
  bool allZero = true;
  for (int i = first; i < total; ++i) {
    if (d[i] != '0') {
      allZero = false;
      break;
    }
  }

  int n = 0;
  if (negative && !allZero) out[n++] = '-';  // never "-0"
  std::memcpy(out + n, d + first, intLen);
  n += intLen;
  if (decimals > 0) {
    out[n++] = '.';
    std::memcpy(out + n, d + intDigits, decimals);
    n += decimals;
  }
  return n;
}

// One step of a threshold chain: values above `above` take `decimals`
// decimals; `dropZero` marks the steps that drop the leading zero of values
// below 1 (".123", "-.12").
struct Step {
  double above;
  int decimals;
  bool dropZero;
};

struct NumberFamily {
  int width;
  double min;
  double max;
  Step positive[8];
  int positiveCount;
  double zeroAbove;         // the band (zeroAbove, 0] gives zeroText
  const char* zeroText;     // exactly `width` characters
  Step negative[6];
  int negativeCount;
};

constexpr NumberFamily kW5{5, -9999, 99999,
                           {{999.949, 0, false}, {99.9949, 1, false}, {9.99949, 2, false}, {0, 3, false}}, 4,
                           -0.005, "0.000",
                           {{-9.9949, 2, false}, {-99.949, 1, false}}, 2};
constexpr NumberFamily kW6{6, -99999, 999999,
                           {{9999.949, 0, false}, {999.9949, 1, false}, {99.99949, 2, false},
                            {9.999949, 3, false}, {0, 4, false}}, 5,
                           -0.0005, "0.0000",
                           {{-9.99949, 3, false}, {-99.9949, 2, false}, {-999.949, 1, false}}, 3};
constexpr NumberFamily kW8{8, -9999999, 99999999,
                           {{999999.949, 0, false}, {99999.9949, 1, false}, {9999.99949, 2, false},
                            {999.999949, 3, false}, {99.9999949, 4, false}, {9.99999949, 5, false},
                            {0, 6, false}}, 7,
                           -0.000005, "0.000000",
                           {{-9.9999949, 5, false}, {-99.999949, 4, false}, {-999.99949, 3, false},
                            {-9999.9949, 2, false}, {-99999.949, 1, false}}, 5};
constexpr NumberFamily kD4{4, -999, 9999,
                           {{99.949, 0, false}, {9.9949, 1, false}, {0.99949, 2, false}, {0, 3, true}}, 4,
                           -0.005, ".000",
                           {{-0.9949, 2, true}, {-9.949, 1, false}}, 2};
constexpr NumberFamily kD6{6, -99999, 999999,
                           {{9999.949, 0, false}, {999.9949, 1, false}, {99.99949, 2, false},
                            {9.999949, 3, false}, {0.9999949, 4, false}, {0, 5, true}}, 6,
                           -0.00005, ".00000",
                           {{-0.999949, 4, true}, {-9.99949, 3, false}, {-99.9949, 2, false},
                            {-999.949, 1, false}}, 4};
constexpr NumberFamily kD7{7, -999999, 9999999,
                           {{99999.949, 0, false}, {9999.9949, 1, false}, {999.99949, 2, false},
                            {99.999949, 3, false}, {9.9999949, 4, false}, {0.99999949, 5, false},
                            {0, 6, true}}, 7,
                           -0.000005, ".000000",
                           {{-0.9999949, 5, true}, {-9.999949, 4, false}, {-99.99949, 3, false},
                            {-999.9949, 2, false}, {-9999.949, 1, false}}, 5};
// The zero band of this member ends at -5.1e-07, not at the half step -5e-07.
constexpr NumberFamily kD8{8, -9999999, 99999999,
                           {{999999.949, 0, false}, {99999.9949, 1, false}, {9999.99949, 2, false},
                            {999.999949, 3, false}, {99.9999949, 4, false}, {9.99999949, 5, false},
                            {0.999999949, 6, false}, {0, 7, true}}, 8,
                           -0.00000051, ".0000000",
                           {{-0.99999949, 6, true}, {-9.9999949, 5, false}, {-99.999949, 4, false},
                            {-999.99949, 3, false}, {-9999.9949, 2, false}, {-99999.949, 1, false}}, 6};

// Writes the member's text (exactly `width` characters, or the zero literal)
// to out and returns its length.
int familyToChars(const NumberFamily& f, double x, char* out) {
  if (x > f.max) x = f.max;
  if (x < f.min) x = f.min;

  const Step* step = nullptr;
  for (int i = 0; i < f.positiveCount && !step; ++i)
    if (x > f.positive[i].above) step = &f.positive[i];
  if (!step && x > f.zeroAbove) {
    const int n = static_cast<int>(std::strlen(f.zeroText));
    std::memcpy(out, f.zeroText, n);
    return n;
  }
  for (int i = 0; i < f.negativeCount && !step; ++i)
    if (x > f.negative[i].above) step = &f.negative[i];
  static constexpr Step kWhole{0, 0, false};
  if (!step) step = &kWhole;

  char conv[kFixedBufSize];
  int len = fixedToChars(x, step->decimals, conv);
  const char* text = conv;
  if (step->dropZero) {
    // "0.123" -> ".123"; "-0.12" -> "-.12" (the '0' is overwritten by the sign).
    if (len >= 2 && conv[0] == '0' && conv[1] == '.') {
      ++text;
      --len;
    } else if (len >= 3 && conv[0] == '-' && conv[1] == '0' && conv[2] == '.') {
      conv[1] = '-';
      ++text;
      --len;
    }
  }
  len = std::min(len, f.width);
  const int pad = f.width - len;
  std::memset(out, ' ', pad);
  std::memcpy(out + pad, text, len);
  return f.width;
}

}  // namespace

QString roundedFixed(double x, int significant, int decimals) {
  char buf[kFixedBufSize];
  const int n = fixedToChars(x, decimals, buf, significant);
  return QString::fromLatin1(buf, n);
}

namespace {

QString familyText(const NumberFamily& f, double x) {
  char buf[kFixedBufSize];
  const int n = familyToChars(f, x, buf);
  return QString::fromLatin1(buf, n);
}

// Cuts trailing zeros, and then the point, of the member's text; leading blanks stay.
QString trimmedFamilyText(const NumberFamily& f, double x) {
  char buf[kFixedBufSize];
  int len = familyToChars(f, x, buf);
  const auto hasPoint = [&] {
    const int upTo = std::min(len, f.width);
    for (int i = 0; i < upTo; ++i)
      if (buf[i] == '.' || buf[i] == ',') return true;
    return false;
  };
  int n = f.width;
  while (n > 0 && n <= len && hasPoint()) {
    const char c = buf[n - 1];
    if (c != '0' && c != '.' && c != ',') break;
    len = n - 1;
    --n;
  }
  return QString::fromLatin1(buf, len);
}

QString padLeft(const QString& text, int width, QChar fill) {
  const qsizetype target = std::min(width, kMaxPad);
  if (text.size() >= target) return text;
  QString out;
  out.reserve(target);
  out.resize(target - text.size(), fill);
  out += text;
  return out;
}

}  // namespace

QString PadLSpc(const QString& text, int width) { return padLeft(text, width, QLatin1Char(' ')); }
QString PadLZr(const QString& text, int width) { return padLeft(text, width, QLatin1Char('0')); }

double RndHlfUp(double x) { return std::floor(x + 0.5); }

QString FltToFixed(double x, int decimals) { return roundedFixed(x, kSignificant, decimals); }

QString FltToStrW5(double x) { return familyText(kW5, x); }
QString FltToStrW6(double x) { return familyText(kW6, x); }
QString FltToStrW8(double x) { return familyText(kW8, x); }
QString FltToStrD4(double x) { return familyText(kD4, x); }
QString FltToStrD6(double x) { return familyText(kD6, x); }
QString FltToStrD7(double x) { return familyText(kD7, x); }
QString FltToStrD8(double x) { return familyText(kD8, x); }
QString FltToStrW5T(double x) { return trimmedFamilyText(kW5, x); }
QString FltToStrW6T(double x) { return trimmedFamilyText(kW6, x); }
QString FltToStrW8T(double x) { return trimmedFamilyText(kW8, x); }

// Fits a path into a label of widthPx pixels:
//  - an empty path gives noPath (the message table's "File not set!");
//  - a path that fits is returned as it is;
//  - a file in a sub-folder becomes the root part, " .../" and the file name
//    ("/ .../results-00000001.txt"). The root part is everything up to and
//    including the first '/': "/" for an absolute path (the counterpart of a
//    drive's "C:\"), the first folder and its '/' for a relative path;
//  - a file directly in the root folder (or in the first folder of a relative
//    path, or a bare name) keeps the whole path;
//  - what still does not fit is cut at the end, one character at a time,
//    with "..." appended. When even "..." does not fit, "..." is returned: there
//    is nothing left to remove.
// Widths of 1000 pixels and more are not cut further (the label never grows
// that wide for the widths the callers pass).
QString ShrtFlPath(const QString& path, int widthPx, const QString& noPath) {
  if (path.isEmpty()) return noPath;
  if (plat::textWidthPx(path) <= widthPx) return path;

  // The separator at the very start is never taken as the last one: "/name"
  // lies in the root folder.
  const qsizetype last = path.lastIndexOf(QLatin1Char('/'));
  const qsizetype first = path.indexOf(QLatin1Char('/'));
  QString text;
  if (last >= 1 && first < last) {
    text.reserve(first + 1 + 5 + (path.size() - last - 1) + 3);
    text += QStringView(path).left(first + 1);
    text += QLatin1String(" .../");
    text += QStringView(path).mid(last + 1);
  } else {
    text = path;
  }
  if (plat::textWidthPx(text) <= widthPx) return text;

  static const QLatin1String kDots("...");
  text += kDots;
  int w = plat::textWidthPx(text);
  while (w > widthPx && w < 1000) {
    if (text.size() <= kDots.size()) break;  // only "..." is left
    text.chop(4);
    text += kDots;
    w = plat::textWidthPx(text);
  }
  return text;
}
