// What is here: label, edit, combo box, check box, radio button, panel, group
// box, button, progress bar, scroll box, memo, with the property and handler
// semantics the pages rely on (setting a property to the value it has changes
// nothing; which writes in code run a handler and which do not; one setter
// per property, and the Qt setters that would break them, such as
// QProgressBar::setValue and QLineEdit::setMaxLength, deleted).
//
// The memo is a line buffer over a LineStore, shown through a list view over
// a read-only model of its lines that decodes and paints only the rows in
// sight; loadFromFile opens the file and has a worker thread read it
// (loadFromOpened takes a file opened already, off the window's thread where
// its storage may not answer), and every read or change of the lines waits
// for it (an optional handler runs when it is in, as an event handler); a
// file that opened but could not be read leaves the memo empty.
//
// Given with the file its end (readLineFileEnd), a memo knows its last lines
// without waiting (endLines) and takes lines added meanwhile without waiting,
// after that end; once the file is in they follow its lines in order, and
// when it cannot be read they stay after the end; takeLinesOf moves one
// memo's lines, with a file being read into it, to another; takeLines takes a
// store read elsewhere (on a worker);
//
// a read given a hook (loadFromOpened's read) has it run with the whole
// file's lines on the thread that read them, before they become the memo's,
// so a user makes what it needs of a whole file off the window's thread;
// sharedLines gives the lines as a store shared with the memo until it
// changes them (its next change copies them first), for a worker to read
// while the memo goes on, and sharedEndLines those endLines gives, never
// waiting for a file being read with its end; replacements counts the times
// the lines were replaced as a whole, so a reader can tell its lines are no
// longer wanted; a file that is no regular file or is larger than the
// caller's limit is refused before it is opened; the last line can be changed
// in place without moving the view; a memo given another's lines shares them
// until either changes; a companion factory keeps what a user of the lines
// needs (the charts' data) beside them.
#include "platform/controls.h"

#include <QAction>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QFont>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <unistd.h>
#include <utility>

#include "platform/guard.h"
#include "platform/text_file.h"

