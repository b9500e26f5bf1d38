// Result lines no device sends again (the records a PC-run group makes
// itself) and the serial instruments' tick, on a disk that keeps only what
// was synced (SyncedOnlyDisk), as a power cut leaves it; without root's
// rights or mkfs.ext4 the tests skip and say why.
//  - The program's own records go into the journal as every line does: a
//    power cut after their records are durable loses none of them, though
//    their file was never synced: the start after it writes them from the
//    journal, each once.
//  - A kill, a start that takes up the files as the kill left them, more
//    records, then a power cut before the files were synced: no line of
//    either program is lost (the start keeps the journal's records of the
//    files it takes up until their next sync, since the killed program left
//    their lines unsynced).
//  - The files' syncs once the journal is half full: one round of one sync
//    a file, however many of the files' writes end while it runs (on a
//    stick that takes its syncs one at a time, 500 ms each, a round of 24
//    files takes 12 s, and every further one halves the acknowledgements).
//  - The tick hands every instrument's block over inside one
//    RecordCommitGroup: one journal record, one sync, and the
//    acknowledgements of all its blocks stand once it is durable; while the
//    journal cannot be written none stands, and the devices' copies are
//    written once, when it can.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <array>
#include <initializer_list>
#include <malloc.h>

#include "fakes/dialog_recorder.h"
#include "fakes/loopback_server.h"
#include "platform/cp1251.h"
#include "platform/file_sync.h"
#include "run/journal/block_journal.h"
#include "run/record_writer.h"
#include "run/restart/writer_resume.h"
#include "run/result_files.h"
#include "run/result_state.h"
#include "run/results/result_headers.h"
#include "run/results/result_output.h"
#include "run/run_fixture.h"
#include "run/writer_state.h"
#include "settings/settings_state.h"
#include "support/commits_ended.h"
#include "support/held_filesystem.h"
#include "support/small_filesystem.h"
#include "support/synced_only_disk.h"

namespace {

using runtest::ReadBytes;

class ResultSync : public runtest::RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    runtest::UseModel(kQVMB12);
  }
  void TearDown() override {
    plat::setSyncsFail(false);
    setResultSyncs(true);
    setResultSyncBound(0);
    (void)awaitResultStorage(10000);
    RunFixture::TearDown();
  }
  // A run on channel 1 in the disk's file `name`, under an identity of its
  // own.
  static void startOn(const SyncedOnlyDisk& disk, const QString& name) {
    WrkDir = disk.path();
    runtest::StartRawFile(0, disk.file(name));
    RunId[0] = newRunId();
  }
  // The power cut, and the start after it on what the disk kept: channel 1
  // taken up from the journal.
  void startAfterCut(SyncedOnlyDisk& disk, const QString& path, uint64_t run) {
    ResetAll();
    ASSERT_TRUE(disk.cutPowerAndRestart()) << disk.whyNot().toStdString();
    runtest::UseModel(kQVMB12);
    WrkDir = disk.path();
    runtest::TakeUpRun(0, path, run);
    EXPECT_EQ(writerResume[0], 0) << "the journal was not taken";
  }
  StorageOffThread offThread;
};

TEST_F(ResultSync, TheProgramsOwnRecordsOutliveAPowerCutOnceTheJournalHoldsThem) {
  SyncedOnlyDisk disk;
  if (!disk.available()) GTEST_SKIP() << disk.whyNot().toStdString();
  startOn(disk, QStringLiteral("pc.txt"));
  const QString path = RwFlPth[0];
  const int records = 300;
  for (int k = 0; k < records; ++k) {
    SvSmplRecT(0, 1, 3, 25, 1, 3.5 + 1e-4 * k, 0, k + 1, 10);
    if (k % 50 == 0) {
      ASSERT_TRUE(CommitsEnded());
    }
  }
  ASSERT_TRUE(CommitsEnded());
  const QByteArray written = ReadBytes(path);
  ASSERT_EQ(written.count(" 4CCC"), records);
  ASSERT_TRUE(disk.cutPower()) << disk.whyNot().toStdString();
  EXPECT_LT(ReadBytes(disk.afterCut(path)).size(), written.size()) << "the file was synced: nothing to show";

  startAfterCut(disk, path, RunId[0]);
  if (HasFatalFailure()) return;
  EXPECT_EQ(ReadBytes(RwFlPth[0]), written);
}

