#include "platform/folder_look.h"

#include <dirent.h>
#include <pthread.h>
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QFile>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "platform/serve_events.h"
#include "platform/storage_worker.h"

namespace plat {

namespace {

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
int64_t msSince(int64_t ns) { return (nowNs() - ns) / 1000000; }

// The looks of one kind under way, by path: a path looked at again while
// its look still waits on its storage (a share that does not answer, a
// dialog opened again and again) shares that look, and the time it has
// waited already, instead of leaving one more thread stuck there. Made
// once and never freed: the looks may outlive the program's end.
template <class Look>
class UnderWay {
 public:
  static UnderWay& all() {
    static auto* const u = new UnderWay;
    return *u;
  }
  // The look under way at `path`, or `look` (from now on under way there).
  std::shared_ptr<Look> share(const QByteArray& path, const std::shared_ptr<Look>& look) {
    std::lock_guard lock(mutex_);
    return looks_.emplace(path, look).first->second;
  }
  // `look` is over: the next look at `path` is a new one.
  void ended(const QByteArray& path, const Look* look) {
    std::lock_guard lock(mutex_);
    if (const auto it = looks_.find(path); it != looks_.end() && it->second.get() == look) looks_.erase(it);
  }

 private:
  std::mutex mutex_;
  std::map<QByteArray, std::shared_ptr<Look>> looks_;
};

// Runs `look` on a detached thread of its own, named for the system's
// listings and below the window's thread: nothing ever waits for it.
template <class Work>
void detachLook(Work look) {
  std::thread thread([look = std::move(look)]() mutable {
    yieldToTheWindow();
    look();
  });
  ::pthread_setname_np(thread.native_handle(), "dlv-look");
  thread.detach();
}

enum Answer : int { Pending, Folder, NoFolder };

// Its kind, then its first entry: what a file dialog asks of it first.
Answer lookAt(const QByteArray& path) {
  struct stat st {};
  if (::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return NoFolder;
  DIR* dir = ::opendir(path.constData());
  if (!dir) return NoFolder;
  (void)::readdir(dir);
  ::closedir(dir);
  return Folder;
}

// A look at a folder: its answer, once there, and how long it has waited.
struct Look {
  std::atomic<int> answer{Pending};
  QElapsedTimer began;
  Look() { began.start(); }
};
using Looks = std::vector<std::shared_ptr<Look>>;

// The folder to use once the looks have told what they tell: -2 while that
// is not known yet.
int choose(const Looks& looks, int boundMs, bool lastChance) {
  bool pending = false;
  for (std::size_t k = 0; k < looks.size(); ++k) {
    const int answer = looks[k]->answer.load();
    if (answer == Folder) return static_cast<int>(k);
    // A look that has not answered holds the ones after it until the bound.
    if (answer == Pending && looks[k]->began.elapsed() < boundMs) return -2;
    pending |= answer == Pending;
  }
  return pending && !lastChance ? -2 : -1;
}

// The look at `path`, under way on a thread of its own (or shared with the
// one under way already).
std::shared_ptr<Look> lookFor(const QByteArray& path) {
  const auto look = std::make_shared<Look>();
  if (auto under = UnderWay<Look>::all().share(path, look); under != look) return under;
  detachLook([look, path] {
    look->answer = lookAt(path);
    UnderWay<Look>::all().ended(path, look.get());
  });
  return look;
}

PathFacts factsOf(const QByteArray& path) {
  PathFacts facts;
  struct stat st {};
  if (::stat(path.constData(), &st) != 0) {
    facts.error = errno;
    return facts;
  }
  facts.kind = S_ISDIR(st.st_mode) ? PathFacts::Folder : S_ISREG(st.st_mode) ? PathFacts::File : PathFacts::Other;
  facts.size = st.st_size;
  facts.modifiedMs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  return facts;
}

// Looks at `path` on the calling thread for `look`, or has `look` follow the
// look at it under way already.
void runLook(const std::shared_ptr<PathLook>& look, const QByteArray& path) {
  if (auto under = UnderWay<PathLook>::all().share(path, look); under != look) {
    look->follow(std::move(under));
    return;
  }
  look->begin();
  look->answer(factsOf(path));
  UnderWay<PathLook>::all().ended(path, look.get());
}

// Threads that look at one folder's entries at most: each more one is
// started only after every one before waited a bound for its storage.
constexpr int kMostListingThreads = 8;

}  // namespace

int folderThatAnswers(const QStringList& folders, int boundMs, bool* firstAnswered) {
  Looks looks;
  for (const QString& folder : folders) {
    const QByteArray path = QFile::encodeName(folder);
    if (storageInline()) {
      looks.push_back(std::make_shared<Look>());
      looks.back()->answer = lookAt(path);
    } else {
      looks.push_back(lookFor(path));
    }
  }
  QElapsedTimer clock;
  clock.start();
  int chosen = -2;
  (void)serveEventsUntil(
      [&] {
        chosen = choose(looks, boundMs, clock.elapsed() >= 10 * boundMs);
        return chosen != -2;
      },
      10 * boundMs);
  if (chosen == -2) chosen = choose(looks, 0, true);
  if (firstAnswered) *firstAnswered = !looks.empty() && looks.front()->answer.load() != Pending;
  return chosen;
}

bool PathLook::answered() const {
  const int state = state_.load(std::memory_order_acquire);
  return state == Answered || (state == Following && followed_->answered());
}

const PathFacts& PathLook::facts() const {
  return state_.load(std::memory_order_acquire) == Following ? followed_->facts() : facts_;
}

int64_t PathLook::waitedMs() const {
  if (state_.load(std::memory_order_acquire) == Following) return followed_->waitedMs();
  const int64_t began = beganNs_.load(std::memory_order_acquire);
  return began ? msSince(began) : 0;
}

void PathLook::begin() {
  beganNs_.store(nowNs(), std::memory_order_release);
  state_.store(Begun, std::memory_order_release);
}

void PathLook::answer(const PathFacts& facts) {
  facts_ = facts;
  state_.store(Answered, std::memory_order_release);
}

void PathLook::follow(std::shared_ptr<const PathLook> look) {
  followed_ = std::move(look);
  state_.store(Following, std::memory_order_release);
}

std::shared_ptr<const PathLook> lookAtPath(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  auto look = std::make_shared<PathLook>();
  if (auto under = UnderWay<PathLook>::all().share(name, look); under != look) return under;
  look->begin();
  detachLook([look, name] {
    look->answer(factsOf(name));
    UnderWay<PathLook>::all().ended(name, look.get());
  });
  return look;
}

FolderListing::FolderListing(QByteArray folder) : folder_(std::move(folder)), beganNs_(nowNs()) {}

int64_t FolderListing::waitedMs() const { return listed() ? 0 : msSince(beganNs_); }

void FolderListing::list() {
  if (DIR* dir = ::opendir(folder_.constData())) {
    const QByteArray in = folder_.endsWith('/') ? folder_ : folder_ + '/';
    while (const dirent* e = ::readdir(dir)) {
      const QByteArray name(e->d_name);
      if (name == "." || name == "..") continue;
      entries_.push_back({QFile::decodeName(name), in + name, e->d_type == DT_DIR, std::make_shared<PathLook>()});
    }
    ::closedir(dir);
  } else {
    error_ = errno;
  }
  progressNs_.store(nowNs());
  listed_.store(true, std::memory_order_release);
  UnderWay<FolderListing>::all().ended(folder_, this);
  lookAtEntries();
}

void FolderListing::lookAtEntries() {
  for (size_t k = next_.fetch_add(1); k < entries_.size(); k = next_.fetch_add(1)) {
    runLook(entries_[k].look, entries_[k].path);
    progressNs_.store(nowNs());
  }
  threads_.fetch_sub(1);
}

void FolderListing::goOn(int boundMs) {
  if (!listed() || next_.load() >= entries_.size() || threads_.load() >= kMostListingThreads) return;
  if (msSince(progressNs_.load()) < boundMs) return;
  progressNs_.store(nowNs());  // one more only after another bound without an answer
  spawn();
}

void FolderListing::spawn() {
  threads_.fetch_add(1);
  detachLook([self = shared_from_this()] {
    if (self->listed())
      self->lookAtEntries();
    else
      self->list();
  });
}

std::shared_ptr<FolderListing> listFolder(const QString& folder) {
  const QByteArray path = QFile::encodeName(folder);
  auto listing = std::make_shared<FolderListing>(path);
  if (auto under = UnderWay<FolderListing>::all().share(path, listing); under != listing) return under;
  listing->spawn();
  return listing;
}

}  // namespace plat
