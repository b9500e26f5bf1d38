// What is here: FileChooser, the program's file dialog: Qt's dialog asks the
// storage on the window's thread (every file it shows opened to guess its
// type, a typed path looked at as it is typed and taken) and its end waits
// for its listing thread however long that waits on a share that does not
// answer; this one asks the storage only through folder_look's looks, which
// nothing waits for, and reads what they found from a 25 ms timer.
//
// Its rows (name, size, type, date; folders first, the chosen filter's files,
// hidden ones only once its context menu's "Show hidden files" is ticked;
// sorted by a column's header, by size or date the rows whose looks have not
// answered after the others) take their icons and types from the names; its
// own model filters and orders them, so a big folder's rows come as its names
// do, a slice at a time (each slice's entries, their order keys made where
// the names were read, sorted among themselves and each placed by a binary
// search, as many as the slices before showed to take about 8 ms, the next
// slice at the event loop's next pass while more wait), the window painting
// between two and a row keeping its place (current and selection follow
// it). A slice's work is bounded however many rows the dialog holds and
// whatever their order: no sort or search of the whole list, no pass over
// the rows but a copy of their numbers, no buffer allocated anew, a table
// view (a tree view lays out every row at each change), no lock the window
// waits on; the looks that answered are taken in the same way, and only a
// change of the filter goes over every row on the window's thread. A
// person's click on a column's header puts the rows in their new order on a
// thread of its own (a few rows at once), the rows showing the order before
// and taking nothing in until it is in; a click meanwhile gives the order
// last asked for. A folder's listing that has sent
// nothing, an entry's look or a typed name's look that has not answered
// within a second (a wait for a helper in doubt is none) is said so (the line
// under the rows, the entry's type and icon; an entry whose kind only its
// look tells, a link, is shown then whatever the filter), a folder still
// being read says it is looked at, one of more entries than a listing takes
// says how many it shows (its first by name, folder_look.h) and that a name
// typed is taken all the same, and the dialog goes on meanwhile: a person
// goes elsewhere, types another name or cancels, at once.
//
// While the looks' helper cannot be had, each dialog says so in itself (the
// helperLabel line under its rows), never in a box over it: the dialog takes
// keys and a typed path all the while.
//
// It goes about as Qt's dialog does: Back, Forward and the parent folder's
// button (Backspace in the rows to the parent, Alt+Left back, Alt+Right
// forward; a folder gone into drops the ones Forward would give), "Look in"
// with the folders above and the folders shown ("Recent Places"), a typed
// name completed from the folder shown's listing and a typed path from its
// own folder's (made as every look; filtered and sorted on a thread of its
// own, once the folder is read; the offer a list of rows of one height laid
// out in batches, so a name thousands of entries begin with holds nothing).
// "Open" or "Save" is enabled only with a name.
//
// A name taken (typed with Return, at the first Return also while the
// completion offers names, or double-clicked) is looked at off the window's
// thread: a folder is gone into; an open takes a file that is there and says
// so (Qt's text) of one that is not (a name that is not UTF-8 keeps its
// bytes, path_text.h, so it is found and opens); a save gives the name the
// extension its filter gives first and takes it, a file there replaced
// without a question (as the system's own dialogs, set with no further
// option). Its texts are Qt's ("QFileDialog", "QFileSystemModel", in Russian
// with Qt's translation) but for the request's words; its parts carry the
// object names of Qt's dialog (fileNameEdit, lookInCombo, fileTypeCombo,
// buttonBox, backButton, forwardButton, toParentButton, treeView (a table
// here), qt_show_hidden_action...) and statusLabel and helperLabel, its lines
// of its own.
//
// What a person sees: a file dialog looks first at the folder it would open
// in: when that folder does not answer within half a second, it opens in the
// first folder that does (the working folder, the home folder, the root) and
// says so under its rows. Nothing in a dialog waits for the storage: the
// folder shown, its entries and a name typed (then Return) are looked at in
// the background; what has not answered within a second is said so (a share
// mounted in the folder: "Does not answer" as its type; a folder or a name: a
// line under the rows) while the person goes elsewhere, types another name or
// cancels, at once; it goes on by itself once the storage answers. A dialog
// left on such a share keeps neither the program's end nor its next start.
// Otherwise a dialog works as Qt's own: Back, Forward and up (Backspace in
// its rows), hidden files shown from its rows' context menu, a path typed
// completed. A save replaces a file there without asking, as the system's own
// dialogs do: the file it writes has the extension the chosen filter gives.
// The dialogs do not remember the folders visited in them between uses: each
// opens in the folder of that kind's last file, or in the program's folder.
#include "platform/file_chooser.h"

#include <QAbstractTableModel>
#include <QCollator>
#include <QElapsedTimer>
#include <QHash>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTableView>
#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/file_filter.h"
#include "platform/folder_look.h"
#include "platform/look_helper.h"
#include "platform/storage_worker.h"

