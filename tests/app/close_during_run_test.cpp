// The main window closed in the middle of an automatic calibration or
// verification, against the bench of fakes through the program's own links
// (the started window, whose timers the test plays itself, as the service
// tests do): the run ends as Abort ends it, and before the ports and links
// close the supply gets ":OUTP 0", the multimeter its 1000 V range, the
// switch its rest command and the device under work its stop, the last two
// in the answers to the frames the devices send while the close waits (they
// send on their own timers, as real devices do). Abort followed at once by
// the close loses none of it, nor does a supply line held for 3 s; one held
// for good holds the end no longer than its bound. A close with nothing owed
// does not wait; one whose devices are silent waits no longer than its
// bound; one a step of which throws goes on all the same, and so does an end
// asked while a box is open. These tests use 127.0.0.220 to 127.0.0.237,
// 127.0.49.1 to 127.0.49.27, 127.0.49.50 to 127.0.49.65 and 127.0.55.1 to
// 127.0.55.4.
//
// The cases: the started window closed in the middle of calibrations and
// verifications of both model lines, and right after an Abort, against the
// service bench of fakes (tests/service/bench_fixture.h), the rig checked at
// rest before the ports and links close: a held supply line, the multimeter,
// the switch and the device each coming last, the form's timers running, the
// references set by hand without a run, a second close during the wait, each
// of SIGTERM, SIGINT and SIGHUP sent to the test's own process (twice) under
// its event loop, a signal while groups run on the PC (no question asked),
// the end with the display gone run without one pass of the event loop, the
// display lost 3 s into a close's wait (the close ends within its one bound),
// and the form's timers ticking at their own pace into a close that waits out
// its bound: nothing but the rest commands goes out and no link is opened
// again (127.0.55.1 to .4). A step of the end that throws, in the run's end,
// in a handler its wait serves or at the notices' withdrawal, by SIGTERM and
// by the window's close: the rig rests and the program ends all the same
// (127.0.49.50 to .59). The supply's line held for good by SIGTERM, a command
// on its way: the end waits out its bound, closes the port under its waiting
// write and ends; SIGTERM while a real box is open, opened from a queued call
// or inside a socket's handler: the end runs in the box's loop and ends it
// (127.0.49.60 to .65).
#include <signal.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRadioButton>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/main_form_build.h"
#include "app/window_events.h"
#include "platform/dialogs.h"
#include "platform/program_end.h"
#include "platform/timer.h"
#include "service/bench_fixture.h"
#include "support/event_loops.h"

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
    for (plat::Timer* t : timersOf(*f)) t->setEnabled(false);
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
  // What the references have taken once nothing more arrives: a command
  // written reaches its peer a moment later on a loaded machine.
  Sent settledSoFar() {
    Sent now = sentSoFar();
    QElapsedTimer total, quiet;
    total.start();
    quiet.start();
    while (quiet.elapsed() < 300 && total.elapsed() < 5000) {
      fakes::waitUntil([] { return false; }, 50);  // the peers read meanwhile
      const Sent later = sentSoFar();
      if (later.dmm != now.dmm || later.ps != now.ps) {
        now = later;
        quiet.restart();
      }
    }
    return now;
  }

  // The switch and the device send on their own every switchMs and
  // deviceMs (0: silent) while the test waits in `wait`; stopped after it.
  template <class Wait>
  void whileDevicesSend(int switchMs, int deviceMs, Wait&& wait) {
    if (switchMs > 0) bench->switchPeer().startSending(switchMs);
    if (deviceMs > 0) {
      if (instrument)
        instrument->startSending(deviceMs);
      else
        analyzer->startSending(deviceMs);
    }
    wait();
    bench->switchPeer().stopSending();
    if (instrument)
      instrument->stopSending();
    else
      analyzer->stopSending();
  }
  // The event loop runs until the program's end ends it, the devices
  // sending at those paces meanwhile: its status, or 99 when the program
  // still runs after boundMs (one that never ends).
  int runUntilTheEnd(int switchMs, int deviceMs, int boundMs = 30000) {
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    bound.start(boundMs);
    int status = -1;
    whileDevicesSend(switchMs, deviceMs, [&] { status = QCoreApplication::exec(); });
    return status;
  }
  // The window closed, the devices sending at those paces (or silent)
  // meanwhile; how long the close took.
  qint64 closeWindow(int switchMs, int deviceMs) {
    QElapsedTimer clock;
    whileDevicesSend(switchMs, deviceMs, [&] {
      clock.start();
      EXPECT_TRUE(form->close());
    });
    return clock.elapsed();
  }
  qint64 closeWindow(bool devicesSend) {
    return devicesSend ? closeWindow(kDevicePeriodMs, kDevicePeriodMs) : closeWindow(0, 0);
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
  // The multimeter is asked one command per reference tick, at the end as
  // everywhere else: its range command comes a tick after the last tick's
  // command (its query) at the soonest.
  void expectMeterCommandATickLater(const Sent& at) {
    const auto times = bench->multimeter().commandTimes();
    ASSERT_GT(times.size(), static_cast<std::size_t>(at.dmm));
    EXPECT_GE(times[static_cast<std::size_t>(at.dmm)] - lastReferenceTick, std::chrono::milliseconds(1000))
        << "the range command went out inside the tick of the query";
  }
  // Every timer of the form runs at its own pace from now on; returns once
  // a reference tick of the timer's own has gone by.
  void timersTickByThemselves() {
    for (plat::Timer* t : timersOf(*form)) t->setEnabled(true);
    const Sent before = sentSoFar();
    ASSERT_TRUE(fakes::waitUntil([&] { return sentSoFar().dmm > before.dmm; }));
  }
  // Every timer of the form.
  static std::vector<plat::Timer*> timersOf(TMF& f) {
    return {f.TimerRdr, f.CnctTmr, f.ChrtRwTmr, f.ChrtCkTmr, f.RSTmr, f.TmrSvSttngs, f.TimerClVrf, f.TimerSv, f.CmTmr, f.PllTmr};
  }

  fakes::ServiceInstrument* instrument = nullptr;
};

