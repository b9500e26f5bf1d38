#include "platform/file_chooser.h"

#include <QAbstractTableModel>
#include <QCollator>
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
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <climits>
#include <vector>

#include "platform/file_filter.h"
#include "platform/folder_look.h"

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

QString dialogText(const char* text) { return QCoreApplication::translate("QFileDialog", text); }

// The folder above `folder` (a clean absolute path other than the root).
QString parentOf(const QString& folder) {
  const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
  return slash <= 0 ? QStringLiteral("/") : folder.left(slash);
}

// The name of the last part of a path.
QString lastName(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

// One entry of the folder shown.
struct Row {
  QString name;
  QByteArray path;
  std::shared_ptr<const PathLook> look;
  bool folder = false;        // by the listing, then by the look
  bool listedAsFile = false;  // the listing says it is a file (not a link)
  bool settled = false;       // its look answered: facts hold
  bool notAnswering = false;  // its look has waited past the bound
  PathFacts facts;
};

enum Column { kName, kSize, kType, kModified, kColumns };

// The entries as the window shows them: everything from their names and
// what their looks told, nothing asked of the storage.
class EntryModel : public QAbstractTableModel {
 public:
  EntryModel(const FileDialogWords& words, const QStyle* style, QObject* parent)
      : QAbstractTableModel(parent),
        words_(words),
        folderIcon_(style->standardIcon(QStyle::SP_DirIcon)),
        fileIcon_(style->standardIcon(QStyle::SP_FileIcon)),
        waitIcon_(style->standardIcon(QStyle::SP_MessageBoxWarning)) {}

  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : static_cast<int>(rows_.size()); }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : kColumns; }
  const Row& row(int k) const { return rows_[static_cast<size_t>(k)]; }

  void setRows(std::vector<Row> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    unsettled_.clear();
    for (int k = 0; k < static_cast<int>(rows_.size()); ++k) unsettled_.push_back(k);
    endResetModel();
  }

  // Takes in what the entries' looks told since the last call.
  void refresh() {
    int first = INT_MAX, last = -1;
    bool shownChanged = false;  // what the name column shows (its icon) or the order and filter go by
    std::vector<int> waiting;
    for (const int k : unsettled_) {
      Row& r = rows_[static_cast<size_t>(k)];
      if (r.look->answered()) {
        r.facts = r.look->facts();
        r.settled = true;
        const bool folder = r.facts.kind == PathFacts::Folder;
        shownChanged |= r.notAnswering || r.facts.kind == PathFacts::Missing || folder != r.folder;
        r.notAnswering = false;
        if (r.facts.kind != PathFacts::Missing) r.folder = folder;
      } else if (!r.notAnswering && r.look->waitedMs() >= kAnswerBoundMs) {
        r.notAnswering = true;
        shownChanged = true;
        waiting.push_back(k);
      } else {
        waiting.push_back(k);
        continue;
      }
      first = std::min(first, k);
      last = std::max(last, k);
    }
    unsettled_.swap(waiting);
    if (last >= 0) emit dataChanged(index(first, shownChanged ? kName : kSize), index(last, kModified));
  }

  QString typeOf(const Row& r) const {
    if (r.notAnswering) return words_.entryNotAnswering;
    if (r.folder) return dialogText("Folder");
    const qsizetype dot = r.name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot + 1 == r.name.size()) return dialogText("File");
    return dialogText("%1 File").arg(r.name.mid(dot + 1));
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    const Row& r = row(index.row());
    switch (role) {
      case Qt::DisplayRole:
        switch (index.column()) {
          case kName: return r.name;
          case kSize:
            return r.settled && !r.folder ? QLocale::system().formattedDataSize(r.facts.size) : QVariant();
          case kType: return typeOf(r);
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
        return r.notAnswering ? words_.notAnswering.arg(QFile::decodeName(r.path)) : QVariant();
      default: return {};
    }
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
    static const char* const names[kColumns] = {"Name", "Size", "Type", "Date Modified"};
    return section >= 0 && section < kColumns ? QCoreApplication::translate("QFileSystemModel", names[section]) : QVariant();
  }

 private:
  std::vector<Row> rows_;
  std::vector<int> unsettled_;  // rows whose looks have not answered
  FileDialogWords words_;
  QIcon folderIcon_, fileIcon_, waitIcon_;
};

// The entries the chosen filter lets through (folders always, entries gone
// since the listing never, hidden names only when asked for), folders
// first; by size or date, the entries whose looks have not answered after
// those that did, whichever the order.
class EntryFilter : public QSortFilterProxyModel {
 public:
  explicit EntryFilter(QObject* parent) : QSortFilterProxyModel(parent) {
    collator_.setNumericMode(true);
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
  }

