// What is here: the one place that shows message boxes and file and colour
// dialogs; tests install a recording host with scripted answers; notices
// (showNotice, withdrawNotice, withdrawNotices): a message that stops nothing
// (no event loop of its own, not modal: the window takes clicks and its close
// meanwhile), one per key, its text changed in place, shown over the
// program's window and gone when the program withdraws it (the window's close
// withdraws them all) or a person closes it; plain messages of one matter
// (showMessageOf, replaceMessageOf, by key): while its box is queued or on
// screen the matter grows in it (its text replaced in place) instead of
// stacking another box; the queue of plain messages raised inside socket and
// timer handlers (below), dropped at the program's end (dropQueuedMessages);
// the extension a save dialog gives a name typed without one (the one the
// chosen filter names; the default extension only under an "all files"
// filter); a file dialog's request: its title, filter, default extension,
// folder, suggested name, a note (a line of the caller's under its rows) and
// its own words in the person's language (FileDialogWords: looking, not
// answering, a folder too big to list, a helper that cannot be had). The Qt
// host shows the program's file dialog (file_chooser.h), never Qt's nor a
// desktop's, and points Qt's settings at a file that cannot be made (under
// /dev/null), so none of Qt's dialogs reads or writes anything there.
//
// Message boxes and the event handlers. A modal box runs a nested event loop,
// but Qt delivers no further read to a socket whose read handler has not
// returned, and no timer re-enters its own handler: a box opened inside such
// a handler would stop that link or tick for as long as it stays open (all
// night on an unattended run). So no box is opened there:
//  - The socket's read and error handlers and every form timer's handler run
//    through runEventHandler, which holds a MessageDeferral while the handler
//    runs; so does the handler a memo runs when its file has been read,
//    whether the poll timer or a reader of its lines took them in. The serial
//    ports have no handler of their own on the GUI thread: the 50 ms tick that
//    drains their rings is a form timer.
//  - While a deferral lives, a plain message (OK only, showMessage or
//    messageBox with MsgButtons::Ok) is queued and answered Ok at once; the
//    handler goes on to its end ("stopped first, the box shown after").
//  - When the outermost deferral ends, the queue is shown from the event loop
//    (a queued call on the application object), in the order raised, one box
//    at a time; messages raised while a queued box is open are shown after it.
//    A message equal to one still queued or to the queued one on screen is not
//    queued again, so a failure that repeats on every tick gives one box. At
//    most 100 messages wait; those raised while 100 wait are dropped (no text
//    of the message table says so, and the platform reads none).
//  - Notices (showNotice) are no boxes: they run no event loop of their own
//    and block no window, so one is shown at once, even inside such a handler,
//    and the handler goes on; they are never queued with the boxes. Several
//    that come together are read in the order they came: the Qt host shows
//    one at a time, the next once it is closed (by its OK, or withdrawn),
//    placed a step away from it, so a person sees another box came. A notice that tells
//    what came after the boxes before it (showNoticeAfterMessages: every
//    line written, after the box that says the files were mended) waits
//    while plain boxes are queued or on screen, and is shown once the last of
//    them is closed.
//  - Qt sizes a message box to its whole text: the Qt host's box (ScreenBox)
//    keeps to the screen it is on, a text taller than the screen leaves room
//    for showing in a scrolled area, the buttons in sight.
//  - Questions (Yes/No, OK/Cancel) are never queued: they are asked where they
//    are raised, which is a person's click. Control and window handlers run
//    through runGuarded and show their messages at once.
//  - A test that calls a handler directly (no deferral) sees its messages in
//    the recorder at once; one that goes through a real timer or socket sees
//    them once the event loop has run. tests/fakes/open_boxes.h shows boxes
//    through the real Qt host and runs a test's checks while each box is open.
#include "platform/dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMap>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

#include "platform/file_chooser.h"

namespace plat {

namespace {

// A message box that keeps to the screen it is on, its buttons in sight: a
// text taller than the screen leaves room for (a trouble of many files)
// shows in a scrolled area of the box's height, the box as wide as Qt made
// it. Qt sizes a message box to its whole text, whatever its height.
class ScreenBox : public QMessageBox {
 public:
  explicit ScreenBox(QWidget* parent) : QMessageBox(parent) {}
  // The text changed (the matter grew): fitted to the screen again.
  void setTextFitted(const QString& text) {
    setText(text);
    fit();
  }

