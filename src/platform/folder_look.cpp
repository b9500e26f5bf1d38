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
// at most 250 000 (mostListed, cut; tests lower it). Its first 50 000 names
// show as they are read; the names after them are held as bytes (a few
// dozen each, in blocks let go as they are done with) until the folder is
// read, then become entries. A folder of more than 250 000 chooses its first
// by name as it is read: every name is compared, on its bytes
// (NameBytesOrder: a number's value decides without a key), with the last of
// those kept at the last narrowing and held only where it comes before it;
// the names held are narrowed to 250 000 whenever half as many again are
// held (nth_element), so what it holds is bounded whatever the folder's size
// and no key is made for a name that is not chosen. At its end the chosen
// are sorted and become its entries' next generation, a part at a time (the
// window takes them as they come; those shown as read among them as they
// were); then each entry's look in order,
// eight under way at once while a dialog still holds the listing (taking up
// each part as it comes, an entry already looked at passed over), one more
// begun when none has answered for a bound (shares mounted there), seven
// more at most. freeElsewhere lets a big folder's entries go on a thread of
// their own.
#include "platform/folder_look.h"

#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <cstring>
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
// A folder's first names shown as they are read: more wait until the folder
// is known to hold no more than the most listed, so the names of a bigger
// one take little memory, but for these, while its first by name are
// chosen.
constexpr size_t kShownAsRead = 50000;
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

uint32_t FolderListing::NameBytes::add(std::string_view name) {
  // A name lies within one block.
  if (end_ % kBlock + name.size() > kBlock) end_ += kBlock - end_ % kBlock;
  while (end_ / kBlock >= first_ + blocks_.size()) blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
  const uint32_t place = end_;
  std::memcpy(blocks_[place / kBlock - first_].get() + place % kBlock, name.data(), name.size());
  end_ += static_cast<uint32_t>(name.size());
  return place;
}

void FolderListing::NameBytes::dropBefore(uint32_t place) {
  while (first_ < place / kBlock && !blocks_.empty()) {
    blocks_.pop_front();
    ++first_;
  }
}

FolderListing::Entry FolderListing::entryOf(std::string_view name, ListedName::Kind kind) const {
  Entry e{pathText(QByteArray(name.data(), static_cast<qsizetype>(name.size()))), kind, std::make_shared<PathLook>(), {}};
  e.key = order_.sortKey(e.name);
  return e;
}

void FolderListing::hold(std::string_view name, ListedName::Kind kind, int32_t shown) {
  held_.push_back({heldBytes_.add(name), static_cast<uint16_t>(name.size()), kind, shown});
}

