/*
 * Reads a thread's processor and queue times from procfs and takes the queueing off the wall time;
 * each timer tick keeps the worst stretch so far, and the getters add the one still running.
 */
#include "support/thread_times.h"

#include <algorithm>
#include <cstdio>

namespace {

ThreadTimes read(const char* path) {
  ThreadTimes t;
  if (std::FILE* f = std::fopen(path, "r")) {
    long long cpu = 0, queued = 0;
    // Both fields must parse, or the times stay 0.
    if (std::fscanf(f, "%lld %lld", &cpu, &queued) == 2) {
      t.cpuNs = cpu;
      t.queuedNs = queued;
    }
    std::fclose(f);
  }
  return t;
}

}  // namespace

ThreadTimes ThreadTimes::now() { return read("/proc/thread-self/schedstat"); }

ThreadTimes ThreadTimes::of(pid_t tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", static_cast<int>(tid));
  return read(path);
}

qint64 heldMs(const ThreadTimes& from, const ThreadTimes& to, qint64 wallMs) {
  // A wall time of 400 ms with 150000000 ns more queued gives 250.
  return std::max<qint64>(0, wallMs - (to.queuedNs - from.queuedNs) / 1000000);
}

WindowBeat::WindowBeat(int intervalMs) : intervalMs_(intervalMs) {
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
  restart();
  timer_.start(intervalMs_);
}

qint64 WindowBeat::heldSinceMs() const {
  // With a 10 ms interval, 410 ms without queueing counts as 400.
  return std::max<qint64>(0, heldMs(at_, ThreadTimes::now(), since_.elapsed()) - intervalMs_);
}

void WindowBeat::tick() {
  // Both maxima are taken before restart() overwrites the stretch's beginning.
  longestHeld_ = std::max(longestHeld_, heldSinceMs());
  longestGap_ = std::max(longestGap_, since_.elapsed());
  restart();
}

void WindowBeat::restart() {
  since_.start();
  at_ = ThreadTimes::now();
}

qint64 WindowBeat::longestHeldMs() const { return std::max(longestHeld_, heldSinceMs()); }

qint64 WindowBeat::longestGapMs() const { return std::max(longestGap_, since_.elapsed()); }
