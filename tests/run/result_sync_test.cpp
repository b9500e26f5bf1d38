// Result lines that no device block commits: the records the program makes
// itself (a PC-run group's) are acknowledged to nobody and not synced per
// record, but the lines kept for a sync that could fail stay few, and they
// reach the disk when that many of a file wait. The disk keeps only what was
// synced (SyncedOnlyDisk); without root's rights or mkfs.ext4 the test skips
// and says why.
#include <gtest/gtest.h>

#include <QFile>

#include "run/record_writer.h"
#include "run/result_files.h"
#include "run/result_headers.h"
#include "run/result_state.h"
#include "run_fixture.h"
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
  ClearWriterChannel(0);
  StpMd[0][3] = 1;
  RwSvOn[0] = 1;
  RwFlPth[0] = disk.file(QStringLiteral("pc.txt"));
  RwFlNmSt(0);
  OpnRwFlT(0);
  const int records = static_cast<int>(kUnsyncedLinesMax) + 100;
  for (int k = 0; k < records; ++k) {
    SvSmplRecT(0, 1, 3, 25, 1, 3.5 + 1e-4 * k, 0, k + 1, 10);
    ASSERT_LE(RwUnsynced[0].lines.size(), kUnsyncedLinesMax) << "record " << k;
  }
  ASSERT_TRUE(disk.cutPower()) << disk.whyNot().toStdString();
  const QByteArray cut = ReadBytes(disk.afterCut(RwFlPth[0]));
  const QByteArray written = ReadBytes(RwFlPth[0]);
  EXPECT_TRUE(written.startsWith(cut)) << "the cut's file is not what was written";
  EXPECT_GE(cut.count("\r\n"), static_cast<qsizetype>(kUnsyncedLinesMax));
  closeResultFiles();
}

}  // namespace
