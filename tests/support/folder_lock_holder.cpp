#include "support/folder_lock_holder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Stands = FolderLockHolder::Stands;

// What the child reports: whether it holds the lock, and the process that
// keeps the folder open for it once it has ended (EndedNotGone).
struct Report {
  char held = 0;
  pid_t keeper = -1;
};

// The child: only async-signal-safe calls between fork and its end. Reports
// whether it holds the lock (and the ending mark, when asked), then waits
// for its end when it does; EndedNotGone: ends at once, its own child
// keeping the folder, and with it the lock, open.
[[noreturn]] void holdInChild(const char* path, int report, bool keep, Stands stands) {
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct flock mark {};
  mark.l_type = F_RDLCK;
  mark.l_whence = SEEK_SET;
  mark.l_start = 0;
  mark.l_len = 1;
  Report r;
  r.held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                   (stands != Stands::Ending || ::fcntl(fd, F_OFD_SETLK, &mark) == 0)
               ? 1
               : 0;
  if (r.held && keep && stands == Stands::EndedNotGone) {
    r.keeper = ::fork();
    if (r.keeper == 0)
      for (;;) ::pause();
    (void)!::write(report, &r, sizeof r);
    ::_exit(0);
  }
  (void)!::write(report, &r, sizeof r);
  if (r.held && keep)
    for (;;) ::pause();
  ::_exit(r.held ? 0 : 1);
}

pid_t startChild(const QString& folder, bool keep, Stands stands, bool& held, pid_t* keeper = nullptr) {
  const QByteArray path = QFile::encodeName(folder);
  int fds[2];
  held = false;
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    holdInChild(path.constData(), fds[1], keep, stands);
  }
  ::close(fds[1]);
  Report r;
  ssize_t n = 0;
  do n = ::read(fds[0], &r, sizeof r);
  while (n < 0 && errno == EINTR);
  ::close(fds[0]);
  held = n == static_cast<ssize_t>(sizeof r) && r.held == 1;
  if (keeper) *keeper = n == static_cast<ssize_t>(sizeof r) ? r.keeper : -1;
  return pid;
}

// Process `pid` (not a child of this one) has let go of its files: it is
// gone or a zombie.
bool filesClosed(pid_t pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return true;
  const QByteArray s = stat.readAll();
  const qsizetype name = s.lastIndexOf(')');
  return name < 0 || name + 2 >= s.size() || s[name + 2] == 'Z' || s[name + 2] == 'X';
}

}  // namespace

FolderLockHolder::FolderLockHolder(const QString& folder, Stands stands) {
  pid_ = startChild(folder, true, stands, holding_, &keeper_);
  if (stands == Stands::EndedNotGone) {
    // The child has ended: once it is a zombie, it is as a killed program
    // whose call has not returned.
    QElapsedTimer waited;
    waited.start();
    while (!filesClosed(pid_) && waited.elapsed() < 10000) QThread::msleep(1);
    holding_ = holding_ && keeper_ > 0 && filesClosed(pid_);
  }
}

FolderLockHolder::~FolderLockHolder() { kill(); }

void FolderLockHolder::kill() {
  if (keeper_ > 0) {
    // Not this process's child: gone once its files are closed.
    ::kill(keeper_, SIGKILL);
    QElapsedTimer waited;
    waited.start();
    while (!filesClosed(keeper_) && waited.elapsed() < 10000) QThread::msleep(1);
    keeper_ = -1;
  }
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  holding_ = false;
}

bool folderLockFree(const QString& folder) {
  bool held = false;
  const pid_t pid = startChild(folder, false, Stands::Running, held);
  int status = 0;
  if (pid > 0)
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  return held;
}
