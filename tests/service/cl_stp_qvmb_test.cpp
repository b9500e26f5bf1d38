// The calibration step machine of the mid-voltage analyzers, driven through
// the service tick with the analyzer's report, the switch's status and the
// multimeter's reading set directly: the reading line and the reference of
// every calibration point, acceptance after three readings within the
// tolerance and the settling time, the settling steps, the waits (mode, switch,
// windows, object flag, a stale multimeter reading), the set-up steps and the
// end of a channel and of the run.
#include <QStringList>
#include <cmath>
#include <string>
#include <vector>

#include "comm/analyzer_state.h"
#include "service/progress_lists.h"
#include "service/references.h"
#include "service_fixture.h"

namespace servicetest {
namespace {

// Source and voltmeter relays as the switch reports them: the supply on the
// voltmeter path, the charge and the discharge source on the current path.
constexpr uint8_t kSupply = 24, kCharge = 6, kDischarge = 5;

class ClStpQvmBTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    form->createRunTimeControls();
  }

  // An automatic calibration of a QVMB2 started on the given channels.
  void startRun(std::initializer_list<int> channels = {1, 2}) {
    useModel(kQVMB2);
    unlock(true, true);
    check(channels);
    idle({1, 2});
    tick();
    ASSERT_TRUE(S().ButtonClStart->enabled());
    S().ButtonClStart->click();
    ASSERT_EQ(ClRun, 1);
    ASSERT_EQ(ClVrfStp, 0);
  }
  int ch() const { return ClVrfCh - 1; }
  // The channel under calibration reports mode m, with its object on or off.
  void reports(uint8_t m, bool objOn = true) {
    ChSt[ch()] = m;
    ChCndFlg[0][ch()] = objOn ? 1 : 0;
  }
  // The switch reports the path and shunt, with the relay the machine asked for.
  void switchAt(uint8_t path, uint8_t shunt, bool requested = true) {
    ClbtrMd = path;
    ClbtrIRng = shunt;
    ClbtrChMsk = requested ? static_cast<uint32_t>(ClbtrReqMsk) : 0;
  }
  // A multimeter reading accepted at the last reference tick, or one that
  // has gone stale (two ticks without a reading).
  void meter(double v) {
    DmmVl = v;
    ++referenceTick;
    dmmReadingTick = referenceTick;
  }
  void staleMeter() { referenceTick = dmmReadingTick + 2; }
  // The machine at step s, its clock just restarted, the power relay of the
  // channel asked for.
  void atStep(int s) {
    ClVrfStp = static_cast<uint8_t>(s);
    ClbtrReqMsk = static_cast<int32_t>(1u << ch());
    RstClVrfStpTmr();
  }
  auto lines() { return S().Memo_ClRprt->lines(); }
  QString last() { return S().Memo_ClRprt->lastLine(); }
};