 protected:
  void showEvent(QShowEvent* e) override {
    QMessageBox::showEvent(e);
    fit();
  }
  // Qt sizes the box anew at each layout request (and a change of font or
  // language), to its whole text: fitted again after it.
  bool event(QEvent* e) override {
    const bool done = QMessageBox::event(e);
    if (e->type() == QEvent::LayoutRequest || e->type() == QEvent::LanguageChange || e->type() == QEvent::FontChange) fit();
    return done;
  }

 private:
  // Room for the frame and title bar the window system adds.
  static constexpr int kFrameRoom = 48;

  void fit() {
    if (!isVisible() || fitting_) return;
    fitting_ = true;
    fitOnce();
    fitting_ = false;
  }
  void fitOnce() {
    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* grid = qobject_cast<QGridLayout*>(layout());
    if (!s || !label || !grid) return;
    const int most = s->availableGeometry().height() - kFrameRoom;
    if (!scroll_) {
      grid->activate();
      if (height() <= most) return;
      // The label goes into a scrolled area at its place; the rest of the
      // box stays as Qt laid it out.
      int row = 0, column = 0, rows = 1, columns = 1;
      grid->getItemPosition(grid->indexOf(label), &row, &column, &rows, &columns);
      width_ = width();
      textWidth_ = label->width();
      rest_ = height() - label->height();
      grid->removeWidget(label);
      scroll_ = new QScrollArea(this);
      scroll_->setFrameShape(QFrame::NoFrame);
      scroll_->setWidgetResizable(true);
      scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      scroll_->setWidget(label);
      grid->addWidget(scroll_, row, column, rows, columns);
      scroll_->show();
    }
    // Qt's own sizing (a new text) takes the wrap away: put back.
    label->setWordWrap(true);
    const int bar = scroll_->verticalScrollBar()->sizeHint().width();
    const int text = label->heightForWidth(textWidth_ - bar);
    const int shown = std::max(1, std::min(text, most - rest_));
    if (scroll_->size() != QSize(textWidth_, shown)) scroll_->setFixedSize(textWidth_, shown);
    if (size() != QSize(width_, rest_ + shown)) setFixedSize(width_, rest_ + shown);
    grid->activate();
  }

  bool fitting_ = false;
  QScrollArea* scroll_ = nullptr;
  int width_ = 0, textWidth_ = 0, rest_ = 0;
};

class QtDialogHost : public DialogHost {
 public:
  QtDialogHost() {
    // Qt's dialogs (the colour dialog's custom colours; Qt's file dialog,
    // which the program does not show, its folders) keep what they keep in
    // the user's Qt settings file, read and written on the window's
    // thread. The file named here cannot be made (a name under a device),
    // so nothing is read and nothing is written, at once.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, QStringLiteral("/dev/null"));
  }

  MsgResult message(const QString& text, const QString& caption, MsgButtons buttons, MsgIcon icon) override {
    // A failure that repeats on every tick does not stack a new box on an
    // open one with the same text.
    const QString key = caption + QLatin1Char('\x01') + text;
    if (open_.contains(key)) return buttons == MsgButtons::Ok ? MsgResult::Ok : (buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Cancel);
    open_.insert(key);
    ScreenBox box(QApplication::activeWindow());
    boxes_.insert(key, &box);
    box.setWindowTitle(caption);
    box.setText(text);
    switch (icon) {
      case MsgIcon::None: box.setIcon(QMessageBox::NoIcon); break;
      case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
      case MsgIcon::Warning: box.setIcon(QMessageBox::Warning); break;
      case MsgIcon::Error: box.setIcon(QMessageBox::Critical); break;
      case MsgIcon::Question: box.setIcon(QMessageBox::Question); break;
    }
    switch (buttons) {
      case MsgButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
      case MsgButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
      case MsgButtons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    }
    const int r = box.exec();
    // Its text now (replaceMessage may have changed it meanwhile).
    const QString shown = boxes_.key(&box, key);
    open_.remove(shown);
    boxes_.remove(shown);
    switch (r) {
      case QMessageBox::Yes: return MsgResult::Yes;
      case QMessageBox::No: return MsgResult::No;
      case QMessageBox::Cancel: return MsgResult::Cancel;
      default: return buttons == MsgButtons::YesNo ? MsgResult::No : (buttons == MsgButtons::OkCancel && r != QMessageBox::Ok ? MsgResult::Cancel : MsgResult::Ok);
    }
  }

