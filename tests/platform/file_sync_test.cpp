// Files made durable together off the window's thread: each sync in a thread
// of its own, the results back on the window's thread from its event loop,
// a set of slow syncs costing about one sync's wait, and a sync that never
// ends keeping neither the window nor the program's end waiting.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "fakes/loopback_server.h"
#include "platform/file_sync.h"
#include "support/temp_dir.h"

namespace {

using plat::SyncResults;
using plat::SyncTarget;

// What a set's end handed back, shared with the handler that may outlive a
// failed test.
struct Ended {
  bool done = false;
  SyncResults results;
  bool onWindowThread = false;
};

std::function<void(const SyncResults&)> record(const std::shared_ptr<Ended>& ended) {
  return [ended](const SyncResults& r) {
    ended->done = true;
    ended->results = r;
    ended->onWindowThread = QThread::currentThread() == QCoreApplication::instance()->thread();
  };
}

class FileSync : public ::testing::Test {
 protected:
  void TearDown() override {
    plat::setSyncDelay(0);
    plat::setSyncsFail(false);
    plat::setSyncsInline(false);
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
  ScopedWorkDir dir;
  std::vector<int> fds;
};

TEST_F(FileSync, EachTargetGoesItsWayAndTheEndComesFromTheEventLoop) {
  const int open = written(QStringLiteral("open.txt"));
  ::close(written(QStringLiteral("closed.txt")));
  fds.pop_back();
  std::vector<SyncTarget> targets;
  targets.push_back(SyncTarget::ofDescriptor(open));
  targets.push_back(SyncTarget::ofFile(dir.file(QStringLiteral("closed.txt"))));
  targets.push_back(SyncTarget::ofFolderOf(dir.file(QStringLiteral("open.txt"))));
  targets.push_back(SyncTarget::ofFile(dir.file(QStringLiteral("missing.txt"))));
  targets.push_back(SyncTarget::ofDescriptor(-1));
  targets.push_back(SyncTarget::ofFolderOf(dir.file(QStringLiteral("gone/file.txt"))));
  const uint64_t before = plat::syncsRun();
  auto ended = std::make_shared<Ended>();
  plat::syncTogether(std::move(targets), record(ended));
  EXPECT_FALSE(ended->done) << "the end came before the event loop ran";
  ASSERT_TRUE(fakes::waitUntil([&] { return ended->done; }));
  EXPECT_TRUE(ended->onWindowThread);
  EXPECT_EQ(ended->results, (SyncResults{true, true, true, false, false, false}));
  EXPECT_EQ(plat::syncsRun() - before, 6u);
}

// The descriptor a target took is its own: the caller's may close at once.
TEST_F(FileSync, ATargetKeepsItsOwnDescriptor) {
  const int fd = written(QStringLiteral("file.txt"));
  std::vector<SyncTarget> targets;
  targets.push_back(SyncTarget::ofDescriptor(fd));
  ::close(fd);
  fds.clear();
  plat::setSyncDelay(50);
  auto ended = std::make_shared<Ended>();
  plat::syncTogether(std::move(targets), record(ended));
  ASSERT_TRUE(fakes::waitUntil([&] { return ended->done; }));
  EXPECT_EQ(ended->results, SyncResults{true});
}

// Twelve syncs that each take 400 ms end together in about one's time, not
// in twelve's (4.8 s); the window's thread is free meanwhile.
TEST_F(FileSync, TwelveSlowSyncsCostAboutOne) {
  std::vector<SyncTarget> targets;
  for (int k = 0; k < 12; ++k) targets.push_back(SyncTarget::ofDescriptor(written(QStringLiteral("f%1.txt").arg(k))));
  plat::setSyncDelay(400);
  auto ended = std::make_shared<Ended>();
  QElapsedTimer clock;
  clock.start();
  plat::syncTogether(std::move(targets), record(ended));
  EXPECT_LT(clock.elapsed(), fakes::kServedMs) << "the window's thread waited for the syncs";
  ASSERT_TRUE(fakes::waitUntil([&] { return ended->done; }));
  EXPECT_LT(clock.elapsed(), 6 * 400) << "the syncs ran one after another";
  EXPECT_EQ(ended->results, SyncResults(12, true));
}

TEST_F(FileSync, InLineTheEndComesBeforeTheCallReturns) {
  plat::setSyncsInline(true);
  std::vector<SyncTarget> targets;
  targets.push_back(SyncTarget::ofDescriptor(written(QStringLiteral("file.txt"))));
  targets.push_back(SyncTarget::ofDescriptor(-1));
  auto ended = std::make_shared<Ended>();
  plat::syncTogether(std::move(targets), record(ended));
  EXPECT_TRUE(ended->done);
  EXPECT_EQ(ended->results, (SyncResults{true, false}));
}

TEST_F(FileSync, AFailingDiskFailsEverySync) {
  plat::setSyncsFail(true);
  std::vector<SyncTarget> targets;
  targets.push_back(SyncTarget::ofDescriptor(written(QStringLiteral("file.txt"))));
  targets.push_back(SyncTarget::ofFolderOf(dir.file(QStringLiteral("file.txt"))));
  auto ended = std::make_shared<Ended>();
  plat::syncTogether(std::move(targets), record(ended));
  ASSERT_TRUE(fakes::waitUntil([&] { return ended->done; }));
  EXPECT_EQ(ended->results, (SyncResults{false, false}));
}

// A sync that never ends (a share gone) does not keep the program from
// ending: its thread is not waited for at the exit.
TEST_F(FileSync, AStuckSyncDoesNotHoldTheExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const QString path = dir.file(QStringLiteral("file.txt"));
  EXPECT_EXIT(
      {
        plat::setSyncDelay(3600 * 1000);
        std::vector<SyncTarget> targets;
        targets.push_back(SyncTarget::ofFile(path));
        plat::syncTogether(std::move(targets), [](const SyncResults&) {});
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