class CloseMidRun : public CloseDuringRun, public ::testing::WithParamInterface<Case> {};

TEST_P(CloseMidRun, EndsItAndTheRigRestsBeforeThePortsAndLinksClose) {
  runUnderWay(GetParam());
  ASSERT_FALSE(HasFatalFailure());
  const Sent at = settledSoFar();
  const qint64 took = closeWindow(/*devicesSend=*/true);
  EXPECT_LT(took, kRestAtCloseMs) << "the close waited out its bound: something owed never went";
  expectAtRest();
  expectReferencesAtRest(at);
  expectMeterCommandATickLater(at);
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
  const Sent at = settledSoFar();
  S().ButtonClAbort->click();
  ASSERT_EQ(ClMdOn + VrfMdOn, 0);
  const qint64 took = closeWindow(/*devicesSend=*/true);
  EXPECT_LT(took, kRestAtCloseMs) << "the close waited out its bound: something owed never went";
  expectAtRest();
  expectReferencesAtRest(at);
  expectMeterCommandATickLater(at);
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
  const Sent at = settledSoFar();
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

// The supply's line held for good by SIGTERM, a command on its way (its
// peer stopped reading, the line full): the port's write thread waits on
// the line, and no lock or join of the end may wait with it. The end waits
// out its bound for the output-off that cannot go, closes the port (which
// wakes that write), and the program ends; the switch and the device rest
// meanwhile.
TEST_F(CloseDuringRun, ASupplyLineHeldForGoodHoldsTheEndNoLongerThanItsBound) {
  runUnderWay(Case{"midVoltage", "127.0.49.60", "127.0.49.61", false, true});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(bench->supply().outputOn());
  form->show();
  bench->supply().holdLine(true);
  bool held = false;
  for (int k = 0; k < 20000 && !held; ++k) {
    PsVReq[static_cast<std::size_t>(k % 18)] = 1;
    RSTmrTimer();
    held = !fakes::waitUntil([] { return ReferenceCommandsWritten(); }, 2 * fakes::kServedMs);
  }
  ASSERT_TRUE(held);
  const auto ends = watchProgramEnds();
  QTimer::singleShot(0, [] { ::kill(::getpid(), SIGTERM); });
  QElapsedTimer clock;
  clock.start();
  const int status = runUntilTheEnd(kDevicePeriodMs, kDevicePeriodMs, kRestAtCloseMs + 5000 + 5000 + fakes::kStalledMs);
  EXPECT_EQ(status, 0) << "the program did not end";
  EXPECT_GE(clock.elapsed(), kRestAtCloseMs) << "the end took the held output-off as gone out";
  expectAtRest();
  bench->supply().holdLine(false);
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
  const Sent at = settledSoFar();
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
  const Sent at = settledSoFar();
  const int answers = bench->switchPeer().answerCount();
  const qint64 took = closeWindow(/*devicesSend=*/false);
  EXPECT_GE(took, kRestAtCloseMs);
  EXPECT_LT(took, kRestAtCloseMs + 10000) << "the close is not bounded";
  EXPECT_EQ(bench->switchPeer().answerCount(), answers);
  expectReferencesAtRest(at);
  expectMeterCommandATickLater(at);
  EXPECT_EQ(DmmPortState(), RefPortState::Closed);
  EXPECT_EQ(PsPortState(), RefPortState::Closed);
}

// The close waits for three things: the references' rest commands, the
// switch's rest (in its answer to the switch's next frame) and the stop of
// the device under work (in the answer to its next frame). Here each comes
// last in turn, well after the other two, so a wait that forgets it, or
// counts it done before it went out, closes the link or port first and that
// part of the rig never rests: the multimeter last (its range command a tick
// after its query, both devices sending often), the switch last, the device
// last. (The supply last, its line held: AHeldSupplyLineStillGets... above.)
struct Paces {
  const char* name;
  const char* switchAddress;
  const char* deviceAddress;
  int switchMs, deviceMs;
  friend void PrintTo(const Paces& p, std::ostream* os) { *os << p.name; }
};

class CloseAtPaces : public CloseDuringRun, public ::testing::WithParamInterface<Paces> {};

TEST_P(CloseAtPaces, WaitsForWhatComesLast) {
  const Paces& p = GetParam();
  runUnderWay(Case{p.name, p.switchAddress, p.deviceAddress, false, true});
  ASSERT_FALSE(HasFatalFailure());
  const Sent at = settledSoFar();
  const qint64 took = closeWindow(p.switchMs, p.deviceMs);
  // The later device's first frame ended the wait (its timer is a coarse
  // one, which may fire up to 5 % early).
  EXPECT_GE(took, std::max(p.switchMs, p.deviceMs) * 9 / 10) << "the close ended before the later device's frame";
  EXPECT_LT(took, kRestAtCloseMs) << "the close waited out its bound";
  expectAtRest();
  expectReferencesAtRest(at);
  expectMeterCommandATickLater(at);
}

INSTANTIATE_TEST_SUITE_P(
    EachLast, CloseAtPaces,
    ::testing::Values(Paces{"multimeterLast", "127.0.49.1", "127.0.49.2", 50, 50},
                      Paces{"switchLast", "127.0.49.3", "127.0.49.4", 2000, 50},
                      Paces{"deviceLast", "127.0.49.5", "127.0.49.6", 50, 2000}),
    [](const auto& info) { return std::string(info.param.name); });

// The program running by itself, every timer of the form ticking (the
// references asked once a second, the watchdog watching the links, the run
// stepping): the close stops them all, so during its wait no reference gets
// anything but its rest command, and after it no port or link opens again.
TEST_F(CloseDuringRun, StopsTheFormsRunningTimersSoNothingOpensAgain) {
  runUnderWay(Case{"midVoltage", "127.0.49.7", "127.0.49.8", false, true});
  ASSERT_FALSE(HasFatalFailure());
  const int switchLinks = bench->switchPeer().connectionCount();
  const int deviceLinks = analyzer->peer().connectionCount();
  Sent closed;
  whileDevicesSend(kDevicePeriodMs, kDevicePeriodMs, [&] {
    ASSERT_NO_FATAL_FAILURE(timersTickByThemselves());
    ASSERT_EQ(ClMdOn, 1);
    EXPECT_TRUE(form->close());
    for (plat::Timer* t : timersOf(*form)) EXPECT_FALSE(t->enabled()) << t->objectName().toStdString();
    expectAtRest();
    // The rest commands last.
    EXPECT_TRUE(fakes::waitUntil([&] { return bench->supply().commands().endsWith(":OUTP 0"); }));
    EXPECT_TRUE(fakes::waitUntil([&] { return bench->multimeter().commands().endsWith(":MEASure:VOLTage:DC 4"); }));
    closed = sentSoFar();
    // Long enough for every timer to have ticked more than once.
    fakes::waitUntil([] { return false; }, 2500);
  });
  EXPECT_FALSE(bench->supply().outputOn());
  EXPECT_EQ(sentSoFar().dmm, closed.dmm);
  EXPECT_EQ(sentSoFar().ps, closed.ps);
  EXPECT_EQ(DmmPortState(), RefPortState::Closed);
  EXPECT_EQ(PsPortState(), RefPortState::Closed);
  EXPECT_EQ(bench->switchPeer().connectionCount(), switchLinks);
  EXPECT_EQ(analyzer->peer().connectionCount(), deviceLinks);
  EXPECT_FALSE(bench->switchPeer().hasClient());
  EXPECT_FALSE(analyzer->hasClient());
}

// The program running by itself, every timer of the form ticking at its own
// pace (the reference tick asking the multimeter once a second, the
// watchdog watching the links), when the window closes; the device under
// work falls silent then, so its stop never goes and the close waits out
// its bound: five reference ticks, twice the link's silence limit. The
// timers stop before the wait: in it the references get their rest commands
// and nothing else, and no link is opened again (a watchdog still ticking
// would count the silent device lost, link it anew and end the wait early).
TEST_F(CloseDuringRun, TheTimersStopBeforeItsWaitSoNothingButTheRestGoesOutInIt) {
  runUnderWay(Case{"midVoltage", "127.0.55.1", "127.0.55.2", false, true});
  ASSERT_FALSE(HasFatalFailure());
  const int switchLinks = bench->switchPeer().connectionCount();
  const int deviceLinks = analyzer->peer().connectionCount();
  Sent at;
  qint64 took = 0;
  whileDevicesSend(kDevicePeriodMs, kDevicePeriodMs, [&] {
    ASSERT_NO_FATAL_FAILURE(timersTickByThemselves());
    at = settledSoFar();  // what that tick sent has arrived
    ASSERT_EQ(ClMdOn, 1);
    analyzer->stopSending();
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(form->close());
    took = clock.elapsed();
  });
  EXPECT_GE(took, kRestAtCloseMs) << "the wait ended early: the silent device's link was dropped in it";
  expectReferencesAtRest(at);
  EXPECT_EQ(bench->switchPeer().connectionCount(), switchLinks) << "the switch linked anew during the wait";
  EXPECT_EQ(analyzer->peer().connectionCount(), deviceLinks) << "the device linked anew during the wait";
  EXPECT_TRUE(fakes::waitUntil([&] { return bench->switchPeer().status().relays == 0; })) << "the switch got no rest command";
}

// The supply switched on, the switch's relay closed and the multimeter put
// on a current range by hand on the service panel, no run started: the
// close rests them all the same.
TEST_F(CloseDuringRun, RestsWhatWasSetByHandWithoutARun) {
  makeBench("127.0.49.9");
  makeAnalyzer("127.0.49.10", kQVMB2);
  seconds(2);
  unlockBench(/*automatic=*/false, /*calibration=*/true);
  ASSERT_EQ(ClMdOn + VrfMdOn, 0);
  ASSERT_TRUE(S().Button_M8812V[13]->enabled());
  S().Button_M8812V[13]->click();  // 20 V, output on
  S().ButtonDM3068Rng[7]->click();
  S().RdBClbtrPCh[0]->setCheckedState(true);
  for (int k = 0; k < 10 && !(bench->supply().outputOn() && bench->switchPeer().status().relays != 0); ++k) second();
  ASSERT_TRUE(bench->supply().outputOn());
  ASSERT_EQ(bench->supply().voltage(), 20.0);
  ASSERT_NE(bench->switchPeer().status().relays, 0u);
  ASSERT_TRUE(bench->multimeter().commands().contains(":MEASure:CURRent:DC 2"));
  const Sent at = settledSoFar();
  const qint64 took = closeWindow(/*devicesSend=*/true);
  EXPECT_LT(took, kRestAtCloseMs);
  EXPECT_TRUE(fakes::waitUntil([&] { return bench->switchPeer().status().relays == 0; })) << "the switch left closed";
  expectReferencesAtRest(at);
  expectMeterCommandATickLater(at);
  EXPECT_EQ(DmmPortState(), RefPortState::Closed);
  EXPECT_EQ(PsPortState(), RefPortState::Closed);
}

// The window closed again (its title bar's button, the window manager)
// while its close waits for the rig: the window stays, whole, until the
// wait is over, and the first close ends it as usual.
TEST_F(CloseDuringRun, ACloseAskedAgainWhileItWaitsIsRefused) {
  runUnderWay(Case{"midVoltage", "127.0.49.11", "127.0.49.12", false, true});
  ASSERT_FALSE(HasFatalFailure());
  form->show();
  ASSERT_TRUE(fakes::waitUntil([&] { return form->windowHandle() && form->windowHandle()->handle(); }));
  const Sent at = settledSoFar();
  bool stayed = false;
  // Switch frames 1.5 s apart: the close waits that long at least. The
  // window system's close comes to the window's handle (a close of the
  // widget in code during its own close does nothing).
  QTimer::singleShot(300, form.get(), [&] {
    QCloseEvent windowSystemsClose;
    QCoreApplication::sendEvent(form->windowHandle(), &windowSystemsClose);
    QCoreApplication::processEvents();
    stayed = form->isVisible() && form->windowHandle() && form->windowHandle()->handle();
  });
  closeWindow(1500, kDevicePeriodMs);
  EXPECT_TRUE(stayed) << "the second close took the window away while the first waited";
  EXPECT_FALSE(form->isVisible());
  expectAtRest();
  expectReferencesAtRest(at);
}

// SIGTERM, SIGINT and SIGHUP (a shutdown or logout, Ctrl+C, the terminal
// gone) sent to the program in the middle of a calibration with the supply
// on: the program ends as its close ends it, the window shown during the
// wait; the same signal again during the wait is refused; then the event
// loop ends with status 0, the rig at rest and the settings saved.
struct SignalCase {
  int signal;
  const char* name;
  const char* switchAddress;
  const char* deviceAddress;
  friend void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }
};

