#include "support/held_fs_daemon.h"

#define FUSE_USE_VERSION 35
#include <fuse_lowlevel.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <filesystem>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// Threads that serve calls, at most; more calls than that wait for one.
constexpr std::size_t kMaxWorkers = 256;
// How often the reader looks for callers being killed while it waits.
constexpr int kReaperMs = 100;

// A file or folder of the backing folder the kernel knows by a number: a
// descriptor that follows it through renames (O_PATH, opened for nothing
// but naming it), and how many lookups the kernel has not yet forgotten.
struct Inode {
  int fd = -1;
  uint64_t lookups = 0;
};

// A folder open for reading its entries.
struct OpenFolder {
  DIR* dir = nullptr;
  off_t offset = 0;
  dirent* entry = nullptr;  // read but not yet handed over
};

// A call the kernel made: what it does on the backing folder and answers.
struct Call {
  uint64_t order = 0;
  bool sync = false;
  bool read = false;  // a read of a file's bytes
  fuse_req_t req = nullptr;
  pid_t caller = 0;
  std::function<void(fuse_req_t)> run;
  bool released = false;  // let go by release(): a later hold leaves it be
  int syncFd = -1;        // a sync's: the descriptor of what it syncs
  bool write = false;     // a write of a file's bytes
};

std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Signals whose default action ends the process: all but those ignored
// (SIGCHLD, SIGCONT, SIGURG, SIGWINCH) and those that stop it.
constexpr uint64_t bit(int sig) { return 1ull << (sig - 1); }
constexpr uint64_t kEnding = ~(bit(SIGCHLD) | bit(SIGCONT) | bit(SIGURG) | bit(SIGWINCH) | bit(SIGSTOP) | bit(SIGTSTP) |
                               bit(SIGTTIN) | bit(SIGTTOU));

// The caller's thread waits for nothing any more: it is being killed
// (SIGKILL pending, as every thread of a process that is killed or crashes
// has), a signal is pending that ends the process as soon as the call
// returns (the call is interrupted, as on a share mounted so), it is ending
// (it closes its files on the way out, with no signal left), or it is gone.
// Its process cannot end while a call of it goes unanswered.
bool callerDying(pid_t tid) {
  if (tid <= 0) return false;
  const std::string proc = "/proc/" + std::to_string(tid);
  FILE* f = std::fopen((proc + "/stat").c_str(), "re");
  if (!f) return true;
  char line[1024];
  const bool read = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  // "pid (name) state ppid pgrp session tty tpgid flags ...": the name may
  // hold anything, so the fields are counted from its closing bracket.
  const char* after = read ? std::strrchr(line, ')') : nullptr;
  unsigned long flags = 0;
  constexpr unsigned long kExiting = 0x4;  // PF_EXITING
  if (after && std::sscanf(after + 1, " %*c %*d %*d %*d %*d %*d %lu", &flags) == 1 && (flags & kExiting)) return true;
  f = std::fopen((proc + "/status").c_str(), "re");
  if (!f) return true;
  unsigned long long pending = 0, blocked = 0, ignored = 0, caught = 0, value = 0;
  while (std::fgets(line, sizeof line, f)) {
    if (std::sscanf(line, "SigPnd: %llx", &value) == 1 || std::sscanf(line, "ShdPnd: %llx", &value) == 1) pending |= value;
    else if (std::sscanf(line, "SigBlk: %llx", &value) == 1) blocked = value;
    else if (std::sscanf(line, "SigIgn: %llx", &value) == 1) ignored = value;
    else if (std::sscanf(line, "SigCgt: %llx", &value) == 1) caught = value;
  }
  std::fclose(f);
  return (pending & bit(SIGKILL)) != 0 || (pending & ~blocked & ~ignored & ~caught & kEnding) != 0;
}

}  // namespace

struct HeldFsDaemon::State {
  fuse_session* session = nullptr;
  bool mounted = false;
  int wake = -1;  // eventfd that ends the reader
  std::thread reader;
  std::thread syncLane;
  std::atomic<bool> readerEnded{false};

  std::mutex inodeMutex;
  std::unordered_map<fuse_ino_t, Inode> inodes;
  std::map<std::pair<dev_t, ino_t>, fuse_ino_t> byFile;
  std::unordered_set<fuse_ino_t> renumbered;  // files' numbers given anew since (oldNumbersLookFail)
  fuse_ino_t nextIno = FUSE_ROOT_ID + 1;

  mutable std::mutex mutex;
  std::condition_variable work;     // a call for the workers, or the end
  std::condition_variable lane;     // a sync for the sync lane, or the end
  std::condition_variable stopped;  // cuts a sync's delay short at the end
  std::deque<Call> queue;           // calls for the workers
  std::deque<Call> syncs;           // syncs for the sync lane, one at a time
  std::deque<Call> held;            // in the order they came
  std::vector<std::thread> workers;
  std::size_t idle = 0;
  bool holdAll = false;
  bool holdSyncs = false;
  bool holdWrites = false;
  bool oneAtATime = false;
  bool failSyncs = false;
  int delayMs = 0;
  int readDelayMs = 0;
  int callDelayMs = 0;  // every call but a sync
  bool shareLike = false;  // inode numbers of its own, given anew; attributes cached; no fallocate
  bool anewEachLookup = false;  // a share's inode numbers given anew at every lookup
  bool anewAtOpen = false;      // ... and at every open (setNumbersAnewAtOpen)
  // A share's inode numbers given anew every this long as well (0: only at
  // a listing), counted from the last time they were.
  int anewEveryMs = 0;
  std::chrono::steady_clock::time_point numberedAt = std::chrono::steady_clock::now();
  // A look at a file by a number given anew since (its attributes, asked
  // through a file open under it) fails with this error (0: answered as
  // ever), as on a share that answers a look by the file's path, which its
  // new number holds now.
  int oldNumbersLookFail = 0;
  // Every lookup of the entry at this backing path fails with
  // lookupFailError (0: none), as on a share that answers a look at a path
  // by a handle of the folder it no longer knows; counted.
  std::string lookupFailPath;
  int lookupFailError = 0;
  uint64_t lookupsFailed = 0;
  int cacheMs = -1;             // how long the kernel keeps entries and attributes (-1: as the mode says)
  bool noRoom = false;     // no fallocate
  bool killedHeld = false;  // a caller being killed keeps its held calls
  std::string backingRoot;  // the backing folder's path
  std::string failUnder;    // syncs at or under this backing path fail with failError
  int failError = 0;
  std::string noRoomMarker;  // syncs fail with ENOSPC while this file exists
  int removedFails = 0;      // calls on a file whose last name is gone fail with this error (0: none)
  // A sync that fails drops what its file was given since its last good
  // sync: the sizes known durable, by backing file (taken when the mode
  // began, as a file is made or first opened since, and at each good sync).
  bool loseUnsynced = false;
  std::map<std::pair<dev_t, ino_t>, off_t> durableSizes;
  bool passNothing = false;  // a good sync makes nothing durable
  int deadError = 0;         // the share's process died: every call fails with it (0: none)
  // Every other write and every other sync fails with flakyError (0: none),
  // counted apart, the first of each first; with flakyMarker, only while
  // that file exists.
  int flakyError = 0;
  std::string flakyMarker;
  uint64_t flakyWrites = 0, flakySyncs = 0;
  uint64_t syncsDone = 0;
  uint64_t nextOrder = 0;
  bool stopping = false;  // holds and delays no longer apply
  bool finished = false;  // no call comes any more: the threads end once idle