  // Notices on screen one at a time, in the order shown: a notice that
  // comes while another is on screen waits in line (its text, if changed
  // meanwhile, the latest), and is shown once the one before it is closed,
  // by its OK or withdrawn; the one that follows at once is placed a step
  // down and right of where that one was, so a person sees another box
  // came and did not stay.
  void notice(const QString& key, const QString& text, const QString& caption) override {
    if (shown_ && shownKey_ == key) {
      if (shown_->windowTitle() != caption) shown_->setWindowTitle(caption);
      if (shown_->text() != text) shown_->setTextFitted(text);
      return;
    }
    const auto waiting = std::find_if(line_.begin(), line_.end(), [&key](const WaitingNotice& n) { return n.key == key; });
    if (waiting != line_.end()) {
      waiting->text = text;
      waiting->caption = caption;
      return;
    }
    line_.push_back({key, text, caption});
    showNextNotice();
  }
  void withdrawNotice(const QString& key) override {
    std::erase_if(line_, [&key](const WaitingNotice& n) { return n.key == key; });
    if (shown_ && shownKey_ == key) shown_->close();  // deletes it; the next in line follows
  }
  void replaceMessage(const QString& shown, const QString& caption, const QString& text) override {
    const QString was = caption + QLatin1Char('\x01') + shown;
    ScreenBox* box = boxes_.take(was);
    if (!box) return;
    open_.remove(was);
    const QString now = caption + QLatin1Char('\x01') + text;
    open_.insert(now);
    boxes_.insert(now, box);
    box->setTextFitted(text);
  }

  std::optional<QString> fileDialog(const FileDialogRequest& rq) override {
    // The program's own dialog, never Qt's nor a desktop's: those ask the
    // storage on the window's thread and wait for it (file_chooser.h).
    FileChooser dialog(rq, QApplication::activeWindow());
    const bool accepted = dialog.exec() == QDialog::Accepted;
    chosen_ = dialog.chosenFilter();
    const QString path = accepted ? dialog.chosenPath() : QString();
    if (path.isEmpty()) return std::nullopt;
    return path;
  }
  int chosenFilter() const override { return chosen_; }

  std::optional<Colour> colourDialog(Colour initial) override {
    const QColor c = QColorDialog::getColor(toQColor(initial), QApplication::activeWindow());
    if (!c.isValid()) return std::nullopt;
    return fromQColor(c);
  }

 private:
  struct WaitingNotice {
    QString key, text, caption;
  };

  // The first notice in line, unless one is on screen. Over the program's
  // window (the outermost one active, else its main window), and gone with
  // it: a notice never outlives the window.
  void showNextNotice() {
    if (shown_ || line_.empty()) return;
    QWidget* over = QApplication::activeWindow();
    while (over && over->parentWidget()) over = over->parentWidget()->window();
    if (!over)
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QMainWindow") && w->isVisible()) over = w;
    if (!over) {
      line_.clear();  // no window (the program's end): nothing to tell them over
      return;
    }
    const WaitingNotice n = std::move(line_.front());
    line_.pop_front();
    auto* box = new ScreenBox(over);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setStandardButtons(QMessageBox::Ok);
    box->setWindowTitle(n.caption);
    box->setText(n.text);
    shown_ = box;
    shownKey_ = n.key;
    // Closed by its OK or withdrawn (finished), or gone with its window
    // (destroyed): the next in line follows from the event loop.
    const auto closed = [this, box] {
      if (shown_ != box) return;
      shown_.clear();
      shownKey_.clear();
      after_ = line_.empty() ? std::nullopt : std::optional<QPoint>(box->pos());
      QMetaObject::invokeMethod(qApp, [this] { showNextNotice(); }, Qt::QueuedConnection);
    };
    QObject::connect(box, &QDialog::finished, box, closed);
    QObject::connect(box, &QObject::destroyed, qApp, [this] {
      QMetaObject::invokeMethod(qApp, [this] { showNextNotice(); }, Qt::QueuedConnection);
    });
    box->show();
    if (const std::optional<QPoint> before = std::exchange(after_, std::nullopt)) {
      // A step down and right of the one closed before it, inside the
      // screen; up and left where the screen's corner leaves no room.
      QScreen* s = box->screen() ? box->screen() : QGuiApplication::primaryScreen();
      const QRect room = s ? s->availableGeometry() : QRect();
      const QSize size = box->frameGeometry().size();
      const auto inside = [&room, &size](QPoint at) {
        if (room.isEmpty()) return at;
        return QPoint(std::max(room.left(), std::min(at.x(), room.right() + 1 - size.width())),
                      std::max(room.top(), std::min(at.y(), room.bottom() + 1 - size.height())));
      };
      QPoint at = inside(*before + QPoint(kNoticeStep, kNoticeStep));
      if (at == *before) at = inside(*before - QPoint(kNoticeStep, kNoticeStep));
      box->move(at);
    }
  }

