// The verification of a mid-voltage analyzer channel, step by step: the
// analyzer, the switch and the multimeter are set directly before each
// service tick, so every condition of a step can be held or broken on the
// tick it matters.
#include <algorithm>
#include <functional>
#include <vector>

#include "comm/analyzer_state.h"
#include "service/procedures.h"
#include "service/references.h"
#include "service/vrf_stp_qvmb_summary.h"
#include "service_fixture.h"

namespace servicetest {
namespace {

// Drives one channel's verification one service tick at a time. A test picks a step with atStep,
// writes what the instruments report through apply, and lets tick run the procedure; the effects
// are then read from the report memo, the request globals and the tables VrfErrTbl and VrfSmryTbl.
// The steps form a fixed ladder: voltage points 4 to 23, eight current stages of twelve steps from
// 25, temperature points 123 to 126 and the channel end at 127. This state is global, so the
// fixture and the looping tests set it again between cases.
constexpr int kCh = 3;  // the channel under verification in these tests
// The tables and ChSt count channels from zero, so channel 3 is column 2.
constexpr std::size_t kC = kCh - 1;
constexpr uint32_t kPowerRelay = 1u << (kCh - 1);
// Bit 18 for channel 3, sixteen above its power relay at bit 2. Voltage and current points hold
// the power relay, temperature points this one.
constexpr uint32_t kTempRelay = 1u << (kCh + 15);
constexpr uint8_t kVoltmeter = 24, kCharge = 6, kDischarge = 5;

// Follows the last sample of a finished point, so a complete point adds its sample count plus one
// to the report.
const QString kHyphen = QStringLiteral("                    -----");
const QString kStepLimit = QStringLiteral("  Превышено максимальное время шага автоповерки. Поверка прервана!");

// What the analyzer, the switch and the multimeter report on one tick.
struct World {
  // The helpers below fill this aggregate by position, so the order of the fields is part of their
  // contract: a new field belongs at the end.
  uint8_t mode = 0;
  uint32_t relays = kPowerRelay;
  uint8_t path = kVoltmeter;
  // The current points use 1, 3, 5 and 7 here, for sub-ranges 3 down to 0; 7 goes with the 10 A
  // range.
  uint8_t shunt = 0;
  double dmm = 0;
  int32_t count = 0;  // ClMsVl
  bool objOn = true;
  bool fresh = true;
  // 1600 is reported as 25.0 degrees and 1585 as 24.25, so a count less is 0.05 degree less.
  int32_t rawT = 1600;
};

// The unit of the count depends on the mode: 0.002 V in 131 and 132, 0.000002 V in 133 and 134. So
// 501 counts in mode 131 are 1.002 V.
World volts(uint8_t mode, double dmm, int32_t count = 0) { return {mode, kPowerRelay, kVoltmeter, 0, dmm, count}; }
// The multimeter value is the voltage across the shunt, not a current. Shunt 1 turns 0.01 V into
// .005005 A, shunt 7 turns -0.1 V into -4.9668 A.
World amps(uint8_t mode, uint8_t path, uint8_t shunt, double dmm, int32_t count = 0) {
  return {mode, kPowerRelay, path, shunt, dmm, count};
}
World degrees(double dmm, int32_t count = 0) {
  World w{160, kTempRelay, kVoltmeter, 0, dmm, count};
  w.objOn = false;  // the temperature points do not look at it
  return w;
}

class VrfQvmB : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    useModel(kQVMB12);
    for (auto& row : VrfErrTbl) row = {};
    for (auto& row : VrfSmryTbl) row = {};
    // Both links count as up and the run as already started, so a test can enter the ladder at any
    // step without pressing the start button.
    AnlzLnk = 1;
    KmtrLnk = 1;
    ClVrfCh = kCh;
    VrfMdOn = 1;
    VrfRun = 1;
    referenceTick = 100;
  }
  void TearDown() override {
    // The tables are globals and outlive the fixture; cleared here, they carry no result into the
    // next test.
    for (auto& row : VrfErrTbl) row = {};
    for (auto& row : VrfSmryTbl) row = {};
    ServiceTest::TearDown();
  }

