/*
 * Mounts a size-limited tmpfs over a temporary folder and lets a test run it out of space, detach
 * it and put a filled one back. The constructor, takeAway and putBack keep mounted_ in step with
 * the mount: fill and takeAway need it set, putBack needs it clear. fill and release share only
 * the filler file's name.
 */
#include "support/small_filesystem.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include "support/fixture_files.h"
#include "support/mount_namespace.h"

namespace {

QString filler(const QTemporaryDir& dir) { return dir.filePath(QStringLiteral(".filler")); }

}  // namespace

SmallFilesystem::SmallFilesystem(qint64 bytes) : bytes_(bytes) {
  if (!mountPoint_.isValid()) {
    whyNot_ = QStringLiteral("no temporary folder for the mount point");
    return;
  }
  // Mounted in the test program's own mount namespace, seen by all its
  // threads and kept out of the system's view (keepMountsPrivate says where
  // else it goes in a program that has none); taken away again at the end.
  keepMountsPrivate();
  if (!mount(path())) {
    whyNot_ = QStringLiteral("cannot mount a small tmpfs here (%1): the test needs root's rights to mount")
                  .arg(QString::fromLocal8Bit(std::strerror(errno)));
    return;
  }
  mounted_ = true;
}

bool SmallFilesystem::mount(const QString& at) {
  // The kernel rounds the size up to whole pages: 10000 bytes become 12288 with 4 KiB pages.
  const QByteArray options = "size=" + QByteArray::number(bytes_) + ",mode=0777";
  return ::mount("tmpfs", QFile::encodeName(at).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0;
}

bool SmallFilesystem::takeAway() {
  if (!mounted_ || ::umount2(QFile::encodeName(path()).constData(), MNT_DETACH) != 0) return false;
  mounted_ = false;
  return true;
}

bool SmallFilesystem::putBack(const std::map<QString, QByteArray>& files) {
  if (mounted_ || !mountPoint_.isValid()) return false;
  QTemporaryDir aside;
  if (!aside.isValid() || !mount(aside.path())) return false;
  bool filled = true;
  for (const auto& [name, bytes] : files) filled = filled && writeFixture(QDir(aside.path()).filePath(name), bytes);
  // Moved only once every file is written, so path() never shows part of them; aside is then a
  // plain empty folder again.
  if (!filled || ::mount(QFile::encodeName(aside.path()).constData(), QFile::encodeName(path()).constData(), nullptr, MS_MOVE,
                         nullptr) != 0) {
    ::umount2(QFile::encodeName(aside.path()).constData(), MNT_DETACH);
    return false;
  }
  mounted_ = true;
  return true;
}

SmallFilesystem::~SmallFilesystem() {
  // Runs before mountPoint_ is destroyed, so the folder's removal does not reach into the mount.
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
  // Cutting the filler's tail frees the room asked for: 65536 bytes written with leave 8192 shrink
  // to 57344. A leave beyond the written size empties the filler.
  const bool ok = errno == ENOSPC && ::ftruncate(fd, size > leave ? size - leave : 0) == 0;
  ::close(fd);
  return ok;
}

void SmallFilesystem::release() { QFile::remove(filler(mountPoint_)); }
