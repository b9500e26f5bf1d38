// The run's folder (settings, block journal, result files) on a disk that
// fills up right before a new cycle: the block of the cycle's first record
// is acknowledged once its journal record is durable, and then its new RAW
// file cannot be made. The program is killed, and starts again on the disk
// still full: the journal holds lines the files lack and the repair cannot
// be written, so no channel is taken up from its files (the acknowledged
// record would be gone); each goes on from the journal, whose room was set
// aside when it was made: the device's blocks are acknowledged once their
// records are durable, what the files lack waiting in the journal, and one
// message names every channel's file that waits and why. Once there is room
// the lines go to their files: every record is in the files once, equal to
// the last digit to the run played straight through.
//
// The disk is a small tmpfs the test mounts (root's right); without it the
// tests skip and say so. Loopback addresses 127.0.61.5 and 127.0.61.6.
#include <QDir>
#include <algorithm>
#include <cerrno>
#include <memory>

#include "crashed_run.h"
#include "lang/captions.h"
#include "lang/msg_table.h"
#include "lang/storage_words.h"
#include "support/listed_files.h"
#include "support/commits_ended.h"
#include "support/small_filesystem.h"

namespace {

using namespace playedrun;

constexpr int kPerStep = 10;  // 20 records a cycle: record 20 begins cycle 2
constexpr int kRecords = 50;

using Case = ModelCase;

class RunFullDisk : public CrashedRunOf<Case, kPerStep> {
 protected:
  void TearDown() override {
    CrashedRunOf::TearDown();
    (void)QDir::setCurrent(dir.path());  // off the small disk before it goes
  }

  // The messages shown so far that name the file.
  int messagesNaming(const QString& path) const {
    const std::vector<QString> shown = dialogs.texts();
    return static_cast<int>(std::count_if(shown.begin(), shown.end(), [&](const QString& t) { return listsFile(t, 0, path); }));
  }

  std::unique_ptr<SmallFilesystem> disk;
};

TEST_P(RunFullDisk, ARestartOnTheStillFullDiskGoesOnFromTheJournalAndLosesNothing) {
  disk = std::make_unique<SmallFilesystem>(12 * 1024 * 1024);
  if (!disk->available()) GTEST_SKIP() << disk->whyNot().toStdString();
  const std::map<QString, QStringList> straight = straightRun(kRecords);
  if (HasFatalFailure()) return;
  ASSERT_EQ(straight.size(), 4 * model().channels.size());

  ASSERT_TRUE(QDir::setCurrent(disk->path()));
  beginRun();
  if (HasFatalFailure()) return;
  int k = 0;
  for (; k < 2 * kPerStep && !HasFatalFailure(); ++k) play(k);
  ASSERT_TRUE(waitUntil([] { return !resultStorageBusy(); }));
  ASSERT_TRUE(disk->fill(0));
  // The cycle's first record: acknowledged, its new file not made.
  play(k++);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(currentRawFiles().front()) || resultLinesHeld(model().channels.front()); }));
  const QStringList cycleTwo = currentRawFiles();
  deliver(k);  // the next block taken: its lines would go to that file too
  if (HasFatalFailure()) return;
  // While the run went on, each channel's file that could not be made was
  // said once, by its name and why, with its lines waiting in the journal
  // (the full disk's box, once the failures that come with it joined it).
  ASSERT_TRUE(TroublesSaid());
  const QString why = StorageCauseText(messageLanguage(), ENOSPC);
  for (const QString& path : cycleTwo) {
    EXPECT_EQ(messagesNaming(path), 1) << path.toStdString();
    for (const QString& text : dialogs.texts()) {
      if (!listsFile(text, 0, path)) continue;
      EXPECT_TRUE(text.contains(QStringLiteral("(%1)").arg(why))) << text.toStdString();
    }
  }
  crash();
  dialogs.messages.clear();

  // The start on the disk still full: the device's blocks are acknowledged,
  // each once its journal record is durable, and one message names each
  // channel's file. While a message is on screen, the device's copies of
  // its block come, as a box's own event loop lets them.
  dialogs.whileShown = [&] {
    if (analyzer->hasClient()) (void)analyzer->send(block(static_cast<uint16_t>(k + 1), 1, k));
    waitUntil([] { return false; }, 100);
  };
  startWithTakeUpUnderWay();
  awaitLink();
  if (HasFatalFailure()) return;
  for (const int full = k + 5; k < full && !HasFatalFailure(); ++k) play(k);
  if (HasFatalFailure()) return;
  for (int ch : model().channels) EXPECT_TRUE(resultLinesHeld(ch)) << "channel " << ch + 1 << " took its lines on a full disk";
  // One message names every channel that waits, each with its file.
  const std::vector<QString> shown = dialogs.texts();
  const auto naming = std::count_if(shown.begin(), shown.end(), [&](const QString& t) {
    return std::any_of(cycleTwo.begin(), cycleTwo.end(), [&](const QString& path) { return listsFile(t, 0, path); });
  });
  EXPECT_EQ(naming, 1);
  for (const QString& path : cycleTwo) EXPECT_EQ(messagesNaming(path), 1) << path.toStdString();

  dialogs.whileShown = nullptr;

  // Room again: what the files lack is written, and the run goes on.
  disk->release();
  for (; k < kRecords && !HasFatalFailure(); ++k) play(k);
  if (HasFatalFailure()) return;
  endRun();
  expectSameResults(straight, resultFiles());
  // No file only waiting for room is called one that could not be loaded.
  for (const QString& text : dialogs.texts()) {
    EXPECT_FALSE(text.startsWith(MsgTxt[269])) << text.toStdString();
    EXPECT_FALSE(text.startsWith(MsgTxt[270])) << text.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Models, RunFullDisk,
                         ::testing::Values(Case{"QVMB12", false, "127.0.61.5"}, Case{"QVMA8", true, "127.0.61.6"}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
