#include "service/access_code.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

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

// The file's bytes when it is a regular file of a few bytes; opening never
// blocks on a pipe or a device.
bool readSmallFile(const QString& path, QByteArray& bytes) {
  constexpr int kLimit = 64;
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kLimit;
  if (ok) {
    char buf[kLimit + 1];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ok = n >= 0 && n <= kLimit;
    if (ok) bytes = QByteArray(buf, static_cast<qsizetype>(n));
  }
  ::close(fd);
  return ok;
}

}  // namespace

void loadServiceCode(const QString& folder) {
  code = kDefaultCode;
  QByteArray bytes;
  QString fromFile;
  if (readSmallFile(folder + QLatin1Char('/') + QLatin1String(kServiceCodeFile), bytes) && fourDigits(bytes, fromFile)) code = fromFile;
}

const QString& serviceCode() { return code; }