namespace plat {

namespace {

// How long a folder's listing, an entry's look or a typed name's look waits
// before the dialog says its storage does not answer.
constexpr int kAnswerBoundMs = 1000;
// How long a folder's listing goes unmentioned: one that lists at once
// shows no word.
constexpr int kQuietMs = 200;
// How often the window's thread takes in what the looks found.
constexpr int kPollMs = 25;
// The entries of a big folder are taken in as rows a slice per tick, then
// the window paints: a slice makes rows of the entries for at most
// kSliceMs, kRowsAtATime at a time, and at most kMostRowsAtOnce (their
// sort and merge into the rows). What the looks told is taken in for at
// most kSliceMs a tick too.
constexpr int kSliceMs = 8;
constexpr size_t kRowsAtATime = 256;
constexpr size_t kMostRowsAtOnce = 2048;
// The rows a tick takes in from their looks at least, whatever the tick did
// before.
constexpr size_t kFewAtLeast = 64;

// How many a slice takes at most next, from the last: `taken` of at most
// `most` took `ms`. As many as about kSliceMs allows: sorting them in costs
// by their number and a search among the rows each.
size_t nextBound(size_t most, size_t taken, qint64 ms) {
  if (ms > kSliceMs) return std::max<size_t>(kRowsAtATime, most * kSliceMs / static_cast<size_t>(ms));
  if (ms < kSliceMs / 2 && taken >= most) return std::min(kMostRowsAtOnce, most * 3 / 2);
  return most;
}

QString dialogText(const char* text) { return QCoreApplication::translate("QFileDialog", text); }

// The folder above `folder` (a clean absolute path other than the root).
QString parentOf(const QString& folder) {
  const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
  return slash <= 0 ? QStringLiteral("/") : folder.left(slash);
}

// A name as the filter's patterns match it: a byte a name that is not
// UTF-8 keeps as a character of its own (path_text.h: half of a character
// in UTF-16, which a regular expression takes for no text at all) matches
// as one character.
QString matchable(const QString& name) {
  if (name.isValidUtf16()) return name;
  QString out = name;
  for (qsizetype k = 0; k < out.size(); ++k) {
    if (out[k].isHighSurrogate() && k + 1 < out.size() && out[k + 1].isLowSurrogate())
      ++k;  // a whole character
    else if (out[k].isSurrogate())
      out[k] = QChar::ReplacementCharacter;
  }
  return out;
}

// The name of the last part of a path.
QString lastName(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

// What the chosen filter lets through, by name: folders always, the files
// of its patterns, hidden names only when asked for. Made anew from its
// words (patterns as the request names them) where it is used, also on
// another thread.
class NameFilter {
 public:
  NameFilter() = default;
  NameFilter(const QStringList& patterns, bool showHidden) : words_(patterns), showHidden_(showHidden) {
    for (const QString& p : patterns) {
      const QString t = p.trimmed();
      // "*" or "*.*": every file.
      if (t == QLatin1String("*") || t == QLatin1String("*.*")) {
        patterns_.clear();
        break;
      }
      if (!t.isEmpty())
        patterns_.push_back(QRegularExpression(QRegularExpression::wildcardToRegularExpression(t),
                                               QRegularExpression::CaseInsensitiveOption));
    }
  }
  const QStringList& words() const { return words_; }
  bool showHidden() const { return showHidden_; }

  // An entry of this name is let through: a folder, or a file of the
  // patterns (hidden names as asked for). `maybeFolder`: its kind is not
  // known yet, a folder as likely as a file.
  bool letsThrough(const QString& name, bool folder, bool maybeFolder = false) const {
    if (!showHidden_ && name.startsWith(QLatin1Char('.'))) return false;
    if (folder || maybeFolder || patterns_.empty()) return true;
    const QString matched = matchable(name);
    for (const QRegularExpression& re : patterns_)
      if (re.match(matched).hasMatch()) return true;
    return false;
  }

 private:
  QStringList words_;
  std::vector<QRegularExpression> patterns_;
  bool showHidden_ = false;
};

// One entry of the folder shown.
struct Row {
  QString name;
  std::shared_ptr<const PathLook> look;
  QCollatorSortKey key;       // the name's, for the order by name
  bool folder = false;        // by the listing, then by the look
  bool listedAsFile = false;  // the listing says it is a file (not a link)
  bool settled = false;       // its look answered: facts hold
  bool notAnswering = false;  // its look has waited past the bound
  bool letThrough = false;    // the filter shows it
  int type = 0;               // its type's place among the types (typeOrder)
  PathFacts facts;

  Row(QString n, std::shared_ptr<const PathLook> l, QCollatorSortKey k) : name(std::move(n)), look(std::move(l)), key(std::move(k)) {}
};

enum Column { kName, kSize, kType, kModified, kColumns };

// The order the rows are shown in: by a column, ascending or not.
struct RowOrder {
  int column = kName;
  bool ascending = true;
  bool operator==(const RowOrder&) const = default;
};

// Whether row `l` (entry `a`) is shown before row `r` (entry `b`) in
// `order`, the types' keys in the name order being `typeKeys`: folders
// first, whichever the order; by size or date what is not known yet last,
// never among the known sizes or dates; then by the column, by name, and
// by the order read. It only reads the rows, so a thread of its own may
// use it while the window's thread leaves them as they are.
bool shownBefore(const Row& l, int a, const Row& r, int b, RowOrder order, const std::vector<QCollatorSortKey>& typeKeys) {
  if (l.folder != r.folder) return l.folder;
  if ((order.column == kSize || order.column == kModified) && l.settled != r.settled) return l.settled;
  int c = 0;
  switch (order.column) {
    case kSize: c = l.facts.size < r.facts.size ? -1 : l.facts.size > r.facts.size ? 1 : 0; break;
    case kType:
      c = l.type == r.type ? 0 : typeKeys[static_cast<size_t>(l.type)].compare(typeKeys[static_cast<size_t>(r.type)]);
      break;
    case kModified: c = l.facts.modifiedMs < r.facts.modifiedMs ? -1 : l.facts.modifiedMs > r.facts.modifiedMs ? 1 : 0; break;
    default: break;
  }
  if (c == 0) c = l.key.compare(r.key);
  if (c == 0) return a < b;
  return order.ascending ? c < 0 : c > 0;
}

// Rows put in a new order on a thread of their own: each row (where it
// lies, its entry's number), then in that order once `done`. The rows it
// reads stay as they are meanwhile; where the model lets go of them (another
// folder, the dialog closed), it hands them over here, to be let go with the
// sort.
struct RowSort {
  RowOrder order;
  std::vector<std::pair<const Row*, int>> rows;
  std::vector<QCollatorSortKey> typeKeys;
  std::deque<Row> kept;
  uint64_t shownChange = 0;  // the rows shown were these at this change
  std::atomic<bool> done{false};
};

// Rows sorted at once on the window's thread at most (a few milliseconds);
// more are sorted on a thread of their own.
constexpr size_t kSortedAtOnce = 4096;

// The entries of the folder shown, as the window shows them: everything
// from their names and what their looks told, nothing asked of the
// storage. It filters and orders them itself (folders first, then the
// chosen filter's files, hidden names only when asked for; by a column,
// and by size or date the entries whose looks have not answered after
// those that did, whichever the order), so that the rows of a big folder
// come in slices while a row keeps its place (current and selected rows
// follow it).
//
// What the window's thread does for a slice, or for the looks answered
// since the last tick, is bounded however many rows it holds: the new or
// moved entries are sorted among themselves and each placed by a binary
// search; beside that, the rows' numbers are moved (a copy of a few bytes
// per row, never a comparison of the rows) and the views are told by
// rows appended at the end, one change of layout and rows removed from the
// end (the view, a table, does no work per row for these). A row's place
// is found by a binary search too. Only a change of the filter goes over
// every row there; a person's own change of the order (a click on a
// column's header) copies the rows' numbers there and is sorted elsewhere
// (sort).
class EntryModel : public QAbstractTableModel {
 public:
  EntryModel(const FileDialogWords& words, const QStyle* style, QObject* parent)
      : QAbstractTableModel(parent),
        words_(words),
        folderText_(dialogText("Folder")),
        fileText_(dialogText("File")),
        typedFileText_(dialogText("%1 File")),
        collator_(nameOrder()),
        folderIcon_(style->standardIcon(QStyle::SP_DirIcon)),
        fileIcon_(style->standardIcon(QStyle::SP_FileIcon)),
        waitIcon_(style->standardIcon(QStyle::SP_MessageBoxWarning)) {}
  ~EntryModel() override {
    // A sort under way reads the rows: they go with it.
    if (sorting_) sorting_->kept = std::exchange(rows_, {});
    freeElsewhere(std::move(sorting_));
    freeElsewhere(std::move(rows_));
  }

  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : static_cast<int>(shown_.size()); }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : kColumns; }
  // The entry shown as row `k`; entry `k` (taken in as the k-th).
  const Row& row(int k) const { return rows_[static_cast<size_t>(shown_[static_cast<size_t>(k)])]; }
  const Row& entry(size_t k) const { return rows_[k]; }
  // Entries taken in (shown or not), and the listing's generation they are of.
  size_t entries() const { return rows_.size(); }
  int generation() const { return generation_; }
  // The row an entry is shown as, -1 when none.
  int shownAs(size_t entry) const {
    return entry < rows_.size() && rows_[entry].letThrough ? rowOf(static_cast<int>(entry), shown_.size()) : -1;
  }