namespace plat {

namespace {

// A click is a left-button release inside the control, as on a button.
bool isClick(const QWidget* w, const QMouseEvent* e) {
  return e->button() == Qt::LeftButton && w->rect().contains(e->position().toPoint());
}

// A key that types text: a printable character without Ctrl (Ctrl with a
// letter is a shortcut; AltGr, which some layouts need, passes).
bool typesText(const QKeyEvent* e) {
  const QString t = e->text();
  if (t.isEmpty() || !t.at(0).isPrint()) return false;
  const Qt::KeyboardModifiers m = e->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
  return m != Qt::ControlModifier && m != (Qt::ControlModifier | Qt::ShiftModifier);
}

void setPaletteColour(QWidget* w, QPalette::ColorRole role, Colour c) {
  QPalette p = w->palette();
  p.setColor(role, toQColor(c));
  w->setPalette(p);
}

}  // namespace

// ---- Label ----
Label::Label(QWidget* parent, const QString& caption) : Control<QLabel>(parent) {
  setText(caption);
  adjustSize();
}

void Label::setCaption(const QString& c) {
  if (c == text()) return;
  setText(c);
  if (autoSize_) {
    const int right = x() + width();
    adjustSize();
    if (keepRight_) move(right - width(), y());
  }
}

void Label::setAutoSize(bool on) {
  autoSize_ = on;
  if (on) adjustSize();
}

void Label::setFontColour(Colour c) {
  if (c == fontColour_) return;
  fontColour_ = c;
  setPaletteColour(this, QPalette::WindowText, c);
}

void Label::setColour(Colour c) {
  if (c == colour_) return;
  colour_ = c;
  setAutoFillBackground(true);
  setPaletteColour(this, QPalette::Window, c);
}

void Label::mouseReleaseEvent(QMouseEvent* e) {
  QLabel::mouseReleaseEvent(e);
  if (isClick(this, e)) runGuarded("label click", onClick);
}

// ---- Edit ----
Edit::Edit(QWidget* parent, const QString& text) : Control<QLineEdit>(parent) {
  QLineEdit::setText(text);
  connect(this, &QLineEdit::textChanged, this, [this] { runGuarded("edit change", onChange); });
}

void Edit::setText(const QString& t) {
  if (t != text()) QLineEdit::setText(t);  // runs onChange through textChanged
}

void Edit::setColour(Colour c) {
  if (c == colour_) return;
  colour_ = c;
  setPaletteColour(this, QPalette::Base, c);
}

QString Edit::cutToFit(const QString& s, int replaced) const {
  if (maxLen_ <= 0) return s;
  const int room = maxLen_ - (static_cast<int>(text().size()) - replaced);
  if (room <= 0) return {};
  QString part = s.left(room);
  // Never leave half of a character that takes two code units.
  if (part.size() < s.size() && !part.isEmpty() && part.back().isHighSurrogate()) part.chop(1);
  return part;
}

void Edit::insertCut(const QString& s) {
  const QString part = cutToFit(s, static_cast<int>(selectedText().size()));
  if (!part.isEmpty()) insert(part);  // nothing fits: the text stays as it is
}

void Edit::pasteCut(QClipboard::Mode mode) {
  if (isReadOnly()) return;
  insertCut(QGuiApplication::clipboard()->text(mode));
}

void Edit::keyPressEvent(QKeyEvent* e) {
  QChar key;
  if (e->key() == Qt::Key_Backspace)
    key = QChar(8);
  else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
    key = QChar(13);
  else if (typesText(e))
    key = e->text().at(0);
  // Delete (which carries the text U+007F under X11), arrows, Home, End and
  // shortcuts are no typed characters: they edit as in any field.
  if (onKeyPress && !key.isNull()) {
    const QChar before = key;
    try {
      onKeyPress(key);
    } catch (...) {
      key = QChar(0);
    }
    if (key.isNull()) {
      e->accept();
      return;  // swallowed
    }
    if (key != before) {
      e->accept();
      if (isReadOnly()) return;
      if (key == QChar(8))
        backspace();
      else if (key.isPrint())
        insertCut(QString(key));
      return;
    }
  }
  if (maxLen_ > 0 && !isReadOnly()) {
    if (key != QChar(8) && key != QChar(13) && !key.isNull()) {
      insertCut(e->text());
      e->accept();
      return;
    }
    if (e->matches(QKeySequence::Paste)) {
      pasteCut(QClipboard::Clipboard);
      e->accept();
      return;
    }
  }
  QLineEdit::keyPressEvent(e);
}

void Edit::focusInEvent(QFocusEvent* e) {
  QLineEdit::focusInEvent(e);
  if (e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason) runGuarded("edit enter", onEnter);
}

void Edit::inputMethodEvent(QInputMethodEvent* e) {
  if (maxLen_ <= 0 || e->commitString().isEmpty()) return QLineEdit::inputMethodEvent(e);
  const QString part = cutToFit(e->commitString(), static_cast<int>(selectedText().size()) + e->replacementLength());
  QInputMethodEvent cut(e->preeditString(), e->attributes());
  cut.setCommitString(part, e->replacementStart(), e->replacementLength());
  QLineEdit::inputMethodEvent(&cut);
}

void Edit::mouseReleaseEvent(QMouseEvent* e) {
  // The middle button pastes the selection where the system has one.
  if (maxLen_ > 0 && e->button() == Qt::MiddleButton && !isReadOnly() && QGuiApplication::clipboard()->supportsSelection()) {
    deselect();
    pasteCut(QClipboard::Selection);
    e->accept();
    return;
  }
  QLineEdit::mouseReleaseEvent(e);
}

void Edit::dropEvent(QDropEvent* e) {
  if (maxLen_ <= 0 || isReadOnly() || !e->mimeData()->hasText()) return QLineEdit::dropEvent(e);
  // Text moved within the field leaves its old place.
  const int moved = e->source() == this && e->dropAction() == Qt::MoveAction ? static_cast<int>(selectedText().size()) : 0;
  const QString part = cutToFit(e->mimeData()->text(), moved);
  if (part.isEmpty()) {
    e->ignore();
    return;
  }
  QMimeData cutData;
  cutData.setText(part);
  QDropEvent cut(e->position(), e->possibleActions(), &cutData, e->buttons(), e->modifiers(), e->type());
  cut.setDropAction(e->dropAction());
  QLineEdit::dropEvent(&cut);
  e->setDropAction(cut.dropAction());
  e->setAccepted(cut.isAccepted());
}

void Edit::contextMenuEvent(QContextMenuEvent* e) {
  QMenu* menu = createStandardContextMenu();
  if (!menu) return;
  if (maxLen_ > 0) {
    // The menu's Paste pastes through the cut as the keyboard does.
    const QString paste = QCoreApplication::translate("QLineEdit", "&Paste");
    for (QAction* a : menu->actions()) {
      if (!a->text().startsWith(paste)) continue;
      disconnect(a, &QAction::triggered, this, nullptr);
      connect(a, &QAction::triggered, this, [this] { pasteCut(QClipboard::Clipboard); });
    }
  }
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(e->globalPos());
}

// ---- ComboBox ----
ComboBox::ComboBox(QWidget* parent) : Control<QComboBox>(parent) {
  setEditable(false);
  connect(this, &QComboBox::activated, this, [this](int) { runGuarded("combo change", onChange); });
}

void ComboBox::setItemIndex(int i) {
  if (i < -1 || i >= count()) i = -1;
  if (i != currentIndex()) setCurrentIndex(i);
}

QStringList ComboBox::items() const {
  QStringList out;
  out.reserve(count());
  for (int i = 0; i < count(); ++i) out.push_back(itemText(i));
  return out;
}

void ComboBox::setItems(const QStringList& list) {
  if (list == items()) return;
  clear();
  addItems(list);
  setCurrentIndex(-1);  // adding to an empty list selects its first item
}

void ComboBox::updateItems(const QStringList& list) {
  const int index = currentIndex();
  const int n = static_cast<int>(list.size());
  while (count() > n) removeItem(count() - 1);
  for (int i = 0; i < n; ++i) {
    if (i < count()) {
      if (itemText(i) != list[i]) setItemText(i, list[i]);
    } else {
      addItem(list[i]);
    }
  }
  int keep = index;
  if (keep >= n) keep = n - 1;
  if (keep != currentIndex()) setCurrentIndex(keep);
}

void ComboBox::setItemText(int i, const QString& t) {
  if (i >= 0 && i < count() && itemText(i) != t) QComboBox::setItemText(i, t);
}

void ComboBox::setColour(Colour c) {
  if (c == colour_) return;
  colour_ = c;
  setPaletteColour(this, QPalette::Base, c);
  setPaletteColour(this, QPalette::Button, c);
}

// ---- CheckBox ----
CheckBox::CheckBox(QWidget* parent, const QString& caption) : Control<QCheckBox>(parent) {
  setText(caption);
  connect(this, &QCheckBox::toggled, this, [this](bool) { runGuarded("check box click", onClick); });
}

// ---- RadioButton ----
RadioButton::RadioButton(QWidget* parent, const QString& caption) : Control<QRadioButton>(parent) {
  setText(caption);
  connect(this, &QRadioButton::toggled, this, [this](bool on) {
    if (on) runGuarded("radio button click", onClick);
  });
}

void RadioButton::setCheckedState(bool on) {
  if (on == isChecked()) return;
  if (on) {
    setChecked(true);  // unchecks the siblings
  } else {
    // An auto-exclusive button refuses to be unchecked; code may do it.
    setAutoExclusive(false);
    setChecked(false);
    setAutoExclusive(true);
  }
}

// ---- Panel ----
Panel::Panel(QWidget* parent, const QString& caption) : Control<QLabel>(parent) {
  setText(caption);
  setAlignment(Qt::AlignCenter);
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setAutoFillBackground(true);
  applyPalette();
}

void Panel::setColour(Colour c) {
  if (c == colour_) return;
  colour_ = c;
  applyPalette();
}

void Panel::setFontColour(Colour c) {
  if (c == fontColour_) return;
  fontColour_ = c;
  applyPalette();
}

void Panel::applyPalette() {
  QPalette p = palette();
  p.setColor(QPalette::Window, toQColor(colour_));
  p.setColor(QPalette::WindowText, toQColor(fontColour_));
  setPalette(p);
}

void Panel::mouseReleaseEvent(QMouseEvent* e) {
  QLabel::mouseReleaseEvent(e);
  if (isClick(this, e)) runGuarded("panel click", onClick);
}

// ---- GroupBox ----
GroupBox::GroupBox(QWidget* parent, const QString& caption) : Control<QGroupBox>(parent) { setTitle(caption); }

// ---- Button ----
Button::Button(QWidget* parent, const QString& caption) : Control<QPushButton>(parent) {
  setText(caption);
  connect(this, &QPushButton::clicked, this, [this] { runGuarded("button click", onClick); });
}

// ---- ProgressBar ----
ProgressBar::ProgressBar(QWidget* parent) : Control<QProgressBar>(parent) {
  QProgressBar::setRange(0, 100);
  QProgressBar::setValue(0);  // a new QProgressBar holds minimum - 1
}

void ProgressBar::setPosition(int v) {
  v = std::clamp(v, minimum(), maximum());
  if (v != value()) QProgressBar::setValue(v);
}

void ProgressBar::setMin(int v) { applyRange(v, std::max(v, maximum())); }

void ProgressBar::setMax(int v) { applyRange(std::min(minimum(), v), v); }

void ProgressBar::applyRange(int lo, int hi) {
  if (hi < lo) hi = lo;
  if (lo == minimum() && hi == maximum()) return;
  const int pos = std::clamp(value(), lo, hi);
  QProgressBar::setRange(lo, hi);  // resets the value when it lies outside
  if (pos != value()) QProgressBar::setValue(pos);
}

// ---- ScrollBox ----
ScrollBox::ScrollBox(QWidget* parent) : Control<QScrollArea>(parent), content_(new QWidget) {
  setWidget(content_);
  setWidgetResizable(false);
  setFrameShape(QFrame::NoFrame);
}

void ScrollBox::fitContent() {
  QRect box;
  for (QObject* o : content_->children()) {
    if (auto* w = qobject_cast<QWidget*>(o)) box = box.united(w->geometry());
  }
  content_->resize(box.right() + 1, box.bottom() + 1);
}

// ---- Memo ----
namespace {

constexpr int kMemoMargin = 2;  // pixels left of the text

}  // namespace

QStringList Lines::toStringList() const {
  QStringList out;
  out.reserve(size());
  for (const QString& line : *this) out.append(line);
  return out;
}

bool Lines::operator==(const QStringList& other) const {
  if (size() != other.size()) return false;
  int i = 0;
  for (const QString& line : *this)
    if (line != other[i++]) return false;
  return true;
}

Lines::iterator::iterator(const LineStore* store, int first) : index_(first) {
  if (!store || first >= store->size()) return;
  reader_ = std::make_shared<LineStore::Reader>(*store, first);
  reader_->next();
  text_ = reader_->text();
}

Lines::iterator& Lines::iterator::operator++() {
  ++index_;
  if (reader_ && reader_->next())
    text_ = reader_->text();
  else
    reader_.reset();
  return *this;
}

void MemoLines::reset(const LineStore* store) {
  beginResetModel();
  store_ = store;
  rows_ = store ? store->size() : 0;
  endResetModel();
}

void MemoLines::appended() {
  beginInsertRows({}, rows_, rows_);
  ++rows_;
  endInsertRows();
}

void MemoLines::changedLast() {
  if (rows_ > 0) emit dataChanged(index(rows_ - 1), index(rows_ - 1));
}

int MemoLines::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

QVariant MemoLines::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows_) return {};
  return store_->line(index.row());
}

