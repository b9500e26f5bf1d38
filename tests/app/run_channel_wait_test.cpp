// An analyzer (QVMB12, channels 1, 2, 3 and 12, each a test of its own),
// channel 12's result files in a folder of their own that cannot take its
// lines for thousands of blocks while the run goes on: a small file system
// that fills up, or storage that takes every write and says it has no room
// only at the sync (a share, a thin volume or a user-space file system). The
// analyzer's block holds every channel: each is acknowledged within the
// served bound all the same, the waiting channel's lines carried in the
// journal; the channel's file and why are said once. With `powerCut`, the
// power is cut half way through the wait (the working folder on a disk that
// keeps only what was synced; of the waiting folder, what its failed syncs
// never made durable is gone too) and the program starts again with the
// folder still full: the blocks go on being acknowledged. Room is made
// late, and every file ends equal, to the last digit, to the same run
// played without a fault. The same when its failed syncs also drop what
// they had not written (a share's lost write-back, the program's own loss):
// no message says a file was changed from outside. And a flaky share, which
// fails every other write and sync for thousands of blocks: one wait, said
// once for its RAW files and once for its CLK file.
//
// Needs root's rights (mounts, loop devices, FUSE) and mkfs.ext4; without
// them the tests skip and say why. Loopback addresses 127.0.63.1 to
// 127.0.63.8.
#include <QDir>
#include <QElapsedTimer>
#include <algorithm>
#include <map>
#include <memory>

#include "crashed_run.h"
#include "full_folder.h"
#include "support/synced_only_disk.h"

