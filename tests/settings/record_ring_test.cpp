// The writers' record rings across a restart: records whose lines were still
// held when the program ended are written when the device sends them again,
// while records whose lines are on disk stay repeats.
#include <QDir>

#include "comm/link_state.h"
#include "fakes/loopback_server.h"
#include "platform/file_sync.h"
#include "core/file_limits.h"
#include "run/record_writer.h"
#include "run/result_files.h"
#include "run/results/result_headers.h"
#include "run/results/result_output.h"
#include "run/time_format.h"
#include "settings_fixture.h"
#include "support/commits_ended.h"

namespace {

class RecordRing : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    ASSERT_TRUE(QDir().mkdir(dir.file(QStringLiteral("run"))));
    useModel();
    ResetLinkState();
    RwSvOn[0] = 1;
    RwFlPth[0] = dir.file(QStringLiteral("run/cell-00000001.txt"));
    RwFlNmSt(0);
    OpnRwFlT(0);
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
  // One record block of the analyzer with channel 1's records at the given
  // step times (cycle 1, step 4, charge), as its link hands them over, and
  // the commit of its lines ended.
  static void block(uint32_t number, std::initializer_list<double> times) {
    AnlzRecBlkNm = number;
    {
      const RecordBlockAck ack;
      for (double t : times) SvSmplRecT(0, 1, 3, 25, 1.0, 3.5 + t / 1000, 0.02, t, 10);
    }
    EXPECT_TRUE(CommitsEnded());
  }
  // How many lines of the RAW file are records at step time t.
  static int linesAt(double t) {
    const QByteArray head = "      1  4CCC" + FmtTm(ValidTmFrmt(ChTmFrmt[0]), t).toLatin1();
    return static_cast<int>(fileBytes(RwFlPth[0]).count(head));
  }
  // The device sends block 2 (records at 3 and 4 s) and its copy: both are
  // acknowledged, and the file then holds the records at 1 to 4 s once each.
  void blockTwoAndItsCopyGoToTheFileOnce() {
    for (int copy = 0; copy < 2; ++copy) {
      block(2, {3, 4});
      EXPECT_EQ(AnlzKpPktNm, 2);
    }
    closeResultFiles();
    for (double t : {1, 2, 3, 4}) EXPECT_EQ(linesAt(t), 1) << t;
  }
  // A new start of the program in the same folder, with the RAW buffer read
  // back from its file as the start-up does.
  void restartProgram() {
    restart();
    useModel();
    ResetLinkState();
    ASSERT_TRUE(MF->Results.MemoRw[0]->loadFromFile(RwFlPth[0], kRawFileMaxBytes));
    ASSERT_GT(MF->Results.MemoRw[0]->lineCount(), 0);
  }
};

TEST_F(RecordRing, RecordsWhoseLinesWereHeldAtExitAreWrittenWhenSentAgain) {
  block(1, {1, 2});
  EXPECT_EQ(AnlzKpPktNm, 1);
  // The folder goes away: the next block's lines are held, unacknowledged.
  ASSERT_TRUE(QDir().rename(dir.file(QStringLiteral("run")), dir.file(QStringLiteral("gone"))));
  block(2, {3, 4});
  EXPECT_EQ(AnlzKpPktNm, 1);
  ASSERT_TRUE(resultLinesHeld(0));
  const int32_t wr = KpBfWr[0];
  save();
  EXPECT_EQ(KpBfWr[0], wr);  // the ring in use stays as it is
  EXPECT_TRUE(resultLinesHeld(0));

  // The program ends with the lines still held, and the folder comes back.
  ASSERT_TRUE(QDir().rename(dir.file(QStringLiteral("gone")), dir.file(QStringLiteral("run"))));
  restartProgram();
  EXPECT_FALSE(resultLinesHeld(0));
  EXPECT_EQ(linesAt(3), 0);

  // The device never got the acknowledgement of block 1 either: it sends
  // both again. Block 1's records are repeats; block 2's are written once.
  block(1, {1, 2});
  EXPECT_EQ(AnlzKpPktNm, 1);
  blockTwoAndItsCopyGoToTheFileOnce();
  EXPECT_FALSE(resultLinesHeld(0));
}

