#pragma once
// The file system behind HeldFilesystem and the held_fs tool: a FUSE file
// system (libfuse 3's low-level interface) that passes every call through to
// a backing folder, so what is written through it lands in real files there,
// and that can hold or slow the calls as bad storage does: a share gone
// (every call waits until released), a slow share or stick (a delay per
// sync, per read, or per call), a stick with one queue (one sync at a time), a disk that fails its
// syncs, a share whose removed files are gone at once, a share whose
// failed write-back loses what it had not written, a flaky share that
// fails every other write and sync.
//
// The kernel caches nothing of it (unless it behaves as a share,
// setShareLike): entries and attributes expire at once and
// files are opened for direct I/O, so every lookup, stat, read and write of
// a caller reaches the daemon, and holding the daemon holds the caller.
// Locks (flock, fcntl) are kept by the kernel as on a local file system.
//
// It runs in a process of its own (the tool), never in the process whose
// calls it serves: a held call of a process that dies keeps that process
// from ending until the call is answered, which the daemon's threads, dying
// with it, could never do. So the daemon answers a held or queued call at
// once (EINTR) when its caller is being killed (SIGKILL, a crash), has a
// signal pending that ends it (SIGTERM, SIGINT: as a share mounted to be
// interrupted does), or is ending; a signal its caller handles leaves the
// call waiting, as on a share that hangs.
//
// Requests are read by a thread of the daemon's own, which serves a call
// that is neither held nor slowed at once; syncs (their delay, a real
// flush), reads or every call while they have a delay, and the held calls once released
// are served by other threads of its own, so a held or slowed call never
// keeps another from being served.
// The controls may be called from any thread at any time.
#include <cstdint>
#include <memory>
#include <string>

class HeldFsDaemon {
 public:
  HeldFsDaemon();
  // stop()
  ~HeldFsDaemon();
  HeldFsDaemon(const HeldFsDaemon&) = delete;
  HeldFsDaemon& operator=(const HeldFsDaemon&) = delete;

  // Mounts the file system at mountPoint (an existing folder), passing
  // through to backing (an existing folder), in the mount namespace of the
  // calling thread, and starts serving it. Empty on success; else why not.
  std::string start(const std::string& mountPoint, const std::string& backing);
  // Lets every held call go on and answers every call under way (without
  // their delays), unmounts (lazily, as a caller may still have files open:
  // their calls fail from then on) and ends the daemon's threads.
  void stop();
  // The file system was unmounted from outside (umount) or stopped.
  bool ended() const;

  // From now on every call waits in the daemon until release(): those that
  // arrive and those that arrived but had not started.
  void holdCalls();
  // The same for syncs only (fsync, fdatasync, a folder's fsync).
  void holdSyncs();
  // The same for writes of a file's bytes only.
  void holdWrites();
  // Lets the waiting calls go on in the order they came, and ends every hold.
  void release();
  // Calls waiting now because of a hold.
  int heldCalls() const;

