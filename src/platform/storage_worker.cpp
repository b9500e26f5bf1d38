// What is here: file work off the window's thread: a StorageWorker is a
// thread of its own that runs the jobs handed to it one after another, in
// order, and each job's done on the window's thread from its event loop (an
// eventfd watched by a QSocketNotifier; the threads hand the ends back
// through a locked queue and touch nothing else of the program).
//
// The workers are never destroyed and their threads are detached, so a job
// stuck on storage that does not answer keeps neither the window nor the
// program's end waiting. takeStorageEnds runs the ends without the event loop
// (the display gone, the program's last wait for its settings save), after
// waiting for one a bounded time when asked; setStorageInline runs every job
// and its end on the calling thread (the test programs' default); a worker
// that only reads for a page (yields) runs below the window's thread
// (yieldToTheWindow, nice 5, as the memos' reading threads do).
//
// The waits on the storage, by file, for the storage's notice: a job handed
// with the file it works on (post's file; a job on several files names each
// as it comes to it, storageJobOn, on the worker's thread) waits from its
// post until it returns, a job queued behind a held one included; work no job
// stands for is reported by storageWaitBegun/storageWaitEnded from any
// thread; longestStorageWait gives the named work that has waited longest
// (its file and how long), storageWaitOn how long a file's work has waited,
// storageWaitsUnderWay whether any work is handed and not ended (each worker
// keeps its own under its lock; the watch reads them from the window's
// thread).
//
// postFileWork runs the work on a file a person opens or saves from a page (a
// table, a program file, a report, a firmware image, Postprocessing's files):
// the work on one file (its path made absolute and clean, no look at the
// storage) on the worker that has that file's work under way, in order, so
// two saves of one file never meet at its temporaries and a read after a save
// reads what it saved; work on another file on a worker with nothing under
// way, a new one made (dlv-files-N, below the window's thread) when none is
// free, so a file on a share that does not answer holds the work on that file
// alone (such a worker stays stuck as long as its storage does).
// setFileWorkWatch tells the program of each piece as it is handed over and
// as its end comes back, before its own end runs (the app names the file in
// the storage's notice through it); fileWorkUnderWay counts the pieces not
// ended.
#include "platform/storage_worker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/guard.h"

namespace plat {

namespace {

bool gInline = false;

// The ends of the jobs of every worker, handed to the window's thread
// through a locked queue and an eventfd that wakes its event loop. Made once
// and never freed, as the workers are.
class Ends {
 public:
  Ends() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

  void add(int* underWay, std::function<void()> done) {
    {
      std::lock_guard lock(mutex_);
      ended_.push_back({underWay, std::move(done)});
    }
    const uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
  }

  // On the window's thread: each end in the order the jobs ended.
  void deliver() {
    uint64_t count = 0;
    (void)!::read(wake_, &count, sizeof count);
    for (;;) {
      Ended e;
      {
        std::lock_guard lock(mutex_);
        if (ended_.empty()) return;
        e = std::move(ended_.front());
        ended_.pop_front();
      }
      --*e.underWay;
      if (e.done) runEventHandler("storage", e.done);
    }
  }

  // Waits up to waitMs for an end to come (the eventfd readable).
  void await(int waitMs) {
    pollfd p{wake_, POLLIN, 0};
    (void)::poll(&p, 1, waitMs);
  }

  void watch() {
    QCoreApplication* app = QCoreApplication::instance();
    if (notifier_ || !app) return;
    notifier_ = new QSocketNotifier(wake_, QSocketNotifier::Read, app);
    QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { deliver(); });
  }

