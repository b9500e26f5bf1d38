#pragma once
// Another process that holds a folder's lock, as a second program would: a
// child that takes the folder's exclusive flock with plain system calls and
// keeps it until it is killed (SIGKILL, as a crash ends a program). One
// whose end has begun also holds the ending mark: a read lock of its open
// descriptor on the folder's first byte.
#include <QString>
#include <sys/types.h>

class FolderLockHolder {
 public:
  enum class Stands {
    Running,
    Ending,  // its end has begun: it holds the ending mark too
    // It has ended but not gone, as a program killed while a thread of it
    // waits in a call on storage that does not answer: the process that
    // took the lock is a zombie (not waited for), and the lock stays held
    // by a child of it that keeps the folder open.
    EndedNotGone,
  };
  explicit FolderLockHolder(const QString& folder, Stands stands = Stands::Running);
  ~FolderLockHolder();
  FolderLockHolder(const FolderLockHolder&) = delete;
  FolderLockHolder& operator=(const FolderLockHolder&) = delete;

  // The child took the lock (false: the folder did not open or it was held).
  bool holding() const { return holding_; }
  // Kills the child with SIGKILL and waits for it.
  void kill();

 private:
  pid_t pid_ = -1;
  pid_t keeper_ = -1;  // EndedNotGone: the child that keeps the folder open
  bool holding_ = false;
};

// Whether a process other than this one could take the folder's lock now:
// asked of a child, so this process takes no lock of its own meanwhile.
bool folderLockFree(const QString& folder);
