// Parallel instrument groups run by the PC, against fake TCP instruments on
// loopback that echo the PC-run code of the last command frame they got.
// Time is stepped: the test owns the run clock and calls the 10 ms tick.
//
// The fake instruments listen on 127.0.0.150 to 127.0.0.174, on 127.0.0.103
// to 127.0.0.104 for a group writing real result files, and the slow
// instruments, reporting every 0.5 s to 2 s, on 127.0.0.93 to 127.0.0.99.
#include <gtest/gtest.h>

#include <QFile>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "comm/instrument_answer.h"
#include "editor/program_state.h"
#include "fakes/fake_instrument.h"
#include "form/page_tables.h"
#include "core/format.h"
#include "link_fixture.h"
#include "run/pc_run/pc_run.h"
#include "run/result_files.h"
#include "run/results/result_headers.h"
#include "run/run_clock.h"
#include "run/time_format.h"
#include "run/start_stop.h"
#include "run/tables/table_players.h"
#include "run/tables/tables.h"
#include "support/fixture_files.h"
#include "support/run_start.h"
#include "support/temp_dir.h"

// PC-run tests use the loopback addresses 127.0.0.150 to 127.0.0.174 and
// 127.0.0.103 to 127.0.0.104 (real result files) and 127.0.0.93 to
// 127.0.0.99 (slow instruments), port 5003.

namespace {

using namespace linktest;
using fakes::InstrStatus;
using fakes::waitUntil;

// Set-point of a command frame, decoded from the frame table: 19-bit
// magnitude, 4-bit exponent, sign in bit 23, millionths of the unit.
double SetPoint(const QByteArray& f) {
  const uint32_t code = (uint32_t{At(f, 7)} << 16) | (uint32_t{At(f, 8)} << 8) | At(f, 9);
  const double v = std::ldexp(static_cast<double>(code & 0x7FFFF), static_cast<int>((code >> 19) & 0xF));
  return (code & 0x800000 ? -v : v) * 1e-6;
}

struct Dev {
  std::unique_ptr<fakes::FakeInstrument> fake;
  uint32_t packet = 0;
  int answers = 0;
  uint8_t echo = 1;    // the code of the last command frame
  int forceState = -1;  // a state reported instead of the echo
  bool objOn = true;
  bool silent = false;  // sends nothing (its link goes quiet)
  int every = 0;        // in a slow run: sends every this many 10 ms ticks
  double u = 0, i = 0, temp = 0;
  QByteArray last;
};

class PcRunGroup : public FormFixture {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    ApplyModel(kQVMH1);
    setRunClock([this] { return now; });
    GrpRecWriter = RecordRecT;
    ChIChLmt.fill(kNotSet);
    ChIDChLmt.fill(kNotSet);
    ChdU.fill(kNotSet);
    ChRwPrd.fill(0);
  }
  void TearDown() override {
    setRunClock({});
    GrpRecWriter = SvSmplRecT;
    devs.clear();
    FormFixture::TearDown();
  }

  // Instruments first .. first + n - 1 on 127.0.0.<base + k>, linked; the
  // first heads a group of all of them.
  void Connect(int first, int n, int base) {
    devs.clear();
    devs.resize(static_cast<std::size_t>(first + n));
    for (int k = 0; k < n; ++k) {
      Dev& d = devs[static_cast<std::size_t>(first + k)];
      const QString address = QStringLiteral("127.0.0.%1").arg(base + k);
      d.fake = std::make_unique<fakes::FakeInstrument>(address);
      ASSERT_TRUE(d.fake->isListening());
      S().EdtIPD[first + k]->setText(address);
      S().BtnCnnctD[first + k]->click();
      ASSERT_TRUE(waitUntil([&] { return d.fake->hasClient(); }));
      ChMstr[first + k] = k == 0 ? 1 : 0;
    }
    if (first + n < kChannels) ChMstr[first + n] = 1;
    GrpSz[first] = n;
    Exchange();  // the links come alive
  }

  // Row `row` of master m: step type and values.
  void Row(int m, int row, uint8_t type, double p1 = 0, double p2 = kNotSet, double p3 = 1e9, double p4 = 0,
           double p5 = kNotSet, double p6 = 0) {
    StpMd[m][row] = type;
    StpP1[m][row] = p1;
    StpP2[m][row] = p2;
    StpP3[m][row] = p3;
    StpP4[m][row] = p4;
    StpP5[m][row] = p5;
    StpP6[m][row] = p6;
  }