 private:
  struct Ended {
    int* underWay = nullptr;
    std::function<void()> done;
  };
  const int wake_;
  std::mutex mutex_;
  std::deque<Ended> ended_;
  QPointer<QSocketNotifier> notifier_;
};

Ends& ends() {
  static Ends* const e = new Ends;  // never freed, see above
  return *e;
}

using Clock = std::chrono::steady_clock;

int64_t msSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// What has waited longest so far of what is looked at.
struct Longest {
  std::optional<StorageWaitSeen> seen;
  Clock::time_point since;
  void consider(const QString& path, Clock::time_point from) {
    if (path.isEmpty() || (seen && from >= since)) return;
    since = from;
    seen = StorageWaitSeen{path, 0};
  }
  std::optional<StorageWaitSeen> result() {
    if (seen) seen->waitedMs = msSince(since);
    return seen;
  }
};

// Storage work reported by its begin and end rather than by a worker's job.
struct OtherWaits {
  std::mutex mutex;
  uint64_t next = 1;
  std::map<uint64_t, std::pair<QString, Clock::time_point>> waits;
};
OtherWaits& otherWaits() {
  static OtherWaits* const w = new OtherWaits;  // never freed, as the workers
  return *w;
}

}  // namespace

struct StorageWorker::Impl {
  struct Job {
    std::function<void()> work, done;
    QString file;                // what the job works on now, for the watch
    Clock::time_point handed{};  // when it was posted
  };
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<Job> jobs;
  // The job on the worker's thread now: its file and when it was handed
  // (under the mutex, for the watch).
  bool running = false;
  QString runningFile;
  Clock::time_point runningHanded{};
  int underWay = 0;  // the window's thread's count
  std::thread thread;

  void run();

  // The job that waits longest of this worker's: the one it runs, then
  // those queued behind it, in order.
  void lookAt(Longest& longest) {
    std::lock_guard lock(mutex);
    // Jobs queue in the order they were handed: the first named one is
    // this worker's longest wait.
    if (running && !runningFile.isEmpty()) {
      longest.consider(runningFile, runningHanded);
      return;
    }
    for (const Job& job : jobs)
      if (!job.file.isEmpty()) {
        longest.consider(job.file, job.handed);
        return;
      }
  }
  int64_t waitOn(const QString& path) {
    std::lock_guard lock(mutex);
    if (running && runningFile == path) return msSince(runningHanded);
    for (const Job& job : jobs)
      if (job.file == path) return msSince(job.handed);
    return 0;
  }
  bool idle() {
    std::lock_guard lock(mutex);
    return !running && jobs.empty();
  }
};

namespace {

// Every worker made, for the watch. Never freed, as the workers.
struct Workers {
  std::mutex mutex;
  std::vector<StorageWorker::Impl*> all;
};
Workers& workers() {
  static Workers* const w = new Workers;
  return *w;
}

// The worker whose job runs on this thread.
thread_local StorageWorker::Impl* tWorker = nullptr;

}  // namespace

void StorageWorker::Impl::run() {
  tWorker = this;
  std::unique_lock lock(mutex);
  for (;;) {
    cv.wait(lock, [this] { return !jobs.empty(); });
    Job job = std::move(jobs.front());
    jobs.pop_front();
    running = true;
    runningFile = std::move(job.file);
    runningHanded = job.handed;
    lock.unlock();
    if (job.work) job.work();
    job.work = nullptr;  // what the job captured goes here, off the lock
    lock.lock();
    running = false;
    runningFile.clear();
    lock.unlock();
    ends().add(&underWay, std::move(job.done));
    lock.lock();
  }
}

void storageJobOn(const QString& path) {
  StorageWorker::Impl* w = tWorker;
  if (!w) return;  // not on a worker's thread (the tests' inline work)
  std::lock_guard lock(w->mutex);
  w->runningFile = path;
}

uint64_t storageWaitBegun(const QString& path) {
  OtherWaits& o = otherWaits();
  std::lock_guard lock(o.mutex);
  const uint64_t id = o.next++;
  o.waits.emplace(id, std::make_pair(path, Clock::now()));
  return id;
}

void storageWaitEnded(uint64_t id) {
  OtherWaits& o = otherWaits();
  std::lock_guard lock(o.mutex);
  o.waits.erase(id);
}

std::optional<StorageWaitSeen> longestStorageWait() {
  Longest longest;
  {
    OtherWaits& o = otherWaits();
    std::lock_guard lock(o.mutex);
    for (const auto& [id, wait] : o.waits) longest.consider(wait.first, wait.second);
  }
  Workers& ws = workers();
  std::lock_guard lock(ws.mutex);
  for (StorageWorker::Impl* w : ws.all) w->lookAt(longest);
  return longest.result();
}

