// A record block's lines go into a block journal record first, synced off
// the window's thread, and to their file once that record is durable; the
// block's acknowledgement stands then: a copy of the block that comes
// meanwhile is a repeat, answered with the numbers as they stand. The files
// are synced in the background, and the journal lets go of a record only
// once its lines are durable in their files: a failed sync of a file has its
// lines written again. A journal that cannot be written acknowledges
// nothing until it can, and says so once. A wait for the storage (the
// window's close) ends at its bound however long a sync takes. Slow and
// failing syncs are the platform's injected ones.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "fakes/dialog_recorder.h"
#include "fakes/loopback_server.h"
#include "lang/captions.h"
#include "platform/file_sync.h"
#include "run/block_journal.h"
#include "run/record_writer.h"
#include "run/result_files.h"
#include "run/result_output.h"
#include "run/result_state.h"
#include "run/time_format.h"
#include "run/writer_state.h"
#include "run_fixture.h"
#include "settings/settings_state.h"
#include "support/commits_ended.h"

namespace {

using runtest::ReadBytes;

class ResultCommit : public runtest::RunFixture {
 protected:
  StorageOffThread offThread;
  void SetUp() override {
    RunFixture::SetUp();
    WrkDir = dir_.path();  // the journal beside the settings
    runtest::UseModel(kQVMB12);
    runtest::StartRawFile(0, file(QStringLiteral("cell.txt")));
    RunId[0] = newRunId();
    ASSERT_TRUE(CommitsEnded());
    header = ReadBytes(RwFlPth[0]);
  }
  void TearDown() override {
    plat::setSyncDelay(0);
    plat::setSyncsFail(false);
    (void)awaitResultStorage(10000);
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

TEST_F(ResultCommit, AnAcknowledgementStandsOnceItsRecordIsDurable) {
  plat::setSyncDelay(300);
  block(1, {1, 2});
  EXPECT_TRUE(resultStorageBusy());
  EXPECT_EQ(AnlzKpPktNm, 0) << "acknowledged before the journal holds the lines";
  EXPECT_EQ(recordsInFile(), QList<int>{}) << "lines in the file before the journal holds them";
  // The device's copy meanwhile: repeats, nothing written, the numbers as
  // they stand.
  block(1, {1, 2});
  EXPECT_EQ(AnlzKpPktNm, 0);
  ASSERT_TRUE(CommitsEnded());
  EXPECT_EQ(AnlzKpPktNm, 1);
  EXPECT_EQ(recordsInFile(), (QList<int>{1, 2}));
  // A block with nothing new stands at once.
  block(1, {1, 2});
  EXPECT_FALSE(resultStorageBusy());
  EXPECT_EQ(AnlzKpPktNm, 1);
}

// One journal sync makes every block written meanwhile durable: with syncs
// that take a while, the records of the blocks that come during one go
// together with the next. Six instruments, each on a link of its own, hand
// a block over one after another.
TEST_F(ResultCommit, BlocksThatComeDuringASyncShareTheNext) {
  for (int ch = 1; ch < 6; ++ch) {
    runtest::StartRawFile(ch, file(QStringLiteral("cell%1.txt").arg(ch + 1)));
    RunId[ch] = newRunId();
  }
  ASSERT_TRUE(CommitsEnded());
  plat::setSyncDelay(200);
  const uint64_t before = plat::syncsRun();
  for (int ch = 0; ch < 6; ++ch) {
    RecBlkNm[ch] = 1;
    const RecordBlockAck ack(static_cast<uint16_t>(1u << ch));
    SvSmplRecT(static_cast<uint8_t>(ch), 1, 3, 25, 1, 3.5, 0, 1, 10);
  }
  ASSERT_TRUE(CommitsEnded());
  EXPECT_LE(plat::syncsRun() - before, 2u) << "a sync per block";
  for (int ch = 0; ch < 6; ++ch) EXPECT_EQ(KpPktNm[ch], 1) << ch;
}

// A sync of the files that fails: what the file got since its last sync may
// be in memory only, so it is cut back and written again, reported once;
// the journal keeps the records until a sync of the file succeeds.
TEST_F(ResultCommit, AFailedSyncOfAFileWritesItsLinesAgain) {
  DialogRecorder dialogs;
  block(1, {1, 2});
  ASSERT_TRUE(CommitsEnded());
  ASSERT_EQ(AnlzKpPktNm, 1);
  const uint64_t record = journalLastSeq();
  plat::setSyncsFail(true);
  syncResultFiles();
  ASSERT_TRUE(CommitsEnded());
  EXPECT_EQ(dialogs.texts(), std::vector<QString>{"  Failed to add data to RAW measurement file for channel no.1!"});
  EXPECT_LT(journalState.filesDurable, record) << "the journal let go of lines the file does not hold durably";
  plat::setSyncsFail(false);
  block(2, {3});
  ASSERT_TRUE(FilesSynced());
  EXPECT_GE(journalState.filesDurable, journalLastSeq());
  EXPECT_EQ(recordsInFile(), (QList<int>{1, 2, 3}));
  EXPECT_EQ(AnlzKpPktNm, 2);
  EXPECT_EQ(dialogs.messages.size(), 1u);
}

// A journal that cannot be written: nothing is acknowledged and nothing
// reaches the file until it can, and one message says why; then the
// block's copy is acknowledged and its lines are in the file once.
TEST_F(ResultCommit, AJournalThatCannotBeWrittenAcknowledgesNothing) {
  DialogRecorder dialogs;
  plat::setSyncsFail(true);
  block(1, {1, 2});
  ASSERT_TRUE(fakes::waitUntil([&] { return !dialogs.messages.empty(); }));
  EXPECT_TRUE(dialogs.messages[0].text.startsWith(JournalFailedMessage(0, journalState.path, QString()).left(20)))
      << dialogs.messages[0].text.toStdString();
  block(1, {1, 2});
  EXPECT_EQ(AnlzKpPktNm, 0);
  EXPECT_EQ(recordsInFile(), QList<int>{});
  plat::setSyncsFail(false);
  ASSERT_TRUE(fakes::waitUntil([] { return AnlzKpPktNm == 1 || (block(1, {1, 2}), false); }));
  ASSERT_TRUE(CommitsEnded());
  EXPECT_EQ(recordsInFile(), (QList<int>{1, 2}));
  EXPECT_EQ(dialogs.messages.size(), 1u);
}

// A sync that takes longer than the wait's bound (a share gone) does not
// hold the wait: it ends at its bound, the work still under way.
TEST_F(ResultCommit, AWaitForTheStorageEndsAtItsBound) {
  plat::setSyncDelay(3 * fakes::kServedMs);
  block(1, {1});
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(awaitResultStorage(100));
  EXPECT_LT(clock.elapsed(), fakes::kServedMs);
  EXPECT_TRUE(resultStorageBusy());
  EXPECT_EQ(AnlzKpPktNm, 0);
}

}  // namespace