  // Step stp has just begun: its first tick is the next one.
  void atStep(int stp) {
    ClVrfStp = static_cast<uint8_t>(stp);
    // The sample ticks and the 120-tick limit are both counted from this timer, so setting the
    // step alone would leave the old count running.
    RstClVrfStpTmr();
  }
  void apply(const World& w) {
    ChSt[kC] = w.mode;
    ClbtrChMsk = w.relays;
    // The requested relays equal the reported ones, so no case is held up by a relay request still
    // open; a row that tests waiting has to break another condition.
    ClbtrReqMsk = static_cast<int32_t>(w.relays);
    ClbtrMd = w.path;
    ClbtrIRng = w.shunt;
    DmmVl = w.dmm;
    ++referenceTick;
    // The reference tick has just moved on, so a fresh reading carries a new stamp on every call.
    // A stamp two ticks behind counts as stale.
    dmmReadingTick = w.fresh ? referenceTick : referenceTick - 2;
    ClMsVl = w.count;
    ClMsT = w.rawT;
    ChCndFlg[0][kC] = w.objOn ? 1 : 0;
  }
  void tickIn(const World& w) {
    apply(w);
    tick();
  }
  // Runs the point at step stp from its first tick until its step advances,
  // with the world w and the analyzer's counts given per sample tick (the
  // last count repeats; none: the world's count); the number of ticks it took.
  int runPoint(int stp, World w, const std::vector<int32_t>& counts) {
    atStep(stp);
    // Forty ticks are well beyond the eleven of an undisturbed point and well short of the step
    // limit of 120, so a blocked point fails here rather than by stopping the run.
    for (int t = 1; t <= 40; ++t) {
      // Tick 5 is the first that samples and takes counts[0]; tick 11 takes counts[6]. A shorter
      // list repeats its last entry, which also covers a point that runs on past tick 11.
      if (t >= 5 && !counts.empty()) w.count = counts[std::min<std::size_t>(static_cast<std::size_t>(t - 5), counts.size() - 1)];
      tickIn(w);
      if (ClVrfStp != stp) return t;
    }
    ADD_FAILURE() << "step " << stp << " never ended";
    return 0;
  }
  QStringList lines() { return S().Memo_ClRprt->lines().toStringList(); }
  void clearReport() { S().Memo_ClRprt->clearLines(); }
};

// ---- Samples ----

