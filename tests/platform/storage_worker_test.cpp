// The waits on the storage, by file: a worker's job waits from its post
// until it returns, named by the file it works on; the one that has waited
// longest is what the storage's notice names.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "fakes/loopback_server.h"
#include "platform/storage_worker.h"
#include "support/storage_off_thread.h"

namespace {

// A door a job waits at until the test opens it.
class Door {
 public:
  void pass() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

const QString kA = QStringLiteral("/waits/a.txt"), kB = QStringLiteral("/waits/b.txt"),
              kC = QStringLiteral("/waits/c.txt"), kOther = QStringLiteral("/waits/other.txt");

bool mine(const std::optional<plat::StorageWaitSeen>& seen) { return seen && seen->path.startsWith(QStringLiteral("/waits/")); }

// A job held on its storage is named, however long the jobs behind it wait;
// once it returns the next named job is, its wait counted from its own post
// (it waited behind the held one all along), under the file it works on
// now; work reported by its begin and end counts beside the workers' jobs.
TEST(StorageWaits, TheLongestWaitIsNamedByTheFileOfItsWork) {
  StorageOffThread offThread;
  static plat::StorageWorker* const worker = new plat::StorageWorker("test-waits");
  Door a, c;
  bool aDone = false, bDone = false, cDone = false;
  worker->post([&] { a.pass(); }, [&] { aDone = true; }, kA);
  worker->post({}, [&] { bDone = true; }, kB);
  worker->post(
      [&] {
        plat::storageJobOn(kC);
        c.pass();
      },
      [&] { cDone = true; });
  constexpr int kHeldMs = 300;
  std::this_thread::sleep_for(std::chrono::milliseconds(kHeldMs));
  const uint64_t other = plat::storageWaitBegun(kOther);

  std::optional<plat::StorageWaitSeen> seen = plat::longestStorageWait();
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->path, kA);
  EXPECT_GE(seen->waitedMs, kHeldMs);
  EXPECT_GE(plat::storageWaitOn(kB), kHeldMs) << "a job queued behind a held one waits too";
  EXPECT_EQ(plat::storageWaitOn(QStringLiteral("/waits/none.txt")), 0);
  EXPECT_TRUE(plat::storageWaitsUnderWay());

  // The held job returns; the one behind it that names its file once it runs
  // is named now, with its wait since its post.
  a.open();
  ASSERT_TRUE(fakes::waitUntil([&] {
    seen = plat::longestStorageWait();
    return aDone && bDone && seen && seen->path == kC;
  })) << (seen ? seen->path.toStdString() : "none");
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->path, kC);
  EXPECT_GE(seen->waitedMs, kHeldMs);
  EXPECT_EQ(plat::storageWaitOn(kB), 0);

  // The last job returns: the work reported beside them is named, then none.
  c.open();
  ASSERT_TRUE(fakes::waitUntil([&] { return cDone; }));
  seen = plat::longestStorageWait();
  ASSERT_TRUE(mine(seen));
  EXPECT_EQ(seen->path, kOther);
  plat::storageWaitEnded(other);
  EXPECT_FALSE(mine(plat::longestStorageWait()));
  EXPECT_EQ(plat::storageWaitOn(kOther), 0);
}

}  // namespace