  // A row for an entry: its order key made (where the listing did not), its
  // type and whether the filter lets it through (the part of taking an entry
  // in that costs).
  Row rowFor(const FolderListing::Entry& e) {
    Row r(e.name, e.look, e.key ? *e.key : collator_.sortKey(e.name));
    r.folder = e.listedAs == ListedName::Folder;
    r.listedAsFile = e.listedAs == ListedName::File;
    r.type = typeOf(r);
    r.letThrough = letsThrough(r);
    return r;
  }

  // No rows: another folder, or the entries of the listing's generation
  // `generation` to come.
  void clear(int generation = 0) {
    beginResetModel();
    if (sorting_) {
      // The rows a sort under way reads go with it; the rows to come are
      // put in the order last asked for.
      sorting_->kept = std::exchange(rows_, {});
      freeElsewhere(std::move(sorting_));
      order_ = wanted_;
    }
    freeElsewhere(std::exchange(rows_, {}));
    ++shownChange_;
    shown_.clear();
    mark_.clear();
    waiting_.clear();
    watched_ = 0;
    generation_ = generation;
    endResetModel();
  }

  // Takes in more entries of the folder (rowFor's): those the filter lets
  // through sorted among themselves and merged into the rows.
  void add(std::vector<Row> more) {
    std::vector<int> coming;
    coming.reserve(more.size());
    for (Row& r : more) {
      rows_.push_back(std::move(r));
      if (rows_.back().letThrough) coming.push_back(static_cast<int>(rows_.size()) - 1);
    }
    mark_.resize(rows_.size(), 0);
    sortIds(coming);
    place(std::move(coming), {}, {});
  }

  // Takes in what the entries' looks told since the last call: the rows
  // whose looks answered or have waited past the bound, at most `most` of
  // them and for as long as `slice` allows (the rest at the next call);
  // how many it took. Looks begin in the order of the entries: those not
  // begun yet end the pass.
  size_t refresh(bool helperInDoubt, const QElapsedTimer& slice, size_t most) {
    // While a sort reads the rows, they stay as they are.
    if (sorting_) return 0;
    Changes changes;
    // A few at least, whatever the slice took before.
    size_t visited = 0;
    const auto goOn = [&] {
      ++visited;
      return changes.changed < static_cast<int>(most) &&
             (visited <= kFewAtLeast || visited % 64 != 0 || slice.elapsed() < kSliceMs);
    };
    // The looks under way: checked in turn, from where the last pass stopped.
    for (size_t seen = 0; seen < waiting_.size() && goOn(); ++seen) {
      waitingAt_ = waitingAt_ < waiting_.size() ? waitingAt_ : 0;
      const int id = waiting_[waitingAt_];
      Row& r = rows_[static_cast<size_t>(id)];
      if (r.look->answered()) {
        update(id, true, changes);
        waiting_[waitingAt_] = waiting_.back();
        waiting_.pop_back();
        continue;
      }
      if (!r.notAnswering && !helperInDoubt && r.look->waitedMs() >= kAnswerBoundMs) update(id, false, changes);
      ++waitingAt_;
    }
    // The entries whose looks began since.
    for (; watched_ < rows_.size() && goOn(); ++watched_) {
      const int id = static_cast<int>(watched_);
      Row& r = rows_[watched_];
      if (!r.look->begun()) break;
      if (r.look->answered())
        update(id, true, changes);
      else
        waiting_.push_back(id);
    }
    if (changes.changed == 0) return 0;
    sortIds(changes.coming);
    sortIds(changes.moving);
    place(std::move(changes.coming), std::move(changes.moving), std::move(changes.going));
    // What the rows show changed: the views paint the rows they show again.
    if (!shown_.empty()) emit dataChanged(index(0, kName), index(static_cast<int>(shown_.size()) - 1, kModified));
    return static_cast<size_t>(changes.changed);
  }

  // Patterns as "*.csv"; none, "*" or "*.*": every file.
  void setPatterns(const QStringList& patterns) {
    filter_ = NameFilter(patterns, filter_.showHidden());
    filterAgain();
  }

  void setShowHidden(bool on) {
    if (on == filter_.showHidden()) return;
    filter_ = NameFilter(filter_.words(), on);
    filterAgain();
  }

  const NameFilter& filter() const { return filter_; }

  // A person's click on a column's header: every row in its new place. A
  // few rows are put in order at once; more (a big folder's: the sort
  // grows with them) on a thread of their own, while the rows show the
  // order before and take nothing in (rows, looks answered) until the new
  // order is in (takeSorted). A click meanwhile asks for its own order,
  // which the sort under way gives way to when it ends.
  void sort(int column, Qt::SortOrder order) override {
    if (column < 0 || column >= kColumns) return;
    wanted_ = {column, order == Qt::AscendingOrder};
    if (!sorting_) sortAsWanted();
  }

  // A sort is under way on its own thread: the rows take nothing in.
  bool sorting() const { return sorting_ != nullptr; }

  // The rows take the order a sort on its own thread made, once it is
  // made, unless the rows shown changed meanwhile (the filter) or another
  // order was asked for: then they are sorted anew, in the order last asked
  // for.
  void takeSorted() {
    if (!sorting_ || !sorting_->done.load(std::memory_order_acquire)) return;
    std::shared_ptr<RowSort> made = std::move(sorting_);
    if (made->shownChange == shownChange_ && made->order == wanted_) {
      order_ = made->order;
      next_.clear();
      for (const auto& r : made->rows) next_.push_back(r.second);
      relayout(next_.size());
    } else {
      sortAsWanted();
    }
    freeElsewhere(std::move(made));
  }

