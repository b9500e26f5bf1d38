#include "platform/serve_events.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include "platform/dialogs.h"

namespace plat {

namespace {

// Drops every event of a person's input, whatever it is aimed at, while it
// lives.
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
  DropUserInput noInput(app);
  QTimer look;  // wakes the loop to ask done() again
  look.start(10);
  QElapsedTimer clock;
  clock.start();
  for (;;) {
    if (done()) return true;
    if (clock.elapsed() >= timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
}

}  // namespace plat
