#include "support/network_namespace.h"

#include <QDir>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Written once by enterOwnNetworkNamespace, while the program has one
// thread, and only read after. The namespace lives as long as the program
// (every thread is in it), so its number is never given to another meanwhile.
ino_t gOwnNamespace = 0;
QString gNotEntered = QStringLiteral("this program's main did not enter a network namespace of its own");

// The network namespace of the calling thread (0 where it cannot be told).
ino_t threadNamespace() {
  struct stat st{};
  return ::stat("/proc/thread-self/ns/net", &st) == 0 ? st.st_ino : 0;
}

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Brings the namespace's loopback up (a new namespace has it down): empty
// when done, else why not.
QString loopbackUp() {
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return QStringLiteral("cannot make a socket to bring its loopback up: ") + errnoText();
  ifreq r{};
  std::strncpy(r.ifr_name, "lo", IFNAMSIZ - 1);
  QString why;
  if (::ioctl(s, SIOCGIFFLAGS, &r) != 0) {
    why = QStringLiteral("cannot read its loopback's flags: ") + errnoText();
  } else {
    r.ifr_flags = static_cast<short>(r.ifr_flags | IFF_UP | IFF_RUNNING);
    if (::ioctl(s, SIOCSIFFLAGS, &r) != 0) why = QStringLiteral("cannot bring its loopback up: ") + errnoText();
  }
  ::close(s);
  return why;
}

// Enters the namespace with its loopback up: empty when done, else why not
// (the calling thread is then in the namespace it was in).
QString enterNamespace() {
  // A thread started before would stay in the system's namespace.
  const qsizetype threads = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
  if (threads != 1)
    return QStringLiteral("the program had %1 threads when it was to enter a network namespace of its own").arg(threads);
  // Kept to go back to, should the new namespace's loopback stay down.
  const int before = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (before < 0) return QStringLiteral("cannot tell its network namespace (/proc/thread-self/ns/net): ") + errnoText();
  QString why;
  if (::unshare(CLONE_NEWNET) != 0) {
    why = QStringLiteral("cannot enter a network namespace of its own (%1): it needs root's rights").arg(errnoText());
  } else {
    why = loopbackUp();
    if (!why.isEmpty() && ::setns(before, CLONE_NEWNET) != 0)
      why += QStringLiteral("; nor could it go back to the namespace it was in: ") + errnoText();
  }
  ::close(before);
  return why;
}

}  // namespace

QString enterOwnNetworkNamespace() {
  gNotEntered = enterNamespace();
  if (gNotEntered.isEmpty()) gOwnNamespace = threadNamespace();
  return gNotEntered;
}

QString networkNamespaceProblem() {
  if (gOwnNamespace == 0) return gNotEntered;
  if (threadNamespace() != gOwnNamespace) return QStringLiteral("this thread is not in the program's network namespace");
  return {};
}
