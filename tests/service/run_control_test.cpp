// The service panel's rules, the start of a run automatic and by hand, the
// choice of the next channel, the stop, and the report's header.
#include <QDateTime>
#include <QFile>

#include "core/format.h"
#include "form/file_dialog.h"
#include "run/results/result_headers.h"
#include "service_fixture.h"

namespace servicetest {
namespace {

// ---- The panel ----

TEST_F(ServiceTest, ThePanelOpensOnlyWithTheExactCodeOnTheModelsThatHaveService) {
  // SrvcMd depends on the code alone while `shown` needs the model as well. The kQVMM row proves
  // the difference: with "8270" SrvcMd becomes 1, yet the boxes stay hidden and Start stays
  // disabled.
  struct Case {
    uint8_t model;
    const char* code;
    bool shown;
  };
  const Case cases[] = {
      {kQVMB12, "8270", true},   {kQVMB2, "8270", true},  {kQVMA1, "8270", true},   {kQVMA8, "8270", true},
      {kQVMH1, "8270", true},    {kQVMH2, "8270", true},  {kQVMM, "8270", false},   {kQVMB12, "8270 ", false},
      {kQVMB12, " 8270", false}, {kQVMB12, "827", false}, {kQVMB12, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " on model " + std::to_string(c.model));
    useModel(c.model);
    // Links up and channel 1 both checked and idle meet the other conditions of Start, so the
    // button's state below can only come from the code and the model.
    AnlzLnk = 1;
    KmtrLnk = 1;
    idle({1});
    check({1});
    S().EditPASSWORD->setText(QString::fromLatin1(c.code));
    tick();
    EXPECT_EQ(SrvcMd, std::string(c.code) == "8270" ? 1 : 0);
    for (plat::GroupBox* g : {S().GroupB_ClMdSlct, S().GroupB_CalDevsSlct, S().GroupB_ClChsSclt}) EXPECT_EQ(g->visible(), c.shown);
    EXPECT_EQ(S().ButtonClStart->enabled(), c.shown);
  }
}

// The model stays kQVMB12 from SetUp, yet an instrument's link (entry 11, the twelfth) is enough
// to open the field: a link of either kind counts, whatever the model.
TEST_F(ServiceTest, TheAccessFieldNeedsALinkAndIsLockedWhileARunIsActive) {
  tick();
  EXPECT_FALSE(S().EditPASSWORD->enabled());
  InstrCnnctd[11] = 1;
  tick();
  EXPECT_TRUE(S().EditPASSWORD->enabled());
  // Emptying it under a run would close the reference ports: neither kind of run allows it.
  for (uint8_t* flag : {&ClMdOn, &VrfMdOn}) {
    *flag = 1;
    tick();
    EXPECT_FALSE(S().EditPASSWORD->enabled());
    EXPECT_TRUE(S().EditPASSWORD->echoMode() == QLineEdit::Password);
    *flag = 0;
  }
}

TEST_F(ServiceTest, AutomaticWorkNeedsAllThreeReferenceDevices) {
  unlock(true, true);
  ASSERT_TRUE(S().RadioB_ClVrfAuto->checked());
  EXPECT_TRUE(S().GroupB_ClRprt->visible());
  EXPECT_TRUE(S().GroupB_ClMdQvmBx->visible());
  for (plat::CheckBox* device : {S().CheckB_DM3068, S().CheckB_M8812, S().CheckB_KMTR}) {
    SCOPED_TRACE(device->objectName().toStdString());
    device->setCheckedState(false);
    // The first tick moves the choice to work by hand and locks the automatic radio. The report
    // and progress boxes are checked only after a second tick, since they follow the radio's new
    // state.
    tick();
    EXPECT_TRUE(S().RadioB_ClVrfHnd->checked());
    EXPECT_FALSE(S().RadioB_ClVrfAuto->enabled());
    tick();
    EXPECT_FALSE(S().GroupB_ClRprt->visible());
    EXPECT_FALSE(S().GroupB_ClMdQvmBx->visible());
    device->setCheckedState(true);
    tick();
    // Puts automatic work back, so that in the next pass the next device is the only one lacking.
    S().RadioB_ClVrfAuto->setCheckedState(true);
  }
}

TEST_F(ServiceTest, ProgressBoxesFollowTheLineAndTheWork) {
  struct Case {
    uint8_t model;
    bool automatic, calibration;
    std::vector<const char*> shown;
  };
  const Case cases[] = {
      {kQVMA2, true, true, {"GroupB_ClMdQvmAx"}},
      {kQVMA2, true, false, {"GroupB_VrfMdQvmAx"}},
      {kQVMB2, true, true, {"GroupB_ClMdQvmBx"}},
      {kQVMB2, true, false, {"GroupB_VrfMdQvmBx"}},
      {kQVMH1, true, true, {"GrpBx_ClQvmH", "GrpBx_ClVlQvmH", "GrpBxQVMHAdc"}},
      {kQVMH2, true, false, {"GrpBx_VfQvmH", "GrpBx_ClVlQvmH", "GrpBxQVMHAdc"}},
      {kQVMH2, false, true, {}},
      {kQVMB12, false, false, {}},
  };
  // The boxes of every model line are checked for each case, so a box left over from the previous
  // model fails the test as surely as a missing one.
  const std::vector<plat::GroupBox*> boxes{S().GroupB_ClMdQvmAx, S().GroupB_VrfMdQvmAx, S().GroupB_ClMdQvmBx, S().GroupB_VrfMdQvmBx,
                                           S().GrpBx_ClQvmH,     S().GrpBx_VfQvmH,       S().GrpBx_ClVlQvmH,   S().GrpBxQVMHAdc};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.model) + (c.automatic ? " auto" : " by hand") + (c.calibration ? " calibration" : " verification"));
    useModel(c.model);
    unlock(c.automatic, c.calibration);
    for (plat::GroupBox* g : boxes) {
      // The expected state is found by object name: a box must be visible exactly when its name is
      // in the case's list. An empty list, as in the cases by hand, means that all eight are
      // hidden.
      const bool expected = std::find_if(c.shown.begin(), c.shown.end(), [g](const char* n) { return g->objectName() == QLatin1String(n); }) != c.shown.end();
      EXPECT_EQ(g->visible(), expected) << g->objectName().toStdString();
    }
  }
  // A model change ends the service mode: no box of any line stays.
  S().EditPASSWORD->setText(QString());
  // The emptied code takes effect at the tick. Afterwards verification is the chosen work and
  // calibration cannot be chosen.
  tick();
  for (plat::GroupBox* g : boxes) EXPECT_FALSE(g->visible()) << g->objectName().toStdString();
  EXPECT_TRUE(S().RadioB_Vrf->checked());
  EXPECT_FALSE(S().RadioB_Cl->enabled());
}