  // Every sync first waits this long (0, the default, not at all).
  void setSyncDelay(int ms);
  // Syncs wait for each other: one at a time, each with its delay, in the
  // order they came (off by default).
  void setSyncsOneAtATime(bool on);
  // Syncs fail with EIO without syncing (off by default).
  void setSyncsFail(bool on);
  // Syncs of the files and folders at or under `path` (relative to the
  // mount point; empty: every one) fail with `error` without syncing, while
  // every write is taken as before (0: they sync again; off by default): a
  // share, a thin volume or a user-space file system that keeps what is
  // written and says it has no room (ENOSPC, EDQUOT) or failed (EIO) only
  // when it is to be made durable. What was written stays readable, as in
  // the system's memory, and is on the backing folder only as far as its
  // own syncs took it (a power cut under it loses it).
  void setSyncsFailUnder(const std::string& path, int error);
  // The same with ENOSPC for every file while the file `marker` (an
  // absolute path outside the mount) exists: a check by hand switches it by
  // making and removing that file.
  void setSyncsNoRoomWhile(const std::string& marker);
  // A sync of a file that fails (any of the ways above) drops what the file
  // was given since its last good sync, as a share or a thin volume whose
  // write-back finds no room does: the file goes back to the size it had
  // then (what it held when the mode began, 0 for a file made since), a
  // file cut shorter meanwhile staying as it is (off by default).
  void setFailedSyncsLoseWrites(bool on);
  // The share's process dies (a user-space share: sshfs, rclone), or its
  // connection breaks off: every call but the release of a file or folder
  // fails with `error` (ENOTCONN, "Transport endpoint is not connected", as
  // such a share's mount point answers) from now on, and with failed syncs
  // losing writes each file goes back to what the share had passed on: its
  // size at its last good sync. 0: the share is back (as a new process
  // serves it: what was lost stays lost).
  void setShareDead(int error);
  // A sync answers that it went but passes nothing on (a share that does
  // not hand syncs to its server): what a failed sync or the share's death
  // drops goes back past it (off by default).
  void setSyncsPassNothing(bool on);
  // Every other write of a file's bytes and every other sync (counted
  // apart) fails with `error` (ENOSPC, EIO; 0: none, the default), the
  // first of each after this call first: a flaky share. A write that fails writes nothing; a sync
  // that fails keeps what was written, unless failed syncs lose it.
  void setEveryOtherCallFails(int error);
  // The same only while the file `marker` (an absolute path outside the
  // mount) exists: a check by hand switches it by making and removing it.
  void setEveryOtherCallFailsWhile(const std::string& marker, int error);
  // Every read of a file's bytes first waits this long (0, the default, not
  // at all): a slow share.
  void setReadDelay(int ms);
  // Every call but a sync first waits this long (0, the default, not at
  // all), a read its read delay besides: a slow share, where a lookup or an
  // open takes a while too.
  void setCallDelay(int ms);
  // Behaves as a share served by a user-space file system of the kind
  // sshfs and rclone are (FUSE's high-level library) does (off by default):
  // the inode numbers are its own node numbers, which it gives anew once the
  // kernel may have forgotten a node (here: at every listing of a folder, as
  // a file dialog makes, every file gets a new number at its next lookup,
  // while a file already open keeps its old one); times, sizes and modes
  // are the backing file's; the kernel keeps entries and attributes for a
  // second and refreshes them then; no room is set aside (fallocate is not
  // supported).
  void setShareLike(bool on);
  // A share whose file system gives every lookup of a name a new inode
  // number of its own (off by default), as one that forgets its nodes at
  // once does: two looks at one path never see the same number, and a file
  // open keeps the one it was opened with. Otherwise as setShareLike (times
  // from the backing file, attributes kept a second, no fallocate).
  void setNumbersAnewAtEveryLookup(bool on);
  // A share (setShareLike) that gives every file a new inode number at its
  // next lookup every `ms` as well, not only after a listing (0, the
  // default: only then), as one that forgets its nodes now and then does;
  // a file open keeps the number it was opened with.
  void setNumbersAnewEvery(int ms);
  // A share (setShareLike) that gives its files new numbers at every open
  // of a file, before the open is answered (off by default): the worst
  // moment of a share that renumbers after every listing, for an opener
  // that looks at the file it just opened.
  void setNumbersAnewAtOpen(bool on);
  // A share (setShareLike) that answers a look at a file (its attributes)
  // by the file's path, which the file's new number holds once it gave it
  // one: a look through a file open under an old number (fstat) fails with
  // `error` (ESTALE: the share knows that number no more; ENOENT: no path
  // has it), while reads, writes and syncs through it go on, and a look
  // through the path reaches the file under its new number (the kernel
  // looks a path up again on ESTALE). 0, the default: answered as ever.
  void setOldNumbersLookFail(int error);
  // Every lookup of the entry at `path` (relative to the mount point) fails
  // with `error` (ESTALE: a share that answers a look at a path through a
  // handle of its folder it no longer knows; 0: answered again), a look at
  // the path and an open of it alike, while the file itself stays as it is
  // and a descriptor open on it goes on; the kernel asks again on ESTALE,
  // and is answered so again.
  void setLookupsFail(const std::string& path, int error);
  // Lookups failed so far by setLookupsFail.
  uint64_t lookupsFailed() const;
  // How long the kernel keeps entries and attributes, in ms (0: not at all),
  // in place of what the mode says; -1 (the default) gives that back.
  void setAttributeCache(int ms);
  // No room is set aside (fallocate is not supported), as on a stick's FAT
  // (off by default).
  void setRoomUnsupported(bool on);
  // A file removed while it is open (unlinked, or another renamed over it:
  // its last name gone) is gone for good at once, as on a user-space share
  // that removes it then (FUSE's hard_remove) or a network share: every
  // later call on it through a descriptor still open fails with `error`
  // (ENOENT as the former answers, ESTALE as the latter), a look at its
  // attributes (fstat), a write, a sync, a cut, a flush and a fallocate
  // alike; its reads are still answered, as the kernel of such a share
  // answers them from the pages it keeps. 0 (the default): it stays
  // reachable until closed, as on a local disk.
  void setRemovedFilesFail(int error);
  // The held calls of a caller being killed stay held too (off by
  // default: they are answered EINTR): a share whose server is gone and
  // whose calls no kill interrupts, where the system keeps a killed
  // process, and whatever it holds, until its call returns.
  void setKilledCallersHeld(bool on);
  // Syncs answered so far, failed ones too.
  uint64_t syncsDone() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};
