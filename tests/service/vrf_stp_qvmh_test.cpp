// The high-power verification step machine, step by step: the conditions of
// every kind of step, the sample lines of each kind of point, the windows,
// the sampling ticks, the set currents, the result rows, the hand-over and
// the summaries. The devices here do at once what they are told (their state
// is set directly between the service ticks); the whole run against the
// bench of fakes is in vrf_stp_qvmh_run_test.cpp.
#include <QRegularExpression>
#include <functional>
#include <map>

#include "comm/analyzer_state.h"
#include "comm/switch_link.h"
#include "core/format.h"
#include "service/procedures.h"
#include "service/progress_lists.h"
#include "service_fixture.h"
#include "vrf_stp_qvmh_devices.h"

namespace servicetest {
namespace {

// Every ticked instrument's serial number: its number in the top byte.
uint64_t serialOf(int n) { return (static_cast<uint64_t>(n) << 56) | 0x00A1B2C3D4E5F6ull; }

// Two ways of driving the machine share this fixture. The step tests put instrument 3 in place
// with arrange and call VrfStpQvmH directly, or through tick where the step clock matters; the
// whole-run tests use start and runToEnd, with quick answering the commands. Per-instrument arrays
// and table columns are indexed by number minus 1, so instrument 3 is index 2 throughout.
class VrfQvmH : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    KmtrLnk = 1;
  }

  QStringList lines() const { return form->Settings.Memo_ClRprt->lines().toStringList(); }
  QString lastLine() const { return lines().isEmpty() ? QString() : lines().back(); }

  // ---- One step with its conditions set directly ----

  // The machine at step k of instrument 3 of the model, with every condition
  // of that step holding: a sample (point steps) or the step's work follows.
  void arrange(uint8_t model, int k) {
    useModel(model);
    const bool h2 = model == kQVMH2;
    ClVrfCh = 3;
    // Bit n - 1 stands for instrument n, so 4 is instrument 3; the relay mask expected from the
    // switch is numbered the same way.
    ClbtrReqMsk = 4;
    ClVrfStp = static_cast<uint8_t>(k);
    // Second 5 is the first at which a point samples, and it is short of second 11, which ends the
    // point. A point step arranged like this therefore writes one sample line and stays where it
    // is.
    ClVrfStpTmr = 5;
    ClCoefRdOk = 1;
    // Equal ticks make the multimeter reading fresh. The stale case moves referenceTick on by 2
    // and leaves the reading behind.
    dmmReadingTick = referenceTick = 10;
    InstrCnnctd[2] = 1;
    InstrSn[2] = serialOf(3);
    const double first = h2 ? 2.0 : 1.0;
    // Supply voltages of the five voltage points, steps 4 to 8, by model. Steps 1 and 3 already
    // wait for the first of them, which is why `first` repeats column 0.
    const double levels[2][5] = {{1, 10, 20, 30, 40}, {2, 20, 40, 60, 76}};
    // The path byte combines the bits that InstantBench builds from kMeterBits and kSourceBits: 24
    // is 8 | 16, the voltmeter on the supply; 6 and 5 are the shunt path 4 with source bit 2 for
    // charge or 1 for discharge.
    const auto setSwitch = [](uint32_t mask, uint8_t md, uint8_t shunt) {
      ClbtrChMsk = mask;
      ClbtrMd = md;
      ClbtrIRng = shunt;
    };
    const auto setInstrument = [](uint8_t mode, uint8_t on, uint8_t range) {
      InstrSt[2] = mode;
      InstrStsFlg[2] = on;
      ChIRng[2] = range;
    };
    // Shunt codes, not conductances; shuntConductance gives the value for each. Sub-range 3
    // carries the smallest currents and takes the lowest code of its row.
    const int shunts[2][4] = {{8, 6, 4, 2}, {8, 6, 3, 1}};  // by sub-range 0..3
    if (k == 0) {
      setSwitch(0, 0, 0);
    } else if (k == 1) {
      setSwitch(0, 24, 0);
      DmmVl = first;
    } else if (k == 2) {
      setInstrument(130, 0, 1);
      setSwitch(2, 5, 7);  // not looked at
    } else if (k == 3) {
      setInstrument(131, 1, 3);
      setSwitch(4, 24, 0);
      DmmVl = first;
    } else if (k <= 8) {
      setInstrument(132, 1, 3);
      setSwitch(4, 24, 0);
      DmmVl = levels[h2][k - 4];
    } else if (k <= 64) {
      // Steps 9 to 64 are eight groups of seven: a switch step, a preparation step and five
      // points. Step 25 gives g = 16 / 7 = 2 and at = 2, hence r = 3 - 2 / 2 = 2: the first charge
      // point of sub-range 2.
      const int g = (k - 9) / 7, at = (k - 9) % 7, r = 3 - g / 2;
      const bool charge = g % 2 == 0;
      const uint8_t shunt = static_cast<uint8_t>(shunts[h2][r]);
      if (at == 0) {
        setInstrument(static_cast<uint8_t>(133 + 2 * g), 0, static_cast<uint8_t>(r));
        // A switch step expects the switch as the group before left it: the voltmeter path before
        // group 0, the discharge path with the shunt of sub-range r + 1 before a later charge
        // group, and the charge path with the same shunt before a discharge group.
        if (g == 0) setSwitch(4, 24, 0);
        else if (charge) setSwitch(4, 5, static_cast<uint8_t>(shunts[h2][r + 1]));
        else setSwitch(4, 6, shunt);
        // Only step 9 has a reading among its tested conditions here: it must have dropped below 1
        // V, and 0.5 meets that.
        DmmVl = 0.5;
      } else {
        // The preparation step still has the group's odd mode with the object off; the points run
        // in the next even mode with it on. Group 2 goes from 137 to 138.
        setInstrument(static_cast<uint8_t>(at == 1 ? 133 + 2 * g : 134 + 2 * g), at == 1 ? 0 : 1, static_cast<uint8_t>(r));
        setSwitch(4, charge ? 6 : 5, shunt);
        // The sign follows the direction of the current. Points accept readings strictly between 0
        // and 0.22 V on charge and the mirrored range on discharge.
        DmmVl = charge ? 0.1 : -0.1;
      }
    } else if (k == 65) {
      setInstrument(149, 0, 3);
      setSwitch(0, 0, 0);
    } else {
      setInstrument(149, 1, 0);  // step 66 tests neither
      setSwitch(0, 0, 0);
    }
  }