  // What the start of a test leaves for the group of master m.
  void StartGroup(int m, bool report = true) {
    if (report) Exchange();  // the instruments report their present values
    PcRun[m] = 1;
    RunClkNm[m] = 0;
    RunStpNm[m] = 0;
    GrpLmtCnt[m] = 0;
    if (StpMd[m][0] != 0)
      BgnGrpStp(m);
    else
      NxtGrpStp(m);
    for (int j = m + 1; j < kChannels && ChMstr[j] == 0; ++j) {
      PcRun[j] = 1;
      RmtMd[j] = RmtMd[m];
      RmtVl[j] = RmtVl[m];
    }
    RunMsmCnt[m] = 0;
  }

  // Every instrument that is not silent (and is due, when due is given)
  // sends a status frame and gets its answer.
  void Exchange(const std::function<bool(const Dev&)>& due = {}) {
    const auto skip = [&due](const Dev& d) { return !d.fake || d.silent || (due && !due(d)); };
    for (Dev& d : devs) {
      if (skip(d)) continue;
      InstrStatus s;
      s.model = kQVMH1;
      s.packet = ++d.packet;
      s.state = static_cast<uint8_t>(d.forceState >= 0 ? d.forceState : d.echo);
      s.cond1 = d.objOn ? 0x80 : 0;
      s.uCount = static_cast<int32_t>(std::lround(d.u * 1e6));
      s.iCount = static_cast<int32_t>(std::lround(d.i * 1e6));
      s.t = static_cast<int16_t>(std::lround(d.temp * 100));
      d.fake->send(s.tcp());
    }
    for (Dev& d : devs) {
      if (skip(d)) continue;
      ++d.answers;
      ASSERT_TRUE(waitUntil([&] { return d.fake->frameCount() >= d.answers; }));
      d.last = d.fake->frames().back();
      d.echo = At(d.last, 6);
    }
  }

  // dt seconds pass, the instruments report, the 10 ms tick runs.
  void Tick(double dt = 0.01) {
    now += dt;
    Exchange();
    PllTmrTimer();
  }
  // One 10 ms tick of a slow run: only the instruments whose period is due
  // report.
  void SlowTick() {
    ++slowTicks;
    now += 0.01;
    Exchange([this](const Dev& d) { return d.every > 0 && slowTicks % d.every == 0; });
    PllTmrTimer();
  }
  // Ticks until pred holds (at most n ticks); true if it did.
  template <class Pred>
  bool TickUntil(Pred pred, double dt = 0.01, int n = 2000) {
    for (int k = 0; k < n; ++k) {
      if (pred()) return true;
      Tick(dt);
      if (::testing::Test::HasFatalFailure()) return false;
    }
    return pred();
  }
  // The group of master m runs step kind k (it and its members report the code).
  bool Running(int m, uint8_t kind) {
    return TickUntil([&] { return RmtMd[m] == 42 + kind && InstrSt[m] == 42 + kind; });
  }
  void U(int j, double v) { devs[static_cast<std::size_t>(j)].u = v; }
  void I(int j, double v) { devs[static_cast<std::size_t>(j)].i = v; }
  Dev& D(int j) { return devs[static_cast<std::size_t>(j)]; }
  std::vector<Rec> RecsWithMode(uint8_t mode) const {
    std::vector<Rec> r;
    for (const Rec& x : Recs())
      if (x.mode == mode) r.push_back(x);
    return r;
  }

  double now = 5000.0;
  int slowTicks = 0;
  std::vector<Dev> devs;
};

