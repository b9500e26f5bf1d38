#pragma once
// File work off the window's thread. A storage worker is a thread of its own
// that runs the jobs handed to it one after another, in the order they were
// handed; what each job's end means to the program (`done`) runs on the
// window's thread, from its event loop, in the order the jobs ended. So the
// window's thread never waits for the disk: it hands work over and takes the
// ends when they come, however long a write or a sync takes, a share that
// stops answering included.
//
// The threads touch no state of the program: a job works on what it
// captured and leaves its result where its `done` reads it. A worker is
// never destroyed (a thread stuck in a call on a storage that is gone must
// not keep the program from ending, and no one waits for it).
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

namespace plat {

class StorageWorker {
 public:
  // `name` names the thread (as the system shows it, at most 15 characters).
  // A worker that only reads for what a person looks at (`yields`) runs
  // below the window's thread (yieldToTheWindow); the writers of the
  // journal and the result files keep its priority.
  explicit StorageWorker(const char* name, bool yields = false);
  StorageWorker(const StorageWorker&) = delete;
  StorageWorker& operator=(const StorageWorker&) = delete;

  // Runs `job` on the worker's thread after every job handed before it;
  // `done`, when given, then runs on the window's thread as an event handler
  // (an exception is caught, a message it raises is queued). Without an
  // application object `done` runs only through takeStorageEnds.
  // `file`: the file the job works on, for the storage's watch (below); a
  // job that works on several names each as it comes to it (storageJobOn).
  void post(std::function<void()> job, std::function<void()> done = {}, const QString& file = QString());

  // Jobs handed to this worker whose `done` has not run yet.
  int underWay() const;

  struct Impl;  // the worker's own (storage_worker.cpp)

 private:
  Impl* impl_;  // never freed
};

// --- Waits on the storage, by file ---
// Storage work waits from when it is handed until its storage has answered
// it: a job from its post until it returns (queued behind another job
// included: it waits for that one's storage too), other work from
// storageWaitBegun until storageWaitEnded. What has waited longest, with
// its file, tells which storage does not answer, whatever other work goes
// on meanwhile.

// On a worker's thread, inside a job: the job works on the file at `path`
// from now on (its wait still counted from its post).
void storageJobOn(const QString& path);

// Storage work on the file at `path` that no worker's job stands for (a
// person's file work, reported from the window's thread as it is handed and
// as its end comes back): waiting from now until storageWaitEnded(id).
// From any thread.
uint64_t storageWaitBegun(const QString& path);
void storageWaitEnded(uint64_t id);

struct StorageWaitSeen {
  QString path;
  int64_t waitedMs = 0;
};
// Of the work not ended that names its file, the one that has waited
// longest (the file and how long), if any.
std::optional<StorageWaitSeen> longestStorageWait();
// How long the work on the file at `path` that has waited longest has
// waited, 0 when none waits on it.
int64_t storageWaitOn(const QString& path);
// Work handed and not ended, named or not.
bool storageWaitsUnderWay();

// The files a person opens or saves from a page (a table, a program file, a
// report, a firmware image...): `job` reads or writes one of them on a
// storage worker and `done` runs on the window's thread after it, as post
// does. Work on one file runs in the order it was handed (a save after the
// save before it, a read after a save reads what it saved: two saves of one
// file never meet at its temporary files); work on another file never
// waits for it, but goes to a worker with nothing under way (one more is
// made when none is free), so a file on storage that does not answer holds
// the work on that file alone. The workers run below the window's thread.
void postFileWork(const QString& path, std::function<void()> job, std::function<void()> done);
// Told, on the window's thread, of each piece of postFileWork: as it is
// handed over and once its end has come back, before its `done` (the
// program's notice of storage that does not answer names the file).
struct FileWorkWatch {
  std::function<void(const QString& path)> begun, ended;
};
void setFileWorkWatch(FileWorkWatch watch);
// Pieces of postFileWork whose `done` has not run yet.
int fileWorkUnderWay();

// Lowers the calling thread's priority (nice 5) below the window's thread,
// whose raised priority (where the system allows it) a thread it starts
// would otherwise inherit: on a busy machine a file read for a page or at
// start must not hold back the window's answers to the devices. A thread
// may always lower its own priority.
void yieldToTheWindow();

// Runs the `done` of the jobs that ended, as the event loop does when the
// workers wake it: for a wait that can run no loop (the display gone, the
// program's last wait after its window went). With `waitMs`, first waits
// that long at most for an end to come.
void takeStorageEnds(int waitMs = 0);

// For tests: every job runs on the calling thread when handed, and its
// `done` right after it, before post returns (off by default).
void setStorageInline(bool on);
bool storageInline();

}  // namespace plat
