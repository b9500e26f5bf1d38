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
// do, a slice per tick (each slice's order keys made, sorted and merged into
// the rows in one pass, as many entries as the slices before showed to take
// about 8 ms), the window painting between two and a row keeping its place
// (current and selection follow it); a folder's listing that has sent
// nothing, an entry's look or a typed name's look that has not answered
// within a second (a wait for a helper in doubt is none) is said so (the line
// under the rows, the entry's type and icon; an entry whose kind only its
// look tells, a link, is shown then whatever the filter), a folder still
// being read says it is looked at, one of more entries than a listing takes
// says how many it shows and that a name typed is taken all the same, and the
// dialog goes on meanwhile: a person goes elsewhere, types another name or
// cancels, at once.
//
// A helper that cannot be had is said once (a box), whatever the dialogs.
//
// It goes about as Qt's dialog does: Back, Forward and the parent folder's
// button (Backspace in the rows to the parent, Alt+Left back, Alt+Right
// forward; a folder gone into drops the ones Forward would give), "Look in"
// with the folders above and the folders shown ("Recent Places"), a typed
// name completed from the folder shown (the rows' names, RowNames) and a
// typed path from its own folder's listing (made as every look; filtered and
// sorted on a thread of its own). "Open" or "Save" is enabled only with a
// name.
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
// buttonBox, backButton, forwardButton, toParentButton, treeView,
// qt_show_hidden_action...).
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
#include <QTreeView>
#include <algorithm>
#include <climits>
#include <atomic>
#include <functional>
#include <thread>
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
// the window paints: a slice's order keys are made for at most kSliceMs,
// kRowsAtATime at a time, and it holds as many entries as the ticks before
// showed the whole slice (its keys and its merge into the rows, which
// grows with the rows) to take about kSliceMs; at most kMostRowsAtOnce.
constexpr int kSliceMs = 8;
constexpr size_t kRowsAtATime = 256;
constexpr size_t kMostRowsAtOnce = 16384;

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