// A file being read for a memo, shared by the memo and the background job
// reading it. Whoever claims it first reads it: the background thread, or
// the memo's own thread when it needs the lines before a background thread
// got to them (they may be busy with other files), so it never waits behind
// other files.
struct Memo::Load {
  LineFile file;
  CompanionFactory factory;
  std::function<void(const LineStore&)> work;  // made of the lines read, where they were read
  std::atomic<bool> claimed{false};
  std::atomic<bool> cancelled{false};
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::shared_ptr<LineStore> lines;  // null when the file could not be read

  bool claim() { return !claimed.exchange(true); }
  // Reads the file (once claimed) and tells who waits.
  void read() {
    std::shared_ptr<LineStore> store;
    try {
      store = readLineFile(file, factory, &cancelled);
      if (store && work) work(*store);
    } catch (...) {
      store = nullptr;  // out of memory: the file counts as not read
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      lines = std::move(store);
      done = true;
    }
    finished.notify_all();
  }
  bool isDone() {
    std::lock_guard<std::mutex> lock(mutex);
    return done;
  }
};

Memo::Memo(QWidget* parent) : Control<QAbstractItemView>(parent), model_(new MemoLines(this)), store_(std::make_shared<LineStore>()) {
  QFont f("Courier New");
  f.setStyleHint(QFont::Monospace);
  f.setPointSize(8);
  setFont(f);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollMode(ScrollPerItem);
  setHorizontalScrollMode(ScrollPerPixel);
  setEditTriggers(NoEditTriggers);
  setSelectionMode(SingleSelection);  // Ctrl+C copies the current line
  setModel(model_);
  model_->reset(store_.get());
  updateGeometries();
  loadPoll_ = new QTimer(this);
  loadPoll_->setInterval(20);
  QObject::connect(loadPoll_, &QTimer::timeout, this, [this] {
    if (load_ && load_->isDone()) takeLoad();
  });
}

