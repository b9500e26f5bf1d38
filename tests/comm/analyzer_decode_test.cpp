#include "comm/analyzer_decode.h"

#include <gtest/gtest.h>

#include "comm/value_codecs.h"
#include "core/file_limits.h"
#include "fakes/fake_analyzer.h"
#include "link_fixture.h"
#include "form/page_tasks.h"
#include "platform/text_file.h"
#include "support/run_start.h"
#include "support/temp_dir.h"
#include "run/results/result_output.h"
#include "run/run_fixture.h"

namespace {

using namespace linktest;
using fakes::RecA;
using fakes::RecB;
using fakes::StatusA;
using fakes::StatusB;

class AnalyzerDecode : public StateFixture {};

// Feeds one frame through the link's read path and says how many answers it
// would have sent (no socket: the answers are counted by the kind's test).
int Accepted(const QByteArray& frame) {
  int n = 0;
  FrameAssembler a(QvmFrameKinds());
  a.feed(Bytes(frame), [&](int, std::span<const uint8_t>) { ++n; });
  return n;
}

TEST_F(AnalyzerDecode, FormBStatusFieldsGoToTheChannelArrays) {
  ApplyModel(kQVMB12);
  StatusB s;
  s.model = kQVMB12;
  s.clock = 1000;
  s.flash = 0xC0;  // state and half full
  s.state = 0x01;
  s.ctrlTemp = 50 + 35;
  s.u12 = 1205;
  s.uFan = 980;
  s.fanPower = 40;
  s.memSize = 524288;
  s.kept = 17;
  s.oprMinutes = 90;
  s.scheme = 0x0005;
  s.chState[0] = 1;
  s.chState[3] = 3;
  s.cycle[3] = 70000;
  s.step[3] = 47;
  s.validRange[3] = 0x80 | 0x05;
  s.quality[3] = 98;
  s.u[3] = 3700000;   // 3.7 V at 1e-6 V
  s.i[3] = -2500000;  // -2.5 A at 1e-6 A
  s.t[3] = -1234;     // -12.34 degC
  s.esr[3] = 0x0C05;
  s.cond[6] = 0x81;   // rows 0 and 7
  s.cond[7] = 0x40;   // row 9
  s.tLoad[3] = 50 + 60;
  s.tInv[3] = 50 - 10;
  s.tableRows[1] = 1u << 3;  // first flag of the I table on channel 3
  s.tableRows[4] = 0xF001;   // bits 12..15 are not channels
  s.fwEcho = 208;
  s.clEcho = 0x11223345;
  s.shuntT = -5;
  s.clValue = 123456;
  const QByteArray f = s.encode();
  ASSERT_EQ(Accepted(f), 1);
  ASSERT_TRUE(DcdQvmSttsB(Bytes(f)));

  EXPECT_EQ(DvcClk, 1000u);
  EXPECT_EQ(DvcClkPrv, 1000u);
  EXPECT_EQ(DvcFlshFlg, (std::array<uint8_t, 4>{1, 0, 0, 1}));
  EXPECT_EQ(DvcCnd.St, 1);
  EXPECT_EQ(DvcCnd.T, 35);
  EXPECT_DOUBLE_EQ(DvcCnd.U12, 12.05);
  EXPECT_DOUBLE_EQ(DvcCnd.UFan, 9.8);
  EXPECT_EQ(DvcCnd.PFan, 40);
  EXPECT_EQ(DvcCnd.TAvg, 35 / 32);  // one frame in a ring of 32
  EXPECT_EQ(DvcMemSz, 524288u);
  EXPECT_EQ(DvcKpCnt, 17u);
  EXPECT_EQ(DvcKpCntMx, 17u);
  EXPECT_DOUBLE_EQ(OprTmH, 1.5);
  EXPECT_EQ(ChSchRpt, 5);
  EXPECT_EQ(ChSt[0], 1);
  EXPECT_EQ(ChSt[3], 3);
  EXPECT_EQ(ChClkNm[3], 70000u);
  EXPECT_EQ(ChStpNm[3], 47);
  EXPECT_EQ(ChVld[3], 1);
  EXPECT_EQ(ChVld[2], 0);
  EXPECT_EQ(ChIRng[3], 5);
  EXPECT_EQ(ChCanQ[3], 98);
  EXPECT_NEAR(ChU[3], 3.7, 1e-12);
  EXPECT_NEAR(ChI[3], -2.5, 1e-12);
  EXPECT_NEAR(ChT[3], -12.34, 1e-12);
  EXPECT_NEAR(ChESR[3], 4e-8, 1e-20);
  EXPECT_EQ(ChCndFlg[0][3], 1);
  EXPECT_EQ(ChCndFlg[7][3], 1);
  EXPECT_EQ(ChCndFlg[1][3], 0);
  EXPECT_EQ(ChCndFlg[9][3], 1);
  EXPECT_EQ(ChCndFlg[8][3], 0);
  EXPECT_EQ(ChTLd[3], 60);
  EXPECT_EQ(ChTInv[3], -10);
  EXPECT_EQ(ChTblFlg[1][3], 1);
  EXPECT_EQ(ChTblFlg[1][2], 0);
  EXPECT_EQ(ChTblFlg[4][0], 1);
  EXPECT_EQ(ChTblFlg[4][11], 0);
  EXPECT_EQ(FwPktEcho, 208);
  EXPECT_EQ(ClVlEcho, 0x11223345u);
  EXPECT_DOUBLE_EQ(ClMsT, -5);
  EXPECT_DOUBLE_EQ(ClMsVl, 123456);
  EXPECT_EQ(DvcHiFrqOk, 1);
}

TEST_F(AnalyzerDecode, FormAStatusFieldsGoToTheChannelArrays) {
  ApplyModel(kQVMA8);
  DvcHiFrqOk = 1;
  StatusA s;
  s.model = kQVMA8;
  s.clock = 0x0102030405ull;  // 40 bits
  s.flags = 0x90;             // half full and state; high frequencies not allowed
  s.state = 7;
  s.scheme = 0x21;
  s.chState[0] = 1;
  s.chState[5] = 0xFA;
  s.chState[6] = 4;
  s.cycle[6] = 0x123456;
  s.step[6] = 12;
  s.u[6] = 23680;           // 3.7 V at 1.5625e-4 V
  s.iCount[6] = -1000;
  s.iRange[6] = 0xF8 | 3;   // only bits 2..0 are the sub-range
  s.esr[6] = 0x0C05;
  s.spiA = 10;
  s.spiB = 20;
  s.kept = 0x010203;
  s.oprUnits = 1000;
  const QByteArray f = s.encode();
  ASSERT_EQ(Accepted(f), 1);
  ASSERT_TRUE(DcdQvmSttsA(Bytes(f)));
  EXPECT_EQ(DvcClk, 0x0102030405ull);
  EXPECT_EQ(DvcFlshFlg, (std::array<uint8_t, 4>{1, 0, 0, 1}));
  EXPECT_EQ(DvcHiFrqOk, 0);
  EXPECT_EQ(DvcCnd.St, 7);
  EXPECT_EQ(ChSchRpt, 0x21);
  EXPECT_EQ(ChVld[5], 0);
  EXPECT_EQ(ChVld[6], 1);
  EXPECT_EQ(ChSt[6], 4);
  EXPECT_EQ(ChClkNm[6], 0x123456u);
  EXPECT_EQ(ChStpNm[6], 12);
  EXPECT_NEAR(ChU[6], 3.7, 1e-12);
  EXPECT_EQ(ChIRng[6], 3);
  EXPECT_NEAR(ChI[6], -6.25e-4, 1e-15);
  EXPECT_NEAR(ChESR[6], 3.05176e-4, 1e-9);
  EXPECT_EQ(SpiCntA, 10);
  EXPECT_EQ(SpiCntB, 20);
  EXPECT_EQ(DvcKpCnt, 0x010203u);
  EXPECT_NEAR(OprTmH, 1000 * 0.014913080889, 1e-9);
}

TEST_F(AnalyzerDecode, StaleStatusChangesNothingAndPeriodFollowsTheClock) {
  ApplyModel(kQVMB2);
  StatusB s;
  s.model = kQVMB2;
  s.clock = 500;
  s.u[0] = 1000000;
  ASSERT_TRUE(DcdQvmSttsB(Bytes(s.encode())));
  EXPECT_DOUBLE_EQ(FrmPrd, 0);  // first frame after a loss keeps the old period
  s.clock = 600;
  ASSERT_TRUE(DcdQvmSttsB(Bytes(s.encode())));
  EXPECT_DOUBLE_EQ(FrmPrd, 1.0);  // 100 ticks of 0.01 s
  EXPECT_DOUBLE_EQ(FrmPrdAvg, 1.0 / 32);
  s.u[0] = 2000000;
  EXPECT_FALSE(DcdQvmSttsB(Bytes(s.encode())));  // same clock
  EXPECT_DOUBLE_EQ(ChU[0], 1.0);
  s.clock = 0x8000000000000000ull;  // negative as a signed number: older
  EXPECT_FALSE(DcdQvmSttsB(Bytes(s.encode())));
  EXPECT_DOUBLE_EQ(ChU[0], 1.0);
}

TEST_F(AnalyzerDecode, FrameTestsRejectWrongLengthStartModelCountAndCheck) {
  ApplyModel(kQVMB12);
  StatusB s;
  s.model = kQVMB12;
  const QByteArray good = s.encode();
  EXPECT_EQ(Accepted(good), 1);
  QByteArray badModel = good;
  badModel[1] = static_cast<char>(kQVMB2);
  EXPECT_EQ(Accepted(badModel), 0);
  for (int at : {0, 100, 502, 511}) {
    QByteArray bad = good;
    bad[at] = static_cast<char>(bad[at] ^ 0x01);
    EXPECT_EQ(Accepted(bad), 0) << at;
  }
  EXPECT_EQ(Accepted(good.left(511)), 0);
  // Form B record count 47 is past the frame.
  std::vector<RecB> recs(47);
  QByteArray rec = fakes::recordBlockB(kQVMB12, 1, 1, recs);
  EXPECT_EQ(Accepted(rec), 0);
  recs.resize(46);
  EXPECT_EQ(Accepted(fakes::recordBlockB(kQVMB12, 1, 1, recs)), 1);
  // A 512-byte frame starting with 0x05 is a form A record block only on the low-voltage line.
  const QByteArray recA = fakes::recordBlockA(1, 1, {RecA{}});
  EXPECT_EQ(Accepted(recA), 0);
  ApplyModel(kQVMA2);
  EXPECT_EQ(Accepted(recA), 1);
  // Form A: 34 records would run into the repeat counter.
  EXPECT_EQ(Accepted(fakes::recordBlockA(1, 1, std::vector<RecA>(33))), 1);
  EXPECT_EQ(Accepted(fakes::recordBlockA(1, 1, std::vector<RecA>(33), 34)), 0);
}

TEST_F(AnalyzerDecode, FormBRecordsAreDecodedOnTheRepeatOnly) {
  ApplyModel(kQVMB12);
  RecB r;
  r.ch = 11;
  r.cycle = 0x010203;
  r.step = 5;
  r.mode = 4;
  r.time = 360000;     // 3600 s
  r.u = 4200000;       // 4.2 V
  r.i = -1500000;      // -1.5 A
  r.t = -32000;        // -320 degC: passed on as 0
  r.esr = 0x0C05;
  RecB r2 = r;
  r2.ch = 0;
  r2.t = 2512;
  const QByteArray first = fakes::recordBlockB(kQVMB12, 1, 777, {r, r2});
  EXPECT_FALSE(DcdQvmRecB(Bytes(first)));
  EXPECT_TRUE(Recs().empty());
  EXPECT_FALSE(DcdQvmRecB(Bytes(first)));  // same repeat counter: not a repeat
  EXPECT_TRUE(Recs().empty());
  EXPECT_TRUE(DcdQvmRecB(Bytes(fakes::recordBlockB(kQVMB12, 2, 777, {r, r2}))));
  ASSERT_EQ(Recs().size(), 2u);
  EXPECT_EQ(AnlzRecBlkNm, 777u);
  EXPECT_EQ(AnlzKpPktNm, 777);
  const Rec& a = Recs()[0];
  EXPECT_EQ(a.ch, 11);
  EXPECT_EQ(a.cycle, 0x010203u);
  EXPECT_EQ(a.step, 5);
  EXPECT_EQ(a.mode, 4);
  EXPECT_DOUBLE_EQ(a.time, 3600);
  EXPECT_NEAR(a.u, 4.2, 1e-12);
  EXPECT_NEAR(a.i, -1.5, 1e-12);
  EXPECT_EQ(a.t, 0.0);
  EXPECT_NEAR(a.esr, 4e-8, 1e-20);
  EXPECT_NEAR(Recs()[1].t, 25.12, 1e-12);
  // A third copy with yet another counter is decoded again.
  EXPECT_TRUE(DcdQvmRecB(Bytes(fakes::recordBlockB(kQVMB12, 3, 777, {r, r2}))));
  EXPECT_EQ(Recs().size(), 4u);
  // Another block first stored, then decoded.
  EXPECT_FALSE(DcdQvmRecB(Bytes(fakes::recordBlockB(kQVMB12, 3, 778, {r}))));
  EXPECT_EQ(Recs().size(), 4u);
}

TEST_F(AnalyzerDecode, RecordOfAChannelTheModelLacksIsDroppedButAcknowledged) {
  ApplyModel(kQVMB2);  // two channels
  RecB r;
  r.ch = 5;
  DcdQvmRecB(Bytes(fakes::recordBlockB(kQVMB2, 1, 9, {r})));
  EXPECT_TRUE(DcdQvmRecB(Bytes(fakes::recordBlockB(kQVMB2, 2, 9, {r}))));
  EXPECT_TRUE(Recs().empty());
  EXPECT_EQ(AnlzKpPktNm, 9);

  ApplyModel(kQVMA2);
  RecA a;
  a.ch = 2;
  DcdQvmRecA(Bytes(fakes::recordBlockA(1, 10, {a})));
  EXPECT_TRUE(DcdQvmRecA(Bytes(fakes::recordBlockA(2, 10, {a}))));
  EXPECT_TRUE(Recs().empty());
  EXPECT_EQ(AnlzKpPktNm, 10);
}

TEST_F(AnalyzerDecode, FormARecordsScaleTimeAndCurrent) {
  ApplyModel(kQVMA8);
  RecA r;
  r.ch = 7;
  r.cycle = 0x0A0B0C;
  r.step = 3;
  r.mode = 2;
  r.timeMant = 1000;
  r.timeShift = 4;
  r.esr = 0x0C05;
  r.u = 23680;
  r.iCount = -1000;
  r.iMult = 3;
  r.iRange = 3;
  RecA zero = r;
  zero.ch = 0;
  zero.iMult = 0;  // multiplier 0: no current whatever the count
  DcdQvmRecA(Bytes(fakes::recordBlockA(1, 300, {r, zero})));
  ASSERT_TRUE(DcdQvmRecA(Bytes(fakes::recordBlockA(0x020000, 300, {r, zero}))));
  ASSERT_EQ(Recs().size(), 2u);
  const Rec& a = Recs()[0];
  EXPECT_EQ(a.ch, 7);
  EXPECT_EQ(a.cycle, 0x0A0B0Cu);
  EXPECT_EQ(a.step, 3);
  EXPECT_EQ(a.mode, 2);
  EXPECT_TRUE(std::isnan(a.t));
  EXPECT_NEAR(a.time, 16000 * 0.0065536, 1e-9);
  EXPECT_NEAR(a.i, 3 * -6.25e-4, 1e-15);
  EXPECT_NEAR(a.u, 3.7, 1e-12);
  EXPECT_NEAR(a.esr, 3.05176e-4, 1e-9);
  EXPECT_EQ(Recs()[1].i, 0.0);
  EXPECT_EQ(AnlzKpPktNm, 300);
}

class RunEnd : public StateFixture {
 protected:
  void SetUp() override {
    StateFixture::SetUp();
    ApplyModel(kQVMB12);
    form = std::make_unique<TMF>();
    form->createRunTimeControls();
  }
  void TearDown() override {
    closeResultFileHandles();
    form.reset();
    StateFixture::TearDown();
  }
  void Status(uint8_t st, uint64_t kept) {
    StatusB s;
    s.model = kQVMB12;
    s.clock = ++clock;
    s.kept = kept;
    s.chState.fill(1);
    s.chState[2] = st;
    ASSERT_TRUE(DcdQvmSttsB(Bytes(s.encode())));
  }
  std::unique_ptr<TMF> form;
  uint64_t clock = 0;
};

TEST_F(RunEnd, StoppedChannelGetsItsEndTextOnceWhenIdleWithNothingKept) {
  RwFlPth[2] = QStringLiteral("r-00000001.txt");
  CkFlPth[2] = QStringLiteral("r-CLK.txt");
  ChObjNm[2] = QStringLiteral("cell");
  ChSlct = 2;
  form->Tasks.Edit_ObjName->setText(QStringLiteral("cell"));
  Status(3, 0);  // running
  EXPECT_EQ(TstRnFlg[2], 1);
  EndTxt[2] = QStringLiteral("Stopped by the user");
  Status(1, 5);  // idle, records still kept: nothing yet
  EXPECT_EQ(RwFlPth[2], QStringLiteral("r-00000001.txt"));
  Status(1, 0);
  EXPECT_TRUE(RwFlPth[2].isEmpty());
  EXPECT_TRUE(CkFlPth[2].isEmpty());
  EXPECT_TRUE(ChObjNm[2].isEmpty());
  EXPECT_TRUE(form->Tasks.Edit_ObjName->text().isEmpty());
  EXPECT_TRUE(EndTxt[2].isEmpty());
  EXPECT_EQ(TstRnFlg[2], 0);
  const QStringList want{QString(), QStringLiteral("Stopped by the user")};
  EXPECT_EQ(form->Results.MemoRw[2]->lines().toStringList(), want);
  EXPECT_EQ(form->Results.MemoCk[2]->lines().toStringList(), want);
  Status(1, 0);
  EXPECT_EQ(form->Results.MemoRw[2]->lines().toStringList(), want);
}

// The end text goes into both files whether they are open or were closed
// by the minute's close, and both are closed afterwards. The RAW file takes
// it only while the cycle's lines go to it (an unsaved cycle's path names
// the last saved cycle's file).
TEST_F(RunEnd, EndTextGoesIntoBothFilesOpenOrClosedWhichAreThenClosed) {
  struct Case {
    const char* name;
    bool leftOpen;
    uint8_t saved;
    QStringList raw;
  };
  const Case cases[] = {
      {"open", true, 1, {QStringLiteral("data"), QString(), QStringLiteral("end")}},
      {"closed by the minute", false, 1, {QStringLiteral("data"), QString(), QStringLiteral("end")}},
      {"cycle not saved", false, 0, {QStringLiteral("data")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedWorkDir dir;
    RwFlPth[2] = dir.file("r.txt");
    CkFlPth[2] = dir.file("c.txt");
    RwSvOn[2] = c.saved;
    ASSERT_EQ(ResultFilesCreated({NewResultFile{2, ResultFile::Raw, RwFlPth[2], {QStringLiteral("data")}}}), 1u);
    ASSERT_EQ(ResultFilesCreated({NewResultFile{2, ResultFile::Clk, CkFlPth[2], {}}}), 1u);
    if (!c.leftOpen) closeResultFileHandles();
    Status(2, 0);
    EndTxt[2] = QStringLiteral("end");
    Status(1, 0);
    QStringList rw, ck;
    ASSERT_TRUE(plat::loadLines(dir.file("r.txt"), rw, kRawFileMaxBytes));
    ASSERT_TRUE(plat::loadLines(dir.file("c.txt"), ck, kClkFileMaxBytes));
    EXPECT_EQ(rw, c.raw);
    EXPECT_EQ(ck, (QStringList{QString(), QStringLiteral("end")}));
  }
}

// A file that cannot be reopened for the end text gives its message once.
TEST_F(RunEnd, AFileThatCannotBeReopenedGivesItsMessageOnce) {
  ScopedWorkDir dir;
  DialogRecorder dialogs;
  RwFlPth[2] = dir.file("gone/r.txt");
  CkFlPth[2] = dir.file("c.txt");
  RwSvOn[2] = 1;
  Status(2, 0);
  EndTxt[2] = QStringLiteral("end");
  Status(1, 0);
  Status(1, 0);
  plat::showQueuedMessages();
  EXPECT_EQ(dialogs.texts(), std::vector<QString>{runtest::WaitMessage(runtest::OpenFailedHead(2, false), 2, dir.file("gone/r.txt"), ENOENT, false)});
  QStringList ck;
  ASSERT_TRUE(plat::loadLines(dir.file("c.txt"), ck, kClkFileMaxBytes));
  EXPECT_EQ(ck, (QStringList{QString(), QStringLiteral("end")}));
}

// Through the real result writers: a channel without a RAW file keeps
// nothing, and the block is acknowledged all the same.
TEST_F(RunEnd, RealWritersAcknowledgeTheBlock) {
  RecWriters = {SvSmplRec, SvSmplRecT};
  RecB r;
  r.ch = 1;
  r.cycle = 1;
  DcdQvmRecB(Bytes(fakes::recordBlockB(kQVMB12, 1, 4242, {r})));
  ASSERT_TRUE(DcdQvmRecB(Bytes(fakes::recordBlockB(kQVMB12, 2, 4242, {r}))));
  EXPECT_EQ(AnlzKpPktNm, 4242);
  EXPECT_EQ(form->Results.MemoRw[1]->lineCount(), 0);
}

TEST_F(RunEnd, ChosenFileWaitsUntilTheChannelHasRun) {
  RwFlPth[2] = QStringLiteral("r-00000001.txt");
  RsltFlSt[2] = 1;
  ChObjNm[2] = QStringLiteral("cell");
  Status(1, 0);
  EXPECT_EQ(RwFlPth[2], QStringLiteral("r-00000001.txt"));
  EXPECT_EQ(ChObjNm[2], QStringLiteral("cell"));
  Status(3, 0);
  EXPECT_EQ(RsltFlSt[2], 0);
  Status(1, 0);
  EXPECT_TRUE(RwFlPth[2].isEmpty());
  EXPECT_TRUE(ChObjNm[2].isEmpty());
}

}  // namespace