TEST_F(ClStpQvmBTest, EveryPointWritesItsReadingLineAndSendsTheReferenceInTheSensorsUnits) {
  struct Case {
    const char* point;
    int step;
    uint8_t mode, path, shunt;
    double dmm;
    int32_t clMsVl;
    const char* line;
    int32_t clVl;
  };
  // Reference, measurement and error columns worked out from the sensor
  // factors: voltage = the reading; current = the shunt's conductance x the
  // reading (+ 40 uA at the charge points of sub-range 3); temperature =
  // (reading - 2.732) x 100; discharge counts are positive.
  const Case cases[] = {
      {"V1 UBt", 8, 84, 24, 0, 20.0012, 9994, "  20.0012  19.9880 .06600", 10001},
      {"V2 UOt", 10, 86, 24, 0, 19.95, 9968, "  19.9500  19.9360 .07000", 9975},
      {"V3 USnsN", 12, 88, 24, 0, 20.0, 9993000, "  20.0000  19.9860 .07000", 10000000},
      {"V4 USnsP", 14, 90, 24, 0, 20.0987, 10042315, "  20.0987  20.0846 .07035", 10049350},
      {"C1 charge service 3", 21, 96, 6, 1, 0.2, 10006, "  .100132  .100060 .07198", 10013},
      {"C2 charge main 3", 22, 97, 6, 1, 0.1501, 7510642, "  .075159  .075106 .05261", 7515903},
      {"C3 discharge service 3", 25, 99, 5, 1, -0.1099, 5496, "  -.05500  -.05496 .04055", 5500},
      {"C4 discharge main 3", 26, 100, 5, 1, -0.2199, 10997410, "  -.11005  -.10997 .07704", 11005114},
      {"C5 charge service 2", 29, 102, 6, 3, 0.2, 9897, "  .495205  .494850 .07094", 9904},
      {"C6 charge main 2", 30, 103, 6, 3, 0.1501, 7427819, "  .371651  .371391 .05203", 7433022},
      {"C7 discharge service 2", 33, 105, 5, 3, -0.1099, 5438, "  -.27211  -.27190 .04299", 5442},
      {"C8 discharge main 2", 34, 106, 5, 3, -0.2199, 10881928, "  -.54448  -.54410 .07623", 10889551},
      {"C9 charge service 1", 37, 108, 6, 5, 0.2, 9941, "  1.98954  1.98820 .06675", 9948},
      {"C10 charge main 1", 38, 109, 6, 5, 0.1501, 7460504, "  1.49315  1.49210 .05226", 7465730},
      {"C11 discharge service 1", 41, 111, 5, 5, -0.1099, 5462, "  -1.0932  -1.0924 .04248", 5466},
      {"C12 discharge main 1", 42, 112, 5, 5, -0.2199, 10929813, "  -2.1875  -2.1860 .07656", 10937469},
      {"C13 charge service 0", 45, 114, 6, 7, 0.2, 9927, "  9.93365  9.92700 .06648", 9934},
      {"C14 charge main 0", 46, 115, 6, 7, 0.1501, 7449984, "  7.45520  7.44998 .05219", 7455203},
      {"C15 discharge service 0", 49, 117, 5, 7, -0.1099, 5455, "  -5.4585  -5.4550 .03540", 5459},
      {"C16 discharge main 0", 50, 118, 5, 7, -0.2199, 10914401, "  -10.922  -10.914 .07645", 10922046},
      {"T1 temperature L", 54, 120, 24, 0, 2.232, -5010, "  -50.000  -50.100 .10000", -5000},
      {"T2 temperature H", 57, 122, 24, 0, 3.732, 10020, "  100.000  100.200 .20000", 10000},
      // The worked figures: 20.0012 V against 20.0000 V is .00600 %; 20 V on
      // USnsN is 10000000; 0.2 V on C2 is 0.1001319845 A, 10013198.
      {"V1 example", 8, 84, 24, 0, 20.0012, 10000, "  20.0012  20.0000 .00600", 10001},
      {"C2 example", 22, 97, 6, 1, 0.2, 10013000, "  .100132  .100130 .00198", 10013198},
  };
  startRun();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point);
    atStep(c.step);
    reports(c.mode, c.step < 54);  // the temperature points do not look at the object flag
    switchAt(c.path, c.shunt);
    meter(c.dmm);
    ClMsVl = c.clMsVl;
    ClOkCnt = 3;
    ClVl = 0;
    ClVlReSnd = 0;
    ClMd = c.mode;
    ClMdSndCnt = 0;
    const auto before = lines().size();
    tick();
    ASSERT_EQ(lines().size(), before + 1);
    EXPECT_EQ(last(), QString::fromUtf8(c.line));
    EXPECT_EQ(last().size(), 25);
    EXPECT_EQ(ClVl, c.clVl);
    EXPECT_EQ(ClVlReSnd, 1);
    EXPECT_EQ(ClMdSndCnt, 0) << "the mode is not asked again";
    EXPECT_EQ(ClVrfStp, c.step) << "one reading is not enough";
  }
}

