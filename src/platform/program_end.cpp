// What is here: ProgramEndWatch: the ends of the program asked from outside
// its window, each a call on the GUI thread, from the moment the watch is
// made (the program makes it right after the application, before its first
// box). SIGTERM, SIGINT and SIGHUP through a pipe that the signal handler
// writes their number into (nothing else runs in the handler) and a notifier
// of it in the event loop; the watch unblocks the three on the GUI thread (a
// program inherits the signals its starter's thread had blocked, and one left
// blocked would never come), and their default action and the thread's mask
// are back once the watch is gone. The display's loss: Qt's X11 plugin warns
// and calls exit(1) from inside the event loop, so the watch takes that
// warning (its message handler, on the GUI thread, while the X connection
// shows its error), marks the event loop gone, runs the end with the plain
// messages queued and exits with status 0.
#include "platform/program_end.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QThread>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>

#include "platform/dialogs.h"
#include "platform/guard.h"

namespace plat {

namespace {

constexpr std::array<int, 3> kEndSignals = {SIGTERM, SIGINT, SIGHUP};

// The pipe's write end, for the signal handler.
volatile sig_atomic_t gSignalPipe = -1;
bool gEventLoopGone = false;

struct Watch {
  std::function<void()> onEnd;
  int pipe[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier;
  std::array<struct sigaction, kEndSignals.size()> before{};
  sigset_t maskBefore{};  // the GUI thread's
  QtMessageHandler previousHandler = nullptr;
  xcb_connection_t* display = nullptr;
};
Watch* gWatch = nullptr;

extern "C" void onEndSignal(int sig) {
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(sig);
  (void)!::write(gSignalPipe, &number, 1);  // a full pipe already holds an end
  errno = saved;
}

// The notifier: every signal that came since, one end for them all. The
// messages the end raises are queued as in a socket's handler: nobody may
// be at the screen to answer a box.
void takeSignals() {
  if (!gWatch) return;
  unsigned char numbers[64];
  bool any = false;
  while (::read(gWatch->pipe[0], numbers, sizeof numbers) > 0) any = true;
  if (any) runEventHandler("end signal", gWatch->onEnd);
}

// Qt's X11 plugin warns, then calls exit(1), when the connection to the X
// server broke; every message passes here first.
void watchMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  const Watch* w = gWatch;
  if (w && w->previousHandler) w->previousHandler(type, context, text);
  if (!w || !w->display || gEventLoopGone || !xcb_connection_has_error(w->display)) return;
  const QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) return;  // the end runs on the GUI thread only
  gEventLoopGone = true;
  {
    const MessageDeferral noBox;
    runGuarded("display lost", w->onEnd);
  }
  std::exit(0);
}

}  // namespace

ProgramEndWatch::ProgramEndWatch(std::function<void()> onEnd) {
  auto w = std::make_unique<Watch>();
  w->onEnd = std::move(onEnd);
  if (::pipe2(w->pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
    w->notifier = std::make_unique<QSocketNotifier>(w->pipe[0], QSocketNotifier::Read);
    QObject::connect(w->notifier.get(), &QSocketNotifier::activated, [] { takeSignals(); });
    gSignalPipe = w->pipe[1];
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t k = 0; k < kEndSignals.size(); ++k) sigaction(kEndSignals[k], &action, &w->before[k]);
    // A program inherits the signals blocked on the thread that started it:
    // an end signal left blocked would stay pending for ever, and the
    // program run on. The GUI thread takes them from now on.
    sigset_t ends;
    sigemptyset(&ends);
    for (const int sig : kEndSignals) sigaddset(&ends, sig);
    pthread_sigmask(SIG_UNBLOCK, &ends, &w->maskBefore);
  }
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    if (auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>()) w->display = x11->connection();
  gWatch = w.release();
  gWatch->previousHandler = qInstallMessageHandler(watchMessages);
}

ProgramEndWatch::~ProgramEndWatch() {
  Watch* w = gWatch;
  qInstallMessageHandler(w->previousHandler);
  if (w->notifier) {
    pthread_sigmask(SIG_SETMASK, &w->maskBefore, nullptr);
    for (std::size_t k = 0; k < kEndSignals.size(); ++k) sigaction(kEndSignals[k], &w->before[k], nullptr);
    gSignalPipe = -1;
    w->notifier.reset();
    ::close(w->pipe[0]);
    ::close(w->pipe[1]);
  }
  gWatch = nullptr;
  delete w;
}

bool eventLoopGone() { return gEventLoopGone; }

void setEventLoopGone(bool gone) { gEventLoopGone = gone; }

}  // namespace plat
