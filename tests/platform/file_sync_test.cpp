// File work off the window's thread: a storage worker runs its jobs in
// order on a thread of its own and their ends come back on the window's
// thread from its event loop; each sync target syncs what it names; the
// tests' slow and failing storage (an injected delay, a single queue of
// syncs, failing syncs); and a job that never ends keeping neither the
// window nor the program's end waiting.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "fakes/loopback_server.h"
#include "platform/file_sync.h"
#include "platform/storage_worker.h"
#include "support/storage_off_thread.h"
#include "support/temp_dir.h"

namespace {

using plat::SyncTarget;

class FileSync : public ::testing::Test {
 protected:
  void TearDown() override {
    plat::setSyncDelay(0);
    plat::setSyncsFail(false);
    plat::setSyncsOneAtATime(false);
  }
  // A file of the folder with a line in it, open for writing.
  int written(const QString& name) {
    const int fd = ::open(QFile::encodeName(dir.file(name)).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "line\r\n", 6), 6);
    fds.push_back(fd);
    return fd;
  }
  ~FileSync() override {
    for (int fd : fds) ::close(fd);
  }
  static plat::StorageWorker& worker() {
    static plat::StorageWorker* const w = new plat::StorageWorker("test-worker");
    return *w;
  }
  StorageOffThread offThread;
  ScopedWorkDir dir;
  std::vector<int> fds;
};

// Each kind of target syncs what it names, or fails when there is nothing
// to sync; the jobs run in order off the window's thread, and their ends
// come back in order on it, from its event loop.
TEST_F(FileSync, JobsRunInOrderOffTheWindowsThreadAndEndOnIt) {
  const int open = written(QStringLiteral("open.txt"));
  ::close(written(QStringLiteral("closed.txt")));
  fds.pop_back();
  struct Case {
    const char* name;
    std::function<SyncTarget()> make;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"an open file", [&] { return SyncTarget::ofDescriptor(open); }, true},
      {"a closed file", [&] { return SyncTarget::ofFile(dir.file(QStringLiteral("closed.txt"))); }, true},
      {"a folder", [&] { return SyncTarget::ofFolderOf(dir.file(QStringLiteral("open.txt"))); }, true},
      {"a missing file", [&] { return SyncTarget::ofFile(dir.file(QStringLiteral("missing.txt"))); }, false},
      {"no descriptor", [] { return SyncTarget::ofDescriptor(-1); }, false},
      {"a missing folder", [&] { return SyncTarget::ofFolderOf(dir.file(QStringLiteral("gone/file.txt"))); }, false},
  };
  const uint64_t before = plat::syncsRun();
  auto results = std::make_shared<std::vector<int>>(cases.size(), -1);
  auto ends = std::make_shared<std::vector<size_t>>();
  auto offThreadSeen = std::make_shared<std::atomic<int>>(0);
  const auto window = QThread::currentThread();
  for (size_t k = 0; k < cases.size(); ++k) {
    auto target = std::make_shared<SyncTarget>(cases[k].make());
    worker().post(
        [target, results, k, offThreadSeen, window] {
          if (QThread::currentThread() != window) ++*offThreadSeen;
          (*results)[k] = target->sync() ? 1 : 0;
        },
        [ends, k, window] {
          EXPECT_EQ(QThread::currentThread(), window);
          ends->push_back(k);
        });
  }
  EXPECT_LT(ends->size(), cases.size()) << "every end came before the event loop ran";
  ASSERT_TRUE(fakes::waitUntil([&] { return ends->size() == cases.size(); }));
  for (size_t k = 0; k < cases.size(); ++k) {
    EXPECT_EQ((*results)[k], cases[k].ok ? 1 : 0) << cases[k].name;
    EXPECT_EQ((*ends)[k], k) << "ends out of order";
  }
  EXPECT_EQ(offThreadSeen->load(), static_cast<int>(cases.size()));
  EXPECT_EQ(plat::syncsRun() - before, cases.size());
  EXPECT_EQ(worker().underWay(), 0);
}

