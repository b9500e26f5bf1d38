#include "platform/text_metrics.h"

#include <QFont>
#include <QFontMetrics>
#include <utility>

namespace plat {

namespace {

std::function<int(const QString&)>& customMeasure() {
  static std::function<int(const QString&)> m;
  return m;
}

// The main window's font: 11 pixels high, "Tahoma" (the form registers it
// from the fonts-wine package) or, where that is missing, the system's
// sans-serif face.
const QFontMetrics& windowFontMetrics() {
  static const QFontMetrics metrics = [] {
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return QFontMetrics(font);
  }();
  return metrics;
}

}  // namespace

int textWidthPx(const QString& text) {
  if (const auto& m = customMeasure()) return m(text);
  return windowFontMetrics().horizontalAdvance(text);
}

void setTextWidthMeasure(std::function<int(const QString&)> measure) { customMeasure() = std::move(measure); }

}  // namespace plat
