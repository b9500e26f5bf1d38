// The file system that holds or slows every call: what is written through it
// lands in the backing folder, a held call waits until it is released while
// others are served, syncs take their delay side by side or one at a time
// and fail when asked (losing what they did not write, or every other one
// with the writes), other calls take theirs, and neither its end nor a
// caller killed while held leaves anything hanging. Without /dev/fuse or
// root's rights the cases skip.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <latch>
#include <memory>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/child_program.h"
#include "support/fixture_files.h"
#include "support/held_filesystem.h"
#include "support/unprivileged.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kServed = 10s;  // bounds a call that is to be served, never its speed

int openPath(const QString& path, int flags) { return ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, 0644); }

// 0, or the error of the call that just failed.
int errnoUnless(bool ok) { return ok ? 0 : errno; }

// The file's bytes, as text a failed comparison shows.
std::string readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "(cannot be read: " + f.errorString().toStdString() + ")";
}

bool mounted(const QString& path) {
  QFile mounts(QStringLiteral("/proc/self/mountinfo"));
  return mounts.open(QIODevice::ReadOnly) && mounts.readAll().contains(' ' + QFile::encodeName(path) + ' ');
}

// A call made on a thread of its own, which may be held in the file system:
// its result is 0 or the error. Its end releases every held call before it
// waits for the thread, so a failed test never hangs on it.
class BackgroundCall {
 public:
  BackgroundCall(HeldFilesystem& fs, std::function<int()> call)
      : fs_(fs), thread_([this, call = std::move(call)] {
          result_ = call();
          done_ = true;
        }) {}
  ~BackgroundCall() {
    fs_.release();
    thread_.join();
  }

  bool done() const { return done_; }
  bool waitDone(std::chrono::milliseconds wait) const {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!done_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    return done_;
  }
  int result() const { return result_; }

 private:
  HeldFilesystem& fs_;
  std::atomic<int> result_{-1};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// A descriptor closed when it goes.
struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

TEST(HeldFilesystem, PassesEveryCallThroughToTheBackingFolder) {
  HeldFilesystem fs;
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  const uint64_t syncsBefore = fs.syncsDone();

  // Made, written, synced and read through it: real files in the backing folder.
  ASSERT_TRUE(QDir().mkdir(fs.file(QStringLiteral("run"))));
  EXPECT_TRUE(QFileInfo(fs.backingFile(QStringLiteral("run"))).isDir());
  {
    const Fd file(openPath(fs.file(QStringLiteral("run/cell.txt")), O_WRONLY | O_CREAT | O_APPEND));
    ASSERT_GE(file.fd, 0) << std::strerror(errno);
    EXPECT_EQ(::write(file.fd, "line 1\r\n", 8), 8);
    EXPECT_EQ(::write(file.fd, "line 2\r\n", 8), 8);
    EXPECT_EQ(errnoUnless(::fdatasync(file.fd) == 0), 0);
    const Fd folder(openPath(fs.file(QStringLiteral("run")), O_RDONLY | O_DIRECTORY));
    ASSERT_GE(folder.fd, 0);
    EXPECT_EQ(errnoUnless(::fsync(folder.fd) == 0), 0);
  }
  EXPECT_EQ(readAll(fs.backingFile(QStringLiteral("run/cell.txt"))), "line 1\r\nline 2\r\n");
  EXPECT_EQ(readAll(fs.file(QStringLiteral("run/cell.txt"))), "line 1\r\nline 2\r\n");
  EXPECT_EQ(fs.syncsDone(), syncsBefore + 2);

  // Cut back, renamed, listed, removed.
  EXPECT_EQ(errnoUnless(::truncate(QFile::encodeName(fs.file(QStringLiteral("run/cell.txt"))).constData(), 8) == 0), 0);
  EXPECT_EQ(readAll(fs.backingFile(QStringLiteral("run/cell.txt"))), "line 1\r\n");
  EXPECT_TRUE(QFile::rename(fs.file(QStringLiteral("run/cell.txt")), fs.file(QStringLiteral("run/cell-1.txt"))));
  EXPECT_TRUE(QFileInfo::exists(fs.backingFile(QStringLiteral("run/cell-1.txt"))));
  EXPECT_FALSE(QFileInfo::exists(fs.backingFile(QStringLiteral("run/cell.txt"))));
  EXPECT_EQ(QDir(fs.file(QStringLiteral("run"))).entryList(QDir::Files), QStringList{QStringLiteral("cell-1.txt")});
  EXPECT_TRUE(QFile::remove(fs.file(QStringLiteral("run/cell-1.txt"))));
  EXPECT_FALSE(QFileInfo::exists(fs.backingFile(QStringLiteral("run/cell-1.txt"))));
  struct statvfs space{};
  EXPECT_EQ(errnoUnless(::statvfs(QFile::encodeName(fs.path()).constData(), &space) == 0), 0);

  // Nothing is kept on the way: a change of the backing file is seen at once.
  ASSERT_TRUE(writeFixture(fs.backingFile(QStringLiteral("outside.txt")), "one"));
  EXPECT_EQ(readAll(fs.file(QStringLiteral("outside.txt"))), "one");
  ASSERT_TRUE(writeFixture(fs.backingFile(QStringLiteral("outside.txt")), "three", FixtureWrite::Append));
  EXPECT_EQ(QFileInfo(fs.file(QStringLiteral("outside.txt"))).size(), 8);
  EXPECT_EQ(readAll(fs.file(QStringLiteral("outside.txt"))), "onethree");

  // A folder takes one exclusive lock at a time, as the program's lock of
  // its run folder needs.
  const Fd first(openPath(fs.path(), O_RDONLY | O_DIRECTORY));
  const Fd second(openPath(fs.path(), O_RDONLY | O_DIRECTORY));
  EXPECT_EQ(errnoUnless(::flock(first.fd, LOCK_EX | LOCK_NB) == 0), 0);
  EXPECT_EQ(errnoUnless(::flock(second.fd, LOCK_EX | LOCK_NB) == 0), EWOULDBLOCK);
}

// A user other than root may use it, with the rights the files' modes give
// (a test drops root's rights in a child to see a refusal), and what the
// user makes is the user's, as on a local disk.
TEST(HeldFilesystem, AnotherUserHasTheRightsTheModesGive) {
  HeldFilesystem fs;
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  // The way to it open to all (the temporary folders are the owner's alone).
  const auto all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                   QFileDevice::ExeOther;
  ASSERT_TRUE(QFile::setPermissions(QFileInfo(fs.path()).path(), all));
  ASSERT_TRUE(QFile::setPermissions(fs.backing(), all));
  ASSERT_TRUE(QDir().mkdir(fs.backingFile(QStringLiteral("open"))));
  ASSERT_TRUE(QFile::setPermissions(fs.backingFile(QStringLiteral("open")), all | QFileDevice::WriteOther));
  ASSERT_TRUE(writeFixture(fs.backingFile(QStringLiteral("open/read-only.txt")), "kept"));
  ASSERT_TRUE(QFile::setPermissions(fs.backingFile(QStringLiteral("open/read-only.txt")),
                                    QFileDevice::ReadOwner | QFileDevice::ReadOther));
  const QByteArray made = QFile::encodeName(fs.file(QStringLiteral("open/made.txt")));
  const QByteArray readOnly = QFile::encodeName(fs.file(QStringLiteral("open/read-only.txt")));
  const int status = runUnprivileged([&] {
    const int fd = ::open(made.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, "mine", 4) != 4 || ::close(fd) != 0) return 1;
    return ::open(readOnly.constData(), O_WRONLY | O_CLOEXEC) < 0 && errno == EACCES ? 0 : 2;
  });
  if (status == kStillPrivileged) GTEST_SKIP() << "cannot drop root's rights here";
  EXPECT_EQ(status, 0) << "1: the user could not make a file in a folder open to all; 2: the user could write a read-only file";
  EXPECT_EQ(readAll(fs.backingFile(QStringLiteral("open/made.txt"))), "mine");
  EXPECT_NE(QFileInfo(fs.backingFile(QStringLiteral("open/made.txt"))).ownerId(), 0u);
  EXPECT_EQ(readAll(fs.backingFile(QStringLiteral("open/read-only.txt"))), "kept");
}