  QString typeText(const Row& r) const {
    if (r.notAnswering) return words_.entryNotAnswering;
    if (r.folder) return folderText_;
    const qsizetype dot = r.name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot + 1 == r.name.size()) return fileText_;
    return typedFileText_.arg(r.name.mid(dot + 1));
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= static_cast<int>(shown_.size())) return {};
    const Row& r = row(index.row());
    switch (role) {
      case Qt::DisplayRole:
        switch (index.column()) {
          case kName: return r.name;
          case kSize:
            return r.settled && !r.folder ? QLocale::system().formattedDataSize(r.facts.size) : QVariant();
          case kType: return typeText(r);
          case kModified:
            return r.settled ? QLocale::system().toString(QDateTime::fromMSecsSinceEpoch(r.facts.modifiedMs), QLocale::ShortFormat)
                             : QVariant();
          default: return {};
        }
      case Qt::DecorationRole:
        if (index.column() != kName) return {};
        return r.notAnswering ? waitIcon_ : r.folder ? folderIcon_ : fileIcon_;
      case Qt::TextAlignmentRole:
        return index.column() == kSize ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
      case Qt::ToolTipRole:
        return r.notAnswering ? words_.notAnswering.arg(folder + QLatin1Char('/') + r.name) : QVariant();
      default: return {};
    }
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
    static const char* const names[kColumns] = {"Name", "Size", "Type", "Date Modified"};
    return section >= 0 && section < kColumns ? QCoreApplication::translate("QFileSystemModel", names[section]) : QVariant();
  }

  QString folder;  // the folder whose entries these are (for the tooltips)

 private:
  // What the looks told in one pass: the rows that come, move or go.
  struct Changes {
    int changed = 0;
    std::vector<int> coming, moving, going;
  };

  // Entry `id`'s look answered (or, `answered` false, has waited past the
  // bound): what it shows, where it goes.
  void update(int id, bool answered, Changes& changes) {
    Row& r = rows_[static_cast<size_t>(id)];
    const bool wasShown = r.letThrough, wasFolder = r.folder;
    if (answered) {
      r.facts = r.look->facts();
      r.settled = true;
      r.notAnswering = false;
      if (r.facts.kind != PathFacts::Missing) r.folder = r.facts.kind == PathFacts::Folder;
    } else {
      r.notAnswering = true;
    }
    r.letThrough = letsThrough(r);
    const int type = typeOf(r);
    // A row sorted by what its look told moves: its kind, or by size, type
    // or date what it shows there.
    const bool reordered = r.folder != wasFolder || (order_.column == kType && type != r.type) ||
                           (answered && (order_.column == kSize || order_.column == kModified));
    r.type = type;
    ++changes.changed;
    if (wasShown && !r.letThrough)
      changes.going.push_back(id);
    else if (!wasShown && r.letThrough)
      changes.coming.push_back(id);
    else if (wasShown && reordered)
      changes.moving.push_back(id);
  }

  bool letsThrough(const Row& r) const {
    if (r.settled && r.facts.kind == PathFacts::Missing) return false;  // gone since the listing
    // One whose kind only its look tells (a link), which does not answer,
    // may be a folder (a share gone): shown as not answering.
    return filter_.letsThrough(r.name, r.folder, r.notAnswering && !r.listedAsFile);
  }

  // The filter changed: every entry let through or not anew.
  void filterAgain() {
    std::vector<int> coming, going;
    for (size_t id = 0; id < rows_.size(); ++id) {
      Row& r = rows_[id];
      const bool was = r.letThrough;
      r.letThrough = letsThrough(r);
      if (was && !r.letThrough) going.push_back(static_cast<int>(id));
      if (!was && r.letThrough) coming.push_back(static_cast<int>(id));
    }
    sortIds(coming);
    place(std::move(coming), {}, std::move(going));
  }

  // The place of a row's type among the types seen, in their order.
  int typeOf(const Row& r) {
    const QString text = typeText(r);
    const auto it = typeAt_.constFind(text);
    if (it != typeAt_.constEnd()) return *it;
    typeKeys_.push_back(collator_.sortKey(text));
    const int at = static_cast<int>(typeKeys_.size()) - 1;
    typeAt_.insert(text, at);
    return at;
  }

  // Whether entry `a` is shown before entry `b`.
  bool before(int a, int b) const {
    return shownBefore(rows_[static_cast<size_t>(a)], a, rows_[static_cast<size_t>(b)], b, order_, typeKeys_);
  }

  // Every row put in the order last asked for: at once, or on a thread of
  // its own (sort).
  void sortAsWanted() {
    if (shown_.size() <= kSortedAtOnce) {
      order_ = wanted_;
      next_.assign(shown_.begin(), shown_.end());
      sortIds(next_);
      relayout(next_.size());
      return;
    }
    auto job = std::make_shared<RowSort>();
    job->order = wanted_;
    job->rows.reserve(shown_.size());
    for (const int id : shown_) job->rows.emplace_back(&rows_[static_cast<size_t>(id)], id);
    job->typeKeys = typeKeys_;
    job->shownChange = shownChange_;
    sorting_ = job;
    std::thread([job] {
      yieldToTheWindow();
      std::sort(job->rows.begin(), job->rows.end(), [&](const auto& x, const auto& y) {
        return shownBefore(*x.first, x.second, *y.first, y.second, job->order, job->typeKeys);
      });
      job->done.store(true, std::memory_order_release);
    }).detach();
  }

  void sortIds(std::vector<int>& ids) const {
    std::sort(ids.begin(), ids.end(), [this](int a, int b) { return before(a, b); });
  }

  // Puts `ids` (sorted, none of them in it) into the sorted `into`: each
  // placed by a binary search, the numbers between moved once.
  void mergeInto(std::vector<int>& into, const std::vector<int>& ids) const {
    if (ids.empty()) return;
    std::vector<size_t> places(ids.size());
    auto from = into.begin();
    for (size_t k = 0; k < ids.size(); ++k) {
      from = std::upper_bound(from, into.end(), ids[k], [this](int a, int b) { return before(a, b); });
      places[k] = static_cast<size_t>(from - into.begin());
    }
    const size_t old = into.size();
    into.resize(old + ids.size());
    // From the back: each old entry moves up by the number of new ones
    // placed before it.
    size_t write = into.size(), read = old;
    for (size_t k = ids.size(); k-- > 0;) {
      while (read > places[k]) into[--write] = into[--read];
      into[--write] = ids[k];
    }
  }

  // The row of entry `id` in shown_, whose first `sorted` rows are in the
  // order (a binary search) and the rest not (a search through them).
  int rowOf(int id, size_t sorted) const {
    const auto end = shown_.begin() + static_cast<std::ptrdiff_t>(std::min(sorted, shown_.size()));
    const auto at = std::lower_bound(shown_.begin(), end, id, [this](int a, int b) { return before(a, b); });
    if (at != end && *at == id) return static_cast<int>(at - shown_.begin());
    const auto tail = std::find(end, shown_.end(), id);
    return tail == shown_.end() ? -1 : static_cast<int>(tail - shown_.begin());
  }

  // The rows change: `coming` (sorted; entries not shown) are shown,
  // `moving` (sorted; shown) go to their new places, `going` (shown) are
  // shown no more. The views are told by the new rows appended, one change
  // of layout (the current and selected rows following theirs) and the
  // rows that go removed from the end.
  void place(std::vector<int> coming, std::vector<int> moving, std::vector<int> going) {
    if (coming.empty() && moving.empty() && going.empty()) return;
    ++shownChange_;
    // The usual slice of a folder read in the order shown: appended.
    if (moving.empty() && going.empty() && (shown_.empty() || before(shown_.back(), coming.front()))) {
      const int first = static_cast<int>(shown_.size());
      beginInsertRows({}, first, first + static_cast<int>(coming.size()) - 1);
      shown_.insert(shown_.end(), coming.begin(), coming.end());
      endInsertRows();
      return;
    }
    // The rows as they are to be (in next_): those that stay, in their
    // order, with the moving and coming ones merged in; then those that go.
    next_.clear();
    next_.reserve(shown_.size() + coming.size());
    if (moving.empty() && going.empty()) {
      next_.assign(shown_.begin(), shown_.end());
    } else {
      for (const int id : moving) mark_[static_cast<size_t>(id)] = 1;
      for (const int id : going) mark_[static_cast<size_t>(id)] = 1;
      for (const int id : shown_)
        if (!mark_[static_cast<size_t>(id)]) next_.push_back(id);
      for (const int id : moving) mark_[static_cast<size_t>(id)] = 0;
      for (const int id : going) mark_[static_cast<size_t>(id)] = 0;
    }
    std::vector<int> in(moving.size() + coming.size());
    std::merge(moving.begin(), moving.end(), coming.begin(), coming.end(), in.begin(), [this](int a, int b) { return before(a, b); });
    mergeInto(next_, in);
    const size_t sorted = next_.size();
    next_.insert(next_.end(), going.begin(), going.end());
    if (!coming.empty()) {
      const int first = static_cast<int>(shown_.size());
      beginInsertRows({}, first, first + static_cast<int>(coming.size()) - 1);
      shown_.insert(shown_.end(), coming.begin(), coming.end());
      endInsertRows();
    }
    relayout(sorted);
    if (!going.empty()) {
      const int last = static_cast<int>(shown_.size()) - 1;
      beginRemoveRows({}, last - static_cast<int>(going.size()) + 1, last);
      shown_.resize(shown_.size() - going.size());
      endRemoveRows();
    }
  }

  // The same rows in the order of next_ (its first `sorted` in the order
  // shown), the current and selected rows following theirs.
  void relayout(size_t sorted) {
    if (next_ == shown_) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList from = persistentIndexList();
    std::vector<int> ids;
    ids.reserve(static_cast<size_t>(from.size()));
    for (const QModelIndex& i : from) ids.push_back(shown_[static_cast<size_t>(i.row())]);
    // next_ keeps the rows before: its room serves the next change (a
    // big vector allocated anew each time costs the system's work per page).
    shown_.swap(next_);
    QModelIndexList to;
    to.reserve(from.size());
    for (qsizetype k = 0; k < from.size(); ++k) {
      const int row = rowOf(ids[static_cast<size_t>(k)], sorted);
      to.push_back(row < 0 ? QModelIndex() : index(row, from[k].column()));
    }
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  }

  std::deque<Row> rows_;        // every entry taken in, in the order read: its number is its place here
  std::vector<int> shown_;      // those the filter lets through, in that order (but for a change under way): the rows
  std::vector<int> next_;       // the rows as they are to be, while they change
  std::vector<char> mark_;      // by entry: taken out of the rows for a while
  size_t watched_ = 0;          // the entries below have begun their looks (and are settled, or waiting_)
  std::vector<int> waiting_;    // entries whose looks began and have not answered
  size_t waitingAt_ = 0;        // where the next pass over them begins
  int generation_ = 0;
  RowOrder order_;    // the rows' order
  RowOrder wanted_;   // the order last asked for (a sort under way makes it)
  std::shared_ptr<RowSort> sorting_;  // the sort under way on its own thread, if any
  uint64_t shownChange_ = 0;          // counts the changes of the rows shown (not of their order)
  NameFilter filter_;
  FileDialogWords words_;
  QString folderText_, fileText_, typedFileText_;
  QCollator collator_;
  QHash<QString, int> typeAt_;
  std::vector<QCollatorSortKey> typeKeys_;
  QIcon folderIcon_, fileIcon_, waitIcon_;
};

