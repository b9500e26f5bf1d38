#pragma once
// What the window benchmarks measure the window and a device with: an
// analyzer played by a thread of its own (its own clock, its own pace: a
// status frame every 100 ms, each after the answer to the one before, a
// record block twice and then every 500 ms until it is acknowledged), so a
// window held up shows in its answers however long the hold lasts; and the
// longest the window's thread kept a 10 ms timer waiting past its time.
// A benchmark that includes this includes "fakes/fake_analyzer.h" itself
// (the build links the fakes by what a benchmark's own file includes).
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/device_models.h"
#include "fakes/fake_analyzer.h"
#include "form/main_form.h"
#include "support/loopback_listener.h"
#include "widget_bench_main.h"

namespace playedwindow {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// The analyzer (QVMB12, every channel running) on a thread of its own: a
// blocking loopback socket, frames encoded by the fakes' own encoders. A
// link the program closes (it ended) is waited for again.
class DeviceThread {
 public:
  explicit DeviceThread(const char* address) {
    listen_ = testsupport::listenOnLoopback(address, 5003);
    listening_ = listen_ >= 0;
    if (listening_) thread_ = std::thread([this] { run(); });
  }
  ~DeviceThread() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listen_ >= 0) ::close(listen_);
  }
  bool listening() const { return listening_; }
  bool linked() const { return linked_; }
  // A block of these records, sent after the frame under way: twice, then
  // every 500 ms until an answer acknowledges it.
  uint16_t sendBlock(const std::vector<fakes::RecB>& recs) {
    std::lock_guard lock(mutex_);
    const uint16_t number = ++blockNumber_;
    blocks_.push_back({number, recs});
    return number;
  }
  uint16_t acknowledged() const { return acknowledged_; }
  struct Figures {
    int answers = 0;
    int past200 = 0;
    double maxMs = 0;
  };
  // The answers since the last call.
  Figures take() {
    std::lock_guard lock(mutex_);
    Figures f = figures_;
    // A frame still waiting counts as far as it went.
    if (sentAt_) f.maxMs = std::max(f.maxMs, msSince(*sentAt_));
    figures_ = {};
    return f;
  }

 private:
  struct Block {
    uint16_t number;
    std::vector<fakes::RecB> recs;
  };
  void run() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      const int on = 1;
      ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      linked_ = true;
      serve(client);
      linked_ = false;
      ::close(client);
      std::lock_guard lock(mutex_);
      sentAt_.reset();
    }
  }
  // Frames to the client until its link is gone.
  void serve(int client) {
    Clock::time_point nextStatus = Clock::now();
    Clock::time_point nextResend = Clock::now();
    int copy = 0;
    while (!stop_) {
      QByteArray frame;
      {
        std::lock_guard lock(mutex_);
        while (!blocks_.empty() && blocks_.front().number <= acknowledged_) {
          blocks_.pop_front();
          copy = 0;
        }
        if (!blocks_.empty() && (copy < 2 || Clock::now() >= nextResend)) {
          ++copy;
          frame = fakes::recordBlockB(kQVMB12, static_cast<uint8_t>(1 + (copy - 1) % 255), blocks_.front().number,
                                      blocks_.front().recs);
          nextResend = Clock::now() + std::chrono::milliseconds(500);
        }
      }
      if (frame.isEmpty()) {
        if (Clock::now() < nextStatus) {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          continue;
        }
        nextStatus = Clock::now() + std::chrono::milliseconds(100);
        fakes::StatusB s;
        s.model = kQVMB12;
        s.clock = ++clock_;
        s.chState.fill(13);  // running
        frame = s.encode();
      }
      if (!exchange(client, frame)) return;
    }
  }
  // Sends a frame and reads its answer; false when the link is gone.
  bool exchange(int client, const QByteArray& frame) {
    constexpr int kAnswerBytes = 512;
    const Clock::time_point sent = Clock::now();
    {
      std::lock_guard lock(mutex_);
      sentAt_ = sent;
    }
    if (::send(client, frame.constData(), static_cast<size_t>(frame.size()), MSG_NOSIGNAL) != frame.size())
      return false;
    char answer[kAnswerBytes];
    int got = 0;
    while (got < kAnswerBytes) {
      pollfd p{client, POLLIN, 0};
      if (stop_) return false;
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::recv(client, answer + got, static_cast<size_t>(kAnswerBytes - got), 0);
      if (n <= 0) return false;
      got += static_cast<int>(n);
    }
    const double ms = msSince(sent);
    std::lock_guard lock(mutex_);
    sentAt_.reset();
    ++figures_.answers;
    if (ms > 200) ++figures_.past200;
    figures_.maxMs = std::max(figures_.maxMs, ms);
    acknowledged_ = static_cast<uint16_t>(static_cast<uint8_t>(answer[10]) << 8 | static_cast<uint8_t>(answer[11]));
    return true;
  }

  int listen_ = -1;
  bool listening_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> linked_{false};
  std::atomic<uint16_t> acknowledged_{0};
  std::mutex mutex_;
  std::deque<Block> blocks_;
  uint16_t blockNumber_ = 0;
  uint64_t clock_ = 1000;
  Figures figures_;
  std::optional<Clock::time_point> sentAt_;
  std::thread thread_;
};

