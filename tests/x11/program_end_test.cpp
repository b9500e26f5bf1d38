// The ends of the program that only a real X server shows:
// - a close asked again (the title bar's button, the window manager's
//   close: both reach the program as WM_DELETE_WINDOW) while the window's
//   first close waits, serving the event loop: Qt takes the second as done
//   and would destroy the native window under the wait; it is refused, and
//   the window stays whole until the wait is over;
// - the X server gone under the program: Qt reports it and ends the process
//   from inside the event loop; the watch of the program's ends runs the end
//   inside that report, its wait serving the links without the loop, and the
//   program ends with status 0. That test runs in a child process of its own
//   (a death test, with an X server of its own that it ends). Its device
//   listens on 127.0.49.30, port 5003.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "fakes/loopback_server.h"
#include "platform/client_socket.h"
#include "platform/program_end.h"
#include "platform/serve_events.h"
#include "support/loopback_listener.h"
#include "window_manager.h"
#include "x11_server.h"

namespace {

// A window whose close waits, serving the event loop, as the program's
// main window waits for the rig's rest.
class WaitingWindow : public QWidget {
 public:
  int closes = 0;
  std::function<void()> duringWait;

 protected:
  void closeEvent(QCloseEvent* e) override {
    ++closes;
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(200, this, [this] {
      if (duringWait) duringWait();
    });
    plat::serveEventsUntil([&] { return clock.elapsed() >= 1500; }, 5000);
    e->accept();
  }
};

}  // namespace

TEST(X11ProgramEnd, ACloseAskedAgainWhileTheCloseWaitsIsRefused) {
  REQUIRE_X11();
  x11test::WindowManager wm;
  ASSERT_TRUE(wm.ok());
  WaitingWindow window;
  window.resize(320, 200);
  ASSERT_TRUE(x11test::shown(window));
  bool stayed = false;
  window.duringWait = [&] {
    wm.askToClose(window);
    fakes::waitUntil([] { return false; }, 300);  // time for Qt to take the message and act on it
    stayed = window.isVisible() && window.windowHandle() && window.windowHandle()->handle() &&
             window.windowHandle()->isExposed();
  };
  wm.askToClose(window);
  EXPECT_TRUE(fakes::waitUntil([&] { return window.closes > 0 && !window.isVisible(); }, 10000));
  EXPECT_TRUE(stayed) << "the window went while its close waited";
  EXPECT_EQ(window.closes, 1);
}

namespace {

// A device outside Qt, on a thread of its own: takes one client on
// address:5003, sends it a one-byte frame every 20 ms and counts the answers.
class ThreadPeer {
 public:
  explicit ThreadPeer(const char* address) {
    listen_ = testsupport::listenOnLoopback(address, 5003);
    if (listen_ < 0) std::_Exit(5);
    thread_ = std::thread([this] { run(); });
  }
  int answers() const { return answers_; }

 private:
  void run() {
    pollfd p{listen_, POLLIN, 0};
    while (::poll(&p, 1, 20) <= 0) {
    }
    const int c = ::accept(listen_, nullptr, nullptr);
    for (;;) {
      if (::send(c, "F", 1, MSG_NOSIGNAL) != 1) return;
      pollfd q{c, POLLIN, 0};
      if (::poll(&q, 1, 20) > 0) {
        char buf[256];
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) return;
        for (ssize_t k = 0; k < n; ++k) answers_ += buf[k] == 'A';
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  int listen_ = -1;
  std::atomic<int> answers_{0};
  std::thread thread_;
};

// The child's part: a link answering its device, the X server ended under
// it. Ends the process: 0 from the watch once its end has served the link
// without the loop, another status where anything else happens.
[[noreturn]] void endTheDisplayUnderALink() {
  ThreadPeer device("127.0.49.30");
  plat::ClientSocket link;
  link.setAddress(QStringLiteral("127.0.49.30"));
  link.onRead = [](plat::ClientSocket& s) {
    const char answer = 'A';
    s.sendBuf(&answer, 1);
  };
  link.open();
  if (!fakes::waitUntil([&] { return link.isConnected() && device.answers() > 0; })) std::_Exit(2);
  plat::ProgramEndWatch watch([&] {
    if (!plat::eventLoopGone()) std::_Exit(6);
    // Answers that only a wait serving the link without the loop gives.
    const int before = device.answers();
    if (!plat::serveEventsUntil([&] { return device.answers() >= before + 5; }, 20000)) std::_Exit(3);
  });
  QWidget window;
  if (!x11test::shown(window)) std::_Exit(7);
  x11test::stopServer();
  // Qt finds the connection broken at its next pass of the loop.
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  std::_Exit(4);
}

}  // namespace

TEST(X11ProgramEnd, TheDisplaysLossRunsTheEndWithTheLinksServedAndExitsWithStatus0) {
  REQUIRE_X11();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Under either event dispatcher Qt may use: with the one of plain Unix
  // (QT_NO_GLIB set), every pass of the loop after the loss ends the
  // program at once.
  for (const bool glib : {true, false}) {
    SCOPED_TRACE(glib ? "glib" : "unix");
    if (!glib) setenv("QT_NO_GLIB", "1", 1);
    EXPECT_EXIT(endTheDisplayUnderALink(), ::testing::ExitedWithCode(0), "X11 connection broke");
    unsetenv("QT_NO_GLIB");
  }
}
