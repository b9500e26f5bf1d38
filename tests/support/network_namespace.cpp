#include "support/network_namespace.h"

#include <QDir>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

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

}  // namespace

QString enterOwnNetworkNamespace() {
  // A thread started before would stay in the system's namespace.
  const qsizetype threads = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
  if (threads != 1)
    return QStringLiteral("the program had %1 threads when it was to enter a network namespace of its own").arg(threads);
  // Kept to go back to, should the new namespace's loopback stay down.
  const int system = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (system < 0) return QStringLiteral("cannot tell its network namespace (/proc/thread-self/ns/net): ") + errnoText();
  QString why;
  if (::unshare(CLONE_NEWNET) != 0) {
    why = QStringLiteral("cannot enter a network namespace of its own (%1): it needs root's rights").arg(errnoText());
  } else {
    why = loopbackUp();
    if (!why.isEmpty() && ::setns(system, CLONE_NEWNET) != 0)
      why += QStringLiteral("; nor could it go back to the system's namespace: ") + errnoText();
  }
  ::close(system);
  return why;
}