// The program's own records (a PC-run group's, which no device sends
// again) whose folder fills up: their lines wait in order, carried in the
// journal as it goes round (each record tries them once more, and the carry
// does not wait for that try), so the instrument beside them, whose blocks
// keep coming, is acknowledged throughout, past the journal's whole room;
// once there is room every line is in the file once, in order.
TEST_F(ResultSync, TheProgramsOwnLinesWaitingForRoomAreCarriedAndHoldNoOtherChannel) {
  SmallFilesystem small(1024 * 1024);
  if (!small.available()) GTEST_SKIP() << small.whyNot().toStdString();
  DialogRecorder dialogs;
  WrkDir = dir_.path();
  runtest::StartRawFile(0, small.file(QStringLiteral("pc.txt")));
  runtest::StartRawFile(1, file(QStringLiteral("device.txt")));
  for (int ch : {0, 1}) RunId[ch] = newRunId();
  ASSERT_TRUE(CommitsEnded());
  ASSERT_TRUE(small.fill(0));
  // What the journal holds counts here, not its syncs (thousands of them).
  setResultSyncs(false);
  // Past the journal's whole room at a record each.
  const int records = static_cast<int>(kJournalBytes / kJournalPage) + 200;
  bool waited = false;
  for (int k = 0; k < records; ++k) {
    const double t = k + 1;
    SvSmplRecT(0, 1, 3, 25, 1, 3.5 + 1e-5 * k, 0, t, 10);
    RecBlkNm[1] = static_cast<uint16_t>(k + 1);
    {
      const RecordBlockAck ack(0b10);
      SvSmplRecT(1, 1, 3, 25, 1, 3.6 + 1e-5 * k, 0, t, 10);
    }
    ASSERT_TRUE(fakes::waitUntil([k] { return KpPktNm[1] == static_cast<uint16_t>(k + 1); }, 10000))
        << "the instrument's block " << k + 1 << " waited for the program's own lines";
    waited = waited || resultLinesHeld(0);
  }
  ASSERT_TRUE(waited) << "the folder never filled";
  EXPECT_TRUE(resultLinesHeld(0));
  small.release();
  ASSERT_TRUE(fakes::waitUntil([] { return !resultLinesHeld(0); }, 10000)) << "the lines never went to their file";
  ASSERT_TRUE(FilesSynced());
  QByteArray shown;
  for (const QString& line : MF->Results.MemoRw[0]->lines()) shown += plat::toCp1251(line) + "\r\n";
  EXPECT_EQ(ReadBytes(RwFlPth[0]).count(" 4CCC"), records);
  EXPECT_EQ(ReadBytes(RwFlPth[0]), shown);
  EXPECT_EQ(dialogs.texts(), std::vector<QString>{runtest::WaitMessage(runtest::AddFailedHead(0, false), 0, RwFlPth[0], ENOSPC, true)});
}

// A kill leaves the lines written before it in the system's memory, not on
// the disk: the start after it finds its files whole and takes them up,
// and its records go on. A power cut then, before the files were synced
// again, must lose none of the lines the killed program had acknowledged.
TEST_F(ResultSync, LinesAKillLeftUnsyncedOutliveAPowerCutAfterTheRestart) {
  SyncedOnlyDisk disk;
  if (!disk.available()) GTEST_SKIP() << disk.whyNot().toStdString();
  startOn(disk, QStringLiteral("cell1.txt"));
  ASSERT_TRUE(CommitsEnded());
  const QString path = RwFlPth[0];
  const uint64_t run = RunId[0];
  auto records = [](int from, int to) {
    for (int k = from; k < to; ++k) SvSmplRecT(0, 1, 3, 25, 1, 3.5 + 1e-4 * k, 0, k + 1, 10);
    return CommitsEnded();
  };
  auto startAgain = [&] {
    ResetAll();
    runtest::UseModel(kQVMB12);
    WrkDir = disk.path();
    runtest::TakeUpRun(0, path, run);
    EXPECT_EQ(writerResume[0], 0) << "the journal was not taken";
  };
  ASSERT_TRUE(records(0, 20));
  const QByteArray beforeKill = ReadBytes(path);
  ASSERT_EQ(beforeKill.count(" 4CCC"), 20);

  startAgain();  // the kill: the files as the system holds them
  ASSERT_EQ(ReadBytes(path), beforeKill);
  ASSERT_TRUE(records(20, 25));
  const QByteArray written = ReadBytes(path);
  ASSERT_EQ(written.count(" 4CCC"), 25);

  ASSERT_TRUE(disk.cutPowerAndRestart()) << disk.whyNot().toStdString();
  startAgain();
  EXPECT_EQ(ReadBytes(path), written);
}

