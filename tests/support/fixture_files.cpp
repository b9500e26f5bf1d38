/*
 * Writes bytes to a file with plain POSIX calls and reports a failure as text, where an empty
 * string means success. writeWhole() does the work, systemError() words its errors, and
 * writeFixture() turns the outcome into a GoogleTest result.
 */
#include "support/fixture_files.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

QString systemError(int err) {
  QString text = QString::fromLocal8Bit(std::strerror(err));
  if (err == ENOSPC || err == EDQUOT) text += QStringLiteral(" (the disk is full)");
  return text;
}

QString writeWhole(const QString& path, const QByteArray& bytes, FixtureWrite mode) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == FixtureWrite::Append ? O_APPEND : O_TRUNC);
  const int fd = ::open(QFile::encodeName(path).constData(), flags, 0644);
  if (fd < 0) {
    // Saved first, since the calls that build the message may change errno.
    const int err = errno;
    return QStringLiteral("cannot open %1 for writing: %2").arg(path, systemError(err));
  }
  qsizetype done = 0;
  while (done < bytes.size()) {
    // A write may take fewer bytes than asked: if 60 of 100 go, the next asks for 40 from offset
    // 60.
    const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A short write is followed by one more, which gives the reason.
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      return QStringLiteral("cannot write %1: %2; %3 of %4 bytes written")
          .arg(path, systemError(err))
          .arg(done)
          .arg(bytes.size());
    }
    done += n;
  }
  // Some file systems report a failed write only at close.
  if (::close(fd) != 0) {
    const int err = errno;
    return QStringLiteral("cannot close %1: %2").arg(path, systemError(err));
  }
  return {};
}

::testing::AssertionResult writeFixture(const QString& path, const QByteArray& bytes, FixtureWrite mode) {
  const QString why = writeWhole(path, bytes, mode);
  if (why.isEmpty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the test's file could not be written: " << why.toStdString();
}