// Rows 1 (preparation), 10 and 44 (program), 46 (completion), with preset
// cycles 2 and 0: the rows run in order, cycle by cycle, then 40.
TEST_F(PcRunGroup, RowsRunInOrderThroughCyclesAndCompletion) {
  struct Case {
    int32_t cycles;
    std::vector<std::pair<int, int>> order;  // (row, cycle)
  };
  const Case cases[] = {
      {2, {{1, 0}, {10, 1}, {44, 1}, {10, 2}, {44, 2}, {46, 3}}},
      {0, {{1, 0}, {10, 1}, {44, 1}, {46, 2}}},
  };
  Connect(0, 2, 150);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cycles);
    for (int row : {1, 10, 44, 46}) Row(0, row, 8, 0, kNotSet, 1.0);  // Rest, 1 s
    ChClkSt[0] = c.cycles;
    StartGroup(0);
    std::vector<std::pair<int, int>> seen{{RunStpNm[0], RunClkNm[0]}};
    for (int k = 0; k < 400 && RmtMd[0] != 40; ++k) {
      Tick(0.1);
      ASSERT_FALSE(HasFatalFailure());
      const std::pair<int, int> at{RunStpNm[0], RunClkNm[0]};
      if (RmtMd[0] != 40 && at != seen.back()) seen.push_back(at);
    }
    EXPECT_EQ(RmtMd[0], 40);
    EXPECT_EQ(seen, c.order);
    Tick();
    Tick();
    EXPECT_EQ(RmtMd[1], 40);  // the slave follows to the end
    EXPECT_EQ(InstrSt[1], 40);
    StpGrp(1);
    EXPECT_EQ(PcRun[0], 0);
    EXPECT_EQ(PcRun[1], 0);
    StpSndCnt.fill(0);
  }
}

// Charge CC to 4.2 V with the -dU end: the voltage rises to 4.15 V and falls
// back to 4.139 V; the step ends with a record of 43 and the next row begins.
TEST_F(PcRunGroup, ChargeEndsOnMinusDeltaU) {
  Connect(0, 2, 152);
  Row(0, 0, 1, 1.0, 4.2, 1000);
  StpCHdUnF[0][0] = 1;
  ChdU[0] = 0.01;
  Row(0, 1, 8, 0, kNotSet, 10);
  U(0, 4.0);
  I(0, 1.0);
  I(1, 1.0);
  StartGroup(0);
  ASSERT_TRUE(Running(0, 1));
  EXPECT_DOUBLE_EQ(SetPoint(D(0).last), 1.0);
  EXPECT_DOUBLE_EQ(SetPoint(D(1).last), 1.0);
  for (double u : {4.1, 4.15, 4.145, 4.141}) {
    U(0, u);
    Tick(1);
    EXPECT_EQ(RunStpNm[0], 0) << u;
  }
  Recs().clear();
  U(0, 4.139);
  Tick(1);
  EXPECT_EQ(RunStpNm[0], 1);
  ASSERT_EQ(Recs().size(), 1u);
  EXPECT_EQ(Recs()[0].mode, 43);
  EXPECT_DOUBLE_EQ(Recs()[0].u, 4.139);
  EXPECT_DOUBLE_EQ(Recs()[0].i, 2.0);  // the group's current
  EXPECT_EQ(Recs()[0].step, 0);
  EXPECT_EQ(RmtMd[0], 50);  // Rest begins at once: the object is on
}

// Charge CV of a group of three ends on the members' average current.
TEST_F(PcRunGroup, ConstantVoltageEndsOnTheGroupAverage) {
  Connect(3, 3, 154);
  Row(3, 0, 3, 4.2, 0.10, 1000);
  Row(3, 1, 8, 0, kNotSet, 10);
  for (int j : {3, 4, 5}) I(j, 0.2);
  StartGroup(3);
  ASSERT_TRUE(Running(3, 3));
  for (int j : {3, 4, 5}) I(j, 0.11);  // sum 0.33: above 0.10 either way
  Tick(1);
  Tick(1);
  EXPECT_EQ(RunStpNm[3], 0);
  for (int j : {3, 4, 5}) I(j, 0.10);  // sum 0.30, average 0.10
  Tick(1);
  EXPECT_EQ(RunStpNm[3], 1);
}