// A kill while channel 1's test had ended and channel 2's went on, their
// last lines in the system's memory only. The start finds both files as
// the journal says and leaves them so; channel 2's records go on and its
// file's sync lets the journal go of what the start read. A power cut
// then: channel 1's file, which got no line since, still holds every line
// the killed program wrote (the start made what it left durable).
TEST_F(ResultSync, AFileTheStartLeavesAsTheJournalSaysOutlivesAPowerCut) {
  SyncedOnlyDisk disk;
  if (!disk.available()) GTEST_SKIP() << disk.whyNot().toStdString();
  WrkDir = disk.path();
  std::array<QString, 2> paths;
  std::array<uint64_t, 2> runs{};
  for (int ch : {0, 1}) {
    runtest::StartRawFile(ch, disk.file(QStringLiteral("cell%1.txt").arg(ch + 1)));
    RunId[ch] = runs[static_cast<size_t>(ch)] = newRunId();
    paths[static_cast<size_t>(ch)] = RwFlPth[ch];
  }
  ASSERT_TRUE(FilesSynced());
  int k = 0;
  auto records = [&k](std::initializer_list<int> channels, int count) {
    for (int end = k + count; k < end; ++k)
      for (int ch : channels) SvSmplRecT(ch, 1, 3, 25, 1, 3.5 + 1e-4 * k, 0, k + 1, 10);
    return CommitsEnded();
  };
  ASSERT_TRUE(records({0, 1}, 20));
  const QByteArray ended = ReadBytes(paths[0]);
  ASSERT_EQ(ended.count(" 4CCC"), 20);

  // The kill: the files as the system holds them.
  ResetAll();
  runtest::UseModel(kQVMB12);
  WrkDir = disk.path();
  for (int ch : {0, 1}) runtest::NameRun(ch, paths[static_cast<size_t>(ch)], runs[static_cast<size_t>(ch)]);
  ASSERT_TRUE(RunFolderTakenUp());
  ASSERT_EQ(ReadBytes(paths[0]), ended);
  ASSERT_TRUE(records({1}, 5));
  ASSERT_TRUE(FilesSynced());
  ASSERT_TRUE(records({1}, 5));  // a record that no longer needs what the start read

  ASSERT_TRUE(disk.cutPowerAndRestart()) << disk.whyNot().toStdString();
  const QByteArray after = ReadBytes(paths[0]);
  EXPECT_EQ(after.count(" 4CCC"), 20);
  EXPECT_TRUE(after == ended);
}

// Device blocks of one record each, every one acknowledged once its journal
// record is durable, and the file not synced since the start: a power cut
// takes the file's lines back to what the start made. However many journal
// records went since (each keeps the channel's ring only now and then), the
// journal keeps every acknowledged block's lines until its file holds them
// durably: the start after the cut writes them all, each once.
//
// The system writes a file's pages back by itself now and then (every few
// seconds, and sooner on a machine busy writing other files), so the disk
// may hold more of the file than was synced; a power cut before that
// write-back leaves no more than was synced, and that is the cut made here:
// the program has not synced the file since its start, and the file on the
// disk after the cut is taken back to what was synced.
TEST_F(ResultSync, EveryAcknowledgedBlockOutlivesAPowerCutBeforeItsFileIsSynced) {
  SyncedOnlyDisk disk;
  if (!disk.available()) GTEST_SKIP() << disk.whyNot().toStdString();
  startOn(disk, QStringLiteral("cell1.txt"));
  ASSERT_TRUE(CommitsEnded());
  const QString path = RwFlPth[0];
  const uint64_t run = RunId[0];
  constexpr int kBlocks = 40;
  for (int n = 1; n <= kBlocks; ++n) {
    AnlzRecBlkNm = static_cast<uint32_t>(n);
    {
      const RecordBlockAck ack(1);
      SvSmplRecT(0, 1, 3, 25, 1, 3.5 + 1e-4 * n, 0, n, 10);
    }
    ASSERT_TRUE(fakes::waitUntil([n] { return AnlzKpPktNm == n; })) << "block " << n << " never acknowledged";
  }
  ASSERT_TRUE(CommitsEnded());
  const QByteArray written = ReadBytes(path);
  ASSERT_EQ(written.count(" 4CCC"), kBlocks);
  // What the program made durable of the file: no block's line (every
  // block's line gone at the cut: the start has to reach back past the
  // records that keep the ring whole).
  const int64_t synced = std::max<int64_t>(0, resultFiles.value(path).synced);
  ASSERT_EQ(written.left(synced).count(" 4CCC"), 0) << "the program synced the file: nothing to show";

  ResetAll();
  ASSERT_TRUE(disk.cutPowerAndRestart()) << disk.whyNot().toStdString();
  if (QFileInfo::exists(path)) {
    ASSERT_TRUE(QFile::resize(path, std::min<int64_t>(synced, QFileInfo(path).size())));
  }
  runtest::UseModel(kQVMB12);
  WrkDir = disk.path();
  runtest::TakeUpRun(0, path, run);
  EXPECT_EQ(writerResume[0], 0) << "the journal was not taken";
  const QByteArray after = ReadBytes(path);
  EXPECT_EQ(after.count(" 4CCC"), kBlocks);
  EXPECT_EQ(after, written);
}