Memo::~Memo() { cancelLoad(); }

std::shared_ptr<LineStore> Memo::newStore() const {
  auto s = std::make_shared<LineStore>();
  if (factory_) s->setCompanion(factory_());
  return s;
}

void Memo::own() {
  if (store_.use_count() <= 1) return;
  store_ = std::make_shared<LineStore>(*store_);
  model_->moved(store_.get());
}

Lines Memo::lines() const {
  finishLoad();
  return Lines(store_.get(), this);
}

int Memo::lineCount() const {
  finishLoad();
  return store_->size();
}

QString Memo::lastLine() const {
  finishLoad();
  return store_->line(store_->size() - 1);
}

std::shared_ptr<const LineStore> Memo::sharedLines() const {
  finishLoad();
  return store_;
}

Lines Memo::endLines() const {
  if (load_ && endLines_ >= 0) return Lines(store_.get(), nullptr);
  return lines();
}

std::shared_ptr<const LineStore> Memo::sharedEndLines() const {
  if (load_ && endLines_ >= 0) return store_;
  return sharedLines();
}

void Memo::addLine(const QString& line) {
  if (load_ && endLines_ >= 0) {
    // After the file's end until the file is in (takeLoad); the view shows
    // nothing meanwhile.
    own();
    store_->append(line);
    return;
  }
  finishLoad();
  own();
  store_->append(line);
  model_->appended();
}

