// What is here: serveEventsUntil: a handler serves the event loop until a
// condition holds or a bound passes (the program's end waits so for the rest
// commands of a service run): the windows paint and the links, serial ports
// and timers are served, a person's clicks and keys are dropped, a window's
// close is refused (dropped before Qt sees it: Qt takes a second close of a
// window already closing as done and destroys its native window), the plain
// messages raised meanwhile stay queued until it ends (a message queued
// before is not shown inside it either), and an exception a handler served in
// it lets out is reported and the wait goes on. With the display gone
// (eventLoopGone) it runs no loop and serves the sockets directly
// (ClientSocket::serveWithoutEventLoop) and the storage workers' ends
// (takeStorageEnds).
#include "platform/serve_events.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>

#include "platform/client_socket.h"
#include "platform/dialogs.h"
#include "platform/guard.h"
#include "platform/program_end.h"
#include "platform/storage_worker.h"

namespace plat {

namespace {

// How often done() is asked at least.
constexpr int kLookMs = 10;

// Drops every event of a person's input, whatever it is aimed at, and
// every close of a window, while it lives. A close is refused before Qt
// sees it: a window already closing (its close waits here) would take a
// second close as done and destroy its native window under the wait.
class DropUserInput : public QObject {
 public:
  explicit DropUserInput(QCoreApplication* app) : app_(app) { app_->installEventFilter(this); }
  ~DropUserInput() override { app_->removeEventFilter(this); }

  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::ContextMenu:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TouchCancel:
      case QEvent::TabletPress:
      case QEvent::TabletRelease:
      case QEvent::Close:
        return true;
      default:
        return false;
    }
  }

 private:
  QCoreApplication* app_;
};

}  // namespace

bool serveEventsUntil(const std::function<bool()>& done, int timeoutMs) {
  if (done()) return true;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  MessageDeferral noBoxMeanwhile;
  QElapsedTimer clock;
  clock.start();
  if (eventLoopGone()) {
    // Only the sockets can be served: no window paints, no timer runs.
    for (;;) {
      if (done()) return true;
      const qint64 left = timeoutMs - clock.elapsed();
      if (left <= 0) return false;
      ClientSocket::serveWithoutEventLoop(static_cast<int>(std::min<qint64>(left, kLookMs)));
      takeStorageEnds();  // the journal's and the result files' work ends here too
    }
  }
  DropUserInput noInput(app);
  QTimer look;  // wakes the loop to ask done() again
  look.start(kLookMs);
  for (;;) {
    if (done()) return true;
    if (clock.elapsed() >= timeoutMs) return false;
    // A handler served here that lets an exception out is reported and the
    // wait goes on: what it waits for (the rig's rest commands) still comes.
    runGuarded("a handler served in a wait", [] { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); });
  }
}

}  // namespace plat