void FolderListing::take(LookFound part) {
  // A part came: its storage answers, however long taking it in takes here.
  progressNs_.store(nowNs());
  taking_.store(true, std::memory_order_release);
  // The first names show as they are read: their entries (their text and
  // their key, what costs) are made here, outside the lock.
  const size_t first = std::min(most_, kShownAsRead);
  const size_t shown = choosing_ || !held_.empty() ? 0 : std::min(part.names.size(), first - std::min(first, entries_.size()));
  int idle = 0;
  if (shown > 0) {
    std::vector<Entry> fresh;
    fresh.reserve(shown);
    for (size_t k = 0; k < shown; ++k) fresh.push_back(entryOf(part.names[k].name, part.names[k].kind));
    std::lock_guard lock(mutex_);
    for (Entry& e : fresh) entries_.push_back(std::move(e));
    count_.store(entries_.size(), std::memory_order_release);
    // The lanes that ran out of entries take up the new ones.
    idle += std::exchange(idle_, 0);
  }
  // The rest is held as bytes; once the folder holds more than the most
  // listed, only what may be among its first by name (before the bar, once
  // there is one), narrowed to the most listed now and then.
  for (size_t k = shown; k < part.names.size(); ++k) {
    const ListedName& n = part.names[k];
    if (!choosing_) {
      hold(n.name, n.kind);
      if (entries_.size() + held_.size() > most_) {
        // More than the most listed: the first by name are chosen from
        // here on, among all names, those shown too. Only this thread
        // changes the entries, so it reads them without the lock.
        choosing_ = true;
        for (size_t e = 0; e < entries_.size(); ++e) hold(pathBytes(entries_[e].name).toStdString(), entries_[e].listedAs, static_cast<int32_t>(e));
      }
    } else if (!barred_ || byBytes_.compare(n.name, bar_) < 0) {
      hold(n.name, n.kind);
    }
    if (choosing_ && held_.size() >= most_ + most_ / 2) narrow();
  }
  if (!part.more) {
    // Those shown as read that are among the first by name, as they were
    // (their looks may have begun).
    std::vector<Entry> stillShown;
    if (choosing_) {
      // The first by name become the entries, in their order: a new
      // generation.
      if (held_.size() > most_) narrow();
      std::sort(held_.begin(), held_.end(),
                [this](const Held& a, const Held& b) { return byBytes_.compare(bytesOf(a), bytesOf(b)) < 0; });
      layOut();
      std::deque<Entry> shownBefore;
      {
        std::lock_guard lock(mutex_);
        shownBefore.swap(entries_);
        next_ = 0;
        count_.store(0, std::memory_order_release);
        generation_.fetch_add(1, std::memory_order_acq_rel);
      }
      for (Held& h : held_) {
        if (h.shown < 0) continue;
        stillShown.push_back(std::move(shownBefore[static_cast<size_t>(h.shown)]));
        h.shown = static_cast<int32_t>(stillShown.size()) - 1;
      }
      // The rest goes before the new entries are made: the memory they
      // took serves them.
      freeElsewhere(std::move(shownBefore));
    }
    publish(stillShown);
    idle += std::exchange(idle_, 0);
    error_.store(part.error, std::memory_order_release);
    cut_.store(choosing_ || part.cut, std::memory_order_release);
    listed_.store(true, std::memory_order_release);
    UnderWay<FolderListing>::all().ended(folder_, this);
  }
  // Only now is the part in: the last one's entries (a quarter of a million
  // on a loaded machine, seconds) are no wait for the storage.
  progressNs_.store(nowNs());
  taking_.store(false, std::memory_order_release);
  for (int k = 0; k < idle; ++k) nextLook();
}

void FolderListing::narrow() {
  const auto before = [this](const Held& a, const Held& b) { return byBytes_.compare(bytesOf(a), bytesOf(b)) < 0; };
  std::nth_element(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(most_ - 1), held_.end(), before);
  held_.resize(most_);
  layOut();
  bar_.assign(bytesOf(held_.back()));
  barred_ = true;
}

void FolderListing::layOut() {
  NameBytes laid;
  for (Held& h : held_) h.at = laid.add(bytesOf(h));
  heldBytes_ = std::move(laid);
}

void FolderListing::publish(std::vector<Entry>& shown) {
  // A part at a time; what the names held took goes as they become
  // entries, so the memory serves the entries that follow.
  while (!held_.empty()) {
    const size_t part = std::min(held_.size(), kNamesPerPart);
    std::vector<Entry> fresh;
    fresh.reserve(part);
    for (size_t k = 0; k < part; ++k) {
      const Held& h = held_[k];
      fresh.push_back(h.shown >= 0 ? std::move(shown[static_cast<size_t>(h.shown)]) : entryOf(bytesOf(h), h.kind));
    }
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(part));
    if (!held_.empty()) heldBytes_.dropBefore(held_.front().at);
    int idle = 0;
    {
      std::lock_guard lock(mutex_);
      for (Entry& e : fresh) entries_.push_back(std::move(e));
      count_.store(entries_.size(), std::memory_order_release);
      idle = std::exchange(idle_, 0);
    }
    progressNs_.store(nowNs());
    for (int k = 0; k < idle; ++k) nextLook();
  }
  std::deque<Held>().swap(held_);
  heldBytes_ = NameBytes();
  std::string().swap(bar_);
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
