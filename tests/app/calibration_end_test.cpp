// SIGTERM to the real program (a shutdown or a logout) in the middle of an
// automatic calibration of a QVMB12's channel 2, the supply's output on,
// the switch's relays closed and the channel in a calibration mode, against
// the bench of fakes sending on their own as real devices do: the program
// ends as its close ends it. The supply gets ":OUTP 0" and the multimeter
// its 1000 V range, the switch its rest command and the channel its stop,
// and the process exits with status 0; so too when the program's starter
// left the end signals blocked. When the switch and the analyzer fall
// silent at the signal (frames that do not come on a loaded machine) their
// rest cannot go, but the supply and the multimeter still rest and the
// program still exits. The program runs in a process of its own
// (calibration_program plays the person's clicks), so its end is the one
// main runs. The switches listen on 127.0.49.40, .42 and .44, the analyzers
// on 127.0.49.41, .43 and .45, port 5003.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <vector>

#include "core/device_models.h"
#include "fakes/loopback_server.h"
#include "fakes/service_bench.h"
#include "service/run_control.h"
#include "support/child_program.h"
#include "support/temp_dir.h"

namespace {

constexpr int kChannel = 2;
// A device sends its state several times a second.
constexpr int kDevicePeriodMs = 200;
// The end's own bounds: the rig's rest, the result files' work, the
// settings' save.
constexpr int kEndBoundsMs = kRestAtCloseMs + 5000 + 5000;

class CalibrationEnd : public ::testing::Test {
 protected:
  // The program started with `blocked` signals blocked, brought by its
  // person to an automatic calibration of channel 2 until the supply's
  // output is on, and 3 s further.
  void calibrateUntilTheSupplyIsOn(const char* switchAt, const char* analyzerAt, const std::vector<int>& blocked = {}) {
    const QString switchAddress = QString::fromLatin1(switchAt), analyzerAddress = QString::fromLatin1(analyzerAt);
    bench = std::make_unique<fakes::ReferenceBench>(switchAddress);
    ASSERT_TRUE(bench->switchPeer().isListening());
    analyzer = std::make_unique<fakes::ServiceAnalyzer>(analyzerAddress, kQVMB12);
    analyzer->state.fill(1);
    // The object is on in the modes that drive the channel.
    analyzer->beforeFrame = [](fakes::ServiceAnalyzer& a) {
      for (std::size_t c = 0; c < a.state.size(); ++c) a.objOn[c] = a.state[c] >= 81 && a.state[c] <= 118;
    };
    bench->switchPeer().startSending(kDevicePeriodMs);
    analyzer->startSending(kDevicePeriodMs);
    program = std::make_unique<ChildProgram>(
        QStringLiteral(DLV_CALIBRATION_PROGRAM_PATH),
        QStringList{QString::fromStdString(bench->multimeter().path()), QString::fromStdString(bench->supply().path()),
                    switchAddress, analyzerAddress},
        dir.path(), std::vector<std::pair<QByteArray, QByteArray>>{{"QT_QPA_PLATFORM", "offscreen"}}, -1, blocked);
    ASSERT_TRUE(program->started()) << program->whyNot().toStdString();

    // The calibration comes to switch the supply's output on, then goes on.
    ASSERT_TRUE(fakes::waitUntil([&] { return bench->supply().outputOn() || !program->running(); }, 180000))
        << "the calibration never switched the supply on: " << program->errorOutput().toStdString();
    ASSERT_TRUE(program->running()) << program->errorOutput().toStdString();
    fakes::waitUntil([] { return false; }, 3000);
    ASSERT_TRUE(bench->supply().outputOn());
    ASSERT_NE(bench->switchPeer().status().relays, 0u) << "no relay of the switch closed: the test shows nothing";
    ASSERT_GE(analyzer->state[kChannel - 1], 81) << "the channel is in no calibration mode: the test shows nothing";
    meterCommands = bench->multimeter().commands().size();
  }

  // SIGTERM: the program exits with status 0 within the end's bounds.
  void endBySigterm() {
    program->signal(SIGTERM);
    // The devices go on sending while the program ends (its end answers them).
    EXPECT_TRUE(fakes::waitUntil([&] { return !program->running(); }, kEndBoundsMs + fakes::kStalledMs))
        << "the program did not end: " << program->errorOutput().toStdString();
    EXPECT_TRUE(program->exited()) << "the program died of signal " << program->endSignal();
    EXPECT_EQ(program->exitCode(), 0) << program->errorOutput().toStdString();
  }

  // The supply off and the multimeter on its 1000 V range, each by its
  // last command.
  void expectReferencesAtRest() {
    EXPECT_FALSE(bench->supply().outputOn()) << "the supply was left on";
    EXPECT_EQ(bench->supply().commands().back(), ":OUTP 0");
    EXPECT_GT(bench->multimeter().commands().size(), meterCommands);
    EXPECT_EQ(bench->multimeter().commands().back(), ":MEASure:VOLTage:DC 4") << "the multimeter was left on its range";
  }

  // The switch at rest and the channel stopped.
  void expectSwitchAndChannelAtRest() {
    EXPECT_TRUE(fakes::waitUntil([&] { return bench->switchPeer().status().relays == 0; }))
        << "the switch was left closed";
    analyzer->takeAnswers();
    EXPECT_EQ(analyzer->state[kChannel - 1], 1) << "the channel got no stop";
  }

  ScopedWorkDir dir;
  std::unique_ptr<fakes::ReferenceBench> bench;
  std::unique_ptr<fakes::ServiceAnalyzer> analyzer;
  std::unique_ptr<ChildProgram> program;
  qsizetype meterCommands = 0;
};

TEST_F(CalibrationEnd, SigtermWithTheSupplyOnRestsTheRigAndTheProgramExits) {
  ASSERT_NO_FATAL_FAILURE(calibrateUntilTheSupplyIsOn("127.0.49.40", "127.0.49.41"));
  endBySigterm();
  expectReferencesAtRest();
  expectSwitchAndChannelAtRest();
}

// A program inherits the signals blocked on the thread that started it: the
// end signals left blocked so, SIGTERM stayed pending and the program ran
// on with the whole rig as it was.
TEST_F(CalibrationEnd, EndSignalsLeftBlockedByItsStarterStillEndIt) {
  ASSERT_NO_FATAL_FAILURE(calibrateUntilTheSupplyIsOn("127.0.49.42", "127.0.49.43", {SIGTERM, SIGINT, SIGHUP}));
  endBySigterm();
  expectReferencesAtRest();
  expectSwitchAndChannelAtRest();
}

// The switch and the analyzer send nothing from the signal on: their rest
// travels only in answers to their frames, so it cannot go, and the end
// waits out its bound for it; the supply and the multimeter still rest.
TEST_F(CalibrationEnd, DevicesSilentFromTheSignalOnStillLeaveTheSupplyOffAndTheProgramEnds) {
  ASSERT_NO_FATAL_FAILURE(calibrateUntilTheSupplyIsOn("127.0.49.44", "127.0.49.45"));
  bench->switchPeer().stopSending();
  analyzer->stopSending();
  endBySigterm();
  expectReferencesAtRest();
}

}  // namespace
