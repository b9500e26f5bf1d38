// A record block's lines go to a commit synced off the window's thread, and
// its acknowledgement stands once that commit has ended: a copy of the block
// that comes meanwhile is a repeat, answered with the numbers as they stand;
// a failed commit takes back its lines and every line written after them to
// the same file, in order, with the acknowledgements that wait for it; and a
// wait for the commits (the window's close) ends at its bound however long a
// sync takes. Slow and failing syncs are the platform's injected ones.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "fakes/dialog_recorder.h"
#include "fakes/loopback_server.h"
#include "platform/file_sync.h"
#include "run/record_writer.h"
#include "run/result_files.h"
#include "run/result_output.h"
#include "run/result_state.h"
#include "run/time_format.h"
#include "run_fixture.h"
#include "support/commits_ended.h"

namespace {

using runtest::ReadBytes;

class ResultCommit : public runtest::RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    runtest::UseModel(kQVMB12);
    runtest::StartRawFile(0, file(QStringLiteral("cell.txt")));
    commitResultLines();
    ASSERT_TRUE(CommitsEnded());
    header = ReadBytes(RwFlPth[0]);
  }
  void TearDown() override {
    plat::setSyncDelay(0);
    plat::setSyncsFail(false);
    closeResultFiles();
    RunFixture::TearDown();
  }
  // The record of channel 1 at step time t s.
  static void record(double t) { SvSmplRecT(0, 1, 3, 25, 1, 3.5 + t / 1000, 0, t, 10); }
  // Block n of the analyzer with records at the step times, as its link
  // hands it over; its commit is not waited for.
  static void block(uint32_t n, std::initializer_list<double> times) {
    AnlzRecBlkNm = n;
    const RecordBlockAck ack(1);
    for (double t : times) record(t);
  }
  // The step time (1 to 9 s) of a record line; 0 for any other line.
  static int timeOf(const QString& line) {
    for (int t = 1; t <= 9; ++t)
      if (line.startsWith(QStringLiteral("      1  4CCC") + FmtTm(0, t))) return t;
    return 0;
  }
  // The step times of the lines in the file after the header, in order.
  QList<int> recordsInFile() const {
    QList<int> times;
    for (const QByteArray& line : ReadBytes(RwFlPth[0]).mid(header.size()).split('\n'))
      if (!line.trimmed().isEmpty()) times << timeOf(QString::fromLatin1(line));
    return times;
  }

  QByteArray header;
};

TEST_F(ResultCommit, AnAcknowledgementStandsOnceItsCommitHasEnded) {
  plat::setSyncDelay(300);
  block(1, {1, 2});
  EXPECT_TRUE(resultCommitsUnderWay());
  EXPECT_EQ(AnlzKpPktNm, 0) << "acknowledged before the lines are durable";
  // The device's copy meanwhile: repeats, nothing written, the numbers as
  // they stand.
  block(1, {1, 2});
  EXPECT_EQ(AnlzKpPktNm, 0);
  ASSERT_TRUE(CommitsEnded());
  EXPECT_EQ(AnlzKpPktNm, 1);
  EXPECT_EQ(recordsInFile(), (QList<int>{1, 2}));
  // A block with nothing left to commit stands at once.
  block(1, {1, 2});
  EXPECT_FALSE(resultCommitsUnderWay());
  EXPECT_EQ(AnlzKpPktNm, 1);
}

// The commit of block 1 fails after the program's own record (no block
// acknowledges it) was written behind it and committed by itself, and that
// later commit ended first: the file is cut back to where block 1's lines
// began, and both records' lines are held in order, to be written anew
// once the device sends block 1 again.
TEST_F(ResultCommit, AFailedCommitTakesBackEveryLaterLineOfItsFile) {
  DialogRecorder dialogs;
  plat::setSyncDelay(300);
  plat::setSyncsFail(true);
  block(1, {1, 2});
  plat::setSyncDelay(0);
  plat::setSyncsFail(false);
  AnlzRecBlkNm = 0;  // the program's own record: no device block to acknowledge
  record(3);
  commitResultLines();
  ASSERT_TRUE(CommitsEnded());
  EXPECT_EQ(AnlzKpPktNm, 0);
  EXPECT_EQ(ReadBytes(RwFlPth[0]), header);
  ASSERT_TRUE(resultLinesHeld(0));
  QList<int> held;
  for (const HeldLine& line : RwHeld[0].lines) held << timeOf(line.text);
  EXPECT_EQ(held, (QList<int>{1, 2, 3}));
  EXPECT_EQ(dialogs.texts(), std::vector<QString>{"  Failed to add data to RAW measurement file for channel no.1!"});

  block(1, {1, 2});
  ASSERT_TRUE(CommitsEnded());
  EXPECT_EQ(AnlzKpPktNm, 1);
  EXPECT_FALSE(resultLinesHeld(0));
  EXPECT_EQ(recordsInFile(), (QList<int>{1, 2, 3}));
}

// A sync that takes longer than the wait's bound (a share gone) does not
// hold the wait: it ends at its bound, the commit still under way.
TEST_F(ResultCommit, AWaitForTheCommitsEndsAtItsBound) {
  plat::setSyncDelay(3 * fakes::kServedMs);
  block(1, {1});
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(awaitResultCommits(100));
  EXPECT_LT(clock.elapsed(), fakes::kServedMs);
  EXPECT_TRUE(resultCommitsUnderWay());
  EXPECT_EQ(AnlzKpPktNm, 0);
}

}  // namespace
