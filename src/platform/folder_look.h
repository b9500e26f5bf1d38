#pragma once
// Looks at folders and files off the window's thread, for the file dialogs:
// each made where nothing waits for it (look_helper.h: a helper process of
// its own, whose threads may wait on a share gone for hours without holding
// the window, the look at another folder, the program's end or its
// folder). A path whose look from an earlier call still waits is not
// looked at again: the calls share that look, so a dialog opened again and
// again on a share that does not answer leaves one call stuck there, not
// one per dialog.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/folder_calls.h"
#include "platform/name_order.h"

namespace plat {

// The folder of `folders` to use, by its index: the first, once its look
// (its kind, its first entry) has answered (as a folder); when it has not
// answered within `boundMs` of the look's beginning, the first of the
// others, in order, whose look answered as a folder (so one that answered
// is never passed over for a later one). A folder whose
// look answered but found no folder (gone, a file) is passed over at once.
// A wait for a helper that answers nothing any more is no wait on the
// storage: while the helper is in doubt nothing is passed over, and a look
// asked again of a new helper begins anew.
// Serves the event loop meanwhile (as serveEventsUntil does: the window
// paints, links and timers are served, a person's input waits); with the
// storage work inline (tests) it looks at each folder on the calling
// thread. -1 when none answered as a folder within ten times the bound.
// `answered`, when given, tells whether the first folder's look answered
// (a folder passed over only because it is gone answered).
int folderThatAnswers(const QStringList& folders, int boundMs, bool* firstAnswered = nullptr);

// A look at one path, under way on some thread. Read from any thread.
class PathLook {
 public:
  bool answered() const;
  // It began (and may have answered since).
  bool begun() const;
  // What it found, once answered.
  const PathFacts& facts() const;
  // How long it has waited for its storage (0 before it began).
  int64_t waitedMs() const;

  // For the thread that looks: it begins (again, when asked anew of
  // another helper), then answers (or takes up the look at the same path
  // under way already, whose answer becomes its own).
  void begin();
  void answer(const PathFacts& facts);
  void follow(std::shared_ptr<const PathLook> look);

 private:
  enum State : int { NotBegun, Begun, Answered, Following };
  std::atomic<int> state_{NotBegun};
  std::atomic<int64_t> beganNs_{0};
  PathFacts facts_;
  std::shared_ptr<const PathLook> followed_;
};

// Looks at `path` (or gives the look at it under way).
std::shared_ptr<const PathLook> lookAtPath(const QString& path);

// The entries of a folder, read where its looks are made: their names
// (and kinds, where the folder's listing tells them) part by part as they
// are read, each part taken in as it comes, then each entry's look, in
// order, a few under way at once, while someone holds the listing. Each
// entry's key in nameOrder() is made where the names come, so the window's
// thread does not. A folder's first names (50 000 at most) show as they
// are read; the names after them are held as bytes until the folder is read
// (then they follow as entries) or is known to hold more than
// mostListed() (then the first that many by nameOrder() are chosen among
// all it holds as it is read, only the names that may be among them kept,
// and at the end they become the entries in that order, as a new
// generation: whoever took the entries before takes them anew). The names
// held or chosen take a few dozen bytes each, whatever the folder's size.
// Entries whose looks do not answer (shares mounted there) hold only
// themselves, until every look under way waits: then goOn() begins one
// more.
//
// The window's thread reads a listing without waiting: the threads that
// take the names in hold its lock only to add what they made outside it,
// and the calls meant for the window (entriesIfFree, goOn) give up rather
// than wait for them.
class FolderListing : public std::enable_shared_from_this<FolderListing> {
 public:
  struct Entry {
    QString name;  // the name as pathText gives it (its bytes: pathBytes)
    ListedName::Kind listedAs = ListedName::Unknown;  // what the listing says it is
    std::shared_ptr<PathLook> look;
    std::optional<QCollatorSortKey> key;  // the name's in nameOrder()
  };

