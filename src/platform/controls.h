#pragma once
// Controls with the property and event semantics the system's code relies on:
//  - setting a check box's checked state in code runs its click handler, but
//    only when the state really changes; a radio button's click handler runs
//    when it becomes checked (by the user or by code);
//  - setting an edit's text in code runs its change handler (when it differs);
//  - setting a combo box's item index or writing its items in code runs
//    nothing, a user's choice runs its change handler;
//  - writing a property with the value it already has changes nothing;
//  - visible() is the control's own flag, not whether it is on screen.
// Each control is a Qt widget; the parent widget owns and frees it.
#include <QAbstractItemView>
#include <QAbstractListModel>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

#include "platform/colour.h"
#include "platform/line_store.h"

namespace plat {

using Handler = std::function<void()>;

// Properties every control shares: Tag, bounds, visible, enabled.
// Each control class below declares Q_OBJECT: it has a meta-object of its
// own, so qobject_cast and findChildren tell a panel from a label (both are
// QLabels) and never hand one out as the other.
template <class W>
class Control : public W {
 public:
  explicit Control(QWidget* parent) : W(parent) { W::setVisible(true); }

  int Tag = 0;

  bool visible() const { return !this->isHidden(); }
  // A control just given another parent is neither hidden nor shown in Qt's
  // eyes (and stays off screen): showing it must reach Qt all the same.
  void setVisible(bool v) override {
    if (v != visible() || (v && !this->testAttribute(Qt::WA_WState_ExplicitShowHide))) W::setVisible(v);
  }
  // The control's own flag: a control inside a disabled group keeps it.
  bool enabled() const { return !this->testAttribute(Qt::WA_ForceDisabled); }
  void setEnabled(bool v) {
    if (v != enabled()) W::setEnabled(v);
  }
  int left() const { return this->x(); }
  int top() const { return this->y(); }
  void setBounds(int l, int t, int w, int h) {
    if (l != this->x() || t != this->y() || w != this->width() || h != this->height()) this->setGeometry(l, t, w, h);
  }
  void setLeft(int l) { setBounds(l, this->y(), this->width(), this->height()); }
  void setTop(int t) { setBounds(this->x(), t, this->width(), this->height()); }
  void setWidthPx(int w) { setBounds(this->x(), this->y(), w, this->height()); }
  void setHeightPx(int h) { setBounds(this->x(), this->y(), this->width(), h); }
};

// Label: caption, font colour, alignment, AutoSize (the width follows the
// text). A click is a left-button release inside the label, as for a panel.
class Label : public Control<QLabel> {
  Q_OBJECT

 public:
  explicit Label(QWidget* parent, const QString& caption = {});
  QString caption() const { return text(); }
  void setCaption(const QString& c);
  bool autoSize() const { return autoSize_; }
  void setAutoSize(bool on);
  // The right edge stays where it is when an auto-sized right-aligned label changes width.
  void setKeepRightEdge(bool on) { keepRight_ = on; }
  Colour fontColour() const { return fontColour_; }
  void setFontColour(Colour c);
  Colour colour() const { return colour_; }
  void setColour(Colour c);
  Handler onClick;

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  bool autoSize_ = true;
  bool keepRight_ = false;
  Colour fontColour_ = clBlack;
  Colour colour_ = clBtnFace;
};

// Single-line edit. MaxLength limits typing and pasting, cutting what does
// not fit; text set by code is never cut.
class Edit : public Control<QLineEdit> {
  Q_OBJECT

 public:
  explicit Edit(QWidget* parent, const QString& text = {});
  QString caption() const { return text(); }
  // Sets the text when it differs, which runs onChange.
  void setText(const QString& t);
  int maxLength() const { return maxLen_; }
  void setMaxLen(int n) { maxLen_ = n < 0 ? 0 : n; }  // 0: no limit
  // QLineEdit's maximum also cuts text set by code: use setMaxLen.
  void setMaxLength(int) = delete;
  Colour colour() const { return colour_; }
  void setColour(Colour c);
  bool readOnly() const { return isReadOnly(); }
  Handler onChange;
  // The field is entered: it takes the focus by a key, a click or code (not
  // when its window becomes active again, nor when a popup menu closes).
  Handler onEnter;
  // Key filter: receives each typed printable character, backspace as
  // character 8 and Enter as character 13, and may replace it by QChar(0) to
  // swallow the key (or by another character to type that instead). Editing
  // keys (Delete, arrows, Home, End, shortcuts) never reach it.
  std::function<void(QChar&)> onKeyPress;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void inputMethodEvent(QInputMethodEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  // What still fits: typed or pasted text cut to the maximum length.
  QString cutToFit(const QString& s, int replaced) const;
  void insertCut(const QString& s);
  void pasteCut(QClipboard::Mode mode);

  int maxLen_ = 0;
  Colour colour_ = clWindow;
};

// Drop-down list combo box.
class ComboBox : public Control<QComboBox> {
  Q_OBJECT