// A record of each of the twelve channels of the month's discharge (mode
// 13, at 1.5 A): cycle, step as the device counts it (from 0), time in
// 0.01 s and voltage in µV (each channel's a µV above the one before).
inline std::vector<fakes::RecB> twelveRecords(uint32_t cycle, uint8_t step, uint32_t time, int32_t u) {
  std::vector<fakes::RecB> recs;
  for (uint8_t ch = 0; ch < 12; ++ch) {
    fakes::RecB r;
    r.ch = ch;
    r.cycle = cycle;
    r.step = step;
    r.mode = 13;
    r.time = time;
    r.u = u + ch;
    r.i = -1500000;
    r.t = 2500;
    r.esr = 12;
    recs.push_back(r);
  }
  return recs;
}

// The longest a 10 ms timer of the window's thread was kept waiting past
// its time since the last take().
class WindowWait {
 public:
  WindowWait() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const Clock::time_point now = Clock::now();
      maxMs_ = std::max(maxMs_, std::chrono::duration<double, std::milli>(now - last_).count() - 10.0);
      last_ = now;
    });
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.start(10);
    last_ = Clock::now();
  }
  double take() {
    const double m = std::max(maxMs_, msSince(last_) - 10.0);
    maxMs_ = 0;
    return m;
  }

 private:
  QTimer timer_;
  Clock::time_point last_;
  double maxMs_ = 0;
};

// Serves the event loop until done() holds; false when `boundMs` passed first.
inline bool serveUntil(const std::function<bool()>& done, int boundMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > boundMs) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  }
  return true;
}
inline void serveFor(int ms) {
  serveUntil([] { return false; }, ms);
}

// What a window benchmark keeps from its set-up through its runs: its
// folder, the window, the device and the window's wait.
struct Played {
  std::unique_ptr<QTemporaryDir> work;
  std::unique_ptr<TMF> form;
  std::unique_ptr<DeviceThread> device;
  std::unique_ptr<WindowWait> windowWait;
  bool ready = false;
};

// The benchmarks' main: `setUp` before the runs (false, and `failure` is
// said, when it could not be done), and everything gone after them, the
// device first and the window's close before its folder goes.
inline int runPlayedWindow(int argc, char** argv, Played& played, const std::function<bool()>& setUp,
                           const char* failure) {
  return runWidgetBenchmarks(
      argc, argv,
      [&] {
        played.ready = setUp();
        if (!played.ready) std::fprintf(stderr, "%s\n", failure);
      },
      [&] {
        played.device.reset();
        played.windowWait.reset();
        if (played.form) played.form->close();
        played.form.reset();
        played.work.reset();
      });
}

}  // namespace playedwindow
