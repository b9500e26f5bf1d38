#include "platform/file_sync.h"

#include <QFile>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <utility>

#include "platform/text_file.h"

namespace plat {

namespace {

std::atomic<uint64_t> gSyncsRun{0};
std::atomic<int> gDelayMs{0};
std::atomic<bool> gFail{false};
std::atomic<bool> gOneAtATime{false};
std::mutex gOneQueue;  // the single queue of a stick, when asked for

bool injected(const std::function<bool()>& sync);

}  // namespace

SyncTarget SyncTarget::ofDescriptor(int fd) { return {Kind::Data, fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1}; }

SyncTarget SyncTarget::ofFile(const QString& path) {
  return {Kind::Data, ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
}

SyncTarget SyncTarget::ofFolderOf(const QString& path) {
  if (path.isEmpty()) return {Kind::Folder, -1};
  const int fd = openFolderFor(QFile::encodeName(path));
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

bool SyncTarget::sync() const {
  return injected([this] { return syncNow(); });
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

bool injected(const std::function<bool()>& sync) {
  std::unique_lock<std::mutex> queue(gOneQueue, std::defer_lock);
  if (gOneAtATime.load()) queue.lock();
  if (const int delay = gDelayMs.load(); delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  const bool ok = !gFail.load() && sync();
  gSyncsRun.fetch_add(1, std::memory_order_relaxed);
  return ok;
}

}  // namespace

void setSyncDelay(int delayMs) { gDelayMs = delayMs > 0 ? delayMs : 0; }

void setSyncsOneAtATime(bool on) { gOneAtATime = on; }

void setSyncsFail(bool on) { gFail = on; }

uint64_t syncsRun() { return gSyncsRun.load(std::memory_order_relaxed); }

}  // namespace plat
