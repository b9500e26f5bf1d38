#pragma once
// Numbers <-> text with '.' as the only decimal separator, whatever the locale.
// A text that does not convert is a result the caller checks, never a throw.
#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

namespace plat {

// Decimal number with optional sign, fraction and exponent ("-1.5", "1e3",
// ".5", "+.5"); blanks around it are allowed. A magnitude too small for a
// double reads as zero with its sign ("-1e-400" is -0.0). Refuses "1,5", "",
// "-", ".", "nan", "inf" and magnitudes beyond the double range ("1e999").
std::optional<double> parseDouble(QStringView text);

// Whole number in decimal with an optional sign, blanks around it allowed,
// within the 32-bit range.
std::optional<int32_t> parseInt(QStringView text);

QString intToStr(int64_t v);

}  // namespace plat