  // What a step changes: nothing of it may move when one condition fails.
  struct Snapshot {
    // `stop` and the table columns belong to instrument 3 alone, so a change to another
    // instrument's column would not show up in a comparison.
    int step, clock, mode, value, count, lines, reqMask, stop;
    std::array<double, 7> sums;
    std::array<uint8_t, 18> ps;
    std::array<uint8_t, 11> dmm;
    int psOn, psOff, coefOk;
    std::array<uint8_t, 4> switchCmd;
    std::array<double, 40> errCol;
    std::array<double, 14> smryCol;
    // Doubles are compared exactly, which suits a check that nothing was written at all.
    bool operator==(const Snapshot&) const = default;
  };
  Snapshot snapshot() {
    // ClbtrCmd is derived from the switch's radio buttons, so it has to be refreshed first;
    // otherwise a button changed by the step would be missed.
    GtClbtrCmd();
    Snapshot s{ClVrfStp, ClVrfStpTmr, ClMd, ClVl, VrfErrCnt, static_cast<int>(lines().size()), ClbtrReqMsk, StpSndCnt[2],
               VrfErrSumQ, PsVReq, DmmRngReq, PsOnReq, PsOffReq, ClCoefRdOk, ClbtrCmd, {}, {}};
    for (int r = 0; r < 40; ++r) s.errCol[static_cast<std::size_t>(r)] = VrfErrTbl[static_cast<std::size_t>(r)][2];
    for (int r = 0; r < 14; ++r) s.smryCol[static_cast<std::size_t>(r)] = VrfSmryTbl[static_cast<std::size_t>(r)][2];
    return s;
  }

  // ---- Whole runs against the quick bench ----

  // Starts an automatic verification of the ticked instruments of the model.
  void start(uint8_t model, std::initializer_list<int> ticked) {
    useModel(model);
    unlock(true, false);
    check(ticked);
    for (int n : ticked) {
      const auto i = static_cast<std::size_t>(n - 1);
      InstrCnnctd[i] = 1;
      InstrSt[i] = 1;
      InstrSn[i] = serialOf(n);
      // emplace keeps an entry that already exists, so a test that starts a second run must empty
      // `quick` first or the old instrument's errors carry over.
      quick.instruments.emplace(n, QvmhInstrument{});
    }
    // The start button is checked only after a service tick has seen the readiness set above. A
    // failing ASSERT here leaves start, not the calling test.
    tick();
    ASSERT_TRUE(S().ButtonClStart->enabled());
    S().ButtonClStart->click();
    ASSERT_EQ(VrfRun, 1);
  }
  // Plays seconds until the run has ended (at most n); each tick's hook first.
  void runToEnd(int n = 3000, const std::function<void()>& eachTick = {}) {
    for (int k = 0; k < n && VrfMdOn; ++k) {
      // The bench answers before the tick, so the machine sees the effect of the commands it gave
      // one tick earlier. The hook comes last and sees the state the tick left, including that of
      // the tick which ends the run; hooks that must not see that one test VrfMdOn.
      quick.second();
      tick();
      if (eachTick) eachTick();
    }
    ASSERT_EQ(VrfMdOn, 0) << "step " << int(ClVrfStp);
  }

  InstantBench quick;
};

// ---- Conditions ----