int64_t storageWaitOn(const QString& path) {
  int64_t waited = 0;
  {
    OtherWaits& o = otherWaits();
    std::lock_guard lock(o.mutex);
    for (const auto& [id, wait] : o.waits)
      if (wait.first == path) waited = std::max(waited, msSince(wait.second));
  }
  Workers& ws = workers();
  std::lock_guard lock(ws.mutex);
  for (StorageWorker::Impl* w : ws.all) waited = std::max(waited, w->waitOn(path));
  return waited;
}

bool storageWaitsUnderWay() {
  {
    OtherWaits& o = otherWaits();
    std::lock_guard lock(o.mutex);
    if (!o.waits.empty()) return true;
  }
  Workers& ws = workers();
  std::lock_guard lock(ws.mutex);
  for (StorageWorker::Impl* w : ws.all)
    if (!w->idle()) return true;
  return false;
}

void yieldToTheWindow() { (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 5); }

StorageWorker::StorageWorker(const char* name, bool yields) : impl_(new Impl) {
  {
    Workers& ws = workers();
    std::lock_guard lock(ws.mutex);
    ws.all.push_back(impl_);
  }
  impl_->thread = std::thread([impl = impl_, yields] {
    if (yields) yieldToTheWindow();
    impl->run();
  });
  ::pthread_setname_np(impl_->thread.native_handle(), name);
  impl_->thread.detach();
}

void StorageWorker::post(std::function<void()> job, std::function<void()> done, const QString& file) {
  if (gInline) {
    if (job) job();
    if (done) done();
    return;
  }
  ends().watch();
  ++impl_->underWay;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->jobs.push_back({std::move(job), std::move(done), file, Clock::now()});
  }
  impl_->cv.notify_one();
}

int StorageWorker::underWay() const { return impl_->underWay; }

void takeStorageEnds(int waitMs) {
  if (waitMs > 0) ends().await(waitMs);
  ends().deliver();
}

namespace {

// A worker of the person's files and the files of the work handed to it
// whose end has not come back (a file once per piece).
struct FileSlot {
  std::unique_ptr<StorageWorker> worker;
  QStringList files;
};
std::vector<std::unique_ptr<FileSlot>>& fileSlots() {
  static auto* const all = new std::vector<std::unique_ptr<FileSlot>>;  // never freed, as the workers
  return *all;
}
FileWorkWatch gFileWatch;
int gFileWorkUnderWay = 0;

// One name per file however the path was written (no look at the storage).
QString fileKey(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

FileSlot& slotFor(const QString& key) {
  auto& all = fileSlots();
  for (auto& s : all)
    if (s->files.contains(key)) return *s;
  for (auto& s : all)
    if (s->files.isEmpty()) return *s;
  const QByteArray name = "dlv-files-" + QByteArray::number(static_cast<int>(all.size()) + 1);
  all.push_back(std::make_unique<FileSlot>());
  all.back()->worker = std::make_unique<StorageWorker>(name.constData(), true);
  return *all.back();
}

}  // namespace

void postFileWork(const QString& path, std::function<void()> job, std::function<void()> done) {
  ++gFileWorkUnderWay;
  if (gFileWatch.begun) gFileWatch.begun(path);
  auto end = [path, done = std::move(done)] {
    --gFileWorkUnderWay;
    if (gFileWatch.ended) gFileWatch.ended(path);
    if (done) done();
  };
  if (gInline) {
    if (job) job();
    end();
    return;
  }
  const QString key = fileKey(path);
  FileSlot& slot = slotFor(key);
  slot.files << key;
  slot.worker->post(std::move(job), [&slot, key, end = std::move(end)] {
    slot.files.removeOne(key);
    end();
  });
}

void setFileWorkWatch(FileWorkWatch watch) { gFileWatch = std::move(watch); }

int fileWorkUnderWay() { return gFileWorkUnderWay; }

void setStorageInline(bool on) { gInline = on; }

bool storageInline() { return gInline; }

}  // namespace plat
