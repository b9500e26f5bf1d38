// The PC-run sequencer over the shared state alone: group stop, fault codes,
// periodic records, the MPPT ramp over long gaps, cycles without program
// rows, and the model switch. The links are in tests/comm.
#include <gtest/gtest.h>

#include <vector>

#include "comm/analyzer_state.h"
#include "comm/link_state.h"
#include "core/device_models.h"
#include "editor/editor_state.h"
#include "editor/program_state.h"
#include "editor/step_state.h"
#include "run/pc_run/pc_run.h"
#include "run/pc_run_state.h"
#include "run/start_stop.h"
#include "run/record_writer.h"
#include "run/run_clock.h"
#include "run/table_state.h"
#include "fakes/dialog_recorder.h"

namespace {

struct Rec {
  int ch;
  int32_t cycle;
  int step;
  double i, u, time;
  int mode;
};
std::vector<Rec> recs;
void Record(uint8_t ch, int32_t cycle, uint8_t step, double, double i, double u, double, double time, uint8_t mode) {
  recs.push_back({ch, cycle, step, i, u, time, mode});
}

class PcRunSequencer : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPcRunState();
    ResetLinkState();
    ResetEditorState();
    ResetStepState();
    ResetProgramState();
    ResetTableState();
    ResetAnalyzerState();
    DvcTp = kQVMH1;
    SetDvcPrms();
    ChIChLmt.fill(kNotSet);
    ChIDChLmt.fill(kNotSet);
    recs.clear();
    GrpRecWriter = Record;
    setRunClock([this] { return now; });
  }
  void TearDown() override {
    setRunClock({});
    GrpRecWriter = SvSmplRecT;
    ResetModelState();
  }
  // Group of master m and n - 1 slaves, linked, objects on, started at row
  // `row` of type `type` (P3 its duration); every member follows the code.
  void Group(int m, int n, uint8_t type, double p1 = 0, double p2 = kNotSet, double p3 = 1e6) {
    for (int k = 0; k < n; ++k) {
      ChMstr[m + k] = k == 0 ? 1 : 0;
      InstrCnnctd[m + k] = 1;
      InstrCndFlg[4][m + k] = 1;
    }
    if (m + n < kChannels) ChMstr[m + n] = 1;
    GrpSz[m] = n;
    StpMd[m][0] = type;
    StpP1[m][0] = p1;
    StpP2[m][0] = p2;
    StpP3[m][0] = p3;
    PcRun[m] = 1;
    BgnGrpStp(m);
    for (int k = 1; k < n; ++k) PcRun[m + k] = 1;
    Follow(m, n);
  }
  void Follow(int m, int n) {
    for (int k = 0; k < n; ++k) InstrSt[m + k] = RmtMd[m];
  }
  void Tick(double dt) {
    now += dt;
    PllTmrTimer();
  }
  double now = 700.0;
};

TEST_F(PcRunSequencer, StopOfAnyMemberStopsItsWholeGroup) {
  for (int j : {2, 3, 4, 5, 10, 11}) PcRun[j] = 1;
  ChMstr[3] = ChMstr[4] = 0;
  ChMstr[11] = 0;
  RunClkNm[2] = 7;
  RunStpNm[2] = 9;
  RunClkNm[5] = 3;
  StpGrp(4);
  for (int j : {2, 3, 4}) {
    EXPECT_EQ(StpSndCnt[j], 50) << j;
    EXPECT_EQ(PcRun[j], 0) << j;
  }
  EXPECT_EQ(RunClkNm[2], 0);
  EXPECT_EQ(RunStpNm[2], 0);
  EXPECT_EQ(StpSndCnt[5], 0);
  EXPECT_EQ(PcRun[5], 1);
  EXPECT_EQ(RunClkNm[5], 3);
  RunClkNm[10] = 4;
  StpGrp(11);
  EXPECT_EQ(StpSndCnt[10], 50);
  EXPECT_EQ(StpSndCnt[11], 50);
  EXPECT_EQ(RunClkNm[10], 0);
  // Index 0 ends the walk whatever its flag.
  ChMstr[0] = 0;
  ChMstr[1] = 0;
  StpGrp(1);
  EXPECT_EQ(StpSndCnt[0], 50);
}

// The follow window of a master that does not report its code: 100 ticks
// counted from the first status frame that could carry the code (a frame
// after a command that carried it, which the links mark), or from the change
// of the code for the serial instruments, which are sent no code.
TEST_F(PcRunSequencer, TheFollowWindowOpensWhenTheCodeCouldBeReported) {
  const struct {
    uint8_t model;
    bool frameAfterTheCode;
    int haltedAt;  // tick of 239; 0 for none within 300
  } cases[] = {{kQVMH1, true, 101}, {kQVMH1, false, 0}, {kQVMM, false, 101}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.model});
    ResetPcRunState();
    DvcTp = c.model;
    Group(0, 1, 8);
    InstrSt[0] = 1;  // never follows
    pcRunCodeDue[0] = c.frameAfterTheCode ? RmtMd[0] : 0;
    int haltedAt = 0;
    for (int k = 1; k <= 300 && haltedAt == 0; ++k) {
      Tick(0.01);
      if (RmtMd[0] == 239) haltedAt = k;
    }
    EXPECT_EQ(haltedAt, c.haltedAt);
  }
}