// The folder's rows: Backspace goes to the parent folder, Alt+Left back and
// Alt+Right forward, Home and End to the first and last row, as in Qt's
// dialog. A table, not a tree: a tree lays
// out every row again at each change of the rows, which grows with them.
class EntryView : public QTableView {
 public:
  using QTableView::QTableView;
  std::function<void()> toParent, back, forward;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Backspace && event->modifiers() == Qt::NoModifier && toParent) {
      toParent();
      return;
    }
    if (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier && back) {
      back();
      return;
    }
    if (event->key() == Qt::Key_Right && event->modifiers() == Qt::AltModifier && forward) {
      forward();
      return;
    }
    QTableView::keyPressEvent(event);
  }
  // Home and End go to the first and the last row, as in a list (a table
  // goes to its first and last column).
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override {
    if (action == MoveHome || action == MoveEnd) modifiers |= Qt::ControlModifier;
    return QTableView::moveCursor(action, modifiers);
  }
};

// The name field: Return takes what is typed, at once, also while the
// completion offers names (as in Qt's dialog; the completion's popup goes).
class NameEdit : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;
  std::function<void()> returned;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && returned) {
      if (completer() && completer()->popup() && completer()->popup()->isVisible()) completer()->popup()->hide();
      event->accept();
      returned();
      return;
    }
    QLineEdit::keyPressEvent(event);
  }
};

}  // namespace

// The completions of a typed name or path, made on a thread of their own (a
// folder of many entries takes a while to filter and sort): the names of
// its folder (the folder shown, for a name) the filter lets through, each
// after the folder as typed, sorted as the completion takes them (it finds
// a prefix by halves, so a keystroke costs the same however many there are).
struct PathCompletions {
  std::atomic<bool> made{false};
  std::shared_ptr<const std::vector<FolderListing::Entry>> names;
  QStringList paths;
};

struct FileChooser::Impl {
  FileChooser* q;
  FileDialogRequest rq;
  std::vector<QStringList> patterns;  // of each filter, as the request names them
  EntryModel* model = nullptr;
  QComboBox* lookIn = nullptr;
  QToolButton* back = nullptr;
  QToolButton* forward = nullptr;
  QToolButton* toParent = nullptr;
  EntryView* view = nullptr;
  NameEdit* name = nullptr;
  QCompleter* completer = nullptr;
  QStringListModel* completions = nullptr;  // the entries of the folder of what is typed
  QAction* showHidden = nullptr;
  QComboBox* types = nullptr;
  QDialogButtonBox* buttons = nullptr;
  QLabel* statusLine = nullptr;
  QLabel* helperLine = nullptr;  // why the looks are made without their helper, while they are
  QIcon folderIcon;
  QTimer poll;

  QString folder;          // shown
  QStringList history;     // the folders shown, in turn, for Back and Forward
  int at = -1;             // the one shown in it
  QStringList places;      // every folder shown, once, in the order first shown
  std::shared_ptr<FolderListing> listing;
  // The completion of what is typed: its folder as typed (up to its last
  // '/'; empty for a name, completed from the folder shown), that folder's
  // listing, and whether its names are the completions.
  std::optional<QString> completing;
  std::shared_ptr<FolderListing> completingListing;
  std::shared_ptr<const std::vector<FolderListing::Entry>> completingNames;  // its names, once listed
  std::shared_ptr<PathCompletions> making;  // the completions being made
  bool completionsIn = false;
  QElapsedTimer listedSince;  // the listing of the folder shown began
  bool suggestionShown = false;  // the name suggested was looked for among the rows taken in
  size_t rowsAtOnce = 4 * kRowsAtATime;     // entries a slice takes in at most
  size_t updatesAtOnce = 4 * kRowsAtATime;  // rows a tick takes in from their looks at most
  QTimer soon;  // a slice more at the event loop's next pass, while entries wait
  bool selecting = false;  // the dialog itself selects an entry
  // The look at a name taken (typed, or an entry chosen): at its path, and
  // for a save, at the path with the extension the filter gives.
  std::shared_ptr<const PathLook> look;
  QString looked;          // the path looked at
  QString typed;           // the name taken, as a whole path
  bool lookingWithExtension = false;
  QString chosen;
  QString status;

  Impl(FileChooser* dialog, const FileDialogRequest& request) : q(dialog), rq(request) {}
  // A big folder's entries and names are let go elsewhere.
  ~Impl() {
    dropCompletions();
    freeElsewhere(std::move(listing));
  }

