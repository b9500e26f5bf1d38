// What is here: looks at the storage for the file dialogs, made where nothing
// waits for them (look_helper), and a path whose look still waits shares it
// instead of leaving one more call stuck on a share: folderThatAnswers, of
// some folders the one to open a dialog in (each looked at: its kind, its
// first entry), the first once it answered as a folder, else, past a bound,
// the first of the others in order that did, the event loop served meanwhile
// (inline on the calling thread in the tests' inline storage mode; nothing
// passed over while the helper is in doubt, a look asked again of a new
// helper begun anew); lookAtPath, a path's stat (PathLook: answered or how
// long it has waited, and what it found); listFolder, a folder's names (and
// kinds, where the listing tells them) part by part as they are read (count,
// entries(from, most); its wait counts from its last part), at most 250 000
// (mostListed, cut: a folder of millions is listed up to there; tests lower
// it), then each entry's look in order, eight under way at once while a
// dialog still holds the listing (taking up each part as it comes), one more
// begun when none has answered for a bound (shares mounted there), seven more
// at most.
#include "platform/folder_look.h"

#include <QElapsedTimer>
#include <chrono>
#include <map>
#include <mutex>

#include "platform/look_helper.h"
#include "platform/path_text.h"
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

enum Answer : int { Pending, Folder, NoFolder };

// A look at a folder: its answer, once there, and how long it has waited.
struct Look {
  std::atomic<int> answer{Pending};
  std::atomic<int64_t> beganNs{nowNs()};
  int64_t waitedMs() const { return msSince(beganNs.load()); }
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
    if (answer == Pending && looks[k]->waitedMs() < boundMs) return -2;
    pending |= answer == Pending;
  }
  return pending && !lastChance ? -2 : -1;
}

// The look at `path`, under way on a thread of its own (or shared with the
// one under way already).
std::shared_ptr<Look> lookFor(const QByteArray& path) {
  const auto look = std::make_shared<Look>();
  if (auto under = UnderWay<Look>::all().share(path, look); under != look) return under;
  lookElsewhere(
      {LookKind::Folder, path.toStdString()},
      [look, path](LookFound found) {
        look->answer = found.folder ? Folder : NoFolder;
        UnderWay<Look>::all().ended(path, look.get());
      },
      [look] { look->beganNs = nowNs(); });
  return look;
}

// More looks at one folder's entries at most, one at a time: each is begun
// only after every look under way waited a bound for its storage.
constexpr int kMostLanes = 8;
// The entries of one folder listed at most: a dialog shows a folder's
// entries as rows a person scrolls through, and each takes the program's
// memory; a folder of millions is listed up to here and says so.
constexpr size_t kMostListedAtAll = 250000;
// The looks one lane has under way at once, each entry's after another's
// answer: a call and its answer cross the helper's link while the others
// are made, and an entry that does not answer holds only its own.
constexpr int kLooksAtOnce = 8;

}  // namespace