// The descriptor a target took is its own: the caller's may close at once.
TEST_F(FileSync, ATargetKeepsItsOwnDescriptor) {
  const int fd = written(QStringLiteral("file.txt"));
  auto target = std::make_shared<SyncTarget>(SyncTarget::ofDescriptor(fd));
  ::close(fd);
  fds.clear();
  EXPECT_TRUE(target->sync());
}

// A stick's single queue: syncs from two threads wait for each other, each
// taking the delay, in the order they came; a failing disk fails every sync.
TEST_F(FileSync, TheTestsSlowAndFailingStorage) {
  plat::setSyncDelay(200);
  plat::setSyncsOneAtATime(true);
  auto a = std::make_shared<SyncTarget>(SyncTarget::ofDescriptor(written(QStringLiteral("a.txt"))));
  auto b = std::make_shared<SyncTarget>(SyncTarget::ofDescriptor(written(QStringLiteral("b.txt"))));
  QElapsedTimer clock;
  clock.start();
  std::thread other([b] { EXPECT_TRUE(b->sync()); });
  EXPECT_TRUE(a->sync());
  other.join();
  EXPECT_GE(clock.elapsed(), 2 * 200) << "the two syncs ran side by side";

  // The queue takes its syncs in the order they came: a thread that syncs
  // file after file does not go ahead of one that waits (the main thread's
  // sync, asked for during the other's first, goes second at the latest).
  plat::setSyncDelay(300);
  std::mutex order;
  std::vector<char> ends;
  std::thread files([&] {
    for (int k = 0; k < 4; ++k) {
      EXPECT_TRUE(a->sync());
      const std::lock_guard<std::mutex> lock(order);
      ends.push_back('f');
    }
  });
  EXPECT_TRUE(b->sync());
  {
    const std::lock_guard<std::mutex> lock(order);
    ends.push_back('w');
  }
  files.join();
  EXPECT_LE(std::find(ends.begin(), ends.end(), 'w') - ends.begin(), 1)
      << "the waiting sync was passed over: " << std::string(ends.begin(), ends.end());

  plat::setSyncDelay(0);
  plat::setSyncsFail(true);
  EXPECT_FALSE(a->sync());
  EXPECT_FALSE(SyncTarget::ofFolderOf(dir.file(QStringLiteral("a.txt"))).sync());
}

TEST_F(FileSync, InLineAJobAndItsEndRunBeforeTheCallReturns) {
  plat::setStorageInline(true);
  int steps = 0;
  worker().post([&steps] { steps = steps * 10 + 1; }, [&steps] { steps = steps * 10 + 2; });
  EXPECT_EQ(steps, 12);
  EXPECT_EQ(worker().underWay(), 0);
}

// A job that never ends (a share gone) does not keep the program from
// ending: its thread is not waited for at the exit.
TEST_F(FileSync, AStuckJobDoesNotHoldTheExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        plat::setStorageInline(false);
        plat::StorageWorker* stuck = new plat::StorageWorker("test-stuck");
        stuck->post([] { std::this_thread::sleep_for(std::chrono::hours(1)); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A worker that reads for a page runs below the window's thread; the
// writers keep the priority of the thread that made them.
TEST_F(FileSync, AReadingWorkerYieldsToTheWindowAndAWriterDoesNot) {
  static plat::StorageWorker* const reader = new plat::StorageWorker("test-reader", true);
  const int mine = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  std::atomic<int> readerNice{-100}, writerNice{-100};
  reader->post([&] { readerNice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); });
  worker().post([&] { writerNice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); });
  ASSERT_TRUE(fakes::waitUntil([&] { return readerNice != -100 && writerNice != -100; }));
  EXPECT_GE(readerNice, 5);
  EXPECT_EQ(writerNice, mine);
}

}  // namespace
