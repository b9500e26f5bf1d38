// A restart of the program in the middle of a run, as a user's PC does it
// (the window closed, the program started again in the same folder while the
// analyzer goes on): every channel's writer goes on where its files end. The
// same records are played once straight through and once with the restart;
// the result files of both runs are the same, line for line.
//
// The fake analyzer keeps each record block until the PC acknowledges it,
// as a device's memory does, so the block that was on its way when the
// program closed comes again after the restart. The link connects by itself
// (its box is checked), so it is open while the start-up still reads the
// result files back: a message box shown meanwhile lets the block in.
//
// These tests use the loopback addresses 127.0.0.191 to 127.0.0.194, port 5003.
#include "played_run.h"

namespace {

using namespace playedrun;

constexpr int kIdleChannel = 3;  // channel 4: a result file chosen, never started, a folder at its name

struct Case {
  const char* name;
  Model model;
  // The start-up shows a message while it reads the result files back (the
  // file chosen for channel 4 is a folder, which no buffer reads), and the
  // analyzer's block comes while it is on screen.
  bool blockInStartupMessage;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RunRestart : public PlayedRun, public ::testing::WithParamInterface<Case> {
 protected:
  static constexpr int kRecords = 30;   // per channel: cycles 1 and 2 whole, half of cycle 3
  static constexpr int kRestartAt = 9;  // the first record after the restart (cycle 1, second step)

  const Model& model() const override { return GetParam().model; }

  // The program closes before record kRestartAt, with one copy of its block
  // sent, and starts again; the device sends the block again.
  void restart() {
    exchange(block(kRestartAt + 1, 1, kRestartAt));
    ASSERT_TRUE(form->close());
    form.reset();
    bool taken = false;
    if (GetParam().blockInStartupMessage) {
      dialogs.whileShown = [&] {
        if (taken) return;
        taken = true;
        awaitLink();
        play(kRestartAt);
      };
    }
    start();
    // The message is shown at a later turn of the event loop than the end of
    // the take-up that raised it: on a loaded machine, after start() returned.
    if (GetParam().blockInStartupMessage && !HasFatalFailure()) (void)waitUntil([&] { return taken; }, kStorageWaitMs);
    dialogs.whileShown = nullptr;
    if (GetParam().blockInStartupMessage) {
      ASSERT_TRUE(taken) << "no message at start";
    }
    if (HasFatalFailure()) return;
    if (!taken) {
      awaitLink();
      play(kRestartAt);
    }
  }

  // The whole run, with or without the restart.
  void run(bool restarting) {
    beginRun();
    if (HasFatalFailure()) return;
    if (GetParam().blockInStartupMessage) {
      chooseResultFile(kIdleChannel);
      if (restarting) {
        ASSERT_TRUE(QDir().mkdir(RwFlPth[kIdleChannel]));
      }
    }
    for (int k = 0; k < kRecords; ++k) {
      if (restarting && k == kRestartAt)
        restart();
      else
        play(k);
      if (HasFatalFailure()) return;
    }
    endRun();
  }
};

TEST_P(RunRestart, EveryChannelGoesOnInTheFilesItsRunHasWritten) {
  std::map<QString, QStringList> straight;
  {
    // The run without a restart, in a folder of its own.
    ScopedWorkDir other;
    run(false);
    if (HasFatalFailure()) return;
    straight = resultFiles();
  }
  run(true);
  if (HasFatalFailure()) return;
  const std::map<QString, QStringList> restarted = resultFiles();

  // Each channel: the RAW files of cycles 1 to 3 and the CLK file.
  ASSERT_EQ(straight.size(), 4 * GetParam().model.channels.size());
  const QString title = MsgTxt[formA() ? 194 : 199];
  for (const auto& [name, lines] : straight) {
    SCOPED_TRACE(name.toStdString());
    ASSERT_TRUE(restarted.count(name));
    const QStringList& got = restarted.at(name);
    EXPECT_EQ(got.count(lines.first()), 1) << "the header more than once";
    if (!name.endsWith(QStringLiteral("CLK.txt"))) {
      EXPECT_EQ(got.count(title), 1);
      const auto records = std::count_if(got.begin(), got.end(), [](const QString& l) { return l.size() == 62 && l.at(6).isDigit(); });
      EXPECT_EQ(records, name.endsWith(QStringLiteral("3.txt")) ? 6 : 12);
    }
    EXPECT_EQ(got, lines);
  }
}

INSTANTIATE_TEST_SUITE_P(Models, RunRestart,
                         ::testing::Values(Case{"QVMB12", {5, kQVMB12, {0, 1, 2, 11}, "127.0.0.191"}, false},
                                           Case{"QVMB12MessageAtStart", {5, kQVMB12, {0, 1, 2, 11}, "127.0.0.192"}, true},
                                           Case{"QVMA8", {2, kQVMA8, {0, 1, 2, 7}, "127.0.0.193"}, false},
                                           Case{"QVMA8MessageAtStart", {2, kQVMA8, {0, 1, 2, 7}, "127.0.0.194"}, true}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
