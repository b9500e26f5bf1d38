// What is here: SyncTarget: a file's data (through a duplicate of its
// descriptor, or opened by its path) or the names of a folder, opened where
// it is made, so a worker never resolves a path, synced by its own fdatasync
// or fsync; saysFileGone: an error on a file's own descriptor that says the
// file is gone (ENOENT, ESTALE: a share that removes a deleted file at once).
// For tests and benchmarks: a delay before every sync (setSyncDelay) and
// before every sync of one file's data, by its name (setSyncDelayOf: the
// journal reaching the disk after the settings) or held until the test lets
// them go (holdSyncsOf), syncs waiting for each other as on a stick with one
// queue (setSyncsOneAtATime), every sync failing (setSyncsFail), and a count
// of the syncs run (syncsRun); a settings save's sync goes through it too.
#include "platform/file_sync.h"

#include <QFile>
#include <atomic>
#include <map>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <utility>

#include "platform/path_text.h"
#include "platform/text_file.h"

namespace plat {

namespace {

std::atomic<uint64_t> gSyncsRun{0};
std::atomic<int> gDelayMs{0};
std::atomic<bool> gFail{false};
std::atomic<bool> gOneAtATime{false};
// The tests' delays and holds of one file's syncs, by the file's name.
std::mutex gNamedMutex;
std::condition_variable gNamedReleased;
std::map<QByteArray, int> gNamedDelays;
std::map<QByteArray, bool> gNamedHolds;
std::atomic<bool> gNamed{false};

// The name of the file open on fd, as the system gives it now (empty when
// no test named a file).
QByteArray nameOf(int fd) {
  if (!gNamed.load() || fd < 0) return {};
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  if (n <= 0) return {};
  const QByteArray path(target, static_cast<qsizetype>(n));
  return path.mid(path.lastIndexOf('/') + 1);
}

// The delay a test set for the syncs of the file of that name; first waits
// while a test holds them.
int namedDelay(const QByteArray& name) {
  if (name.isEmpty()) return 0;
  std::unique_lock<std::mutex> lock(gNamedMutex);
  gNamedReleased.wait(lock, [&name] { return !gNamedHolds.count(name); });
  const auto it = gNamedDelays.find(name);
  return it == gNamedDelays.end() ? 0 : it->second;
}

// The single queue of a stick, when asked for: the syncs are taken one at a
// time in the order they came (a plain mutex would let a thread that syncs
// file after file take it again and again before a waiting one).
class OneQueue {
 public:
  void enter() {
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t ticket = next_++;
    turn_.wait(lock, [&] { return serving_ == ticket; });
  }
  void leave() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ++serving_;
    }
    turn_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  uint64_t next_ = 0;
  uint64_t serving_ = 0;
};
OneQueue gOneQueue;

bool injected(const std::function<bool()>& sync, int extraMs);

}  // namespace

SyncTarget SyncTarget::ofDescriptor(int fd) { return {Kind::Data, fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1}; }

SyncTarget SyncTarget::ofFile(const QString& path) {
  return {Kind::Data, ::open(pathBytes(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
}

SyncTarget SyncTarget::ofFolderOf(const QString& path) {
  if (path.isEmpty()) return {Kind::Folder, -1};
  const int fd = openFolderFor(pathBytes(path));
  if (fd < 0 && (errno == EACCES || errno == EPERM)) return {Kind::Nothing, -1};
  return {Kind::Folder, fd};
}

SyncTarget::SyncTarget(SyncTarget&& other) noexcept : kind_(other.kind_), fd_(std::exchange(other.fd_, -1)) {}

SyncTarget& SyncTarget::operator=(SyncTarget&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    kind_ = other.kind_;
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

SyncTarget::~SyncTarget() {
  if (fd_ >= 0) ::close(fd_);
}

bool saysFileGone(int error) { return error == ENOENT || error == ESTALE; }

bool lookAtOpened(int fd, const char* path, struct stat* st, bool noFollow) {
  if (::fstat(fd, st) == 0) return true;
  if (errno != ESTALE) return false;
  return (noFollow ? ::lstat(path, st) : ::stat(path, st)) == 0;
}

bool SyncTarget::sync() const {
  return injected([this] { return syncNow(); }, kind_ == Kind::Data ? namedDelay(nameOf(fd_)) : 0);
}

bool SyncTarget::syncNow() const {
  switch (kind_) {
    case Kind::Data:
      return fd_ >= 0 && syncData(fd_);
    case Kind::Folder:
      return fd_ >= 0 && ::fsync(fd_) == 0;
    case Kind::Nothing:
      return true;
  }
  return false;
}

namespace {

bool injected(const std::function<bool()>& sync, int extraMs) {
  const bool queued = gOneAtATime.load();
  if (queued) gOneQueue.enter();
  if (const int delay = gDelayMs.load() + extraMs; delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  const bool ok = !gFail.load() && sync();
  gSyncsRun.fetch_add(1, std::memory_order_relaxed);
  if (queued) gOneQueue.leave();
  return ok;
}

}  // namespace

void setSyncDelay(int delayMs) { gDelayMs = delayMs > 0 ? delayMs : 0; }

void setSyncDelayOf(const QString& name, int delayMs) {
  const std::lock_guard<std::mutex> lock(gNamedMutex);
  if (delayMs > 0)
    gNamedDelays[pathBytes(name)] = delayMs;
  else
    gNamedDelays.erase(pathBytes(name));
  gNamed = !gNamedDelays.empty() || !gNamedHolds.empty();
}

void holdSyncsOf(const QString& name, bool on) {
  {
    const std::lock_guard<std::mutex> lock(gNamedMutex);
    if (on)
      gNamedHolds[pathBytes(name)] = true;
    else
      gNamedHolds.erase(pathBytes(name));
    gNamed = !gNamedDelays.empty() || !gNamedHolds.empty();
  }
  gNamedReleased.notify_all();
}

void setSyncsOneAtATime(bool on) { gOneAtATime = on; }

void setSyncsFail(bool on) { gFail = on; }

uint64_t syncsRun() { return gSyncsRun.load(std::memory_order_relaxed); }

}  // namespace plat