TEST_F(ServiceTest, StartRule) {
  struct Case {
    const char* name;
    std::function<void()> set;
    bool enabled;
  };
  // Each change starts from boxes 1 and 3 checked and idle. With ChSt[2] = 0, channel 3 is no
  // longer ready by itself, so its instrument decides: InstrSt[2] = 1 with the link gives an
  // enabled Start, the same state without the link does not.
  const Case cases[] = {
      {"checked channels idle", [] {}, true},
      {"a checked channel busy", [] { ChSt[2] = 4; }, false},
      {"a checked instrument linked and idle", [] { ChSt[2] = 0; InstrCnnctd[2] = 1; InstrSt[2] = 1; }, true},
      {"a checked instrument idle but not linked", [] { ChSt[2] = 0; InstrSt[2] = 1; }, false},
      {"box 14 checked (no channel)", [this] { S().CheckB_ClCh[13]->setCheckedState(true); }, false},
      {"nothing checked", [this] { check({}); }, false},
      {"switch link down", [] { KmtrLnk = 0; }, false},
      {"switch link down, switch not taking part", [this] { KmtrLnk = 0; S().CheckB_KMTR->setCheckedState(false); }, true},
      {"a run active", [] { VrfMdOn = 1; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The order matters. The resets remove the previous case's flags, unlock() raises KmtrLnk and
    // checks the switch's box again, and check() clears box 14. The case's own change must come
    // after these and before the tick that applies it.
    ResetServiceState();
    ResetLinkState();
    unlock(false, true);
    check({1, 3});
    idle({1, 3});
    c.set();
    tick();
    EXPECT_EQ(S().ButtonClStart->enabled(), c.enabled);
    EXPECT_EQ(S().ButtonClAbort->enabled(), ClMdOn || VrfMdOn);
    EXPECT_EQ(S().CheckB_ClCh[0]->enabled(), !(ClMdOn || VrfMdOn));
    EXPECT_EQ(S().CheckB_KMTR->enabled(), !(ClMdOn || VrfMdOn));
  }
}

// ---- Start and the next channel ----

TEST_F(ServiceTest, AutomaticCalibrationTakesTheCheckedChannelsInTurn) {
  S().Edit_QVM_IP->setText(QStringLiteral("10.1.2.3"));
  unlock(true, true);
  check({1, 3});
  idle({1, 2, 3});
  // An old line and a step clock of 77 are planted so that the six report lines and the zero below
  // prove that Start clears both.
  S().Memo_ClRprt->addLine(QStringLiteral("an old report"));
  ClVrfStpTmr = 77;
  tick();
  // The header carries the time of the click, which may fall on either side of a change of second;
  // the text taken before or the one taken after is accepted.
  const QString before = ResultDateTimeText(QDateTime::currentDateTime());
  S().ButtonClStart->click();
  const QString after = ResultDateTimeText(QDateTime::currentDateTime());

  EXPECT_EQ(ClVrfCh, 1);
  EXPECT_EQ(ClMdOn, 1);
  EXPECT_EQ(VrfMdOn, 0);
  EXPECT_EQ(ClRun, 1);
  // The start sets the mode value but queues no request for it, so ClMd is 80 while ClMdSndCnt
  // stays 0.
  EXPECT_EQ(ClMd, 80);
  EXPECT_EQ(ClVrfStpTmr, 0);
  EXPECT_EQ(ClMdSndCnt, 0);  // the start itself asks the analyzer for nothing
  EXPECT_EQ(ClChSlct, (PerChannel<uint8_t>{1}));
  const QStringList lines = S().Memo_ClRprt->lines().toStringList();
  ASSERT_EQ(lines.size(), 6);
  EXPECT_EQ(lines[0], QStringLiteral("АНАЛИЗАТОР QVMB12 IP10.1.2.3"));
  EXPECT_EQ(lines[1], QStringLiteral("КАЛИБРОВКА"));
  EXPECT_EQ(lines[2], QStringLiteral("Калибровка   датчиков до 0.03%."));
  EXPECT_EQ(lines[3], QStringLiteral("Калибровка задатчиков до 0.05%."));
  EXPECT_TRUE(lines[4] == before || lines[4] == after) << lines[4].toStdString();
  EXPECT_EQ(lines[5], QStringLiteral("### КАНАЛ №1 #############################"));
  EXPECT_EQ(lines[5].count(QLatin1Char('#')), 3 + 29);

  // Channel 1 done: 2 is not checked, 3 is taken; after 3 the run is past its last channel.
  EXPECT_TRUE(ClVrfNxtCh());
  // Channel 2 is idle but its box is not checked: the box decides which channels take part,
  // readiness only whether a chosen one may start.
  EXPECT_EQ(ClVrfCh, 3);
  EXPECT_TRUE(ClVrfNxtCh());
  // The result is true here too, because it reports a refusal and not the end of the list. The end
  // shows in ClVrfCh: 12 channels + 1 = 13.
  EXPECT_EQ(ClVrfCh, 13);
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(ServiceTest, AChannelNotReadyStopsTheRunBeforeItsMessage) {
  for (bool calibration : {true, false}) {
    SCOPED_TRACE(calibration ? "calibration" : "verification");
    ResetServiceState();
    dialogs.messages.clear();
    unlock(true, calibration);
    check({1, 3});
    idle({1});
    ChSt[2] = 4;
    InstrSt[2] = 1;  // an instrument's state counts only with its link
    ButtonClStartClick();  // the Start rule would not allow it; the handler takes channel 1 all the same
    ASSERT_EQ(ClVrfCh, 1);
    ASSERT_TRUE(dialogs.messages.empty());
    S().Memo_ClRprt->addLine(QStringLiteral("a line of channel 1"));
    // Requests are left pending on purpose: the supply's must survive the refusal, while the mode
    // request, which sets ClMdSndCnt to 50, must be gone afterwards.
    PsOnReq = 1;
    requestDeviceMode(1);
    std::vector<int> seen;
    // The values are taken while the message is open, because timers can still run behind it. A
    // run flag cleared only after the message would let a tick go on with the run.
    dialogs.atMessage = [&] { seen = {ClVrfCh, ClMdOn, VrfMdOn, ClRun, VrfRun}; };
    EXPECT_FALSE(ClVrfNxtCh());
    // The callback refers to this pass's `seen`, so it is removed before that vector goes out of
    // scope.
    dialogs.atMessage = nullptr;
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, calibration ? QStringLiteral("  Канал или Прибор №3 не готов для выполнения калибровки!") : QStringLiteral("  Канал или Прибор №3 не готов для выполнения поверки!"));
    EXPECT_EQ(seen, (std::vector<int>{0, 0, 0, 0, 0}));
    // Only the run stops: the references, the report and the device's state stay.
    EXPECT_EQ(PsOnReq, 1);
    // Unlike Abort, a refused channel asks for no supply-off and sends no Stop to channel 1.
    EXPECT_EQ(PsOffReq, 0);
    EXPECT_EQ(S().Memo_ClRprt->lines().last(), QStringLiteral("a line of channel 1"));
    EXPECT_EQ(ChSt[2], 4);
    EXPECT_EQ(StpSndCnt[0], 0);
    EXPECT_EQ(ClMdSndCnt, 0);
  }
}

TEST_F(ServiceTest, NoCheckedChannelOfTheModelKeepsTheModeUntilAbort) {
  useModel(kQVMB2);
  for (bool calibration : {true, false}) {
    SCOPED_TRACE(calibration ? "calibration" : "verification");
    ResetServiceState();
    dialogs.messages.clear();
    unlock(true, calibration);
    // Box 5 is idle, so the Start rule accepts it, but this model has two channels. The search
    // passes 1 and 2 unchecked and ends at 3, one past the last.
    check({5});
    idle({5});
    tick();
    ASSERT_TRUE(S().ButtonClStart->enabled());
    S().ButtonClStart->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, calibration ? QStringLiteral("  Каналы или Приборы для калибровки не выбраны!") : QStringLiteral("  Каналы или Приборы для поверки не выбраны!"));
    EXPECT_EQ(ClVrfCh, 3);
    // The mode flag is set without its run flag: no step machine works, but Abort becomes
    // available and is what clears the mode.
    EXPECT_EQ(calibration ? ClMdOn : VrfMdOn, 1);
    EXPECT_EQ(ClRun + VrfRun, 0);
    tick();
    EXPECT_TRUE(S().ButtonClAbort->enabled());
    S().ButtonClAbort->click();
    EXPECT_EQ(ClMdOn + VrfMdOn, 0);
    EXPECT_EQ(ClVrfCh, 0);
  }
}

TEST_F(ServiceTest, AModelWithoutChannelsGivesItsMessage) {
  unlock(true, true);
  check({1});
  idle({1});
  DvcChCnt = 0;
  // The handler is called directly, so the button's own rule plays no part. Unlike a search that
  // finds no checked channel, this refusal leaves no mode flag set.
  ButtonClStartClick();
  EXPECT_EQ(dialogs.texts(), (std::vector<QString>{QStringLiteral("  Количество каналов в Приборе не распознано!")}));
  EXPECT_EQ(ClVrfCh, 0);
  EXPECT_EQ(ClMdOn + VrfMdOn + ClRun + VrfRun, 0);
}

TEST_F(ServiceTest, AStartByHandChoosesTheChannelAndRunsNoStepMachine) {
  // An automatic run stopped earlier leaves nothing a start by hand could pick up.
  unlock(true, true);
  check({2});
  idle({2});
  tick();
  S().ButtonClStart->click();
  ASSERT_EQ(ClRun, 1);
  // Abort is enabled by the tick, not by the start itself, so its click needs one first.
  tick();
  S().ButtonClAbort->click();
  EXPECT_EQ(ClRun, 0);

  S().RadioB_ClVrfHnd->setCheckedState(true);
  S().Memo_ClRprt->addLine(QStringLiteral("report of the automatic run"));
  tick();
  S().ButtonClStart->click();
  EXPECT_EQ(ClVrfCh, 2);
  EXPECT_EQ(ClMdOn, 1);
  EXPECT_EQ(ClRun, 0);
  EXPECT_EQ(VrfRun, 0);
  // A start by hand clears the old report and writes no header, and it marks no channel in
  // ClChSlct.
  EXPECT_EQ(S().Memo_ClRprt->lineCount(), 0);
  EXPECT_EQ(ClChSlct, PerChannel<uint8_t>{});
  // 200 ticks are well beyond the 120 at which an automatic step ends its run with a message.
  ticks(200);  // no step machine, no step limit
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(ClMdOn, 1);
}

// ---- Stops ----

// The switch panel's all-zero command: its "nothing" radios where the panel
// has them, otherwise the command bytes themselves.
bool switchAtRest(const TMF& f) {
  // Remembers whether the form has at least one of these radios. Missing ones are skipped, and the
  // first one found unchecked settles the answer; the command bytes count only when none exists.
  bool radios = false;
  for (const char* name : {"RdBClbtrPChNo", "RdBClbtrSnsNo", "RdBClbtrPSNo", "RdBClbtrIRng005"}) {
    auto* r = f.findChild<plat::RadioButton*>(QString::fromLatin1(name));
    if (!r) continue;
    radios = true;
    if (!r->checked()) return false;
  }
  return radios || ClbtrCmd == std::array<uint8_t, 4>{};
}

TEST_F(ServiceTest, AbortAndAStopOfAnyChannelLeaveNoReferenceOnAndNoAutomaticFlag) {
  struct StopCase {
    const char* name;
    std::function<void()> stop;
  };
  // BStpClck takes an index from zero: 2 is channel 3, the one under work, and 6 is channel 7.
  // Both stops must have the same effect on the run.
  const StopCase cases[] = {
      {"Abort", [this] { S().ButtonClAbort->click(); }},
      {"Stop of the channel under work", [] { BStpClck(2); }},
      {"Stop of another channel", [] { BStpClck(6); }},
  };
  for (bool calibration : {true, false})
    for (const StopCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (calibration ? ", calibration" : ", verification"));
      ResetServiceState();
      ResetLinkState();
      unlock(true, calibration);
      check({3});
      idle({3, 7});
      tick();
      S().ButtonClStart->click();
      ASSERT_EQ(ClVrfCh, 3);
      // Everything the stop has to clear is first given a value other than rest: the coefficient
      // flags, the switch command, a mode request and a value to resend. Without this the zeros
      // below would prove nothing.
      ClCoefWrOn = ClCoefSvOn = ClCoefRdOk = 1;
      ClbtrCmd = {1, 2, 3, 4};
      requestDeviceMode(91);
      resendModeValue(5);
      ChSt[2] = 80;  // in calibration: the stop request stays pending
      tick();
      c.stop();
      EXPECT_EQ(ClMdOn + VrfMdOn + ClRun + VrfRun, 0);
      EXPECT_EQ(ClVrfCh, 0);
      EXPECT_EQ(ClChSlct, PerChannel<uint8_t>{});
      EXPECT_EQ(VrfChSlct, PerChannel<uint8_t>{});
      EXPECT_EQ(ClCoefWrOn + ClCoefSvOn + ClCoefRdOk, 0);
      // Entry 4 is the request for the multimeter's 1000 V range.
      EXPECT_EQ(DmmRngReq[4], 1);
      EXPECT_EQ(DmmUnit, QStringLiteral(" V"));
      EXPECT_EQ(PsOffReq, 1);
      EXPECT_TRUE(switchAtRest(*form));
      // Index 2 in all three cases: even when the Stop names channel 7, channel 3 gets its 50 stop
      // requests.
      EXPECT_EQ(StpSndCnt[2], 50);  // the device under work is stopped
      EXPECT_EQ(ClMdSndCnt + ClVlReSnd, 0);  // and asked for no mode any more
      EXPECT_EQ(S().GrpBx_ClQvmH->caption(), QStringLiteral(" Ход калибровки Прибора "));
      tick();
      EXPECT_FALSE(S().ButtonClAbort->enabled());
    }
}