TEST(HeldFilesystem, AHeldCallWaitsUntilReleasedWhileOthersAreServed) {
  HeldFilesystem fs;
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  ASSERT_TRUE(writeFixture(fs.backingFile(QStringLiteral("data.txt")), "data"));
  ASSERT_TRUE(writeFixture(fs.backingFile(QStringLiteral("old.txt")), "old"));
  const Fd file(openPath(fs.file(QStringLiteral("data.txt")), O_RDWR));
  const Fd folder(openPath(fs.path(), O_RDONLY | O_DIRECTORY));
  const Fd other(openPath(fs.file(QStringLiteral("other.txt")), O_WRONLY | O_CREAT));
  ASSERT_TRUE(file.fd >= 0 && folder.fd >= 0 && other.fd >= 0) << std::strerror(errno);
  const QByteArray newFile = QFile::encodeName(fs.file(QStringLiteral("new.txt")));
  const QByteArray dataFile = QFile::encodeName(fs.file(QStringLiteral("data.txt")));

  enum class Hold { Syncs, Calls };
  struct Case {
    const char* what;
    Hold hold;
    std::function<int()> call;
  };
  const Case cases[] = {
      {"a file's fdatasync while syncs are held", Hold::Syncs, [&] { return errnoUnless(::fdatasync(file.fd) == 0); }},
      {"a file's fsync while syncs are held", Hold::Syncs, [&] { return errnoUnless(::fsync(file.fd) == 0); }},
      {"a folder's fsync while syncs are held", Hold::Syncs, [&] { return errnoUnless(::fsync(folder.fd) == 0); }},
      {"a write while every call is held", Hold::Calls, [&] { return errnoUnless(::pwrite(file.fd, "DATA", 4, 0) == 4); }},
      {"a sync while every call is held", Hold::Calls, [&] { return errnoUnless(::fdatasync(file.fd) == 0); }},
      {"a file made while every call is held", Hold::Calls,
       [&] {
         const int fd = ::open(newFile.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
         return fd >= 0 ? ::close(fd) : errno;
       }},
      {"a look at a file while every call is held", Hold::Calls,
       [&] {
         struct stat st{};
         return errnoUnless(::stat(dataFile.constData(), &st) == 0);
       }},
      {"a rename while every call is held", Hold::Calls,
       [&] { return errnoUnless(QFile::rename(fs.file(QStringLiteral("old.txt")), fs.file(QStringLiteral("new-name.txt")))); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.hold == Hold::Syncs) fs.holdSyncs();
    else fs.holdCalls();
    BackgroundCall call(fs, c.call);
    ASSERT_TRUE(fs.waitForHeld(1, kServed));
    EXPECT_FALSE(call.done());
    if (c.hold == Hold::Syncs) {
      EXPECT_EQ(::pwrite(other.fd, "x", 1, 0), 1);
      EXPECT_TRUE(QFileInfo::exists(fs.file(QStringLiteral("data.txt"))));
    }
    fs.release();
    ASSERT_TRUE(call.waitDone(kServed));
    EXPECT_EQ(call.result(), 0) << std::strerror(call.result());
    EXPECT_EQ(fs.heldCalls(), 0);
  }
  EXPECT_EQ(readAll(fs.backingFile(QStringLiteral("data.txt"))), "DATA");
  EXPECT_TRUE(QFileInfo::exists(fs.backingFile(QStringLiteral("new.txt"))));
  EXPECT_TRUE(QFileInfo::exists(fs.backingFile(QStringLiteral("new-name.txt"))));
}

TEST(HeldFilesystem, EveryCallThatComesWhileHeldWaitsAndAllGoOnWhenReleased) {
  HeldFilesystem fs;
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  constexpr int kCalls = 3;
  std::vector<std::unique_ptr<Fd>> files;
  for (int i = 0; i < kCalls; ++i) {
    files.push_back(std::make_unique<Fd>(openPath(fs.file(QStringLiteral("f%1.txt").arg(i)), O_WRONLY | O_CREAT)));
    ASSERT_GE(files.back()->fd, 0);
  }
  fs.holdCalls();
  std::vector<std::unique_ptr<BackgroundCall>> calls;
  for (int i = 0; i < kCalls; ++i) {
    const int fd = files[i]->fd;
    calls.push_back(std::make_unique<BackgroundCall>(fs, [fd] { return errnoUnless(::write(fd, "line", 4) == 4); }));
    ASSERT_TRUE(fs.waitForHeld(i + 1, kServed));
  }
  for (const auto& call : calls) EXPECT_FALSE(call->done());
  fs.release();
  for (int i = 0; i < kCalls; ++i) {
    ASSERT_TRUE(calls[i]->waitDone(kServed));
    EXPECT_EQ(calls[i]->result(), 0);
    EXPECT_EQ(readAll(fs.backingFile(QStringLiteral("f%1.txt").arg(i))), "line");
  }
}

// A hold asked for right after a release takes only the calls that come
// after it: those the release let go are served, even those that still wait
// for their turn (syncs one at a time, the first released taking its
// delay while the second waits in the queue).
TEST(HeldFilesystem, WhatAReleaseLetGoAHoldRightAfterLeavesBe) {
  HeldFilesystem fs;
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  std::vector<std::unique_ptr<Fd>> files;
  for (int i = 0; i < 3; ++i) {
    files.push_back(std::make_unique<Fd>(openPath(fs.file(QStringLiteral("f%1.txt").arg(i)), O_WRONLY | O_CREAT)));
    ASSERT_GE(files.back()->fd, 0);
  }
  fs.setSyncsOneAtATime(true);
  fs.setSyncDelay(300);
  fs.holdSyncs();
  std::vector<std::unique_ptr<BackgroundCall>> released;
  for (int i = 0; i < 2; ++i) {
    const int fd = files[i]->fd;
    released.push_back(std::make_unique<BackgroundCall>(fs, [fd] { return errnoUnless(::fdatasync(fd) == 0); }));
    ASSERT_TRUE(fs.waitForHeld(i + 1, kServed));
  }
  fs.release();
  fs.holdSyncs();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(released[i]->waitDone(kServed)) << "released sync " << i + 1 << " held again";
    EXPECT_EQ(released[i]->result(), 0);
  }
  // The hold itself stands for what comes after it.
  const int fd = files[2]->fd;
  BackgroundCall later(fs, [fd] { return errnoUnless(::fdatasync(fd) == 0); });
  EXPECT_TRUE(fs.waitForHeld(1, kServed));
  EXPECT_FALSE(later.done());
}

// A hold of the writes holds only the writes of a file's bytes: a look at
// the file goes on meanwhile; released, the write meets the file as it is
// then: removed (from the backing folder: a removal through the mount waits
// for the write, whose call holds the file), on a share that removes a file
// at once, it fails with that share's error.
TEST(HeldFilesystem, HeldWritesMeetTheFileAsTheirReleaseFindsIt) {
  HeldFilesystem fs;
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  const QString name = fs.file(QStringLiteral("lines.txt"));
  ASSERT_TRUE(writeFixture(name, "line\r\n"));
  const Fd file(openPath(name, O_RDWR | O_APPEND));
  ASSERT_GE(file.fd, 0);
  fs.setRemovedFilesFail(ENOENT);
  fs.holdWrites();
  BackgroundCall write(fs, [fd = file.fd] { return errnoUnless(::write(fd, "next\r\n", 6) == 6); });
  ASSERT_TRUE(fs.waitForHeld(1, kServed));
  struct stat st {};
  EXPECT_EQ(::stat(QFile::encodeName(name).constData(), &st), 0);
  EXPECT_TRUE(QFile::remove(fs.backingFile(QStringLiteral("lines.txt"))));
  EXPECT_FALSE(write.done());
  fs.release();
  ASSERT_TRUE(write.waitDone(kServed));
  EXPECT_EQ(write.result(), ENOENT);
}

// A read delay slows every read of a file's bytes, while the other calls
// (a stat, a write) are served at once. The delay is long beside what a
// loaded machine takes to serve a call.
TEST(HeldFilesystem, ReadsTakeTheirDelayWhileOtherCallsAreServed) {
  HeldFilesystem fs;
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  constexpr int kDelayMs = 3000;
  ASSERT_TRUE(writeFixture(fs.file(QStringLiteral("slow.txt")), QByteArray(4096, 'x')));
  const Fd reader(openPath(fs.file(QStringLiteral("slow.txt")), O_RDONLY));
  const Fd writer(openPath(fs.file(QStringLiteral("other.txt")), O_WRONLY | O_CREAT));
  ASSERT_GE(reader.fd, 0);
  ASSERT_GE(writer.fd, 0);
  fs.setReadDelay(kDelayMs);
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::unique_ptr<BackgroundCall>> reads;
  for (int i = 0; i < 3; ++i)
    reads.push_back(std::make_unique<BackgroundCall>(fs, [fd = reader.fd] {
      char bytes[100];
      return errnoUnless(::pread(fd, bytes, sizeof bytes, 0) == sizeof bytes);
    }));
  struct stat st {};
  EXPECT_EQ(::stat(QFile::encodeName(fs.file(QStringLiteral("slow.txt"))).constData(), &st), 0);
  EXPECT_EQ(::pwrite(writer.fd, "y", 1, 0), 1);
  const auto served = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(served, kDelayMs) << "a stat or a write waited for the reads";
  for (const auto& r : reads) {
    ASSERT_TRUE(r->waitDone(kServed));
    EXPECT_EQ(r->result(), 0);
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(took, kDelayMs);
  fs.setReadDelay(0);
  char bytes[100];
  EXPECT_EQ(::pread(reader.fd, bytes, sizeof bytes, 0), static_cast<ssize_t>(sizeof bytes));
}

// Syncs from several threads at once: with a delay per sync they take about
// one delay side by side, and a delay each in turn one at a time. Only the
// one-at-a-time bound is exact (the delays alone add up to it); the other
// leaves the machine two delays, seconds, for what takes it a few
// milliseconds.
TEST(HeldFilesystem, SyncsOneAtATimeTakeTheirDelayEachInTurn) {
  HeldFilesystem fs;
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  constexpr int kDelayMs = 2000;
  constexpr int kSyncs = 3;
  std::vector<std::unique_ptr<Fd>> files;
  for (int i = 0; i < kSyncs; ++i) {
    files.push_back(std::make_unique<Fd>(openPath(fs.file(QStringLiteral("f%1.txt").arg(i)), O_WRONLY | O_CREAT)));
    ASSERT_GE(files.back()->fd, 0);
  }
  fs.setSyncDelay(kDelayMs);
  for (const bool oneAtATime : {false, true}) {
    SCOPED_TRACE(oneAtATime ? "one at a time" : "side by side");
    fs.setSyncsOneAtATime(oneAtATime);
    const uint64_t before = fs.syncsDone();
    std::latch go(1);
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (const auto& file : files)
      threads.emplace_back([&go, &failed, fd = file->fd] {
        go.wait();
        if (::fdatasync(fd) != 0) ++failed;
      });
    const auto start = std::chrono::steady_clock::now();
    go.count_down();
    for (std::thread& t : threads) t.join();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(fs.syncsDone(), before + kSyncs);
    if (oneAtATime) {
      EXPECT_GE(took, kSyncs * kDelayMs);
    } else {
      EXPECT_GE(took, kDelayMs);
      EXPECT_LT(took, kSyncs * kDelayMs);
    }
  }
}

// Every call slowed, as on a slow share: a look at a file and a read each
// take at least the delay, and calls of several threads wait side by side
// (the machine left two delays, seconds, for what takes it milliseconds).
TEST(HeldFilesystem, EveryCallTakesItsDelayWhenCallsAreSlowed) {
  HeldFilesystem fs;
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  constexpr int kDelayMs = 2000;
  ASSERT_TRUE(writeFixture(fs.backingFile(QStringLiteral("data.txt")), "data"));
  const QByteArray path = QFile::encodeName(fs.file(QStringLiteral("data.txt")));
  const Fd file(openPath(fs.file(QStringLiteral("data.txt")), O_RDWR));
  ASSERT_GE(file.fd, 0);
  auto msOf = [](const std::function<void()>& call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  };
  fs.setCallDelay(kDelayMs);
  struct stat st {};
  EXPECT_GE(msOf([&] { EXPECT_EQ(::stat(path.constData(), &st), 0); }), kDelayMs);
  char byte = 0;
  EXPECT_GE(msOf([&] { EXPECT_EQ(::pread(file.fd, &byte, 1, 0), 1); }), kDelayMs);
  EXPECT_EQ(byte, 'd');
  // Three threads' reads at once take about one delay, not three.
  const auto together = msOf([&] {
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
      threads.emplace_back([fd = file.fd] {
        char b = 0;
        EXPECT_EQ(::pread(fd, &b, 1, 0), 1);
      });
    for (std::thread& t : threads) t.join();
  });
  EXPECT_GE(together, kDelayMs);
  EXPECT_LT(together, 3 * kDelayMs);
}

TEST(HeldFilesystem, SyncsFailWithEioWhenAsked) {
  HeldFilesystem fs;
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  const Fd file(openPath(fs.file(QStringLiteral("data.txt")), O_WRONLY | O_CREAT));
  const Fd folder(openPath(fs.path(), O_RDONLY | O_DIRECTORY));
  ASSERT_TRUE(file.fd >= 0 && folder.fd >= 0);
  const uint64_t before = fs.syncsDone();
  fs.setSyncsFail(true);
  EXPECT_EQ(errnoUnless(::fdatasync(file.fd) == 0), EIO);
  EXPECT_EQ(errnoUnless(::fsync(folder.fd) == 0), EIO);
  EXPECT_EQ(::write(file.fd, "line", 4), 4);  // only the syncs fail
  fs.setSyncsFail(false);
  EXPECT_EQ(errnoUnless(::fdatasync(file.fd) == 0), 0);
  EXPECT_EQ(fs.syncsDone(), before + 3);
}

// A share that gives every lookup a new inode number: two looks at one
// path never agree, a file open keeps its own number, and with entries and
// attributes kept a while a look through the path may give a size from
// before the writes through the open file, which only a look that asks the
// file system itself gets right.
TEST(HeldFilesystem, AShareGivesEveryLookupANewNumber) {
  HeldFilesystem fs;
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  fs.setNumbersAnewAtEveryLookup(true);
  fs.setAttributeCache(0);
  const QByteArray path = QFile::encodeName(fs.file(QStringLiteral("data.txt")));
  const Fd file(openPath(fs.file(QStringLiteral("data.txt")), O_RDWR | O_CREAT));
  ASSERT_GE(file.fd, 0);
  struct stat own {}, first {}, second {};
  ASSERT_EQ(::fstat(file.fd, &own), 0);
  ASSERT_EQ(::stat(path.constData(), &first), 0);
  ASSERT_EQ(::stat(path.constData(), &second), 0);
  EXPECT_NE(first.st_ino, second.st_ino);
  EXPECT_NE(first.st_ino, own.st_ino);
  struct stat still {};
  ASSERT_EQ(::fstat(file.fd, &still), 0);
  EXPECT_EQ(still.st_ino, own.st_ino);

  fs.setAttributeCache(60000);
  const QByteArray page(4096, 'x');
  ASSERT_EQ(::pwrite(file.fd, page.constData(), page.size(), 0), page.size());
  struct stat looked {};
  ASSERT_EQ(::stat(path.constData(), &looked), 0);  // a new number, kept a minute
  ASSERT_EQ(::pwrite(file.fd, page.constData(), page.size(), page.size()), page.size());
  const Fd there(openPath(fs.file(QStringLiteral("data.txt")), O_RDONLY));
  ASSERT_GE(there.fd, 0);
  struct stat kept {};
  ASSERT_EQ(::fstat(there.fd, &kept), 0);
  EXPECT_EQ(kept.st_size, page.size()) << "the size the kernel kept";
  struct statx asked {};
  ASSERT_EQ(::statx(there.fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE, &asked), 0);
  EXPECT_EQ(asked.stx_size, 2u * page.size());
}

// A share that gives its files new numbers every while as well as at a
// listing, and answers a look by the file's path: once a file has a new
// number, a look through a descriptor opened under the old one says that
// number is stale, while reads, writes and syncs through it go on, and a
// look through the path reaches the file under its new number.
TEST(HeldFilesystem, AShareGivesNewNumbersEveryWhileAndALookThroughAnOldOneIsStale) {
  HeldFilesystem fs;
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  fs.setShareLike(true);
  fs.setAttributeCache(0);  // every look asks the share
  fs.setOldNumbersLookFail(ESTALE);
  const QByteArray path = QFile::encodeName(fs.file(QStringLiteral("data.txt")));
  const Fd file(openPath(fs.file(QStringLiteral("data.txt")), O_RDWR | O_CREAT));
  ASSERT_GE(file.fd, 0);
  struct stat own {};
  ASSERT_EQ(::fstat(file.fd, &own), 0);
  // A while passes: the next lookup of the file gives it a new number.
  fs.setNumbersAnewEvery(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const Fd other(openPath(fs.file(QStringLiteral("other.txt")), O_RDWR | O_CREAT));  // a lookup
  fs.setNumbersAnewEvery(0);
  struct stat now {};
  ASSERT_EQ(::stat(path.constData(), &now), 0) << std::strerror(errno);
  EXPECT_NE(now.st_ino, own.st_ino);
  struct stat old {};
  EXPECT_EQ(errnoUnless(::fstat(file.fd, &old) == 0), ESTALE);
  EXPECT_EQ(::pwrite(file.fd, "line", 4, 0), 4);
  EXPECT_EQ(errnoUnless(::fdatasync(file.fd) == 0), 0);
  char bytes[4] = {};
  EXPECT_EQ(::pread(file.fd, bytes, 4, 0), 4);
  const Fd there(openPath(fs.file(QStringLiteral("data.txt")), O_RDONLY));
  ASSERT_GE(there.fd, 0);
  struct stat through {};
  ASSERT_EQ(::fstat(there.fd, &through), 0) << std::strerror(errno);
  EXPECT_EQ(through.st_size, 4);

  // A listing gives it a new number again.
  if (DIR* d = ::opendir(QFile::encodeName(fs.path()).constData())) {
    while (::readdir(d)) {
    }
    ::closedir(d);
  }
  struct stat listed {};
  ASSERT_EQ(::stat(path.constData(), &listed), 0) << std::strerror(errno);
  EXPECT_NE(listed.st_ino, now.st_ino);
  EXPECT_EQ(errnoUnless(::fstat(there.fd, &old) == 0), ESTALE);
}

// Storage that says it has no room only at the sync: the syncs of the files
// under the folder chosen (and of that folder) fail with the error chosen,
// every write goes as before and stays readable, and the files elsewhere
// sync; the whole mount when no folder is named; none once the error is 0.
TEST(HeldFilesystem, SyncsUnderAFolderFailWithTheErrorChosenWhileWritesGo) {
  HeldFilesystem fs;
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  ASSERT_TRUE(QDir().mkpath(fs.file(QStringLiteral("full/inner"))));
  ASSERT_TRUE(QDir().mkpath(fs.file(QStringLiteral("fuller"))));
  const Fd inside(openPath(fs.file(QStringLiteral("full/inner/data.txt")), O_WRONLY | O_CREAT | O_APPEND));
  const Fd beside(openPath(fs.file(QStringLiteral("fuller/data.txt")), O_WRONLY | O_CREAT | O_APPEND));
  const Fd top(openPath(fs.file(QStringLiteral("data.txt")), O_WRONLY | O_CREAT | O_APPEND));
  const Fd folder(openPath(fs.file(QStringLiteral("full")), O_RDONLY | O_DIRECTORY));
  ASSERT_TRUE(inside.fd >= 0 && beside.fd >= 0 && top.fd >= 0 && folder.fd >= 0);
  fs.setSyncsFailUnder(QStringLiteral("full"));
  EXPECT_EQ(::write(inside.fd, "line\r\n", 6), 6);
  EXPECT_EQ(errnoUnless(::fdatasync(inside.fd) == 0), ENOSPC);
  EXPECT_EQ(errnoUnless(::fsync(folder.fd) == 0), ENOSPC);
  EXPECT_EQ(errnoUnless(::fdatasync(beside.fd) == 0), 0) << "a folder whose name only begins alike";
  EXPECT_EQ(errnoUnless(::fdatasync(top.fd) == 0), 0);
  QFile written(fs.file(QStringLiteral("full/inner/data.txt")));
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), "line\r\n");
  fs.setSyncsFailUnder(QString(), EDQUOT);
  EXPECT_EQ(errnoUnless(::fdatasync(top.fd) == 0), EDQUOT);
  fs.setSyncsFailUnder(QString(), 0);
  EXPECT_EQ(errnoUnless(::fdatasync(inside.fd) == 0), 0);
  EXPECT_EQ(errnoUnless(::fdatasync(top.fd) == 0), 0);
}

// A share that removes a file at once when its last name goes (deleted, or
// another file renamed over it): the calls on a descriptor still open on
// it fail with the error chosen, but its reads; a file that keeps another
// name, and a file whose names are all there, are served as ever; with the
// mode off a removed file stays reachable until closed, as on a local disk.
TEST(HeldFilesystem, ARemovedFilesDescriptorFailsWithTheErrorChosen) {
  HeldFilesystem fs;
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  // Each file written through a descriptor of its own, then its name taken
  // away as `remove` does; what the calls on that descriptor answer then.
  struct Answers {
    int fstat, write, sync, cut, read;
  };
  int made = 0;
  const auto afterRemoval = [&](const std::function<void(const QString&)>& remove) {
    const QString name = fs.file(QStringLiteral("file%1").arg(++made));
    const Fd file(openPath(name, O_RDWR | O_CREAT));
    EXPECT_GE(file.fd, 0) << std::strerror(errno);
    EXPECT_EQ(::write(file.fd, "line\r\n", 6), 6);
    remove(name);
    struct stat st {};
    char bytes[6] = {};
    Answers a{};
    a.fstat = errnoUnless(::fstat(file.fd, &st) == 0);
    a.write = errnoUnless(::pwrite(file.fd, "more\r\n", 6, 6) == 6);
    a.sync = errnoUnless(::fdatasync(file.fd) == 0);
    a.cut = errnoUnless(::ftruncate(file.fd, 6) == 0);
    a.read = errnoUnless(::pread(file.fd, bytes, sizeof bytes, 0) == sizeof bytes && std::memcmp(bytes, "line\r\n", 6) == 0);
    return a;
  };
  const auto deleted = [](const QString& name) { EXPECT_TRUE(QFile::remove(name)); };
  const auto replaced = [&](const QString& name) {
    const QString copy = name + QStringLiteral(".copy");
    EXPECT_TRUE(writeFixture(copy, "line\r\n"));
    EXPECT_EQ(::rename(QFile::encodeName(copy).constData(), QFile::encodeName(name).constData()), 0);
  };
  const auto renamedAway = [](const QString& name) { EXPECT_TRUE(QFile::rename(name, name + QStringLiteral(".old"))); };
  const auto secondNameKept = [](const QString& name) {
    EXPECT_EQ(::link(QFile::encodeName(name).constData(), QFile::encodeName(name + QStringLiteral(".link")).constData()), 0);
    EXPECT_TRUE(QFile::remove(name));
  };
  for (const int error : {ENOENT, ESTALE}) {
    SCOPED_TRACE(std::strerror(error));
    fs.setRemovedFilesFail(error);
    for (const auto& remove : {std::function<void(const QString&)>(deleted), std::function<void(const QString&)>(replaced)}) {
      const Answers a = afterRemoval(remove);
      EXPECT_EQ(a.fstat, error);
      EXPECT_EQ(a.write, error);
      EXPECT_EQ(a.sync, error);
      EXPECT_EQ(a.cut, error);
      EXPECT_EQ(a.read, 0);
    }
    for (const auto& keep : {std::function<void(const QString&)>(renamedAway), std::function<void(const QString&)>(secondNameKept)}) {
      const Answers a = afterRemoval(keep);
      EXPECT_EQ(a.fstat + a.write + a.sync + a.cut + a.read, 0) << "a file that keeps a name is served";
    }
  }
  fs.setRemovedFilesFail(0);
  const Answers local = afterRemoval(deleted);
  EXPECT_EQ(local.fstat + local.write + local.sync + local.cut + local.read, 0) << "reachable until closed, as on a local disk";
}

// A share that no longer knows the handle it answers one path through: a
// stat of that path and an open of it fail with the error chosen, however
// often the kernel asks again, each lookup counted; a path beside it is
// served, and a descriptor open on the file goes on writing and syncing;
// with the error 0 the path is answered again, the same file there.
TEST(HeldFilesystem, LookupsOfOnePathFailWithTheErrorChosen) {
  HeldFilesystem fs;
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  const QByteArray name = QFile::encodeName(fs.file(QStringLiteral("data.txt")));
  const Fd file(openPath(fs.file(QStringLiteral("data.txt")), O_RDWR | O_CREAT));
  ASSERT_GE(file.fd, 0) << std::strerror(errno);
  ASSERT_TRUE(writeFixture(fs.file(QStringLiteral("beside.txt")), "line\r\n"));
  struct stat before {};
  ASSERT_EQ(::fstat(file.fd, &before), 0);
  fs.setLookupsFail(QStringLiteral("data.txt"));
  struct stat st {};
  EXPECT_EQ(errnoUnless(::lstat(name.constData(), &st) == 0), ESTALE);
  const int opened = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(opened < 0 ? errno : 0, ESTALE);
  if (opened >= 0) ::close(opened);
  EXPECT_GE(fs.lookupsFailed(), 2u);
  EXPECT_EQ(errnoUnless(::lstat(QFile::encodeName(fs.file(QStringLiteral("beside.txt"))).constData(), &st) == 0), 0);
  EXPECT_EQ(::pwrite(file.fd, "line\r\n", 6, 0), 6);
  EXPECT_EQ(errnoUnless(::fdatasync(file.fd) == 0), 0);
  fs.setLookupsFail(QStringLiteral("data.txt"), 0);
  const uint64_t failed = fs.lookupsFailed();
  ASSERT_EQ(errnoUnless(::lstat(name.constData(), &st) == 0), 0);
  EXPECT_EQ(st.st_ino, before.st_ino);
  EXPECT_EQ(st.st_size, 6);
  EXPECT_EQ(fs.lookupsFailed(), failed);
}

// A share whose failed write-back loses what it had not written: a sync
// that fails takes each file back to what its last good sync left (what a
// file held when the mode began, nothing of one made since), read back
// through the mount as through the backing folder; a good sync keeps what
// it took, and a sync that fails with nothing new loses nothing.
TEST(HeldFilesystem, AFailedSyncLosesWhatTheLastGoodSyncLeftUnwritten) {
  HeldFilesystem fs;
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  const QString old = fs.file(QStringLiteral("old.txt")), made = fs.file(QStringLiteral("made.txt"));
  ASSERT_TRUE(writeFixture(old, "before\r\n"));
  fs.setFailedSyncsLoseWrites(true);
  const Fd a(openPath(old, O_RDWR | O_APPEND)), b(openPath(made, O_RDWR | O_CREAT | O_APPEND));
  ASSERT_TRUE(a.fd >= 0 && b.fd >= 0);
  EXPECT_EQ(::write(a.fd, "one\r\n", 5), 5);
  EXPECT_EQ(::write(b.fd, "one\r\n", 5), 5);
  fs.setSyncsFailUnder(QString());
  EXPECT_EQ(errnoUnless(::fdatasync(a.fd) == 0), ENOSPC);
  EXPECT_EQ(errnoUnless(::fdatasync(b.fd) == 0), ENOSPC);
  EXPECT_EQ(readAll(old), "before\r\n");
  EXPECT_EQ(readAll(made), "");
  fs.setSyncsFailUnder(QString(), 0);
  EXPECT_EQ(::write(a.fd, "two\r\n", 5), 5);
  EXPECT_EQ(errnoUnless(::fdatasync(a.fd) == 0), 0);
  EXPECT_EQ(::write(a.fd, "three\r\n", 7), 7);
  fs.setSyncsFail(true);
  EXPECT_EQ(errnoUnless(::fdatasync(a.fd) == 0), EIO);
  EXPECT_EQ(errnoUnless(::fdatasync(a.fd) == 0), EIO);
  EXPECT_EQ(readAll(old), "before\r\ntwo\r\n");
  EXPECT_EQ(readAll(fs.backingFile(QStringLiteral("old.txt"))), "before\r\ntwo\r\n");
  fs.setSyncsFail(false);
  fs.setFailedSyncsLoseWrites(false);
  EXPECT_EQ(::write(a.fd, "four\r\n", 6), 6);
  fs.setSyncsFail(true);
  EXPECT_EQ(errnoUnless(::fdatasync(a.fd) == 0), EIO);
  EXPECT_EQ(readAll(old), "before\r\ntwo\r\nfour\r\n") << "kept once the mode is off";
}

// A flaky share: every other write and every other sync fails with the
// error chosen, writes and syncs counted apart, the first of each first; a
// write that fails writes nothing, one that goes writes all; none fails
// once it is off.
TEST(HeldFilesystem, EveryOtherWriteAndSyncFailsWhenAsked) {
  HeldFilesystem fs;
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  const QString path = fs.file(QStringLiteral("data.txt"));
  const Fd file(openPath(path, O_WRONLY | O_CREAT | O_APPEND));
  ASSERT_GE(file.fd, 0);
  for (const int error : {ENOSPC, EIO}) {
    SCOPED_TRACE(error);
    ASSERT_TRUE(QFile::resize(path, 0));
    fs.setEveryOtherCallFails(error);
    EXPECT_EQ(errnoUnless(::write(file.fd, "a", 1) == 1), error);
    EXPECT_EQ(errnoUnless(::write(file.fd, "b", 1) == 1), 0);
    EXPECT_EQ(errnoUnless(::fdatasync(file.fd) == 0), error);
    EXPECT_EQ(errnoUnless(::write(file.fd, "c", 1) == 1), error);
    EXPECT_EQ(errnoUnless(::fdatasync(file.fd) == 0), 0);
    EXPECT_EQ(errnoUnless(::write(file.fd, "d", 1) == 1), 0);
    EXPECT_EQ(readAll(path), "bd");
  }
  fs.setEveryOtherCallFails(0);
  EXPECT_EQ(errnoUnless(::write(file.fd, "e", 1) == 1), 0);
  EXPECT_EQ(errnoUnless(::fdatasync(file.fd) == 0), 0);
  EXPECT_EQ(errnoUnless(::write(file.fd, "f", 1) == 1), 0);
}

// Its end (a failed test's too) while a call is held lets the call go on,
// unmounts, and leaves a file still open on it failing its calls rather
// than hanging them.
TEST(HeldFilesystem, ItsEndLetsHeldCallsGoAndLeavesNothingHanging) {
  auto fs = std::make_unique<HeldFilesystem>();
  if (!fs->available()) GTEST_SKIP() << fs->whyNot().toStdString();
  const QString mountPoint = fs->path();
  const Fd file(openPath(fs->file(QStringLiteral("data.txt")), O_WRONLY | O_CREAT));
  ASSERT_GE(file.fd, 0);
  fs->holdCalls();
  // Shared with the threads, which are let go should the end hang.
  auto written = std::make_shared<std::atomic<int>>(-1);
  std::thread writer([written, fd = file.fd] { *written = errnoUnless(::write(fd, "kept", 4) == 4); });
  EXPECT_TRUE(fs->waitForHeld(1, kServed));
  // Ended on a thread of its own, so a hang fails the test instead of stopping the run.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  std::thread ending([ended, owned = std::move(fs)]() mutable {
    owned.reset();
    *ended = true;
  });
  const auto until = std::chrono::steady_clock::now() + 3 * kServed;
  while (!*ended && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  if (!*ended) {
    ending.detach();
    writer.detach();
    FAIL() << "the end of the held file system hangs";
  }
  ending.join();
  writer.join();
  EXPECT_EQ(*written, 0);
  EXPECT_FALSE(mounted(mountPoint));
  EXPECT_EQ(errnoUnless(::write(file.fd, "more", 4) == 4), ENOTCONN);
}