// Each letter is one call of the machine at a point (V1, 20 V, step clock
// 1, 2, ...): i a reading within the tolerance, o one outside it, e one whose
// error equals the tolerance, w the window not met, s the multimeter's
// reading stale.
TEST_F(ClStpQvmBTest, APointIsAcceptedAfterThreeReadingsWithinTheToleranceAndTheSettlingTime) {
  struct Case {
    const char* calls;
    int acceptedAt;  // the call that accepts (0: none within the calls)
    int lines;       // reading lines added
  };
  const Case cases[] = {
      {"iiiiiii", 7, 7},
      {"oiiiiii", 7, 7},
      {"iiiiioiii", 9, 9},     // out in the sixth call: three more needed
      {"iiiiiioiii", 10, 10},  // out in the seventh
      {"ioioioiii", 9, 9},
      {"eeeeeee", 7, 7},       // equal to the tolerance is within
      {"wwiiiii", 7, 5},
      {"iiiiwwwi", 8, 5},      // no reading in the seventh call: the next one accepts
      {"wwwwwwii", 0, 2},      // two readings are not three
      {"ssssssiii", 9, 3},     // a stale reading is no reading
      {"iiiisssi", 8, 5},
      {"iiiiiis", 0, 6},       // never on a stale reading, even with the count done
  };
  startRun();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.calls);
    S().Memo_ClRprt->clearLines();
    atStep(8);
    reports(84);
    switchAt(kSupply, 0);
    ClOkCnt = 3;
    ClMd = 84;
    int accepted = 0;
    const std::string calls = c.calls;
    for (std::size_t k = 0; k < calls.size() && !accepted; ++k) {
      const char what = calls[k];
      // 20.000 V against 20 V; 19.980 V (0.1 %); 20.000 V against 20.01 V
      // (0.05 %); a reading outside the window.
      ClMsVl = what == 'o' ? 9990 : 10000;
      if (what == 's') staleMeter();
      else meter(what == 'w' ? 20.1 : what == 'e' ? 20.01 : 20.0);
      tick();
      if (ClVrfStp == 9) accepted = static_cast<int>(k) + 1;
    }
    EXPECT_EQ(accepted, c.acceptedAt);
    EXPECT_EQ(lines().size(), c.lines);
    if (!accepted) continue;
    // The accepting reading alone is marked; the next step's mode is asked for.
    EXPECT_TRUE(last().endsWith(QStringLiteral(" Ок."))) << last().toStdString();
    EXPECT_EQ(last().size(), 29);
    for (int k = 0; k + 1 < lines().size(); ++k) EXPECT_FALSE(lines()[k].contains(QStringLiteral("Ок")));
    EXPECT_EQ(ClMd, 85);
    EXPECT_EQ(ClMdSndCnt, 50);
    EXPECT_EQ(ClVrfStpTmr, 0);
  }
}

TEST_F(ClStpQvmBTest, TheAcceptingReadingSendsNoNewReferenceAndAServicePointOpensItsMainPoint) {
  startRun();
  atStep(21);  // C1, charge, service sensor, sub-range 3
  reports(96);
  switchAt(kCharge, 1);
  ClOkCnt = 3;
  ClMd = 96;
  meter(0.2);  // 0.10013198 A
  ClMsVl = 10013;
  for (int k = 0; k < 6; ++k) tick();
  ASSERT_EQ(ClVrfStp, 21);
  ASSERT_EQ(ClVl, 10013);
  meter(0.20005);  // within the tolerance, another reference
  tick();
  ASSERT_EQ(ClVrfStp, 22);
  EXPECT_EQ(ClVl, 0) << "the main point starts from no reference";
  EXPECT_EQ(ClMd, 97);
  EXPECT_EQ(ClMdSndCnt, 50);
  EXPECT_EQ(ClOkCnt, 3);
  const auto n = lines().size();
  EXPECT_TRUE(lines()[n - 3].endsWith(QStringLiteral(" Ок.")));
  EXPECT_EQ(lines()[n - 2], QStringLiteral("Ток заряда осн. Д-н 3. Уровень H."));
  EXPECT_EQ(lines()[n - 1], QStringLiteral("  Iобр.,A  Iизм.,A  Ош.,%"));

  // The last voltage point clears the reference and opens the currents' level L.
  atStep(14);
  reports(90);
  switchAt(kSupply, 0);
  meter(20.0);
  ClMsVl = 10000000;
  ClMd = 90;
  ClOkCnt = 0;
  ClVl = 4;
  for (int k = 0; k < 7; ++k) tick();
  ASSERT_EQ(ClVrfStp, 15);
  EXPECT_EQ(ClVl, 0);
  EXPECT_EQ(ClMd, 91);
  EXPECT_EQ(last(), QStringLiteral("Все токи. Поддиап-н 3. Уровень L. "));
}

