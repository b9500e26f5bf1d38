#pragma once
// Making files durable off the window's thread. A set of files (the lines
// one record block wrote to twelve result files) is synced together: each
// file in a thread of its own at the same time, so the set costs about one
// sync's wait, also where every sync is a round trip (a network share),
// and the window's thread never waits for the disk. Each file is brought
// to stable storage by its own fdatasync and a created file's folder by its
// own fsync: the promise POSIX gives for every file system, where the
// write-back of one file says nothing about another's.
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace plat {

// One file's data, or the names in one folder, for a background sync:
// opened on the thread that makes it (a sync thread gets a descriptor, never
// a path, so it sees the file the caller means whatever it runs in). It
// owns its descriptor and closes it when it goes.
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
  SyncTarget(Kind kind, int fd) : kind_(kind), fd_(fd) {}
  Kind kind_;
  int fd_ = -1;
};

// How each target of a set went, in the order given: true when on stable
// storage.
using SyncResults = std::vector<bool>;

// Syncs the targets together, each in a thread of its own at the same time,
// and returns at once. `done` runs on the window's thread, from its event
// loop (as an event handler: an exception is caught, a message it raises is
// queued), once every target's sync has ended; never when one never ends (a
// share gone). The threads touch no state of the program: they get the
// targets and hand back the results through a locked queue. A thread stuck
// in a sync is never waited for, so it does not keep the program from
// ending. Without an application object `done` is never called.
void syncTogether(std::vector<SyncTarget> targets, std::function<void(const SyncResults&)> done);

// Runs `done` of the sets whose syncs ended, as the event loop does when
// their threads wake it: for a wait that can run no loop (the display gone).
void takeEndedSyncs();

// For tests and benchmarks only. Every sync started from now on first
// waits delayMs (a slow share; 0, the default, waits nothing).
void setSyncDelay(int delayMs);
// Every sync started from now on fails without syncing, as on a disk that
// takes no data (off by default).
void setSyncsFail(bool on);
// Syncs run on the calling thread, one after another, and `done` before
// syncTogether returns: the window's thread waits for each, as a program
// that syncs in line does (off by default).
void setSyncsInline(bool on);
// Syncs run so far, by every caller of syncTogether.
uint64_t syncsRun();

}  // namespace plat
