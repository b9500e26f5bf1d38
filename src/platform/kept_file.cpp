#include "platform/kept_file.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_sync.h"

namespace plat {

QByteArray keptFileName(const QByteArray& path, int n) {
  const QByteArray mark = "-earlier" + QByteArray::number(n);
  const qsizetype slash = path.lastIndexOf('/');
  if (path.endsWith(".txt") && path.size() - 4 > slash + 1) return path.chopped(4) + mark + ".txt";
  return path + mark;
}

namespace {

// Renames without taking a name that is there: renameat2's own promise where
// the file system gives it, else a look just before (nothing else makes
// files of these names).
int renameToFree(const QByteArray& from, const QByteArray& to) {
  if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  struct stat st {};
  if (::lstat(to.constData(), &st) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

}  // namespace

int keepFileBeside(const QByteArray& path, QByteArray& kept, int from, int* number) {
  kept.clear();
  {
    // A file the program may only write is synced through a descriptor
    // for writing.
    int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno;
    errno = 0;
    const bool synced = SyncTarget::ofDescriptor(fd).sync();
    const int error = errno;
    ::close(fd);
    if (!synced) return errorNumber(error);
  }
  // A folder that holds thousands of kept names is past any use: the last
  // try's failure says so.
  constexpr int kMostNames = 100000;
  int error = EEXIST;
  QByteArray name;
  int n = from < 1 ? 1 : from;
  for (; n <= kMostNames && error == EEXIST; ++n) {
    name = keptFileName(path, n);
    error = renameToFree(path, name);
  }
  if (error != 0) return error;
  kept = name;
  if (number) *number = n - 1;
  errno = 0;
  if (!SyncTarget::ofFolderOf(QFile::decodeName(path)).sync()) return errorNumber(errno);
  return 0;
}

}  // namespace plat
