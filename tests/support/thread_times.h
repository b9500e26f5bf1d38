#pragma once
// What a thread did with its time, from the system's own accounting of it
// (/proc/thread-self/schedstat): the processor time it used and the time it
// waited, runnable, for a processor. The rest of a stretch it slept: in its
// event loop, or on something the program waits for (storage that does not
// answer, a lock, a thread's end). A test tells the window's thread held by
// the program (working, or sleeping outside its event loop) from a thread a
// loaded machine did not give the processor by what the thread did, not by
// the wall clock.
#include <QElapsedTimer>
#include <QTimer>
#include <cstdint>
#include <sys/types.h>

struct ThreadTimes {
  int64_t cpuNs = 0;
  int64_t queuedNs = 0;  // runnable, waiting for a processor
  // The calling thread's so far (both 0 where the system does not say).
  static ThreadTimes now();
  // Thread `tid` of this process's so far.
  static ThreadTimes of(pid_t tid);
};

// How long a stretch of `wallMs` held its thread, whose times were `from`
// at its beginning and `to` at its end: the stretch less the time the
// thread waited for a processor in it.
qint64 heldMs(const ThreadTimes& from, const ThreadTimes& to, qint64 wallMs);

// The calling thread held by what it does from now on (a call that must
// return at once, or a wait bounded by its own clock).
class HeldSince {
 public:
  HeldSince() : from_(ThreadTimes::now()) { clock_.start(); }
  qint64 ms() const { return heldMs(from_, ThreadTimes::now(), clock_.elapsed()); }

 private:
  ThreadTimes from_;
  QElapsedTimer clock_;
};

// A timer of the calling thread's (its window thread's) own, every
// `intervalMs`, while this lives: between two of its ticks, the longest
// time the thread was held, that is the time between them less what the
// thread waited for a processor and less the interval itself, and the
// longest time between them by the wall clock.
class WindowBeat {
 public:
  explicit WindowBeat(int intervalMs = 10);
  WindowBeat(const WindowBeat&) = delete;
  WindowBeat& operator=(const WindowBeat&) = delete;

  // Up to now: the time since the last tick counts too.
  qint64 longestHeldMs() const;
  qint64 longestGapMs() const;
  // A tick now, as if the timer had ticked: a test's own wait on the thread
  // (a sleep standing for a moment) is not counted as the program's.
  void restart();

 private:
  void tick();
  qint64 heldSinceMs() const;

  int intervalMs_;
  QTimer timer_;
  QElapsedTimer since_;
  ThreadTimes at_;
  qint64 longestHeld_ = 0;
  qint64 longestGap_ = 0;
};