namespace {

using namespace playedrun;

constexpr int kPerStep = 50;     // 100 records a cycle
constexpr int kWaiter = 11;      // channel 12
constexpr int kBefore = 150;     // records before its folder says full (half way through cycle 2)
constexpr int kWaiting = 3000;   // records every channel plays while it waits
constexpr int kRecords = kBefore + kWaiting + 120;
// A block not acknowledged within this tells a stalled channel from the
// device's own pace (a block is acknowledged once its journal record is
// durable: milliseconds on these disks, seconds on a loaded machine).
constexpr int kServedBlockMs = 10000;

using Says = FullFolder::Says;
struct Case {
  const char* name;
  Says says;
  bool powerCut;
  const char* address;
  int error = ENOSPC;  // a flaky share's
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ChannelWait : public CrashedRun, public ::testing::WithParamInterface<Case> {
 protected:
  void TearDown() override {
    CrashedRun::TearDown();
    (void)QDir::setCurrent(dir.path());  // off the test's file systems before they go
  }
  const Model& model() const override { return model_; }
  int perStep() const override { return kPerStep; }
  QString resultFolderOf(int ch) const override {
    return ch == kWaiter && !waiterFolder.isEmpty() ? waiterFolder : resultFolder();
  }

  // The device sends block k until it is acknowledged, within the served
  // bound: false, with a failure, when it never was.
  bool served(int k) {
    const auto number = static_cast<uint16_t>(k + 1);
    QElapsedTimer sending;
    sending.start();
    for (int copy = 1; AnlzKpPktNm != number && sending.elapsed() < kServedBlockMs; ++copy) {
      if (copy > 2) QTest::qWait(5);  // the device's own pace between copies
      exchange(block(number, static_cast<uint8_t>(1 + (copy - 1) % 255), k));
      if (::testing::Test::HasFatalFailure()) return false;
    }
    longest = std::max(longest, sending.elapsed());
    if (AnlzKpPktNm == number) return true;
    ADD_FAILURE() << "block " << number << " not acknowledged within " << kServedBlockMs << " ms while channel "
                  << kWaiter + 1 << " waited";
    return false;
  }

  // Result files of every channel by name, from both folders.
  std::map<QString, QStringList> allResultFiles() {
    std::map<QString, QStringList> files = resultFiles();
    if (!waiterFolder.isEmpty()) {
      const QString was = QDir::currentPath();
      const QString waiter = waiterFolder;
      waiterFolder.clear();
      (void)QDir::setCurrent(waiter);
      for (auto& [name, lines] : resultFiles()) files[name] = lines;
      (void)QDir::setCurrent(was);
      waiterFolder = waiter;
    }
    return files;
  }

  // Every message shown so far, for a failure to show.
  std::string allMessages() const {
    std::string all;
    for (const QString& text : dialogs.texts()) all += text.toStdString() + "\n--\n";
    return all;
  }

  // The messages shown so far that name a file of the waiting channel.
  int waiterMessages() const {
    const std::vector<QString> shown = dialogs.texts();
    return static_cast<int>(std::count_if(shown.begin(), shown.end(), [](const QString& t) {
      return t.contains(QStringLiteral("cell%1-").arg(kWaiter + 1));
    }));
  }

  Model model_{5, kQVMB12, {0, 1, 2, kWaiter}, GetParam().address};
  QString waiterFolder;
  qint64 longest = 0;  // the longest a block waited for its acknowledgement, ms
};

TEST_P(ChannelWait, TheOthersAreAcknowledgedThroughoutAndEveryFileEndsExact) {
  const Case c = GetParam();
  FullFolder folder(c.says);
  if (!folder.available()) GTEST_SKIP() << folder.whyNot().toStdString();
  std::unique_ptr<SyncedOnlyDisk> disk;
  std::unique_ptr<ScopedWorkDir> plain;
  QString work;
  if (c.powerCut) {
    disk = std::make_unique<SyncedOnlyDisk>(QString(), SyncedOnlyDisk::Journal::With, 64 * 1024 * 1024);
    if (!disk->available()) GTEST_SKIP() << disk->whyNot().toStdString();
    work = disk->path();
  }
  const std::map<QString, QStringList> straight = straightRun(kRecords);
  if (HasFatalFailure()) return;
  ASSERT_FALSE(straight.empty());
  if (!c.powerCut) {
    plain = std::make_unique<ScopedWorkDir>();
    work = QDir::currentPath();
  }
  ASSERT_TRUE(QDir::setCurrent(work));

  // The run up to half way through cycle 2, every file synced; then the
  // waiting folder says full: at the next write, or at the next sync of the
  // files (made every second from now on).
  waiterFolder = folder.path();
  beginRun();
  if (HasFatalFailure()) return;
  int k = 0;
  for (; k < kBefore && !HasFatalFailure(); ++k) play(k);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(awaitResultStorage(kStorageWaitMs));
  ASSERT_TRUE(folder.fill());
  setResultSyncBound(1000);
  dialogs.messages.clear();
  // The wait: every block acknowledged within the served bound.
  const int cut = k + kWaiting / 2;
  bool waited = false;
  for (; k < kBefore + kWaiting && !HasFailure(); ++k) {
    (void)served(k);
    waited = waited || resultLinesHeld(kWaiter);
    if (k != cut || !c.powerCut) continue;
    ASSERT_TRUE(waited) << "channel " << kWaiter + 1 << " never waited: the test shows nothing";
    ASSERT_TRUE(disk->cutPowerAndRestart()) << disk->whyNot().toStdString();
    crash();
    ASSERT_TRUE(folder.cutPower());
    ASSERT_TRUE(QDir::setCurrent(work));
    startWithTakeUpUnderWay();
    awaitLink();
    if (HasFatalFailure()) return;
  }
  if (HasFailure()) return;
  EXPECT_TRUE(waited) << "channel " << kWaiter + 1 << " never waited: the test shows nothing";
  EXPECT_TRUE(resultLinesHeld(kWaiter)) << "its folder took its lines while it was full";
  RecordProperty("longest wait for an acknowledgement while a channel waited, ms", static_cast<int>(longest));
  plat::showQueuedMessages();
  // Said once a program for its RAW and its CLK file (a start: once for
  // every file it found waiting), naming them.
  EXPECT_GE(waiterMessages(), 1);
  EXPECT_LE(waiterMessages(), c.powerCut ? 4 : 2) << allMessages();
  // Its storage's own failures are no change from outside.
  const std::vector<QString> shown = dialogs.texts();
  EXPECT_TRUE(std::none_of(shown.begin(), shown.end(), saysMended)) << allMessages();

  // Room is made: the waiting lines go to their files, and the run plays to
  // its end.
  folder.release();
  for (; k < kRecords && !HasFatalFailure(); ++k) play(k);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitUntil([] { return !resultLinesHeld(kWaiter); }, kStorageWaitMs)) << "its lines never went to its files";
  setResultSyncBound(0);
  endRun();
  expectSameResults(straight, allResultFiles());
}

INSTANTIATE_TEST_SUITE_P(Storage, ChannelWait,
                         ::testing::Values(Case{"FullAtTheWrite", Says::AtTheWrite, false, "127.0.63.1"},
                                           Case{"FullAtTheWriteAndAPowerCut", Says::AtTheWrite, true, "127.0.63.2"},
                                           Case{"FullAtTheSync", Says::AtTheSync, false, "127.0.63.3"},
                                           Case{"FullAtTheSyncAndAPowerCut", Says::AtTheSync, true, "127.0.63.4"},
                                           Case{"LosingAtTheSync", Says::AtTheSyncLosing, false, "127.0.63.5"},
                                           Case{"LosingAtTheSyncAndAPowerCut", Says::AtTheSyncLosing, true, "127.0.63.6"}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Channel 12's folder on a flaky share, failing every other write and
// every other sync (no room, or an I/O error) for thousands of blocks and
// taking the rest, so its files keep taking their lines again and failing
// again: every block is acknowledged within the served bound, that is one
// wait, said once for its RAW files and once for its CLK file, nothing is
// said to be changed from outside, and every file ends exact once the share
// holds steady.
class FlakyChannel : public ChannelWait {};

TEST_P(FlakyChannel, IsOneWaitSaidOncePerKindAndEveryFileEndsExact) {
  const Case c = GetParam();
  FullFolder folder(c.says, c.error);
  if (!folder.available()) GTEST_SKIP() << folder.whyNot().toStdString();
  const std::map<QString, QStringList> straight = straightRun(kRecords);
  if (HasFatalFailure()) return;
  ASSERT_FALSE(straight.empty());
  ScopedWorkDir plain;

  waiterFolder = folder.path();
  beginRun();
  if (HasFatalFailure()) return;
  int k = 0;
  for (; k < kBefore && !HasFatalFailure(); ++k) play(k);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(awaitResultStorage(kStorageWaitMs));
  setResultSyncBound(1000);
  dialogs.messages.clear();
  ASSERT_TRUE(folder.fill());
  // The times its CLK file began to wait, as the blocks saw it (its RAW
  // files, one a cycle, overlap: some cycle's file may wait throughout).
  int waits = 0;
  bool waiting = false;
  for (; k < kBefore + kWaiting && !HasFailure(); ++k) {
    (void)served(k);
    const bool now = resultFileHeld(kWaiter, ResultFile::Clk);
    waits += now && !waiting ? 1 : 0;
    waiting = now;
  }
  if (HasFailure()) return;
  RecordProperty("times channel 12's CLK file began to wait", waits);
  EXPECT_GE(waits, 3) << "the share never failed and took lines again: the test shows nothing";
  plat::showQueuedMessages();
  EXPECT_GE(waiterMessages(), 1);
  EXPECT_LE(waiterMessages(), 2) << allMessages();
  const std::vector<QString> shown = dialogs.texts();
  EXPECT_TRUE(std::none_of(shown.begin(), shown.end(), saysMended)) << allMessages();

  folder.release();
  for (; k < kRecords && !HasFatalFailure(); ++k) play(k);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitUntil([] { return !resultLinesHeld(kWaiter); }, kStorageWaitMs)) << "its lines never went to its files";
  setResultSyncBound(0);
  endRun();
  expectSameResults(straight, allResultFiles());
}

INSTANTIATE_TEST_SUITE_P(Shares, FlakyChannel,
                         ::testing::Values(Case{"NoRoom", Says::Flaky, false, "127.0.63.7", ENOSPC},
                                           Case{"IoError", Says::Flaky, false, "127.0.63.8", EIO}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