 public:
  explicit ComboBox(QWidget* parent);
  int itemIndex() const { return currentIndex(); }
  void setItemIndex(int i);  // runs nothing
  QStringList items() const;
  // Like clearing the list and adding the items: no item is selected after.
  // An equal list changes nothing and keeps the index.
  void setItems(const QStringList& items);
  // Rewrites the list item by item, replacing only items whose text differs,
  // keeping the index (lowered to the last item when it lies beyond).
  void updateItems(const QStringList& items);
  void setItemText(int i, const QString& t);
  int count() const { return QComboBox::count(); }
  QString textShown() const { return currentText(); }
  Colour colour() const { return colour_; }
  void setColour(Colour c);
  Handler onChange;  // user's choice only

 private:
  Colour colour_ = clWindow;
};

class CheckBox : public Control<QCheckBox> {
  Q_OBJECT

 public:
  explicit CheckBox(QWidget* parent, const QString& caption = {});
  QString caption() const { return text(); }
  void setCaption(const QString& c) {
    if (c != text()) setText(c);
  }
  bool checked() const { return isChecked(); }
  void setCheckedState(bool on) {
    if (on != isChecked()) setChecked(on);  // runs onClick through toggled
  }
  Handler onClick;
};

class RadioButton : public Control<QRadioButton> {
  Q_OBJECT

 public:
  explicit RadioButton(QWidget* parent, const QString& caption = {});
  QString caption() const { return text(); }
  void setCaption(const QString& c) {
    if (c != text()) setText(c);
  }
  bool checked() const { return isChecked(); }
  // Checking one unchecks its siblings; unchecking in code is allowed too.
  void setCheckedState(bool on);
  Handler onClick;  // runs when the button becomes checked
};

// Panel: a framed area with a centred caption, a background colour and a
// click (a left-button release inside the panel).
class Panel : public Control<QLabel> {
  Q_OBJECT

 public:
  explicit Panel(QWidget* parent, const QString& caption = {});
  QString caption() const { return text(); }
  void setCaption(const QString& c) {
    if (c != text()) setText(c);
  }
  Colour colour() const { return colour_; }
  void setColour(Colour c);
  Colour fontColour() const { return fontColour_; }
  void setFontColour(Colour c);
  Handler onClick;

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  void applyPalette();
  Colour colour_ = clBtnFace;
  Colour fontColour_ = clBlack;
};

class GroupBox : public Control<QGroupBox> {
  Q_OBJECT

 public:
  explicit GroupBox(QWidget* parent, const QString& caption = {});
  QString caption() const { return title(); }
  void setCaption(const QString& c) {
    if (c != title()) setTitle(c);
  }
};

class Button : public Control<QPushButton> {
  Q_OBJECT

 public:
  explicit Button(QWidget* parent, const QString& caption = {});
  QString caption() const { return text(); }
  void setCaption(const QString& c) {
    if (c != text()) setText(c);
  }
  Handler onClick;
};

// Progress bar: Min, Max and Position, the position always inside the range.
class ProgressBar : public Control<QProgressBar> {
  Q_OBJECT

 public:
  explicit ProgressBar(QWidget* parent);
  int position() const { return value(); }
  void setPosition(int v);  // clamped into the range
  int min() const { return minimum(); }
  int max() const { return maximum(); }
  // A range change keeps the position, clamped into the new range. A minimum
  // above the maximum raises the maximum to it, and a maximum below the
  // minimum lowers the minimum to it.
  void setMin(int v);
  void setMax(int v);
  // QProgressBar ignores a value outside the range, and a range that leaves
  // the value outside resets it to minimum - 1 (shown as -1).
  void setValue(int) = delete;
  void setRange(int, int) = delete;
  void setMinimum(int) = delete;
  void setMaximum(int) = delete;

 private:
  void applyRange(int lo, int hi);
};

// Scroll box: children go into content(); the content grows to hold them.
class ScrollBox : public Control<QScrollArea> {
  Q_OBJECT

 public:
  explicit ScrollBox(QWidget* parent);
  QWidget* content() const { return content_; }
  // Sizes the content to the bounding box of its children.
  void fitContent();

