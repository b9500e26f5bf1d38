#pragma once
// A folder on storage that behaves as bad storage does: a network share or a
// USB stick that takes 100 or 500 ms per sync, a stick that takes its syncs
// one at a time, a share that stops answering for as long as the test
// chooses and then comes back, a disk that fails its syncs.
//
// It is a FUSE file system of the tests' own, mounted at path() in a
// temporary folder, that passes every call through to a backing folder, so
// what is written through it is in real files there (backingFile()). The
// kernel caches nothing of it (but as a share, setShareLike): every lookup, stat, open, read, write, flush,
// fsync, fdatasync, truncate, rename, unlink, mkdir, readdir and statfs of
// a caller reaches the file system, so holding it holds the caller (flock
// and fcntl locks are kept by the kernel, as on a local disk).
//
// The file system is served by the held_fs tool (HeldFsDaemon) in a process
// of its own that this object starts, with threads of its own: a held call
// keeps no other from being served, and the controls below answer from any
// thread at any time. It mounts in the test program's own mount namespace
// (mount_namespace.h: the test main enters it), so every thread of the test
// program, whenever and from wherever it was started, and every program it
// starts sees it, and no mount outlives the test program. Needs /dev/fuse
// and root's rights: available() says whether it could be mounted and
// whyNot() why not, for the test to skip with.
//
// The object's end releases every held call, unmounts (lazily: a file still
// open on it fails its calls from then on) and ends the tool, also after a
// failed test. A caller that is being killed (SIGKILL, a crash, a signal
// it does not handle) while its call is held or queued gets EINTR at once,
// so ChildProgram's end of a program stuck in it does not hang, nor does a
// test program that dies (but with setKilledCallersHeld: release before a
// ChildProgram stuck in it ends); a thread of the test's own is let go only by
// release() or the object's end, so release before joining such a thread.
// While calls are held, read what the program wrote through backingFile():
// a look through path() is held too.
#include <QString>
#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class ChildProgram;
enum class HeldFsCommand : int32_t;

class HeldFilesystem {
 public:
  // Mounted over a folder of its own temporary folder, passing through to
  // `backing` (a folder of the test's, such as a SyncedOnlyDisk's) or, when
  // empty, to another folder of that temporary folder.
  explicit HeldFilesystem(const QString& backing = QString());
  ~HeldFilesystem();
  HeldFilesystem(const HeldFilesystem&) = delete;
  HeldFilesystem& operator=(const HeldFilesystem&) = delete;

  bool available() const { return available_; }
  const QString& whyNot() const { return whyNot_; }
  QString path() const { return mountPoint_; }
  QString file(const QString& name) const { return mountPoint_ + u'/' + name; }
  QString backing() const { return backing_; }
  QString backingFile(const QString& name) const { return backing_ + u'/' + name; }

  // From now on every call waits in the file system until release(): those
  // arriving and those that had arrived but not yet started (a share gone).
  void holdCalls();
  // The same for syncs only: fsync, fdatasync and a folder's fsync.
  void holdSyncs();
  // The same for writes of a file's bytes only: a writer stopped between
  // its look at a file and its write, while the test changes the file.
  void holdWrites();
  // Lets every waiting call go on, in the order they came, and ends every
  // hold; a hold asked for right after does not take them back.
  void release();
  // How many calls wait now because of a hold.
  int heldCalls();
  // Waits up to `wait` until at least `count` calls wait because of a hold
  // (the program is stuck in the file system now): true when they do.
  bool waitForHeld(int count, std::chrono::milliseconds wait);

