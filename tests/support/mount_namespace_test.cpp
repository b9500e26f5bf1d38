// The file systems the fixtures mount are seen by every thread of the test
// program, also by one started before the fixture was made (a pool of the
// program's that an earlier test started): a file it writes there lands on
// the fixture's file system, not in the bare mount point beneath it. Without
// root's rights to mount the cases skip.
#include <gtest/gtest.h>

#include <QFile>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "support/fixture_files.h"
#include "support/held_filesystem.h"
#include "support/small_filesystem.h"
#include "support/synced_only_disk.h"

namespace {

// A thread started when the object is made, which writes a file when asked.
class EarlierThread {
 public:
  EarlierThread() : thread_([this] { serve(); }) {}
  ~EarlierThread() {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // Writes bytes to path on the thread: empty when written whole, else why not.
  QString write(const QString& path, const QByteArray& bytes) {
    std::unique_lock lock(mutex_);
    task_ = [path, bytes] { return writeWhole(path, bytes); };
    changed_.notify_all();
    changed_.wait(lock, [this] { return !task_; });
    return result_;
  }

 private:
  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return ending_ || task_; });
      if (!task_) return;
      result_ = task_();
      task_ = nullptr;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<QString()> task_;
  QString result_;
  bool ending_ = false;
  std::thread thread_;
};

// The file's bytes, as text a failed comparison shows.
std::string readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "(cannot be read: " + f.errorString().toStdString() + ")";
}

// The earlier thread writes into the fixture's folder, and the test's
// thread finds the file there.
void expectSeenByEarlierThread(EarlierThread& earlier, const QString& file) {
  ASSERT_EQ(earlier.write(file, "from a thread started earlier"), QString());
  EXPECT_EQ(readAll(file), "from a thread started earlier");
}

TEST(MountNamespace, AThreadStartedBeforeASmallFilesystemSeesIt) {
  EarlierThread earlier;
  SmallFilesystem fs(64 * 1024);
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  expectSeenByEarlierThread(earlier, fs.file(QStringLiteral("file.txt")));
}

TEST(MountNamespace, AThreadStartedBeforeASyncedOnlyDiskSeesIt) {
  EarlierThread earlier;
  SyncedOnlyDisk disk;
  if (!disk.available()) GTEST_SKIP() << disk.whyNot().toStdString();
  expectSeenByEarlierThread(earlier, disk.file(QStringLiteral("file.txt")));
}

TEST(MountNamespace, AThreadStartedBeforeAHeldFilesystemSeesIt) {
  EarlierThread earlier;
  HeldFilesystem fs;
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  expectSeenByEarlierThread(earlier, fs.file(QStringLiteral("file.txt")));
  EXPECT_EQ(readAll(fs.backingFile(QStringLiteral("file.txt"))), "from a thread started earlier");
}

}  // namespace
