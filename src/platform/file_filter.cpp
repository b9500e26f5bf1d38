/*
 * Turns bar-separated description and pattern pairs into one Qt filter string.
 */
#include "platform/file_filter.h"

#include <QStringList>

namespace plat {

QString toQtFilter(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList out;
  // An empty filter splits into one piece, so the loop never runs.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    const QString& text = parts[i];
    const QString pattern = QLatin1Char('(') + parts[i + 1] + QLatin1Char(')');
    // Trimming serves the test only; kept text retains its spaces.
    out.push_back(text.trimmed().endsWith(pattern) ? text : text + QLatin1Char(' ') + pattern);
  }
  return out.join(QStringLiteral(";;"));
}

}  // namespace plat