TEST_F(ServiceTest, AStopOfAnotherChannelLeavesAServiceModeAtRestAlone) {
  unlock(true, true);
  // Automatic calibration is chosen but never started. The request is cleared first, so that only
  // the Stop of channel 5 below could raise it again.
  PsOffReq = 0;
  BStpClck(4);
  EXPECT_EQ(PsOffReq, 0);
  EXPECT_EQ(DmmRngReq[4], 0);
}

// ---- Report ----

TEST_F(ServiceTest, ReportHeaderOfEachModel) {
  const QDateTime at(QDate(2024, 3, 5), QTime(7, 8, 9));
  const QString when = ResultDateTimeText(at);
  S().Edit_QVM_IP->setText(QStringLiteral("192.168.0.100"));
  struct Case {
    uint8_t model;
    bool calibration;
    QStringList lines;
  };
  // Analyzers give name, address, procedure, time and channel, with two accuracy lines more in
  // calibration. The QVMH models put name and procedure in one line and close with the serial
  // number instead of the channel.
  const Case cases[] = {
      {kQVMA1, false, {QStringLiteral("АНАЛИЗАТОР QVMA1 IP192.168.0.100"), QStringLiteral("ПОВЕРКА"), when, QStringLiteral("### КАНАЛ №2 #############################")}},
      {kQVMA2, true, {QStringLiteral("АНАЛИЗАТОР QVMA2 IP192.168.0.100"), QStringLiteral("КАЛИБРОВКА"), QStringLiteral("Калибровка   датчиков до 0.03%."), QStringLiteral("Калибровка задатчиков до 0.05%."), when, QStringLiteral("### КАНАЛ №2 #############################")}},
      {kQVMA8, false, {QStringLiteral("АНАЛИЗАТОР QVMA8 IP192.168.0.100"), QStringLiteral("ПОВЕРКА"), when, QStringLiteral("### КАНАЛ №2 #############################")}},
      {kQVMB2, false, {QStringLiteral("АНАЛИЗАТОР QVMC4 IP192.168.0.100"), QStringLiteral("ПОВЕРКА"), when, QStringLiteral("### КАНАЛ №2 #############################")}},
      {kQVMH1, true, {QStringLiteral("QVMH1 КАЛИБРОВКА"), when, QStringLiteral("#### QVMH1 № 00000A0B0C0D0E0F ####")}},
      {kQVMH2, false, {QStringLiteral("QVMH2 ПОВЕРКА"), when, QStringLiteral("#### QVMH2 № 00000A0B0C0D0E0F ####")}},
  };
  // Entry 1 belongs to channel 2, chosen by ClVrfCh below. The number is printed as 16 upper-case
  // hex digits, leading zeros kept.
  InstrSn[1] = 0x00000A0B0C0D0E0Full;
  ClVrfCh = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    useModel(c.model);
    // No run is started: the two mode flags alone choose the procedure named in the header.
    ClMdOn = c.calibration;
    VrfMdOn = !c.calibration;
    EXPECT_EQ(reportHeaderLines(at), c.lines);
  }
  // The three blanks of the sensors' line and the analyzer line's missing separator are the system's own.
  EXPECT_TRUE(QStringLiteral("Калибровка   датчиков до ").contains(QStringLiteral("   ")));
}

