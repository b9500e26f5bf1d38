// The record writers after a crash: the program ends with no close and no
// settings save, and starts again from the last saved settings and the
// files as the crash left them (as the start-up does: the run's files
// followed and their tails repaired, the buffers read back). The device sends
// again every block it saw unacknowledged.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "comm/link_state.h"
#include "core/file_limits.h"
#include "core/format.h"
#include "platform/file_sync.h"
#include "fakes/loopback_server.h"
#include "run/journal/block_journal.h"
#include "run/results/raw_lines.h"
#include "run/record_writer.h"
#include "run/result_files.h"
#include "run/results/result_headers.h"
#include "run/results/result_output.h"
#include "run/time_format.h"
#include "run/restart/writer_resume.h"
#include "settings_fixture.h"
#include "run/writer_state.h"
#include "support/commits_ended.h"
#include "support/run_start.h"
#include "support/small_filesystem.h"
#include "support/storage_off_thread.h"

namespace {

class WriterCrash : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    useModel();
    ResetLinkState();
    for (int ch : {0, 1}) {
      RwSvOn[ch] = 1;
      RwFlPth[ch] = dir.file(QStringLiteral("cell%1.txt").arg(ch + 1));
      RwFlNmSt(ch);
      OpnRwFlT(static_cast<uint8_t>(ch));
      RunId[ch] = newRunId();  // as a Start gives the run its identity
    }
  }
  void TearDown() override {
    closeResultFiles();
    SettingsTest::TearDown();
  }
  static void useModel() {
    DvcTp = kQVMB12;
    DvcLwVlt = 0;
    SetDvcPrms();
  }
  // Record of a channel at step time t of cycle `cycle`, step 4: a charge at
  // about 1 A, so that Q at t s is t / 3600 Ah in the file's digits. The
  // values have more digits than the file keeps.
  static void record(int ch, double t, int32_t cycle = 1) {
    SvSmplRecT(static_cast<uint8_t>(ch), cycle, 3, 25.0123, 1.0000012, 3.5 + t / 1000 + 0.0000123, 0.0201234, t, 10);
  }
  // One record block of the analyzer with the channels' records at the
  // given step times, as its link hands them over, and the commit of its
  // lines ended.
  static void block(uint32_t number, std::initializer_list<double> times, uint16_t channels = 1, int32_t cycle = 1) {
    AnlzRecBlkNm = number;
    {
      const RecordBlockAck ack(channels);
      for (double t : times)
        for (int ch = 0; ch < 2; ++ch)
          if (channels >> ch & 1) record(ch, t, cycle);
    }
    EXPECT_TRUE(CommitsEnded());
  }
  // Lines of channel ch's RAW file of the cycle at step time t.
  static QStringList linesAt(int ch, double t, int32_t cycle = 1) {
    const QString head = PadLSpc(QString::number(cycle), 7) + QStringLiteral("  4CCC") +
                         FmtTm(ValidTmFrmt(ChTmFrmt[ch]), t);
    return fileLines(rawPathOfCycle(RwFlPth[ch], cycle))
        .filter(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(head)));
  }
  // The program ends without its close (nothing saved) and starts again as
  // the start-up does: settings, the files taken up, the buffers read back
  // (`readBack`: wait until they are in).
  void crashAndStart(bool readBack = true) {
    restart();
    useModel();
    ResetLinkState();
    ASSERT_TRUE(RunFolderTakenUp());
    for (int ch : {0, 1}) {
      if (RwFlPth[ch].isEmpty()) continue;
      ASSERT_TRUE(MF->Results.MemoRw[ch]->loadFromFile(RwFlPth[ch], kRawFileMaxBytes));
      if (readBack) MF->Results.MemoRw[ch]->lineCount();
    }
  }
};

