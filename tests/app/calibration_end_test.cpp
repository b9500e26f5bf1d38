// SIGTERM to the real program (a shutdown or a logout) in the middle of an
// automatic calibration of a QVMB12's channel 2, the supply's output on,
// the switch's relays closed and the channel in a calibration mode, against
// the bench of fakes sending on their own as real devices do: the program
// ends as its close ends it. The supply gets ":OUTP 0" and the multimeter
// its 1000 V range, the switch its rest command and the channel its stop,
// and the process exits with status 0. The program runs in a process of its
// own (calibration_program plays the person's clicks), so its end is the one
// main runs. The switch listens on 127.0.49.40, the analyzer on
// 127.0.49.41, port 5003.
#include <gtest/gtest.h>
#include <signal.h>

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

TEST(CalibrationEnd, SigtermWithTheSupplyOnRestsTheRigAndTheProgramExits) {
  ScopedWorkDir dir;
  const QString switchAddress = QStringLiteral("127.0.49.40"), analyzerAddress = QStringLiteral("127.0.49.41");
  fakes::ReferenceBench bench(switchAddress);
  ASSERT_TRUE(bench.switchPeer().isListening());
  fakes::ServiceAnalyzer analyzer(analyzerAddress, kQVMB12);
  analyzer.state.fill(1);
  // The object is on in the modes that drive the channel.
  analyzer.beforeFrame = [](fakes::ServiceAnalyzer& a) {
    for (std::size_t c = 0; c < a.state.size(); ++c) a.objOn[c] = a.state[c] >= 81 && a.state[c] <= 118;
  };
  bench.switchPeer().startSending(kDevicePeriodMs);
  analyzer.startSending(kDevicePeriodMs);
  ChildProgram program(QStringLiteral(DLV_CALIBRATION_PROGRAM_PATH),
                       {QString::fromStdString(bench.multimeter().path()), QString::fromStdString(bench.supply().path()),
                        switchAddress, analyzerAddress},
                       dir.path(), {{"QT_QPA_PLATFORM", "offscreen"}});
  ASSERT_TRUE(program.started()) << program.whyNot().toStdString();

  // The calibration comes to switch the supply's output on, then goes on.
  ASSERT_TRUE(fakes::waitUntil([&] { return bench.supply().outputOn() || !program.running(); }, 180000))
      << "the calibration never switched the supply on: " << program.errorOutput().toStdString();
  ASSERT_TRUE(program.running()) << program.errorOutput().toStdString();
  fakes::waitUntil([] { return false; }, 3000);
  ASSERT_TRUE(bench.supply().outputOn());
  ASSERT_NE(bench.switchPeer().status().relays, 0u) << "no relay of the switch closed: the test shows nothing";
  ASSERT_GE(analyzer.state[kChannel - 1], 81) << "the channel is in no calibration mode: the test shows nothing";
  const qsizetype meterCommands = bench.multimeter().commands().size();

  program.signal(SIGTERM);
  // The devices go on sending while the program ends (its end answers them).
  EXPECT_TRUE(fakes::waitUntil([&] { return !program.running(); }, kEndBoundsMs + fakes::kStalledMs))
      << "the program did not end: " << program.errorOutput().toStdString();
  EXPECT_TRUE(program.exited()) << "the program died of signal " << program.endSignal();
  EXPECT_EQ(program.exitCode(), 0) << program.errorOutput().toStdString();
  EXPECT_FALSE(bench.supply().outputOn()) << "the supply was left on";
  EXPECT_EQ(bench.supply().commands().back(), ":OUTP 0");
  EXPECT_TRUE(fakes::waitUntil([&] { return bench.switchPeer().status().relays == 0; })) << "the switch was left closed";
  analyzer.takeAnswers();
  EXPECT_EQ(analyzer.state[kChannel - 1], 1) << "the channel got no stop";
  EXPECT_GT(bench.multimeter().commands().size(), meterCommands);
  EXPECT_EQ(bench.multimeter().commands().back(), ":MEASure:VOLTage:DC 4") << "the multimeter was left on its range";
}

}  // namespace
