#include "platform/folder_lock.h"

#include <QFile>
#include <QHash>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace plat {

namespace {

// The descriptors stay open to the end: closing one would drop its locks.
QHash<QString, int>& held() {
  static QHash<QString, int> folders;
  return folders;
}

int gLockError = 0;

// The ending mark's range: the folder's first byte.
struct flock endingRange(short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 1;
  return range;
}

// Another process holds the ending mark on the folder open as `fd`: a read
// lock on the range (where a share emulates flock by a write lock over the
// whole file, that one is no mark).
bool endingMarked(int fd) {
  struct flock range = endingRange(F_WRLCK);  // anything another holds there conflicts with a write lock
  return ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type == F_RDLCK;
}

}  // namespace

FolderLock lockFolderForLife(const QString& folder) {
  if (held().contains(folder)) return FolderLock::Taken;
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FolderLock::NotPossible;
  int r = 0;
  if (gLockError != 0) {
    r = -1;
    errno = gLockError;
  } else {
    do r = ::flock(fd, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
  }
  if (r == 0) {
    held().insert(folder, fd);
    return FolderLock::Taken;
  }
  const int error = errno;
  const FolderLock result = error != EWOULDBLOCK ? FolderLock::NotPossible
                            : endingMarked(fd)   ? FolderLock::EndingElsewhere
                                                 : FolderLock::HeldElsewhere;
  ::close(fd);
  return result;
}

bool markFolderEnding(const QString& folder) {
  const auto at = held().constFind(folder);
  if (at == held().constEnd()) return false;
  struct flock range = endingRange(F_RDLCK);  // a read lock: the folder is open read only
  int r = 0;
  do r = ::fcntl(*at, F_OFD_SETLK, &range);
  while (r != 0 && errno == EINTR);
  return r == 0;
}

void setFolderLocksFail(int error) { gLockError = error; }

}  // namespace plat
