// The step frame: the step clock, the step-time limit and the lost switch
// that end a run, a lost device link that only holds the step, the guards of
// the calibration and verification ticks, and the pieces of a step.
#include "form/service_lists.h"
#include "service/progress_lists.h"
#include "service_fixture.h"

namespace servicetest {
namespace {

class StepFrame : public ServiceTest {
 protected:
  // An automatic run started on channel 1 of the model, every link up.
  void startRun(uint8_t model, bool calibration) {
    useModel(model);
    unlock(true, calibration);
    check({1});
    if (IsInstrModel(model)) {
      InstrCnnctd[0] = 1;
      InstrSt[0] = 1;
    } else {
      idle({1});
    }
    tick();
    ASSERT_TRUE(S().ButtonClStart->enabled());
    S().ButtonClStart->click();
    ASSERT_EQ(ClVrfCh, 1);
    ASSERT_EQ(calibration ? ClRun : VrfRun, 1);
    ASSERT_EQ(ClVrfStpTmr, 0);
  }
  // Ticks until a message shows (at most n); the tick it showed in, or 0.
  int ticksToMessage(int n) {
    for (int k = 1; k <= n; ++k) {
      tick();
      if (!dialogs.messages.empty()) return k;
    }
    return 0;
  }
};

// What the run has put at rest by the time its message shows.
struct AtRest {
  std::vector<int> flags;  // ClMdOn, VrfMdOn, ClRun, VrfRun, ClVrfCh
  int dmm1000V = 0, psOff = 0, stop = 0;
  QString unit;
};

TEST_F(StepFrame, AStepThatDoesNotEndStopsTheRunInItsHundredTwentiethTick) {
  struct Case {
    uint8_t model;
    bool calibration;
    const char* text;
  };
  const Case cases[] = {
      {kQVMB12, true, "  Превышено максимальное время шага автокалибровки. Калибровка прервана!"},
      {kQVMB2, false, "  Превышено максимальное время шага автоповерки. Поверка прервана!"},
      {kQVMA8, true, "  Превышено максимальное время шага автокалибровки. Калибровка прервана!"},   // the low-voltage analyzer is never advanced by the computer
      {kQVMA1, false, "  Превышено максимальное время шага автоповерки. Поверка прервана!"},  // and has no verification on the computer
      {kQVMH2, true, "  Превышено максимальное время шага автокалибровки. Калибровка прервана!"},
      {kQVMH1, false, "  Превышено максимальное время шага автоповерки. Поверка прервана!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.model) + (c.calibration ? " calibration" : " verification"));
    ResetServiceState();
    ResetLinkState();
    dialogs.messages.clear();
    startRun(c.model, c.calibration);
    ClbtrMd = 24;  // the switch never reports itself at rest: a procedure's first step waits
    AtRest seen;
    dialogs.atMessage = [&] {
      seen = {{ClMdOn, VrfMdOn, ClRun, VrfRun, ClVrfCh}, DmmRngReq[4], PsOffReq, StpSndCnt[0], DmmUnit};
      EXPECT_TRUE(ClbtrCmd == (std::array<uint8_t, 4>{}) || form->findChild<QObject*>(QStringLiteral("RdBClbtrPChNo")));
    };
    DmmUnit = QStringLiteral(" A");
    ClbtrCmd = {1, 1, 1, 1};
    EXPECT_EQ(ticksToMessage(130), 120);
    dialogs.atMessage = nullptr;
    EXPECT_EQ(dialogs.texts(), (std::vector<QString>{QString::fromUtf8(c.text)}));
    EXPECT_EQ(seen.flags, (std::vector<int>{0, 0, 0, 0, 0}));
    EXPECT_EQ(seen.dmm1000V, 1);
    EXPECT_EQ(seen.unit, QStringLiteral(" V"));
    EXPECT_EQ(seen.psOff, 1);
    EXPECT_EQ(seen.stop, 50);
    // The clock stays at the limit; with the run stopped nothing more is said.
    ticks(5);
    EXPECT_EQ(ClVrfStpTmr, 120);
    EXPECT_EQ(dialogs.messages.size(), 1u);
  }
}

TEST_F(StepFrame, AnEndedStepRestartsTheClock) {
  startRun(kQVMB12, true);
  ClbtrMd = 24;  // the switch never reports itself at rest: the first step waits
  ticks(100);
  endStep();
  EXPECT_EQ(ClVrfStp, 1);
  EXPECT_EQ(ClVrfStpTmr, 0);
  EXPECT_EQ(ticksToMessage(200), 120);
}

TEST_F(StepFrame, ALostSwitchStopsTheRunInTheNextTick) {
  for (bool calibration : {true, false}) {
    SCOPED_TRACE(calibration ? "calibration" : "verification");
    ResetServiceState();
    ResetLinkState();
    dialogs.messages.clear();
    startRun(kQVMB12, calibration);
    ticks(3);
    // Also when the switch takes no part by its box.
    S().CheckB_KMTR->setCheckedState(false);
    KmtrLnk = 0;
    std::vector<int> flags;
    dialogs.atMessage = [&] { flags = {ClMdOn, VrfMdOn, ClVrfCh, PsOffReq}; };
    EXPECT_EQ(ticksToMessage(5), 1);
    dialogs.atMessage = nullptr;
    EXPECT_EQ(dialogs.texts(), (std::vector<QString>{calibration ? QStringLiteral("  Потеряна связь с Коммутатором. Калибровка прервана!") : QStringLiteral("  Потеряна связь с Коммутатором. Поверка прервана!")}));
    EXPECT_EQ(flags, (std::vector<int>{0, 0, 0, 1}));
  }
}

TEST_F(StepFrame, ALostDeviceLinkHoldsTheStepWithoutAMessage) {
  struct Case {
    uint8_t model;
    uint8_t* link;
  };
  const Case cases[] = {{kQVMB2, &AnlzLnk}, {kQVMA2, &AnlzLnk}, {kQVMH1, &InstrCnnctd[0]}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    ResetServiceState();
    ResetLinkState();
    dialogs.messages.clear();
    startRun(c.model, true);
    // The link is tried again while down (its automatic box ticked).
    (IsInstrModel(c.model) ? S().ChckBxAutoD[0] : S().CheckBoxQVMAutoConnect)->setCheckedState(true);
    // Down for a while, back before the step has lasted 120 ticks: the run goes on.
    *c.link = 0;
    ticks(60);
    *c.link = 1;
    ticks(30);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(ClMdOn, 1);
    // Down past the limit: no message while down, the step-time message at the first tick with it back.
    *c.link = 0;
    ticks(300);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(ClMdOn, 1);
    *c.link = 1;
    EXPECT_EQ(ticksToMessage(3), 1);
    EXPECT_EQ(dialogs.texts(), (std::vector<QString>{QStringLiteral("  Превышено максимальное время шага автокалибровки. Калибровка прервана!")}));
  }
}

TEST_F(StepFrame, TheTicksActOnlyOnAnAutomaticRunOfAChannel) {
  struct Case {
    const char* name;
    std::function<void()> set;
  };
  const Case cases[] = {
      {"no channel", [] { ClVrfCh = 0; }},
      {"past the last channel", [] { ClVrfCh = 13; }},
      {"calibration by hand", [] { ClRun = 0; }},
      {"verification by hand", [] { ClMdOn = 0; ClRun = 0; VrfMdOn = 1; }},
      {"automatic flag without a run", [] { ClMdOn = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetServiceState();
    dialogs.messages.clear();
    useModel(kQVMB12);
    AnlzLnk = 1;
    KmtrLnk = 0;  // would end any run that reaches the guard
    ClVrfCh = 1;
    ClMdOn = 1;
    ClRun = 1;
    c.set();
    ClVrfStpTmr = 120;
    ClTck();
    VrfTck();
    EXPECT_TRUE(dialogs.messages.empty());
  }
}

TEST_F(StepFrame, TheLowVoltageListMirrorsWhatTheAnalyzerReports) {
  startRun(kQVMA8, true);
  ChSt[0] = 83;
  tick();
  EXPECT_EQ(S().ClStpLblQvmA[3]->caption(), progressCaption(kStepCurrent, kClStepsQvmA[3].text, kClWidthQvmA));
  EXPECT_EQ(S().Label_ClCh->caption(), QStringLiteral("Канал: 1"));
  // It asks nothing of the analyzer and never ends a step itself.
  EXPECT_EQ(ClMdSndCnt, 0);
  EXPECT_EQ(ClVrfStp, 0);
  EXPECT_EQ(ClVrfStpTmr, 1);
}

TEST_F(StepFrame, ModeRequestsAndTheReportedMode) {
  useModel(kQVMB12);
  ClVrfCh = 2;
  requestDeviceMode(84);
  EXPECT_EQ(ClMd, 84);
  EXPECT_EQ(ClVl, 0xFFFFFF);
  EXPECT_EQ(ClMdSndCnt, 50);
  ClMdSndCnt = 20;  // the link has sent some
  requestDeviceMode(85, -1200);
  EXPECT_EQ(ClMdSndCnt, 50);  // restarted, never added
  EXPECT_EQ(ClVl, -1200);
  resendModeValue(300);
  EXPECT_EQ(ClVl, 300);
  EXPECT_EQ(ClVlReSnd, 1);
  EXPECT_EQ(ClMd, 85);

  ChSt[1] = 85;
  InstrSt[1] = 90;
  EXPECT_EQ(deviceMode(), 85);
  useModel(kQVMH2);
  EXPECT_EQ(deviceMode(), 90);
  ClVrfCh = 0;
  EXPECT_EQ(deviceMode(), -1);
  ClVrfCh = 13;
  EXPECT_EQ(deviceMode(), -1);
}

TEST_F(StepFrame, TheMultimeterAverageIsOfferedForOneTick) {
  DmmAvgRdy = 1;
  tick();
  EXPECT_EQ(DmmAvgRdy, 0);
  DmmAvgSum = 5;
  DmmAvgN = 3;
  DmmAvgRdy = 1;
  ClVrfStpTmr = 40;
  RstClVrfStpTmr();
  EXPECT_EQ(ClVrfStpTmr, 0);
  EXPECT_EQ(DmmAvgN, 0);
  EXPECT_EQ(DmmAvgSum, 0.0);
  EXPECT_EQ(DmmAvgRdy, 0);
}

}  // namespace
}  // namespace servicetest