// A program killed while its sync is held ends (its call is answered), as
// ChildProgram's end of a program stuck in it needs; on a share whose calls
// no kill interrupts, it stays until the call is let go.
TEST(HeldFilesystem, AProgramKilledWhileItsSyncIsHeldEndsOnceItsCallIsAnswered) {
  HeldFilesystem fs;
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  const QString sync = QStandardPaths::findExecutable(QStringLiteral("sync"));
  if (sync.isEmpty()) GTEST_SKIP() << "no sync program (coreutils) here";
  ASSERT_TRUE(writeFixture(fs.backingFile(QStringLiteral("data.txt")), "data"));
  for (const bool killedHeld : {false, true}) {
    SCOPED_TRACE(killedHeld ? "a kill interrupts no call" : "a kill interrupts the call");
    fs.setKilledCallersHeld(killedHeld);
    fs.holdSyncs();
    ChildProgram child(sync, {fs.file(QStringLiteral("data.txt"))});
    ASSERT_TRUE(child.started()) << child.whyNot().toStdString();
    ASSERT_TRUE(fs.waitForHeld(1, kServed));
    EXPECT_TRUE(child.running());
    child.signal(SIGKILL);
    if (killedHeld) {
      EXPECT_FALSE(child.waitForEnd(1000)) << "the killed program's call was answered";
      EXPECT_EQ(fs.heldCalls(), 1);
      fs.release();
    }
    EXPECT_TRUE(child.waitForEnd(static_cast<int>(std::chrono::milliseconds(kServed).count())));
    EXPECT_EQ(child.endSignal(), SIGKILL);
    EXPECT_EQ(fs.heldCalls(), 0);
    fs.release();
  }
}

