#include "platform/folder_lock.h"

#include <QFile>
#include <QHash>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace plat {

FolderLock lockFolderForLife(const QString& folder) {
  // The descriptors stay open to the end: closing one would drop its lock.
  static QHash<QString, int> held;
  if (held.contains(folder)) return FolderLock::Taken;
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FolderLock::NotPossible;
  int r = 0;
  do r = ::flock(fd, LOCK_EX | LOCK_NB);
  while (r != 0 && errno == EINTR);
  if (r == 0) {
    held.insert(folder, fd);
    return FolderLock::Taken;
  }
  const int error = errno;
  ::close(fd);
  return error == EWOULDBLOCK ? FolderLock::HeldElsewhere : FolderLock::NotPossible;
}

}  // namespace plat