  // How far the notice that follows another at once is placed from it.
  static constexpr int kNoticeStep = 32;

  QSet<QString> open_;
  QMap<QString, ScreenBox*> boxes_;  // the plain boxes open, by caption and text
  QPointer<ScreenBox> shown_;        // the notice on screen
  QString shownKey_;
  std::deque<WaitingNotice> line_;   // the notices to come after it, in the order shown
  std::optional<QPoint> after_;      // where the notice just closed was, while others wait
  int chosen_ = 0;
};

QtDialogHost& qtHost() {
  static QtDialogHost host;
  return host;
}

DialogHost* g_host = nullptr;
QString g_title;
QSet<QString> g_notices;  // the keys of the notices shown and not withdrawn

// The message queue of the deferring handlers.
struct QueuedMessage {
  QString text, caption;
  MsgIcon icon;
  QString key;  // the matter it tells of (showMessageOf), or empty
  bool operator==(const QueuedMessage&) const = default;
};
std::deque<QueuedMessage> g_queue;
// Messages queued at most: a handler that raises another text on every tick
// while nobody closes the boxes would grow the queue all night. Those past
// it are dropped (no text of the message table says so).
constexpr size_t kMostQueued = 100;
std::optional<QueuedMessage> g_onScreen;  // the queued message whose box is open
// The boxes of a matter shown at once (not queued) and still open, by key:
// their text now (a box runs a nested event loop, in which the matter may
// grow).
QMap<QString, QString> g_openOf;
int g_deferDepth = 0;
bool g_showPosted = false;
int g_boxesOpen = 0;  // plain boxes shown at once (not queued) and still open
// Notices waiting for the boxes queued or on screen (showNoticeAfterMessages),
// in the order raised: key and text.
std::vector<std::pair<QString, QString>> g_noticesAfter;

bool boxesWaiting() { return g_onScreen || !g_queue.empty() || !g_openOf.isEmpty() || g_boxesOpen > 0; }

// The notices that waited for the boxes, once none is left.
void showNoticesAfter() {
  if (boxesWaiting()) return;
  for (const auto& [key, text] : std::exchange(g_noticesAfter, {})) showNotice(key, text);
}

void postShowQueued() {
  if (g_showPosted || g_queue.empty()) return;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) {
    showQueuedMessages();
    return;
  }
  g_showPosted = true;
  QMetaObject::invokeMethod(
      app,
      [] {
        g_showPosted = false;
        // Inside a deferring scope that serves the event loop (a handler's
        // bounded wait) the queue waits for the scope's end, which posts
        // this again.
        if (g_deferDepth > 0) return;
        showQueuedMessages();
      },
      Qt::QueuedConnection);
}

}  // namespace

DialogHost& dialogs() { return g_host ? *g_host : qtHost(); }
void setDialogHost(DialogHost* host) { g_host = host; }

QString savePathWithExtension(const QString& path, const QString& filter, int chosenFilter, const QString& defaultExt) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  if (path.indexOf(QLatin1Char('.'), slash + 1) >= 0) return path;  // the name has an extension
  // The chosen filter's patterns: "*.a;*.b", "*.*" or "*".
  const QStringList parts = filter.split(QLatin1Char('|'));
  const qsizetype at = 2 * static_cast<qsizetype>(chosenFilter) + 1;
  const QStringList patterns =
      at >= 1 && at < parts.size() ? parts[at].split(QLatin1Char(';'), Qt::SkipEmptyParts) : QStringList();
  QStringList extensions;
  bool allFiles = patterns.isEmpty();
  for (const QString& p : patterns) {
    const QString t = p.trimmed();
    if (t == QLatin1String("*") || t == QLatin1String("*.*")) {
      allFiles = true;
    } else if (t.startsWith(QLatin1String("*.")) && t.size() > 2 && !t.mid(2).contains(QLatin1Char('*')) &&
               !t.mid(2).contains(QLatin1Char('?'))) {
      extensions << t.mid(2);
    }
  }
  QString ext;
  if (extensions.size() == 1 && !allFiles)
    ext = extensions.front();
  else if (allFiles || extensions.contains(defaultExt))
    ext = defaultExt;
  else if (!extensions.isEmpty())
    ext = extensions.front();
  return ext.isEmpty() ? path : path + QLatin1Char('.') + ext;
}