TEST_F(ClStpQvmBTest, ASettlingStepMarksEachCallAndThenReplacesItsLineByTheDoneText) {
  startRun();
  // Step 4 (all voltages at 0 V): six marks, then its done text on the
  // seventh call, the reference cleared and mode 82 asked for.
  S().Memo_ClRprt->addLine(QStringLiteral("U -> 0 "));
  atStep(4);
  reports(81);
  switchAt(kSupply, 0);
  meter(0.000003);
  ClVl = 777;
  for (int k = 1; k <= 6; ++k) {
    tick();
    EXPECT_EQ(last(), QStringLiteral("U -> 0 ") + QString(k, u'*'));
  }
  tick();
  EXPECT_EQ(last(), QStringLiteral("Все напряжения. Уровень L. "));
  EXPECT_EQ(ClVl, 0);
  EXPECT_EQ(ClMd, 82);
  EXPECT_EQ(ClVrfStp, 5);

  // It also waits for the multimeter to read below 0.01 V, and a stale
  // reading leaves the line as it is.
  S().Memo_ClRprt->addLine(QStringLiteral("U -> 0 "));
  atStep(4);
  meter(0.02);
  for (int k = 0; k < 7; ++k) tick();
  EXPECT_EQ(last(), QStringLiteral("U -> 0 *******"));
  staleMeter();
  tick();
  EXPECT_EQ(last(), QStringLiteral("U -> 0 *******"));
  EXPECT_EQ(ClVrfStp, 4);
  meter(0.01);  // on the bound: not below it
  tick();
  EXPECT_EQ(last(), QStringLiteral("U -> 0 ********"));
  EXPECT_EQ(ClVrfStp, 4);
  meter(0.0099);
  tick();
  EXPECT_EQ(ClVrfStp, 5);

  // The currents at level L: each done text, then the next sub-range's line.
  S().Memo_ClRprt->addLine(QStringLiteral("Все токи. Поддиап-н 3. Уровень L. "));
  atStep(15);
  reports(91);
  ChCndFlg[0][ch()] = 0;
  tick();
  EXPECT_EQ(last(), QStringLiteral("Все токи. Поддиап-н 3. Уровень L. ")) << "no mark while the object is off";
  ChCndFlg[0][ch()] = 1;
  for (int k = 0; k < 6; ++k) tick();
  EXPECT_EQ(lines()[lines().size() - 2], QStringLiteral("Все токи. Поддиап-н 3. Уровень L. Ок."));
  EXPECT_EQ(last(), QStringLiteral("Все токи. Поддиап-н 2. Уровень L. "));
  EXPECT_EQ(ClMd, 92);

  // The last one switches the supply off and adds no line.
  S().Memo_ClRprt->replaceLastLine(QStringLiteral("Все токи. Поддиап-н 0. Уровень L. "));
  atStep(18);
  reports(94);
  PsOffReq = 0;
  const auto n = lines().size();
  for (int k = 0; k < 7; ++k) tick();
  EXPECT_EQ(lines().size(), n);
  EXPECT_EQ(last(), QStringLiteral("Все токи. Поддиап-н 0. Уровень L. Ок."));
  EXPECT_EQ(PsOffReq, 1);
  EXPECT_EQ(ClMd, 95);
  EXPECT_EQ(ClVrfStp, 19);
}

TEST_F(ClStpQvmBTest, AStepRenewsItsModeRequestUntilTheChannelReportsIt) {
  startRun();
  atStep(8);
  reports(83);
  switchAt(kSupply, 0);
  meter(20.0);
  ClVl = 777;
  const auto n = lines().size();
  for (int k = 0; k < 3; ++k) {
    ClMdSndCnt = 7;
    tick();
    EXPECT_EQ(ClMd, 84);
    EXPECT_EQ(ClMdSndCnt, 50) << "restarted, never added";
  }
  EXPECT_EQ(ClVl, 777) << "the request keeps the value";
  EXPECT_EQ(lines().size(), n);
  EXPECT_EQ(ClVrfStp, 8);
}