 private:
  QWidget* content_;
};

class Memo;

// The lines of a memo as they are now, read in order at the cost of one
// line's decoding each. Valid until the memo's lines change.
class Lines {
 public:
  int size() const { return store_ ? store_->size() : 0; }
  bool isEmpty() const { return size() == 0; }
  // Line i; empty beyond the last line (see LineStore::cachedLine: reading
  // lines one after another costs about one line's decoding each).
  QString operator[](qsizetype i) const {
    return store_ && i >= 0 && i < store_->size() ? store_->cachedLine(static_cast<int>(i)) : QString();
  }
  QString at(qsizetype i) const { return (*this)[i]; }
  // The last line; empty when there is none.
  QString back() const { return (*this)[size() - 1]; }
  QString last() const { return back(); }
  QStringList toStringList() const;
  // The same lines, in the same order.
  bool operator==(const QStringList& other) const;
  const LineStore* store() const { return store_; }

  class iterator {
   public:
    iterator() = default;
    iterator(const LineStore* store, int first);
    const QString& operator*() const { return text_; }
    iterator& operator++();
    bool operator!=(const iterator& other) const { return index_ != other.index_; }
    bool operator==(const iterator& other) const { return index_ == other.index_; }

   private:
    std::shared_ptr<LineStore::Reader> reader_;
    int index_ = 0;
    QString text_;
  };
  iterator begin() const { return iterator(store_, 0); }
  iterator end() const { return iterator(nullptr, size()); }

 private:
  friend class Memo;
  Lines(const LineStore* store, const Memo* owner) : store_(store), owner_(owner) {}
  const LineStore* store_ = nullptr;
  const Memo* owner_ = nullptr;
};

// The lines of a memo as a read-only list model: one row per line shown.
class MemoLines : public QAbstractListModel {
  Q_OBJECT

 public:
  explicit MemoLines(QObject* parent) : QAbstractListModel(parent) {}
  // Shows the lines of `store` (none while `store` is null).
  void reset(const LineStore* store);
  // The store now lives elsewhere, with the same lines.
  void moved(const LineStore* store) { store_ = store; }
  void appended();  // inserts the store's last line as a row
  // The row of a longest line (by characters), -1 when there is none.
  int longestRow() const { return rows_ > 0 ? store_->longestRow() : -1; }
  const LineStore* store() const { return rows_ > 0 ? store_ : nullptr; }
  void changedLast();  // the store's last line changed in place

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  const LineStore* store_ = nullptr;
  int rows_ = 0;
};

// Line buffer: a list of lines, loaded from and saved to cp1251 files, shown
// through a list view over the lines. The lines are held compactly (see
// LineStore) and only the rows in sight are decoded and painted, so a memo
// of a million lines shows at once and appending a line costs the same as on
// an empty one. While the last line is in sight, appended lines scroll into
// sight.
//
// A file is read on a worker thread: loadFromFile opens it and returns at
// once, and the lines are there when first needed: every read or change of
// the lines waits for the file, and the view shows it when it is in. Beside
// its lines a memo can keep a companion (what the charts need of them), made
// by the factory it is given and kept current line by line.
class Memo : public Control<QAbstractItemView> {
  Q_OBJECT

