#include "support/synced_only_disk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

#include "support/child_program.h"
#include "support/fixture_files.h"
#include "support/mount_namespace.h"

namespace {

// The reason of the call that just failed: read before any other call can
// change errno.
QString errnoText() { return systemError(errno); }

// A file descriptor closed when it goes.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// Puts the image on a free loop device that detaches itself once its last
// user (the mount) lets go of it. The device stays open in `device` until the
// caller has mounted it: closing it before would detach it at once.
bool attachLoop(const QString& image, int& device, QString& name, QString& why) {
  const Fd backing(::open(QFile::encodeName(image).constData(), O_RDWR | O_CLOEXEC));
  if (backing.fd < 0) {
    why = QStringLiteral("cannot open the disk image: ") + errnoText();
    return false;
  }
  const Fd control(::open("/dev/loop-control", O_RDWR | O_CLOEXEC));
  if (control.fd < 0) {
    why = QStringLiteral("no loop devices here (/dev/loop-control: %1): the test needs root's rights").arg(errnoText());
    return false;
  }
  // Another test can take the free device between asking and attaching.
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int n = ::ioctl(control.fd, LOOP_CTL_GET_FREE);
    if (n < 0) {
      why = QStringLiteral("no free loop device: ") + errnoText();
      return false;
    }
    name = QStringLiteral("/dev/loop%1").arg(n);
    const int fd = ::open(QFile::encodeName(name).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      why = QStringLiteral("cannot open %1: %2").arg(name, errnoText());
      return false;
    }
    loop_config config{};
    config.fd = static_cast<uint32_t>(backing.fd);
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
    if (::ioctl(fd, LOOP_CONFIGURE, &config) == 0) {
      device = fd;
      return true;
    }
    const int err = errno;
    ::close(fd);
    if (err != EBUSY) {
      why = QStringLiteral("cannot attach the image to %1: %2").arg(name, systemError(err));
      return false;
    }
  }
  why = QStringLiteral("every free loop device was taken meanwhile");
  return false;
}

// Mounts the image at folder (made if missing); options as mount(2) takes them.
bool mountImage(const QString& image, const QString& folder, unsigned long flags, QString& why) {
  if (!QDir().mkpath(folder)) {
    why = QStringLiteral("cannot make the mount point ") + folder;
    return false;
  }
  int device = -1;
  QString name;
  if (!attachLoop(image, device, name, why)) return false;
  const Fd held(device);
  if (::mount(QFile::encodeName(name).constData(), QFile::encodeName(folder).constData(), "ext4",
              flags | MS_NOSUID | MS_NODEV, nullptr) != 0) {
    why = QStringLiteral("cannot mount %1: %2").arg(name, errnoText());
    return false;
  }
  return true;
}

// Copies the image as it is now; runs of zeros stay holes, so the copy of a
// mostly empty disk is quick.
bool copyImage(const QString& from, const QString& to, QString& why) {
  const Fd in(::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC));
  if (in.fd < 0) {
    why = QStringLiteral("cannot open the disk image: ") + errnoText();
    return false;
  }
  const Fd out(::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (out.fd < 0) {
    why = QStringLiteral("cannot make the copy of the disk image: ") + errnoText();
    return false;
  }
  std::vector<char> chunk(1 << 16);
  const std::vector<char> zeros(chunk.size(), 0);
  off_t at = 0;
  for (;;) {
    const ssize_t n = ::pread(in.fd, chunk.data(), chunk.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = QStringLiteral("cannot read the disk image: ") + errnoText();
      return false;
    }
    if (n == 0) break;
    // A write that takes only part of the chunk (a disk filling up) is
    // followed by one for the rest, which fails with the reason.
    const bool data = std::memcmp(chunk.data(), zeros.data(), static_cast<size_t>(n)) != 0;
    for (ssize_t done = 0; data && done < n;) {
      const ssize_t w = ::pwrite(out.fd, chunk.data() + done, static_cast<size_t>(n - done), at + done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        why = QStringLiteral("cannot write the copy of the disk image: ") + errnoText();
        return false;
      }
      if (w == 0) {
        why = QStringLiteral("cannot write the copy of the disk image: it takes no more bytes");
        return false;
      }
      done += w;
    }
    at += n;
  }
  if (::ftruncate(out.fd, at) != 0) {
    why = QStringLiteral("cannot size the copy of the disk image: ") + errnoText();
    return false;
  }
  return true;
}

}  // namespace

