// The main window closed in the middle of an automatic calibration or
// verification, against the bench of fakes through the program's own links
// (the started window, whose timers the test plays itself, as the service
// tests do): the run ends as Abort ends it, and before the ports and links
// close the supply gets ":OUTP 0", the multimeter its 1000 V range, the
// switch its rest command and the device under work its stop, the last two
// in the answers to the frames the devices send while the close waits (they
// send on their own timers, as real devices do). Abort followed at once by
// the close loses none of it, nor does a supply line held for 3 s. A close
// with nothing owed does not wait; one whose devices are silent waits no
// longer than its bound. These tests use 127.0.0.220 to 127.0.0.237.
#include <QElapsedTimer>
#include <QTimer>
#include <ostream>
#include <string>

#include "app/main_form_build.h"
#include "platform/timer.h"
#include "service/bench_fixture.h"

namespace {

using servicetest::BenchTest;

// How often the devices send while the close waits: a real switch and
// device send more often than every 2.5 s.
constexpr int kDevicePeriodMs = 200;

struct Case {
  const char* name;
  const char* switchAddress;
  const char* deviceAddress;
  bool instrument;  // a QVMH1 instrument, else a QVMB2 analyzer
  bool calibration;
  // The run comes to switch the supply on here (a high-power calibration
  // does so only after readings of the instrument's own this bench does not
  // give: there the rig is in use with the device in its mode and its relay
  // closed).
  bool supplyOn = true;
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class CloseDuringRun : public BenchTest {
 protected:
  // The program's own start-up in the test's folder; the test plays the
  // seconds itself, so the window's timers do not tick on their own.
  std::unique_ptr<TMF> makeForm() override {
    auto f = createMainForm();
    for (plat::Timer* t : {f->TimerRdr, f->CnctTmr, f->ChrtRwTmr, f->ChrtCkTmr, f->RSTmr, f->TmrSvSttngs, f->TimerClVrf,
                           f->TimerSv, f->CmTmr, f->PllTmr})
      t->setEnabled(false);
    return f;
  }

  // An automatic run on channel or instrument 1, carried on until the rig is
  // in use: the device in a mode of the run, a relay of the switch closed
  // and the supply's output on (where the case says so).
  void runUnderWay(const Case& c) {
    makeBench(c.switchAddress);
    if (c.instrument) {
      fakes::ServiceInstrument& dev = makeInstrument(1, c.deviceAddress, kQVMH1, 0x0102030405060708ull);
      dev.sendBlock = true;  // its own coefficients, echoed once applied
      dev.stepRange = 3 << 6;
      instrument = &dev;
    } else {
      fakes::ServiceAnalyzer& qvm = makeAnalyzer(c.deviceAddress, kQVMB2);
      // The object is on in the modes that drive the channel.
      qvm.beforeFrame = [](fakes::ServiceAnalyzer& a) { a.objOn[0] = a.state[0] >= 81 && a.state[0] <= 118; };
    }
    seconds(2);
    ASSERT_EQ(KmtrLnk, 1);
    ASSERT_EQ(c.instrument ? InstrCnnctd[0] : AnlzLnk, 1);
    chooseAutomatic(c.calibration, {1});
    ASSERT_TRUE(S().ButtonClStart->enabled());
    S().ButtonClStart->click();
    ASSERT_EQ(c.calibration ? ClRun : VrfRun, 1);
    for (int k = 0; k < 120 && !rigInUse(c.supplyOn); ++k) second();
    ASSERT_TRUE(rigInUse(c.supplyOn)) << "the run never came to use the rig";
    ASSERT_EQ(ClMdOn + VrfMdOn, 1);
    ASSERT_TRUE(dialogs.messages.empty());
  }

  bool deviceIdle() const { return instrument ? instrument->state == 1 : analyzer->state[0] == 1; }
  bool rigInUse(bool supplyOn) const {
    return (!supplyOn || bench->supply().outputOn()) && bench->switchPeer().status().relays != 0 && !deviceIdle();
  }
  // The device fake acts on the answers it has read so far.
  void deviceTakesAnswers() {
    if (instrument)
      instrument->takeAnswers();
    else
      analyzer->takeAnswers();
  }

  // What each reference was sent so far.
  struct Sent {
    qsizetype dmm = 0, ps = 0;
  };
  Sent sentSoFar() { return {bench->multimeter().commands().size(), bench->supply().commands().size()}; }

  // The window closed, the devices sending (or silent) on their own
  // meanwhile; how long the close took.
  qint64 closeWindow(bool devicesSend) {
    if (devicesSend) {
      bench->switchPeer().startSending(kDevicePeriodMs);
      if (instrument)
        instrument->startSending(kDevicePeriodMs);
      else
        analyzer->startSending(kDevicePeriodMs);
    }
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(form->close());
    const qint64 took = clock.elapsed();
    bench->switchPeer().stopSending();
    if (instrument)
      instrument->stopSending();
    else
      analyzer->stopSending();
    return took;
  }

  // The rig as the close leaves it: the run over with nothing marked, the
  // switch at rest, the device stopped, the ports and links closed.
  void expectAtRest() {
    EXPECT_EQ(ClMdOn + VrfMdOn, 0);
    EXPECT_EQ(ClChSlct, PerChannel<uint8_t>{});
    EXPECT_EQ(VrfChSlct, PerChannel<uint8_t>{});
    // The switch and the device take what was sent to them as they read it.
    EXPECT_TRUE(fakes::waitUntil([&] {
      const fakes::SwitchStatus sw = bench->switchPeer().status();
      return sw.relays == 0 && sw.md == 0 && sw.shunt == 0;
    })) << "the switch got no rest command";
    EXPECT_TRUE(fakes::waitUntil([&] {
      deviceTakesAnswers();
      return deviceIdle();
    })) << "the device under work got no stop";
    EXPECT_EQ(DmmPortState(), RefPortState::Closed);
    EXPECT_EQ(PsPortState(), RefPortState::Closed);
    EXPECT_TRUE(fakes::waitUntil([&] {
      return !bench->switchPeer().hasClient() && !(instrument ? instrument->hasClient() : analyzer->hasClient());
    })) << "a link left open";
  }
  // The references told their rest commands since `at`, and nothing else:
  // the multimeter its 1000 V range, the supply ":OUTP 0".
  void expectReferencesAtRest(const Sent& at) {
    ASSERT_TRUE(bench->multimeter().waitCommands(static_cast<int>(at.dmm) + 1));
    EXPECT_FALSE(bench->multimeter().waitCommands(static_cast<int>(at.dmm) + 2, 300));
    EXPECT_EQ(bench->multimeter().commands().mid(at.dmm), QList<QByteArray>{":MEASure:VOLTage:DC 4"});
    ASSERT_TRUE(bench->supply().waitCommands(static_cast<int>(at.ps) + 1));
    EXPECT_FALSE(bench->supply().waitCommands(static_cast<int>(at.ps) + 2, 300));
    EXPECT_EQ(bench->supply().commands().mid(at.ps), QList<QByteArray>{":OUTP 0"});
    EXPECT_FALSE(bench->supply().outputOn());
  }

  fakes::ServiceInstrument* instrument = nullptr;
};

class CloseMidRun : public CloseDuringRun, public ::testing::WithParamInterface<Case> {};

TEST_P(CloseMidRun, EndsItAndTheRigRestsBeforeThePortsAndLinksClose) {
  runUnderWay(GetParam());
  ASSERT_FALSE(HasFatalFailure());
  const Sent at = sentSoFar();
  const qint64 took = closeWindow(/*devicesSend=*/true);
  EXPECT_LT(took, kRestAtCloseMs) << "the close waited out its bound: something owed never went";
  expectAtRest();
  expectReferencesAtRest(at);
  EXPECT_TRUE(dialogs.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    EachRun, CloseMidRun,
    ::testing::Values(Case{"midVoltageCalibration", "127.0.0.220", "127.0.0.221", false, true},
                      Case{"midVoltageVerification", "127.0.0.222", "127.0.0.223", false, false},
                      Case{"highPowerCalibration", "127.0.0.224", "127.0.0.225", true, true, /*supplyOn=*/false},
                      Case{"highPowerVerification", "127.0.0.226", "127.0.0.227", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Abort, and the window closed before any device has sent its next frame:
// the run is no longer active, but the stop, the switch's rest and the
// references' rest commands are still owed.
class AbortThenClose : public CloseDuringRun, public ::testing::WithParamInterface<Case> {};

TEST_P(AbortThenClose, LosesNoneOfTheRestCommands) {
  runUnderWay(GetParam());
  ASSERT_FALSE(HasFatalFailure());
  const Sent at = sentSoFar();
  S().ButtonClAbort->click();
  ASSERT_EQ(ClMdOn + VrfMdOn, 0);
  const qint64 took = closeWindow(/*devicesSend=*/true);
  EXPECT_LT(took, kRestAtCloseMs) << "the close waited out its bound: something owed never went";
  expectAtRest();
  expectReferencesAtRest(at);
}

INSTANTIATE_TEST_SUITE_P(EachLine, AbortThenClose,
                         ::testing::Values(Case{"midVoltage", "127.0.0.228", "127.0.0.229", false, true},
                                           Case{"highPower", "127.0.0.230", "127.0.0.231", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The supply stops taking bytes (its line full and held) with a command on
// its way when the window closes, and takes them again 3 s later: the close
// waits for it, and ":OUTP 0" goes after that command, once, the supply's
// last.
TEST_F(CloseDuringRun, AHeldSupplyLineStillGetsItsOutputOffWithinTheBound) {
  runUnderWay(Case{"midVoltage", "127.0.0.232", "127.0.0.233", false, true});
  ASSERT_FALSE(HasFatalFailure());
  const Sent at = sentSoFar();
  bench->supply().holdLine(true);
  // Voltage commands, one a tick, until one stays on its way.
  bool held = false;
  for (int k = 0; k < 20000 && !held; ++k) {
    PsVReq[static_cast<std::size_t>(k % 18)] = 1;
    RSTmrTimer();
    held = !fakes::waitUntil([] { return ReferenceCommandsWritten(); }, 2 * fakes::kServedMs);
  }
  ASSERT_TRUE(held);
  QTimer::singleShot(3000, [this] { bench->supply().holdLine(false); });
  const qint64 took = closeWindow(/*devicesSend=*/true);
  EXPECT_LT(took, kRestAtCloseMs) << "the close waited out its bound";
  expectAtRest();
  auto lastIs = [](const auto& dev, const QByteArray& command) {
    const QList<QByteArray> c = dev.commands();
    return !c.isEmpty() && c.back() == command;
  };
  EXPECT_TRUE(fakes::waitUntil([&] { return lastIs(bench->supply(), ":OUTP 0"); })) << "the held supply never got its output-off";
  EXPECT_EQ(bench->supply().commands().mid(at.ps).count(":OUTP 0"), 1);
  EXPECT_FALSE(bench->supply().outputOn());
  EXPECT_FALSE(bench->supply().waitCommands(static_cast<int>(bench->supply().commands().size()) + 1, 300));
  EXPECT_TRUE(fakes::waitUntil([&] { return lastIs(bench->multimeter(), ":MEASure:VOLTage:DC 4"); }));
}

// A run stopped and its rest delivered seconds before: the close owes
// nothing and does not wait, though no device sends.
TEST_F(CloseDuringRun, WithNothingOwedDoesNotWait) {
  runUnderWay(Case{"midVoltage", "127.0.0.234", "127.0.0.235", false, false});
  ASSERT_FALSE(HasFatalFailure());
  S().ButtonClAbort->click();
  seconds(3);
  ASSERT_TRUE(deviceIdle());
  ASSERT_EQ(bench->switchPeer().status().relays, 0u);
  ASSERT_FALSE(bench->supply().outputOn());
  const Sent at = sentSoFar();
  const qint64 took = closeWindow(/*devicesSend=*/false);
  EXPECT_LT(took, kRestAtCloseMs) << "waited for nothing";
  EXPECT_EQ(DmmPortState(), RefPortState::Closed);
  EXPECT_EQ(PsPortState(), RefPortState::Closed);
  EXPECT_FALSE(bench->supply().waitCommands(static_cast<int>(at.ps) + 1, 300));
  EXPECT_EQ(bench->multimeter().commands().size(), at.dmm);
}

// The switch and the device fall silent: what they are owed cannot go, and
// the close ends at its bound; the references still get theirs.
TEST_F(CloseDuringRun, WithSilentDevicesWaitsOnlyToItsBound) {
  runUnderWay(Case{"midVoltage", "127.0.0.236", "127.0.0.237", false, false});
  ASSERT_FALSE(HasFatalFailure());
  const Sent at = sentSoFar();
  const int answers = bench->switchPeer().answerCount();
  const qint64 took = closeWindow(/*devicesSend=*/false);
  EXPECT_GE(took, kRestAtCloseMs);
  EXPECT_LT(took, kRestAtCloseMs + 10000) << "the close is not bounded";
  EXPECT_EQ(bench->switchPeer().answerCount(), answers);
  expectReferencesAtRest(at);
  EXPECT_EQ(DmmPortState(), RefPortState::Closed);
  EXPECT_EQ(PsPortState(), RefPortState::Closed);
}

}  // namespace