  void build();
  void goTo(const QString& to, bool record = true);
  void goBack(int by) {
    if (at + by < 0 || at + by >= history.size()) return;
    at += by;
    goTo(history[at], false);
  }
  void goForward() { goBack(1); }
  void goUp() {
    if (folder != QLatin1String("/")) goTo(parentOf(folder));
  }
  void fillLookIn();
  QString wholePath(const QString& typed) const;
  void complete(const QString& text);
  void takeCompletions();
  void dropCompletions();
  void tick();
  void takeRows(const QElapsedTimer& slice);
  void tellHelperLoss();
  void take(const QString& text);
  void lookAt(const QString& path);
  void lookAnswered();
  void choose(const QString& path) {
    chosen = path;
    q->accept();
  }
  void activated(const QModelIndex& index);
  void setStatus(const QString& text) {
    if (text == status) return;
    status = text;
    statusLine->setText(text);
  }
};

void FileChooser::Impl::build() {
  q->setWindowTitle(rq.title);
  q->setSizeGripEnabled(true);
  folderIcon = q->style()->standardIcon(QStyle::SP_DirIcon);
  auto* grid = new QGridLayout(q);

  auto* lookInLabel = new QLabel(dialogText("Look in:"), q);
  lookInLabel->setObjectName(QStringLiteral("lookInLabel"));
  lookIn = new QComboBox(q);
  lookIn->setObjectName(QStringLiteral("lookInCombo"));
  lookIn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  lookInLabel->setBuddy(lookIn);
  back = new QToolButton(q);
  back->setObjectName(QStringLiteral("backButton"));
  back->setIcon(q->style()->standardIcon(QStyle::SP_ArrowBack));
  back->setToolTip(dialogText("Back"));
  back->setAutoRaise(true);
  forward = new QToolButton(q);
  forward->setObjectName(QStringLiteral("forwardButton"));
  forward->setIcon(q->style()->standardIcon(QStyle::SP_ArrowForward));
  forward->setToolTip(dialogText("Forward"));
  forward->setAutoRaise(true);
  toParent = new QToolButton(q);
  toParent->setObjectName(QStringLiteral("toParentButton"));
  toParent->setIcon(q->style()->standardIcon(QStyle::SP_FileDialogToParent));
  toParent->setToolTip(dialogText("Parent Directory"));
  toParent->setAutoRaise(true);
  auto* top = new QHBoxLayout;
  top->addWidget(lookIn);
  top->addWidget(back);
  top->addWidget(forward);
  top->addWidget(toParent);
  grid->addWidget(lookInLabel, 0, 0);
  grid->addLayout(top, 0, 1, 1, 2);

  model = new EntryModel(rq.words, q->style(), q);
  view = new EntryView(q);
  view->setObjectName(QStringLiteral("treeView"));
  view->setModel(model);
  // A list of rows with their columns, as Qt's dialog shows them: no grid,
  // no row numbers, rows of one height (so that the table lays out no row).
  view->setShowGrid(false);
  view->setWordWrap(false);
  view->setCornerButtonEnabled(false);
  view->setTabKeyNavigation(false);
  view->verticalHeader()->hide();
  view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view->verticalHeader()->setDefaultSectionSize(std::max(view->fontMetrics().height(), view->iconSize().height()) + 4);
  view->horizontalHeader()->setHighlightSections(false);
  view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  view->horizontalHeader()->setStretchLastSection(true);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setSortingEnabled(true);
  view->sortByColumn(kName, Qt::AscendingOrder);
  view->horizontalHeader()->resizeSection(kName, 260);
  view->horizontalHeader()->resizeSection(kSize, 80);
  view->horizontalHeader()->resizeSection(kType, 110);
  view->toParent = [this] { goUp(); };
  view->back = [this] { goBack(-1); };
  view->forward = [this] { goForward(); };
  // Its context menu, as Qt's: the hidden files shown or not (not at first).
  showHidden = new QAction(dialogText("Show &hidden files"), q);
  showHidden->setObjectName(QStringLiteral("qt_show_hidden_action"));
  showHidden->setCheckable(true);
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  grid->addWidget(view, 1, 0, 1, 3);

  auto* nameLabel = new QLabel(dialogText("File &name:"), q);
  nameLabel->setObjectName(QStringLiteral("fileNameLabel"));
  name = new NameEdit(q);
  name->setObjectName(QStringLiteral("fileNameEdit"));
  name->returned = [this] { take(name->text()); };
  nameLabel->setBuddy(name);
  // Names are completed from the folder shown; a path's, from its own
  // folder's listing.
  completions = new QStringListModel(q);
  completer = new QCompleter(completions, q);
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  completer->setModelSorting(QCompleter::CaseInsensitivelySortedModel);
  // Its offer: rows of one height, laid out a batch at a time. A name that
  // a big folder's entries begin with offers them all, and a list that
  // measures each row (as the usual offer does) holds the window a second
  // or more.
  auto* offer = new QListView;
  offer->setUniformItemSizes(true);
  offer->setLayoutMode(QListView::Batched);
  offer->setBatchSize(1000);
  offer->setEditTriggers(QAbstractItemView::NoEditTriggers);
  offer->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  offer->setSelectionBehavior(QAbstractItemView::SelectRows);
  offer->setSelectionMode(QAbstractItemView::SingleSelection);
  completer->setPopup(offer);  // the completer's from now on
  name->setCompleter(completer);
  auto* typesLabel = new QLabel(dialogText("Files of type:"), q);
  typesLabel->setObjectName(QStringLiteral("fileTypeLabel"));
  types = new QComboBox(q);
  types->setObjectName(QStringLiteral("fileTypeCombo"));
  typesLabel->setBuddy(types);
  buttons = new QDialogButtonBox((rq.save ? QDialogButtonBox::Save : QDialogButtonBox::Open) | QDialogButtonBox::Cancel,
                                 Qt::Vertical, q);
  buttons->setObjectName(QStringLiteral("buttonBox"));
  buttons->button(rq.save ? QDialogButtonBox::Save : QDialogButtonBox::Open)->setText(dialogText(rq.save ? "&Save" : "&Open"));
  grid->addWidget(nameLabel, 2, 0);
  grid->addWidget(name, 2, 1);
  grid->addWidget(typesLabel, 3, 0);
  grid->addWidget(types, 3, 1);
  grid->addWidget(buttons, 2, 2, 2, 1);

  statusLine = new QLabel(q);
  statusLine->setObjectName(QStringLiteral("statusLabel"));
  statusLine->setWordWrap(true);
  grid->addWidget(statusLine, 4, 0, 1, 3);
  // Said in the dialog itself, not in a box over it: the dialog takes keys
  // and a typed path all the while.
  helperLine = new QLabel(q);
  helperLine->setObjectName(QStringLiteral("helperLabel"));
  helperLine->setWordWrap(true);
  helperLine->hide();
  grid->addWidget(helperLine, 6, 0, 1, 3);
  if (!rq.note.isEmpty()) {
    auto* note = new QLabel(rq.note, q);
    note->setObjectName(QStringLiteral("noteLabel"));
    note->setWordWrap(true);
    grid->addWidget(note, 5, 0, 1, 3);
  }

  // The filters: the descriptions as Qt shows them, the patterns as the
  // request names them.
  const QStringList parts = rq.filter.split(QLatin1Char('|'));
  for (int k = 1; k < parts.size(); k += 2) patterns.push_back(parts[k].split(QLatin1Char(';'), Qt::SkipEmptyParts));
  const QString filters = toQtFilter(rq.filter);
  if (!filters.isEmpty()) types->addItems(filters.split(QStringLiteral(";;")));
  model->setPatterns(patterns.empty() ? QStringList() : patterns.front());

  QObject::connect(types, &QComboBox::currentIndexChanged, q, [this](int k) {
    model->setPatterns(k >= 0 && k < static_cast<int>(patterns.size()) ? patterns[static_cast<size_t>(k)] : QStringList());
    completionsIn = false;  // the completions as the filter lets them through
    making.reset();
    takeCompletions();
  });
  QObject::connect(lookIn, &QComboBox::activated, q, [this](int k) {
    if (const QString to = lookIn->itemData(k).toString(); !to.isEmpty()) goTo(to);
  });
  QObject::connect(back, &QToolButton::clicked, q, [this] { goBack(-1); });
  QObject::connect(forward, &QToolButton::clicked, q, [this] { goBack(1); });
  QObject::connect(toParent, &QToolButton::clicked, q, [this] { goUp(); });
  QObject::connect(showHidden, &QAction::toggled, q, [this](bool on) {
    model->setShowHidden(on);
    completionsIn = false;  // the completions again, as the rows
    making.reset();
    takeCompletions();
  });
  QObject::connect(view, &QWidget::customContextMenuRequested, q, [this](const QPoint& at) {
    QMenu menu(view);
    menu.addAction(showHidden);
    menu.exec(view->viewport()->mapToGlobal(at));
  });
  QObject::connect(view, &QAbstractItemView::activated, q, [this](const QModelIndex& index) { activated(index); });
  QObject::connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, q, [this](const QModelIndex& current) {
    if (selecting || !current.isValid()) return;
    const Row& r = model->row(current.row());
    look.reset();
    if (!r.folder || !rq.save) name->setText(r.name);
  });
  // A name changed drops the look at the one taken before.
  QObject::connect(name, &QLineEdit::textEdited, q, [this](const QString& text) {
    look.reset();
    complete(text);
  });
  // "Open" or "Save" only with a name to take.
  QObject::connect(name, &QLineEdit::textChanged, q, [this](const QString& text) {
    buttons->button(rq.save ? QDialogButtonBox::Save : QDialogButtonBox::Open)->setEnabled(!text.isEmpty());
  });
  buttons->button(rq.save ? QDialogButtonBox::Save : QDialogButtonBox::Open)->setEnabled(false);
  QObject::connect(buttons, &QDialogButtonBox::accepted, q, [this] {
    // Return in the rows: the entry there is taken (activated) already;
    // Return in the name field takes the name by itself.
    if (!view->hasFocus()) take(name->text());
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, q, &QDialog::reject);
  QObject::connect(&poll, &QTimer::timeout, q, [this] { tick(); });
  poll.start(kPollMs);
  soon.setSingleShot(true);
  QObject::connect(&soon, &QTimer::timeout, q, [this] {
    QElapsedTimer slice;
    slice.start();
    takeRows(slice);
  });
  q->resize(640, 420);
  name->setFocus();
}