// The block whose answer the crash cut off comes again: its records are in
// the file already and are repeats, acknowledged; Q goes on from the file.
TEST_F(WriterCrash, ARecordTheFileHoldsIsARepeat) {
  block(1, {1, 2});
  save();
  block(2, {3, 4});  // written; the device never gets the acknowledgement
  crashAndStart();
  block(2, {3, 4});
  EXPECT_EQ(AnlzKpPktNm, 2);
  block(3, {5});
  EXPECT_EQ(AnlzKpPktNm, 3);
  closeResultFiles();
  for (double t : {1, 2, 3, 4, 5}) EXPECT_EQ(linesAt(0, t).size(), 1) << t;
  const QStringList last = linesAt(0, 5);
  ASSERT_EQ(last.size(), 1);
  EXPECT_EQ(QStringView(last[0]).mid(49, 6), FltToStrD6(5.0 / 3600));
}

// A start that takes up the files saves nothing it did not see again: two
// crashes in a row with no record between count the file's lines once.
TEST_F(WriterCrash, TwoCrashesInARowCountNothingTwice) {
  block(1, {1, 2});
  save();
  block(2, {3, 4});
  crashAndStart();
  resumeWriter(0);
  save();
  crashAndStart();
  block(3, {5});
  closeResultFiles();
  const QStringList last = linesAt(0, 5);
  ASSERT_EQ(last.size(), 1);
  EXPECT_EQ(RwFldCycle(last[0]), u"      1");
  EXPECT_EQ(QStringView(last[0]).mid(49, 6), FltToStrD6(5.0 / 3600));
}

// A writer takes up a long file on a worker (a month-long cycle holds
// millions of lines), its state untouched until the worker is done, and
// ends where it ends in one go: the same sums, the same next line.
TEST_F(WriterCrash, AResumeOnAWorkerEndsAsOneInOneGo) {
  save();  // as the start saves: nothing of the run's records known
  for (int k = 1; k <= 1500; ++k) {
    AnlzRecBlkNm = static_cast<uint32_t>(k);
    const RecordBlockAck ack(1);
    SvSmplRecT(0, 1, k <= 700 ? 3 : 4, 25.0123, k <= 700 ? 1.0000012 : -0.5000021, 3.5 + k * 1e-4 + 0.0000123,
               0.0201234, k <= 700 ? k : k - 700, 10);
  }
  // A start without the journal (a folder of an older build) takes the file
  // up from its lines.
  const QString path = RwFlPth[0];
  const QString journal = QDir(WrkDir).filePath(QString::fromLatin1(kJournalName));
  ASSERT_TRUE(QFile::remove(journal));
  const QByteArray crashed = fileBytes(path);
  auto nextLine = [&] {
    AnlzRecBlkNm = 2000;
    const RecordBlockAck ack(1);
    SvSmplRecT(0, 1, 4, 25.0123, -0.5000021, 3.7, 0.0201234, 801, 10);
  };
  // In one go.
  crashAndStart();
  resumeWriter(0);
  const RsltPrmRec oneGo = RsltPrm;
  nextLine();
  const QStringList afterOneGo = fileLines(path);
  // On a worker, the window's thread going on meanwhile.
  writeBytes(path, crashed);
  ASSERT_TRUE(QFile::remove(journal));
  crashAndStart();
  {
    const StorageOffThread offThread;
    const RsltPrmRec before = RsltPrm;
    EXPECT_FALSE(resumeWriters());
    EXPECT_EQ(RsltPrm.QChg[0], before.QChg[0]);
    EXPECT_EQ(RsltPrm.PrvT[0], before.PrvT[0]);
    EXPECT_TRUE(fakes::waitUntil([] { return resumeWriters(); }));
  }
  using Sums = PerChannel<double> RsltPrmRec::*;
  for (Sums sums : {&RsltPrmRec::QAcc, &RsltPrmRec::EAcc, &RsltPrmRec::PrvT, &RsltPrmRec::QChg, &RsltPrmRec::QDch,
                    &RsltPrmRec::EChg, &RsltPrmRec::EDch})
    EXPECT_EQ((RsltPrm.*sums)[0], (oneGo.*sums)[0]);
  nextLine();
  EXPECT_EQ(fileLines(path), afterOneGo);
  EXPECT_EQ(afterOneGo.size(), fileLines(path).size());
}

