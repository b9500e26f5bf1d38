// What is here: one program per folder: lockFolderForLife takes an exclusive
// flock on the folder itself (opened read only, so nothing is written into
// it) for the rest of the process's life; the system drops it with the
// process, however it ends (SIGKILL too), so no stale lock is left. Another
// process's lock (EWOULDBLOCK) is told apart from a file system that takes
// none (ENOLCK, EOPNOTSUPP, ENOSYS, some network shares: the caller goes on
// unguarded). markFolderEnding: a process whose end has begun marks the
// folder it holds with a second lock the system drops with it, a read lock of
// the open descriptor (F_OFD_SETLK, not a process's fcntl lock, which any
// close of the folder by that process would drop) on the folder's first byte,
// so another process's lock is told as EndingElsewhere; so is a lock whose
// holder (the process /proc/locks names for it) is a zombie: a program killed
// (SIGKILL) while a thread of it waits in a call on storage that does not
// answer marked nothing, and the system keeps it, with its files and locks,
// until that call returns. For EndingElsewhere it names the holder's threads
// that wait inside a call on storage (in the system's uninterruptible wait,
// or a user-space file system's wait for its answer), what keeps it. For
// tests: the lock's call failing with a chosen error (setFolderLocksFail).
#include "platform/folder_lock.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QList>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

// A small file of the system's (/proc), read whole; empty when it cannot be.
QByteArray procFile(const QByteArray& path) {
  QByteArray bytes;
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(chunk, n);
  }
  ::close(fd);
  return bytes;
}

// The process that took the flock held on the folder open as `fd`, from the
// system's table of locks (lines "1: FLOCK  ADVISORY  WRITE 1234
// fe:00:5678 0 EOF": the holder, then the device's major and minor numbers
// in hex and the inode); 0 when none is found (or its process is not seen
// from here).
pid_t flockHolder(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return 0;
  const QByteArray file = QByteArray::number(major(st.st_dev), 16).rightJustified(2, '0') + ':' +
                          QByteArray::number(minor(st.st_dev), 16).rightJustified(2, '0') + ':' +
                          QByteArray::number(static_cast<qulonglong>(st.st_ino));
  for (const QByteArray& line : procFile("/proc/locks").split('\n')) {
    const QList<QByteArray> f = line.simplified().split(' ');
    // A waiter's line ("1: -> FLOCK ...") holds nothing.
    if (f.size() < 6 || f[1] != "FLOCK" || f[3] != "WRITE" || f[5] != file) continue;
    bool ok = false;
    const pid_t pid = static_cast<pid_t>(f[4].toLong(&ok));
    if (ok && pid > 0) return pid;
  }
  return 0;
}

// The state letter of a process or thread, from its /proc stat file ('?'
// when it cannot be read): it follows the command's name, which may hold
// anything.
char stateIn(const QByteArray& stat) {
  const qsizetype name = stat.lastIndexOf(')');
  return name >= 0 && name + 2 < stat.size() ? stat[name + 2] : '?';
}

// The process has ended but not gone: its main thread is a zombie while
// another of its threads still waits in a call (on storage that does not
// answer, which holds even a SIGKILL until the call returns), and its files,
// the folder's lock among them, stay open meanwhile.
bool endedButNotGone(pid_t pid) {
  return stateIn(procFile("/proc/" + QByteArray::number(pid) + "/stat")) == 'Z';
}

// The names of the threads of process `pid` that wait inside a call on
// storage: in the system's uninterruptible wait (a network share's, or any
// call of a process being killed), or in a user-space file system's wait
// for its answer.
QStringList threadsWaitingOnStorage(pid_t pid) {
  QStringList names;
  const QByteArray tasks = "/proc/" + QByteArray::number(pid) + "/task/";
  DIR* dir = ::opendir(tasks.constData());
  if (!dir) return names;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const QByteArray task = tasks + e->d_name;
    const char state = stateIn(procFile(task + "/stat"));
    const QByteArray wchan = procFile(task + "/wchan");
    if (state != 'D' && !wchan.contains("fuse") && wchan != "request_wait_answer") continue;
    names.push_back(QString::fromUtf8(procFile(task + "/comm").trimmed()));
  }
  ::closedir(dir);
  names.sort();
  return names;
}

}  // namespace

FolderLock lockFolderForLife(const QString& folder, QStringList* waiting) {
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
  if (error != EWOULDBLOCK) {
    ::close(fd);
    return FolderLock::NotPossible;
  }
  const pid_t holder = flockHolder(fd);
  const bool ending = endingMarked(fd) || (holder > 0 && endedButNotGone(holder));
  ::close(fd);
  if (!ending) return FolderLock::HeldElsewhere;
  if (waiting && holder > 0) *waiting = threadsWaitingOnStorage(holder);
  return FolderLock::EndingElsewhere;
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