void Memo::replaceLastLine(const QString& line) {
  finishLoad();
  own();
  if (store_->size() == 0) {
    addLine(line);
    return;
  }
  const bool atEnd = lastLineInSight();
  const int row = store_->size() - 1;
  if (!store_->replaceLast(line)) {
    // A companion cannot take a line back: the lines go into a new store
    // with a new companion, the last one changed.
    auto s = newStore();
    for (LineStore::Reader r(*store_, 0); r.next() && r.index() < row;) s->append(r.text());
    s->append(line);
    store_ = std::move(s);
    model_->moved(store_.get());
  }
  model_->changedLast();
  measuredRow_ = -1;  // the longest line may be the one changed
  layOutRows(row, row, atEnd);
}

void Memo::setLines(const QStringList& lines) {
  cancelLoad();
  ++replacements_;
  auto s = newStore();
  for (const QString& line : lines) s->append(line);
  store_ = std::move(s);
  replaced();
}

void Memo::setLines(const Lines& lines) {
  if (lines.owner_ == this) return;
  if (!lines.owner_) {
    setLines(lines.toStringList());
    return;
  }
  cancelLoad();
  ++replacements_;
  store_ = lines.owner_->store_;
  replaced();
}

void Memo::takeLines(std::shared_ptr<LineStore> lines) {
  cancelLoad();
  ++replacements_;
  store_ = lines ? std::move(lines) : newStore();
  replaced();
}