TEST_F(VrfQvmB, EachSampleLineShowsTheReferenceTheReadingAndTheErrorOfItsQuantity) {
  // Voltage errors are a percentage of 20 V: 501 counts are 1.002 V against 1.0012 V, and 0.0008 /
  // 20 gives .00400 %. Current errors relate to the range's full scale in the same way, for
  // instance 0.0332 A of 10 A is about .332 %. Temperature errors are plain degrees.
  struct Row {
    const char* what;
    int step;
    World world;
    const char* line;
  };
  // Main sensor counts in this mode are millionths of an ampere, so 5000000 is 5 A. The count is
  // positive even in discharge; the minus sign in the report comes from the procedure.
  World mainR0 = amps(158, kDischarge, 7, -0.1, 5000000);
  mainR0.rawT = 1585;  // 24.25 degrees, rounded half away from zero
  const Row rows[] = {
      {"UBt at 1 V", 4, volts(131, 1.0012, 501), "  1.00120  1.00200 .00400"},
      {"USnsN at 10 V", 16, volts(133, 10.0003, 4999000), "  10.0003  9.99800 .01150"},
      {"USnsP at 20 V", 23, volts(134, 19.9987, 10000040), "  19.9987  20.0001 .00690"},
      {"charge, service sensor, 0.1 A", 26, amps(136, kCharge, 1, 0.01, 500), "  .005005  .005000 .00460"},
      {"discharge, service sensor, 10 A", 110, amps(157, kDischarge, 7, -0.1, 5000), "  -4.9668  -5.0000 .33176"},
      {"discharge, main sensor, 10 A", 115, mainR0, "  -4.9668  -5.0000 .33176  24.3"},
      {"charge, main sensor, 0.5 A", 55, amps(143, kCharge, 3, 0.2, 9904000), "  .495205  .495200 .00094  25.0"},
      {"temperature at 50 degrees", 125, degrees(3.232, 5010), "  50.0000  50.1000 .10000"},
      {"temperature at -50 degrees", 123, degrees(2.2321, -4990), "  -49.990  -49.900 .09000"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    clearReport();
    atStep(r.step);
    for (int t = 1; t <= 5; ++t) tickIn(r.world);
    ASSERT_EQ(lines().size(), 1);
    EXPECT_EQ(lines()[0], QString::fromLatin1(r.line));
    EXPECT_EQ(VrfErrCnt, 1);
    // The running sum is global and atStep leaves it alone, so without this the next row would
    // count two samples.
    VrfErrCnt = 0;
    VrfErrSum = 0;
  }
}

TEST_F(VrfQvmB, APointSamplesOnTicksFiveToElevenThenCompletesAndAsksForTheNextVoltage) {
  atStep(10);  // UOt at 5 V
  // Emptied first, so that the request found after the point can only come from its completion.
  PsVReq = {};
  std::vector<qsizetype> seen;
  for (int t = 1; t <= 11; ++t) {
    tickIn(volts(132, 5.0, 2501));
    seen.push_back(lines().size());
  }
  // Four ticks give nothing, then each adds a line. Tick 11 adds two, its sample and the hyphen
  // line, hence the jump from 6 to 8.
  EXPECT_EQ(seen, (std::vector<qsizetype>{0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 8}));
  EXPECT_EQ(lines().back(), kHyphen);
  EXPECT_EQ(ClVrfStp, 11);
  EXPECT_EQ(ClVrfStpTmr, 0);
  EXPECT_EQ(PsVReq[11], 1);  // 10 V next
  // Completing the point takes its mean and restarts the sum, so the next point starts from
  // nothing.
  EXPECT_EQ(VrfErrCnt, 0);
  EXPECT_EQ(VrfErrSum, 0.0);
}

TEST_F(VrfQvmB, AModeEchoLateInAFirstPointGivesFewerSamplesAndTheRequestIsRenewedMeanwhile) {
  struct Row {
    const char* what;
    int step;
    World world;
    uint8_t before;
  };
  const Row rows[] = {
      {"UOt", 9, volts(132, 1.0, 500), 131},
      {"charge, main sensor, 0.1 A", 31, amps(137, kCharge, 1, 0.1, 10000000), 136},
      {"temperature", 123, degrees(2.232, -5000), 159},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    clearReport();
    atStep(r.step);
    // A marker value: a renewal that also sent a value would overwrite it.
    ClVl = 1234;
    for (int t = 1; t <= 11; ++t) {
      World w = r.world;
      if (t < 8) w.mode = r.before;
      // Cleared before every tick, so the 50 checked below must have been set on this very tick,
      // not left from an earlier one.
      ClMdSndCnt = 0;
      tickIn(w);
      if (t < 8) {
        EXPECT_EQ(ClMd, r.world.mode);
        EXPECT_EQ(ClMdSndCnt, 50);
        EXPECT_EQ(ClVl, 1234);  // the renewal sends no new value
      }
    }
    // The echo arrives on tick 8, which leaves ticks 8 to 11 for four samples, and the hyphen line
    // makes five. The end of the point does not move to make up for the lost samples.
    ASSERT_EQ(lines().size(), 5);
    EXPECT_EQ(lines()[4], kHyphen);
    EXPECT_EQ(ClVrfStp, r.step + 1);
  }
}

TEST_F(VrfQvmB, APointWhoseConditionsFailLateEndsOnTheFirstTickTheyHoldAgain) {
  atStep(5);  // UBt at 5 V
  for (int t = 1; t <= 14; ++t) {
    World w = volts(131, 5.0, 2500);
    // The object is off on ticks 10 to 13. Tick 11 would normally end the point, but an end needs
    // a valid sample, so it waits until tick 14.
    w.objOn = t < 10 || t > 13;
    tickIn(w);
  }
  ASSERT_EQ(lines().size(), 7);  // ticks 5 to 9 and 14, then the hyphen line
  EXPECT_EQ(lines()[6], kHyphen);
  EXPECT_EQ(ClVrfStp, 6);
}

TEST_F(VrfQvmB, AReadingOnAWindowBoundGivesNoSample) {
  struct Row {
    const char* what;
    int step;
    World world;
    double bound, inside;
  };
  // Windows are open intervals. Current points also exclude zero, and the sign follows the
  // direction: charge accepts 0 to 0.22 V, discharge -0.22 to 0 V. The temperature windows lie
  // around the nominal sensor voltage, for example 2.15 to 2.3 V around 2.232 V.
  const Row rows[] = {
      {"1 V, low", 4, volts(131, 0), 0.95, 0.9501},
      {"1 V, high", 4, volts(131, 0), 1.05, 1.0499},
      {"20 V, low", 8, volts(131, 0), 19.95, 19.9501},
      {"20 V, high", 8, volts(131, 0), 20.05, 20.0499},
      {"charge, zero", 27, amps(136, kCharge, 1, 0), 0.0, 0.000001},
      {"charge, high", 27, amps(136, kCharge, 1, 0), 0.22, 0.2199},
      {"discharge, low", 39, amps(139, kDischarge, 1, 0), -0.22, -0.2199},
      {"discharge, zero", 39, amps(139, kDischarge, 1, 0), 0.0, -0.000001},
      {"-50 degrees, low", 123, degrees(0), 2.15, 2.1501},
      {"-50 degrees, high", 123, degrees(0), 2.3, 2.2999},
      {"100 degrees, low", 126, degrees(0), 3.65, 3.6501},
      {"100 degrees, high", 126, degrees(0), 3.8, 3.7999},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    clearReport();
    atStep(r.step);
    World w = r.world;
    w.dmm = r.bound;
    // Six ticks include two that could sample, 5 and 6, so an empty report is due to the bound and
    // not to the timing. The seventh tick differs only in the reading and must give the line.
    for (int t = 1; t <= 6; ++t) tickIn(w);
    EXPECT_EQ(lines().size(), 0);
    w.dmm = r.inside;
    tickIn(w);
    EXPECT_EQ(lines().size(), 1);
    VrfErrCnt = 0;
    VrfErrSum = 0;
  }
}

// ---- Waiting steps ----

TEST_F(VrfQvmB, AStepThatWaitsChangesNothingUntilTheStepLimitStopsTheRunWithItsResultsKept) {
  struct Row {
    const char* what;
    int step;
    World world;
  };
  // The reading is already close to zero, which leaves the object flag as the condition that holds
  // the step.
  World objectOn = amps(159, kDischarge, 7, -0.00001);
  World objectOff = amps(136, kCharge, 1, 0.1);
  objectOff.objOn = false;
  World stale = volts(131, 5.0, 2500);
  stale.fresh = false;
  // Mode and relays are at rest; the path still reported by the switch is what keeps step 0
  // waiting.
  World idleSwitch{0, 0, kVoltmeter, 0, 0.0};
  World temperaturePath{159, 0, kVoltmeter, 0, 2.15};
  temperaturePath.objOn = false;
  const Row rows[] = {
      {"the analyzer in another mode", 10, volts(131, 5.0, 2500)},
      {"the object still on at the hand-over to the temperature", 120, objectOn},
      {"a reading out of its window", 5, volts(131, 5.06, 2530)},
      {"a stale reading", 5, stale},
      {"the object off at a current point", 27, objectOff},
      {"the switch on another shunt", 27, amps(136, kCharge, 3, 0.1)},
      {"the switch still on a path at the start", 0, idleSwitch},
      {"the shunt voltage not below 1 mV before a stage", 37, amps(138, kDischarge, 1, 0.001)},
      {"the supply off not yet seen before the currents", 24, volts(135, 0.5)},
      {"the temperature path's reading on its bound", 121, temperaturePath},
      {"the analyzer not back in normal mode", 127, degrees(3.7)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    VrfMdOn = 1;
    VrfRun = 1;
    ClVrfCh = kCh;
    dialogs.messages.clear();
    S().Memo_ClRprt->setLines({QStringLiteral("report so far")});
    // Non-zero fillers in the tables, the sum and the count make an unwanted clear or store
    // visible, since each of them is compared again after the run has stopped.
    for (auto& row : VrfErrTbl) row.fill(0.25);
    for (auto& row : VrfSmryTbl) row.fill(0.5);
    VrfErrSum = 0.125;
    VrfErrCnt = 3;
    const auto errTbl = VrfErrTbl;
    const auto smryTbl = VrfSmryTbl;
    atStep(r.step);
    // Ticks 1 to 119 must leave the step and the report alone; the 120th, sent after these checks,
    // stops the run with its message.
    for (int t = 1; t < 120; ++t) tickIn(r.world);
    EXPECT_EQ(ClVrfStp, r.step);
    EXPECT_EQ(lines(), QStringList{QStringLiteral("report so far")});
    EXPECT_TRUE(dialogs.messages.empty());
    tickIn(r.world);
    EXPECT_EQ(VrfMdOn, 0);
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{kStepLimit});
    EXPECT_EQ(lines(), QStringList{QStringLiteral("report so far")});
    EXPECT_EQ(VrfErrTbl, errTbl);
    EXPECT_EQ(VrfSmryTbl, smryTbl);
    EXPECT_EQ(VrfErrSum, 0.125);
    EXPECT_EQ(VrfErrCnt, 3);
  }
}

// ---- Result cells ----

TEST_F(VrfQvmB, ThePointsOfAParameterKeepItsLargestSampleErrorAndItsLargestPointMean) {
  // Earlier runs left larger values: the parameter's first point replaces the means.
  VrfErrTbl[0][kC] = 7;
  // Rows 0 to 6 of VrfSmryTbl hold a group's largest error and rows 7 to 13 its largest mean. In
  // VrfErrTbl an even row is a parameter's largest error and the odd row after it the largest
  // mean.
  VrfSmryTbl[0][kC] = 7;
  VrfErrTbl[1][kC] = 5;
  VrfSmryTbl[7][kC] = 5;
  VrfErrTbl[2][kC] = 9;  // UOt's largest error, cleared by UBt's last point
  VrfErrTbl[3][kC] = 9;  // UOt's largest mean, replaced by its first point
  atStep(3);
  tickIn(volts(130, 1.0));
  ASSERT_EQ(lines().size(), 2);
  EXPECT_EQ(lines()[0], QStringLiteral("Напряжение UBt"));
  EXPECT_EQ(lines()[1], QStringLiteral("  Uобр.,В  Uизм.,В  Ош.,%"));
  // The opening step clears only the largest errors, because samples can only raise them. The
  // means need no clearing here, as the first point overwrites them.
  EXPECT_EQ(VrfErrTbl[0][kC], 0.0);
  EXPECT_EQ(VrfSmryTbl[0][kC], 0.0);
  EXPECT_EQ(ClMd, 131);

  // Each count unit off is 0.002 V, an error of 0.01 %.
  const double nominal[] = {1, 5, 10, 15, 20};
  // Largest error and largest mean come from different points on purpose. The second point has one
  // sample of .07 but a mean of .07 / 7 = .01, while the third has a steady .02. The last row is
  // negative and must count by its size.
  const std::vector<std::vector<int32_t>> deviations = {
      {1, 1, 1, 1, 1, 1, 1},  // mean .01, largest .01
      {0, 0, 0, 0, 0, 0, 7},  // mean .01, largest .07
      {2, 2, 2, 2, 2, 2, 2},  // mean .02
      {0, 0, 0, 0, 0, 0, 3},  // mean below .02
      {-1, -1, -1, -1, -1, -1, -1}};
  for (int j = 0; j < 5; ++j) {
    std::vector<int32_t> counts;
    // There are 500 counts to a volt, so 5 V with a deviation of 7 is 2507.
    for (int32_t d : deviations[static_cast<std::size_t>(j)]) counts.push_back(static_cast<int32_t>(nominal[j] * 500) + d);
    EXPECT_EQ(runPoint(4 + j, volts(131, nominal[j]), counts), 11);
    if (j == 0) {
      EXPECT_NEAR(VrfErrTbl[1][kC], 0.01, 1e-12);
      EXPECT_NEAR(VrfSmryTbl[7][kC], 0.01, 1e-12);
    }
  }
  EXPECT_NEAR(VrfErrTbl[0][kC], 0.07, 1e-12);
  EXPECT_NEAR(VrfErrTbl[1][kC], 0.02, 1e-12);
  EXPECT_NEAR(VrfSmryTbl[0][kC], 0.07, 1e-12);
  EXPECT_NEAR(VrfSmryTbl[7][kC], 0.02, 1e-12);
  EXPECT_EQ(VrfErrTbl[2][kC], 0.0);
  const QStringList tail = lines().mid(lines().size() - 4);
  EXPECT_EQ(tail, (QStringList{QStringLiteral("   Ошибка средняя: .02000"), QStringLiteral("   Ошибка максим.: .07000"), QStringLiteral("Напряжение UOt ***************************"),
                               QStringLiteral("  Uобр.,В  Uизм.,В  Ош.,%")}));
  EXPECT_EQ(ClMd, 132);
  // Index 2 asks for 1 V, the first UOt voltage, just as index 11 asks for 10 V after the 5 V
  // point.
  EXPECT_EQ(PsVReq[2], 1);

  // UOt's first point replaces its own mean, and only raises the group's.
  runPoint(9, volts(132, 1.0), {501});
  EXPECT_NEAR(VrfErrTbl[3][kC], 0.01, 1e-12);
  EXPECT_NEAR(VrfErrTbl[2][kC], 0.01, 1e-12);
  // UOt belongs to the same group as UBt, so its smaller .01 must leave the group's mean at .02
  // and its largest error at .07.
  EXPECT_NEAR(VrfSmryTbl[7][kC], 0.02, 1e-12);
  EXPECT_NEAR(VrfSmryTbl[0][kC], 0.07, 1e-12);
}

// The world of a point step as the tables of the procedure give it, with
// small errors: the analyzer reads the nominal value, the shunt voltage is 1 mV.
World worldOfPoint(int step) {
  // Four parameters of five voltages each, in modes 131 to 134. The first two count 500 to the
  // volt and the other two 500000, so the count has to be scaled by the step.
  if (step >= 4 && step <= 23) {
    const double nominal[] = {1, 5, 10, 15, 20};
    const bool service = step < 14;
    const double v = nominal[(step - 4) % 5];
    return volts(static_cast<uint8_t>(131 + (step - 4) / 5), v, static_cast<int32_t>(v * (service ? 500 : 500000)));
  }
  if (step >= 123) return degrees(2.232 + 0.5 * (step - 123), -5000 + 5000 * (step - 123));
  // Stage s and position k within it: step 43 gives 18, so s = 1 and k = 6, which is discharge on
  // shunt 1 in mode 135 + 3 + 2 = 140. Positions 1 to 5 are the service sensor's points, 6 to 10
  // the main sensor's.
  const int s = (step - 25) / 12, k = (step - 25) % 12;
  const bool discharge = s % 2 != 0;
  const uint8_t shunt = static_cast<uint8_t>(1 + 2 * (s / 2));
  const auto mode = static_cast<uint8_t>(135 + 3 * s + (k <= 5 ? 1 : 2));
  // The sign has to match the direction, because a reading on the wrong side of zero gives no
  // sample and the point would never end.
  return amps(mode, discharge ? kDischarge : kCharge, shunt, discharge ? -0.001 : 0.001);
}

TEST_F(VrfQvmB, TheFirstPointOfAParameterReplacesItsMeanAndTheGroupsOnlyWhereTheGroupBegins) {
  struct Row {
    int step;
    int meanRow;      // VrfErrTbl, -1 none
    int groupMeanRow; // VrfSmryTbl
    bool groupReplaced;
  };
  // Service-sensor currents belong to the first group with UBt and UOt, so steps 26 and 38 leave
  // its mean alone. Each sub-range's group begins with the main sensor in charge (31, 55, 79, 103)
  // and goes on in discharge. Temperature has a group row but no row in VrfErrTbl, hence -1.
  const Row rows[] = {{4, 1, 7, true},     {9, 3, 7, false},   {14, 5, 8, true},   {19, 7, 8, false},
                      {26, 9, 7, false},   {31, 25, 9, true},  {38, 17, 7, false}, {43, 33, 9, false},
                      {55, 27, 10, true},  {67, 35, 10, false}, {79, 29, 11, true}, {103, 31, 12, true},
                      {115, 39, 12, false}, {123, -1, 13, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.step);
    // 9.0 is above the errors these worlds produce: a raise would keep it, so a smaller value
    // afterwards proves a replacement.
    for (auto& row : VrfErrTbl) row.fill(9.0);
    for (auto& row : VrfSmryTbl) row.fill(9.0);
    runPoint(r.step, worldOfPoint(r.step), {});
    if (r.meanRow >= 0) {
      EXPECT_LT(VrfErrTbl[static_cast<std::size_t>(r.meanRow)][kC], 9.0);
    }
    EXPECT_EQ(VrfSmryTbl[static_cast<std::size_t>(r.groupMeanRow)][kC] < 9.0, r.groupReplaced);
  }
}

TEST_F(VrfQvmB, TheLastPointOfAParameterClearsTheLargestErrorsOfWhatIsMeasuredNext) {
  struct Row {
    int step;
    std::vector<int> errRows;   // VrfErrTbl rows set to 0
    std::vector<int> smryRows;  // VrfSmryTbl rows set to 0
    std::vector<int> ownErr, ownSmry;  // the point's own cells (raised or stored)
  };
  // A group's largest error is cleared just before the group begins: row 1 after step 13, ahead of
  // USnsN, and row 2 after step 30, ahead of the first main sensor points. Step 119 clears only
  // row 6, since temperature has no cells in VrfErrTbl.
  const Row rows[] = {
      {8, {2}, {}, {0, 1}, {0, 7}},      {13, {4}, {1}, {2, 3}, {0, 7}}, {18, {6}, {}, {4, 5}, {1, 8}},
      {23, {8}, {}, {6, 7}, {1, 8}},     {30, {24}, {2}, {8, 9}, {0, 7}}, {35, {16}, {}, {24, 25}, {2, 9}},
      {42, {32}, {}, {16, 17}, {0, 7}},  {47, {10}, {}, {32, 33}, {2, 9}}, {54, {26}, {3}, {10, 11}, {0, 7}},
      {59, {18}, {}, {26, 27}, {3, 10}}, {66, {34}, {}, {18, 19}, {0, 7}}, {71, {12}, {}, {34, 35}, {3, 10}},
      {78, {28}, {4}, {12, 13}, {0, 7}}, {83, {20}, {}, {28, 29}, {4, 11}}, {90, {36}, {}, {20, 21}, {0, 7}},
      {95, {14}, {}, {36, 37}, {4, 11}}, {102, {30}, {5}, {14, 15}, {0, 7}}, {107, {22}, {}, {30, 31}, {5, 12}},
      {114, {38}, {}, {22, 23}, {0, 7}}, {119, {}, {6}, {38, 39}, {5, 12}},
  };
  auto has = [](const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.step);
    for (auto& row : VrfErrTbl) row.fill(9.0);
    for (auto& row : VrfSmryTbl) row.fill(9.0);
    runPoint(r.step, worldOfPoint(r.step), {});
    for (int row = 0; row < 40; ++row) {
      // The point's own cells may change, so they are skipped. All other rows must be exactly 0 or
      // the untouched 9, which also catches a clear aimed at the wrong parameter.
      if (has(r.ownErr, row)) continue;
      EXPECT_EQ(VrfErrTbl[static_cast<std::size_t>(row)][kC], has(r.errRows, row) ? 0.0 : 9.0) << "VrfErrTbl row " << row;
    }
    for (int row = 0; row < 14; ++row) {
      if (has(r.ownSmry, row)) continue;
      EXPECT_EQ(VrfSmryTbl[static_cast<std::size_t>(row)][kC], has(r.smryRows, row) ? 0.0 : 9.0) << "VrfSmryTbl row " << row;
    }
  }
}