 public:
  explicit Memo(QWidget* parent);
  ~Memo() override;
  Lines lines() const;
  int lineCount() const;
  QString lastLine() const;
  void addLine(const QString& line);
  // The last line changed in place (added when there is none): the view
  // stays where it is.
  void replaceLastLine(const QString& line);
  void setLines(const QStringList& lines);
  // The lines of another memo, shared until either changes them.
  void setLines(const Lines& lines);
  void clearLines();
  // Opens the file and has its lines read in the background; they replace
  // the memo's lines. False, with the lines kept, when the file cannot be
  // opened: it is no regular file (a pipe or a device is never waited on)
  // or holds more than maxBytes bytes. A file opened that then cannot be
  // read leaves the memo empty. `loaded` runs on this thread once the file
  // is read (true) or could not be read (false), either when the memo's
  // lines are next needed or from the event loop, whichever comes first, as
  // an event handler (plat::runEventHandler: its plain messages are queued);
  // it does not run when the lines are replaced before.
  bool loadFromFile(const QString& path, qint64 maxBytes, std::function<void(bool)> loaded = {});
  // The same for a file opened already (openLineFile, off the window's
  // thread when its storage may not answer): the memo takes it over.
  void loadFromOpened(LineFile file, std::function<void(bool)> loaded = {});
  // The same, with the lines that end the file (readLineFileEnd): until the
  // file is in, they are the memo's last lines known (endLines), and lines
  // added meanwhile go after them without waiting for the file; once it is
  // in they follow its lines, in order. A file that then cannot be read
  // leaves the end given and the lines added since.
  // `read`, when given, runs with the lines read on the thread that read
  // them, before they become the memo's (the memo's own thread, when it
  // needed them before a worker got to the file): a user of the lines makes
  // what it needs of a whole file there, off this thread.
  void loadFromOpened(LineFile file, std::function<void(bool)> loaded, std::shared_ptr<const LineStore> end,
                      std::function<void(const LineStore&)> read = {});
  // Lines read elsewhere (readLineFile, on a worker) become the memo's, with
  // the companion they were read with; null leaves the memo empty.
  void takeLines(std::shared_ptr<LineStore> lines);
  // The lines as a store shared with the memo until it changes them (its
  // next change copies them first): a worker reads them (LineRows) while
  // the memo goes on. Waits for a file being read, as lines() does.
  std::shared_ptr<const LineStore> sharedLines() const;
  // A file is being read into the memo.
  bool isLoading() const { return load_ != nullptr; }
  // How many times the lines were replaced as a whole (set, cleared, taken,
  // a file's read begun): a change tells that lines asked for before are
  // no longer wanted.
  uint64_t replacements() const { return replacements_; }
  // The memo's last lines are known without waiting for a file: none is
  // being read, or the one being read came with its end.
  bool endKnown() const { return !load_ || endLines_ >= 0; }
  // The lines as far as they are known without waiting for a file being
  // read with its end: that end and the lines added since (row 0 is the
  // end's first line, not the file's); else, as lines(), all of them.
  Lines endLines() const;
  // The lines endLines gives, as a store shared with the memo until it
  // changes them (as sharedLines, but never waiting for a file being read
  // with its end: then that end and the lines added since).
  std::shared_ptr<const LineStore> sharedEndLines() const;
  // Takes the lines of another memo, which is left empty: a file being read
  // into it is read into this one instead, with the lines added meanwhile
  // (its `loaded` no longer runs).
  void takeLinesOf(Memo& from);
  // Writes the lines (CR LF, cp1251) to a temporary file renamed over path.
  bool saveToFile(const QString& path) const;

  // The companion kept beside the lines from now on; the lines held get one
  // at once (built from them).
  void setCompanionFactory(CompanionFactory factory);
  LineCompanion* companion() const;

  // The first line in sight.
  int topLine() const;
  QRect visualRect(const QModelIndex& index) const override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  QModelIndex indexAt(const QPoint& point) const override;

 protected:
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  int horizontalOffset() const override;
  int verticalOffset() const override;
  bool isIndexHidden(const QModelIndex&) const override { return false; }
  void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) override;
  QRegion visualRegionForSelection(const QItemSelection& selection) const override;
  void paintEvent(QPaintEvent* e) override;
  void updateGeometries() override;
  void scrollContentsBy(int dx, int dy) override;
  void rowsInserted(const QModelIndex& parent, int start, int end) override;
  void showEvent(QShowEvent* e) override;

 private:
  struct Load;
  int rowHeight() const;
  int rowsInSight() const;  // rows wholly inside the viewport, at least 1
  int shownRows() const { return model_->rowCount(); }
  int contentWidth() const;
  void measureLongest();
  // The lines were replaced: the view starts again at the top.
  void replaced();
  bool lastLineInSight() const;
  // Rows first..last are new or changed. A hidden memo lays them out when it
  // is shown (a hidden buffer takes records at full speed); a shown one lays
  // out now, keeps the last line in sight when it was, and repaints those
  // rows that are in sight.
  void layOutRows(int first, int last, bool lastWasInSight);
  // The view of a memo whose file is being read: nothing until it is in.
  void showNothingWhileLoading();
  // Waits for a file being read and takes its lines.
  void finishLoad() const;
  void takeLoad();
  void cancelLoad();
  // Makes the store this memo's own before a change (a shared one is copied).
  void own();
  std::shared_ptr<LineStore> newStore() const;

  MemoLines* model_;
  std::shared_ptr<LineStore> store_;
  std::shared_ptr<Load> load_;
  QTimer* loadPoll_;  // looks for the file read while one is being read
  std::function<void(bool)> loaded_;
  // While a file is read with its end given: how many of store_'s lines are
  // that end (the rest were added meanwhile); -1 otherwise.
  int endLines_ = -1;
  CompanionFactory factory_;
  uint64_t replacements_ = 0;
  int longestWidth_ = 0;   // pixels of the longest line, plus margins
  int measuredRow_ = -1;   // the row longestWidth_ was measured on
  // Lines appended while the memo is not on screen are laid out when it is
  // shown: a hidden buffer takes records at full speed.
  bool layoutPending_ = false;
  bool followEnd_ = false;  // the last line was in sight when the appends began
};

}  // namespace plat