// Scanning U from 3.0 V to 4.0 V over 100 s: 3.5 V at 50 s, in every
// member's frame; the step ends on the tick at or after 100 s.
TEST_F(PcRunGroup, ScanningSendsTheRampAndEndsOnTime) {
  Connect(0, 2, 157);
  Row(0, 0, 9, 3.0, 4.0, 100);
  Row(0, 1, 8, 0, kNotSet, 10);
  StartGroup(0);
  ASSERT_TRUE(Running(0, 9));
  const double start = RunStpStrt[0];
  now = start + 50 - 0.01;
  Tick();
  EXPECT_DOUBLE_EQ(RmtVl[0], 3.5);
  EXPECT_DOUBLE_EQ(RmtVl[1], 3.5);
  Tick();  // the frames carry what the last tick set
  EXPECT_DOUBLE_EQ(SetPoint(D(0).last), 3.5);
  EXPECT_DOUBLE_EQ(SetPoint(D(1).last), 3.5);
  now = start + 99.99 - 0.01;
  Tick();
  EXPECT_EQ(RunStpNm[0], 0);
  Tick();
  EXPECT_EQ(RunStpNm[0], 1);
}

// Impulses I with 2 s and 1 s phases: the first value for 2 s, the second
// for 1 s, and so on on the step's own clock.
TEST_F(PcRunGroup, ImpulsesAlternateOnTheStepClock) {
  Connect(0, 2, 159);
  Row(0, 0, 14, 2.0, -1.0, 2.0, 1.0, kNotSet, 10.0);
  Row(0, 1, 8, 0, kNotSet, 10);
  StartGroup(0);
  ASSERT_TRUE(Running(0, 14));
  const double start = RunStpStrt[0];
  const std::pair<double, double> expect[] = {{0.5, 2.0}, {1.9, 2.0}, {2.0, -1.0}, {2.5, -1.0}, {3.0, 2.0},
                                              {4.9, 2.0}, {5.0, -1.0}, {6.0, 2.0}, {8.0, -1.0}, {9.0, 2.0}, {9.9, 2.0}};
  for (const auto& [t, v] : expect) {
    now = start + t - 0.01;  // the tick adds 0.01
    Tick();
    EXPECT_DOUBLE_EQ(RmtVl[0], v) << t;
    EXPECT_DOUBLE_EQ(RmtVl[1], v) << t;
  }
  now = start + 10 - 0.01;
  Tick();
  EXPECT_EQ(RunStpNm[0], 1);
}

// Logger U and Pause wait under 42 until no member reports its object on;
// Pause then ends without a record and writes no periodic record.
TEST_F(PcRunGroup, LoggerAndPauseWaitForTheObjectOff) {
  Connect(0, 2, 161);
  Row(0, 0, 21, 0, 3.0, 5.0);  // Logger U to 3.0 V or 5 s
  Row(0, 1, 22, 0, kNotSet, 2.0);
  Row(0, 2, 8, 0, kNotSet, 10);
  U(0, 3.5);
  StartGroup(0);
  EXPECT_EQ(RmtMd[0], 42);
  EXPECT_EQ(RunURise[0], 0);  // 3.5 V falls to 3.0 V
  for (int k = 0; k < 20; ++k) Tick(1);
  EXPECT_EQ(RmtMd[0], 42);  // one object still on: no step time passes
  D(0).objOn = false;
  for (int k = 0; k < 10; ++k) Tick(1);
  EXPECT_EQ(RmtMd[0], 42);
  D(1).objOn = false;
  ASSERT_TRUE(Running(0, 21));
  EXPECT_LT(RunStpTm[0], 1.0);
  Tick(1);
  EXPECT_FALSE(RecsWithMode(63).empty());  // Logger U records periodically
  U(0, 2.99);
  Tick(1);
  Tick(1);
  EXPECT_EQ(RunStpNm[0], 1);  // the voltage end
  // Pause: the objects are off already, so it runs at once.
  EXPECT_EQ(RmtMd[0], 64);
  Recs().clear();
  ASSERT_TRUE(TickUntil([&] { return RunStpNm[0] == 2; }, 0.25, 40));
  EXPECT_TRUE(Recs().empty());
}