// A cycle that began after the last save, its file long: the restart takes
// it up (the journal names it) in slices while the device goes on sending
// its next block; each copy is left to the device whole until the writer
// is done, and the block is acknowledged only with its line in the file.
TEST_F(WriterCrash, ALongNextCycleFileIsTakenUpWhileTheDeviceGoesOn) {
  block(1, {1});
  save();  // the settings name cycle 1's file
  {
    // The long cycle 2 written quickly: its lines synced by the last block.
    setResultSyncs(false);
    for (int k = 1; k < 3000; ++k) block(static_cast<uint32_t>(k + 1), {static_cast<double>(k)}, 1, 2);
    setResultSyncs(true);
    block(3001, {3000}, 1, 2);
  }
  const QString cycle2 = RwFlPth[0];
  crashAndStart(false);
  ASSERT_EQ(RwFlPth[0], cycle2);
  int copies = 0;
  for (; AnlzKpPktNm != 3002 && copies < 100000; ++copies) {
    block(3002, {3001}, 1, 2);
    if (AnlzKpPktNm != 3002) {
      EXPECT_EQ(linesAt(0, 3001, 2).size(), 0) << copies;
    }
    QCoreApplication::processEvents();
  }
  EXPECT_GT(copies, 1);
  EXPECT_EQ(AnlzKpPktNm, 3002);
  closeResultFiles();
  for (double t : {1.0, 1500.0, 3000.0, 3001.0}) EXPECT_EQ(linesAt(0, t, 2).size(), 1) << t;
  EXPECT_EQ(fileLines(cycle2).filter(QRegularExpression(QStringLiteral("^      2  4CCC"))).size(), 3001);
}

// While one channel of a block still reads its file back at start, none of
// the block's records is written: the device sends the block again, and
// each record goes to its file once.
TEST_F(WriterCrash, ABlockWaitsWholeWhileOneOfItsChannelsReadsBack) {
  block(1, {1}, 0b11);
  save();
  crashAndStart(false);
  MF->Results.MemoRw[0]->lineCount();  // channel 1's buffer is in, channel 2's is still read
  ASSERT_TRUE(MF->Results.MemoRw[1]->isLoading());
  const QByteArray before = fileBytes(RwFlPth[0]);
  block(2, {2}, 0b11);
  EXPECT_EQ(AnlzKpPktNm, 0);
  EXPECT_EQ(fileBytes(RwFlPth[0]), before);
  // The program ends again before the file is in; the device goes on sending.
  crashAndStart();
  block(2, {2}, 0b11);
  EXPECT_EQ(AnlzKpPktNm, 2);
  closeResultFiles();
  for (int ch : {0, 1}) EXPECT_EQ(linesAt(ch, 2).size(), 1) << ch;
}

// The program's own records (the PC runs the group) are sent by no device:
// one that comes while the channel's file is read back waits for it, also
// after a device's block has been handed over.
TEST_F(WriterCrash, AProgramsOwnRecordWaitsForItsFileAfterADevicesBlock) {
  record(0, 1);
  save();
  crashAndStart(false);
  MF->Results.MemoRw[1]->lineCount();
  {
    // A device's block for the other channel (its commit not waited for:
    // the event loop would take channel 1's buffer in meanwhile).
    AnlzRecBlkNm = 7;
    const RecordBlockAck ack(0b10);
    record(1, 1);
  }
  ASSERT_TRUE(MF->Results.MemoRw[0]->isLoading());
  record(0, 2);
  closeResultFiles();
  EXPECT_EQ(linesAt(0, 2).size(), 1);
}

// A cycle that began after the last save: the journal written with its
// blocks names its file, so the restart goes on in it, never creates it
// anew, though the settings still name cycle 1's.
TEST_F(WriterCrash, TheNextCyclesFileTheJournalNamesIsGoneOnIn) {
  block(1, {1, 2});
  save();
  block(2, {1}, 1, 2);
  block(3, {2}, 1, 2);
  const QString cycle2 = RwFlPth[0];
  ASSERT_TRUE(cycle2.endsWith(QStringLiteral("-00000002.txt")));
  crashAndStart();
  EXPECT_EQ(RwFlPth[0], cycle2);
  block(4, {3}, 1, 2);
  EXPECT_EQ(AnlzKpPktNm, 4);
  closeResultFiles();
  EXPECT_EQ(RwFlPth[0], cycle2);
  for (double t : {1, 2, 3}) EXPECT_EQ(linesAt(0, t, 2).size(), 1) << t;
}

