#pragma once
// One program per folder: a lock on the folder itself, held for the rest of
// the process's life. It is an exclusive flock on the folder opened read
// only, so taking it writes nothing into the folder, and the system drops it
// with the process whatever ends it (a close, a signal, a crash, SIGKILL):
// no file is left to say a program runs that does not.
//
// A program whose end has begun marks the folder so (markFolderEnding): a
// second lock on the same descriptor, a read lock on the folder's first
// byte of the kind tied to the open descriptor (an open file description
// lock), which the system drops with the process as it drops the folder's
// lock, and which the program's own opening and closing of the folder (a
// folder sync) leaves alone. A new start tells by it that the program there
// is ending, not running: it may linger for seconds, waiting for the rig, its
// links or a disk that does not answer. A holder that has ended without
// marking it (killed with SIGKILL while a thread of it waits in a call on
// storage that does not answer: the system keeps such a process, and its
// locks, until the call returns; `ps` shows it as defunct) is ending too:
// the lock's holder, found in the system's table of locks, is a zombie.
#include <QString>
#include <QStringList>

namespace plat {

enum class FolderLock {
  Taken,            // this process holds it now
  HeldElsewhere,    // another process holds it
  EndingElsewhere,  // another process holds it and has begun its end, or has ended but not gone
  NotPossible,      // the folder does not open or its file system takes no such lock
};

// Takes the lock of `folder` for the rest of the process's life (a second
// call for a folder already taken says Taken again). A file system that
// refuses the lock (some network shares: ENOLCK, EOPNOTSUPP, ENOSYS) gives
// NotPossible: the caller may go on unguarded. `waiting`, when given, gets
// for EndingElsewhere the names of the holder's threads that wait inside a
// call on storage (a network share's, a user-space file system's): what
// keeps it from ending.
FolderLock lockFolderForLife(const QString& folder, QStringList* waiting = nullptr);

// Marks the folder this process holds (lockFolderForLife) as ending, for
// the rest of the process's life; nothing for a folder it does not hold.
// False when the mark could not be taken.
bool markFolderEnding(const QString& folder);

// Tests stand in for a file system that takes no lock: the folder lock's
// system call fails with `error` (0: the real call again).
void setFolderLocksFail(int error);

}  // namespace plat
