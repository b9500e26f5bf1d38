/*
 * Maps cycle numbers to RAW paths and back through the fixed twelve-character tail.
 */
#include "core/cycle_paths.h"

#include <QStringView>

#include "core/format.h"
#include "platform/number_text.h"

namespace {

const QString kTxt = QStringLiteral(".txt");

}  // namespace

QString rawPathOfCycle(const QString& path, int32_t n) {
  return path.left(path.size() - 12) + PadLZr(QString::number(n), 8) + kTxt;
}

std::optional<int32_t> cycleOfRawPath(const QString& path) {
  if (path.size() < 12 || !path.endsWith(kTxt)) return std::nullopt;
  const QStringView digits = QStringView(path).chopped(4).right(8);
  // Checking each character refuses signs and spaces; eight digits, at most 99999999, fit int32_t.
  for (QChar c : digits)
    if (c < u'0' || c > u'9') return std::nullopt;
  return plat::parseInt(digits);
}