// A power cut can tear the journal's last record: the one before it stands.
// The block it was written for was never acknowledged, and its lines never
// reached the files (a line goes to its file only once its record is
// durable); it comes again: its records are written once, and the new
// cycle's file only that block began is written anew.
TEST_F(WriterCrash, ATornJournalRecordLeavesTheOneBefore) {
  block(1, {1, 2});
  save();
  block(2, {3});
  const QString journal = QDir(WrkDir).filePath(QString::fromLatin1(kJournalName));
  const QByteArray before = fileBytes(journal);
  const QString cycle1 = RwFlPth[0];
  const QByteArray cycle1Bytes = fileBytes(cycle1);
  block(3, {1}, 1, 2);  // the first record of cycle 2, in a file of its own
  const QString cycle2 = RwFlPth[0];
  // What the cut leaves: the files without the block's lines, the journal
  // with its record torn half way (its second half as before the write).
  QByteArray torn = fileBytes(journal);
  ASSERT_EQ(torn.size(), before.size());
  qsizetype first = -1, last = -1;
  for (qsizetype at = 0; at < torn.size(); ++at)
    if (torn[at] != before[at]) {
      if (first < 0) first = at;
      last = at;
    }
  ASSERT_GE(first, 0);
  const qsizetype half = first + (last - first) / 2;
  torn.replace(half, last + 1 - half, before.mid(half, last + 1 - half));
  closeResultFiles();
  writeBytes(journal, torn);
  writeBytes(cycle1, cycle1Bytes);
  ASSERT_TRUE(QFile::remove(cycle2));
  crashAndStart();
  EXPECT_TRUE(RwFlPth[0].endsWith(QStringLiteral("-00000001.txt")));
  block(3, {1}, 1, 2);
  block(4, {2}, 1, 2);
  EXPECT_EQ(AnlzKpPktNm, 4);
  closeResultFiles();
  EXPECT_EQ(RwFlPth[0], cycle2);
  for (double t : {1, 2, 3}) EXPECT_EQ(linesAt(0, t).size(), 1) << t;
  for (double t : {1, 2}) EXPECT_EQ(linesAt(0, t, 2).size(), 1) << t;
}

// The records of several blocks can be on their way at once (a share that
// takes long to sync): none is written over a record a restart may need,
// so a power cut that tears every record written since the last durable one
// leaves that one to go on from.
TEST_F(WriterCrash, ACutWhileRecordsAreOnTheirWayLeavesTheLastDurableOne) {
  block(1, {1});  // its record is durable
  save();
  const uint64_t durable = journalLastSeq();
  const QString journal = QDir(WrkDir).filePath(QString::fromLatin1(kJournalName));
  const QByteArray was = fileBytes(journal);
  const QByteArray raw = fileBytes(RwFlPth[0]);  // the blocks' lines reach it once their records are durable
  QByteArray cut;
  {
    const StorageOffThread offThread;
    plat::setSyncDelay(1500);
    for (uint32_t n : {2u, 3u}) {
      AnlzRecBlkNm = n;
      const RecordBlockAck ack(1);
      record(0, n);
    }
    ASSERT_TRUE(fakes::waitUntil([&] { return fileBytes(journal) != was; }));
    ASSERT_TRUE(resultStorageBusy());
    cut = fileBytes(journal);
    plat::setSyncDelay(0);
    ASSERT_TRUE(CommitsEnded());
  }
  // The cut: every byte written since block 1's record was durable is torn.
  ASSERT_EQ(cut.size(), was.size());
  int torn = 0;
  for (qsizetype at = 0; at < cut.size(); ++at)
    if (cut[at] != was[at]) {
      cut[at] = '\x5A';
      ++torn;
    }
  ASSERT_GT(torn, 0);
  closeResultFiles();
  writeBytes(journal, cut);
  writeBytes(RwFlPth[0], raw);
  crashAndStart();
  EXPECT_EQ(journalRecoveredSeq(), durable);
  EXPECT_EQ(writerResume[0], 0) << "the journal was not taken";
}