TEST_F(ResultSync, AGroupOfBlocksIsOneRecordAcknowledgedOnceItIsDurable) {
  DialogRecorder dialogs;
  SyncedOnlyDisk disk;
  if (!disk.available()) GTEST_SKIP() << disk.whyNot().toStdString();
  WrkDir = disk.path();
  for (int ch : {0, 1}) {
    runtest::StartRawFile(ch, disk.file(QStringLiteral("cell%1.txt").arg(ch + 1)));
    RunId[ch] = newRunId();
  }
  ASSERT_TRUE(CommitsEnded());
  // The tick: a block of each instrument with `records` records (a block
  // holds fewer than the 92 the ring keeps).
  auto tick = [](uint16_t number, int records) {
    const uint64_t before = journalLastSeq();
    {
      const RecordCommitGroup oneSync;
      for (int ch : {0, 1}) {
        RecBlkNm[ch] = number;
        const RecordBlockAck ack(static_cast<uint16_t>(1u << ch));
        for (int k = 0; k < records; ++k)
          SvSmplRecT(static_cast<uint8_t>(ch), 1, 3, 25, 1, 3.5, 0, number * 1000 + k, 10);
      }
      EXPECT_EQ(journalLastSeq(), before) << "a record before the group's end";
    }
    EXPECT_LE(journalLastSeq(), before + 1) << "more than one record for the group";
    EXPECT_NE(KpPktNm[0], number);
    EXPECT_NE(KpPktNm[1], number);
  };
  tick(1, 1);
  ASSERT_TRUE(CommitsEnded());
  EXPECT_EQ(KpPktNm[0], 1);
  EXPECT_EQ(KpPktNm[1], 1);
  // The journal cannot be written: nothing of the next tick is
  // acknowledged, and its copies are repeats.
  plat::setSyncsFail(true);
  tick(2, 80);
  ASSERT_TRUE(fakes::waitUntil([&] { return !dialogs.messages.empty(); }));
  tick(2, 80);
  EXPECT_EQ(KpPktNm[0], 1);
  EXPECT_EQ(KpPktNm[1], 1);
  plat::setSyncsFail(false);
  ASSERT_TRUE(fakes::waitUntil([&] {
    if (KpPktNm[0] == 2 && KpPktNm[1] == 2) return true;
    tick(2, 80);
    return false;
  }));
  ASSERT_TRUE(CommitsEnded());
  std::array<uint64_t, 2> runs{RunId[0], RunId[1]};
  const std::array<QString, 2> paths{RwFlPth[0], RwFlPth[1]};
  const std::array<QByteArray, 2> written{ReadBytes(RwFlPth[0]), ReadBytes(RwFlPth[1])};
  ResetAll();
  ASSERT_TRUE(disk.cutPowerAndRestart()) << disk.whyNot().toStdString();
  runtest::UseModel(kQVMB12);
  WrkDir = disk.path();
  for (int ch : {0, 1}) runtest::NameRun(ch, paths[static_cast<size_t>(ch)], runs[static_cast<size_t>(ch)]);
  ASSERT_TRUE(RunFolderTakenUp());
  for (int ch : {0, 1}) {
    const QByteArray cut = ReadBytes(RwFlPth[ch]);
    EXPECT_EQ(cut, written[static_cast<size_t>(ch)]) << ch;
    EXPECT_EQ(cut.count(" 4CCC"), 81) << ch;
  }
}

