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
// kinds, and each name's key in the dialogs' order, nameOrder, made here,
// off the window's thread) part by part as they are read (count,
// entries(from, most), entriesIfFree for the window, which never waits on
// the lock the parts are added under; its wait counts from its last part),
// at most 250 000 (mostListed, cut; tests lower it): a folder of more shows
// its first read, keeps the first by name as the rest is read (a heap of as
// many: its memory bounded whatever the folder's size) and at its end gives
// them as its entries' next generation; then each entry's look in order,
// eight under way at once while a dialog still holds the listing (taking up
// each part as it comes, an entry already looked at passed over), one more
// begun when none has answered for a bound (shares mounted there), seven
// more at most. freeElsewhere lets a big folder's entries go on a thread of
// their own.
#include "platform/folder_look.h"

#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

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
// memory; a folder of millions lists its first this many by name and says
// so.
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

QCollator nameOrder() {
  QCollator order;
  order.setNumericMode(true);
  order.setCaseSensitivity(Qt::CaseInsensitive);
  return order;
}

namespace {

// Whether entry `a` comes before entry `b` by name (two names a collator
// takes as one, as "A.csv" and "a.csv", by their text).
bool byName(const FolderListing::Entry& a, const FolderListing::Entry& b) {
  const int c = a.key->compare(*b.key);
  return c != 0 ? c < 0 : a.name < b.name;
}

}  // namespace

FolderListing::FolderListing(QByteArray folder)
    : folder_(std::move(folder)), most_(mostListed()), progressNs_(nowNs()), order_(nameOrder()) {}

std::vector<FolderListing::Entry> FolderListing::entries(size_t from, size_t most) const {
  std::vector<Entry> out;
  std::lock_guard lock(mutex_);
  if (from >= entries_.size()) return out;
  const size_t end = from + std::min(most, entries_.size() - from);
  out.reserve(end - from);
  for (size_t k = from; k < end; ++k) out.push_back(entries_[k]);
  return out;
}

bool FolderListing::entriesIfFree(size_t from, size_t most, std::vector<Entry>& out, int& generation) const {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  generation = generation_.load(std::memory_order_relaxed);
  out.clear();
  if (from >= entries_.size()) return true;
  const size_t end = from + std::min(most, entries_.size() - from);
  out.reserve(end - from);
  for (size_t k = from; k < end; ++k) out.push_back(entries_[k]);
  return true;
}

int64_t FolderListing::waitedMs() const {
  // A part being taken in came: however long that takes here (a loaded
  // machine gives the thread little time), the storage answered.
  return listed() || taking_.load(std::memory_order_acquire) ? 0 : msSince(progressNs_.load());
}

QByteArray FolderListing::pathOf(const Entry& e) const {
  return (folder_.endsWith('/') ? folder_ : folder_ + '/') + pathBytes(e.name);
}

void FolderListing::take(LookFound part) {
  // A part came: its storage answers, however long taking it in takes here.
  progressNs_.store(nowNs());
  taking_.store(true, std::memory_order_release);
  // The entries are made here, outside the lock: their text and their key
  // in the dialogs' order are what costs.
  std::vector<Entry> fresh;
  fresh.reserve(part.names.size());
  for (ListedName& n : part.names) {
    Entry e{pathText(QByteArray(n.name.data(), static_cast<qsizetype>(n.name.size()))), n.kind, std::make_shared<PathLook>(), {}};
    e.key = order_.sortKey(e.name);
    fresh.push_back(std::move(e));
  }
  int idle = 0;
  // While fewer than the most listed are in, each comes in as it is read.
  const size_t room = choosing_ ? 0 : most_ - std::min(most_, entries_.size());
  const size_t in = std::min(room, fresh.size());
  if (in > 0) {
    std::lock_guard lock(mutex_);
    for (size_t k = 0; k < in; ++k) entries_.push_back(std::move(fresh[k]));
    count_.store(entries_.size(), std::memory_order_release);
    // The lanes that ran out of entries take up the new ones.
    idle += std::exchange(idle_, 0);
  }
  if (in < fresh.size()) {
    if (!choosing_) {
      // More than the most listed: from here on the first by name are kept,
      // beginning with those in. Only this thread changes the entries, so it
      // reads them without the lock.
      choosing_ = true;
      best_.assign(entries_.begin(), entries_.end());
      std::make_heap(best_.begin(), best_.end(), byName);
    }
    for (size_t k = in; k < fresh.size(); ++k) choose(std::move(fresh[k]));
  }
  if (!part.more) {
    std::deque<Entry> shownBefore;
    if (choosing_) {
      // The first by name become the entries: those whose looks have begun
      // (they were among the first read) first, so that the looks go on in
      // the order of the entries.
      const auto begun = std::stable_partition(best_.begin(), best_.end(), [](const Entry& e) { return e.look->begun(); });
      std::deque<Entry> chosen(std::make_move_iterator(best_.begin()), std::make_move_iterator(best_.end()));
      const size_t looked = static_cast<size_t>(begun - best_.begin());
      std::vector<Entry>().swap(best_);
      std::lock_guard lock(mutex_);
      shownBefore.swap(entries_);
      entries_.swap(chosen);
      next_ = looked;
      count_.store(entries_.size(), std::memory_order_release);
      generation_.fetch_add(1, std::memory_order_acq_rel);
      idle += std::exchange(idle_, 0);
    }
    error_.store(part.error, std::memory_order_release);
    cut_.store(choosing_ || part.cut, std::memory_order_release);
    listed_.store(true, std::memory_order_release);
    UnderWay<FolderListing>::all().ended(folder_, this);
    freeElsewhere(std::move(shownBefore));
  }
  // Only now is the part in: the last one's choice of the first by name
  // (a quarter of a million entries on a loaded machine, seconds) is no
  // wait for the storage.
  progressNs_.store(nowNs());
  taking_.store(false, std::memory_order_release);
  for (int k = 0; k < idle; ++k) nextLook();
}

void FolderListing::choose(Entry e) {
  // best_ is a heap whose front is the last by name of those kept.
  if (!byName(e, best_.front())) return;
  std::pop_heap(best_.begin(), best_.end(), byName);
  best_.back() = std::move(e);
  std::push_heap(best_.begin(), best_.end(), byName);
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
    if (e.look->begun()) continue;  // looked at already, as one of the first names read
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
    // Called from the window's thread: a part being taken in is no reason to wait.
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || !listed() || next_ >= entries_.size() || lanes_ >= kLooksAtOnce + kMostLanes - 1) return;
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
  // Every name: the first by name are chosen here as they come.
  LookCall call{LookKind::Names, folder_.toStdString()};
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
