// However an automatic run ends, on either model line and in either
// procedure, it ends at rest: the switch open, the supply off, the multimeter
// on its 1000 V range, and from then on the device link answers every device
// with polls (or its stops), never with a calibration frame, and no
// instrument stays marked for the run. Each way a run ends early is played
// against the bench of fakes through the program's own links: Abort, a Stop
// on the "Tasks" page, the switch's link dropped, the step-time limit (a
// device that never takes the mode it is asked for) and a next channel that
// is not ready when the first one is done. The normal ends are checked by the
// whole runs of the procedures' own tests, the range check's abort by the
// high-power calibration's test. These tests use 127.0.0.160 to 127.0.0.164.
#include <functional>

#include "bench_fixture.h"

namespace servicetest {
namespace {

enum class Way { Abort, TasksStop, SwitchDropped, StepLimit, NextNotReady };

struct EndCase {
  const char* what;
  Way way;
  bool calibration;
  std::vector<QString> messages;  // what the end shows
};

const EndCase kEnds[] = {
    {"Abort of a calibration", Way::Abort, true, {}},
    {"Abort of a verification", Way::Abort, false, {}},
    {"a Stop on the Tasks page, calibration", Way::TasksStop, true, {}},
    {"a Stop on the Tasks page, verification", Way::TasksStop, false, {}},
    {"the switch dropped, calibration", Way::SwitchDropped, true, {QStringLiteral("  Потеряна связь с Коммутатором. Калибровка прервана!")}},
    {"the switch dropped, verification", Way::SwitchDropped, false, {QStringLiteral("  Потеряна связь с Коммутатором. Поверка прервана!")}},
    {"the step-time limit, calibration", Way::StepLimit, true, {QStringLiteral("  Превышено максимальное время шага автокалибровки. Калибровка прервана!")}},
    {"the step-time limit, verification", Way::StepLimit, false, {QStringLiteral("  Превышено максимальное время шага автоповерки. Поверка прервана!")}},
    {"channel 2 not ready, calibration", Way::NextNotReady, true, {QStringLiteral("  Канал или Прибор №2 не готов для выполнения калибровки!")}},
    {"channel 2 not ready, verification", Way::NextNotReady, false, {QStringLiteral("  Канал или Прибор №2 не готов для выполнения поверки!")}},
};

class RunEnds : public BenchTest {
 protected:
  // What a model line's device does for the ways a run ends.
  struct Device {
    std::function<void(bool)> setIgnoring;  // takes no mode it is asked for
    std::function<void(bool)> setSecondBusy;  // channel or instrument 2 busy
    std::function<void(bool)> toChannelEnd;  // the step machine at the end of its channel
    std::function<bool()> firstAtRest;  // channel or instrument 1 idle
  };

  // The switch taken off its link by hand and put back.
  void dropSwitch() { S().BKMTRDisconnect->click(); }
  void relinkSwitch() {
    if (KmtrLnk) return;
    const int before = bench->switchPeer().connectionCount();
    S().BKMTRConnect->click();
    ASSERT_TRUE(fakes::waitUntil([&] { return bench->switchPeer().connectionCount() > before; }));
    second();
    ASSERT_EQ(KmtrLnk, 1);
  }

  // The last range the multimeter was given.
  QByteArray lastRange() {
    QByteArray last;
    for (const QByteArray& c : bench->multimeter().commands())
      if (!c.endsWith('?')) last = c;
    return last;
  }

  // Seconds until the run has ended (at most n).
  void secondsToEnd(int n) {
    for (int k = 0; k < n && (ClMdOn || VrfMdOn); ++k) second();
  }