// The group current over the charge limit three ticks in a row gives 220 and
// one record; a link that goes quiet gives 238 and one record. Each ends the
// run with one end record.
TEST_F(PcRunGroup, LimitAndLostLinkHaltTheGroup) {
  Connect(0, 2, 163);
  Row(0, 0, 1, 5.0, kNotSet, 1000);
  ChIChLmt[0] = 10.0;
  StartGroup(0);
  ASSERT_TRUE(Running(0, 1));
  I(0, 5.25);
  I(1, 5.25);
  Tick();
  Tick();
  I(1, 4.65);  // 9.9 A: the count starts again
  Tick();
  I(1, 5.25);
  Tick();
  Tick();
  EXPECT_EQ(RmtMd[0], 43);
  Recs().clear();
  Tick();
  EXPECT_EQ(RmtMd[0], 220);
  // The halting record, then the record that ends the run's step and cycle.
  ASSERT_EQ(Recs().size(), 2u);
  EXPECT_EQ(Recs()[0].mode, 220);
  EXPECT_DOUBLE_EQ(Recs()[0].i, 10.5);
  EXPECT_EQ(Recs()[1].mode, 2);
  EXPECT_EQ(Recs()[1].step, Recs()[0].step);
  EXPECT_EQ(Recs()[1].cycle, Recs()[0].cycle);
  Tick();
  Tick();
  EXPECT_EQ(RmtMd[1], 220);  // the members get the halting code
  EXPECT_EQ(At(D(1).last, 6), 220);
  EXPECT_EQ(Recs().size(), 2u);

  // In a running group the slave's link goes quiet: the watchdog declares it lost.
  StpGrp(0);
  StpSndCnt.fill(0);
  I(0, 1.0);
  I(1, 1.0);
  StartGroup(0);
  ASSERT_TRUE(Running(0, 1));
  D(1).silent = true;
  for (int k = 0; k < 30 && InstrCnnctd[1]; ++k) {
    Exchange();
    CnctTmrTimer();
  }
  ASSERT_EQ(InstrCnnctd[1], 0);
  Recs().clear();
  Tick();
  EXPECT_EQ(RmtMd[0], 238);
  Tick();
  Tick();
  ASSERT_EQ(Recs().size(), 2u);
  EXPECT_EQ(Recs()[0].mode, 238);
  EXPECT_EQ(Recs()[1].mode, 2);
}

// A master that keeps reporting something else than its code gets 239 on
// the 101st tick (its state 200 is no fault code); a fault of a slave is
// copied; a discharge limit is a magnitude.
TEST_F(PcRunGroup, FaultsLimitsAndTheMasterThatDoesNotFollow) {
  Connect(0, 3, 165);
  Row(0, 0, 4, -5.0, kNotSet, 1000);
  ChIDChLmt[0] = 10.0;
  const auto restart = [&] {
    StpGrp(0);
    StpSndCnt.fill(0);
    for (int j : {0, 1, 2}) D(j).forceState = -1;
    StartGroup(0);
    ASSERT_TRUE(Running(0, 4));
    Recs().clear();
  };
  StartGroup(0);
  ASSERT_TRUE(Running(0, 4));
  D(0).forceState = 200;
  for (int k = 0; k < 60; ++k) Tick();
  D(0).forceState = -1;  // one tick on its code starts the count again
  Tick();
  D(0).forceState = 200;
  Recs().clear();
  for (int k = 0; k < 100; ++k) Tick();
  EXPECT_EQ(RmtMd[0], 46);
  Tick();
  EXPECT_EQ(RmtMd[0], 239);
  for (int k = 0; k < 5; ++k) Tick();
  EXPECT_EQ(RmtMd[0], 239);
  EXPECT_EQ(RecsWithMode(239).size(), 1u);

  for (const uint8_t fault : {uint8_t{215}, uint8_t{200}}) {
    restart();
    D(2).forceState = fault;
    Tick();
    EXPECT_EQ(RmtMd[0], fault);
    Tick();
    Tick();
    EXPECT_EQ(RmtMd[1], fault);
    EXPECT_EQ(RecsWithMode(fault).size(), 1u);
  }

  restart();
  for (int j : {0, 1, 2}) I(j, -3.5);
  Tick();
  Tick();
  EXPECT_EQ(RmtMd[0], 46);
  Tick();
  EXPECT_EQ(RmtMd[0], 221);
}