// A reading on a window's bound does not meet it; one just inside does.
TEST_F(ClStpQvmBTest, TheMultimeterWindowsExcludeTheirBounds) {
  struct Case {
    const char* what;
    int step;
    uint8_t mode, path, shunt;
    bool objOn;
    double onBound, inside;
  };
  const Case cases[] = {
      {"20 V low", 7, 83, kSupply, 0, true, 19.9, 19.9001},
      {"20 V high", 7, 83, kSupply, 0, true, 20.1, 20.0999},
      {"charge low", 21, 96, kCharge, 1, true, 0.1, 0.1001},
      {"charge high", 21, 96, kCharge, 1, true, 0.22, 0.2199},
      {"discharge low", 25, 99, kDischarge, 1, true, -0.22, -0.2199},
      {"discharge high", 25, 99, kDischarge, 1, true, -0.1, -0.1001},
      {"2.232 V low", 53, 119, kSupply, 0, false, 2.0, 2.0001},
      {"2.232 V high", 53, 119, kSupply, 0, false, 2.5, 2.4999},
      {"3.732 V low", 56, 121, kSupply, 0, false, 3.5, 3.5001},
      {"3.732 V high", 56, 121, kSupply, 0, false, 4.0, 3.9999},
      {"no current", 20, 95, kCharge, 1, true, 0.01, 0.0099},
      {"supply off", 19, 95, kSupply, 0, true, 0.1, 0.0999},
      {"charge at a discharge point", 25, 99, kDischarge, 1, true, 0.15, -0.15},
      {"discharge at a charge point", 21, 96, kCharge, 1, true, -0.15, 0.15},
  };
  startRun();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    atStep(c.step);
    reports(c.mode, c.objOn);
    switchAt(c.path, c.shunt);
    ClMd = c.mode;
    const auto n = lines().size();
    meter(c.onBound);
    tick();
    EXPECT_EQ(ClVrfStp, c.step);
    EXPECT_EQ(lines().size(), n);
    meter(c.inside);
    tick();
    EXPECT_TRUE(ClVrfStp != c.step || lines().size() == n + 1);
  }
}

// The analyzer reports one value for all channels, but the mode, the object
// flag and the relays are the channel's own: another channel that reports
// what the step waits for moves nothing.
TEST_F(ClStpQvmBTest, OnlyTheChannelUnderCalibrationMovesTheSteps) {
  startRun();
  ASSERT_EQ(ClVrfCh, 1);
  atStep(8);
  switchAt(kSupply, 0);
  meter(20.0);
  ClMsVl = 10000;
  ChSt[1] = 84;  // channel 2 in the mode, its object on
  ChCndFlg[0][1] = 1;
  reports(83);
  tick();
  reports(84, false);
  tick();
  ClbtrChMsk = 1u << 1;  // the switch closed channel 2's relay
  reports(84, true);
  tick();
  EXPECT_EQ(lines().size(), 6) << "the header alone";
  EXPECT_EQ(ClVrfStp, 8);
  switchAt(kSupply, 0);
  tick();
  EXPECT_EQ(lines().size(), 7);
}

TEST_F(ClStpQvmBTest, TheObjectFlagMustBeOffBeforeTheTemperatureInputAndIsNotLookedAtThere) {
  startRun();
  atStep(51);
  reports(119, true);
  switchAt(kDischarge, 7);
  meter(0.000003);
  tick();
  EXPECT_EQ(ClVrfStp, 51);
  reports(119, false);
  tick();
  EXPECT_EQ(ClVrfStp, 52);
  // Steps 52 to 57 go on whether the object is on or not.
  ClbtrMd = kSupply;
  ClbtrIRng = 0;
  ClbtrChMsk = 0;
  meter(2.232);
  reports(119, true);
  tick();
  EXPECT_EQ(ClVrfStp, 53);
}

