#include "service/access_code.h"

#include "platform/text_file.h"

namespace {

const QString kDefaultCode = QStringLiteral("8270");
QString code = kDefaultCode;

// Four ASCII digits, optionally followed by one line end.
bool fourDigits(const QByteArray& bytes, QString& out) {
  QByteArray line = bytes;
  if (line.endsWith("\r\n")) line.chop(2);
  else if (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
  if (line.size() != 4) return false;
  for (char c : line)
    if (c < '0' || c > '9') return false;
  out = QString::fromLatin1(line);
  return true;
}

}  // namespace

void loadServiceCode(const QString& folder) {
  code = kDefaultCode;
  QByteArray bytes;
  QString fromFile;
  // A regular file of a few bytes only, opened without blocking.
  constexpr qint64 kLimit = 64;
  if (plat::readWholeFile(folder + QLatin1Char('/') + QLatin1String(kServiceCodeFile), kLimit, bytes) == plat::FileRead::Ok &&
      fourDigits(bytes, fromFile))
    code = fromFile;
}

const QString& serviceCode() { return code; }