// ---- Channel end and summary ----

TEST_F(VrfQvmB, TheChannelEndFoldsTheChannelAndOpensTheNextChannelsSection) {
  check({3, 5});
  idle({5});
  VrfDvcMax.fill(0.3);
  // Odd rows exceed the device's 0.3 and must raise it to 0.5; even rows at 0.1 must leave it.
  for (std::size_t k = 0; k < 14; ++k) VrfSmryTbl[k][kC] = k % 2 ? 0.5 : 0.1;
  PsOffReq = 0;
  DmmRngReq = {};
  atStep(127);
  tickIn(volts(1, 3.7));
  EXPECT_EQ(lines(), (QStringList{QStringLiteral("Канал №3 поверен!"), QStringLiteral("### КАНАЛ №5 #############################")}));
  for (std::size_t k = 0; k < 14; ++k) EXPECT_EQ(VrfDvcMax[k], k % 2 ? 0.5 : 0.3);
  // Channel 4 is not checked and is passed over. The new channel starts at step 0 with a fresh
  // timer while the run stays on.
  EXPECT_EQ(ClVrfCh, 5);
  EXPECT_EQ(ClVrfStp, 0);
  EXPECT_EQ(ClVrfStpTmr, 0);
  EXPECT_EQ(VrfMdOn, 1);
  EXPECT_TRUE(S().RdBClbtrPChNo->checked());
  EXPECT_TRUE(S().RdBClbtrSnsNo->checked());
  EXPECT_TRUE(S().RdBClbtrPSNo->checked());
  EXPECT_EQ(PsOffReq, 1);
  EXPECT_EQ(DmmRngReq[4], 1);
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(VrfQvmB, ANextChannelNotReadyStopsTheRunWithItsMessageAndNoSummary) {
  check({3, 5});
  // State 7 makes channel 5 unready, although channel 3 itself has finished normally.
  ChSt[4] = 7;
  VrfSmryTbl[0][kC] = 0.4;
  atStep(127);
  tickIn(volts(1, 3.7));
  EXPECT_EQ(lines(), QStringList{QStringLiteral("Канал №3 поверен!")});
  EXPECT_EQ(dialogs.texts(), std::vector<QString>{QStringLiteral("  Канал или Прибор №5 не готов для выполнения поверки!")});
  EXPECT_EQ(VrfMdOn, 0);
  // The finished channel is folded into the device values before the next one is examined, so its
  // result survives the stop.
  EXPECT_EQ(VrfDvcMax[0], 0.4);
}

TEST_F(VrfQvmB, AfterTheLastChannelTheSummaryIsWrittenAndTheRunEndsBeforeItsMessage) {
  check({3});
  VrfSmryTbl[6][kC] = 0.25;
  VrfSmryTbl[13][kC] = 0.125;
  // Stays -1 if no message appears. A 0 means both run flags were already down while the message
  // was being shown, not merely after it.
  int atMessageRun = -1;
  dialogs.atMessage = [&] { atMessageRun = VrfMdOn + VrfRun; };
  atStep(127);
  tickIn(volts(1, 3.7));
  // The callback refers to a local variable of this test, so it must not stay installed beyond it.
  dialogs.atMessage = nullptr;
  // One line for the finished channel, 26 fixed summary lines, and one line for the single checked
  // box in each of the seven groups.
  ASSERT_EQ(lines().size(), 1 + 26 + 7);
  EXPECT_EQ(lines()[0], QStringLiteral("Канал №3 поверен!"));
  EXPECT_EQ(lines()[1], QStringLiteral("##########################################"));
  // The temperature group's channel line: the mean from row 13 comes first, then the largest error
  // from row 6. The left(6) keeps the word and one space, to which the number in width two is
  // added.
  EXPECT_EQ(lines()[23], QStringLiteral("Канал  1: ").left(6) + QStringLiteral(" 3: .12500 .25000"));
  EXPECT_EQ(lines().back(), QStringLiteral("Температура Объекта          .12500 .25000"));
  EXPECT_EQ(dialogs.texts(), std::vector<QString>{QStringLiteral("  Поверка выбранных каналов заверешена!")});
  EXPECT_EQ(atMessageRun, 0);
  EXPECT_EQ(ClVrfCh, 13);
  // The run is over: further ticks call nothing.
  const qsizetype n = lines().size();
  tick();
  EXPECT_EQ(lines().size(), n);
}

TEST(VrfQvmBSummary, ListsEveryCheckedBoxInEachGroupThenTheDeviceValues) {
  for (auto& row : VrfSmryTbl) row = {};
  VrfDvcMax = {};
  // Every group gets its own values, so a line that took its numbers from a wrong row would show:
  // group 6 must print .0123 + .6 = .61230 and .0456 + .6 = .64560.
  for (std::size_t k = 0; k < 7; ++k) {
    VrfSmryTbl[k][0] = 0.0456 + 0.1 * static_cast<double>(k);  // largest errors of channel 1
    VrfSmryTbl[k + 7][0] = 0.0123 + 0.1 * static_cast<double>(k);  // largest means
    VrfSmryTbl[k][2] = 12.5;  // channel 3 as an earlier run left it
    VrfDvcMax[k] = 1.5;
    VrfDvcMax[k + 7] = 0.75;
  }
  std::array<bool, kVrfChannelBoxes> boxes{};
  // Being checked is enough to be listed. Channel 3 shows an old 12.5 with a zero mean, and box 13
  // gets a line of zeros.
  boxes[0] = boxes[2] = boxes[12] = true;  // 1, 3 and 13
  const QStringList out = VrfQvmBSummaryLines(boxes);
  // The 26 fixed lines are two of heading, a title and a column line for each of seven groups, and
  // ten for the device block. Three boxes add three lines to every group, 47 in all.
  ASSERT_EQ(out.size(), 26 + 7 * 3);
  const QStringList start{QStringLiteral("##########################################"), QStringLiteral("СВОДНЫЕ ДАННЫЕ ПО ПАРАМЕТРАМ"), QStringLiteral("Все служебные параметры"),
                          QStringLiteral("          Сред.% Макс.%"), QStringLiteral("Канал  1: .01230 .04560"),
                          QStringLiteral("Канал  1: ").left(6) + QStringLiteral(" 3: .00000 12.500"),
                          QStringLiteral("Канал  1: ").left(6) + QStringLiteral("13: .00000 .00000"), QStringLiteral("Напряжение на Объекте")};
  EXPECT_EQ(out.mid(0, start.size()), start);
  EXPECT_EQ(out[34], QStringLiteral("Канал  1: .61230 .64560"));  // group 6
  const QStringList end{QStringLiteral("##########################################"), QStringLiteral("СВОДНЫЕ ДАННЫЕ ПО ПРИБОРУ"), QStringLiteral("                             Сред.% Макс.%"),
                        QStringLiteral("Служебные параметры:         .75000 1.5000"), QStringLiteral("Напряжение на Объекте:       .75000 1.5000"),
                        QStringLiteral("Ток через Объект. Под-н 3:   .75000 1.5000"), QStringLiteral("Ток через Объект. Под-н 2:   .75000 1.5000"),
                        QStringLiteral("Ток через Объект. Под-н 1:   .75000 1.5000"), QStringLiteral("Ток через Объект. Под-н 0:   .75000 1.5000"),
                        QStringLiteral("Температура Объекта          .75000 1.5000")};
  EXPECT_EQ(out.mid(out.size() - end.size()), end);
  const QStringList titles{QStringLiteral("Все служебные параметры"), QStringLiteral("Напряжение на Объекте"), QStringLiteral("Ток через Объект. Поддиапазон 3 (младший)"), QStringLiteral("Ток через Объект. Поддиапазон 2"),
                           QStringLiteral("Ток через Объект. Поддиапазон 1"), QStringLiteral("Ток через Объект. Поддиапазон 0 (старший)"), QStringLiteral("Температура Объекта")};
  // With three boxes a group takes five lines and the first title is at index 2, so group 6 starts
  // at 32 and its channel 1 line is out[34].
  for (int k = 0; k < 7; ++k) {
    EXPECT_EQ(out[2 + 5 * k], titles[k]);
    EXPECT_EQ(out[3 + 5 * k], QStringLiteral("          Сред.% Макс.%"));
  }
  // Fixed widths keep the columns aligned: 10 characters of label plus 13 for two six-character
  // numbers and a space, and 29 plus 13 in the device block.
  for (const QString& l : out.mid(4, 3)) EXPECT_EQ(l.size(), 23);
  for (const QString& l : out.mid(out.size() - 7)) EXPECT_EQ(l.size(), 42);
  for (auto& row : VrfSmryTbl) row = {};
  VrfDvcMax = {};
}

}  // namespace
}  // namespace servicetest