// A settings save keeps the writers' running sums and ring: it waits, the
// window going on, until no commit of result lines is under way, so it
// holds no record whose line a power cut could still take.
TEST_F(WriterCrash, ASettingsSaveWaitsForTheCommitsUnderWay) {
  const StorageOffThread offThread;
  SttngsRdy = 1;
  block(1, {1});
  const QString settings = QDir(WrkDir).filePath(QStringLiteral("Settings.bi1"));
  plat::setSyncDelay(1000);
  AnlzRecBlkNm = 2;
  {
    const RecordBlockAck ack(1);
    record(0, 2);
  }
  ASSERT_TRUE(resultStorageBusy());
  saveSettingsOnceDurable();
  EXPECT_FALSE(QFileInfo::exists(settings)) << "saved while a commit was under way";
  plat::setSyncDelay(0);
  EXPECT_TRUE(fakes::waitUntil([&] { return QFileInfo::exists(settings); }));
  EXPECT_FALSE(resultStorageBusy());
  // The save came after block 2 was durable: its record is in the ring kept.
  crashAndStart();
  EXPECT_EQ(KpBf[0][static_cast<size_t>((KpBfWr[0] + kKpBfSize - 1) % kKpBfSize)].KpBfTm, 2.0);
}

// A journal put back from a copy of this run's own, taken blocks before (a
// backup restored, a read-only copy mounted over it): the files hold lines
// after its last record. It is no longer their truth, also for the file the
// run made: nothing of them is cut back to it, the start goes on from the
// files, and each record stays in them once.
TEST_F(WriterCrash, AJournalBehindItsFilesIsNotTheirTruth) {
  block(1, {1, 2});
  save();
  const QString journal = QDir(WrkDir).filePath(QString::fromLatin1(kJournalName));
  const QByteArray copy = fileBytes(journal);
  block(2, {3, 4});
  block(3, {5});
  const QByteArray raw = fileBytes(RwFlPth[0]);
  closeResultFiles();
  writeBytes(journal, copy);
  crashAndStart();
  EXPECT_EQ(fileBytes(RwFlPth[0]), raw) << "the file was cut back to the journal";
  EXPECT_NE(writerResume[0], 0) << "the journal behind the file was taken";
  block(4, {6});
  EXPECT_EQ(AnlzKpPktNm, 4);
  closeResultFiles();
  for (double t : {1, 2, 3, 4, 5, 6}) EXPECT_EQ(linesAt(0, t).size(), 1) << t;
}

// Lines held back by a full disk when the program is killed: the
// analyzer's block was acknowledged once its journal record (which holds
// every line before any file does) was durable, the file holds only those
// that fitted. At the next start the file is completed from the journal
// when the disk has room again; on a disk still full the channel goes on
// from the journal all the same, its buffer holding what the file lacks,
// the lines it lacks waiting to be written, and the device's next block is
// acknowledged. Once the disk takes them every record is in the file once,
// counted once. The parameter: the disk has room again at the restart.
class WriterCrashFullDisk : public WriterCrash, public ::testing::WithParamInterface<bool> {};

TEST_P(WriterCrashFullDisk, HeldLinesAreCountedOnce) {
  const bool roomAtRestart = GetParam();
  SmallFilesystem small(64 * 1024);
  if (!small.available()) GTEST_SKIP() << small.whyNot().toStdString();
  RwFlPth[0] = small.file(QStringLiteral("cell1.txt"));
  RwFlNmSt(0);
  OpnRwFlT(0);
  // Block 2: records at 3 to 80 s, more than the file's last page holds.
  auto blockTwo = [] {
    AnlzRecBlkNm = 2;
    {
      const RecordBlockAck ack(1);
      for (int t = 3; t <= 80; ++t) record(0, t);
    }
    EXPECT_TRUE(CommitsEnded());
  };
  block(1, {1, 2});
  ASSERT_EQ(AnlzKpPktNm, 1);
  save();
  ASSERT_TRUE(small.fill(0));
  for (int copy = 0; copy < 2; ++copy) blockTwo();  // the device sends it again: repeats
  ASSERT_TRUE(resultLinesHeld(0));
  EXPECT_EQ(AnlzKpPktNm, 2);
  EXPECT_EQ(linesAt(0, 80).size(), 0);

  if (roomAtRestart) small.release();
  // The start, its buffers read back as the program reads them.
  restart();
  useModel();
  ResetLinkState();
  ASSERT_TRUE(RunFolderTakenUp(ReadBackAsTheProgramDoes));
  EXPECT_EQ(resultLinesHeld(0), !roomAtRestart);
  const QString head = PadLSpc(QStringLiteral("1"), 7) + QStringLiteral("  4CCC") + FmtTm(ValidTmFrmt(ChTmFrmt[0]), 80);
  EXPECT_TRUE(MF->Results.MemoRw[0]->lastLine().startsWith(head)) << "the buffer lacks what the file lacks";
  block(3, {81});
  EXPECT_EQ(AnlzKpPktNm, 3);
  if (!roomAtRestart) {
    EXPECT_TRUE(resultLinesHeld(0));
    small.release();
  }
  closeResultFiles();  // the held lines are tried once more
  EXPECT_FALSE(resultLinesHeld(0));
  for (int t = 1; t <= 81; ++t) EXPECT_EQ(linesAt(0, t).size(), 1) << t;
  const QStringList last = linesAt(0, 81);
  ASSERT_EQ(last.size(), 1);
  EXPECT_EQ(QStringView(last[0]).mid(49, 6), FltToStrD6(81.0 / 3600));
}