// Slaves carry their master's cycle, row, code and set-point on every tick,
// and their frames mark them as group members.
TEST_F(PcRunGroup, SlavesCopyTheirMaster) {
  Connect(6, 3, 168);
  Row(6, 0, 9, 1.0, 2.0, 10);
  Row(6, 1, 4, -2.0, kNotSet, 10);
  StartGroup(6);
  for (int k = 0; k < 300; ++k) {
    Tick(0.05);
    ASSERT_FALSE(HasFatalFailure());
    for (int j : {7, 8}) {
      ASSERT_EQ(RmtMd[j], RmtMd[6]);
      ASSERT_EQ(RmtVl[j], RmtVl[6]);
      ASSERT_EQ(RunClkNm[j], RunClkNm[6]);
      ASSERT_EQ(RunStpNm[j], RunStpNm[6]);
    }
  }
  EXPECT_EQ(RunStpNm[6], 1);
  EXPECT_EQ(At(D(6).last, 1) & 0x04, 0);
  EXPECT_EQ(At(D(7).last, 1) & 0x04, 0x04);
  EXPECT_EQ(At(D(8).last, 6), RmtMd[6]);
}

// A finished PC-run closes its last step and its cycle as an analyzer's end
// record does: the CLK file has both step lines and the "  GNRL" line, and
// the RAW file ends with the end record. Two steps of 10 s in cycle 1, one
// record a second; values worked out by hand.
TEST_F(PcRunGroup, AFinishedRunWritesItsLastStepLineAndItsCycleLine) {
  ScopedWorkDir dir;
  Connect(0, 2, 103);
  GrpRecWriter = SvSmplRecT;
  Row(0, 3, 1, 1.0, kNotSet, 10);   // Charge CC 1 A for 10 s
  Row(0, 4, 4, -1.0, kNotSet, 10);  // Discharge CC -1 A for 10 s
  ChClkSt[0] = 1;
  ChResF[0] = 1;
  ChCLK[0] = 0;  // a line for each step
  RsltFlSt[0] = 1;  // chosen, not yet run: the instruments' idle reports end nothing
  RwSvOn[0] = 1;
  RwFlPth[0] = dir.file(QStringLiteral("pc-00000001.txt"));
  CkFlPth[0] = dir.file(QStringLiteral("pc-CLK.txt"));
  ASSERT_TRUE(RunFilesStarted(0, true, true, QDateTime(QDate(2026, 12, 14), QTime(10, 0, 0))));
  for (int j : {0, 1}) {
    I(j, 0.5);
    D(j).temp = 25.0;
  }
  U(0, 4.0);
  StartGroup(0);
  ASSERT_TRUE(Running(0, 1));
  // One tick a second on the step's own clock: a record at 1 s .. 9 s, the
  // end at 10 s.
  const double charge = RunStpStrt[0];
  for (int t = 1; t <= 10; ++t) {
    now = charge + t;
    Tick(0);
  }
  ASSERT_EQ(RmtMd[0], 46);
  U(0, 3.8);
  for (int j : {0, 1}) {
    I(j, -0.5);
    D(j).temp = 26.0;
  }
  // The members follow the new code from the second tick on.
  const double discharge = RunStpStrt[0];
  for (int t = 1; t <= 10; ++t) {
    now = discharge + t;
    Tick(0);
  }
  ASSERT_EQ(RmtMd[0], 40);
  closeResultFiles();

  const auto head = [](const char* stepAndMode, double t, double u, double i) {
    return QString::fromLatin1(stepAndMode) + FmtTm(0, t) + u' ' + FltToStrW6(u) + u' ' + FltToStrD6(i);
  };
  const auto results = [](double temp, double esr, double q, double e, double c, double erc, double erd) {
    return u' ' + FltToStrD4(temp) + u' ' + FltToStrD6(esr) + u' ' + FltToStrD6(q) + u' ' + FltToStrD6(e) + u' ' +
           FltToStrD7(c) + u' ' + FltToStrD6(erc) + u' ' + FltToStrD6(erd);
  };
  // Charge: 1 A at 4.0 V for 10 s; discharge: -1 A at 3.8 V for 10 s (its
  // first record at 2 s counts from the step's start). ERd of the discharge
  // from the jump 1 A -> -1 A at 4.0 V -> 3.8 V: 0.2 / 2 Ohm = 100 mOhm.
  const QString charged = head("      1  4CCC", 10, 4.0, 1.0) + results(25, 0, 10.0 / 3600, 40.0 / 3600, 0, 0, 0);
  const QString discharged = head("      1  5DCC", 10, 3.8, -1.0) + results(26, 0, -10.0 / 3600, -38.0 / 3600, 0, 0, 100);
  const QString cycle = QStringLiteral("      1  GNRL") + FmtTm(0, 20) + discharged.mid(22, 14) +
                        results(25.5, 0, -10.0 / 3600, -38.0 / 3600, 0, 0, 100) + u' ' + FltToStrD7(0) + " 100.0" +
                        "  95.0";
  QStringList clk = form->Results.MemoCk[0]->lines().toStringList();
  clk = clk.mid(clk.indexOf(MsgTxt[209]) + 1);
  EXPECT_EQ(clk, (QStringList{QString(), charged, discharged, cycle}));
  QFile file(CkFlPth[0]);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().endsWith((QString() + "\r\n" + charged + "\r\n" + discharged + "\r\n" + cycle + "\r\n").toLatin1()));
  const QString last = form->Results.MemoRw[0]->lines().last();
  EXPECT_EQ(last.left(22), QStringLiteral("      1  5END") + FmtTm(0, 10));
  QFile raw(RwFlPth[0]);
  ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
  EXPECT_TRUE(raw.readAll().endsWith((last + "\r\n").toLatin1()));
}