TEST_F(VrfQvmH, OneFailingConditionOfAnyStepChangesNothingAndWritesNothing) {
  // A breaker spoils exactly one condition after arrange has made all of them hold, so a step that
  // still moves has failed to test that condition.
  struct Breaker {
    const char* name;
    std::function<void()> apply;
  };
  const Breaker mode{"mode", [] { InstrSt[2] = static_cast<uint8_t>(InstrSt[2] + 2); }};
  const Breaker object{"object flag", [] { InstrStsFlg[2] = InstrStsFlg[2] ? 0 : 1; }};
  const Breaker range{"sub-range", [] { ChIRng[2] = static_cast<uint8_t>((ChIRng[2] + 1) % 4); }};
  // The mask stays a single closed relay but the wrong one, 4 becoming 8; where no relay should be
  // closed, the first one is.
  const Breaker relays{"another relay", [] { ClbtrChMsk = ClbtrChMsk ? ClbtrChMsk << 1 : 1u; }};
  // Flipping the two low bits turns 5 into 6 and back, swapping the charge and discharge paths,
  // and makes 24 into 27 and 0 into 3.
  const Breaker path{"path", [] { ClbtrMd = static_cast<uint8_t>(ClbtrMd ^ 3); }};
  const Breaker shunt{"shunt", [] { ClbtrIRng = static_cast<uint8_t>(ClbtrIRng ^ 1); }};
  const Breaker time{"step time 4", [] { ClVrfStpTmr = 4; }};
  const Breaker stale{"stale reading", [] { referenceTick += 2; }};
  const Breaker block{"no block of this instrument", [] { ClCoefRdOk = 0; }};
  // The inner lambda copies v because it runs long after this call has returned.
  const auto reading = [](double v) { return Breaker{"reading outside", [v] { DmmVl = v; }}; };
  struct Case {
    uint8_t model;
    int step;
    std::vector<Breaker> breakers;
  };
  // Each row lists the conditions its step depends on. Time and block appear only at the points,
  // since just those take samples; step 2 depends on the mode alone. Adding a condition to a step
  // calls for its breaker here and a matching value in arrange.
  const std::vector<Case> cases = {
      {kQVMH1, 0, {relays, path, shunt}},
      {kQVMH1, 1, {relays, path, shunt, reading(1.05), stale}},
      {kQVMH2, 1, {reading(1.95), stale}},
      {kQVMH1, 2, {mode}},
      {kQVMH2, 3, {mode, object, range, relays, path, shunt, reading(2.05), stale}},
      {kQVMH1, 6, {mode, object, range, relays, path, shunt, time, reading(20.1), stale, block}},
      {kQVMH2, 8, {mode, object, range, relays, path, shunt, time, reading(75.9), stale, block}},
      {kQVMH1, 9, {mode, object, range, relays, path, shunt, reading(1.0), stale}},
      {kQVMH2, 10, {mode, object, range, relays, path, shunt}},
      {kQVMH1, 13, {mode, object, range, relays, path, shunt, time, reading(0.22), stale, block}},
      {kQVMH2, 16, {mode, object, range, relays, path, shunt}},
      {kQVMH1, 17, {mode, object, range, relays, path, shunt}},
      {kQVMH2, 20, {mode, object, range, relays, path, shunt, time, reading(0.0), stale, block}},
      {kQVMH1, 23, {mode, object, range, relays, path, shunt}},
      {kQVMH2, 44, {mode, object, range, relays, path, shunt}},
      {kQVMH1, 51, {mode, object, range, relays, path, shunt}},
      {kQVMH2, 62, {mode, object, range, relays, path, shunt, time, reading(-0.22), stale, block}},
      {kQVMH1, 65, {mode, object, range}},
      {kQVMH2, 66, {mode, relays, path, shunt}},
  };
  check({3});
  for (const Case& c : cases) {
    for (const Breaker& b : c.breakers) {
      SCOPED_TRACE("step " + std::to_string(c.step) + ", " + b.name);
      arrange(c.model, c.step);
      b.apply();
      // The caption is not part of the snapshot, so a marker text shows whether the step redrew it
      // even though nothing else moved.
      S().GrpBx_VfQvmH->setCaption(QStringLiteral("x"));
      const Snapshot before = snapshot();
      VrfStpQvmH();
      EXPECT_TRUE(snapshot() == before);
      // The progress display is refreshed all the same.
      EXPECT_EQ(S().GrpBx_VfQvmH->caption(), QStringLiteral(" Ход поверки Прибора 3 "));
    }
    SCOPED_TRACE("step " + std::to_string(c.step) + " with every condition");
    // The counterpart of the breakers: without it they would also pass if arrange had left some
    // other condition unmet. A point step adds one line at second 5, any other step advances.
    arrange(c.model, c.step);
    const Snapshot before = snapshot();
    VrfStpQvmH();
    const Snapshot after = snapshot();
    EXPECT_TRUE(after.step != before.step || after.lines == before.lines + 1);
  }
  // Past the last step nothing runs; the displays are refreshed.
  arrange(kQVMH1, 67);
  S().GrpBx_VfQvmH->setCaption(QStringLiteral("x"));
  const Snapshot before = snapshot();
  VrfStpQvmH();
  EXPECT_TRUE(snapshot() == before);
  EXPECT_EQ(S().GrpBx_VfQvmH->caption(), QStringLiteral(" Ход поверки Прибора 3 "));
}