  // Every sync waits this long first (0, the default, not at all).
  void setSyncDelay(int ms);
  // Syncs wait for each other, each taking its delay, in the order they
  // came, as on a stick with one queue (off by default).
  void setSyncsOneAtATime(bool on);
  // Syncs fail with EIO without syncing (off by default).
  void setSyncsFail(bool on);
  // Syncs of the files and folders at or under `path` (relative to path();
  // empty: every one) fail with `error` without syncing, every write taken
  // as before (error 0: they sync again): storage that keeps what is
  // written and says it has no room only when it is to be made durable (a
  // share, a thin volume, a user-space file system). What was written stays
  // readable, and reaches the backing folder's disk only as its own syncs
  // take it.
  void setSyncsFailUnder(const QString& path, int error = ENOSPC);
  // A sync of a file that fails (setSyncsFail, setSyncsFailUnder,
  // setEveryOtherCallFails) drops what the file was given since its last
  // good sync, as a share or a thin volume whose write-back finds no room
  // does: the file goes back to the size it had then (what it held when
  // this was turned on, nothing for a file made since; one cut shorter
  // meanwhile stays as it is). Off by default.
  void setFailedSyncsLoseWrites(bool on);
  // The share's process dies, or its connection breaks off: every call
  // (but a release) fails with `error` (ENOTCONN, "Transport endpoint is
  // not connected", as such a share's mount point answers) from now on, and
  // with failed syncs losing writes each file goes back to what the share
  // had passed on, its size at its last good sync. 0: the share is back,
  // what was lost staying lost.
  void setShareDead(int error = ENOTCONN);
  // A sync answers that it went but passes nothing on (a share that does
  // not hand syncs to its server): what a failed sync or the share's death
  // drops goes back past it (off by default).
  void setSyncsPassNothing(bool on);
  // A flaky share: every other write of a file's bytes and every other
  // sync (counted apart) fails with `error` (ENOSPC, EIO; 0: none, the
  // default), the first of each after this call first. A write that fails writes nothing; a sync
  // that fails keeps what was written, unless failed syncs lose it.
  void setEveryOtherCallFails(int error = ENOSPC);
  // Every read of a file's bytes waits this long first (0, the default, not
  // at all): a slow share, where reading a big file back takes a while
  // however fast the machine.
  void setReadDelay(int ms);
  // Every call but a sync first waits this long (0, the default, not at
  // all), a read its read delay besides: a slow share, where a lookup, an
  // open or a look at a file takes a while too.
  void setCallDelay(int ms);
  // Behaves as a share served by a user-space file system (sshfs, rclone)
  // does (off by default; HeldFsDaemon::setShareLike): inode numbers of its
  // own, given anew after a listing of a folder (a file open keeps its old
  // one), times from the backing file, entries and attributes kept by the
  // kernel for a second, no fallocate.
  void setShareLike(bool on);
  // A share that gives every lookup of a name a new inode number (off by
  // default; HeldFsDaemon::setNumbersAnewAtEveryLookup): a stat of the path
  // and an fstat of the file open there never agree.
  void setNumbersAnewAtEveryLookup(bool on);
  // A share (setShareLike) that gives its files new inode numbers every
  // `ms` as well, not only after a listing (0, the default: only then;
  // HeldFsDaemon::setNumbersAnewEvery).
  void setNumbersAnewEvery(int ms);
  // A share (setShareLike) that gives its files new numbers at every open,
  // before the open is answered (off by default;
  // HeldFsDaemon::setNumbersAnewAtOpen).
  void setNumbersAnewAtOpen(bool on);
  // A share that answers a look at a file by its path, which the file's new
  // number holds once it gave it one: fstat through a descriptor opened
  // under an old number fails with `error` (ESTALE; 0, the default:
  // answered as ever), while reads, writes and syncs through it go on
  // (HeldFsDaemon::setOldNumbersLookFail).
  void setOldNumbersLookFail(int error = ESTALE);
  // Entries and attributes kept by the kernel this long (ms; 0: not at
  // all), in place of what the mode says; -1 gives that back.
  void setAttributeCache(int ms);
  // No fallocate, as on a stick's FAT (off by default).
  void setRoomUnsupported(bool on);
  // A file removed while open (unlinked, or another renamed over it) is
  // gone at once, as on a user-space share that removes it then (FUSE's
  // hard_remove) or a network share: a look at it (fstat), a write, a sync,
  // a cut or a flush through a descriptor still open fails with `error`
  // (ENOENT; ESTALE as a network share answers), its reads answered as the
  // kernel answers them from the pages it keeps; 0 (the default): it stays
  // reachable as on a local disk (HeldFsDaemon::setRemovedFilesFail).
  void setRemovedFilesFail(int error = ENOENT);

  // Every lookup of the entry at `path` (relative to path()) fails with
  // `error` (ESTALE, as a share answers a look at a path through a handle of
  // its folder it no longer knows; 0: answered again): a stat of the path
  // and an open of it fail so (the kernel asks again on ESTALE, and is
  // answered so again), while the file stays as it is and a descriptor
  // open on it goes on (HeldFsDaemon::setLookupsFail).
  void setLookupsFail(const QString& path, int error = ESTALE);
  // The lookups failed so far by setLookupsFail.
  uint64_t lookupsFailed();

  // A caller being killed keeps its held calls until release() (off by
  // default: they are answered EINTR at once), as on a share whose server
  // is gone and whose calls no kill interrupts: the system keeps the
  // killed program, with its files and locks, until the call returns.
  void setKilledCallersHeld(bool on);
  // Syncs answered so far, failed ones too; a sync is counted before its
  // caller's call returns.
  uint64_t syncsDone();

 private:
  struct Status {
    int heldCalls = 0;
    uint64_t syncsDone = 0;
    uint64_t lookupsFailed = 0;
  };
  Status ask(HeldFsCommand command, int value = 0, const QString& path = QString());
  void mount();

  QTemporaryDir work_;
  QString mountPoint_;
  QString backing_;
  bool available_ = false;
  QString whyNot_;
  std::unique_ptr<ChildProgram> tool_;
  int control_ = -1;
  std::mutex controlMutex_;
};

// Lets the held calls go after `ms` at the latest, from a thread of its own:
// a window that waits on the storage (the fault these tests look for) ends
// its wait then, so the test fails instead of hanging.
class ReleaseLater {
 public:
  ReleaseLater(HeldFilesystem& fs, int ms)
      : thread_([this, &fs, ms] {
          std::unique_lock lock(mutex_);
          if (!ended_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done_; })) fs.release();
        }) {}
  ~ReleaseLater() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    ended_.notify_all();
    thread_.join();
  }
  ReleaseLater(const ReleaseLater&) = delete;
  ReleaseLater& operator=(const ReleaseLater&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread thread_;
};