SyncedOnlyDisk::SyncedOnlyDisk(const QString& imageFolder, Journal journal, qint64 bytes) {
  if (!work_.isValid()) {
    fail(QStringLiteral("no temporary folder: ") + work_.errorString());
    return;
  }
  const QString mkfs = [] {
    const QString found = QStandardPaths::findExecutable(QStringLiteral("mkfs.ext4"));
    return found.isEmpty()
               ? QStandardPaths::findExecutable(QStringLiteral("mkfs.ext4"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")})
               : found;
  }();
  if (mkfs.isEmpty()) {
    fail(QStringLiteral("mkfs.ext4 is not installed (package e2fsprogs)"));
    return;
  }
  // Mounted in the test program's own mount namespace, as SmallFilesystem
  // does.
  keepMountsPrivate();

  image_ = (imageFolder.isEmpty() ? work_.path() : imageFolder) + QStringLiteral("/disk.img");
  {
    const Fd f(::open(QFile::encodeName(image_).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (f.fd < 0 || ::ftruncate(f.fd, bytes) != 0) {
      fail(QStringLiteral("cannot make the disk image: ") + errnoText());
      return;
    }
  }
  // Every table made now (no zeroing left to a thread of the file system),
  // 4 KiB blocks, and errors that leave the file system as it is.
  QStringList args{QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-b"), QStringLiteral("4096"),
                   QStringLiteral("-e"), QStringLiteral("continue"), QStringLiteral("-E"),
                   QStringLiteral("nodiscard,lazy_itable_init=0,lazy_journal_init=0")};
  if (journal == Journal::Without) args << QStringLiteral("-O") << QStringLiteral("^has_journal");
  args << image_;
  const QString failed = runToEnd(mkfs, args);
  if (!failed.isEmpty()) {
    fail(QStringLiteral("mkfs.ext4 failed: ") + failed);
    return;
  }
  if (!mountImage(image_, path(), 0, whyNot_)) return;
  diskMounted_ = true;
}

SyncedOnlyDisk::~SyncedOnlyDisk() {
  // Detached at once, so the folder's removal never reaches into a mount;
  // the loop devices go when the last file open on them closes.
  if (cutMounted_) ::umount2(QFile::encodeName(cutPath()).constData(), MNT_DETACH);
  if (diskMounted_) ::umount2(QFile::encodeName(path()).constData(), MNT_DETACH);
  if (!image_.isEmpty()) QFile::remove(image_);
}

bool SyncedOnlyDisk::fail(const QString& why) {
  whyNot_ = why;
  return false;
}

bool SyncedOnlyDisk::trimFreeSpace() {
  const int fd = ::open(QFile::encodeName(path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(QStringLiteral("cannot open the disk to trim it: ") + errnoText());
  fstrim_range range{};
  range.len = ~0ull;
  const bool ok = ::ioctl(fd, FITRIM, &range) == 0;
  const int error = errno;
  ::close(fd);
  if (!ok) return fail(QStringLiteral("the disk cannot be trimmed: ") + systemError(error));
  return true;
}

bool SyncedOnlyDisk::cutPower() {
  if (!diskMounted_) return false;
  if (cutMounted_) {
    if (::umount2(QFile::encodeName(cutPath()).constData(), MNT_DETACH) != 0)
      return fail(QStringLiteral("cannot unmount the previous cut: ") + errnoText());
    cutMounted_ = false;
  }
  // A new copy each time: the previous cut's loop device may still be
  // letting go of its own, which is only unlinked.
  if (!cutImage_.isEmpty()) QFile::remove(cutImage_);
  cutImage_ = work_.filePath(QStringLiteral("cut%1.img").arg(++cuts_));
  if (!copyImage(image_, cutImage_, whyNot_)) return false;
  // Read-only, but on a writable device: the journal is replayed first.
  if (!mountImage(cutImage_, cutPath(), MS_RDONLY, whyNot_)) return false;
  cutMounted_ = true;
  return true;
}

QString SyncedOnlyDisk::afterCut(const QString& pathOnDisk) const {
  if (!pathOnDisk.startsWith(path() + u'/')) return QString();
  return cutPath() + pathOnDisk.mid(path().size());
}

bool SyncedOnlyDisk::cutPowerAndRestart() {
  if (!diskMounted_) return false;
  // Beside the image it copies: a test that keeps the image on a small file
  // system of its own keeps the restarted disk's there too.
  const QString restarted = QFileInfo(image_).absolutePath() + QStringLiteral("/restart%1.img").arg(++cuts_);
  if (!copyImage(image_, restarted, whyNot_)) return false;
  if (::umount2(QFile::encodeName(path()).constData(), MNT_DETACH) != 0)
    return fail(QStringLiteral("cannot unmount the disk: ") + errnoText());
  diskMounted_ = false;
  QFile::remove(image_);
  image_ = restarted;
  if (!mountImage(image_, path(), 0, whyNot_)) return false;
  diskMounted_ = true;
  return true;
}