// In a death test's program: holds every call of its own file system over
// `backing`, is stuck in a write to it, and dies by `sig` from another
// thread.
void dieWhileHeld(const QString& backing, int sig) {
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  HeldFilesystem fs(backing);
  if (!fs.available()) std::_Exit(1);
  const int fd = openPath(fs.file(QStringLiteral("data.txt")), O_WRONLY | O_CREAT);
  fs.holdCalls();
  std::thread([&fs, sig] {
    fs.waitForHeld(1, kServed);
    ::kill(::getpid(), sig);
  }).detach();
  (void)::write(fd, "held", 4);  // until the program is gone
  std::_Exit(2);
}

// Waits up to `wait` until no process names `text` in its command line.
bool noProcessNames(const QString& text, std::chrono::milliseconds wait) {
  const QByteArray wanted = QFile::encodeName(text);
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    bool named = false;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs)) {
      QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
      named = named || (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(wanted));
    }
    if (!named) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(10ms);
  }
}

// A test program killed or crashing while a call of its own is held ends
// (its calls are answered once it is dying), and the tool that served its
// file system ends with it.
TEST(HeldFilesystem, AProgramThatDiesWhileItsOwnCallIsHeldEnds) {
  {
    HeldFilesystem probe;
    if (!probe.available()) GTEST_SKIP() << probe.whyNot().toStdString();
  }
  // The dying program is this one started anew, not a fork of this one's
  // threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const QTemporaryDir backing;
  ASSERT_TRUE(backing.isValid());
  for (const int sig : {SIGKILL, SIGSEGV}) {
    SCOPED_TRACE(strsignal(sig));
    EXPECT_EXIT(dieWhileHeld(backing.path(), sig), ::testing::KilledBySignal(sig), "");
    EXPECT_TRUE(noProcessNames(backing.path(), kServed));
  }
}

}  // namespace
