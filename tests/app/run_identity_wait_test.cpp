// An analyzer (QVMB12, channels 1, 2, 3 and 12), channel 12's result files
// in a folder of their own that is full, its lines waiting in the journal;
// the program is killed, and the settings it starts again with name no run
// identity of channel 1 (its run begun under an older build). The start
// takes channel 1 up from its files and gives it an identity: its blocks,
// and so the analyzer's, are left to the device until a journal record
// holding its state is durable and the settings naming it are saved. That
// waits for channel 1's own lines alone, never for the full folder of
// another channel: the blocks are acknowledged again at once, channel 12's
// lines carried in the journal. Room is made late, and every file ends
// equal to the same run played without a fault (channel 1, taken up from
// its files, to the last digit of Q and E).
//
// Needs root's rights (a small file system); without them the test skips
// and says why. Loopback address 127.0.61.32.
#include <QDir>

#include "crashed_run.h"
#include "full_folder.h"
#include "run/results/result_output.h"
#include "settings/settings.h"

namespace {

using namespace playedrun;

constexpr int kFull = 11;       // channel 12
constexpr int kBefore = 20;     // records before its folder is full
constexpr int kWaiting = 10;    // records acknowledged while it waits, before the kill
constexpr int kRecords = 60;

class IdentityWhileAnotherWaits : public CrashedRun {
 protected:
  const Model& model() const override { return model_; }
  QString resultFolderOf(int ch) const override {
    return ch == kFull && !fullFolder.isEmpty() ? fullFolder : resultFolder();
  }
  // Result files of every channel by name, from both folders.
  std::map<QString, QStringList> allResultFiles() {
    std::map<QString, QStringList> files = resultFiles();
    const QString was = QDir::currentPath();
    EXPECT_TRUE(QDir::setCurrent(fullFolder));
    for (auto& [name, lines] : resultFiles()) files[name] = lines;
    EXPECT_TRUE(QDir::setCurrent(was));
    return files;
  }

  Model model_{5, kQVMB12, {0, 1, 2, kFull}, "127.0.61.32"};
  QString fullFolder;
};

TEST_F(IdentityWhileAnotherWaits, TheBlocksAreAcknowledgedOnceTheIdentitysRecordIsDurable) {
  FullFolder folder(FullFolder::Says::AtTheWrite);
  if (!folder.available()) GTEST_SKIP() << folder.whyNot().toStdString();
  const std::map<QString, QStringList> straight = straightRun(kRecords);
  if (HasFatalFailure()) return;
  ASSERT_FALSE(straight.empty());

  ScopedWorkDir work;
  fullFolder = folder.path();
  beginRun();
  if (HasFatalFailure()) return;
  int k = 0;
  for (; k < kBefore && !HasFatalFailure(); ++k) play(k);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(awaitResultStorage(kStorageWaitMs));
  ASSERT_TRUE(folder.fill());
  for (; k < kBefore + kWaiting && !HasFatalFailure(); ++k) play(k);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(resultLinesHeld(kFull)) << "channel 12's folder took its lines: the test shows nothing";
  SvSttngs();
  ASSERT_TRUE(waitUntil([] { return resultRecordsSettled(); }, kStorageWaitMs));
  crash();
  withoutFirstIdentity();
  if (HasFatalFailure()) return;

  startAgain();
  if (HasFatalFailure()) return;
  // Every block acknowledged (play's bound tells a stalled device from a
  // slow disk), channel 12 waiting all along.
  for (const int until = k + kWaiting; k < until && !HasFatalFailure(); ++k) play(k);
  if (HasFatalFailure()) return;
  EXPECT_NE(RunId[0], 0u) << "channel 1 was not given an identity: the test shows nothing";
  EXPECT_TRUE(resultLinesHeld(kFull)) << "channel 12's folder took its lines while it was full";

  folder.release();
  for (; k < kRecords && !HasFatalFailure(); ++k) play(k);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitUntil([] { return !resultLinesHeld(kFull); }, kStorageWaitMs)) << "its lines never went to its files";
  endRun();
  expectSameResults(straight, allResultFiles(), Digits::LastDigit);
}

}  // namespace
