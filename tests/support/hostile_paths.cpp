/*
 * Builds the list of four paths first, then makes the file system entry behind each one from its
 * place in that list.
 */
#include "support/hostile_paths.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::vector<HostilePath> makeHostilePaths(const QString& dir, const QString& prefix, const QString& suffix,
                                          qint64 limit) {
  const auto name = [&](const char* kind) { return QDir(dir).filePath(prefix + QLatin1String(kind) + suffix); };
  // The calls below pick entries by index, so this order must match them. The second is named
  // "zero", as its kind holds slashes.
  std::vector<HostilePath> out{{QStringLiteral("pipe"), name("pipe")},
                               {QStringLiteral("/dev/zero"), name("zero")},
                               {QStringLiteral("folder"), name("folder")},
                               {QStringLiteral("oversized"), name("oversized")}};
  ::mkfifo(QFile::encodeName(out[0].path).constData(), 0600);
  ::symlink("/dev/zero", QFile::encodeName(out[1].path).constData());
  QDir().mkpath(out[2].path);
  const int fd = ::open(QFile::encodeName(out[3].path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // Growing the empty file writes no data: a limit of 1000 gives 1001 bytes, all a hole.
  if (fd >= 0) {
    (void)::ftruncate(fd, limit + 1);
    ::close(fd);
  }
  return out;
}