  // --- the backing folder -------------------------------------------------

  int fdOf(fuse_ino_t ino) {
    std::lock_guard lock(inodeMutex);
    const auto it = inodes.find(ino);
    return it == inodes.end() ? -1 : it->second.fd;
  }

  // Looks name up in parent, so the kernel knows it by a number: 0 or the
  // error.
  int lookup(fuse_ino_t parent, const char* name, fuse_entry_param& entry) {
    const int parentFd = fdOf(parent);
    if (parentFd < 0) return ESTALE;
    if (const int error = lookupFailure(parentFd, name); error != 0) return error;
    const int fd = ::openat(parentFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    entry = fuse_entry_param{};
    if (::fstatat(fd, "", &entry.attr, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) {
      const int err = errno;
      ::close(fd);
      return err;
    }
    // Nothing kept in the kernel: every use asks again; or, like a share,
    // kept for a while.
    bool share = false, anew = false, renumber = false;
    {
      std::lock_guard lock(mutex);
      share = shareLike || anewEachLookup;
      anew = anewEachLookup;
      entry.attr_timeout = attrTimeout();
      const auto now = std::chrono::steady_clock::now();
      if (share && anewEveryMs > 0 && now - numberedAt >= std::chrono::milliseconds(anewEveryMs)) {
        numberedAt = now;
        renumber = true;
      }
    }
    if (renumber) numberAnew();
    entry.entry_timeout = entry.attr_timeout;
    std::lock_guard lock(inodeMutex);
    const auto key = std::make_pair(entry.attr.st_dev, entry.attr.st_ino);
    const auto known = anew ? byFile.end() : byFile.find(key);
    if (known != byFile.end()) {
      ++inodes[known->second].lookups;
      entry.ino = known->second;
      ::close(fd);
    } else {
      entry.ino = nextIno++;
      inodes[entry.ino] = Inode{fd, 1};
      byFile[key] = entry.ino;
    }
    if (share) entry.attr.st_ino = entry.ino;
    return 0;
  }

  // Whether files are opened for direct I/O (the kernel keeps no page of
  // them), or through the kernel's page cache, which a share's file system
  // has (dropped at each open, as libfuse's default does).
  bool directIo() {
    std::lock_guard lock(mutex);
    return !anewEachLookup;
  }

  // How long the kernel keeps entries and attributes (under `mutex`): not at
  // all, a second on a share, or as long as the test set.
  double attrTimeout() const {
    if (cacheMs >= 0) return cacheMs / 1000.0;
    return shareLike || anewEachLookup ? 1.0 : 0.0;
  }

  // A share's file system gives inode numbers of its own, as long as it
  // remembers the node: a listing of a folder (a file dialog), with the
  // kernel forgetting the nodes it replaced, has it give every file a new
  // number at its next lookup, while a file already open keeps its old one.
  void numberAnew() {
    bool forget = false;
    {
      std::lock_guard lock(mutex);
      forget = oldNumbersLookFail != 0;
    }
    std::lock_guard lock(inodeMutex);
    if (forget)
      for (const auto& [key, ino] : byFile) {
        struct stat st{};
        const auto it = inodes.find(ino);
        if (ino != FUSE_ROOT_ID && it != inodes.end() &&
            ::fstatat(it->second.fd, "", &st, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
          renumbered.insert(ino);
      }
    std::erase_if(byFile, [](const auto& e) { return e.second != FUSE_ROOT_ID; });
  }

  // A share that gives its files new numbers at every open
  // (setNumbersAnewAtOpen) does so before the open is answered: the file
  // just opened is known to the opener by a number already old.
  void numberAnewAtOpen() {
    {
      std::lock_guard lock(mutex);
      if (!anewAtOpen) return;
    }
    numberAnew();
  }

  // The error a look at the file known by `ino` fails with because the
  // share gave it a new number since (oldNumbersLookFail), else 0.
  int renumberedError(fuse_ino_t ino) {
    int error = 0;
    {
      std::lock_guard lock(mutex);
      error = oldNumbersLookFail;
    }
    if (error == 0) return 0;
    std::lock_guard lock(inodeMutex);
    return renumbered.count(ino) != 0 ? error : 0;
  }

  void forget(fuse_ino_t ino, uint64_t count) {
    if (ino == FUSE_ROOT_ID) return;
    std::lock_guard lock(inodeMutex);
    const auto it = inodes.find(ino);
    if (it == inodes.end()) return;
    if (it->second.lookups > count) {
      it->second.lookups -= count;
      return;
    }
    // The file may have a newer number by now (numberAnew): that one stays.
    std::erase_if(byFile, [ino](const auto& e) { return e.second == ino; });
    renumbered.erase(ino);
    ::close(it->second.fd);
    inodes.erase(it);
  }

  // The error a call on the file open on fd (a descriptor of the backing
  // file, or the node's own) fails with: the one chosen
  // (setRemovedFilesFail) once the file's last name is gone, else 0. A
  // local disk keeps such a file whole until it is closed: its link count
  // says it is gone.
  int removedError(int fd) {
    int error = 0;
    {
      std::lock_guard lock(mutex);
      error = removedFails;
    }
    struct stat st{};
    if (error == 0 || fd < 0 || ::fstatat(fd, "", &st, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) return 0;
    return S_ISREG(st.st_mode) && st.st_nlink == 0 ? error : 0;
  }

  // --- the calls ------------------------------------------------------------

  bool mustHold(const Call& call) const {
    return !stopping && !call.released && (holdAll || (call.sync && holdSyncs) || (call.write && holdWrites));
  }

  void park(Call call) {
    const auto at = std::upper_bound(held.begin(), held.end(), call.order,
                                     [](uint64_t order, const Call& c) { return order < c.order; });
    held.insert(at, std::move(call));
  }

  void dispatch(Call call) {
    if (call.sync && oneAtATime) {
      syncs.push_back(std::move(call));
      lane.notify_one();
      return;
    }
    queue.push_back(std::move(call));
    if (idle < queue.size() && workers.size() < kMaxWorkers) workers.emplace_back([this] { serve(queue, work, &idle); });
    work.notify_one();
  }

  // From the reader, for each call of the kernel but forgets. A call that
  // is neither held nor a sync is served at once on the reader: a call
  // passed through to a local folder takes microseconds, and handing it to
  // another thread cost ten times as much on a busy machine.
  // `evenDead`: a release, which a dead share's kernel side answers itself.
  void submit(fuse_req_t req, bool sync, std::function<void(fuse_req_t)> run, bool read = false, int syncFd = -1,
              bool write = false, bool evenDead = false) {
    Call call{0, sync, read, req, fuse_req_ctx(req)->pid, std::move(run), false, syncFd, write};
    {
      std::lock_guard lock(mutex);
      if (deadError != 0 && !evenDead) {
        fuse_reply_err(req, deadError);
        return;
      }
      call.order = nextOrder++;
      if (mustHold(call)) {
        park(std::move(call));
        return;
      }
      // A call that takes a delay does so on a worker, as a sync does.
      if (call.sync || (call.read && readDelayMs > 0) || callDelayMs > 0) {
        dispatch(std::move(call));
        return;
      }
    }
    call.run(call.req);
  }

  // The error a sync of the file or folder open on fd fails with now (0:
  // none, it syncs).
  int syncError(int fd) {
    std::string under, marker;
    int error = 0;
    {
      std::lock_guard lock(mutex);
      if (failSyncs) return EIO;
      under = failUnder;
      error = failError;
      marker = noRoomMarker;
    }
    if (error == 0 && !marker.empty() && ::access(marker.c_str(), F_OK) == 0) {
      under = backingRoot;
      error = ENOSPC;
    }
    if (error == 0 || fd < 0) return 0;
    char target[PATH_MAX + 1];
    const ssize_t n = ::readlink(procPath(fd).c_str(), target, PATH_MAX);
    if (n < 0) return 0;
    const std::string path(target, static_cast<size_t>(n));
    const bool within = path == under || (path.size() > under.size() && path.compare(0, under.size(), under) == 0 &&
                                          (under.back() == '/' || path[under.size()] == '/'));
    return within ? error : 0;
  }

  // The error a lookup of `name` in the folder open on parentFd fails with
  // (setLookupsFail), else 0.
  int lookupFailure(int parentFd, const char* name) {
    std::string path;
    {
      std::lock_guard lock(mutex);
      if (lookupFailError == 0) return 0;
      path = lookupFailPath;
    }
    char target[PATH_MAX + 1];
    const ssize_t n = ::readlink(procPath(parentFd).c_str(), target, PATH_MAX);
    if (n < 0 || std::string(target, static_cast<size_t>(n)) + '/' + name != path) return 0;
    std::lock_guard lock(mutex);
    ++lookupsFailed;
    return lookupFailError;
  }

  // The error this write (or sync) fails with while every other one fails
  // (0: it goes).
  int flakyFailure(bool sync) {
    std::string marker;
    int error = 0;
    {
      std::lock_guard lock(mutex);
      error = flakyError;
      marker = flakyMarker;
    }
    if (error == 0 || (!marker.empty() && ::access(marker.c_str(), F_OK) != 0)) return 0;
    std::lock_guard lock(mutex);
    return (sync ? flakySyncs : flakyWrites)++ % 2 == 0 ? error : 0;
  }

  // The size of the regular file open on fd is durable now (`known`: only
  // when none is known for it yet), while failed syncs lose what was not.
  void noteDurable(int fd, bool known = false) {
    struct stat st{};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    std::lock_guard lock(mutex);
    if (!loseUnsynced) return;
    const auto key = std::make_pair(st.st_dev, st.st_ino);
    if (known) durableSizes.try_emplace(key, st.st_size);
    else durableSizes[key] = st.st_size;
  }

  // A failed sync of the regular file open on fd: what it was given since
  // its last good sync is gone, the file back to the size it had then (a
  // file cut shorter since stays as it is).
  void loseUnsyncedOf(int fd) {
    struct stat st{};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    off_t durable = -1;
    {
      std::lock_guard lock(mutex);
      if (!loseUnsynced) return;
      const auto it = durableSizes.find({st.st_dev, st.st_ino});
      if (it != durableSizes.end()) durable = it->second;
    }
    if (durable >= 0 && st.st_size > durable) (void)::truncate(procPath(fd).c_str(), durable);
  }

  void serveSync(Call& call) {
    {
      std::unique_lock lock(mutex);
      if (delayMs > 0) stopped.wait_for(lock, std::chrono::milliseconds(delayMs), [this] { return stopping; });
      // Counted before the answer, so a caller sees its own sync counted.
      ++syncsDone;
    }
    int error = syncError(call.syncFd);
    if (error == 0) error = flakyFailure(true);
    if (error != 0) {
      loseUnsyncedOf(call.syncFd);
      fuse_reply_err(call.req, error);
      return;
    }
    // What the file holds now is what this sync makes durable (unless the
    // share passes its syncs on to nothing).
    bool nothing = false;
    {
      std::lock_guard lock(mutex);
      nothing = passNothing;
    }
    if (!nothing) noteDurable(call.syncFd);
    call.run(call.req);
  }

  // Serves the calls of `from` in the order they came until no call comes
  // any more; `waiting` counts the threads waiting for one (the workers').
  void serve(std::deque<Call>& from, std::condition_variable& ready, std::size_t* waiting) {
    std::unique_lock lock(mutex);
    for (;;) {
      if (waiting) ++*waiting;
      ready.wait(lock, [&] { return !from.empty() || finished; });
      if (waiting) --*waiting;
      if (from.empty()) return;
      Call call = std::move(from.front());
      from.pop_front();
      // A hold that began while the call waited for a thread takes it too,
      // unless a release let the call go: a release followed at once by a
      // hold lets through what it released, however soon a thread is free.
      if (mustHold(call)) {
        park(std::move(call));
        continue;
      }
      const int delayMs = call.sync ? 0 : callDelayMs + (call.read ? readDelayMs : 0);
      if (delayMs > 0) stopped.wait_for(lock, std::chrono::milliseconds(delayMs), [this] { return stopping; });
      lock.unlock();
      if (call.sync) serveSync(call);
      else call.run(call.req);
      lock.lock();
    }
  }

  // Answers the waiting calls of callers being killed or ending (EINTR), so
  // their processes can end.
  void answerDyingCallers() {
    std::vector<Call> dying;
    {
      std::lock_guard lock(mutex);
      if (killedHeld || (held.empty() && syncs.empty())) return;
      std::map<pid_t, bool> looked;  // one look per caller
      for (std::deque<Call>* waiting : {&held, &syncs}) {
        for (auto it = waiting->begin(); it != waiting->end();) {
          const auto [at, fresh] = looked.try_emplace(it->caller, false);
          if (fresh) at->second = callerDying(it->caller);
          if (at->second) {
            dying.push_back(std::move(*it));
            it = waiting->erase(it);
          } else {
            ++it;
          }
        }
      }
    }
    for (Call& call : dying) fuse_reply_err(call.req, EINTR);
  }

  void readLoop() {
    const int fd = fuse_session_fd(session);
    fuse_buf buf{};
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    while (!fuse_session_exited(session)) {
      const int ready = ::poll(fds, 2, kReaperMs);
      if (ready < 0 && errno != EINTR) break;
      if (ready > 0 && fds[1].revents != 0) break;
      if (ready > 0 && (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))) break;  // the connection is gone
      if (ready > 0 && (fds[0].revents & POLLIN)) {
        // Every request there is now: -EAGAIN once none is left, 0 when
        // the file system was unmounted.
        while (fuse_session_receive_buf(session, &buf) > 0) fuse_session_process_buf(session, &buf);
      }
      answerDyingCallers();
    }
    std::free(buf.mem);
    readerEnded = true;
  }
};

namespace {

using State = HeldFsDaemon::State;

State& stateOf(fuse_req_t req) { return *static_cast<State*>(fuse_req_userdata(req)); }

void replyErrno(fuse_req_t req, bool ok) { fuse_reply_err(req, ok ? 0 : errno); }

// Answers the call with the removed file's error when the file open on fd
// is gone for good (State::removedError): true when it did.
bool failedAsRemoved(fuse_req_t req, int fd) {
  const int error = stateOf(req).removedError(fd);
  if (error != 0) fuse_reply_err(req, error);
  return error != 0;
}

// Fails a look at the file known by `ino` when the share gave it a new
// number since (State::renumberedError): true when it did.
bool failedAsRenumbered(fuse_req_t req, fuse_ino_t ino) {
  const int error = stateOf(req).renumberedError(ino);
  if (error != 0) fuse_reply_err(req, error);
  return error != 0;
}

void replyAttr(fuse_req_t req, fuse_ino_t ino) {
  State& s = stateOf(req);
  struct stat st{};
  if (::fstatat(s.fdOf(ino), "", &st, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) {
    fuse_reply_err(req, errno);
    return;
  }
  bool share = false;
  double timeout = 0;
  {
    std::lock_guard lock(s.mutex);
    share = s.shareLike || s.anewEachLookup;
    timeout = s.attrTimeout();
  }
  if (share) st.st_ino = ino;
  fuse_reply_attr(req, &st, timeout);
}

void replyEntry(fuse_req_t req, fuse_ino_t parent, const std::string& name) {
  fuse_entry_param entry;
  const int err = stateOf(req).lookup(parent, name.c_str(), entry);
  if (err != 0) fuse_reply_err(req, err);
  else fuse_reply_entry(req, &entry);
}

// The daemon makes files as root; one a caller other than root makes is
// the caller's, as on a local file system: the file open on fd, or the
// entry name in the folder open on dirFd.
void giveToCaller(fuse_req_t req, int fd) {
  const fuse_ctx* ctx = fuse_req_ctx(req);
  if (::geteuid() == 0 && (ctx->uid != 0 || ctx->gid != 0)) (void)::fchown(fd, ctx->uid, ctx->gid);
}

void giveToCaller(fuse_req_t req, int dirFd, const std::string& name) {
  const fuse_ctx* ctx = fuse_req_ctx(req);
  if (::geteuid() == 0 && (ctx->uid != 0 || ctx->gid != 0))
    (void)::fchownat(dirFd, name.c_str(), ctx->uid, ctx->gid, AT_SYMLINK_NOFOLLOW);
}

// Flags for opening the backing file: the caller's, but direct I/O (which
// needs aligned buffers) and not following a link (the descriptor names the
// file itself).
int backingFlags(int flags) { return (flags & ~(O_NOFOLLOW | O_DIRECT)) | O_CLOEXEC; }

void opInit(void*, fuse_conn_info* conn) {
  // Writes go through to the daemon at once, and the daemon need not clear
  // set-user-ID bits itself.
  conn->want &= ~(FUSE_CAP_WRITEBACK_CACHE | FUSE_CAP_HANDLE_KILLPRIV);
}

void opLookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
  stateOf(req).submit(req, false, [parent, n = std::string(name)](fuse_req_t r) { replyEntry(r, parent, n); });
}

void opForget(fuse_req_t req, fuse_ino_t ino, uint64_t count) {
  stateOf(req).forget(ino, count);
  fuse_reply_none(req);
}

void opForgetMulti(fuse_req_t req, size_t count, fuse_forget_data* forgets) {
  for (size_t i = 0; i < count; ++i) stateOf(req).forget(forgets[i].ino, forgets[i].nlookup);
  fuse_reply_none(req);
}

void opGetattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
  stateOf(req).submit(req, false, [ino](fuse_req_t r) {
    if (!failedAsRenumbered(r, ino) && !failedAsRemoved(r, stateOf(r).fdOf(ino))) replyAttr(r, ino);
  });
}

void opSetattr(fuse_req_t req, fuse_ino_t ino, struct stat* attr, int toSet, fuse_file_info* fi) {
  const int fh = fi ? static_cast<int>(fi->fh) : -1;
  stateOf(req).submit(req, false, [ino, a = *attr, toSet, fh](fuse_req_t r) {
    const int fd = stateOf(r).fdOf(ino);
    if (failedAsRemoved(r, fd)) return;
    const std::string path = procPath(fd);
    bool ok = true;
    if (ok && (toSet & FUSE_SET_ATTR_MODE)) ok = (fh >= 0 ? ::fchmod(fh, a.st_mode) : ::chmod(path.c_str(), a.st_mode)) == 0;
    if (ok && (toSet & (FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID))) {
      const uid_t uid = (toSet & FUSE_SET_ATTR_UID) ? a.st_uid : static_cast<uid_t>(-1);
      const gid_t gid = (toSet & FUSE_SET_ATTR_GID) ? a.st_gid : static_cast<gid_t>(-1);
      ok = ::fchownat(fd, "", uid, gid, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) == 0;
    }
    if (ok && (toSet & FUSE_SET_ATTR_SIZE)) ok = (fh >= 0 ? ::ftruncate(fh, a.st_size) : ::truncate(path.c_str(), a.st_size)) == 0;
    if (ok && (toSet & (FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME))) {
      timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
      if (toSet & FUSE_SET_ATTR_ATIME_NOW) times[0].tv_nsec = UTIME_NOW;
      else if (toSet & FUSE_SET_ATTR_ATIME) times[0] = a.st_atim;
      if (toSet & FUSE_SET_ATTR_MTIME_NOW) times[1].tv_nsec = UTIME_NOW;
      else if (toSet & FUSE_SET_ATTR_MTIME) times[1] = a.st_mtim;
      ok = (fh >= 0 ? ::futimens(fh, times) : ::utimensat(AT_FDCWD, path.c_str(), times, 0)) == 0;
    }
    if (!ok) fuse_reply_err(r, errno);
    else replyAttr(r, ino);
  });
}

void opReadlink(fuse_req_t req, fuse_ino_t ino) {
  stateOf(req).submit(req, false, [ino](fuse_req_t r) {
    char target[PATH_MAX + 1];
    const ssize_t n = ::readlinkat(stateOf(r).fdOf(ino), "", target, PATH_MAX);
    if (n < 0) {
      fuse_reply_err(r, errno);
      return;
    }
    target[n] = '\0';
    fuse_reply_readlink(r, target);
  });
}

// Makes an entry in parent by `make` (0 or -1 with errno), gives it to the
// caller and answers with it.
void makeEntry(fuse_req_t req, fuse_ino_t parent, const char* name, std::function<int(int, const char*)> make) {
  stateOf(req).submit(req, false, [parent, n = std::string(name), make = std::move(make)](fuse_req_t r) {
    const int dirFd = stateOf(r).fdOf(parent);
    if (make(dirFd, n.c_str()) != 0) {
      fuse_reply_err(r, errno);
      return;
    }
    giveToCaller(r, dirFd, n);
    replyEntry(r, parent, n);
  });
}

void opMknod(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, dev_t rdev) {
  makeEntry(req, parent, name, [mode, rdev](int dirFd, const char* n) { return ::mknodat(dirFd, n, mode, rdev); });
}

void opMkdir(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode) {
  makeEntry(req, parent, name, [mode](int dirFd, const char* n) { return ::mkdirat(dirFd, n, mode); });
}

void opSymlink(fuse_req_t req, const char* link, fuse_ino_t parent, const char* name) {
  makeEntry(req, parent, name, [l = std::string(link)](int dirFd, const char* n) { return ::symlinkat(l.c_str(), dirFd, n); });
}

void opLink(fuse_req_t req, fuse_ino_t ino, fuse_ino_t parent, const char* name) {
  stateOf(req).submit(req, false, [ino, parent, n = std::string(name)](fuse_req_t r) {
    State& s = stateOf(r);
    if (::linkat(AT_FDCWD, procPath(s.fdOf(ino)).c_str(), s.fdOf(parent), n.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      fuse_reply_err(r, errno);
      return;
    }
    replyEntry(r, parent, n);
  });
}

void removeEntry(fuse_req_t req, fuse_ino_t parent, const char* name, int flags) {
  stateOf(req).submit(req, false, [parent, n = std::string(name), flags](fuse_req_t r) {
    replyErrno(r, ::unlinkat(stateOf(r).fdOf(parent), n.c_str(), flags) == 0);
  });
}

void opUnlink(fuse_req_t req, fuse_ino_t parent, const char* name) { removeEntry(req, parent, name, 0); }

void opRmdir(fuse_req_t req, fuse_ino_t parent, const char* name) { removeEntry(req, parent, name, AT_REMOVEDIR); }

void opRename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t newParent, const char* newName,
              unsigned int flags) {
  stateOf(req).submit(req, false, [parent, n = std::string(name), newParent, nn = std::string(newName), flags](fuse_req_t r) {
    State& s = stateOf(r);
    replyErrno(r, ::renameat2(s.fdOf(parent), n.c_str(), s.fdOf(newParent), nn.c_str(), flags) == 0);
  });
}

void opOpen(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  stateOf(req).submit(req, false, [ino, info = *fi](fuse_req_t r) mutable {
    const int fd = ::open(procPath(stateOf(r).fdOf(ino)).c_str(), backingFlags(info.flags));
    if (fd < 0) {
      fuse_reply_err(r, errno);
      return;
    }
    info.fh = static_cast<uint64_t>(fd);
    info.direct_io = stateOf(r).directIo();
    stateOf(r).noteDurable(fd, true);
    stateOf(r).numberAnewAtOpen();
    if (fuse_reply_open(r, &info) != 0) ::close(fd);  // the caller was interrupted meanwhile
  });
}

void opCreate(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, fuse_file_info* fi) {
  stateOf(req).submit(req, false, [parent, n = std::string(name), mode, info = *fi](fuse_req_t r) mutable {
    const int dirFd = stateOf(r).fdOf(parent);
    const int fd = ::openat(dirFd, n.c_str(), backingFlags(info.flags) | O_CREAT, mode);
    if (fd < 0) {
      fuse_reply_err(r, errno);
      return;
    }
    giveToCaller(r, fd);
    stateOf(r).noteDurable(fd, true);
    fuse_entry_param entry;
    const int err = stateOf(r).lookup(parent, n.c_str(), entry);
    if (err != 0) {
      ::close(fd);
      fuse_reply_err(r, err);
      return;
    }
    info.fh = static_cast<uint64_t>(fd);
    info.direct_io = stateOf(r).directIo();
    stateOf(r).numberAnewAtOpen();
    if (fuse_reply_create(r, &entry, &info) != 0) {
      ::close(fd);
      stateOf(r).forget(entry.ino, 1);
    }
  });
}

void opRead(fuse_req_t req, fuse_ino_t, size_t size, off_t offset, fuse_file_info* fi) {
  stateOf(req).submit(req, false, [fd = static_cast<int>(fi->fh), size, offset](fuse_req_t r) {
    std::vector<char> bytes(size);
    const ssize_t n = ::pread(fd, bytes.data(), size, offset);
    if (n < 0) fuse_reply_err(r, errno);
    else fuse_reply_buf(r, bytes.data(), static_cast<size_t>(n));
  }, true);
}

void opWrite(fuse_req_t req, fuse_ino_t, const char* buf, size_t size, off_t offset, fuse_file_info* fi) {
  // The bytes are copied: the buffer is the reader's, and the next request
  // goes into it.
  stateOf(req).submit(req, false, [fd = static_cast<int>(fi->fh), bytes = std::string(buf, size), offset](fuse_req_t r) {
    if (failedAsRemoved(r, fd)) return;
    if (const int error = stateOf(r).flakyFailure(false); error != 0) {
      fuse_reply_err(r, error);
      return;
    }
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (n < 0) fuse_reply_err(r, errno);
    else fuse_reply_write(r, static_cast<size_t>(n));
  }, false, -1, true);
}

void opFlush(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
  // A close of the caller's: closing a duplicate reports what a close of
  // the backing file would.
  stateOf(req).submit(req, false, [fd = static_cast<int>(fi->fh)](fuse_req_t r) {
    if (!failedAsRemoved(r, fd)) replyErrno(r, ::close(::dup(fd)) == 0);
  });
}

void opRelease(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
  stateOf(req).submit(
      req, false,
      [fd = static_cast<int>(fi->fh)](fuse_req_t r) {
        ::close(fd);
        fuse_reply_err(r, 0);
      },
      false, -1, false, true);
}

void opFsync(fuse_req_t req, fuse_ino_t, int dataOnly, fuse_file_info* fi) {
  const int fd = static_cast<int>(fi->fh);
  stateOf(req).submit(
      req, true,
      [fd, dataOnly](fuse_req_t r) {
        if (!failedAsRemoved(r, fd)) replyErrno(r, (dataOnly ? ::fdatasync(fd) : ::fsync(fd)) == 0);
      },
      false, fd);
}

void opOpendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  stateOf(req).submit(req, false, [ino, info = *fi](fuse_req_t r) mutable {
    State& s = stateOf(r);
    bool share = false;
    {
      std::lock_guard lock(s.mutex);
      share = s.shareLike;
    }
    if (share) s.numberAnew();
    const int fd = ::openat(stateOf(r).fdOf(ino), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!dir) {
      const int err = errno;
      if (fd >= 0) ::close(fd);
      fuse_reply_err(r, err);
      return;
    }
    auto* folder = new OpenFolder{dir};
    info.fh = reinterpret_cast<uint64_t>(folder);
    if (fuse_reply_open(r, &info) != 0) {
      ::closedir(dir);
      delete folder;
    }
  });
}

void opReaddir(fuse_req_t req, fuse_ino_t, size_t size, off_t offset, fuse_file_info* fi) {
  stateOf(req).submit(req, false, [folder = reinterpret_cast<OpenFolder*>(fi->fh), size, offset](fuse_req_t r) {
    if (offset != folder->offset) {
      ::seekdir(folder->dir, offset);
      folder->entry = nullptr;
      folder->offset = offset;
    }
    std::vector<char> bytes(size);
    size_t used = 0;
    for (;;) {
      if (!folder->entry) {
        errno = 0;
        folder->entry = ::readdir(folder->dir);
        if (!folder->entry) {
          if (errno != 0 && used == 0) {
            fuse_reply_err(r, errno);
            return;
          }
          break;
        }
      }
      struct stat st{};
      st.st_ino = folder->entry->d_ino;
      st.st_mode = static_cast<mode_t>(folder->entry->d_type) << 12;
      const off_t next = folder->entry->d_off;
      const size_t n = fuse_add_direntry(r, bytes.data() + used, size - used, folder->entry->d_name, &st, next);
      if (n > size - used) break;  // kept for the next call
      used += n;
      folder->entry = nullptr;
      folder->offset = next;
    }
    fuse_reply_buf(r, bytes.data(), used);
  });
}

void opReleasedir(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
  stateOf(req).submit(
      req, false,
      [folder = reinterpret_cast<OpenFolder*>(fi->fh)](fuse_req_t r) {
        ::closedir(folder->dir);
        delete folder;
        fuse_reply_err(r, 0);
      },
      false, -1, false, true);
}

void opFsyncdir(fuse_req_t req, fuse_ino_t, int dataOnly, fuse_file_info* fi) {
  auto* folder = reinterpret_cast<OpenFolder*>(fi->fh);
  stateOf(req).submit(
      req, true,
      [folder, dataOnly](fuse_req_t r) {
        const int fd = ::dirfd(folder->dir);
        replyErrno(r, (dataOnly ? ::fdatasync(fd) : ::fsync(fd)) == 0);
      },
      false, ::dirfd(folder->dir));
}

void opStatfs(fuse_req_t req, fuse_ino_t ino) {
  stateOf(req).submit(req, false, [ino](fuse_req_t r) {
    struct statvfs st{};
    if (::fstatvfs(stateOf(r).fdOf(ino), &st) != 0) fuse_reply_err(r, errno);
    else fuse_reply_statfs(r, &st);
  });
}

void opFallocate(fuse_req_t req, fuse_ino_t, int mode, off_t offset, off_t length, fuse_file_info* fi) {
  stateOf(req).submit(req, false, [fd = static_cast<int>(fi->fh), mode, offset, length](fuse_req_t r) {
    State& s = stateOf(r);
    bool share = false;
    {
      std::lock_guard lock(s.mutex);
      share = s.shareLike || s.anewEachLookup || s.noRoom;
    }
    // A share's file system, or a stick's FAT, sets no room aside (the
    // kernel then says the call is not supported).
    if (failedAsRemoved(r, fd)) return;
    if (share) fuse_reply_err(r, ENOSYS);
    else replyErrno(r, ::fallocate(fd, mode, offset, length) == 0);
  });
}

fuse_lowlevel_ops operations() {
  fuse_lowlevel_ops ops{};
  ops.init = opInit;
  ops.lookup = opLookup;
  ops.forget = opForget;
  ops.forget_multi = opForgetMulti;
  ops.getattr = opGetattr;
  ops.setattr = opSetattr;
  ops.readlink = opReadlink;
  ops.mknod = opMknod;
  ops.mkdir = opMkdir;
  ops.symlink = opSymlink;
  ops.link = opLink;
  ops.unlink = opUnlink;
  ops.rmdir = opRmdir;
  ops.rename = opRename;
  ops.open = opOpen;
  ops.create = opCreate;
  ops.read = opRead;
  ops.write = opWrite;
  ops.flush = opFlush;
  ops.release = opRelease;
  ops.fsync = opFsync;
  ops.opendir = opOpendir;
  ops.readdir = opReaddir;
  ops.releasedir = opReleasedir;
  ops.fsyncdir = opFsyncdir;
  ops.statfs = opStatfs;
  ops.fallocate = opFallocate;
  return ops;
}

std::string errnoText() { return std::strerror(errno); }

}  // namespace

HeldFsDaemon::HeldFsDaemon() : state_(std::make_unique<State>()) {}

HeldFsDaemon::~HeldFsDaemon() { stop(); }

std::string HeldFsDaemon::start(const std::string& mountPoint, const std::string& backing) {
  State& s = *state_;
  if (s.session) return "the file system is mounted already";
  if (::access("/dev/fuse", R_OK | W_OK) != 0) return "FUSE is not available here (/dev/fuse: " + errnoText() + ")";
  if (::geteuid() != 0) return "mounting a FUSE file system here needs root's rights";
  const int root = ::open(backing.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return "cannot open the backing folder " + backing + ": " + errnoText();
  {
    char real[PATH_MAX + 1];
    const ssize_t n = ::readlink(procPath(root).c_str(), real, PATH_MAX);
    s.backingRoot = n > 0 ? std::string(real, static_cast<size_t>(n)) : backing;
  }
  struct stat st{};
  (void)::fstat(root, &st);
  s.inodes[FUSE_ROOT_ID] = Inode{root, 1};
  s.byFile[{st.st_dev, st.st_ino}] = FUSE_ROOT_ID;

  // Every user may use it (a test drops root's rights in a child), with
  // the rights the backing files' modes give, checked by the kernel.
  std::vector<std::string> words{"held_fs", "-o", "allow_other,default_permissions,fsname=held_fs,subtype=held_fs"};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
  const fuse_lowlevel_ops ops = operations();
  s.session = fuse_session_new(&args, &ops, sizeof ops, &s);
  fuse_opt_free_args(&args);
  if (!s.session) return "libfuse could not make a session (its reason is in the error output)";
  if (fuse_session_mount(s.session, mountPoint.c_str()) != 0) {
    fuse_session_destroy(s.session);
    s.session = nullptr;
    return "cannot mount at " + mountPoint + " (the reason is in the error output)";
  }
  s.mounted = true;
  // The reader waits in poll, never in a read, so it can be ended.
  const int fd = fuse_session_fd(s.session);
  (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  s.wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  s.reader = std::thread([&s] { s.readLoop(); });
  s.syncLane = std::thread([&s] { s.serve(s.syncs, s.lane, nullptr); });
  return {};
}

void HeldFsDaemon::stop() {
  State& s = *state_;
  if (!s.session) return;
  {
    std::lock_guard lock(s.mutex);
    s.stopping = true;
    std::deque<Call> calls = std::move(s.held);
    s.held.clear();
    for (Call& call : calls) s.dispatch(std::move(call));
  }
  s.stopped.notify_all();
  // Calls that come until the reader ends are served at once.
  if (s.reader.joinable()) {
    (void)::eventfd_write(s.wake, 1);
    s.reader.join();
  }
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(s.mutex);
    s.finished = true;
    workers.swap(s.workers);
  }
  s.work.notify_all();
  s.lane.notify_all();
  if (s.syncLane.joinable()) s.syncLane.join();
  for (std::thread& t : workers) t.join();
  // Closes the device first, which fails every call still coming with
  // ENOTCONN, then detaches the mount.
  if (s.mounted) fuse_session_unmount(s.session);
  fuse_session_destroy(s.session);
  s.session = nullptr;
  s.mounted = false;
  for (auto& [ino, inode] : s.inodes) ::close(inode.fd);
  s.inodes.clear();
  s.byFile.clear();
  if (s.wake >= 0) ::close(s.wake);
  s.wake = -1;
}

bool HeldFsDaemon::ended() const { return !state_->session || state_->readerEnded; }

void HeldFsDaemon::holdCalls() {
  std::lock_guard lock(state_->mutex);
  state_->holdAll = true;
}

void HeldFsDaemon::holdSyncs() {
  std::lock_guard lock(state_->mutex);
  state_->holdSyncs = true;
}

void HeldFsDaemon::holdWrites() {
  std::lock_guard lock(state_->mutex);
  state_->holdWrites = true;
}

void HeldFsDaemon::release() {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  s.holdAll = false;
  s.holdSyncs = false;
  s.holdWrites = false;
  std::deque<Call> calls = std::move(s.held);
  s.held.clear();
  for (Call& call : calls) {
    call.released = true;
    s.dispatch(std::move(call));
  }
}

int HeldFsDaemon::heldCalls() const {
  std::lock_guard lock(state_->mutex);
  return static_cast<int>(state_->held.size());
}

void HeldFsDaemon::setSyncDelay(int ms) {
  std::lock_guard lock(state_->mutex);
  state_->delayMs = std::max(0, ms);
}

void HeldFsDaemon::setSyncsOneAtATime(bool on) {
  std::lock_guard lock(state_->mutex);
  state_->oneAtATime = on;
}

void HeldFsDaemon::setCallDelay(int ms) {
  std::lock_guard lock(state_->mutex);
  state_->callDelayMs = std::max(0, ms);
}

void HeldFsDaemon::setReadDelay(int ms) {
  std::lock_guard lock(state_->mutex);
  state_->readDelayMs = std::max(0, ms);
}

void HeldFsDaemon::setShareLike(bool on) {
  std::lock_guard lock(state_->mutex);
  state_->shareLike = on;
}

void HeldFsDaemon::setNumbersAnewAtEveryLookup(bool on) {
  std::lock_guard lock(state_->mutex);
  state_->anewEachLookup = on;
}

void HeldFsDaemon::setOldNumbersLookFail(int error) {
  std::lock_guard lock(state_->mutex);
  state_->oldNumbersLookFail = std::max(0, error);
}

void HeldFsDaemon::setNumbersAnewAtOpen(bool on) {
  std::lock_guard lock(state_->mutex);
  state_->anewAtOpen = on;
}

void HeldFsDaemon::setNumbersAnewEvery(int ms) {
  std::lock_guard lock(state_->mutex);
  state_->anewEveryMs = std::max(0, ms);
  state_->numberedAt = std::chrono::steady_clock::now();
}

void HeldFsDaemon::setAttributeCache(int ms) {
  std::lock_guard lock(state_->mutex);
  state_->cacheMs = std::max(-1, ms);
}

void HeldFsDaemon::setRoomUnsupported(bool on) {
  std::lock_guard lock(state_->mutex);
  state_->noRoom = on;
}

void HeldFsDaemon::setKilledCallersHeld(bool on) {
  std::lock_guard lock(state_->mutex);
  state_->killedHeld = on;
}

void HeldFsDaemon::setSyncsFail(bool on) {
  std::lock_guard lock(state_->mutex);
  state_->failSyncs = on;
}

void HeldFsDaemon::setSyncsFailUnder(const std::string& path, int error) {
  std::lock_guard lock(state_->mutex);
  std::string under = state_->backingRoot;
  if (!path.empty() && path != "/") under += (path.front() == '/' ? "" : "/") + path;
  while (under.size() > 1 && under.back() == '/') under.pop_back();
  state_->failUnder = under;
  state_->failError = error;
}

void HeldFsDaemon::setLookupsFail(const std::string& path, int error) {
  std::lock_guard lock(state_->mutex);
  std::string at = state_->backingRoot;
  if (!path.empty()) at += (path.front() == '/' ? "" : "/") + path;
  state_->lookupFailPath = at;
  state_->lookupFailError = std::max(0, error);
}

uint64_t HeldFsDaemon::lookupsFailed() const {
  std::lock_guard lock(state_->mutex);
  return state_->lookupsFailed;
}

void HeldFsDaemon::setRemovedFilesFail(int error) {
  std::lock_guard lock(state_->mutex);
  state_->removedFails = std::max(0, error);
}

void HeldFsDaemon::setFailedSyncsLoseWrites(bool on) {
  State& s = *state_;
  // What every file holds when the mode begins counts as durable.
  std::map<std::pair<dev_t, ino_t>, off_t> sizes;
  if (on) {
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(s.backingRoot, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      struct stat st{};
      if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) sizes[{st.st_dev, st.st_ino}] = st.st_size;
    }
  }
  std::lock_guard lock(s.mutex);
  s.loseUnsynced = on;
  s.durableSizes = std::move(sizes);
}

void HeldFsDaemon::setShareDead(int error) {
  State& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    s.deadError = std::max(0, error);
    if (s.deadError == 0 || !s.loseUnsynced) return;
  }
  // What the share had not passed on is gone: each file back to its size
  // at its last good sync.
  std::map<std::pair<dev_t, ino_t>, off_t> sizes;
  {
    std::lock_guard lock(s.mutex);
    sizes = s.durableSizes;
  }
  std::error_code failed;
  for (auto it = std::filesystem::recursive_directory_iterator(s.backingRoot, failed);
       !failed && it != std::filesystem::recursive_directory_iterator(); it.increment(failed)) {
    struct stat st{};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const auto known = sizes.find({st.st_dev, st.st_ino});
    if (known != sizes.end() && st.st_size > known->second) (void)::truncate(it->path().c_str(), known->second);
  }
}

void HeldFsDaemon::setSyncsPassNothing(bool on) {
  std::lock_guard lock(state_->mutex);
  state_->passNothing = on;
}

void HeldFsDaemon::setEveryOtherCallFails(int error) { setEveryOtherCallFailsWhile(std::string(), error); }

void HeldFsDaemon::setEveryOtherCallFailsWhile(const std::string& marker, int error) {
  std::lock_guard lock(state_->mutex);
  state_->flakyError = std::max(0, error);
  state_->flakyMarker = marker;
  state_->flakyWrites = state_->flakySyncs = 0;
}

void HeldFsDaemon::setSyncsNoRoomWhile(const std::string& marker) {
  std::lock_guard lock(state_->mutex);
  state_->noRoomMarker = marker;
}

uint64_t HeldFsDaemon::syncsDone() const {
  std::lock_guard lock(state_->mutex);
  return state_->syncsDone;
}
