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
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>

#include "fakes/dialog_recorder.h"
#include "fakes/loopback_server.h"
#include "lang/captions.h"
#include "platform/file_sync.h"
#include "run/journal/block_journal.h"
#include "run/record_writer.h"
#include "run/result_files.h"
#include "run/result_state.h"
#include "run/results/result_output.h"
#include "run/run_fixture.h"
#include "run/time_format.h"
#include "run/writer_state.h"
#include "settings/settings_state.h"
#include "support/commits_ended.h"
#include "support/held_filesystem.h"
#include "support/small_filesystem.h"
#include "support/thread_times.h"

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

// A sync of the file that fails (storage that takes every write and says
// it has no room only at the sync): what the file got since its last sync
// may be in memory only, so it is cut back and written again once the file
// takes it; meanwhile its lines wait, the journal keeps their records, the
// analyzer's blocks are acknowledged once durable, and one message names
// the file and why. Whether a sync of the file went before or not: each
// line in the file once, in order.
class ResultCommitSyncFails : public ResultCommit, public ::testing::WithParamInterface<bool> {};

TEST_P(ResultCommitSyncFails, TheFileWaitsAndItsLinesAreWrittenAgainOnceItTakesThem) {
  const bool syncedBefore = GetParam();
  HeldFilesystem held;
  if (!held.available()) GTEST_SKIP() << held.whyNot().toStdString();
  runtest::StartRawFile(0, held.file(QStringLiteral("cell.txt")));
  ASSERT_TRUE(CommitsEnded());
  header = ReadBytes(RwFlPth[0]);
  DialogRecorder dialogs;
  block(1, {1, 2});
  if (syncedBefore) {
    ASSERT_TRUE(FilesSynced());
    block(2, {3});
  }
  ASSERT_TRUE(CommitsEnded());
  const uint64_t record = journalLastSeq();
  held.setSyncsFailUnder(QString());
  syncResultFiles();
  ASSERT_TRUE(CommitsEnded());
  ASSERT_TRUE(TroublesSaid());
  EXPECT_EQ(dialogs.texts(), std::vector<QString>{runtest::WaitMessage(runtest::SyncFailedHead(0, false), 0, RwFlPth[0], ENOSPC, false)});
  EXPECT_TRUE(resultLinesHeld(0));
  EXPECT_LT(journalState.filesDurable, record) << "the journal let go of lines the file does not hold durably";
  const int next = syncedBefore ? 3 : 2;
  block(static_cast<uint32_t>(next), {static_cast<double>(next + 1)});
  ASSERT_TRUE(CommitsEnded());
  EXPECT_EQ(AnlzKpPktNm, next) << "the analyzer's block waited for a file the journal carries";
  EXPECT_TRUE(resultLinesHeld(0));
  held.setSyncsFailUnder(QString(), 0);
  ASSERT_TRUE(fakes::waitUntil([] { return !resultLinesHeld(0); }, 10000)) << "the file never took its lines again";
  ASSERT_TRUE(FilesSynced());
  EXPECT_GE(journalState.filesDurable, journalLastSeq());
  EXPECT_EQ(recordsInFile(), syncedBefore ? (QList<int>{1, 2, 3, 4}) : (QList<int>{1, 2, 3}));
  EXPECT_EQ(dialogs.messages.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(SyncedBefore, ResultCommitSyncFails, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "OneWentBefore" : "NoneWentBefore"; });

// A share whose failed write-back drops what it had not written (a network
// share or a thin volume finding no room at the sync): each failed sync
// takes the file back to what its last good sync left. That loss is the
// program's own, no change from outside: the file waits as after any failed
// sync, its lines written again until a sync of them goes, one message names
// it and why, and none says it was put back or cut, however many syncs
// fail. A change from outside while it waits (`putBack`: a copy older than
// its last good sync put back) is still found and mended, and named once.
// Once there is room, each line is in the file once, in order.
class ResultCommitLostWriteBack : public ResultCommit, public ::testing::WithParamInterface<bool> {};

TEST_P(ResultCommitLostWriteBack, IsNoChangeFromOutside) {
  const bool putBack = GetParam();
  HeldFilesystem held;
  if (!held.available()) GTEST_SKIP() << held.whyNot().toStdString();
  runtest::StartRawFile(0, held.file(QStringLiteral("cell.txt")));
  ASSERT_TRUE(CommitsEnded());
  header = ReadBytes(RwFlPth[0]);
  DialogRecorder dialogs;
  block(1, {1});
  ASSERT_TRUE(FilesSynced());
  held.setFailedSyncsLoseWrites(true);
  held.setSyncsFailUnder(QString());
  for (uint32_t n = 2; n <= 9; ++n) {
    block(n, {static_cast<double>(n)});
    ASSERT_TRUE(CommitsEnded());
    syncResultFiles();
    ASSERT_TRUE(CommitsEnded());
    if (n == 2) {
      ASSERT_TRUE(TroublesSaid());
    }
    if (n == 5 && putBack) {
      ASSERT_TRUE(writeFixture(RwFlPth[0], header));
    }
  }
  // Its lines tried again a few times, each try's sync failing too.
  const uint64_t syncs = held.syncsDone();
  ASSERT_TRUE(fakes::waitUntil([&] { return held.syncsDone() >= syncs + 4; }, 20000));
  ASSERT_TRUE(CommitsEnded());
  EXPECT_TRUE(resultLinesHeld(0));
  EXPECT_EQ(AnlzKpPktNm, 9) << "the analyzer's blocks waited for a file the journal carries";
  held.setSyncsFailUnder(QString(), 0);
  ASSERT_TRUE(fakes::waitUntil([] { return !resultLinesHeld(0); }, 20000)) << "the file never took its lines again";
  ASSERT_TRUE(FilesSynced());
  EXPECT_EQ(recordsInFile(), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  std::vector<QString> said{runtest::WaitMessage(runtest::SyncFailedHead(0, false), 0, RwFlPth[0], ENOSPC, false)};
  if (putBack) said.push_back(ResultFilesMendedMessage(messageLanguage(), {MendedResultFile{RwFlPth[0], false, {}, {}}}));
  EXPECT_EQ(dialogs.texts(), said);
}

INSTANTIATE_TEST_SUITE_P(Changes, ResultCommitLostWriteBack, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "AndPutBackWhileItWaits" : "Alone"; });

// A flaky share: every other write and sync of the file fails (no room, or
// an I/O error), so the file takes its lines again and fails again, block
// after block. That is one wait, said once; once the share holds steady,
// every line is in the file once, in order. A failure once the file has
// taken its lines for the steady time (none here) is a new wait, said
// again.
class ResultCommitFlaky : public ResultCommit, public ::testing::WithParamInterface<int> {};

TEST_P(ResultCommitFlaky, IsOneWaitSaidOnceAndTheFileEndsExact) {
  const int error = GetParam();
  HeldFilesystem held;
  if (!held.available()) GTEST_SKIP() << held.whyNot().toStdString();
  runtest::StartRawFile(0, held.file(QStringLiteral("cell.txt")));
  ASSERT_TRUE(FilesSynced());
  header = ReadBytes(RwFlPth[0]);
  DialogRecorder dialogs;
  held.setEveryOtherCallFails(error);
  const auto steady = qScopeGuard([] { setResultSteadyBound(-1); });
  int tookAgain = 0;  // times the file took its lines again in between
  // Once the share holds steady: the file takes its lines, and nothing of
  // it is under way any more (a write or sync handed while the share still
  // failed may fail yet, and hold its lines again until the next try).
  const auto tookThemForGood = [] { return !resultStorageBusy() && !resultLinesHeld(0); };
  for (uint32_t n = 1; n <= 6; ++n) {
    block(n, {static_cast<double>(n)});
    ASSERT_TRUE(CommitsEnded());
    if (n % 3 == 0) syncResultFiles();
    if (resultLinesHeld(0) && fakes::waitUntil([] { return !resultLinesHeld(0); }, 10000)) ++tookAgain;
  }
  ASSERT_GE(tookAgain, 2) << "the file never failed and took its lines again: the test shows nothing";
  held.setEveryOtherCallFails(0);
  ASSERT_TRUE(fakes::waitUntil(tookThemForGood, 20000)) << "the file never took its lines again";
  ASSERT_TRUE(FilesSynced());
  ASSERT_TRUE(TroublesSaid());
  EXPECT_EQ(recordsInFile(), (QList<int>{1, 2, 3, 4, 5, 6}));
  std::vector<QString> shown = dialogs.texts();
  EXPECT_EQ(shown.size(), 1u) << QStringList(shown.begin(), shown.end()).join(u'\n').toStdString();

  setResultSteadyBound(0);
  held.setEveryOtherCallFails(error);
  block(7, {7});
  ASSERT_TRUE(CommitsEnded());
  ASSERT_TRUE(resultLinesHeld(0)) << "the file's first write after the steady time did not fail: the test shows nothing";
  held.setEveryOtherCallFails(0);
  ASSERT_TRUE(fakes::waitUntil(tookThemForGood, 20000)) << "the file never took its lines again";
  ASSERT_TRUE(FilesSynced());
  ASSERT_TRUE(TroublesSaid());
  EXPECT_EQ(recordsInFile(), (QList<int>{1, 2, 3, 4, 5, 6, 7}));
  shown = dialogs.texts();
  EXPECT_EQ(shown.size(), 2u) << QStringList(shown.begin(), shown.end()).join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Errors, ResultCommitFlaky, ::testing::Values(ENOSPC, EIO),
                         [](const ::testing::TestParamInfo<int>& info) { return info.param == EIO ? "Eio" : "NoRoom"; });

// A file whose sync failed is tried again a line at a time, each try synced
// before the rest follow. On a slow share the sync of one try can go while
// the next try is still being written: the file takes lines again with
// lines still held behind that write, and a block's line comes right then.
// Once the write ends they all follow in order: none is left behind, none
// is written out of its place.
TEST_F(ResultCommit, LinesHeldBehindASlowTryFollowItOnceTheFileTakesLinesAgain) {
  HeldFilesystem held;
  if (!held.available()) GTEST_SKIP() << held.whyNot().toStdString();
  runtest::StartRawFile(0, held.file(QStringLiteral("cell.txt")));
  ASSERT_TRUE(FilesSynced());
  header = ReadBytes(RwFlPth[0]);
  DialogRecorder dialogs;
  for (uint32_t n = 1; n <= 3; ++n) block(n, {static_cast<double>(n)});
  ASSERT_TRUE(CommitsEnded());
  held.setSyncsFailUnder(QString());
  syncResultFiles();
  ASSERT_TRUE(CommitsEnded());
  ASSERT_TRUE(resultLinesHeld(0));
  const QString path = RwFlPth[0];
  ASSERT_EQ(resultFiles[path].pieces.size(), 3u);
  const uint64_t second = resultFiles[path].pieces[1].id;
  const auto writing = [&path](uint64_t id) {
    for (const ResultPiece& p : resultFiles[path].pieces)
      if (p.id == id) return p.stage == ResultPiece::Stage::Writing;
    return false;
  };

  // Room again, the syncs slow: the first try is written, its sync waits.
  held.holdSyncs();
  held.setSyncsFailUnder(QString(), 0);
  ASSERT_TRUE(fakes::waitUntil([&held] { return held.heldCalls() >= 1; })) << "the first try was never synced";
  // The next try (a second later) is slow to be written; the first one's
  // sync goes meanwhile, and the file takes lines again.
  held.setCallDelay(2500);
  ASSERT_TRUE(fakes::waitUntil([&] { return writing(second); })) << "no second try";
  held.release();
  ASSERT_TRUE(fakes::waitUntil([] { return !resultLinesHeld(0); })) << "the first try's sync never went";
  ASSERT_TRUE(writing(second)) << "the second try ended before the file took lines again: the test shows nothing";
  // A block now: its line is due as soon as its record is durable.
  block(4, {4});
  ASSERT_TRUE(fakes::waitUntil([&] { return resultFiles[path].pieces.back().stage != ResultPiece::Stage::Journal; }));
  EXPECT_TRUE(writing(second)) << "the second try ended before the block's line was due: the test shows less";
  held.setCallDelay(0);
  EXPECT_TRUE(FilesSynced()) << "lines left on their way for good";
  EXPECT_FALSE(resultLinesHeld(0));
  EXPECT_EQ(recordsInFile(), (QList<int>{1, 2, 3, 4}));
  const std::vector<QString> shown = dialogs.texts();
  EXPECT_EQ(shown.size(), 1u) << QStringList(shown.begin(), shown.end()).join(u'\n').toStdString();
}

// A journal that cannot be written: nothing is acknowledged and nothing
// reaches the file until it can, and one message says why; then the
// block's copy is acknowledged and its lines are in the file once.
TEST_F(ResultCommit, AJournalThatCannotBeWrittenAcknowledgesNothing) {
  DialogRecorder dialogs;
  plat::setSyncsFail(true);
  block(1, {1, 2});
  ASSERT_TRUE(fakes::waitUntil([&] { return !dialogs.messages.empty(); }));
  EXPECT_TRUE(dialogs.messages[0].text.startsWith(JournalFailedMessage(0, journalState.path, 0).left(20)))
      << dialogs.messages[0].text.toStdString();
  block(1, {1, 2});
  EXPECT_EQ(AnlzKpPktNm, 0);
  EXPECT_EQ(recordsInFile(), QList<int>{});
  // The storage answers, with a refusal, every second: past the bound after
  // which storage that does not answer is reported, nothing says it does not.
  QTest::qWait(11500);
  plat::showQueuedMessages();
  EXPECT_EQ(dialogs.messages.size(), 1u) << dialogs.messages.back().text.toStdString();
  EXPECT_EQ(AnlzKpPktNm, 0);
  plat::setSyncsFail(false);
  ASSERT_TRUE(fakes::waitUntil([] { return AnlzKpPktNm == 1 || (block(1, {1, 2}), false); }));
  ASSERT_TRUE(CommitsEnded());
  EXPECT_EQ(recordsInFile(), (QList<int>{1, 2}));
  EXPECT_EQ(dialogs.messages.size(), 1u);
}

// Every record the journal has room for on its way at once: syncs held (a
// stick that stopped answering them), blocks handed until no room is left
// for the next, then the batch of all of them written and its sync held in
// turn, and the power cut there (every byte written since the last durable
// record torn). The journal has gone half round before, so the batch runs
// to the file's end and on from its beginning, up to the records a restart
// needs. No record on its way was placed over one of them: the last
// durable record stands whole, the file is brought to it, and no block
// after it was acknowledged.
TEST_F(ResultCommit, EveryRecordOnItsWayLeavesTheLastDurableOneWhole) {
  HeldFilesystem held;
  if (!held.available()) GTEST_SKIP() << held.whyNot().toStdString();
  ResetAll();
  runtest::UseModel(kQVMB12);
  WrkDir = held.path();
  runtest::StartRawFile(0, held.file(QStringLiteral("cell.txt")));
  const uint64_t run = RunId[0] = newRunId();
  const QString journal = held.backingFile(QString::fromLatin1(kJournalName));
  const QString raw = held.backingFile(QFileInfo(RwFlPth[0]).fileName());
  // Half the journal's room used, its lines durable in the file: the
  // records a restart needs begin half way.
  uint32_t n = 1;
  for (; n <= 1000; ++n) block(n, {static_cast<double>(n)});
  ASSERT_TRUE(FilesSynced());
  block(n++, {0.5});
  ASSERT_TRUE(FilesSynced());
  const uint16_t acknowledged = AnlzKpPktNm;
  ASSERT_GT(journalState.placed.front().at, kJournalBytes / 4);

  // The syncs held: the next block's record is written, its sync waits; the
  // blocks after it wait for room until none is left.
  held.holdSyncs();
  const uint32_t last = n;
  block(n++, {0.25});
  const uint64_t second = journalLastSeq();
  ASSERT_TRUE(held.waitForHeld(1, std::chrono::milliseconds(10000)));
  for (; journalState.waiting.empty() && n < 6000; ++n) block(n, {static_cast<double>(n)});
  ASSERT_FALSE(journalState.waiting.empty()) << "the journal's room never ran out";
  EXPECT_EQ(AnlzKpPktNm, acknowledged);
  const QByteArray was = ReadBytes(journal);

  // Its sync ends; the records placed meanwhile are written at once, as one
  // batch, and the batch's sync is held.
  held.release();
  held.holdSyncs();
  auto batchWritten = [&] {
    if (journalDurableSeq() < second || journalState.unsynced.empty()) return false;
    const QByteArray now = ReadBytes(journal);
    for (const JournalPending& p : journalState.unsynced)
      if (now.mid(p.record.at, p.bytes.size()) != p.bytes) return false;
    return true;
  };
  ASSERT_TRUE(fakes::waitUntil(batchWritten, 60000));
  ASSERT_GT(journalState.unsynced.size(), 1500u) << "the batch did not take the journal's room";
  ASSERT_LT(journalState.unsynced.back().record.at, journalState.unsynced.front().record.at) << "the batch did not go round";
  const uint64_t durable = journalDurableSeq();
  EXPECT_TRUE(AnlzKpPktNm == acknowledged || AnlzKpPktNm == last) << "a block after the last durable one acknowledged";
  QByteArray cut = ReadBytes(journal);
  ASSERT_EQ(cut.size(), was.size());
  for (qsizetype at = 0; at < cut.size(); ++at)
    if (cut[at] != was[at]) cut[at] = '\x5A';
  // The file as the cut leaves it: the last block's line perhaps not in it
  // yet (the syncs of the file wait too, and a write waits for them).
  const QByteArray rawAtCut = ReadBytes(raw);

  // The power cut, and the start after it.
  held.release();
  ASSERT_TRUE(CommitsEnded());
  const QString path = RwFlPth[0];
  ResetAll();
  runtest::WriteBytes(journal, cut);
  runtest::WriteBytes(raw, rawAtCut);
  runtest::UseModel(kQVMB12);
  WrkDir = held.path();
  runtest::TakeUpRun(0, path, run);
  EXPECT_EQ(journalRecoveredSeq(), durable);
  EXPECT_EQ(writerResume[0], 0) << "the journal was not taken";
  // Every record up to the last durable one, once each, in order.
  const QByteArray bytes = ReadBytes(path);
  EXPECT_EQ(bytes.count(" 4CCC"), static_cast<qsizetype>(last));
  EXPECT_EQ(bytes.count(("      1  4CCC" + FmtTm(0, 0.25)).toLatin1()), 1);
  EXPECT_TRUE(FilesSynced());  // the file the start took up, before its file system goes
}

// A result file on storage that answers a sync only when the test lets it
// (a stick that takes its time): a block's acknowledgement waits for its
// journal record, never for a sync of the result files. The files are
// synced while the journal still has room, so blocks that keep coming,
// through more than the journal's whole room, are each acknowledged though
// no sync of that file is answered while they come; the storage answers the
// syncs it holds only between two blocks. Channel 1's file there got its
// lines before (a sync of a file holds its writes: it gets no more); the
// blocks write channel 2's file, beside the journal on the PC's disk.
TEST_F(ResultCommit, NoAcknowledgementWaitsForASyncOfTheFiles) {
  DialogRecorder dialogs;
  HeldFilesystem held;
  if (!held.available()) GTEST_SKIP() << held.whyNot().toStdString();
  SmallFilesystem disk(2 * kJournalBytes);  // a disk whose syncs take no time
  if (!disk.available()) GTEST_SKIP() << disk.whyNot().toStdString();
  ResetAll();
  runtest::UseModel(kQVMB12);
  WrkDir = disk.path();
  runtest::StartRawFile(0, held.file(QStringLiteral("cell1.txt")));
  runtest::StartRawFile(1, disk.file(QStringLiteral("cell2.txt")));
  RunId[0] = newRunId();
  RunId[1] = newRunId();
  block(1, {1});
  ASSERT_TRUE(CommitsEnded());
  ASSERT_EQ(AnlzKpPktNm, 1);
  held.holdSyncs();
  // A record a page, now and then two (a whole ring): more blocks than the
  // journal has pages.
  const uint32_t blocks = kJournalBytes / kJournalPage + 300;
  int answered = 0;
  for (uint32_t n = 2; n <= blocks; ++n) {
    AnlzRecBlkNm = n;
    {
      const RecordBlockAck ack(2);
      SvSmplRecT(1, 1, 3, 25, 1, 3.5, 0, n, 10);
    }
    ASSERT_TRUE(fakes::waitUntil([n] { return AnlzKpPktNm == static_cast<uint16_t>(n); }))
        << "block " << n << " waits for a sync of the result files";
    if (held.heldCalls() > 0) {
      held.release();
      held.holdSyncs();
      ++answered;
    }
  }
  held.release();
  EXPECT_GT(answered, 0) << "the file was never synced";
  ASSERT_TRUE(FilesSynced());
  EXPECT_EQ(ReadBytes(RwFlPth[1]).count(" 4CCC"), static_cast<qsizetype>(blocks - 1));
}

// A sync that takes longer than the wait's bound (a share gone) does not
// hold the wait: it ends at its bound, the work still under way.
TEST_F(ResultCommit, AWaitForTheStorageEndsAtItsBound) {
  plat::setSyncDelay(3 * fakes::kServedMs);
  block(1, {1});
  const HeldSince waiting;
  EXPECT_FALSE(awaitResultStorage(100));
  EXPECT_LT(waiting.ms(), fakes::kServedMs) << "the wait went on past its bound";
  EXPECT_TRUE(resultStorageBusy());
  EXPECT_EQ(AnlzKpPktNm, 0);
}

}  // namespace