  explicit FolderListing(QByteArray folder);
  // Every name is in (or the folder could not be read whole: error()).
  bool listed() const { return listed_.load(std::memory_order_acquire); }
  int error() const { return error_.load(std::memory_order_acquire); }  // once listed
  // The folder holds more entries than were listed (once listed).
  bool cut() const { return cut_.load(std::memory_order_acquire); }
  // 0 while the entries are the folder's first names as read; 1 once they
  // are the first by name of a folder that holds more.
  int generation() const { return generation_.load(std::memory_order_acquire); }
  // The entries in so far (all of them once listed).
  size_t count() const { return count_.load(std::memory_order_acquire); }
  // Up to `most` of them from the one numbered `from`: they stay as they
  // are, but for their looks, which answer meanwhile.
  std::vector<Entry> entries(size_t from = 0, size_t most = SIZE_MAX) const;
  // The same, and their generation, without waiting: false (nothing taken)
  // while a part is being taken in.
  bool entriesIfFree(size_t from, size_t most, std::vector<Entry>& out, int& generation) const;
  // How long the names have been waited for: since the listing began, or
  // since its last part came (a folder read part by part answers); 0 while
  // a part is being taken in, and once listed.
  int64_t waitedMs() const;
  // The path of an entry of this folder.
  QByteArray pathOf(const Entry& e) const;
  // When no look has answered for `boundMs` (each of its lanes waits on
  // storage that does not answer), one more look takes up the entries not
  // looked at yet (a few more at most).
  void goOn(int boundMs);

 private:
  friend std::shared_ptr<FolderListing> listFolder(const QString& folder);
  // Names' bytes, one after another in blocks of a few dozen kilobytes,
  // each let go once the names in it are no longer needed: the memory a
  // block took serves what comes next (a buffer of megabytes would stay
  // the process's after it is let go).
  class NameBytes {
   public:
    // Where `name` is kept from now on.
    uint32_t add(std::string_view name);
    std::string_view at(uint32_t place, uint16_t size) const {
      return {blocks_[place / kBlock - first_].get() + place % kBlock, size};
    }
    // The blocks wholly before `place` let go.
    void dropBefore(uint32_t place);

   private:
    static constexpr uint32_t kBlock = 64 * 1024;
    std::deque<std::unique_ptr<char[]>> blocks_;
    uint32_t first_ = 0;  // the number of the first block kept
    uint32_t end_ = 0;    // where the next name goes
  };
  // A name read past those shown as read: its bytes (in heldBytes_), its
  // kind, and the entry (of generation 0) it is shown as, if any.
  struct Held {
    uint32_t at = 0;
    uint16_t size = 0;
    ListedName::Kind kind = ListedName::Unknown;
    int32_t shown = -1;
  };
  void take(LookFound part);  // a part of the names is in
  Entry entryOf(std::string_view name, ListedName::Kind kind) const;
  void hold(std::string_view name, ListedName::Kind kind, int32_t shown = -1);
  std::string_view bytesOf(const Held& h) const { return heldBytes_.at(h.at, h.size); }
  // The names held, in their order, their bytes laid out in it.
  void layOut();
  void narrow();  // the first by name of those held kept, the rest let go
  // The names held become entries, in their order, a part at a time (those
  // shown as read taken from `shown`); the lanes out of entries take them
  // up.
  void publish(std::vector<Entry>& shown);
  void nextLook();            // the look at the next entry not looked at yet, if any
  void oneMore();             // one more of the entries' looks
  void list();                // asks for the names

  const QByteArray folder_;
  const size_t most_;                // mostListed() when it began
  std::atomic<int64_t> progressNs_;  // the listing's beginning or its last part; then the last look that answered
  std::atomic<bool> listed_{false};
  std::atomic<bool> taking_{false};  // a part is being taken in
  std::atomic<int> error_{0};
  std::atomic<bool> cut_{false};
  std::atomic<int> generation_{0};
  std::atomic<size_t> count_{0};
  // The thread that takes the parts in (one at a time) alone uses these.
  QCollator order_;
  NameBytesOrder byBytes_;
  NameBytes heldBytes_;
  std::deque<Held> held_;
  bool choosing_ = false;    // more names than the most listed: the first by name are chosen
  std::string bar_;          // while choosing: the last by name of those kept at the last narrowing
  bool barred_ = false;
  mutable std::mutex mutex_;  // what follows
  std::deque<Entry> entries_;
  size_t next_ = 0;  // the entry to look at next
  int idle_ = 0;     // lanes waiting for more entries to look at
  int lanes_ = 0;
};

// Lets go of `held` (a big folder's entries, rows or names) on a thread of
// its own, so that freeing them takes nothing of the window's thread.
template <class T>
void freeElsewhere(T&& held) {
  using Held = std::remove_cvref_t<T>;
  if constexpr (requires { held.empty(); }) {
    if (held.empty()) return;
  } else {
    if (!held) return;
  }
  std::thread([dropped = Held(std::move(held))] {}).detach();
}

// How many entries of a folder a listing takes at most.
size_t mostListed();
// For tests: another bound (0: the usual one).
void setMostListed(size_t most);

// Lists `folder` (or gives its listing under way).
std::shared_ptr<FolderListing> listFolder(const QString& folder);

}  // namespace plat
