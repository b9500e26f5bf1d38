// A run whose devices go away in its middle, against the bench of fakes: a
// reference instrument whose line hangs up says "Error!" at the next tick and
// the run ends by the step-time limit with every reference at rest; a device
// link given up (its automatic box unticked by the user or by the watchdog)
// ends the run at the next tick the same way, while a link that is only down
// and being tried again (by its box, or by a "Connect" by hand) holds it.
// These tests use 127.0.0.238 to 127.0.0.249, port 5003.
#include <QStringList>
#include <functional>
#include <ostream>
#include <string>

#include "bench_fixture.h"
#include "lang/msg_table.h"

namespace servicetest {
namespace {

const QString kStepLimitText = QStringLiteral("  Превышено максимальное время шага автокалибровки. Калибровка прервана!");

class LostDevices : public BenchTest {
 protected:
  // An automatic calibration of channel 1 of a QVMB2, or of instrument 1 of
  // a QVMH1, started and a few seconds under way.
  void startRun(const char* switchAddress, const char* deviceAddress, bool instrument) {
    makeBench(switchAddress);
    if (instrument)
      makeInstrument(1, deviceAddress, kQVMH1, 0x1122334455667788ull);
    else
      makeAnalyzer(deviceAddress, kQVMB2);
    seconds(2);
    ASSERT_EQ(KmtrLnk, 1);
    ASSERT_EQ(instrument ? InstrCnnctd[0] : AnlzLnk, 1);
    chooseAutomatic(/*calibration=*/true, {1});
    ASSERT_TRUE(S().ButtonClStart->enabled());
    S().ButtonClStart->click();
    ASSERT_EQ(ClRun, 1);
    seconds(4);
    ASSERT_EQ(ClMdOn, 1);
    ASSERT_TRUE(dialogs.messages.empty());
  }

  // Seconds until the run has ended, at most n; 0 when it goes on.
  int secondsToEnd(int n) {
    for (int k = 1; k <= n; ++k) {
      second();
      if (!ClMdOn && !VrfMdOn) return k;
    }
    return 0;
  }

  // The commands each reference got so far, and where the stop's begin.
  struct Sent {
    qsizetype dmm = 0, ps = 0;
  };
  Sent sentSoFar() { return {bench->multimeter().commands().size(), bench->supply().commands().size()}; }

