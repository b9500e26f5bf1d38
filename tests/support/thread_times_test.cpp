// The window thread's beat tells a thread held by the program from one the
// machine did not give the processor: a thread that sleeps outside its event
// loop between two ticks is held that long; one that waits for a processor
// taken by a busy thread (here: the test's thread made the least of the two,
// pinned with it to one processor) is not, however late its ticks come.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "support/thread_times.h"

namespace {

TEST(WindowBeat, ASleepOutsideTheEventLoopIsHeld) {
  WindowBeat beat;
  QTimer::singleShot(50, [] { std::this_thread::sleep_for(std::chrono::milliseconds(400)); });
  QTest::qWait(600);
  EXPECT_GE(beat.longestHeldMs(), 350);
  EXPECT_GE(beat.longestGapMs(), 400);
}

TEST(WindowBeat, AWaitForTheProcessorIsNotHeld) {
  if (ThreadTimes::now().cpuNs == 0) GTEST_SKIP() << "the system does not account the threads' times (/proc/thread-self/schedstat)";
  // This thread and a busy one on one processor, this one in the idle
  // class: it runs only when they let it.
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu() < 0 ? 0 : sched_getcpu(), &one);
  cpu_set_t before;
  ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof before, &before), 0);
  ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof one, &one), 0);
  std::atomic<bool> busy{true};
  std::thread busyThread([&] {
    (void)pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    while (busy.load(std::memory_order_relaxed)) {
    }
  });
  sched_param idle{};
  const bool idleClass = pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle) == 0;
  qint64 gap = 0, held = 0;
  {
    WindowBeat beat;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    gap = beat.longestGapMs();
    held = beat.longestHeldMs();
  }
  sched_param normal{};
  (void)pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
  busy = false;
  busyThread.join();
  (void)pthread_setaffinity_np(pthread_self(), sizeof before, &before);
  if (!idleClass) GTEST_SKIP() << "the thread could not be put in the idle class";
  RecordProperty("longest_gap_ms", static_cast<int>(gap));
  RecordProperty("longest_held_ms", static_cast<int>(held));
  EXPECT_GE(gap, 100) << "the busy threads never held the test's thread back: the test shows nothing";
  EXPECT_LT(held, 50) << "a tick " << gap << " ms late counted as held";
}

}  // namespace