// The entries of the folder shown, as the window shows them: everything
// from their names and what their looks told, nothing asked of the
// storage. It filters and orders them itself (folders first, then the
// chosen filter's files, hidden names only when asked for; by a column,
// and by size or date the entries whose looks have not answered after
// those that did, whichever the order), so that the rows of a big folder
// come in slices: each is sorted and merged into those shown (work that
// grows with the slice and, for the merge, by one pass over the rows), and
// a row keeps its place meanwhile (current and selected rows follow it).
class EntryModel : public QAbstractTableModel {
 public:
  EntryModel(const FileDialogWords& words, const QStyle* style, QObject* parent)
      : QAbstractTableModel(parent),
        words_(words),
        folderIcon_(style->standardIcon(QStyle::SP_DirIcon)),
        fileIcon_(style->standardIcon(QStyle::SP_FileIcon)),
        waitIcon_(style->standardIcon(QStyle::SP_MessageBoxWarning)) {
    collator_.setNumericMode(true);
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
  }

  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : static_cast<int>(shown_.size()); }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : kColumns; }
  // The entry shown as row `k`.
  const Row& row(int k) const { return rows_[static_cast<size_t>(shown_[static_cast<size_t>(k)])]; }
  // Entries taken in (shown or not).
  size_t entries() const { return rows_.size(); }
  // The row an entry is shown as, -1 when none.
  int shownAs(size_t entry) const { return entry < at_.size() ? at_[entry] : -1; }

  // A row for an entry: its order key made, its type and whether the filter
  // lets it through (the part of taking an entry in that costs).
  Row rowFor(const FolderListing::Entry& e) {
    Row r(e.name, e.look, collator_.sortKey(e.name));
    r.folder = e.listedAs == ListedName::Folder;
    r.listedAsFile = e.listedAs == ListedName::File;
    r.type = typeOf(r);
    r.letThrough = letsThrough(r);
    return r;
  }

  // Another folder: no rows.
  void clear() {
    beginResetModel();
    rows_.clear();
    order_.clear();
    shown_.clear();
    at_.clear();
    unsettled_.clear();
    endResetModel();
  }

  // Takes in more entries of the folder (rowFor's): sorted among
  // themselves, merged into the order, the rows shown then appended and
  // moved into place.
  void add(std::vector<Row> more) {
    std::vector<int> added;
    added.reserve(more.size());
    for (Row& r : more) {
      rows_.push_back(std::move(r));
      added.push_back(static_cast<int>(rows_.size()) - 1);
      unsettled_.push_back(added.back());
    }
    mergeIn(std::move(added));
    showAgain();
  }

  // Takes in what the entries' looks told since the last call: the rows
  // whose looks answered or have waited past the bound. Looks begin in
  // the order of the entries, so the ones not begun end the pass.
  void refresh(bool helperInDoubt) {
    std::vector<int> moved, changed, waiting;
    bool filterChanged = false;
    size_t k = 0;
    for (; k < unsettled_.size(); ++k) {
      const int id = unsettled_[k];
      Row& r = rows_[static_cast<size_t>(id)];
      if (r.look->answered()) {
        r.facts = r.look->facts();
        r.settled = true;
        const bool wasFolder = r.folder;
        r.notAnswering = false;
        if (r.facts.kind != PathFacts::Missing) r.folder = r.facts.kind == PathFacts::Folder;
        const bool lets = letsThrough(r);
        filterChanged |= lets != r.letThrough;
        r.letThrough = lets;
        const int type = typeOf(r);
        // A row sorted by what its look told moves: its kind, or by size,
        // type or date what it shows there.
        if (r.folder != wasFolder || (column_ == kType && type != r.type) || column_ == kSize || column_ == kModified) moved.push_back(id);
        r.type = type;
        changed.push_back(id);
      } else if (!r.look->begun()) {
        break;
      } else {
        if (!r.notAnswering && !helperInDoubt && r.look->waitedMs() >= kAnswerBoundMs) {
          r.notAnswering = true;
          const bool lets = letsThrough(r);
          filterChanged |= lets != r.letThrough;
          r.letThrough = lets;
          const int type = typeOf(r);
          if (column_ == kType && type != r.type) moved.push_back(id);
          r.type = type;
          changed.push_back(id);
        }
        waiting.push_back(id);
      }
    }
    if (changed.empty()) return;  // none answered: the same rows wait
    waiting.insert(waiting.end(), unsettled_.begin() + static_cast<std::ptrdiff_t>(k), unsettled_.end());
    unsettled_.swap(waiting);
    if (!moved.empty()) {
      std::vector<char> moving(rows_.size(), 0);
      for (const int id : moved) moving[static_cast<size_t>(id)] = 1;
      order_.erase(std::remove_if(order_.begin(), order_.end(), [&](int id) { return moving[static_cast<size_t>(id)] != 0; }),
                   order_.end());
      mergeIn(std::move(moved));
    }
    if (!moved.empty() || filterChanged) showAgain();
    int firstShown = INT_MAX, lastShown = -1;
    for (const int id : changed)
      if (const int at = at_[static_cast<size_t>(id)]; at >= 0) {
        firstShown = std::min(firstShown, at);
        lastShown = std::max(lastShown, at);
      }
    if (lastShown >= 0) emit dataChanged(index(firstShown, kName), index(lastShown, kModified));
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

  void sort(int column, Qt::SortOrder order) override {
    if (column < 0 || column >= kColumns) return;
    column_ = column;
    ascending_ = order == Qt::AscendingOrder;
    std::stable_sort(order_.begin(), order_.end(), [this](int a, int b) { return before(a, b); });
    showAgain();
  }

  QString typeText(const Row& r) const {
    if (r.notAnswering) return words_.entryNotAnswering;
    if (r.folder) return dialogText("Folder");
    const qsizetype dot = r.name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot + 1 == r.name.size()) return dialogText("File");
    return dialogText("%1 File").arg(r.name.mid(dot + 1));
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
  bool letsThrough(const Row& r) const {
    if (r.settled && r.facts.kind == PathFacts::Missing) return false;  // gone since the listing
    // One whose kind only its look tells (a link), which does not answer,
    // may be a folder (a share gone): shown as not answering.
    return filter_.letsThrough(r.name, r.folder, r.notAnswering && !r.listedAsFile);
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
    const Row& l = rows_[static_cast<size_t>(a)];
    const Row& r = rows_[static_cast<size_t>(b)];
    if (l.folder != r.folder) return l.folder;  // folders first, whichever the order
    // What is not known yet goes last, never among the known sizes or dates.
    if ((column_ == kSize || column_ == kModified) && l.settled != r.settled) return l.settled;
    int c = 0;
    switch (column_) {
      case kSize:
        c = l.facts.size < r.facts.size ? -1 : l.facts.size > r.facts.size ? 1 : 0;
        break;
      case kType: c = l.type == r.type ? 0 : typeKeys_[static_cast<size_t>(l.type)].compare(typeKeys_[static_cast<size_t>(r.type)]); break;
      case kModified:
        c = l.facts.modifiedMs < r.facts.modifiedMs ? -1 : l.facts.modifiedMs > r.facts.modifiedMs ? 1 : 0;
        break;
      default: break;
    }
    if (c == 0) c = l.key.compare(r.key);
    if (c == 0) return a < b;
    return ascending_ ? c < 0 : c > 0;
  }

  // Puts `ids` (not in the order) into it: sorted among themselves, each
  // placed by a binary search, the rows between moved once.
  void mergeIn(std::vector<int> ids) {
    if (ids.empty()) return;
    std::sort(ids.begin(), ids.end(), [this](int a, int b) { return before(a, b); });
    std::vector<size_t> places(ids.size());
    auto from = order_.begin();
    for (size_t k = 0; k < ids.size(); ++k) {
      from = std::upper_bound(from, order_.end(), ids[k], [this](int a, int b) { return before(a, b); });
      places[k] = static_cast<size_t>(from - order_.begin());
    }
    const size_t old = order_.size();
    order_.resize(old + ids.size());
    // From the back: each old entry moves up by the number of new ones
    // placed before it.
    size_t write = order_.size(), read = old;
    for (size_t k = ids.size(); k-- > 0;) {
      while (read > places[k]) order_[--write] = order_[--read];
      order_[--write] = ids[k];
    }
  }

  void filterAgain() {
    for (Row& r : rows_) r.letThrough = letsThrough(r);
    showAgain();
  }

  // Shows the entries of the order the filter lets through, telling the
  // views: the rows no longer shown removed (in runs, or all at once when
  // they are many), the new ones appended, then all moved into their
  // places (the rows current or selected following theirs).
  void showAgain() {
    std::vector<int> now;
    now.reserve(order_.size());
    for (const int id : order_)
      if (rows_[static_cast<size_t>(id)].letThrough) now.push_back(id);
    at_.resize(rows_.size(), -1);
    // Rows shown no more, as runs from the back.
    std::vector<std::pair<int, int>> runs;  // first, last
    std::vector<char> stays(rows_.size(), 0);
    for (const int id : now) stays[static_cast<size_t>(id)] = 1;
    for (int k = static_cast<int>(shown_.size()) - 1; k >= 0; --k) {
      if (stays[static_cast<size_t>(shown_[static_cast<size_t>(k)])]) continue;
      if (!runs.empty() && runs.back().first == k + 1)
        runs.back().first = k;
      else
        runs.push_back({k, k});
    }
    constexpr size_t kMostRuns = 64;
    if (runs.size() > kMostRuns) {
      beginResetModel();
      shown_ = std::move(now);
      placeAll();
      endResetModel();
      return;
    }
    for (const auto& [first, last] : runs) {
      beginRemoveRows({}, first, last);
      shown_.erase(shown_.begin() + first, shown_.begin() + last + 1);
      endRemoveRows();
    }
    // Rows shown anew, appended.
    std::fill(stays.begin(), stays.end(), 0);
    for (const int id : shown_) stays[static_cast<size_t>(id)] = 1;
    std::vector<int> fresh;
    for (const int id : now)
      if (!stays[static_cast<size_t>(id)]) fresh.push_back(id);
    if (!fresh.empty()) {
      const int first = static_cast<int>(shown_.size());
      beginInsertRows({}, first, first + static_cast<int>(fresh.size()) - 1);
      shown_.insert(shown_.end(), fresh.begin(), fresh.end());
      endInsertRows();
    }
    // Into their places.
    if (shown_ == now) {
      placeAll();
      return;
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> ids;
    ids.reserve(static_cast<size_t>(before.size()));
    for (const QModelIndex& i : before) ids.push_back(shown_[static_cast<size_t>(i.row())]);
    shown_ = std::move(now);
    placeAll();
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype k = 0; k < before.size(); ++k) after.push_back(index(at_[static_cast<size_t>(ids[static_cast<size_t>(k)])], before[k].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  }

  void placeAll() {
    std::fill(at_.begin(), at_.end(), -1);
    at_.resize(rows_.size(), -1);
    for (size_t k = 0; k < shown_.size(); ++k) at_[static_cast<size_t>(shown_[k])] = static_cast<int>(k);
  }

  std::vector<Row> rows_;       // every entry taken in, in the order read
  std::vector<int> order_;      // all of them in the order shown
  std::vector<int> shown_;      // those the filter lets through, in that order: the rows
  std::vector<int> at_;         // the row each entry is shown as (-1: none)
  std::vector<int> unsettled_;  // entries whose looks have not answered, in the order read
  int column_ = kName;
  bool ascending_ = true;
  NameFilter filter_;
  QCollator collator_;
  QHash<QString, int> typeAt_;
  std::vector<QCollatorSortKey> typeKeys_;
  FileDialogWords words_;
  QIcon folderIcon_, fileIcon_, waitIcon_;
};

// The names of the rows, as the completion of a typed name reads them: the
// rows' changes of place and number, not what their looks tell (which
// would make the completion look again through every row each time).
class RowNames : public QAbstractListModel {
 public:
  explicit RowNames(EntryModel* rows) : QAbstractListModel(rows), rows_(rows) {
    connect(rows, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex&, int first, int last) { beginInsertRows({}, first, last); });
    connect(rows, &QAbstractItemModel::rowsInserted, this, [this] { endInsertRows(); });
    connect(rows, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { beginRemoveRows({}, first, last); });
    connect(rows, &QAbstractItemModel::rowsRemoved, this, [this] { endRemoveRows(); });
    connect(rows, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] { emit layoutAboutToBeChanged(); });
    connect(rows, &QAbstractItemModel::layoutChanged, this, [this] { emit layoutChanged(); });
    connect(rows, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(rows, &QAbstractItemModel::modelReset, this, [this] { endResetModel(); });
  }
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_->rowCount({}); }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rows_->rowCount({}) || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    return rows_->row(index.row()).name;
  }

 private:
  EntryModel* rows_;
};

