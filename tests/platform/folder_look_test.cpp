// The look at the folder a file dialog would open in: a folder on a share
// that does not answer is passed over for the next that does, after the
// bound; looked at again while that look still waits (a dialog opened again
// and again during the hang), it is passed over at once and no more threads
// are left stuck on it; once the share answers it is chosen again.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include "platform/folder_look.h"
#include "support/held_filesystem.h"
#include "support/storage_off_thread.h"
#include "support/temp_dir.h"

namespace {

// The bound of these looks: long beside the time a call that waits for no
// look takes on a loaded machine, so a call that returns before it was not
// held by the look that waits.
constexpr int kBoundMs = 10000;

TEST(FolderLook, AFolderThatDoesNotAnswerIsLookedAtOnceAndPassedOverAtOnceAfterwards) {
  HeldFilesystem fs;
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  StorageOffThread offThread;
  ScopedWorkDir dir;
  const QStringList folders{fs.path(), dir.path()};
  ASSERT_EQ(plat::folderThatAnswers({dir.path()}, kBoundMs), 0);  // what the event loop starts once is there
  fs.holdCalls();
  const ReleaseLater atTheLatest(fs, 6 * kBoundMs);
  QTest::qWait(200);
  QElapsedTimer clock;
  clock.start();
  bool answered = true;
  EXPECT_EQ(plat::folderThatAnswers(folders, kBoundMs, &answered), 1);
  EXPECT_GE(clock.elapsed(), kBoundMs) << "passed over before the bound";
  EXPECT_FALSE(answered);
  for (int again = 0; again < 5; ++again) {
    clock.restart();
    answered = true;
    EXPECT_EQ(plat::folderThatAnswers(folders, kBoundMs, &answered), 1);
    EXPECT_LT(clock.elapsed(), kBoundMs) << "the look that waits was waited for again";
    EXPECT_FALSE(answered);
  }
  EXPECT_LE(fs.heldCalls(), 1) << "a look stuck on the share per call";

  // Once the share answers, the look that waited there answers too (as
  // soon as the machine gets to it: until then a call still passes the
  // folder over at once), and the folder is chosen again.
  fs.release();
  int chosen = -1;
  for (clock.restart(); chosen != 0 && clock.elapsed() < 6 * kBoundMs;) {
    answered = false;
    chosen = plat::folderThatAnswers(folders, kBoundMs, &answered);
    if (chosen != 0) QTest::qWait(50);
  }
  EXPECT_EQ(chosen, 0) << "the share that answers again is still passed over";
  EXPECT_TRUE(answered);
}

}  // namespace