void FileChooser::Impl::goTo(const QString& to, bool record) {
  const QString clean = QDir::cleanPath(QDir::isRelativePath(to) ? QDir::currentPath() + QLatin1Char('/') + to : to);
  // A folder gone into drops the ones Forward would go to.
  if (record && (at < 0 || history[at] != clean)) {
    history = history.mid(0, at + 1);
    history.push_back(clean);
    at = static_cast<int>(history.size()) - 1;
  }
  if (!places.contains(clean)) places.push_back(clean);
  folder = clean;
  look.reset();
  freeElsewhere(std::exchange(listing, listFolder(folder)));
  // The names completed were of the folder shown before (and a path typed
  // may be relative to it).
  dropCompletions();
  listedSince.start();
  suggestionShown = false;
  model->clear();
  model->folder = folder;
  fillLookIn();
  back->setEnabled(at > 0);
  forward->setEnabled(at + 1 < history.size());
  toParent->setEnabled(folder != QLatin1String("/"));
  tick();
}

void FileChooser::Impl::fillLookIn() {
  // The folder and the ones above it, nearest first; then, as in Qt's
  // dialog, the folders shown ("Recent Places"), the latest first.
  lookIn->clear();
  for (QString up = folder;;) {
    lookIn->addItem(folderIcon, up, up);
    if (up == QLatin1String("/")) break;
    up = parentOf(up);
  }
  lookIn->addItem(dialogText("Recent Places"));
  if (auto* items = qobject_cast<QStandardItemModel*>(lookIn->model())) items->item(lookIn->count() - 1)->setEnabled(false);
  for (qsizetype k = places.size() - 1; k >= 0; --k) lookIn->addItem(folderIcon, places[k], places[k]);
}

QString FileChooser::Impl::wholePath(const QString& typed) const {
  QString path = typed;
  if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
    path = QDir::homePath() + path.mid(1);
  else if (!path.startsWith(QLatin1Char('/')))
    path = folder + QLatin1Char('/') + path;
  return QDir::cleanPath(path);
}

void FileChooser::Impl::complete(const QString& text) {
  // A name, and a path into the folder shown, are completed from the folder
  // shown (its listing, already under way: a big folder is not read again);
  // another path, from its own folder's.
  const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
  const QString typedFolder = slash < 0 ? QString() : text.left(slash + 1);
  if (completing != typedFolder) {
    dropCompletions();
    completing = typedFolder;
    const QString path = slash < 0 ? folder : wholePath(typedFolder);
    completingListing = slash < 0 || (path == folder && listing) ? listing : listFolder(path);  // looked at off the window's thread
  }
  takeCompletions();
}

void FileChooser::Impl::dropCompletions() {
  completing.reset();
  completionsIn = false;
  making.reset();
  freeElsewhere(std::move(completingNames));
  freeElsewhere(std::move(completingListing));
  completingNames.reset();
  completingListing.reset();
  if (completions->rowCount() > 0) {
    // The names go with the last copy of the list, let go elsewhere.
    QStringList names = completions->stringList();
    completions->setStringList({});
    freeElsewhere(std::move(names));
  }
}

void FileChooser::Impl::takeCompletions() {
  if (completionsIn || !completing) return;
  if (!making) {
    if (!completingNames && (!completingListing || !completingListing->listed())) return;
    making = std::make_shared<PathCompletions>();
    std::thread([job = making, listing = completingListing, names = completingNames, words = model->filter().words(),
                 hidden = model->filter().showHidden(), folder = *completing] {
      yieldToTheWindow();
      const NameFilter filter(words, hidden);
      auto all = names ? names : std::make_shared<const std::vector<FolderListing::Entry>>(listing->entries());
      QStringList paths;
      for (const FolderListing::Entry& e : *all)
        if (filter.letsThrough(e.name, e.listedAs == ListedName::Folder, e.listedAs == ListedName::Unknown))
          paths.push_back(folder + e.name);
      paths.sort(Qt::CaseInsensitive);
      job->names = std::move(all);
      job->paths = std::move(paths);
      job->made.store(true, std::memory_order_release);
    }).detach();
    return;
  }
  if (!making->made.load(std::memory_order_acquire)) return;
  completionsIn = true;
  // The names are all a completion needs: a path's folder's listing is let
  // go, so the looks at its entries stop.
  completingNames = making->names;
  if (completingListing != listing) freeElsewhere(std::move(completingListing));
  completingListing.reset();
  QStringList before = completions->stringList();
  completions->setStringList(std::move(making->paths));
  freeElsewhere(std::move(before));
  making.reset();
  // The completions come after the typing: shown as they would have been.
  const QString text = name->text();
  if (name->hasFocus() && text.lastIndexOf(QLatin1Char('/')) + 1 == completing->size() && text.startsWith(*completing)) {
    completer->setCompletionPrefix(text);
    completer->complete();
  }
}

