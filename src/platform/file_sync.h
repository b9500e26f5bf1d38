#pragma once
// Making files durable: a file's data by its own fdatasync and a created
// file's folder by its own fsync, the promise POSIX gives for every file
// system, where the write-back of one file says nothing about another's.
// The syncs run on the storage workers' threads (storage_worker.h), never on
// the window's thread.
#include <sys/stat.h>

#include <QString>
#include <cerrno>
#include <cstdint>
#include <functional>

namespace plat {

// One file's data, or the names in one folder, to be synced: opened where it
// is made (a worker gets a descriptor, never a path, so it sees the file the
// caller means whatever happens to the path meanwhile). It owns its
// descriptor and closes it when it goes.
class SyncTarget {
 public:
  // The data of the file open on fd, through a duplicate of it (the caller
  // keeps fd): written lines a power cut must not lose.
  static SyncTarget ofDescriptor(int fd);
  // The data of the file at path (a file closed since it was written). A
  // file that cannot be opened gives a sync that fails.
  static SyncTarget ofFile(const QString& path);
  // The folder that holds path: a file created there keeps its name after a
  // power cut. A folder the user may not read, which cannot be opened to be
  // synced, is left as it is (its sync does nothing and succeeds).
  static SyncTarget ofFolderOf(const QString& path);

  SyncTarget() = default;  // syncs nothing and fails
  SyncTarget(SyncTarget&& other) noexcept;
  SyncTarget& operator=(SyncTarget&& other) noexcept;
  SyncTarget(const SyncTarget&) = delete;
  SyncTarget& operator=(const SyncTarget&) = delete;
  ~SyncTarget();

  // Syncs on the calling thread; true when the data (or the folder's names)
  // is on stable storage.
  bool sync() const;

 private:
  enum class Kind { Data, Folder, Nothing };
  bool syncNow() const;
  SyncTarget(Kind kind, int fd) : kind_(kind), fd_(fd) {}
  Kind kind_ = Kind::Data;
  int fd_ = -1;
};

// Whether an error of a call on a file's own open descriptor (a look at
// it, a read, a write, a sync) says the file is gone: a user-space share
// that removes a deleted file at once answers ENOENT, a network share
// ESTALE, where a local disk keeps the file reachable until it is closed.
bool saysFileGone(int error);

// The attributes of the file just opened at `path` as `fd`: a share that
// gives its files new inode numbers (at a folder's listing, now and then)
// may have given it one since the open, and a look through the descriptor
// then fails (ESTALE) though the file is the one at the path; it is then
// looked at through the path (lstat with `noFollow`). False, errno saying
// why, when the look fails.
bool lookAtOpened(int fd, const char* path, struct stat* st, bool noFollow = false);

// The error number a failure of storage is said by: one the system did
// not give (a write that took nothing, a sync that set no errno) is an I/O
// error.
inline int errorNumber(int error) { return error != 0 ? error : EIO; }

// For tests and benchmarks only, standing for storage slower or worse than
// the machine's. Every sync started from now on first waits delayMs (a slow
// share or stick; 0, the default, waits nothing).
void setSyncDelay(int delayMs);
// For tests only: every sync of the data of a file named `name` (in any
// folder) started from now on first waits delayMs more (0: no more), so a
// test can have one file reach the disk later than the others.
void setSyncDelayOf(const QString& name, int delayMs);
// For tests only: every sync of the data of a file named `name` waits, from
// now on, until the hold ends (on false), so a test can see what the
// program does before that file is durable.
void holdSyncsOf(const QString& name, bool on);
// Syncs wait for each other, each with its delay, taken in the order they
// came: a stick or card that takes its syncs in one queue (off by default).
void setSyncsOneAtATime(bool on);
// Every sync started from now on fails without syncing, as on a disk that
// takes no data (off by default).
void setSyncsFail(bool on);
// Syncs run so far, by every caller.
uint64_t syncsRun();

}  // namespace plat