// Without held lines the ring is saved as it is, so a block whose
// acknowledgement was lost is still a repeat after a restart.
TEST_F(RecordRing, WithNothingHeldTheRingIsSavedWhole) {
  block(1, {1, 2});
  save();
  restartProgram();
  block(1, {1, 2});
  EXPECT_EQ(AnlzKpPktNm, 1);
  closeResultFiles();
  EXPECT_EQ(linesAt(1), 1);
  EXPECT_EQ(linesAt(2), 1);
}

// A settings save while a block's commit is under way (a slow disk) keeps
// the ring without the block's records, as for held lines: a power cut can
// still take their lines, and after a restart the device's resend of them
// is then written instead of taken for repeats. Once the commit has ended,
// the ring is kept whole.
TEST_F(RecordRing, ASaveDuringABlocksCommitKeepsNoRecordOfIt) {
  const StorageOffThread offThread;
  block(1, {1, 2});
  const int32_t wr = KpBfWr[0];
  plat::setSyncDelay(300);
  {
    AnlzRecBlkNm = 2;
    const RecordBlockAck ack;
    for (double t : {3.0, 4.0}) SvSmplRecT(0, 1, 3, 25, 1.0, 3.5 + t / 1000, 0.02, t, 10);
  }
  plat::setSyncDelay(0);
  ASSERT_TRUE(resultStorageBusy());
  const KpBfSaved during = ringToSave(0);
  EXPECT_EQ(during.wr, wr);
  EXPECT_EQ(during.entries[static_cast<size_t>(wr)].KpBfTm, 0.0);
  EXPECT_EQ(during.entries[static_cast<size_t>(wr + 1)].KpBfTm, 0.0);
  EXPECT_EQ(during.entries[static_cast<size_t>(wr - 1)].KpBfTm, 2.0);
  ASSERT_TRUE(CommitsEnded());
  const KpBfSaved after = ringToSave(0);
  EXPECT_EQ(after.wr, wr + 2);
  EXPECT_EQ(after.entries[static_cast<size_t>(wr)].KpBfTm, 3.0);
  EXPECT_EQ(after.entries[static_cast<size_t>(wr + 1)].KpBfTm, 4.0);
}

// A block that comes while a channel's result file is still being read back
// at start is left to the device, so its answer does not wait for the file:
// nothing of it is written or taken into the ring, and the block is not
// acknowledged. The device's copy after the file is in is written once.
// The parameter: the RAW file is being read (else the CLK file).
class RecordRingWhileReadBack : public RecordRing, public ::testing::WithParamInterface<bool> {};

TEST_P(RecordRingWhileReadBack, ABlockIsLeftToTheDevice) {
  const bool rawBeingRead = GetParam();
  const QString clkPath = dir.file(QStringLiteral("run/cell-CLK.txt"));
  writeBytes(clkPath, QByteArray("CLK header\r\n").repeated(2000));
  block(1, {1, 2});
  save();
  restartProgram();  // the RAW buffer is in
  plat::Memo* raw = MF->Results.MemoRw[0];
  plat::Memo* clk = MF->Results.MemoCk[0];
  if (rawBeingRead) {
    ASSERT_TRUE(raw->loadFromFile(RwFlPth[0], kRawFileMaxBytes));
  }
  ASSERT_TRUE(clk->loadFromFile(clkPath, kClkFileMaxBytes));
  if (rawBeingRead) clk->lineCount();  // the CLK buffer is in
  plat::Memo* read = rawBeingRead ? raw : clk;
  const QByteArray before = fileBytes(RwFlPth[0]);
  const int32_t wr = KpBfWr[0];
  block(2, {3, 4});
  EXPECT_TRUE(read->isLoading());
  EXPECT_EQ(AnlzKpPktNm, 0);
  EXPECT_EQ(KpBfWr[0], wr);
  EXPECT_EQ(fileBytes(RwFlPth[0]), before);

  // The device sends the block again once the file is in.
  ASSERT_TRUE(fakes::waitUntil([read] { return !read->isLoading(); }, 60000));
  blockTwoAndItsCopyGoToTheFileOnce();
  // The buffer holds the file's lines.
  EXPECT_EQ(raw->lines().toStringList(), fileLines(RwFlPth[0]));
}

INSTANTIATE_TEST_SUITE_P(RawOrClk, RecordRingWhileReadBack, ::testing::Bool());

}  // namespace