void setApplicationTitle(const QString& title) { g_title = title; }
QString applicationTitle() { return g_title; }

void showNotice(const QString& key, const QString& text) {
  g_notices.insert(key);
  dialogs().notice(key, text, g_title);
}

void showNoticeAfterMessages(const QString& key, const QString& text) {
  if (!boxesWaiting()) {
    showNotice(key, text);
    return;
  }
  const auto at = std::find_if(g_noticesAfter.begin(), g_noticesAfter.end(), [&key](const auto& n) { return n.first == key; });
  if (at != g_noticesAfter.end())
    at->second = text;
  else
    g_noticesAfter.emplace_back(key, text);
}

void withdrawNotice(const QString& key) {
  std::erase_if(g_noticesAfter, [&key](const auto& n) { return n.first == key; });
  if (g_notices.remove(key)) dialogs().withdrawNotice(key);
}

void withdrawNotices() {
  g_noticesAfter.clear();
  for (const QString& key : std::exchange(g_notices, {})) dialogs().withdrawNotice(key);
}

bool messageOfOpen(const QString& key) {
  if (key.isEmpty()) return false;
  return std::any_of(g_queue.begin(), g_queue.end(), [&key](const QueuedMessage& m) { return m.key == key; }) ||
         (g_onScreen && g_onScreen->key == key) || g_openOf.contains(key);
}

void showMessage(const QString& text) { messageBox(text, g_title, MsgButtons::Ok, MsgIcon::None); }

bool replaceMessageOf(const QString& key, const QString& text) {
  if (key.isEmpty()) return false;
  for (QueuedMessage& m : g_queue)
    if (m.key == key) {
      m.text = text;
      return true;
    }
  if (g_onScreen && g_onScreen->key == key) {
    if (g_onScreen->text != text) dialogs().replaceMessage(std::exchange(g_onScreen->text, text), g_onScreen->caption, text);
    return true;
  }
  const auto open = g_openOf.find(key);
  if (open == g_openOf.end()) return false;
  if (*open != text) dialogs().replaceMessage(std::exchange(*open, text), g_title, text);
  return true;
}

void showMessageOf(const QString& key, const QString& text) {
  if (replaceMessageOf(key, text)) return;
  if (g_deferDepth > 0) {
    if (g_queue.size() < kMostQueued) g_queue.push_back({text, g_title, MsgIcon::None, key});
    return;
  }
  g_openOf.insert(key, text);
  dialogs().message(text, g_title, MsgButtons::Ok, MsgIcon::None);
  g_openOf.remove(key);
  showNoticesAfter();
}

MsgResult messageBox(const QString& text, const QString& caption, MsgButtons buttons, MsgIcon icon) {
  if (g_deferDepth > 0 && buttons == MsgButtons::Ok) {
    QueuedMessage m{text, caption, icon, QString()};
    if (g_queue.size() < kMostQueued && g_onScreen != m && std::find(g_queue.begin(), g_queue.end(), m) == g_queue.end())
      g_queue.push_back(std::move(m));
    return MsgResult::Ok;
  }
  ++g_boxesOpen;
  const MsgResult r = dialogs().message(text, caption, buttons, icon);
  --g_boxesOpen;
  showNoticesAfter();
  return r;
}

MessageDeferral::MessageDeferral() { ++g_deferDepth; }

MessageDeferral::~MessageDeferral() {
  if (--g_deferDepth == 0) postShowQueued();
}

int queuedMessageCount() { return static_cast<int>(g_queue.size()); }

void showQueuedMessages() {
  // One pass at a time: a box runs a nested event loop in which handlers may
  // queue more messages; this loop shows them after the box on screen, so
  // the order stays the order raised and boxes do not stack.
  if (g_onScreen) return;
  while (!g_queue.empty()) {
    g_onScreen = std::move(g_queue.front());
    g_queue.pop_front();
    const QueuedMessage m = *g_onScreen;
    dialogs().message(m.text, m.caption, MsgButtons::Ok, m.icon);
    g_onScreen.reset();
  }
  showNoticesAfter();
}

void dropQueuedMessages() {
  g_queue.clear();
  g_noticesAfter.clear();
}

}  // namespace plat