  // Patterns as "*.csv"; none, "*" or "*.*": every file.
  void setPatterns(const QStringList& patterns) {
    patterns_.clear();
    for (const QString& p : patterns) {
      const QString t = p.trimmed();
      if (t == QLatin1String("*") || t == QLatin1String("*.*")) {
        patterns_.clear();
        break;
      }
      if (!t.isEmpty())
        patterns_.push_back(QRegularExpression(QRegularExpression::wildcardToRegularExpression(t),
                                               QRegularExpression::CaseInsensitiveOption));
    }
    invalidateFilter();
  }

  void setShowHidden(bool on) {
    if (on == showHidden_) return;
    showHidden_ = on;
    invalidateFilter();
  }
  // An entry of this name is let through: a folder, or a file of the
  // chosen filter (hidden names as asked for). `maybeFolder`: its kind is
  // not known yet, a folder as likely as a file.
  bool letsThrough(const QString& name, bool folder, bool maybeFolder = false) const {
    if (!showHidden_ && name.startsWith(QLatin1Char('.'))) return false;
    if (folder || maybeFolder || patterns_.empty()) return true;
    for (const QRegularExpression& re : patterns_)
      if (re.match(name).hasMatch()) return true;
    return false;
  }

 protected:
  const EntryModel& entries() const { return *static_cast<const EntryModel*>(sourceModel()); }

  bool filterAcceptsRow(int sourceRow, const QModelIndex&) const override {
    const Row& r = entries().row(sourceRow);
    if (r.settled && r.facts.kind == PathFacts::Missing) return false;
    // One whose kind only its look tells (a link), which does not answer,
    // may be a folder (a share gone): shown as not answering.
    return letsThrough(r.name, r.folder, r.notAnswering && !r.listedAsFile);
  }

  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override {
    const Row& l = entries().row(left.row());
    const Row& r = entries().row(right.row());
    const bool ascending = sortOrder() == Qt::AscendingOrder;
    if (l.folder != r.folder) return ascending == l.folder;
    // What is not known yet goes last, never among the known sizes or dates.
    if ((left.column() == kSize || left.column() == kModified) && l.settled != r.settled) return ascending == l.settled;
    switch (left.column()) {
      case kSize:
        if (l.facts.size != r.facts.size) return l.facts.size < r.facts.size;
        break;
      case kType:
        if (const int c = collator_.compare(entries().typeOf(l), entries().typeOf(r)); c != 0) return c < 0;
        break;
      case kModified:
        if (l.facts.modifiedMs != r.facts.modifiedMs) return l.facts.modifiedMs < r.facts.modifiedMs;
        break;
      default: break;
    }
    return collator_.compare(l.name, r.name) < 0;
  }

 private:
  std::vector<QRegularExpression> patterns_;
  bool showHidden_ = false;
  QCollator collator_;
};

// The folder's rows: Backspace goes to the parent folder and Alt+Left back,
// as in Qt's dialog.
class EntryView : public QTreeView {
 public:
  using QTreeView::QTreeView;
  std::function<void()> toParent, back;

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
    QTreeView::keyPressEvent(event);
  }
};

}  // namespace

struct FileChooser::Impl {
  FileChooser* q;
  FileDialogRequest rq;
  std::vector<QStringList> patterns;  // of each filter, as the request names them
  EntryModel* model = nullptr;
  EntryFilter* shown = nullptr;
  QComboBox* lookIn = nullptr;
  QToolButton* back = nullptr;
  QToolButton* forward = nullptr;
  QToolButton* toParent = nullptr;
  EntryView* view = nullptr;
  QLineEdit* name = nullptr;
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
  bool completionsIn = false;
  bool rowsIn = false;     // the listing's entries are the model's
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
  void goUp() {
    if (folder != QLatin1String("/")) goTo(parentOf(folder));
  }
  void fillLookIn();
  QString wholePath(const QString& typed) const;
  void complete(const QString& text);
  void takeCompletions();
  void tick();
  void takeRows();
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
  shown = new EntryFilter(q);
  shown->setSourceModel(model);
  view = new EntryView(q);
  view->setObjectName(QStringLiteral("treeView"));
  view->setModel(shown);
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
  // Its context menu, as Qt's: the hidden files shown or not (not at first).
  showHidden = new QAction(dialogText("Show &hidden files"), q);
  showHidden->setObjectName(QStringLiteral("qt_show_hidden_action"));
  showHidden->setCheckable(true);
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  grid->addWidget(view, 1, 0, 1, 3);