TEST_F(ServiceTest, TheReportIsSavedAsCp1251AndAFailureKeepsTheMemo) {
  ASSERT_NE(form->SaveDialogClRprt, nullptr);
  const QStringList lines{QStringLiteral("### КАНАЛ №1 #############################"), QStringLiteral("20.0012 20.0000 .00600")};
  S().Memo_ClRprt->setLines(lines);
  tick();
  ASSERT_TRUE(S().Button_ClRprtSv->enabled());

  const QString path = dir.file(QStringLiteral("report.txt"));
  dialogs.fileAnswers.push_back(path);
  S().Button_ClRprtSv->click();
  EXPECT_TRUE(dialogs.messages.empty());
  // Read without QIODevice::Text, so Qt does not turn CR LF into LF and the file's real line ends
  // are compared.
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // "### КАНАЛ №1 " and 29 '#': К А Н А Л and № in cp1251.
  const QByteArray expected = QByteArray("### \xCA\xC0\xCD\xC0\xCB \xB9" "1 ") + QByteArray(29, '#') + "\r\n20.0012 20.0000 .00600\r\n";
  // Every line ends in CR LF, the last one included, and № is the single byte B9. The expected
  // literal is split after it because the digit 1 would otherwise be read as part of the hex
  // escape.
  EXPECT_EQ(f.readAll(), expected);

  // Cancelled, or no name: nothing happens.
  dialogs.fileAnswers.push_back(std::nullopt);
  S().Button_ClRprtSv->click();
  dialogs.fileAnswers.push_back(QString());
  S().Button_ClRprtSv->click();
  EXPECT_TRUE(dialogs.messages.empty());

  // A folder that does not exist: the message once, the memo as it was.
  dialogs.fileAnswers.push_back(dir.file(QStringLiteral("missing/report.txt")));
  S().Button_ClRprtSv->click();
  // No message had been shown up to here, so the one text in the list also proves that the
  // successful save and the two cancelled ones were silent.
  EXPECT_EQ(dialogs.texts(), (std::vector<QString>{QStringLiteral("  Файл отчёта сохранить не удалось!")}));
  EXPECT_EQ(S().Memo_ClRprt->lines(), lines);
}

TEST_F(ServiceTest, TheReportSaveButtonNeedsALine) {
  // The button's state is renewed by the tick, so both the empty memo and the added line need one
  // before they are checked.
  tick();
  EXPECT_FALSE(S().Button_ClRprtSv->enabled());
  S().Memo_ClRprt->addLine(QStringLiteral("x"));
  tick();
  EXPECT_TRUE(S().Button_ClRprtSv->enabled());
}

}  // namespace
}  // namespace servicetest