TEST_F(PcRunSequencer, FaultCodesComeFromTheGroupOnly) {
  ChMstr[3] = ChMstr[4] = 0;  // group D3..D5 at 2..4; D6 at 5 heads its own
  const struct {
    int who;
    uint8_t state;
    uint8_t fault;
  } cases[] = {{4, 215, 215}, {3, 200, 200}, {2, 200, 0}, {2, 201, 201}, {5, 230, 0}, {3, 199, 0}};
  for (const auto& c : cases) {
    InstrSt.fill(1);
    InstrSt[c.who] = c.state;
    EXPECT_EQ(GrpFltCd(2), c.fault) << c.who << " " << int{c.state};
  }
  ChI[2] = 1.0;
  ChI[3] = 2.0;
  ChI[4] = 3.0;
  ChI[5] = 100.0;
  EXPECT_DOUBLE_EQ(GrpSumI(2), 6.0);
  EXPECT_DOUBLE_EQ(GrpAvgI(2), 2.0);
}

TEST_F(PcRunSequencer, PeriodicRecordsFollowTheRawPeriodOnTheStepClock) {
  ChRwPrd[0] = 0;  // "100Hz"
  Group(0, 2, 8);
  EXPECT_EQ(RmtMd[0], 50);
  for (int k = 0; k < 4; ++k) Tick(0.01);
  EXPECT_TRUE(recs.empty());  // before 0.05 s
  Tick(0.01);
  Tick(0.01);
  ASSERT_FALSE(recs.empty());
  EXPECT_NEAR(recs[0].time, 0.05, 0.0101);
  for (std::size_t k = 1; k <= 5; ++k) {
    const std::size_t before = recs.size();
    Tick(0.01);
    EXPECT_EQ(recs.size(), before + 1);  // one on every tick
  }

  recs.clear();
  ChRwPrd[0] = 15;  // "1h"
  RunStpNm[0] = 0;
  BgnGrpStp(0);
  RunStpNew[0] = 1;
  for (int k = 0; k < 10; ++k) Tick(0.01);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_NEAR(recs[0].time, 0.05, 0.0101);
  Tick(3599.0);
  EXPECT_EQ(recs.size(), 1u);
  Tick(1.0);
  EXPECT_EQ(recs.size(), 2u);
}

TEST_F(PcRunSequencer, MpptRampCoversALongGapInOneTick) {
  ChU[0] = 12.0;
  ChI[0] = ChI[1] = -1.0;
  Group(0, 2, 23, 0.001, 1.0, 1e6);  // 0.001 per second
  EXPECT_EQ(RmtMd[0], 65);
  Tick(0.01);
  EXPECT_NEAR(RmtVl[0], 0.01 * 0.001, 1e-12);
  Tick(1000.0);  // a long gap: a hundred thousand 10 ms moves at once
  EXPECT_NEAR(RmtVl[0], 1.00001, 1e-9);
  EXPECT_NEAR(RunMpptTm[0], RunStpTm[0], 1e-6);
  Tick(20000.0);
  EXPECT_EQ(RmtVl[0], 8.0);  // the highest set-point of the model

  // Falling after the current limit held the direction: the whole interval
  // is caught up at once and stops at 0.
  ChI[0] = ChI[1] = -29.8;  // 0.99 x 2 x 30 A
  Tick(0.01);
  EXPECT_EQ(RunMpptDir[0], 1);
  const double held = RunMpptTm[0];
  Tick(100000.0);
  EXPECT_EQ(RmtVl[0], 0.0);
  EXPECT_GE(RunMpptTm[0], held + 100000.0);
  EXPECT_EQ(RunMpptDir[0], 0);  // at 0 with the voltage above the lowest
}

TEST_F(PcRunSequencer, CyclesWithoutProgramRowsPassAtOnce) {
  ChClkSt[0] = 2000000000;
  Group(0, 1, 8, 0, kNotSet, 1.0);
  StpMd[0][46] = 8;
  StpP3[0][46] = 1.0;
  Tick(1.0);
  EXPECT_EQ(RunStpNm[0], 46);
  EXPECT_EQ(RunClkNm[0], 2000000001);
}

// A table step whose table is not loaded ends at once; one whose table's
// file is still being read (at start, from a share that takes its time)
// waits with its first set-point, a notice saying why, and ends once the
// read has ended without a table.
TEST_F(PcRunSequencer, TableStepWithoutItsTableEndsOnceNoReadIsUnderWay) {
  for (const bool reading : {false, true}) {
    SCOPED_TRACE(reading ? "its file being read" : "no table");
    ResetPcRunState();
    ResetTableState();
    recs.clear();
    DialogRecorder dialogs;
    StpP5[0][0] = 3.25;
    tableReading[kTblU] = reading ? 1 : 0;
    Group(0, 2, 17);
    EXPECT_EQ(RmtMd[0], 59);
    EXPECT_EQ(RunTblStrt[kTblU][0], 1);
    if (reading) {
      for (int k = 0; k < 300; ++k) Tick(0.01);
      EXPECT_EQ(RmtMd[0], 59) << "the step ended while its table was being read";
      EXPECT_EQ(RunTblStrt[kTblU][0], 1);
      EXPECT_EQ(RmtVl[0], 3.25);
      EXPECT_EQ(RmtVl[1], 3.25);
      for (const Rec& r : recs) EXPECT_EQ(r.mode, 59);
      ASSERT_EQ(dialogs.notices.size(), 1u);
      EXPECT_FALSE(dialogs.notices[0].withdrawn);
      tableReading[kTblU] = 0;  // the read ended, and the file gave no table
      recs.clear();
    }
    Tick(0.01);
    EXPECT_EQ(RmtMd[0], 40);  // no other row
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].mode, 59);
    EXPECT_EQ(recs[1].mode, 2);  // the end of the run
    if (!reading) {
      EXPECT_TRUE(dialogs.notices.empty());
    }
  }
}

TEST_F(PcRunSequencer, AnotherModelClearsEveryGroup) {
  Group(0, 3, 8);
  DvcTp = kQVMB12;
  PllTmrTimer();
  for (uint8_t run : PcRun) EXPECT_EQ(run, 0);
}

}  // namespace