// The folder's rows: Backspace goes to the parent folder, Alt+Left back and
// Alt+Right forward, as in Qt's dialog.
class EntryView : public QTreeView {
 public:
  using QTreeView::QTreeView;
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
    QTreeView::keyPressEvent(event);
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

// The completions of a typed path, made on a thread of their own (a folder
// of many entries takes a while to filter and sort): the names of its
// folder the filter lets through, each after the folder as typed, sorted as
// the completion takes them.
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
  RowNames* rowNames = nullptr;  // the rows' names, for the completion of a name
  QComboBox* lookIn = nullptr;
  QToolButton* back = nullptr;
  QToolButton* forward = nullptr;
  QToolButton* toParent = nullptr;
  EntryView* view = nullptr;
  NameEdit* name = nullptr;
  QCompleter* completer = nullptr;
  QStringListModel* pathCompletions = nullptr;  // the entries of a typed path's folder
  QAction* showHidden = nullptr;
  QComboBox* types = nullptr;
  QDialogButtonBox* buttons = nullptr;
  QLabel* statusLine = nullptr;
  QIcon folderIcon;
  QTimer poll;

  QString folder;          // shown
  QStringList history;     // the folders shown, in turn, for Back and Forward
  int at = -1;             // the one shown in it
  QStringList places;      // every folder shown, once, in the order first shown
  std::shared_ptr<FolderListing> listing;
  // The completion of a typed path: its folder as typed (up to its last
  // '/'), that folder's listing, and whether its names are the completions.
  QString completing;
  std::shared_ptr<FolderListing> completingListing;
  std::shared_ptr<const std::vector<FolderListing::Entry>> completingNames;  // its names, once listed
  std::shared_ptr<PathCompletions> making;  // the completions being made
  bool completionsIn = false;
  QElapsedTimer listedSince;  // the listing of the folder shown began
  bool suggestionShown = false;  // the name suggested was looked for among the rows taken in
  size_t rowsAtOnce = 4 * kRowsAtATime;  // entries a slice takes in at most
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
  void tick();
  void takeRows();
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
  rowNames = new RowNames(model);
  view = new EntryView(q);
  view->setObjectName(QStringLiteral("treeView"));
  view->setModel(model);
  view->setRootIsDecorated(false);
  view->setItemsExpandable(false);
  view->setUniformRowHeights(true);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setSortingEnabled(true);
  view->sortByColumn(kName, Qt::AscendingOrder);
  view->header()->resizeSection(kName, 260);
  view->header()->resizeSection(kSize, 80);
  view->header()->resizeSection(kType, 110);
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
  completer = new QCompleter(rowNames, q);
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  name->setCompleter(completer);
  pathCompletions = new QStringListModel(q);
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
    completionsIn = false;  // a path's completions as the filter lets them through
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
    completionsIn = false;  // the path's completions again, as the rows
    making.reset();
    takeCompletions();
  });
  QObject::connect(view, &QWidget::customContextMenuRequested, q, [this](const QPoint& at) {
    QMenu menu(view);
    menu.addAction(showHidden);
    menu.exec(view->viewport()->mapToGlobal(at));
  });
  QObject::connect(view, &QTreeView::activated, q, [this](const QModelIndex& index) { activated(index); });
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
  listing = listFolder(folder);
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
  const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
  if (slash < 0) {
    // A name: from the rows of the folder shown.
    if (completer->model() != rowNames) {
      completer->setModel(rowNames);
      completer->setModelSorting(QCompleter::UnsortedModel);
    }
    return;
  }
  const QString typedFolder = text.left(slash + 1);
  if (typedFolder != completing) {
    completing = typedFolder;
    completionsIn = false;
    making.reset();
    completingNames.reset();
    pathCompletions->setStringList({});
    completingListing = listFolder(wholePath(typedFolder));  // looked at off the window's thread
  }
  if (completer->model() != pathCompletions) {
    completer->setModel(pathCompletions);
    // Sorted as the completion sorts: it finds a prefix by halves.
    completer->setModelSorting(QCompleter::CaseInsensitivelySortedModel);
  }
  takeCompletions();
}