  // Every way of kEnds, one run after another on the same bench: boxes 1
  // and 2 ticked, the run started, ended that way, then at rest.
  void playEveryEnd(const Device& dev) {
    for (const EndCase& c : kEnds) {
      SCOPED_TRACE(c.what);
      dialogs.messages.clear();
      dev.setIgnoring(c.way == Way::StepLimit);
      chooseAutomatic(c.calibration, {1, 2});
      ASSERT_TRUE(S().ButtonClStart->enabled());
      S().ButtonClStart->click();
      ASSERT_EQ(c.calibration ? ClRun : VrfRun, 1);
      seconds(4);
      ASSERT_TRUE(ClMdOn || VrfMdOn);
      // Ready at the start (the Start rule asks it), busy by its turn.
      dev.setSecondBusy(c.way == Way::NextNotReady);
      switch (c.way) {
        case Way::Abort: S().ButtonClAbort->click(); break;
        case Way::TasksStop: BStpClck(0); break;
        case Way::SwitchDropped: dropSwitch(); break;
        case Way::StepLimit: break;
        case Way::NextNotReady: dev.toChannelEnd(c.calibration); break;
      }
      secondsToEnd(130);
      ASSERT_EQ(ClMdOn + VrfMdOn, 0);
      EXPECT_EQ(dialogs.texts(), c.messages);
      dev.setIgnoring(false);
      relinkSwitch();
      // The stops go out and are taken; the references' commands likewise.
      seconds(3);
      EXPECT_TRUE(dev.firstAtRest());
      EXPECT_EQ(bench->switchPeer().status().relays, 0u);
      EXPECT_EQ(bench->switchPeer().status().md, 0);
      EXPECT_FALSE(bench->supply().outputOn());
      EXPECT_EQ(lastRange(), QByteArray(":MEASure:VOLTage:DC 4"));
      expectOnlyPolls(3);
      dev.setSecondBusy(false);
      second();
    }
  }
};

// A QVMB2 analyzer: past its last channel ClVrfCh names channel 3, which its
// link still accepts.
TEST_F(RunEnds, OfAMidVoltageAnalyzerLeaveItPolled) {
  makeBench("127.0.0.160");
  fakes::ServiceAnalyzer& qvm = makeAnalyzer("127.0.0.161", kQVMB2);
  seconds(2);
  ASSERT_EQ(AnlzLnk, 1);
  Device dev;
  dev.setIgnoring = [&](bool on) { qvm.echoDelay = on ? 1000 : 0; };
  dev.setSecondBusy = [&](bool on) { qvm.state[1] = on ? 7 : 1; };
  // The end step asks the channel back into normal mode itself.
  dev.toChannelEnd = [](bool calibration) { ClVrfStp = calibration ? 58 : 127; };
  dev.firstAtRest = [&] { return qvm.state[0] == 1; };
  playEveryEnd(dev);
}

// Two QVMH1 instruments: the first is marked for the run.
TEST_F(RunEnds, OfHighPowerInstrumentsLeaveEveryOnePolled) {
  makeBench("127.0.0.162");
  fakes::ServiceInstrument* devs[2] = {&makeInstrument(1, "127.0.0.163", kQVMH1, 0x0102030405060708ull),
                                       &makeInstrument(2, "127.0.0.164", kQVMH1, 0x1112131415161718ull)};
  for (fakes::ServiceInstrument* d : devs) {
    d->sendBlock = true;  // its own coefficients, echoed once applied
    d->stepRange = 3 << 6;  // sub-range 3, object off: what the channel's end waits for
  }
  seconds(2);
  ASSERT_EQ(InstrCnnctd[0] + InstrCnnctd[1], 2);
  Device dev;
  dev.setIgnoring = [&](bool on) { devs[0]->echoDelay = on ? 1000 : 0; };
  dev.setSecondBusy = [&](bool on) { devs[1]->state = on ? 7 : 1; };
  dev.toChannelEnd = [&](bool calibration) {
    // The calibration once the instrument's coefficients are taken, at the
    // store; the verification at the release of the references.
    if (calibration) {
      for (int k = 0; k < 10 && ClVrfStp < 3; ++k) second();
      ASSERT_GE(ClVrfStp, 3);
    }
    ClVrfStp = calibration ? 35 : 65;
    ClMd = calibration ? 103 : 149;
  };
  dev.firstAtRest = [&] { return devs[0]->state == 1; };
  playEveryEnd(dev);
}

}  // namespace
}  // namespace servicetest