class EndSignal : public CloseDuringRun, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(EndSignal, EndsTheProgramAsItsCloseDoes) {
  const int signal = GetParam().signal;
  runUnderWay(Case{GetParam().name, GetParam().switchAddress, GetParam().deviceAddress, false, true});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(bench->supply().outputOn());
  form->show();
  const Sent at = settledSoFar();
  QFile::remove(dir.file(QStringLiteral("Settings.bi1")));
  const auto ends = watchProgramEnds();
  bool shownWhileWaiting = false;
  QTimer::singleShot(0, [sig = signal] { ::kill(::getpid(), sig); });
  QTimer::singleShot(400, [&, sig = signal] {
    shownWhileWaiting = form->isVisible();
    ::kill(::getpid(), sig);
  });
  // Switch frames 1.5 s apart: the end waits that long at least.
  const int status = runUntilTheEnd(1500, kDevicePeriodMs);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(shownWhileWaiting);
  expectAtRest();
  expectReferencesAtRest(at);
  EXPECT_TRUE(QFileInfo::exists(dir.file(QStringLiteral("Settings.bi1")))) << "the settings were not saved";
  EXPECT_TRUE(dialogs.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(EachSignal, EndSignal,
                         ::testing::Values(SignalCase{SIGTERM, "sigterm", "127.0.49.20", "127.0.49.21"},
                                           SignalCase{SIGINT, "sigint", "127.0.49.22", "127.0.49.23"},
                                           SignalCase{SIGHUP, "sighup", "127.0.49.26", "127.0.49.27"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A step of the end that throws is reported and the end goes on: the rig
// rests and the program ends all the same, by SIGTERM as by the window's
// close. Where it throws: in the run's end while the switch panel is set to
// rest (here a listener of the radio button it checks first, as any
// failure of the panel's showing; the supply's output-off, the multimeter's
// range and the device's stop were asked after it, so an end abandoned
// there left the whole rig as it was and the program running); in a
// handler the end's wait for the rig serves (a timer's, set off by the same
// listener so it comes inside the wait; the wait and the end stopped
// there, before the switch's next frame); and in the close's last step,
// the notices' withdrawal (the host's box that fails to close; the program
// never ended). The switch sends every 1.5 s, so its rest goes after the
// throw.
enum class Thrower { RunEnd, HandlerInTheWait, NoticeWithdrawal };

struct ThrowCase {
  const char* name;
  Thrower where;
  bool bySignal;  // else the window's close
  const char* switchAddress;
  const char* deviceAddress;
  friend void PrintTo(const ThrowCase& c, std::ostream* os) { *os << c.name; }
};

// A host whose notices' boxes fail to close.
class FailingNoticeBoxes : public DialogRecorder {
 public:
  void withdrawNotice(const QString&) override { throw std::runtime_error("the notice's box failed to close"); }
};

class EndThatThrows : public CloseDuringRun, public ::testing::WithParamInterface<ThrowCase> {};

TEST_P(EndThatThrows, GoesOnToRestTheRigAndEndTheProgram) {
  const ThrowCase& c = GetParam();
  runUnderWay(Case{c.name, c.switchAddress, c.deviceAddress, false, true});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(bench->supply().outputOn());
  form->show();
  const Sent at = settledSoFar();
  bool thrown = false;
  const QMetaObject::Connection listener = QObject::connect(S().RdBClbtrPChNo, &QRadioButton::toggled, [&](bool on) {
    if (!on || thrown || c.where == Thrower::NoticeWithdrawal) return;
    thrown = true;
    if (c.where == Thrower::RunEnd) throw std::runtime_error("the panel failed");
    QTimer::singleShot(0, [] { throw std::runtime_error("a handler failed"); });
  });
  std::optional<FailingNoticeBoxes> failingBoxes;
  if (c.where == Thrower::NoticeWithdrawal) {
    failingBoxes.emplace();  // the host from now on
    plat::showNotice(QStringLiteral("storage"), QStringLiteral("The storage does not answer."));
    thrown = true;
  }
  if (c.bySignal) {
    const auto ends = watchProgramEnds();
    QTimer::singleShot(0, [] { ::kill(::getpid(), SIGTERM); });
    EXPECT_EQ(runUntilTheEnd(1500, kDevicePeriodMs), 0) << "the program did not end";
  } else {
    closeWindow(1500, kDevicePeriodMs);
    EXPECT_FALSE(form->isVisible());
  }
  QObject::disconnect(listener);
  failingBoxes.reset();
  plat::setDialogHost(&dialogs);
  EXPECT_TRUE(thrown) << "nothing threw: the test shows nothing";
  expectAtRest();
  expectReferencesAtRest(at);
}

INSTANTIATE_TEST_SUITE_P(
    EachStep, EndThatThrows,
    ::testing::Values(
        ThrowCase{"runEndBySignal", Thrower::RunEnd, true, "127.0.49.50", "127.0.49.51"},
        ThrowCase{"runEndByClose", Thrower::RunEnd, false, "127.0.49.52", "127.0.49.53"},
        ThrowCase{"handlerInTheWaitBySignal", Thrower::HandlerInTheWait, true, "127.0.49.54", "127.0.49.55"},
        ThrowCase{"handlerInTheWaitByClose", Thrower::HandlerInTheWait, false, "127.0.49.56", "127.0.49.57"},
        ThrowCase{"noticeWithdrawalBySignal", Thrower::NoticeWithdrawal, true, "127.0.49.58", "127.0.49.59"}),
    [](const auto& info) { return std::string(info.param.name); });

// A signal while a box is open in the middle of a run: the end runs inside
// the box's own event loop, and ends that loop with the others. The box is
// opened from a queued call (as the queued messages are shown) or inside a
// socket's handler (a question asked on the way of a link's bytes): the end
// signal's notifier fires inside either, the rig rests and the program ends.
enum class BoxFrom { QueuedCall, SocketHandler };

struct BoxCase {
  const char* name;
  BoxFrom from;
  const char* switchAddress;
  const char* deviceAddress;
  friend void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }
};

class EndWhileABoxIsOpen : public CloseDuringRun, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(EndWhileABoxIsOpen, RestsTheRigAndEndsTheProgram) {
  const BoxCase& c = GetParam();
  runUnderWay(Case{c.name, c.switchAddress, c.deviceAddress, false, true});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(bench->supply().outputOn());
  form->show();
  const Sent at = settledSoFar();
  plat::setDialogHost(nullptr);  // the program's real boxes, each an event loop
  bool boxReturned = false;
  auto openBox = [&] {
    (void)plat::messageBox(QStringLiteral("Go on?"), QStringLiteral("Calibration"), plat::MsgButtons::YesNo,
                           plat::MsgIcon::Question);
    boxReturned = true;
  };
  int link[2];
  ASSERT_EQ(::pipe(link), 0);
  QSocketNotifier bytes(link[0], QSocketNotifier::Read);
  bytes.setEnabled(c.from == BoxFrom::SocketHandler);
  QObject::connect(&bytes, &QSocketNotifier::activated, [&] {
    bytes.setEnabled(false);
    openBox();
  });
  if (c.from == BoxFrom::SocketHandler)
    ASSERT_EQ(::write(link[1], "x", 1), 1);
  else
    QTimer::singleShot(0, openBox);
  const auto ends = watchProgramEnds();
  bool openAtTheSignal = false;
  QTimer::singleShot(500, [&] {
    openAtTheSignal = QApplication::activeModalWidget() != nullptr;
    ::kill(::getpid(), SIGTERM);
  });
  const int status = runUntilTheEnd(1500, kDevicePeriodMs);
  plat::setDialogHost(&dialogs);
  ::close(link[0]);
  ::close(link[1]);
  EXPECT_TRUE(openAtTheSignal) << "no box was open: the test shows nothing";
  EXPECT_EQ(status, 0) << "the program did not end";
  EXPECT_TRUE(boxReturned) << "the box stayed open";
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  expectAtRest();
  expectReferencesAtRest(at);
}

INSTANTIATE_TEST_SUITE_P(EachWay, EndWhileABoxIsOpen,
                         ::testing::Values(BoxCase{"queuedCall", BoxFrom::QueuedCall, "127.0.49.62", "127.0.49.63"},
                                           BoxCase{"socketHandler", BoxFrom::SocketHandler, "127.0.49.64", "127.0.49.65"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A signal while groups run on the PC: the question the window's close asks
// then is a person's, and nobody may be at the screen. The end asks
// nothing, and the event loop ends with status 0.
TEST_F(CloseDuringRun, ASignalWhileGroupsRunOnThePcEndsWithoutAQuestion) {
  PcRun[0] = 1;
  form->show();
  const auto ends = watchProgramEnds();
  QTimer::singleShot(0, [] { ::kill(::getpid(), SIGTERM); });
  QTimer bound;  // a program that never ends
  bound.setSingleShot(true);
  QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  bound.start(20000);
  const int status = QCoreApplication::exec();
  PcRun = {};
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages.front().text.toStdString();
}

// The display lost in the middle of a calibration (the X server gone): no
// pass of the event loop may run any more (Qt ends the program at the next),
// so the end serves the links by themselves. The switch's and the device's
// next frames wait in their sockets when it begins: they are answered
// without the loop, the references get their rest commands, the links and
// ports close and the settings are saved, all without one pass of the loop.
TEST_F(CloseDuringRun, WithTheDisplayGoneTheEndServesTheLinksWithoutTheEventLoop) {
  runUnderWay(Case{"midVoltage", "127.0.49.24", "127.0.49.25", false, true});
  ASSERT_FALSE(HasFatalFailure());
  form->show();
  const Sent at = settledSoFar();
  QFile::remove(dir.file(QStringLiteral("Settings.bi1")));
  ASSERT_TRUE(bench->switchPeer().sendStatus());
  ASSERT_TRUE(analyzer->sendFrame());
  int loopPasses = 0;
  const QMetaObject::Connection counting =
      QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, [&] { ++loopPasses; });
  plat::setEventLoopGone(true);
  endProgram();
  plat::setEventLoopGone(false);
  QObject::disconnect(counting);
  EXPECT_EQ(loopPasses, 0) << "the end ran the event loop";
  runEventLoopsAgain();
  // The fakes take what they were sent, on the test's own loop.
  expectAtRest();
  expectReferencesAtRest(at);
  EXPECT_TRUE(QFileInfo::exists(dir.file(QStringLiteral("Settings.bi1")))) << "the settings were not saved";
}

// The display lost in the middle of the window's close, while it waits for
// the rig: Qt ends the program at the next pass of the event loop, so the
// watch runs the end inside that pass (as here, from a timer inside the
// wait), and the real program never comes back to the close's wait (the
// watch exits). The end takes the close up where it waits: the same wait,
// serving the links without the loop, within what is left of its bound,
// then the ports and links closed and the settings saved. Here the device
// under work falls silent at the close (its stop never goes: the wait runs
// to its bound) and the display goes 3 s into the wait: a close that began
// its wait again would end 3 s past its bound.
TEST_F(CloseDuringRun, TheDisplayLostInItsWaitLetsTheCloseEndWithinItsOneBound) {
  runUnderWay(Case{"midVoltage", "127.0.55.3", "127.0.55.4", false, true});
  ASSERT_FALSE(HasFatalFailure());
  form->show();
  const Sent at = settledSoFar();
  QFile::remove(dir.file(QStringLiteral("Settings.bi1")));
  QElapsedTimer clock;
  qint64 ended = -1;
  bool portsClosed = false, saved = false;
  QTimer::singleShot(3000, [&] {
    plat::setEventLoopGone(true);
    endProgram();
    plat::setEventLoopGone(false);
    ended = clock.elapsed();
    portsClosed = DmmPortState() == RefPortState::Closed && PsPortState() == RefPortState::Closed;
    saved = QFileInfo::exists(dir.file(QStringLiteral("Settings.bi1")));
  });
  whileDevicesSend(kDevicePeriodMs, 0, [&] {
    clock.start();
    EXPECT_TRUE(form->close());
  });
  runEventLoopsAgain();
  ASSERT_GE(ended, 0) << "the display went after the close had ended";
  EXPECT_GE(ended, kRestAtCloseMs) << "the wait was cut short";
  EXPECT_LT(ended, kRestAtCloseMs + 2000) << "the close began its wait again";
  EXPECT_TRUE(portsClosed) << "the end left a reference port open";
  EXPECT_TRUE(saved) << "the end did not save the settings";
  EXPECT_TRUE(fakes::waitUntil([&] { return bench->switchPeer().status().relays == 0; })) << "the switch got no rest command";
  expectReferencesAtRest(at);
  EXPECT_TRUE(fakes::waitUntil([&] { return !bench->switchPeer().hasClient() && !analyzer->hasClient(); })) << "a link left open";
}

}  // namespace