void Memo::clearLines() { setLines(QStringList()); }

void Memo::replaced() {
  model_->reset(store_.get());
  layoutPending_ = false;  // laid out below, shown or not
  longestWidth_ = 0;  // the rows hold other lines now
  measuredRow_ = -1;
  measureLongest();
  updateGeometries();
  verticalScrollBar()->setValue(0);
  viewport()->update();
}

bool Memo::loadFromFile(const QString& path, qint64 maxBytes, std::function<void(bool)> loaded) {
  LineFile file;
  if (!openLineFile(path, maxBytes, file)) return false;
  loadFromOpened(file, std::move(loaded));
  return true;
}

void Memo::loadFromOpened(LineFile file, std::function<void(bool)> loaded) { loadFromOpened(file, std::move(loaded), nullptr); }

void Memo::showNothingWhileLoading() {
  model_->reset(nullptr);
  layoutPending_ = false;
  longestWidth_ = 0;
  measuredRow_ = -1;
  updateGeometries();
  viewport()->update();
}

void Memo::loadFromOpened(LineFile file, std::function<void(bool)> loaded, std::shared_ptr<const LineStore> end,
                          std::function<void(const LineStore&)> read) {
  cancelLoad();
  ++replacements_;
  auto load = std::make_shared<Load>();
  load_ = load;
  loaded_ = std::move(loaded);
  if (end) {
    store_ = std::make_shared<LineStore>(*end);
    endLines_ = store_->size();
  }
  showNothingWhileLoading();
  load->file = file;
  load->factory = factory_;
  load->work = std::move(read);
  runInBackground([load] {
    if (load->claim()) load->read();
  });
  // The lines are taken in once they are in, if nothing needs them before.
  loadPoll_->start();
}

void Memo::finishLoad() const {
  if (load_) const_cast<Memo*>(this)->takeLoad();
}

void Memo::takeLoad() {
  loadPoll_->stop();
  const std::shared_ptr<Load> load = std::move(load_);
  load_.reset();
  if (load->claim()) load->read();
  {
    std::unique_lock<std::mutex> lock(load->mutex);
    load->finished.wait(lock, [&load] { return load->done; });
  }
  // A file that could not be read leaves no lines: the old ones are not the
  // file's. The lines added while a file was read with its end given follow
  // the file's lines; when it could not be read, they stay after that end.
  const bool ok = load->lines != nullptr;
  const int endLines = std::exchange(endLines_, -1);
  std::shared_ptr<LineStore> read = ok ? std::move(load->lines) : newStore();
  if (endLines >= 0)
    for (LineStore::Reader r(*store_, ok ? endLines : 0); r.next();) read->append(r.text());
  store_ = std::move(read);
  replaced();
  const std::function<void(bool)> loaded = std::move(loaded_);
  loaded_ = nullptr;
  // Run as an event handler, wherever the lines were taken in (the poll
  // timer, or a handler that needed them): its messages wait for the event
  // loop and an exception it throws ends here.
  if (loaded) runEventHandler("memo file read", [&loaded, ok] { loaded(ok); });
}

void Memo::cancelLoad() {
  if (!load_) return;
  loadPoll_->stop();
  load_->cancelled = true;
  // Not claimed yet: the file is closed here, and the worker finds nothing to do.
  if (load_->claim() && load_->file.fd >= 0) ::close(load_->file.fd);
  load_.reset();
  loaded_ = nullptr;
  endLines_ = -1;
}