INSTANTIATE_TEST_SUITE_P(RoomAtRestart, WriterCrashFullDisk, ::testing::Bool());

// The serial instruments' tick hands every instrument's block over as one
// group after a start, while one instrument's file is still being read
// back: that instrument's block is left to it, never acknowledged, not
// even by the group's record becoming durable; the other's stands. The
// instrument sends its block again once the file is in: written once.
TEST_F(WriterCrash, ABlockLeftInATickWhileItsFileIsReadBackIsNeverAcknowledged) {
  auto tick = [](uint16_t number) {
    {
      const RecordCommitGroup oneSync;
      for (int ch : {0, 1}) {
        RecBlkNm[ch] = number;
        const RecordBlockAck ack(static_cast<uint16_t>(1u << ch));
        record(ch, number);
      }
    }
    EXPECT_TRUE(CommitsEnded());
  };
  tick(1);
  ASSERT_EQ(KpPktNm[0], 1);
  ASSERT_EQ(KpPktNm[1], 1);
  save();
  crashAndStart(false);
  MF->Results.MemoRw[1]->lineCount();  // instrument 2's file is in, instrument 1's is still read
  ASSERT_TRUE(MF->Results.MemoRw[0]->isLoading());
  tick(2);
  EXPECT_NE(KpPktNm[0], 2) << "a block left to the instrument was acknowledged";
  EXPECT_EQ(KpPktNm[1], 2);
  EXPECT_EQ(linesAt(0, 2).size(), 0);
  ASSERT_TRUE(fakes::waitUntil([] { return !MF->Results.MemoRw[0]->isLoading(); }, 60000));
  tick(2);
  EXPECT_EQ(KpPktNm[0], 2);
  closeResultFiles();
  for (int ch : {0, 1})
    for (double t : {1, 2}) EXPECT_EQ(linesAt(ch, t).size(), 1) << ch << " " << t;
}

// A file of the same name that an earlier run left is older than the run's
// own: the new cycle's file replaces it, as when there was no crash.
TEST_F(WriterCrash, AnEarlierRunsFileOfTheNextCycleIsWrittenAnew) {
  const QString cycle2 = QString(RwFlPth[0]).replace(QStringLiteral("-00000001.txt"), QStringLiteral("-00000002.txt"));
  writeBytes(cycle2, fileBytes(RwFlPth[0]) + "      2  4CCC 1.000000 3.5010 1.0000 25.0 .02000 .00028 .00097\r\n");
  QFile old(cycle2);
  ASSERT_TRUE(old.open(QIODevice::ReadWrite) &&
              old.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime));
  old.close();
  block(1, {1, 2});
  block(2, {5}, 1, 2);
  closeResultFiles();
  EXPECT_EQ(RwFlPth[0], cycle2);
  EXPECT_EQ(linesAt(0, 1, 2).size(), 0);
  EXPECT_EQ(linesAt(0, 5, 2).size(), 1);
}

}  // namespace