void FileChooser::Impl::takeRows(const QElapsedTimer& slice) {
  // The entries read since, a slice at a time: taking an entry in makes its
  // type and lets it through the filter or not, and the slice is merged
  // into the rows shown, so a slice is bounded by time and the window paints
  // between two; while more wait, the next slice follows at the event
  // loop's next pass. A part of the names being taken in meanwhile is not
  // waited for: its entries come at the next tick; nor are rows taken in
  // while a sort on its own thread reads them: they come once it is in.
  if (model->sorting()) return;
  std::vector<Row> rows;
  std::vector<FolderListing::Entry> entries;
  size_t from = model->entries();
  do {
    int generation = 0;
    if (!listing->entriesIfFree(from, std::min(kRowsAtATime, rowsAtOnce - rows.size()), entries, generation)) break;
    if (generation != model->generation()) {
      // The folder holds more entries than a dialog lists: its first by
      // name, chosen as it was read, take the place of the first read.
      rows.clear();
      model->clear(generation);
      suggestionShown = false;
      from = 0;
      continue;
    }
    if (entries.empty()) break;
    for (const FolderListing::Entry& e : entries) rows.push_back(model->rowFor(e));
    from += entries.size();
  } while (slice.elapsed() < kSliceMs && rows.size() < rowsAtOnce);
  if (rows.empty()) return;
  const size_t first = model->entries(), taken = rows.size();
  model->add(std::move(rows));
  rowsAtOnce = nextBound(rowsAtOnce, taken, slice.elapsed());
  if (model->entries() < listing->count()) soon.start(0);
  // The name suggested, where it is, once it comes.
  const QString suggested = name->text();
  if (suggestionShown || suggested.isEmpty() || view->currentIndex().isValid()) return;
  for (size_t k = first; k < model->entries(); ++k) {
    if (model->entry(k).name.compare(suggested, Qt::CaseInsensitive) != 0) continue;
    const int row = model->shownAs(k);
    if (row < 0) continue;
    suggestionShown = true;
    const QModelIndex at = model->index(row, kName);
    selecting = true;
    view->setCurrentIndex(at);
    view->scrollTo(at);
    selecting = false;
    return;
  }
}

void FileChooser::Impl::tick() {
  // One slice for the whole tick: the rows taken in first, then what their
  // looks told (a few at least).
  QElapsedTimer slice;
  slice.start();
  model->takeSorted();
  if (listing && !soon.isActive()) takeRows(slice);
  takeCompletions();
  const bool inDoubt = lookHelperInDoubt();
  QElapsedTimer updating;
  updating.start();
  const size_t updated = model->refresh(inDoubt, slice, updatesAtOnce);
  updatesAtOnce = nextBound(updatesAtOnce, updated, updating.elapsed());
  if (listing && listing->listed()) listing->goOn(kAnswerBoundMs);
  if (look && look->answered()) lookAnswered();
  tellHelperLoss();
  // The line under the rows: what the dialog waits for, or why it does not
  // show every entry of the folder.
  QString line;
  if (look) {
    line = (look->waitedMs() >= kAnswerBoundMs && !inDoubt ? rq.words.notAnswering : rq.words.looking).arg(looked);
  } else if (listing && (!listing->listed() || model->entries() < listing->count() || model->generation() != listing->generation())) {
    // A folder read part by part answers: it does not answer only when
    // no part has come for the bound.
    if (listedSince.elapsed() >= kQuietMs)
      line = (!listing->listed() && listing->waitedMs() >= kAnswerBoundMs && !inDoubt ? rq.words.notAnswering : rq.words.looking)
                 .arg(folder);
  } else if (listing && listing->cut()) {
    line = rq.words.tooMany.arg(folder).arg(model->entries());
  }
  setStatus(line);
}

void FileChooser::Impl::tellHelperLoss() {
  // While no helper can be had, the dialog says so under its rows; it goes
  // on meanwhile, its looks made by the program itself.
  const HelperLoss loss = lookHelperLost();
  const QString text = loss.number == 0 ? QString() : rq.words.noHelper.arg(loss.program, loss.why);
  if (text == helperLine->text()) return;
  helperLine->setText(text);
  helperLine->setVisible(!text.isEmpty());
}

void FileChooser::Impl::take(const QString& text) {
  if (text.isEmpty()) return;
  const QString path = wholePath(text);
  if (look && typed == path) return;  // looked at already
  typed = path;
  lookingWithExtension = false;
  lookAt(path);
}

void FileChooser::Impl::lookAt(const QString& path) {
  looked = path;
  look = lookAtPath(path);
  tick();
}

void FileChooser::Impl::lookAnswered() {
  const PathFacts facts = look->facts();
  look.reset();
  if (facts.kind == PathFacts::Folder) {
    // A name that names a folder goes into it.
    name->clear();
    goTo(looked);
    return;
  }
  if (!rq.save) {
    if (facts.kind != PathFacts::Missing) {
      choose(looked);
      return;
    }
    const QString missing = lastName(looked);
    QTimer::singleShot(0, q, [this, missing] {
      QMessageBox::warning(q, q->windowTitle(),
                           dialogText("%1\nFile not found.\nPlease verify the correct file name was given.").arg(missing));
    });
    return;
  }
  if (!lookingWithExtension) {
    // The file a save writes: the name with the extension its filter gives.
    const QString saved = savePathWithExtension(typed, rq.filter, types->currentIndex(), rq.defaultExt);
    if (saved != typed) {
      lookingWithExtension = true;
      lookAt(saved);
      return;
    }
  }
  // As the system's own dialogs, set with no further option: a file there
  // is replaced without a question.
  choose(looked);
}

void FileChooser::Impl::activated(const QModelIndex& index) {
  if (!index.isValid()) return;
  const Row& r = model->row(index.row());
  if (r.folder) {
    goTo(folder + QLatin1Char('/') + r.name);
    return;
  }
  name->setText(r.name);
  take(r.name);
}

FileChooser::FileChooser(const FileDialogRequest& request, QWidget* parent) : QDialog(parent), d_(new Impl(this, request)) {
  setObjectName(QStringLiteral("FileChooser"));
  d_->build();
  QString folder = request.initialDir, suggested = request.fileName;
  if (const qsizetype slash = suggested.lastIndexOf(QLatin1Char('/')); slash >= 0) {
    if (folder.isEmpty()) folder = slash == 0 ? QStringLiteral("/") : suggested.left(slash);
    suggested = suggested.mid(slash + 1);
  }
  if (folder.isEmpty()) folder = QDir::currentPath();
  d_->name->setText(suggested);
  d_->goTo(folder);
}

FileChooser::~FileChooser() = default;

QString FileChooser::chosenPath() const { return d_->chosen; }
int FileChooser::chosenFilter() const { return std::max(0, d_->types->currentIndex()); }

}  // namespace plat
