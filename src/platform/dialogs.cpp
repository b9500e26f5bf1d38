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
//    and the handler goes on; they are never queued.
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
#include <QMessageBox>
#include <QMap>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QSettings>
#include <algorithm>
#include <deque>
#include <utility>

#include "platform/file_chooser.h"

namespace plat {

namespace {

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
    QMessageBox box(QApplication::activeWindow());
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

  void notice(const QString& key, const QString& text, const QString& caption) override {
    QPointer<QMessageBox>& box = notices_[key];
    if (!box) {
      // Over the program's window (the outermost one active, else its main
      // window), and gone with it: a notice never outlives the window.
      QWidget* over = QApplication::activeWindow();
      while (over && over->parentWidget()) over = over->parentWidget()->window();
      if (!over)
        for (QWidget* w : QApplication::topLevelWidgets())
          if (w->inherits("QMainWindow") && w->isVisible()) over = w;
      if (!over) return;  // no window (the program's end): nothing to tell it over
      box = new QMessageBox(over);
      box->setAttribute(Qt::WA_DeleteOnClose);
      box->setWindowModality(Qt::NonModal);
      box->setStandardButtons(QMessageBox::Ok);
    }
    if (box->windowTitle() != caption) box->setWindowTitle(caption);
    if (box->text() != text) box->setText(text);
    if (!box->isVisible()) box->show();
  }
  void withdrawNotice(const QString& key) override {
    const QPointer<QMessageBox> box = notices_.take(key);
    if (box) box->close();  // deletes it
  }
  void replaceMessage(const QString& shown, const QString& caption, const QString& text) override {
    const QString was = caption + QLatin1Char('\x01') + shown;
    QMessageBox* box = boxes_.take(was);
    if (!box) return;
    open_.remove(was);
    const QString now = caption + QLatin1Char('\x01') + text;
    open_.insert(now);
    boxes_.insert(now, box);
    box->setText(text);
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
  QSet<QString> open_;
  QMap<QString, QMessageBox*> boxes_;  // the plain boxes open, by caption and text
  QMap<QString, QPointer<QMessageBox>> notices_;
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

void withdrawNotice(const QString& key) {
  if (g_notices.remove(key)) dialogs().withdrawNotice(key);
}

void withdrawNotices() {
  for (const QString& key : std::exchange(g_notices, {})) dialogs().withdrawNotice(key);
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
}

MsgResult messageBox(const QString& text, const QString& caption, MsgButtons buttons, MsgIcon icon) {
  if (g_deferDepth > 0 && buttons == MsgButtons::Ok) {
    QueuedMessage m{text, caption, icon, QString()};
    if (g_queue.size() < kMostQueued && g_onScreen != m && std::find(g_queue.begin(), g_queue.end(), m) == g_queue.end())
      g_queue.push_back(std::move(m));
    return MsgResult::Ok;
  }
  return dialogs().message(text, caption, buttons, icon);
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
}

void dropQueuedMessages() { g_queue.clear(); }

}  // namespace plat