TEST_F(VrfQvmH, TheWindowsExcludeTheirBounds) {
  struct Case {
    uint8_t model;
    int step;
    double reading;
    bool taken;
  };
  // The window is 0.05 V either side of the level at 1 V and 2 V and 0.1 V either side at the
  // higher voltage points. Step 9 has only an upper limit of 1 V, so even -0.5 passes. Each
  // rejected bound is paired, at this step or a similar one, with a value just inside.
  const Case cases[] = {
      {kQVMH1, 1, 0.95, false},  {kQVMH1, 1, 1.05, false},    {kQVMH1, 1, 0.9501, true},  {kQVMH2, 1, 2.0499, true},
      {kQVMH2, 3, 1.95, false},  {kQVMH2, 3, 2.05, false},    {kQVMH1, 4, 1.05, false},   {kQVMH1, 4, 0.95, false},
      {kQVMH1, 4, 1.0499, true}, {kQVMH1, 4, 0.9501, true},   {kQVMH1, 5, 9.9, false},    {kQVMH1, 8, 40.1, false},
      {kQVMH2, 8, 75.9, false},  {kQVMH2, 8, 76.1, false},    {kQVMH2, 8, 76.0999, true}, {kQVMH2, 7, 59.9001, true},
      {kQVMH1, 9, 1.0, false},   {kQVMH1, 9, 0.9999, true},   {kQVMH1, 9, -0.5, true},    {kQVMH1, 11, 0.22, false},
      {kQVMH1, 11, 0.0, false},  {kQVMH2, 11, 0.2199, true},  {kQVMH2, 18, -0.22, false}, {kQVMH2, 18, 0.0, false},
      {kQVMH1, 64, -0.2199, true}, {kQVMH1, 60, 0.0001, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("step " + std::to_string(c.step) + " at " + std::to_string(c.reading));
    arrange(c.model, c.step);
    DmmVl = c.reading;
    const Snapshot before = snapshot();
    VrfStpQvmH();
    // Any difference in the snapshot counts as taken, whether the step advanced or only wrote a
    // sample.
    EXPECT_EQ(!(snapshot() == before), c.taken);
  }
}

// ---- Sample lines ----

TEST_F(VrfQvmH, SampleLinesOfTheVoltagePoints) {
  struct Case {
    uint8_t model;
    int step;
    double reading;
    std::vector<std::pair<int, int32_t>> block;
    const char* line;
  };
  // An input's voltage is (reading - zero) x multiplier in microvolts, with UsP and UsN
  // multipliers further divided by 65536 and UOt having no zero. In the first case UBt is (10500 -
  // 500) x 100 = 1000000 uV = 1 V, which is 0.00012 V below the reading, and 0.00012 x 100 / 42
  // prints as .00029.
  const Case cases[] = {
      // UBt 1 V, UOt 0.998 V, UsP 1 V, UsN 1.0005 V against 1.00012 V, of 42 V.
      {kQVMH1, 4, 1.00012,
       {{5, 10500}, {30, 500}, {31, 100}, {4, 2000}, {29, 499}, {7, 100100}, {33, 100}, {34, 655360}, {8, 50050}, {35, -50000}, {36, 655360}},
       "  1.00012 .00029 .00505 .00029 .00090"},
      // UOt's multiplier 0 reads 0; UsN below its zero reads -76 V; of 84 V.
      {kQVMH2, 8, 76.0012,
       {{5, 760100}, {30, 100}, {31, 100}, {4, 123}, {29, 0}, {7, 760050}, {33, -50}, {34, 6553600}, {8, 1000}, {35, 761000}, {36, 6553600}},
       "  76.0012 .00143 90.478 .01048 180.95"},
      // A reading and a zero 4e9 apart: the difference is not cut to 32 bits
      // (UBt 4000 V); everything equal to the reading prints as zero.
      {kQVMH1, 6, 20.0,
       {{5, 2000000000}, {30, -2000000000}, {31, 1}, {4, 200000}, {29, 100}, {7, 2000000}, {33, 0}, {34, 655360}, {8, 2000000}, {35, 0}, {36, 655360}},
       "  20.0000 9476.2 .00000 .00000 .00000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    arrange(c.model, c.step);
    DmmVl = c.reading;
    // Clearing the block first makes every entry the case does not name zero, so nothing from the
    // previous case can enter the errors.
    ClCoefRd = {};
    for (auto [k, v] : c.block) ClCoefRd[static_cast<std::size_t>(k)] = v;
    VrfStpQvmH();
    EXPECT_EQ(lastLine(), QString::fromUtf8(c.line));
    // The columns must keep their width however large the error gets: 2 spaces, 7 characters of
    // reading and four times a space with 6 characters make 37.
    EXPECT_EQ(lastLine().size(), 37);
  }
}

TEST_F(VrfQvmH, SampleLinesOfTheCurrentGroups) {
  // Group g: sub-range 3 - g / 2, charge when g is even; the block's reading,
  // zero and sub-range multiplier of the service and of the main sensor.
  struct Case {
    uint8_t model;
    int group;
    double reading;
    int temperature;
    std::vector<std::pair<int, int32_t>> block;
    const char* line;
  };
  // For group 2 of QVMH1, 0.07 V x 5.148047551 gives .360363 A. The service sensor reads (245011 +
  // 1300) x 47 x 3.125e-8 = 0.361769 A, and the difference of 0.001406 A is .14060 % of 1 A, the
  // group's largest set current. The main sensor reads (361218 - 2300) x 1050589 / 2^20 = 359607
  // uA, hence .07563. In group 0 at 31 degrees the same sum would give about .0071, not .01007, so
  // the temperature enters the main sensor's error.
  const Case cases[] = {
      {kQVMH1, 0, 0.02, 31, {{0, 18347}, {9, -1500}, {13, 129}, {2, 22462}, {19, 2500}, {23, 4194317}}, "  .019976 .01287 .01007    31"},
      {kQVMH1, 1, -0.045, 18, {{1, 41013}, {14, -1400}, {18, 136}, {3, 47273}, {24, 2400}, {28, 4195317}}, "  -.04495 .05856 .02370    18"},
      {kQVMH1, 2, 0.07, 25, {{0, 245011}, {9, -1300}, {12, 47}, {2, 361218}, {19, 2300}, {22, 1050589}}, "  .360363 .14060 .07563    25"},
      {kQVMH1, 3, -0.09500000000000001, 40, {{1, 290123}, {14, -1200}, {17, 54}, {3, 488498}, {24, 2200}, {27, 1051589}}, "  -.48906 .25430 .15436    40"},
      {kQVMH1, 4, 0.12000000000000001, 27, {{0, 645579}, {9, -1100}, {11, 37}, {2, 2918626}, {19, 2100}, {21, 266157}}, "  2.97157 .32194 .19202    27"},
      {kQVMH1, 5, -0.145, 12, {{1, 656938}, {14, -1000}, {16, 44}, {3, 3510478}, {24, 2000}, {26, 267157}}, "  -3.5907 .46679 .10474    12"},
      {kQVMH1, 6, 0.17, 33, {{0, 944743}, {9, -900}, {10, 45}, {2, 19220357}, {19, 1900}, {20, 71549}}, "  21.0851 .63960 .45611    33"},
      {kQVMH1, 7, -0.195, -3, {{1, 939099}, {14, -800}, {15, 52}, {3, 21727347}, {24, 1800}, {25, 72549}}, "  -24.186 .83846 .00326    -3"},
      {kQVMH2, 0, 0.023, 31, {{0, 9936}, {9, -1500}, {13, 129}, {2, 14002}, {19, 2500}, {23, 4194317}}, "  .011511 .01477 .00937    31"},
      {kQVMH2, 1, -0.048, 18, {{1, 21268}, {14, -1400}, {18, 136}, {3, 26383}, {24, 2400}, {28, 4195317}}, "  -.02402 .06267 .03128    18"},
      {kQVMH2, 2, 0.07300000000000001, 25, {{0, 122244}, {9, -1300}, {12, 47}, {2, 182325}, {19, 2300}, {22, 1050589}}, "  .180750 .14111 .07582    25"},
      {kQVMH2, 3, -0.09800000000000002, 40, {{1, 143340}, {14, -1200}, {17, 54}, {3, 243478}, {24, 2200}, {27, 1051589}}, "  -.24265 .25219 .14986    40"},
      {kQVMH2, 4, 0.12300000000000001, 27, {{0, 661746}, {9, -1100}, {11, 37}, {2, 2991539}, {19, 2100}, {21, 266157}}, "  3.04586 .65998 .37255    27"},
      {kQVMH2, 5, -0.148, 12, {{1, 670550}, {14, -1000}, {16, 44}, {3, 3583067}, {24, 2000}, {26, 267157}}, "  -3.6649 .95279 .37878    12"},
      {kQVMH2, 6, 0.17300000000000001, 33, {{0, 961431}, {9, -900}, {10, 45}, {2, 19559506}, {19, 1900}, {20, 71549}}, "  21.4572 1.3018 .80614    33"},
      {kQVMH2, 7, -0.198, -3, {{1, 953559}, {14, -800}, {15, 52}, {3, 22061587}, {24, 1800}, {25, 72549}}, "  -24.558 1.7027 .49568    -3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The line depends on the group, not on the set current of the point, so all five points must
    // print the same text from the same data.
    for (int point = 0; point < 5; ++point) {
      arrange(c.model, 11 + 7 * c.group + point);
      DmmVl = c.reading;
      ChTInvD[2] = c.temperature;
      ClCoefRd = {};
      for (auto [k, v] : c.block) ClCoefRd[static_cast<std::size_t>(k)] = v;
      VrfStpQvmH();
      EXPECT_EQ(lastLine(), QString::fromUtf8(c.line));
      EXPECT_EQ(lastLine().size(), 29);
    }
  }
}

// ---- Points ----

TEST_F(VrfQvmH, APointSamplesFromItsFifthToItsEleventhSecondAndAveragesTheSeven) {
  arrange(kQVMH1, 4);
  ClVrfStpTmr = 0;
  VrfMdOn = VrfRun = 1;
  ClCoefRd = {};  // every input reads 0 V: each error is the reading's share of 42 V
  std::vector<int> sampledAt;
  double sum = 0;
  for (int t = 1; t <= 11; ++t) {
    DmmVl = 1.0 + 0.001 * t;
    // The shares are added in the order they are sampled, because the averages below are compared
    // with EXPECT_EQ, where a different order of additions could change the last bit.
    if (t >= 5) sum += DmmVl * 100 / 42.0000001;
    const int before = static_cast<int>(lines().size());
    tick();
    // The clock counts 1 to 10 and is back at 0 after second 11, whose sample ends the point and
    // starts the next step from zero.
    ASSERT_EQ(ClVrfStpTmr, t == 11 ? 0 : t);
    if (static_cast<int>(lines().size()) > before) sampledAt.push_back(t);
  }
  EXPECT_EQ(sampledAt, (std::vector<int>{5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(lastLine(), QStringLiteral("  -------"));
  EXPECT_EQ(ClVrfStp, 5);
  EXPECT_EQ(PsVReq[11], 1);  // 10 V next
  // The odd rows 1 to 7 hold the averages of the four voltage inputs and the even rows below them
  // the maxima. The reading rises every second, so the maximum checked next is that of the last
  // one, 1.011 V.
  for (std::size_t row : {1u, 3u, 5u, 7u}) EXPECT_EQ(VrfErrTbl[row][2], sum / 7);
  EXPECT_EQ(VrfErrTbl[0][2], 1.011 * 100 / 42.0000001);
  // The sample count and the running sums must be empty again, or the next point would average
  // over samples of this one.
  EXPECT_EQ(VrfErrCnt, 0);
  EXPECT_EQ(VrfErrSumQ, (std::array<double, 7>{}));
}

TEST_F(VrfQvmH, APointThatMissesTicksEndsAtItsFirstSampleAfterTenSeconds) {
  arrange(kQVMH2, 25);  // charge point 1 of sub-range 2
  ClVrfStpTmr = 0;
  VrfMdOn = VrfRun = 1;
  ClCoefRd = {};
  ClCoefRd[0] = 100;  // the service sensor reads 100 x 32 x 3.125e-8 A = 0.1 mA
  ClCoefRd[12] = 32;
  InstrStsFlg[2] = 0;  // object off until the thirteenth second
  int samples = 0;
  for (int t = 1; t <= 13; ++t) {
    if (t == 13) InstrStsFlg[2] = 1;
    const int before = static_cast<int>(lines().size());
    // The clock keeps running while the object flag holds the step back, so it is already past 10
    // when the first sample becomes possible.
    tick();
    samples += static_cast<int>(lines().size()) > before;
  }
  EXPECT_EQ(samples, 1);
  EXPECT_EQ(ClVrfStp, 26);
  // Leaving the point already sets the current of the next one, 125000 uA for the second charge
  // point.
  EXPECT_EQ(ClVl, 125000);
  // One sample, ended at once: its errors are the averages.
  const double reference = 0.1 * 2.476023427143258;
  EXPECT_DOUBLE_EQ(VrfErrTbl[11][2], std::fabs(reference - 0.0001) * 100 / 0.5);
  EXPECT_DOUBLE_EQ(VrfErrTbl[11][2], VrfErrTbl[10][2]);
}

TEST_F(VrfQvmH, TheFirstPointStoresItsAveragesTheOthersOnlyRaiseThem) {
  // Every input reads 0 V (QVMH1): the error is the reading's share of 42 V.
  const auto e = [](double reading) { return reading * 100 / 42.0000001; };
  struct Case {
    int step;
    double reading;
    double before;
    double after;
  };
  // The last two cases cover both sides of the comparison: an average twice the new one stays, and
  // one half as large is replaced.
  const Case cases[] = {
      {4, 1.004, 99.0, e(1.004)},  // an earlier instrument's larger average is replaced
      {5, 10.004, 2 * e(10.004), 2 * e(10.004)},
      {5, 10.004, e(10.004) / 2, e(10.004)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    arrange(kQVMH1, c.step);
    // At second 11 a single call both samples and ends the point, so the average equals the error
    // of that one sample.
    ClVrfStpTmr = 11;
    DmmVl = c.reading;
    ClCoefRd = {};
    VrfErrTbl[1][2] = c.before;
    VrfStpQvmH();
    EXPECT_EQ(VrfErrTbl[1][2], c.after);
    EXPECT_EQ(ClVrfStp, c.step + 1);
  }
}

// ---- Whole instruments ----

TEST_F(VrfQvmH, SetCurrentsOfEveryPointAndTheirKeepingAcrossGroupEnds) {
  // ClVl on entering each step from 9 on, by model: the switch step still
  // holds the last set current of the group before.
  const std::vector<std::vector<int32_t>> sets[2] = {
      {{10000, 50000, 100000, 150000, 200000},
       {-10000, -50000, -100000, -150000, -200000},
       {50000, 250000, 500000, 750000, 1000000},
       {-50000, -250000, -500000, -750000, -1000000},
       {250000, 1250000, 2500000, 3750000, 5000000},
       {-250000, -1250000, -2500000, -3750000, -5000000},
       {1250000, 6250000, 12500000, 18750000, 25000000},
       {-1250000, -6250000, -12500000, -18750000, -25000000}},
      {{5000, 25000, 50000, 75000, 100000},
       {-5000, -25000, -50000, -75000, -100000},
       {25000, 125000, 250000, 375000, 500000},
       {-25000, -125000, -250000, -375000, -500000},
       {150000, 750000, 1500000, 2250000, 3000000},
       {-125000, -750000, -1500000, -2250000, -3000000},
       {750000, 3750000, 7500000, 11250000, 15000000},
       {-750000, -3750000, -7500000, -11250000, -15000000}},
  };
  for (int m = 0; m < 2; ++m) {
    SCOPED_TRACE(m == 0 ? "QVMH1" : "QVMH2");
    // The second model must not inherit the tables, step or links of the first run, nor the supply
    // level and instrument left in the bench.
    ResetServiceState();
    ResetLinkState();
    quick = {};
    start(m == 0 ? kQVMH1 : kQVMH2, {1});
    std::map<int, int32_t> onEntry;
    std::map<int, int> modeOnEntry;
    int last = -1;
    runToEnd(3000, [&] {
      // A step is recorded once, on the first tick that shows it. The tick that ends the run puts
      // the step back to 0, which must not be mistaken for an entry.
      if (ClVrfStp != last && VrfMdOn) {
        last = ClVrfStp;
        onEntry[last] = ClVl;
        modeOnEntry[last] = ClMd;
      }
    });
    std::map<int, int32_t> expected;
    for (int g = 0; g < 8; ++g) {
      // Group 0 has no group before it, so step 9 is left unchecked. From step 10 + 7g the first
      // set current is already in place, ahead of the first point at 11 + 7g.
      if (g > 0) expected[9 + 7 * g] = sets[m][static_cast<std::size_t>(g - 1)][4];
      expected[10 + 7 * g] = sets[m][static_cast<std::size_t>(g)][0];
      for (int p = 0; p < 5; ++p) expected[11 + 7 * g + p] = sets[m][static_cast<std::size_t>(g)][static_cast<std::size_t>(p)];
    }
    expected[65] = sets[m][7][4];
    for (auto [step, value] : expected) EXPECT_EQ(onEntry[step], value) << "step " << step;
    // The next preparation mode is asked with the last set current.
    EXPECT_EQ(modeOnEntry[16], 135);
    EXPECT_EQ(modeOnEntry[65], 149);
  }
}

TEST_F(VrfQvmH, SummaryRowsSetByChargeRaisedByDischargeAndServiceRowsNeverLowered) {
  start(kQVMH2, {1});
  QvmhInstrument& dev = quick.instruments[1];
  dev.temperature = 25;
  // Edits to dev act from the next bench second, since the bench builds each block from this
  // entry; the run is still at its beginning here.
  dev.volts = {0.0008, 0.0001, 0.0003, 0.0002};  // UBt's the largest service error of the run
  // Sub-ranges 3 and 2: the charge average is the larger; 1 and 0: the discharge one.
  dev.mainCharge = {0.0001, 0.0002, 0.0012, 0.0011};
  dev.mainDischarge = {0.0009, 0.0008, 0.0002, 0.0001};
  dev.serviceCharge = {0.0001, 0.0001, 0.0001, 0.0001};
  dev.serviceDischarge = {0.0002, 0.0002, 0.0002, 0.0002};
  // What an earlier instrument left in the column.
  for (int r : {9, 10, 11, 12}) VrfSmryTbl[static_cast<std::size_t>(r)][0] = 50.0;
  double row0 = -1, row7 = -1;
  bool lowered = false;
  runToEnd(3000, [&] {
    // Comparison starts after the voltage points, when rows 0 and 7 hold values of this
    // instrument. The initial -1 lets the first comparison pass.
    if (ClVrfStp <= 9 || !VrfMdOn) return;
    lowered = lowered || VrfSmryTbl[0][0] < row0 || VrfSmryTbl[7][0] < row7;
    row0 = VrfSmryTbl[0][0];
    row7 = VrfSmryTbl[7][0];
  });
  EXPECT_FALSE(lowered);
  for (int r = 3; r >= 0; --r) {
    SCOPED_TRACE(r);
    // Averages of the main sensor are in the odd rows 25 to 31 for charge and 33 to 39 for
    // discharge, from sub-range 3 down to 0. Sub-range 1 gives 29 and 37, and its summary row is 9
    // + 3 - 1 = 11.
    const auto charge = static_cast<std::size_t>(25 + 2 * (3 - r)), discharge = charge + 8;
    EXPECT_EQ(VrfSmryTbl[static_cast<std::size_t>(9 + 3 - r)][0], std::max(VrfErrTbl[charge][0], VrfErrTbl[discharge][0]));
    // Confirms that the errors chosen above really make charge the larger in two sub-ranges and
    // discharge in the other two; otherwise the maximum would be tested from one side only.
    EXPECT_EQ(VrfErrTbl[charge][0] > VrfErrTbl[discharge][0], r >= 2);
    EXPECT_LT(VrfSmryTbl[static_cast<std::size_t>(9 + 3 - r)][0], 50.0);
  }
  // Row 7: the larger voltage average (UBt), which no current group reaches.
  EXPECT_EQ(VrfSmryTbl[7][0], VrfErrTbl[1][0]);
  EXPECT_EQ(VrfSmryTbl[8][0], std::max(VrfErrTbl[7][0], VrfErrTbl[5][0]));
}

TEST_F(VrfQvmH, OneInstrumentEndsWithBothSummariesAndTheFlagsClearedBeforeTheMessage) {
  start(kQVMH1, {4});
  ASSERT_EQ(VrfChSlct[3], 1);  // the instrument taken first is marked
  quick.instruments[4].volts = {0.0002, 0.0003, 0.0004, 0.0005};
  quick.instruments[4].mainCharge = {0.001, 0.002, 0.003, 0.004};
  quick.instruments[4].temperature = 37;
  std::vector<int> atMessage;
  // The hook reads the globals at the moment the message appears, which is when the flags must
  // already be down. It refers to a local vector, so it is removed again before the test ends.
  dialogs.atMessage = [&] { atMessage = {VrfMdOn, VrfRun, ClVrfCh, ClVrfStp}; };
  runToEnd();
  dialogs.atMessage = nullptr;
  EXPECT_EQ(dialogs.texts(), (std::vector<QString>{QStringLiteral("  Поверка выбранных Приборов заверешена!")}));
  EXPECT_EQ(atMessage, (std::vector<int>{0, 0, 13, 0}));
  EXPECT_EQ(ClMd, 149);
  // The mark ends with the run: the instrument gets polls again.
  EXPECT_EQ(VrfChSlct, PerChannel<uint8_t>{});

  const QStringList all = lines();
  const int done = static_cast<int>(all.indexOf(QStringLiteral("Прибор № 0400A1B2C3D4E5F6 поверен!")));
  ASSERT_GE(done, 0);
  // No header after the last instrument: 20 summary lines by parameter, then 9.
  const QStringList tail = all.mid(done + 1);
  // The first summary is a rule, a title and six sections of three lines, tail[0] to tail[19]; the
  // second is a rule, a title, a column header and six lines, tail[20] to tail[28].
  ASSERT_EQ(tail.size(), 29);
  EXPECT_EQ(tail[0], QString(42, QLatin1Char('#')));
  EXPECT_EQ(tail[1], QStringLiteral("СВОДНЫЕ ДАННЫЕ ПО ПАРАМЕТРАМ"));
  const char* titles[6] = {"Все служебные параметры", "Напряжение на Объекте", "Ток через Объект. Поддиапазон 3 (младший)",
                           "Ток через Объект. Поддиапазон 2", "Ток через Объект. Поддиапазон 1", "Ток через Объект. Поддиапазон 0 (старший)"};
  const char* lineTitles[6] = {"Служебные параметры:         ", "Напряжение на Объекте:       ", "Ток через Объект. Под-н 3:   ",
                               "Ток через Объект. Под-н 2:   ", "Ток через Объект. Под-н 1:   ", "Ток через Объект. Под-н 0:   "};
  // Pairs of average row and maximum row in the summary table; the average lies 7 rows below its
  // maximum. The printed order is average first.
  const int rows[6][2] = {{7, 0}, {8, 1}, {9, 2}, {10, 3}, {11, 4}, {12, 5}};
  for (int s = 0; s < 6; ++s) {
    SCOPED_TRACE(s);
    // The expected figures come from the table itself, so this checks which row is printed where
    // and in what format, not whether the numbers are right.
    const QString values = FltToStrD6(VrfSmryTbl[static_cast<std::size_t>(rows[s][0])][3]) + QLatin1Char(' ') +
                           FltToStrD6(VrfSmryTbl[static_cast<std::size_t>(rows[s][1])][3]);
    EXPECT_EQ(tail[2 + 3 * s], QString::fromUtf8(titles[s]));
    EXPECT_EQ(tail[3 + 3 * s], QStringLiteral("          Сред.% Макс.%"));
    EXPECT_EQ(tail[4 + 3 * s], QStringLiteral("Прибор  4: ") + values);
    EXPECT_EQ(tail[4 + 3 * s].size(), 24);
    // The run's line shows the same values: one instrument.
    EXPECT_EQ(tail[23 + s], QString::fromUtf8(lineTitles[s]) + values);
    EXPECT_EQ(tail[23 + s].size(), 42);
  }
  EXPECT_EQ(tail[20], QString(42, QLatin1Char('#')));
  EXPECT_EQ(tail[21], QStringLiteral("СВОДНЫЕ ДАННЫЕ О ПОВЕРКЕ"));
  EXPECT_EQ(tail[22], QStringLiteral("                             Сред.% Макс.%"));
  EXPECT_TRUE(lastLine().startsWith(QStringLiteral("Ток через Объект. Под-н 0:   ")));
  // The finished instrument is stopped; the machine is no longer called.
  EXPECT_EQ(StpSndCnt[3], 50);
  // The count is taken after the run has ended, and further service ticks must add nothing to the
  // report.
  const int count = static_cast<int>(lines().size());
  ticks(3);
  EXPECT_EQ(lines().size(), count);
}

TEST_F(VrfQvmH, InstrumentsTwoAndFiveTickedThreeAndFourSkippedFiveGetsItsHeader) {
  start(kQVMH2, {2, 5});
  // 3 and 4 are not ready, but not ticked either.
  InstrSt[2] = 7;
  // The bench plays only instruments 2 and 5, so it does not reconnect this one or change the busy
  // state of 3 during the run.
  InstrCnnctd[3] = 0;
  quick.instruments[2].mainDischarge = {0.002, 0, 0, 0};  // sub-range 0
  quick.instruments[5].mainDischarge = {0, 0.003, 0, 0};  // sub-range 1
  quick.instruments[5].volts = {0, 0.0009, 0, 0};
  runToEnd(4000);
  EXPECT_EQ(dialogs.texts(), (std::vector<QString>{QStringLiteral("  Поверка выбранных Приборов заверешена!")}));
  const QStringList all = lines();
  const int done2 = static_cast<int>(all.indexOf(QStringLiteral("Прибор № 0200A1B2C3D4E5F6 поверен!")));
  ASSERT_GT(done2, 0);
  EXPECT_EQ(all[done2 + 1], QStringLiteral("#### QVMH2 № 0500A1B2C3D4E5F6 ####"));
  EXPECT_EQ(all[done2 + 2], QStringLiteral("Все напряжения"));
  EXPECT_EQ(all.filter(QRegularExpression(QStringLiteral("^#### QVMH2"))).size(), 2);
  // Each section lists 2 then 5.
  const QStringList listed = all.filter(QRegularExpression(QStringLiteral("^Прибор  [0-9]: ")));
  // Six sections with two instruments each. The pattern needs the instrument's number and a colon,
  // which the lines of the run's own summary do not have.
  ASSERT_EQ(listed.size(), 12);
  for (int s = 0; s < 6; ++s) {
    EXPECT_TRUE(listed[2 * s].startsWith(QStringLiteral("Прибор  2: ")));
    EXPECT_TRUE(listed[2 * s + 1].startsWith(QStringLiteral("Прибор  5: ")));
  }
  EXPECT_EQ(listed[1], QStringLiteral("Прибор  5: ") + FltToStrD6(VrfSmryTbl[7][4]) + QLatin1Char(' ') + FltToStrD6(VrfSmryTbl[0][4]));
  // The run's values are the larger of the two, each from the instrument that had it.
  for (int r : {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12}) {
    SCOPED_TRACE(r);
    EXPECT_EQ(VrfDvcMax[static_cast<std::size_t>(r)], std::max(VrfSmryTbl[static_cast<std::size_t>(r)][1], VrfSmryTbl[static_cast<std::size_t>(r)][4]));
  }
  // These three make sure that the maxima come from different instruments, 2 for sub-range 0 and 5
  // for sub-range 1 and the service values, so that copying one whole column would fail the loop
  // above.
  EXPECT_GT(VrfSmryTbl[12][1], VrfSmryTbl[12][4]);
  EXPECT_LT(VrfSmryTbl[11][1], VrfSmryTbl[11][4]);
  EXPECT_LT(VrfSmryTbl[7][1], VrfSmryTbl[7][4]);
  // Rows 6 and 13 have no counterpart in this procedure's six sections and stay at zero.
  EXPECT_EQ(VrfDvcMax[6], 0.0);
  EXPECT_EQ(VrfDvcMax[13], 0.0);
}

TEST_F(VrfQvmH, ANextInstrumentNotReadyStopsTheRunWithoutSummaries) {
  struct Case {
    const char* name;
    std::function<void()> spoil;
  };
  const Case cases[] = {
      {"busy", [] { InstrSt[1] = 7; }},
      {"link down", [] { InstrCnnctd[1] = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetServiceState();
    ResetLinkState();
    // The expected list of messages is compared as a whole, so the message of the first case has
    // to go before the second.
    dialogs.messages.clear();
    quick = {};
    start(kQVMH1, {1, 2});
    // The bench marks every instrument it plays as connected each second, which would undo the
    // broken link. Both instruments were ready when start was called, so the run itself begins
    // normally.
    quick.instruments.erase(2);  // the bench no longer plays it
    int stop = -1;
    dialogs.atMessage = [&] { stop = StpSndCnt[0]; };
    bool spoiled = false;
    runToEnd(3000, [&] {
      // Instrument 2 is spoiled once, after the tick that reaches step 66 and before the tick that
      // carries out the hand-over, so the failure is met there and not at the start.
      if (!spoiled && ClVrfStp == 66) {
        c.spoil();
        spoiled = true;
      }
    });
    dialogs.atMessage = nullptr;
    EXPECT_EQ(dialogs.texts(), (std::vector<QString>{QStringLiteral("  Канал или Прибор №2 не готов для выполнения поверки!")}));
    // The stops for the finished instrument are already ordered when the message opens, so they do
    // not wait for the operator to close it.
    EXPECT_EQ(stop, 50);
    EXPECT_EQ(lastLine(), QStringLiteral("Прибор № 0100A1B2C3D4E5F6 поверен!"));
    EXPECT_EQ(ClVrfCh, 0);
    EXPECT_FALSE(lines().contains(QString(42, QLatin1Char('#'))));
  }
}

}  // namespace
}  // namespace servicetest