void Memo::takeLinesOf(Memo& from) {
  if (&from == this) return;
  cancelLoad();
  ++replacements_;
  ++from.replacements_;
  store_ = std::exchange(from.store_, from.newStore());
  load_ = std::exchange(from.load_, nullptr);
  endLines_ = std::exchange(from.endLines_, -1);
  from.loaded_ = nullptr;
  from.loadPoll_->stop();
  from.replaced();
  if (load_) {
    showNothingWhileLoading();
    loadPoll_->start();
  } else {
    replaced();
  }
}

bool Memo::saveToFile(const QString& path) const { return saveStoreAtomic(path, *sharedLines()); }

void Memo::setCompanionFactory(CompanionFactory factory) {
  finishLoad();
  factory_ = std::move(factory);
  own();
  store_->setCompanion(factory_ ? factory_() : nullptr);
}

LineCompanion* Memo::companion() const {
  finishLoad();
  return store_->companion();
}

int Memo::rowHeight() const { return std::max(1, fontMetrics().height()); }

int Memo::rowsInSight() const { return std::max(1, viewport()->height() / rowHeight()); }

int Memo::topLine() const { return verticalScrollBar()->value(); }

void Memo::measureLongest() {
  const int row = model_->longestRow();
  if (row == measuredRow_) return;
  measuredRow_ = row;
  longestWidth_ = row < 0 ? 0 : fontMetrics().horizontalAdvance(model_->store()->line(row)) + 2 * kMemoMargin;
}

int Memo::contentWidth() const { return std::max(longestWidth_, viewport()->width()); }

void Memo::updateGeometries() {
  const int rows = shownRows();
  const int inSight = rowsInSight();
  QScrollBar* v = verticalScrollBar();
  // A view that shows the last line keeps showing it when the rows in sight
  // change (a scroll bar appears, the memo is resized or shown again).
  const bool atEnd = v->value() >= v->maximum();
  v->setSingleStep(1);
  v->setPageStep(inSight);
  v->setRange(0, std::max(0, rows - inSight));
  if (atEnd) v->setValue(v->maximum());
  QScrollBar* h = horizontalScrollBar();
  h->setSingleStep(fontMetrics().averageCharWidth());
  h->setPageStep(viewport()->width());
  h->setRange(0, std::max(0, longestWidth_ - viewport()->width()));
  QAbstractItemView::updateGeometries();
}

bool Memo::lastLineInSight() const { return verticalScrollBar()->value() >= verticalScrollBar()->maximum(); }

void Memo::layOutRows(int first, int last, bool lastWasInSight) {
  if (!isVisible()) {
    if (!layoutPending_) followEnd_ = lastWasInSight;
    layoutPending_ = true;
    return;
  }
  measureLongest();
  updateGeometries();
  if (lastWasInSight) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  // Repaint the rows that are in sight, if any.
  const int h = rowHeight();
  const QRect rows(0, (first - topLine()) * h, viewport()->width(), (last - first + 1) * h);
  const QRect inSight = rows & viewport()->rect();
  if (!inSight.isEmpty()) viewport()->update(inSight);
}

void Memo::rowsInserted(const QModelIndex& parent, int start, int end) {
  const bool atEnd = lastLineInSight();
  QAbstractItemView::rowsInserted(parent, start, end);
  layOutRows(start, end, atEnd);
}

void Memo::showEvent(QShowEvent* e) {
  QAbstractItemView::showEvent(e);
  if (!layoutPending_) return;
  layoutPending_ = false;
  measureLongest();
  updateGeometries();
  if (followEnd_) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  viewport()->update();
}

// Painting the rows in sight costs less than moving the pixels, which also
// repaints the area scrolled in.
void Memo::scrollContentsBy(int, int) { viewport()->update(); }

int Memo::horizontalOffset() const { return horizontalScrollBar()->value(); }

int Memo::verticalOffset() const { return topLine() * rowHeight(); }