// Twelve files on a slow stick (the tests' held file system, its syncs
// taken one at a time), the journal on a disk of its own: lines go on being
// written while the round the half-full journal asked for runs. That round
// lets go of half the journal; no second or third round follows it.
TEST_F(ResultSync, AHalfFullJournalMakesOneRoundOfTheFilesSyncs) {
  DialogRecorder dialogs;
  HeldFilesystem stick;
  if (!stick.available()) GTEST_SKIP() << stick.whyNot().toStdString();
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  WrkDir = work.path();
  constexpr int kFiles = 12;
  auto path = [&stick](int ch) { return stick.path() + QStringLiteral("/cell%1.txt").arg(ch + 1); };
  int line = 0;
  auto record = [&] {
    for (int ch = 0; ch < kFiles; ++ch) writeResultLine(ch, ResultFile::Raw, path(ch), QStringLiteral("line %1").arg(++line));
    (void)recordResultLines();
    QCoreApplication::processEvents();
  };
  record();
  ASSERT_TRUE(FilesSynced());
  stick.setSyncsOneAtATime(true);
  stick.setSyncDelay(40);
  const uint64_t before = stick.syncsDone();
  // The records keep pace with the journal, as a device's blocks do (each
  // waits for its acknowledgement): the round the half-full journal asks
  // for covers all but the last few of them, however slow the journal's
  // disk. Records that ran far ahead of their journal would leave the
  // journal half full after that round, and a second one would be due.
  // The fill is looked at as each record is made, before the round it asks
  // for can run and let go of it.
  for (;;) {
    for (int k = 0; k < 32 && journalFill() <= 0.5; ++k) record();
    if (journalFill() > 0.5 || line >= 20000 * kFiles) break;
    ASSERT_TRUE(plat::serveEventsUntil(resultRecordsSettled, 30000)) << "the journal stalled";
  }
  ASSERT_GT(journalFill(), 0.5);
  // A second of the run after it: the round runs meanwhile (its twelve
  // syncs take half a second), the writes of the files end all along.
  QElapsedTimer more;
  more.start();
  while (more.elapsed() < 1000) {
    record();
    QTest::qWait(5);
  }
  ASSERT_TRUE(CommitsEnded());
  ASSERT_TRUE(fakes::waitUntil([] { return !resultStorageBusy(); }));
  QTest::qWait(500);  // a round that would follow has begun by now
  ASSERT_TRUE(fakes::waitUntil([] { return !resultStorageBusy(); }));
  EXPECT_EQ(stick.syncsDone() - before, static_cast<uint64_t>(kFiles)) << "syncs of the files";
  EXPECT_LT(journalFill(), 0.5);
  ASSERT_TRUE(FilesSynced());  // while the stick is there
  EXPECT_TRUE(dialogs.texts().empty());
}

// A round of the files' syncs that begins while a new file's first lines
// still wait for their journal record (a new cycle's header, say, at the
// moment the journal asks for a round) has nothing of that file to sync
// yet: the file is not there until its lines are written. The round leaves
// it to the next one; no failure is reported, and the file is written once.
TEST_F(ResultSync, ARoundBeforeANewFilesFirstLinesAreWrittenLeavesItToTheNext) {
  DialogRecorder dialogs;
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  WrkDir = work.path();
  const QString path = work.filePath(QStringLiteral("cell1-00000002.txt"));
  writeNewResultFile(0, ResultFile::Raw, path, {QStringLiteral("header"), QStringLiteral("title")});
  syncResultFiles();  // before the event loop makes the lines' record
  ASSERT_TRUE(CommitsEnded());
  ASSERT_TRUE(fakes::waitUntil([] { return !resultStorageBusy(); }));
  EXPECT_TRUE(dialogs.texts().empty()) << (dialogs.texts().empty() ? std::string() : dialogs.texts().front().toStdString());
  EXPECT_EQ(ReadBytes(path), QByteArray("header\r\ntitle\r\n"));
  ASSERT_TRUE(FilesSynced());
  EXPECT_TRUE(dialogs.texts().empty()) << (dialogs.texts().empty() ? std::string() : dialogs.texts().front().toStdString());
  EXPECT_EQ(ReadBytes(path), QByteArray("header\r\ntitle\r\n"));
}

