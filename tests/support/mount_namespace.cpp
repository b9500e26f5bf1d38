#include "support/mount_namespace.h"

#include <QDir>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

namespace {

// Written once by enterOwnMountNamespace, while the program has one thread,
// and only read after. The namespace is held open, so its number is never
// given to another while the program runs (were every thread to leave it).
ino_t gOwnNamespace = 0;
QString gNotEntered = QStringLiteral("this program's main did not enter a mount namespace of its own");

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// The mount namespace of the calling thread (0 where it cannot be told).
ino_t threadNamespace() {
  struct stat st{};
  return ::stat("/proc/thread-self/ns/mnt", &st) == 0 ? st.st_ino : 0;
}

}  // namespace

QString enterOwnMountNamespace() {
  // A thread started before would stay in the system's namespace.
  const qsizetype threads = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
  if (threads != 1) {
    gNotEntered = QStringLiteral("the program had %1 threads when it was to enter a mount namespace of its own").arg(threads);
    return gNotEntered;
  }
  if (::unshare(CLONE_NEWNS) != 0) {
    gNotEntered = QStringLiteral("cannot enter a mount namespace of its own (%1): it needs root's rights").arg(errnoText());
    return gNotEntered;
  }
  // Without this a mount could still reach the system's namespace through
  // shared propagation: then the namespace is no use and no one mounts.
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    gNotEntered = QStringLiteral("cannot make the mounts of its own mount namespace private: ") + errnoText();
    return gNotEntered;
  }
  const int held = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
  struct stat st{};
  if (held >= 0 && ::fstat(held, &st) == 0) gOwnNamespace = st.st_ino;
  if (gOwnNamespace == 0) {
    gNotEntered = QStringLiteral("cannot tell its mount namespace (/proc/thread-self/ns/mnt): ") + errnoText();
    return gNotEntered;
  }
  gNotEntered.clear();
  return {};
}

QString mountNamespaceProblem() {
  if (gOwnNamespace == 0) return gNotEntered;
  if (threadNamespace() != gOwnNamespace)
    return QStringLiteral("this thread has left the program's mount namespace for one of its own, which the "
                          "program's other threads do not see");
  return {};
}

void keepMountsPrivate() {
  if (mountNamespaceProblem().isEmpty()) return;
  if (::unshare(CLONE_NEWNS) == 0) (void)::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
}
