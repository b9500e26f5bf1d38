#pragma once
// Conversion of an editor field: the number the text holds, or the caller's
// default when it does not convert (empty, "-", ".", "1.2.3", letters). The
// default is chosen to fail the field's range test.
#include <QString>
#include <cstdint>

#include "platform/number_text.h"

inline double fieldDouble(const QString& text, double dflt) {
  const auto v = plat::parseDouble(text);
  return v ? *v : dflt;
}

inline int32_t fieldInt(const QString& text, int32_t dflt) {
  const auto v = plat::parseInt(text);
  return v ? *v : dflt;
}

// Start value of a number field of the task and program editor.
inline constexpr double kNoNumber = -1e15;