TEST_F(ClStpQvmBTest, SetUpStepsSetTheSwitchAndTheReferences) {
  startRun();
  // Step 0 waits for the switch at rest, then the supply on the voltmeter
  // path, switched off, and the multimeter on its 20 V range.
  ClbtrMd = kDischarge;
  DmmUnit = QStringLiteral(" A");
  tick();
  EXPECT_EQ(ClVrfStp, 0);
  ClbtrMd = 0;
  ClbtrChMsk = 0;
  ClbtrIRng = 0;
  tick();
  EXPECT_EQ(ClVrfStp, 1);
  EXPECT_TRUE(S().RdBClbtrPPS->checked());
  EXPECT_TRUE(S().RdBClbtrPTSns->checked());
  EXPECT_EQ(PsOffReq, 1);
  EXPECT_EQ(DmmRngReq[2], 1);
  EXPECT_EQ(DmmUnit, QStringLiteral(" V"));

  // Channel 2's relays: bit 1 for its power relay, bit 17 for its temperature relay.
  ClVrfCh = 2;
  atStep(2);
  reports(80);
  tick();
  EXPECT_TRUE(S().RdBClbtrPCh[1]->checked());
  EXPECT_EQ(ClbtrReqMsk, 1 << 1);
  EXPECT_EQ(ClVrfStp, 3);
  // Step 51: relays, meter and source to the supply, the smallest shunt,
  // 2.232 V on, the 20 V range.
  atStep(51);
  reports(119, false);
  switchAt(kDischarge, 7);
  meter(0.000003);
  PsVReq = {};
  PsOnReq = 0;
  DmmRngReq = {};
  tick();
  EXPECT_TRUE(S().RdBClbtrPChNo->checked());
  EXPECT_TRUE(S().RdBClbtrPTSns->checked());
  EXPECT_TRUE(S().RdBClbtrPPS->checked());
  EXPECT_TRUE(S().RdBClbtrIRng[0]->checked());
  EXPECT_EQ(PsVReq[4], 1);
  EXPECT_EQ(PsOnReq, 1);
  EXPECT_EQ(DmmRngReq[2], 1);
  ASSERT_EQ(ClVrfStp, 52);
  switchAt(kSupply, 0, false);
  meter(2.232);
  tick();
  EXPECT_TRUE(S().RdBClbtrTCh[1]->checked());
  EXPECT_EQ(ClbtrReqMsk, 1 << 17);
  EXPECT_EQ(ClVrfStp, 53);
  // Step 55: 3.732 V.
  atStep(55);
  reports(121);
  switchAt(kSupply, 0);
  tick();
  EXPECT_EQ(PsVReq[8], 1);
  EXPECT_EQ(ClVrfStp, 56);
  ClVrfCh = 1;
}

TEST_F(ClStpQvmBTest, AChannelEndsInNormalModeAndTheRunAfterTheLastChannel) {
  startRun();
  atStep(58);
  reports(122);
  tick();
  EXPECT_EQ(ClMd, 1);
  EXPECT_EQ(ClVrfStp, 58);
  S().RdBClbtrPCh[0]->setCheckedState(true);
  S().RdBClbtrISns->setCheckedState(true);
  S().RdBClbtrVD->setCheckedState(true);
  reports(1);
  tick();
  EXPECT_TRUE(S().RdBClbtrPChNo->checked());
  EXPECT_TRUE(S().RdBClbtrSnsNo->checked());
  EXPECT_TRUE(S().RdBClbtrPSNo->checked());
  EXPECT_EQ(PsOffReq, 1);
  EXPECT_EQ(DmmRngReq[4], 1);
  ASSERT_GE(lines().size(), 2);
  EXPECT_EQ(lines()[lines().size() - 2], QStringLiteral("Канал №1 откалиброван!"));
  EXPECT_EQ(last(), QStringLiteral("*** КАНАЛ №2 ******************************"));
  EXPECT_EQ(ClVrfCh, 2);
  EXPECT_EQ(ClVrfStp, 0);
  EXPECT_EQ(ClVrfStpTmr, 0);
  EXPECT_TRUE(dialogs.messages.empty());

  // The last channel: the run's flags cleared before the message.
  atStep(58);
  reports(1);
  std::vector<int> atMessage;
  dialogs.atMessage = [&] { atMessage = {ClMdOn, ClRun, ClMdSndCnt}; };
  tick();
  dialogs.atMessage = nullptr;
  EXPECT_EQ(last(), QStringLiteral("Канал №2 откалиброван!"));
  EXPECT_EQ(dialogs.texts(), (std::vector<QString>{QStringLiteral("  Калибровка выбранных каналов успешно заверешена!")}));
  EXPECT_EQ(atMessage, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(ClVrfCh, 3);
  const auto n = lines().size();
  tick();
  EXPECT_EQ(lines().size(), n) << "nothing runs any more";
}

TEST_F(ClStpQvmBTest, ANextChannelThatIsNotReadyStopsTheRunWithoutItsLine) {
  startRun();
  atStep(58);
  reports(1);
  ChSt[1] = 5;  // channel 2 busy
  tick();
  EXPECT_EQ(last(), QStringLiteral("Канал №1 откалиброван!"));
  EXPECT_EQ(dialogs.texts(), (std::vector<QString>{QStringLiteral("  Канал или Прибор №2 не готов для выполнения калибровки!")}));
  EXPECT_EQ(ClVrfCh, 0);
  EXPECT_EQ(ClMdOn, 0);
}

}  // namespace
}  // namespace servicetest
