#pragma once
// One program per folder: a lock on the folder itself, held for the rest of
// the process's life. It is an exclusive flock on the folder opened read
// only, so taking it writes nothing into the folder, and the system drops it
// with the process whatever ends it (a close, a signal, a crash, SIGKILL):
// no file is left to say a program runs that does not.
#include <QString>

namespace plat {

enum class FolderLock {
  Taken,          // this process holds it now
  HeldElsewhere,  // another process holds it
  NotPossible,    // the folder does not open or its file system takes no such lock
};

// Takes the lock of `folder` for the rest of the process's life (a second
// call for a folder already taken says Taken again). A file system that
// refuses the lock (some network shares) gives NotPossible: the caller may
// go on unguarded.
FolderLock lockFolderForLife(const QString& folder);

}  // namespace plat