int folderThatAnswers(const QStringList& folders, int boundMs, bool* firstAnswered) {
  Looks looks;
  for (const QString& folder : folders) {
    const QByteArray path = pathBytes(folder);
    if (storageInline()) {
      looks.push_back(std::make_shared<Look>());
      looks.back()->answer = lookNow(LookKind::Folder, path.toStdString()).folder ? Folder : NoFolder;
    } else {
      looks.push_back(lookFor(path));
    }
  }
  QElapsedTimer clock;
  clock.start();
  int chosen = -2;
  (void)serveEventsUntil(
      [&] {
        const bool lastChance = clock.elapsed() >= 10 * boundMs;
        // A helper in doubt may be one that answers nothing any more: the
        // looks are asked again of another, and nothing is passed over meanwhile.
        chosen = lookHelperInDoubt() && !lastChance ? -2 : choose(looks, boundMs, lastChance);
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

bool PathLook::begun() const { return state_.load(std::memory_order_acquire) != NotBegun; }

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
  const QByteArray name = pathBytes(path);
  auto look = std::make_shared<PathLook>();
  if (auto under = UnderWay<PathLook>::all().share(name, look); under != look) return under;
  look->begin();
  lookElsewhere(
      {LookKind::Facts, name.toStdString()},
      [look, name](LookFound found) {
        look->answer(found.facts);
        UnderWay<PathLook>::all().ended(name, look.get());
      },
      [look] { look->begin(); });
  return look;
}

FolderListing::FolderListing(QByteArray folder) : folder_(std::move(folder)), progressNs_(nowNs()) {}

int FolderListing::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

bool FolderListing::cut() const {
  std::lock_guard lock(mutex_);
  return cut_;
}

size_t FolderListing::count() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::vector<FolderListing::Entry> FolderListing::entries(size_t from, size_t most) const {
  std::lock_guard lock(mutex_);
  std::vector<Entry> out;
  if (from >= entries_.size()) return out;
  const size_t end = from + std::min(most, entries_.size() - from);
  out.reserve(end - from);
  out.insert(out.end(), entries_.begin() + static_cast<std::ptrdiff_t>(from), entries_.begin() + static_cast<std::ptrdiff_t>(end));
  return out;
}

int64_t FolderListing::waitedMs() const { return listed() ? 0 : msSince(progressNs_.load()); }

QByteArray FolderListing::pathOf(const Entry& e) const {
  return (folder_.endsWith('/') ? folder_ : folder_ + '/') + pathBytes(e.name);
}

void FolderListing::take(LookFound part) {
  int idle = 0;
  {
    std::lock_guard lock(mutex_);
    for (ListedName& n : part.names)
      entries_.push_back({pathText(QByteArray(n.name.data(), static_cast<qsizetype>(n.name.size()))), n.kind,
                          std::make_shared<PathLook>()});
    if (!part.more) {
      error_ = part.error;
      cut_ = part.cut;
    }
    // The lanes that ran out of entries take up the new ones.
    if (!part.names.empty()) std::swap(idle, idle_);
  }
  progressNs_.store(nowNs());
  if (!part.more) {
    listed_.store(true, std::memory_order_release);
    UnderWay<FolderListing>::all().ended(folder_, this);
  }
  for (int k = 0; k < idle; ++k) nextLook();
}

void FolderListing::nextLook() {
  for (;;) {
    Entry e;
    QByteArray path;
    {
      std::lock_guard lock(mutex_);
      if (next_ >= entries_.size()) {
        // Out of entries until the next part comes, if one does.
        if (!listed()) ++idle_;
        return;
      }
      e = entries_[next_++];
    }
    path = pathOf(e);
    // A path looked at already (a dialog on the same folder before, whose
    // look there still waits) follows that look.
    if (auto under = UnderWay<PathLook>::all().share(path, e.look); under != e.look) {
      e.look->follow(std::move(under));
      progressNs_.store(nowNs());
      continue;
    }
    e.look->begin();
    // The next entry once this one has answered, while someone still
    // holds the listing: one nobody shows any more (another folder opened,
    // the dialog closed) looks no further.
    lookElsewhere(
        {LookKind::Facts, path.toStdString()},
        [weak = weak_from_this(), look = e.look, path](LookFound found) {
          look->answer(found.facts);
          UnderWay<PathLook>::all().ended(path, look.get());
          if (const std::shared_ptr<FolderListing> self = weak.lock()) {
            self->progressNs_.store(nowNs());
            self->nextLook();
          }
        },
        [look = e.look] { look->begin(); });
    return;
  }
}

void FolderListing::goOn(int boundMs) {
  {
    std::lock_guard lock(mutex_);
    if (!listed() || next_ >= entries_.size() || lanes_ >= kLooksAtOnce + kMostLanes - 1) return;
  }
  if (msSince(progressNs_.load()) < boundMs) return;
  progressNs_.store(nowNs());  // one more only after another bound without an answer
  oneMore();
}

void FolderListing::oneMore() {
  {
    std::lock_guard lock(mutex_);
    ++lanes_;
  }
  // One more look beside those that wait: a folder of entries that never
  // answer holds at most kLooksAtOnce + kMostLanes - 1 calls.
  nextLook();
}

void FolderListing::list() {
  {
    std::lock_guard lock(mutex_);
    // The first looks at the entries wait for the first part.
    idle_ = lanes_ = kLooksAtOnce;
  }
  LookCall call{LookKind::Names, folder_.toStdString()};
  call.most = static_cast<uint32_t>(std::min<size_t>(mostListed(), UINT32_MAX));
  lookElsewhere(
      std::move(call), [self = shared_from_this()](LookFound part) { self->take(std::move(part)); },
      [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->progressNs_.store(nowNs());
      });
}

namespace {
std::atomic<size_t> gMostListed{0};
}  // namespace

size_t mostListed() {
  const size_t most = gMostListed.load();
  return most ? most : kMostListedAtAll;
}

void setMostListed(size_t most) { gMostListed = most; }

std::shared_ptr<FolderListing> listFolder(const QString& folder) {
  const QByteArray path = pathBytes(folder);
  auto listing = std::make_shared<FolderListing>(path);
  if (auto under = UnderWay<FolderListing>::all().share(path, listing); under != listing) return under;
  listing->list();
  return listing;
}

}  // namespace plat
