#include "platform/file_sync.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <utility>

#include "platform/guard.h"
#include "platform/text_file.h"

namespace plat {

namespace {

// A thread per target of a set is what makes the set cost one sync's wait;
// past this many (syncs stuck on a share that is gone) new targets wait for
// a thread to come free.
constexpr int kMaxSyncThreads = 64;

// The targets of one syncTogether call and how each went.
struct SyncSet {
  uint64_t id = 0;
  int delayMs = 0;
  bool fail = false;
  std::vector<SyncTarget> targets;
  std::vector<char> ok;  // one per target, each written by the thread that synced it
  std::atomic<std::size_t> left{0};
};

struct SyncTask {
  std::shared_ptr<SyncSet> set;
  std::size_t index = 0;
};

std::atomic<uint64_t> gSyncsRun{0};

bool runSync(const SyncTarget& target, int delayMs, bool fail) {
  if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  const bool ok = !fail && target.sync();
  gSyncsRun.fetch_add(1, std::memory_order_relaxed);
  return ok;
}

// The threads that run the syncs, and the queue through which they hand
// back the sets that ended, with an eventfd that wakes the window's thread.
// Made once and never freed: a thread stuck in a sync (a share gone) still
// reaches it while the program ends, and no one waits for that thread.
class SyncThreads {
 public:
  SyncThreads() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

  int wakeDescriptor() const { return wake_; }

  void run(const std::shared_ptr<SyncSet>& set) {
    if (set->targets.empty()) {
      ended(*set);
      return;
    }
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < set->targets.size(); ++i) tasks_.push_back({set, i});
    // A thread for each task no free thread takes.
    for (; free_ < static_cast<int>(tasks_.size()) && threads_ < kMaxSyncThreads; ++threads_, ++free_)
      std::thread([this] { work(); }).detach();
    cv_.notify_all();
  }

  std::deque<std::pair<uint64_t, SyncResults>> takeEnded() {
    uint64_t count = 0;
    (void)::read(wake_, &count, sizeof count);
    std::lock_guard lock(mutex_);
    return std::exchange(ended_, {});
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      cv_.wait(lock, [this] { return !tasks_.empty(); });
      SyncTask task = std::move(tasks_.front());
      tasks_.pop_front();
      --free_;
      lock.unlock();
      SyncSet& set = *task.set;
      set.ok[task.index] = runSync(set.targets[task.index], set.delayMs, set.fail) ? 1 : 0;
      if (set.left.fetch_sub(1, std::memory_order_acq_rel) == 1) ended(set);
      task = {};  // the last task of a set closes its descriptors here, off the lock
      lock.lock();
      ++free_;
    }
  }

  void ended(const SyncSet& set) {
    {
      std::lock_guard lock(mutex_);
      ended_.emplace_back(set.id, SyncResults(set.ok.begin(), set.ok.end()));
    }
    const uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
  }

  const int wake_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<SyncTask> tasks_;
  int threads_ = 0;
  int free_ = 0;  // threads not running a task
  std::deque<std::pair<uint64_t, SyncResults>> ended_;
};

SyncThreads& syncThreads() {
  static SyncThreads* const threads = new SyncThreads;  // never freed, see above
  return *threads;
}

// The window's thread's side: what each set's end runs, and the notifier
// that wakes it.
std::unordered_map<uint64_t, std::function<void(const SyncResults&)>> gWaiting;
uint64_t gNextSet = 1;
QPointer<QSocketNotifier> gNotifier;
int gDelayMs = 0;
bool gFail = false;
bool gInline = false;

void deliverEnded() {
  for (auto& [id, results] : syncThreads().takeEnded()) {
    const auto it = gWaiting.find(id);
    if (it == gWaiting.end()) continue;
    const auto done = std::move(it->second);
    gWaiting.erase(it);
    runEventHandler("syncTogether", [&done, &results = results] { done(results); });
  }
}

void watchEnds() {
  QCoreApplication* app = QCoreApplication::instance();
  if (gNotifier || !app) return;
  gNotifier = new QSocketNotifier(syncThreads().wakeDescriptor(), QSocketNotifier::Read, app);
  QObject::connect(gNotifier, &QSocketNotifier::activated, gNotifier, [] { deliverEnded(); });
}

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

void syncTogether(std::vector<SyncTarget> targets, std::function<void(const SyncResults&)> done) {
  if (gInline) {
    SyncResults results;
    for (const SyncTarget& target : targets) results.push_back(runSync(target, gDelayMs, gFail));
    targets.clear();
    if (done) done(results);
    return;
  }
  watchEnds();
  auto set = std::make_shared<SyncSet>();
  set->id = gNextSet++;
  set->delayMs = gDelayMs;
  set->fail = gFail;
  set->ok.assign(targets.size(), 0);
  set->left = targets.size();
  set->targets = std::move(targets);
  if (done) gWaiting.emplace(set->id, std::move(done));
  syncThreads().run(set);
}

void takeEndedSyncs() { deliverEnded(); }

void setSyncDelay(int delayMs) { gDelayMs = delayMs > 0 ? delayMs : 0; }

void setSyncsFail(bool on) { gFail = on; }

void setSyncsInline(bool on) { gInline = on; }

uint64_t syncsRun() { return gSyncsRun.load(std::memory_order_relaxed); }

}  // namespace plat