void FileChooser::Impl::takeCompletions() {
  if (completionsIn || completing.isEmpty()) return;
  if (!making) {
    if (!completingNames && (!completingListing || !completingListing->listed())) return;
    making = std::make_shared<PathCompletions>();
    std::thread([job = making, listing = completingListing, names = completingNames, words = model->filter().words(),
                 hidden = model->filter().showHidden(), folder = completing] {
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
  // The names are all a completion needs: the listing is let go, so the
  // looks at its entries stop.
  completingNames = making->names;
  completingListing.reset();
  pathCompletions->setStringList(std::move(making->paths));
  making.reset();
  // The completions come after the typing: shown as they would have been.
  const QString text = name->text();
  if (name->hasFocus() && text.lastIndexOf(QLatin1Char('/')) + 1 == completing.size() && text.startsWith(completing)) {
    completer->setCompletionPrefix(text);
    completer->complete();
  }
}

void FileChooser::Impl::takeRows() {
  // The entries read since, a slice at a time: taking an entry in makes its
  // order key, and the slice is merged into the rows shown, so a slice is
  // bounded by time and the window paints between two.
  QElapsedTimer slice;
  slice.start();
  std::vector<Row> rows;
  size_t from = model->entries();
  do {
    const std::vector<FolderListing::Entry> entries = listing->entries(from, std::min(kRowsAtATime, rowsAtOnce - rows.size()));
    if (entries.empty()) break;
    for (const FolderListing::Entry& e : entries) rows.push_back(model->rowFor(e));
    from += entries.size();
  } while (slice.elapsed() < kSliceMs && rows.size() < rowsAtOnce);
  if (rows.empty()) return;
  const size_t first = model->entries(), taken = rows.size();
  model->add(std::move(rows));
  // The next slice as big as this one's time allows.
  if (slice.elapsed() > 2 * kSliceMs)
    rowsAtOnce = std::max(kRowsAtATime, rowsAtOnce / 2);
  else if (slice.elapsed() < kSliceMs && taken == rowsAtOnce)
    rowsAtOnce = std::min(kMostRowsAtOnce, rowsAtOnce * 3 / 2);
  // The name suggested, where it is, once it comes.
  const QString suggested = name->text();
  if (suggestionShown || suggested.isEmpty() || view->currentIndex().isValid()) return;
  for (size_t k = first; k < model->entries(); ++k) {
    const int row = model->shownAs(k);
    if (row < 0 || model->row(row).name.compare(suggested, Qt::CaseInsensitive) != 0) continue;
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
  if (listing) takeRows();
  takeCompletions();
  const bool inDoubt = lookHelperInDoubt();
  model->refresh(inDoubt);
  if (listing && listing->listed()) listing->goOn(kAnswerBoundMs);
  if (look && look->answered()) lookAnswered();
  tellHelperLoss();
  // The line under the rows: what the dialog waits for, or why it does not
  // show every entry of the folder.
  QString line;
  if (look) {
    line = (look->waitedMs() >= kAnswerBoundMs && !inDoubt ? rq.words.notAnswering : rq.words.looking).arg(looked);
  } else if (listing && (!listing->listed() || model->entries() < listing->count())) {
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
  // A helper that cannot be had is said once, whatever the dialogs and
  // their looks.
  static int said = 0;
  const HelperLoss loss = lookHelperLost();
  if (loss.number == 0 || loss.number == said) return;
  said = loss.number;
  QTimer::singleShot(0, q, [this, loss] {
    QMessageBox::warning(q, q->windowTitle(), rq.words.noHelper.arg(loss.program, loss.why));
  });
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