// The working folder on storage that stops answering while the program's
// own records (a PC-run group's, which no device sends again) go on: twelve
// channels, a line each a record. The records pile up, each waiting for the
// storage as the bytes it will write and no more: memory grows by what the
// lines and the records' bytes take, not by a second copy of them (the
// memory in use measured as the allocator counts it).
TEST_F(ResultSync, RecordsPilingUpInAHangKeepOnlyTheirBytes) {
  DialogRecorder dialogs;
  HeldFilesystem share;
  if (!share.available()) GTEST_SKIP() << share.whyNot().toStdString();
  WrkDir = share.path();
  constexpr int kChannelsWritten = 12;
  for (int ch = 0; ch < kChannelsWritten; ++ch) RunId[ch] = newRunId();
  auto path = [&share](int ch) { return share.path() + QStringLiteral("/cell%1.txt").arg(ch + 1); };
  int line = 0;
  auto record = [&] {
    for (int ch = 0; ch < kChannelsWritten; ++ch)
      writeResultLine(ch, ResultFile::Raw, path(ch),
                      QStringLiteral("%1  4CCC 1.000000 3.6210 1.0000 25.2 .00012 .00028 .00101").arg(++line, 7));
    (void)recordResultLines();
    QCoreApplication::processEvents();
  };
  record();
  ASSERT_TRUE(CommitsEnded());
  share.holdCalls();
  record();
  ASSERT_TRUE(share.waitForHeld(1, std::chrono::seconds(10)));
  constexpr int kRecords = 800;
  const size_t before = mallinfo2().uordblks;
  const uint64_t first = journalLastSeq();
  for (int k = 0; k < kRecords; ++k) record();
  ASSERT_EQ(journalLastSeq() - first, static_cast<uint64_t>(kRecords));
  const double perRecord = static_cast<double>(mallinfo2().uordblks - before) / kRecords;
  qint64 bytes = 0;
  for (const JournalPending& p : journalState.unsynced) bytes += p.bytes.size();
  const double bytesPerRecord = static_cast<double>(bytes) / static_cast<double>(journalState.unsynced.size());
  RecordProperty("bytes_per_record", static_cast<int>(perRecord));
  // Its bytes, its place in the journal's queue and its twelve lines on
  // their way to their files (some 14.4 KiB in all here); a record that also
  // kept what it was made of (its pieces and the channels' states) takes
  // over 19 KiB.
  EXPECT_LT(perRecord, bytesPerRecord + 8.5 * 1024) << "bytes a record of " << bytesPerRecord << " bytes";
  share.release();
  ASSERT_TRUE(FilesSynced());  // while the share is there
  EXPECT_TRUE(dialogs.texts().empty());
}

}  // namespace

// The files' syncs at the latest a while after the last round ended (15
// minutes; 10 s here), however late the first line after it came: a power
// cut a while after a round finds on the disk every line written before the
// next round was due, though the journal was far from half full. The device
// paused 8 s after a round, then sent a block: its line is on the disk by
// the bound counted from the round, some 2 s after it, not a whole bound
// after it (what a power cut leaves is looked at again and again until the
// line is there, so a loaded machine's late timer costs no margin but the
// 8 s between the two).
TEST_F(ResultSync, TheLatestRoundIsCountedFromTheLastOne) {
  SyncedOnlyDisk disk;
  if (!disk.available()) GTEST_SKIP() << disk.whyNot().toStdString();
  constexpr int kBoundMs = 10000, kPauseMs = 8000;
  setResultSyncBound(kBoundMs);
  startOn(disk, QStringLiteral("cell1.txt"));
  const QString path = RwFlPth[0];
  auto block = [](int n) {
    AnlzRecBlkNm = static_cast<uint32_t>(n);
    const RecordBlockAck ack(1);
    SvSmplRecT(0, 1, 3, 25, 1, 3.5 + 1e-4 * n, 0, n, 10);
  };
  block(1);
  ASSERT_TRUE(FilesSynced());
  QTest::qWait(kPauseMs);
  block(2);
  QElapsedTimer sinceBlock;
  sinceBlock.start();
  ASSERT_TRUE(CommitsEnded());
  bool onTheDisk = false;
  while (!onTheDisk && sinceBlock.elapsed() < kBoundMs) {
    ASSERT_TRUE(disk.cutPower()) << disk.whyNot().toStdString();
    onTheDisk = ReadBytes(disk.afterCut(path)).count(" 4CCC") == 2;
    if (!onTheDisk) QTest::qWait(250);
  }
  EXPECT_TRUE(onTheDisk) << "block 2's line was not synced within a whole bound after it";
}
