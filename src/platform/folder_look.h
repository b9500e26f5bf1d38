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
#include <memory>
#include <vector>

#include "platform/folder_calls.h"

namespace plat {

// The folder of `folders` to use, by its index: the first, once its look
// (its kind, its first entry) has answered (as a folder); when it has not
// answered within `boundMs` of the look's beginning, the first of the
// others, in order, whose look answered as a folder (so one that answered
// is never passed over for a later one). A folder whose
// look answered but found no folder (gone, a file) is passed over at once.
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
  // What it found, once answered.
  const PathFacts& facts() const;
  // How long it has waited for its storage (0 before it began).
  int64_t waitedMs() const;

  // For the thread that looks: it begins, then answers (or takes up the
  // look at the same path under way already, whose answer becomes its own).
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

// The entries of a folder, read where its looks are made: first their
// names (and kinds, where the folder's listing tells them), then each
// entry's look, in order, a few under way at once, while someone holds the
// listing. Entries whose looks do not answer (shares mounted there) hold
// only themselves, until every look under way waits: then goOn() begins
// one more.
class FolderListing : public std::enable_shared_from_this<FolderListing> {
 public:
  struct Entry {
    QString name;
    QByteArray path;  // the folder's path and the name, as the system spells them
    ListedName::Kind listedAs = ListedName::Unknown;  // what the listing says it is
    std::shared_ptr<PathLook> look;
  };

  explicit FolderListing(QByteArray folder);
  // The names are in (or the folder could not be read: error()).
  bool listed() const { return listed_.load(std::memory_order_acquire); }
  int error() const { return error_; }  // once listed
  // Once listed, fixed from then on (the looks answer meanwhile).
  const std::vector<Entry>& entries() const { return entries_; }
  // How long the names have been waited for (0 once listed).
  int64_t waitedMs() const;
  // When no look has answered for `boundMs` (each of its lanes waits on
  // storage that does not answer), one more look takes up the entries not
  // looked at yet (a few more at most).
  void goOn(int boundMs);

 private:
  friend std::shared_ptr<FolderListing> listFolder(const QString& folder);
  void take(LookFound found);  // the names are in
  void nextLook();             // the look at the next entry not looked at yet, if any
  void oneMore();              // the listing, or one more of the entries' looks once listed

  const QByteArray folder_;
  int64_t beganNs_;
  std::atomic<bool> listed_{false};
  int error_ = 0;
  std::vector<Entry> entries_;
  std::atomic<size_t> next_{0};
  std::atomic<int64_t> progressNs_{0};  // the last look that answered, or the names
  std::atomic<int> lanes_{0};
};

// Lists `folder` (or gives its listing under way).
std::shared_ptr<FolderListing> listFolder(const QString& folder);

}  // namespace plat
