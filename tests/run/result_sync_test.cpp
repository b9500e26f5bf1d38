// Result lines that no device block commits: the records the program makes
// itself (a PC-run group's) are acknowledged to nobody and not synced per
// record, but the lines kept for a sync that could fail stay few, and they
// reach the disk when that many of a file wait. The disk keeps only what was
// synced (SyncedOnlyDisk); without root's rights or mkfs.ext4 the test skips
// and says why.
#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>

#include "fakes/dialog_recorder.h"
#include "run/record_writer.h"
#include "run/result_files.h"
#include "run/result_headers.h"
#include "run/result_state.h"
#include "run_fixture.h"
#include "platform/file_sync.h"
#include "support/commits_ended.h"
#include "support/synced_only_disk.h"

namespace {

using runtest::ReadBytes;

class ResultSync : public runtest::RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    runtest::UseModel(kQVMB12);
  }
};

TEST_F(ResultSync, LinesNoBlockCommitsAreSyncedWhenManyWait) {
  SyncedOnlyDisk disk;
  if (!disk.available()) GTEST_SKIP() << disk.whyNot().toStdString();
  runtest::StartRawFile(0, disk.file(QStringLiteral("pc.txt")));
  const int records = static_cast<int>(kUnsyncedLinesMax) + 100;
  for (int k = 0; k < records; ++k) {
    SvSmplRecT(0, 1, 3, 25, 1, 3.5 + 1e-4 * k, 0, k + 1, 10);
    ASSERT_LE(RwUnsynced[0].lines.size(), kUnsyncedLinesMax) << "record " << k;
  }
  ASSERT_TRUE(CommitsEnded());
  ASSERT_TRUE(disk.cutPower()) << disk.whyNot().toStdString();
  // The commit's lines are on the disk as written. The lines written while
  // its sync ran may have reached the disk in part (a torn tail, which a
  // start after the cut cuts back): only what the cut and the file share
  // from the beginning counts.
  const QByteArray cut = ReadBytes(disk.afterCut(RwFlPth[0]));
  const QByteArray written = ReadBytes(RwFlPth[0]);
  const auto same = std::mismatch(cut.begin(), cut.end(), written.begin(), written.end()).first - cut.begin();
  EXPECT_GE(written.left(same).count("\r\n"), static_cast<qsizetype>(kUnsyncedLinesMax));
  closeResultFiles();
}

// The serial instruments' tick hands every instrument's block over inside
// one RecordCommitGroup: their lines go to one commit at its end, and only
// once it ended do the acknowledgements stand; a failed sync takes them all
// back, and the devices' copies are written once the disk takes them. The
// disk's failure is the syncs' own (plat::setSyncsFail): a file system made
// to fail on a full loop image does not always report a lost write to the
// sync (PowerCut.FailedSyncTakesTheAcknowledgementBack plays that one).
TEST_F(ResultSync, AGroupOfBlocksIsAcknowledgedOnlyOnceItsLinesAreSynced) {
  DialogRecorder dialogs;
  SyncedOnlyDisk disk;
  if (!disk.available()) GTEST_SKIP() << disk.whyNot().toStdString();
  for (int ch : {0, 1}) runtest::StartRawFile(ch, disk.file(QStringLiteral("cell%1.txt").arg(ch + 1)));
  // The tick: a block of each instrument with `records` records (a block
  // holds fewer than the 92 the ring keeps).
  auto tick = [](uint16_t number, int records) {
    {
      const RecordCommitGroup oneSync;
      for (int ch : {0, 1}) {
        RecBlkNm[ch] = number;
        const RecordBlockAck ack(static_cast<uint16_t>(1u << ch));
        for (int k = 0; k < records; ++k)
          SvSmplRecT(static_cast<uint8_t>(ch), 1, 3, 25, 1, 3.5, 0, number * 1000 + k, 10);
      }
      EXPECT_EQ(resultCommits.size(), 0u) << "a commit before the group's end";
    }
    // One commit for the group, and its acknowledgements only once it ended.
    EXPECT_EQ(resultCommits.size(), 1u);
    EXPECT_NE(KpPktNm[0], number);
    EXPECT_NE(KpPktNm[1], number);
    EXPECT_TRUE(CommitsEnded());
  };
  tick(1, 1);
  EXPECT_EQ(KpPktNm[0], 1);
  EXPECT_EQ(KpPktNm[1], 1);
  // The disk fails its syncs: the next tick's lines were written, but are
  // not known durable.
  plat::setSyncsFail(true);
  tick(2, 80);
  plat::setSyncsFail(false);
  EXPECT_EQ(KpPktNm[0], 1);
  EXPECT_EQ(KpPktNm[1], 1);
  EXPECT_FALSE(dialogs.texts().empty()) << "the failure was not reported";
  tick(2, 80);
  EXPECT_EQ(KpPktNm[0], 2);
  EXPECT_EQ(KpPktNm[1], 2);
  closeResultFiles();
  ASSERT_TRUE(disk.cutPower()) << disk.whyNot().toStdString();
  for (int ch : {0, 1}) {
    const QByteArray cut = ReadBytes(disk.afterCut(RwFlPth[ch]));
    EXPECT_EQ(cut, ReadBytes(RwFlPth[ch])) << ch;
    EXPECT_EQ(cut.count(" 4CCC"), 81) << ch;
  }
  for (const QString& text : dialogs.texts())
    EXPECT_TRUE(text.startsWith(QStringLiteral("  Failed to add data to "))) << text.toStdString();
}

}  // namespace