// A Table U step plays the voltage table through the instruments' polls and
// ends when the table is over.
TEST_F(PcRunGroup, TableStepEndsThroughItsPlayer) {
  ScopedWorkDir dir;
  const QString path = dir.file(QStringLiteral("u.csv"));
  ASSERT_TRUE(writeFixture(path, "Time;U\r\n0;1\r\n10;2\r\n20;4\r\n"));
  TblRec[kTblU].Pth = path;
  TblRec[kTblU].OftVl = 0;
  LdTbl(kTblU);
  ASSERT_EQ(TblRec[kTblU].TblLd, 1);
  Connect(0, 2, 171);
  Row(0, 0, 17, 0, kNotSet, 0, 0, 1.0);
  Row(0, 1, 8, 0, kNotSet, 10);
  StartGroup(0);
  EXPECT_EQ(RunTblStrt[kTblU][0], 1);
  ASSERT_TRUE(TickUntil([] { return TblRec[kTblU].TblPly[0] == 1; }));
  Tick();
  EXPECT_EQ(RunTblStrt[kTblU][0], 0);  // seen playing: the request drops
  const double origin = TblRec[kTblU].StrtTm[0];
  now = origin + 5 - 0.01;
  Tick();  // the player runs on this exchange, the tick takes its value
  EXPECT_NEAR(RmtVl[0], 1.5, 1e-9);
  Tick();
  EXPECT_EQ(RmtVl[1], RmtVl[0]);
  EXPECT_NEAR(SetPoint(D(0).last), 1.5, 2e-3);
  now = origin + 15 - 0.01;
  Tick();
  EXPECT_NEAR(RmtVl[0], 3.0, 1e-9);
  now = origin + 20.5;
  Recs().clear();
  ASSERT_TRUE(TickUntil([] { return RunStpNm[0] == 1; }, 0.01, 5));
  EXPECT_EQ(TblRec[kTblU].TblPly[0], 0);
  ASSERT_FALSE(Recs().empty());
  EXPECT_EQ(Recs()[0].mode, 59);
}