  // The references as a stop leaves them, a few seconds after it: the
  // switch reporting nothing connected and the smallest shunt, the supply
  // told ":OUTP 0" and the multimeter its 1000 V range after the stop. A
  // reference whose line is gone keeps its request for its next opening.
  void expectAtRest(const Sent& atStop, bool dmmGone, bool psGone) {
    seconds(3);
    const fakes::SwitchStatus sw = bench->switchPeer().status();
    EXPECT_EQ(sw.relays, 0u);
    EXPECT_EQ(sw.md, 0);
    EXPECT_EQ(sw.shunt, 0);
    if (psGone) {
      EXPECT_EQ(PsOffReq, 1);
    } else {
      EXPECT_EQ(bench->supply().commands().mid(atStop.ps).join(' '), QByteArray(":OUTP 0"));
      EXPECT_FALSE(bench->supply().outputOn());
    }
    if (dmmGone) {
      EXPECT_EQ(DmmRngReq[4], 1);
    } else {
      QList<QByteArray> ranges = bench->multimeter().commands().mid(atStop.dmm);
      ranges.removeIf([](const QByteArray& c) { return c.endsWith('?'); });
      EXPECT_EQ(ranges.join(' '), QByteArray(":MEASure:VOLTage:DC 4"));
    }
  }
};

// The analyzer's link is lost with its automatic box unticked, and the user
// clicks "Connect" before the next tick: while that connection is under way
// nothing is given up and the run holds; once the analyzer answers again the
// run goes on, with no message.
TEST_F(LostDevices, AConnectByHandUnderWayHoldsTheRun) {
  startRun("127.0.0.238", "127.0.0.239", /*instrument=*/false);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_FALSE(S().CheckBoxQVMAutoConnect->checked());
  devicesSilent = true;
  for (int k = 1; k <= kLinkLostTicks; ++k) {
    CnctTmrTimer();
    if (k % 10 == 0) bench->switchExchange();  // the switch goes on sending
  }
  ASSERT_EQ(AnlzLnk, 0);
  const int connections = analyzer->peer().connectionCount();
  S().BQVMConnect->click();
  ASSERT_TRUE(S().BQVMDisconnect->enabled());
  ASSERT_TRUE(fakes::waitUntil([&] { return analyzer->peer().connectionCount() > connections; }));
  seconds(2);
  EXPECT_EQ(ClMdOn, 1) << "the run ended while the user reconnected";
  EXPECT_TRUE(dialogs.messages.empty());
  devicesSilent = false;
  seconds(2);
  EXPECT_EQ(AnlzLnk, 1);
  EXPECT_EQ(ClMdOn, 1);
  EXPECT_TRUE(dialogs.messages.empty());
}

// A reference's line hangs up in the middle of a run.
struct HangUp {
  const char* name;
  const char* switchAddress;
  const char* analyzerAddress;
  bool supply;  // else the multimeter
  friend void PrintTo(const HangUp& c, std::ostream* os) { *os << c.name; }
};

class HungUpReference : public LostDevices, public ::testing::WithParamInterface<HangUp> {};

TEST_P(HungUpReference, SaysErrorAndTheRunEndsByTheStepLimitAtRest) {
  const HangUp& c = GetParam();
  startRun(c.switchAddress, c.analyzerAddress, /*instrument=*/false);
  ASSERT_FALSE(HasFatalFailure());
  plat::Label* status = c.supply ? S().Lbl_CmAccssM8812 : S().Lbl_CmAccssDM3068;
  ASSERT_EQ(status->caption(), QStringLiteral("Ok"));
  if (c.supply)
    bench->supply().hangUp();
  else
    bench->multimeter().hangUp();
  second();
  EXPECT_EQ(status->caption(), QStringLiteral("Error!"));
  EXPECT_EQ(c.supply ? PsPortState() : DmmPortState(), RefPortState::Failed);
  if (!c.supply) {
    EXPECT_EQ(S().LabelMesDM3068->caption(), QStringLiteral("0.0000000 V"));
  }
  // No fresh reading comes any more (or the supply never sets the next
  // level): the step waits out its time and the run ends by the limit.
  Sent atStop;
  dialogs.atMessage = [&] { atStop = sentSoFar(); };
  EXPECT_GT(secondsToEnd(400), 0);
  dialogs.atMessage = nullptr;
  EXPECT_EQ(dialogs.texts(), (std::vector<QString>{kStepLimitText}));
  EXPECT_EQ(status->caption(), QStringLiteral("Error!"));
  expectAtRest(atStop, /*dmmGone=*/!c.supply, /*psGone=*/c.supply);
}

INSTANTIATE_TEST_SUITE_P(EachReference, HungUpReference,
                         ::testing::Values(HangUp{"multimeter", "127.0.0.240", "127.0.0.241", false},
                                           HangUp{"supply", "127.0.0.242", "127.0.0.243", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The link of the device under calibration goes down; it is then given up.
struct GivenUp {
  const char* name;
  const char* switchAddress;
  const char* deviceAddress;
  bool instrument;  // else the analyzer
  bool byWatchdog;  // else its box unticked by the user
  friend void PrintTo(const GivenUp& c, std::ostream* os) { *os << c.name; }
};

class GivenUpLink : public LostDevices, public ::testing::WithParamInterface<GivenUp> {
 protected:
  // Watchdog ticks of 100 ms; the switch keeps sending meanwhile, as it
  // would in those seconds, so only the device's link goes.
  void watchdogTicks(int n, const std::function<bool()>& until = [] { return false; }) {
    for (int k = 1; k <= n && !until(); ++k) {
      CnctTmrTimer();
      if (k % 10 == 0) bench->switchExchange();
    }
  }
};

TEST_P(GivenUpLink, EndsTheRunAtTheNextTickAtRest) {
  const GivenUp& c = GetParam();
  startRun(c.switchAddress, c.deviceAddress, c.instrument);
  ASSERT_FALSE(HasFatalFailure());
  plat::CheckBox* box = c.instrument ? S().ChckBxAutoD[0] : S().CheckBoxQVMAutoConnect;
  const uint8_t& link = c.instrument ? InstrCnnctd[0] : AnlzLnk;
  box->setCheckedState(true);
  // The device falls silent: the watchdog declares its link lost and, the
  // box ticked, keeps trying; the run waits meanwhile.
  devicesSilent = true;
  watchdogTicks(kLinkLostTicks);
  ASSERT_EQ(link, 0);
  ASSERT_EQ(KmtrLnk, 1);
  seconds(5);
  EXPECT_EQ(ClMdOn, 1);
  EXPECT_TRUE(dialogs.messages.empty());
  std::vector<QString> texts;
  if (c.byWatchdog) {
    watchdogTicks(60 * (kLinkAttempts + 1), [box] { return !box->checked(); });
    ASSERT_FALSE(box->checked());
    texts.push_back(MsgTxt[286]);
  } else {
    box->setCheckedState(false);
  }
  texts.push_back(kStepLimitText);
  Sent atStop;
  dialogs.atMessage = [&] { atStop = sentSoFar(); };
  EXPECT_EQ(secondsToEnd(3), 1);
  dialogs.atMessage = nullptr;
  EXPECT_EQ(dialogs.texts(), texts);
  expectAtRest(atStop, false, false);
}

INSTANTIATE_TEST_SUITE_P(
    EachWay, GivenUpLink,
    ::testing::Values(GivenUp{"analyzerBoxUnticked", "127.0.0.244", "127.0.0.245", false, false},
                      GivenUp{"instrumentBoxUnticked", "127.0.0.246", "127.0.0.247", true, false},
                      GivenUp{"analyzerOutOfAttempts", "127.0.0.248", "127.0.0.249", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace servicetest
