#include "support/small_filesystem.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include "support/mount_namespace.h"

namespace {

QString filler(const QTemporaryDir& dir) { return dir.filePath(QStringLiteral(".filler")); }

}  // namespace

SmallFilesystem::SmallFilesystem(qint64 bytes) {
  if (!mountPoint_.isValid()) {
    whyNot_ = QStringLiteral("no temporary folder for the mount point");
    return;
  }
  // Mounted in the test program's own mount namespace, seen by all its
  // threads and kept out of the system's view (keepMountsPrivate says where
  // else it goes in a program that has none); taken away again at the end.
  keepMountsPrivate();
  const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0777";
  if (::mount("tmpfs", QFile::encodeName(path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0) {
    whyNot_ = QStringLiteral("cannot mount a small tmpfs here (%1): the test needs root's rights to mount")
                  .arg(QString::fromLocal8Bit(std::strerror(errno)));
    return;
  }
  mounted_ = true;
}

SmallFilesystem::~SmallFilesystem() {
  if (mounted_) ::umount2(QFile::encodeName(path()).constData(), MNT_DETACH);
}

bool SmallFilesystem::fill(qint64 leave) {
  if (!mounted_) return false;
  const int fd = ::open(QFile::encodeName(filler(mountPoint_)).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  static const QByteArray chunk(4096, 'f');
  qint64 size = 0;
  for (;;) {
    const ssize_t n = ::write(fd, chunk.constData(), static_cast<size_t>(chunk.size()));
    if (n <= 0) break;
    size += n;
  }
  const bool ok = errno == ENOSPC && ::ftruncate(fd, size > leave ? size - leave : 0) == 0;
  ::close(fd);
  return ok;
}

void SmallFilesystem::release() { QFile::remove(filler(mountPoint_)); }
