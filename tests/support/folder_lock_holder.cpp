#include "support/folder_lock_holder.h"

#include <QFile>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The child: only async-signal-safe calls between fork and its end. Writes
// one byte, 1 when it holds the lock (and the ending mark, when asked),
// then waits for its end when it does.
[[noreturn]] void holdInChild(const char* path, int report, bool keep, bool ending) {
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct flock mark {};
  mark.l_type = F_RDLCK;
  mark.l_whence = SEEK_SET;
  mark.l_start = 0;
  mark.l_len = 1;
  const char held =
      fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && (!ending || ::fcntl(fd, F_OFD_SETLK, &mark) == 0) ? 1 : 0;
  (void)!::write(report, &held, 1);
  if (held && keep)
    for (;;) ::pause();
  ::_exit(held ? 0 : 1);
}

pid_t startChild(const QString& folder, bool keep, bool ending, bool& held) {
  const QByteArray path = QFile::encodeName(folder);
  int fds[2];
  held = false;
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    holdInChild(path.constData(), fds[1], keep, ending);
  }
  ::close(fds[1]);
  char answer = 0;
  ssize_t n = 0;
  do n = ::read(fds[0], &answer, 1);
  while (n < 0 && errno == EINTR);
  ::close(fds[0]);
  held = n == 1 && answer == 1;
  return pid;
}

}  // namespace

FolderLockHolder::FolderLockHolder(const QString& folder, bool ending) { pid_ = startChild(folder, true, ending, holding_); }

FolderLockHolder::~FolderLockHolder() { kill(); }

void FolderLockHolder::kill() {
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
  const pid_t pid = startChild(folder, false, false, held);
  int status = 0;
  if (pid > 0)
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  return held;
}