  auto* nameLabel = new QLabel(dialogText("File &name:"), q);
  nameLabel->setObjectName(QStringLiteral("fileNameLabel"));
  name = new QLineEdit(q);
  name->setObjectName(QStringLiteral("fileNameEdit"));
  nameLabel->setBuddy(name);
  // Names are completed from the folder shown; a path's, from its own
  // folder's listing.
  completer = new QCompleter(shown, q);
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  completer->setCompletionColumn(kName);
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
  shown->setPatterns(patterns.empty() ? QStringList() : patterns.front());

  QObject::connect(types, &QComboBox::currentIndexChanged, q, [this](int k) {
    shown->setPatterns(k >= 0 && k < static_cast<int>(patterns.size()) ? patterns[static_cast<size_t>(k)] : QStringList());
    completionsIn = false;  // a path's completions as the filter lets them through
    takeCompletions();
  });
  QObject::connect(lookIn, &QComboBox::activated, q, [this](int k) {
    if (const QString to = lookIn->itemData(k).toString(); !to.isEmpty()) goTo(to);
  });
  QObject::connect(back, &QToolButton::clicked, q, [this] { goBack(-1); });
  QObject::connect(forward, &QToolButton::clicked, q, [this] { goBack(1); });
  QObject::connect(toParent, &QToolButton::clicked, q, [this] { goUp(); });
  QObject::connect(showHidden, &QAction::toggled, q, [this](bool on) {
    shown->setShowHidden(on);
    completionsIn = false;  // the path's completions again, as the rows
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
    const Row& r = model->row(shown->mapToSource(current).row());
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
    // Return in the rows: the entry there is taken (activated) already.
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
  rowsIn = false;
  model->setRows({});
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
    if (completer->model() != shown) {
      completer->setModel(shown);
      completer->setCompletionColumn(kName);
    }
    return;
  }
  const QString typedFolder = text.left(slash + 1);
  if (typedFolder != completing) {
    completing = typedFolder;
    completionsIn = false;
    pathCompletions->setStringList({});
    completingListing = listFolder(wholePath(typedFolder));  // looked at off the window's thread
  }
  if (completer->model() != pathCompletions) {
    completer->setModel(pathCompletions);
    completer->setCompletionColumn(0);
  }
  takeCompletions();
}

void FileChooser::Impl::takeCompletions() {
  if (completionsIn || !completingListing || !completingListing->listed()) return;
  completionsIn = true;
  QStringList paths;
  for (const FolderListing::Entry& e : completingListing->entries())
    if (shown->letsThrough(e.name, e.listedAs == ListedName::Folder, e.listedAs == ListedName::Unknown))
      paths.push_back(completing + e.name);
  paths.sort(Qt::CaseInsensitive);
  pathCompletions->setStringList(paths);
  // The names are all a completion needs: let go of the listing, so the
  // looks at its entries stop.
  completingListing.reset();
  // The completions come after the typing: shown as they would have been.
  const QString text = name->text();
  if (name->hasFocus() && text.lastIndexOf(QLatin1Char('/')) + 1 == completing.size() && text.startsWith(completing)) {
    completer->setCompletionPrefix(text);
    completer->complete();
  }
}

void FileChooser::Impl::takeRows() {
  rowsIn = true;
  std::vector<Row> rows;
  rows.reserve(listing->entries().size());
  for (const FolderListing::Entry& e : listing->entries()) {
    Row r;
    r.name = e.name;
    r.path = e.path;
    r.look = e.look;
    r.folder = e.listedAs == ListedName::Folder;
    r.listedAsFile = e.listedAs == ListedName::File;
    rows.push_back(std::move(r));
  }
  model->setRows(std::move(rows));
  // The name suggested, where it is.
  const QModelIndexList at = shown->match(shown->index(0, kName), Qt::DisplayRole, name->text(), 1, Qt::MatchFixedString);
  if (!at.isEmpty()) {
    selecting = true;
    view->setCurrentIndex(at.front());
    view->scrollTo(at.front());
    selecting = false;
  }
}

void FileChooser::Impl::tick() {
  if (listing && !rowsIn && listing->listed()) takeRows();
  takeCompletions();
  model->refresh();
  if (listing && rowsIn) listing->goOn(kAnswerBoundMs);
  if (look && look->answered()) lookAnswered();
  // The line under the rows: what the dialog waits for.
  QString line;
  if (look) {
    line = (look->waitedMs() >= kAnswerBoundMs ? rq.words.notAnswering : rq.words.looking).arg(looked);
  } else if (listing && !listing->listed()) {
    const int64_t waited = listing->waitedMs();
    if (waited >= kQuietMs) line = (waited >= kAnswerBoundMs ? rq.words.notAnswering : rq.words.looking).arg(folder);
  }
  setStatus(line);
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
  const Row& r = model->row(shown->mapToSource(index).row());
  if (r.folder) {
    goTo(QFile::decodeName(r.path));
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