// The wall clock jumps an hour (a time zone or daylight saving change) in
// the middle of a step: the step, the MPPT ramp and a playing table go on
// as if nothing happened.
TEST_F(PcRunGroup, AnHourOfWallClockChangesNothing) {
  setRunClock({});  // the real monotonic clock
  ScopedWorkDir dir;
  const QString path = dir.file(QStringLiteral("p.csv"));
  ASSERT_TRUE(writeFixture(path, "Time;P\r\n0;-1\r\n3600;-2\r\n"));
  TblRec[kTblP].Pth = path;
  TblRec[kTblP].OftVl = 0;
  LdTbl(kTblP);
  ASSERT_EQ(TblRec[kTblP].TblLd, 1);
  Connect(0, 2, 173);
  Row(0, 0, 23, 0.5, 1.0, 3600);  // MPPT, 0.5 per second
  U(0, 12.0);
  I(0, -1.0);
  I(1, -1.0);
  StartGroup(0);
  ASSERT_TRUE(Running(0, 23));
  // A player for instrument 2 that runs a device table step.
  InstrSt[2] = 28;
  ChTblFlg[kTblP][2] = 1;
  ExecTblP(2);
  ChTblFlg[kTblP][2] = 0;
  ASSERT_EQ(TblRec[kTblP].TblPly[2], 1);

  const char* oldTz = std::getenv("TZ");
  const std::string saved = oldTz ? oldTz : "";
  for (const char* tz : {"UTC-1", "UTC+1"}) {
    setenv("TZ", tz, 1);
    tzset();
    Tick();
    ExecTblP(2);
    EXPECT_EQ(RmtMd[0], 65) << tz;
    EXPECT_LT(RunStpTm[0], 60) << tz;
    EXPECT_GE(RunStpTm[0], 0) << tz;
    EXPECT_NEAR(RunMpptTm[0], RunStpTm[0], 0.5) << tz;  // follows step time, never the wall clock
    EXPECT_LE(RmtVl[0], 0.5 * RunStpTm[0] + 0.01) << tz;
    EXPECT_EQ(TblRec[kTblP].TblPly[2], 1) << tz;
    EXPECT_LT(TblRec[kTblP].ElpsTm[2], 60) << tz;
    EXPECT_GE(TblRec[kTblP].ElpsTm[2], 0) << tz;
  }
  if (oldTz)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// Instruments that report every 0.5 s, 1 s and 2 s learn each code from
// the answer to one frame and report it in the next: they run a rest step
// and the completion without ever being called ones that do not follow.
TEST_F(PcRunGroup, SlowInstrumentsThatFollowAreNeverHalted) {
  Connect(0, 4, 93);
  // Groups: D1 with D2 (0.5 s), D3 alone (1 s), D4 alone (2 s).
  ChMstr = {1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  GrpSz[0] = 2;
  GrpSz[2] = GrpSz[3] = 1;
  const int every[4] = {50, 50, 100, 200};
  for (int j = 0; j < 4; ++j) D(j).every = every[j];
  for (int m : {0, 2, 3}) Row(m, 0, 8, 0, kNotSet, 1.5);  // rest 1.5 s, then done
  Exchange();
  for (int m : {0, 2, 3}) StartGroup(m, /*report=*/false);
  for (int k = 0; k < 2000; ++k) {
    SlowTick();
    ASSERT_FALSE(HasFatalFailure());
    for (int m : {0, 2, 3}) ASSERT_LT(RmtMd[m], 200) << "master D" << m + 1 << " at tick " << k;
  }
  for (int m : {0, 2, 3}) {
    EXPECT_EQ(RmtMd[m], 40) << m;
    EXPECT_EQ(InstrSt[m], 40) << m;
  }
  EXPECT_EQ(InstrSt[1], 40);
  for (const Rec& r : Recs()) EXPECT_LT(r.mode, 200);
}

// A master that never reports its code still gets 239, 100 ticks after the
// first status frame that could carry the code: with a frame every n ticks
// the code goes out in the answer at tick n, the frame at tick 2n could
// report it, and 239 comes on the tick 2n + 100.
TEST_F(PcRunGroup, ASlowMasterThatDoesNotFollowIsHaltedOneSecondAfterItCouldReport) {
  Connect(0, 3, 97);
  ChMstr.fill(1);
  GrpSz[0] = GrpSz[1] = GrpSz[2] = 1;
  const int every[3] = {50, 100, 200};
  for (int j = 0; j < 3; ++j) {
    D(j).every = every[j];
    D(j).forceState = 1;  // stays idle whatever it is told
    Row(j, 0, 8, 0, kNotSet, 1e6);
  }
  Exchange();
  for (int m : {0, 1, 2}) StartGroup(m, /*report=*/false);
  Recs().clear();
  int haltedAt[3] = {0, 0, 0};
  for (int k = 1; k <= 600; ++k) {
    SlowTick();
    ASSERT_FALSE(HasFatalFailure());
    for (int m : {0, 1, 2})
      if (RmtMd[m] == 239 && haltedAt[m] == 0) haltedAt[m] = k;
  }
  for (int m : {0, 1, 2}) EXPECT_EQ(haltedAt[m], 2 * every[m] + 100) << "master D" << m + 1;
  EXPECT_EQ(RecsWithMode(239).size(), 3u);
}

}  // namespace