QRect Memo::visualRect(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != model_) return {};
  return QRect(-horizontalOffset(), (index.row() - topLine()) * rowHeight(), contentWidth(), rowHeight());
}

QModelIndex Memo::indexAt(const QPoint& point) const {
  if (point.y() < 0) return {};
  const int row = topLine() + point.y() / rowHeight();
  return row < shownRows() ? model_->index(row, 0) : QModelIndex();
}

void Memo::scrollTo(const QModelIndex& index, ScrollHint hint) {
  if (!index.isValid() || index.model() != model_) return;
  const int row = index.row();
  const int inSight = rowsInSight();
  QScrollBar* v = verticalScrollBar();
  switch (hint) {
    case PositionAtTop: v->setValue(row); break;
    case PositionAtBottom: v->setValue(row - inSight + 1); break;
    case PositionAtCenter: v->setValue(row - inSight / 2); break;
    case EnsureVisible:
      if (row < topLine())
        v->setValue(row);
      else if (row >= topLine() + inSight)
        v->setValue(row - inSight + 1);
      break;
  }
}

QModelIndex Memo::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
  const int rows = shownRows();
  if (rows == 0) return {};
  const int current = currentIndex().isValid() ? currentIndex().row() : topLine();
  int row = current;
  switch (action) {
    case MoveUp:
    case MovePrevious: row = current - 1; break;
    case MoveDown:
    case MoveNext: row = current + 1; break;
    case MovePageUp: row = current - rowsInSight(); break;
    case MovePageDown: row = current + rowsInSight(); break;
    case MoveHome: row = 0; break;
    case MoveEnd: row = rows - 1; break;
    case MoveLeft:
    case MoveRight: {
      QScrollBar* h = horizontalScrollBar();
      h->setValue(h->value() + (action == MoveLeft ? -h->singleStep() : h->singleStep()));
      break;
    }
  }
  return model_->index(std::clamp(row, 0, rows - 1), 0);
}

void Memo::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) {
  const int rows = shownRows();
  if (rows == 0) return;
  const QRect r = rect.normalized();
  const int first = std::clamp(topLine() + std::max(0, r.top()) / rowHeight(), 0, rows - 1);
  const int last = std::clamp(topLine() + std::max(0, r.bottom()) / rowHeight(), first, rows - 1);
  selectionModel()->select(QItemSelection(model_->index(first, 0), model_->index(last, 0)), flags);
}

QRegion Memo::visualRegionForSelection(const QItemSelection& selection) const {
  QRegion region;
  for (const QItemSelectionRange& range : selection) {
    const QRect top = visualRect(model_->index(range.top(), 0));
    const QRect bottom = visualRect(model_->index(range.bottom(), 0));
    region += (top | bottom) & viewport()->rect();
  }
  return region;
}

// Paints the rows in the repainted area only: at most a viewport's worth,
// however many lines the memo holds, each decoded from the one before.
void Memo::paintEvent(QPaintEvent* e) {
  QPainter p(viewport());
  p.setFont(font());
  const int h = rowHeight();
  const int ascent = fontMetrics().ascent();
  const QRect area = e->rect();
  const int first = topLine() + std::max(0, area.top()) / h;
  const int last = std::min(shownRows() - 1, topLine() + area.bottom() / h);
  if (first > last) return;
  const QPalette& pal = palette();
  const QItemSelectionModel* sel = selectionModel();
  const int x = kMemoMargin - horizontalOffset();
  const int width = viewport()->width();
  LineStore::Reader reader(*model_->store(), first);
  for (int row = first; row <= last && reader.next(); ++row) {
    const int y = (row - topLine()) * h;
    if (sel && sel->isRowSelected(row, {})) {
      p.fillRect(QRect(0, y, width, h), pal.brush(QPalette::Highlight));
      p.setPen(pal.color(QPalette::HighlightedText));
    } else {
      p.setPen(pal.color(QPalette::Text));
    }
    p.drawText(x, y + ascent, reader.text());
  }
}

}  // namespace plat
