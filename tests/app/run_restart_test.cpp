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
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "comm/link_state.h"
#include "core/device_models.h"
#include "core/file_limits.h"
#include "editor/editor.h"
#include "editor/editor_state.h"
#include "fakes/fake_analyzer.h"
#include "lang/msg_table.h"
#include "platform/text_file.h"
#include "run/result_state.h"
#include "startup_fixture.h"
#include "support/temp_dir.h"

namespace {

using fakes::waitUntil;

constexpr uint8_t kIdle = 1, kRunning = 4;
constexpr int kIdleChannel = 3;  // channel 4: a result file chosen, never started

// Record k of a channel's run: two steps of six records a cycle, values that
// differ from record to record.
struct Played {
  int k;
  uint32_t cycle() const { return 1 + static_cast<uint32_t>(k / 12); }
  uint8_t step() const { return (k % 12) < 6 ? 3 : 4; }
  int inStep() const { return k % 6 + 1; }
};

struct Case {
  const char* name;
  int modelItem;
  uint8_t model;
  std::vector<int> channels;
  const char* address;
  // The start-up shows a message while it reads the result files back (the
  // file chosen for channel 4 is not there), and the analyzer's block comes
  // while it is on screen.
  bool blockInStartupMessage;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RunRestart : public StartupTest, public ::testing::WithParamInterface<Case> {
 protected:
  static constexpr int kRecords = 30;   // per channel: cycles 1 and 2 whole, half of cycle 3
  static constexpr int kRestartAt = 9;  // the first record after the restart (cycle 1, second step)

  bool formA() const { return GetParam().model == kQVMA8; }

  // The window as the user leaves it before a run: the model, the analyzer
  // linked by itself.
  void startWindow() {
    start();
    MF->Settings.ComboBoxDTp->setItemIndex(GetParam().modelItem);
    ApplyDvcTp(0);
    SetLngTxts();
    MF->Settings.Edit_QVM_IP->setText(QString::fromLatin1(GetParam().address));
    MF->Settings.CheckBoxQVMAutoConnect->setCheckedState(true);
    awaitLink();
  }
  // The link the program opened connects, and its first status frame is answered.
  void awaitLink() {
    ASSERT_TRUE(waitUntil([&] { return analyzer->connectionCount() > connections && analyzer->hasClient(); }));
    connections = analyzer->connectionCount();
    exchange(status());
    ASSERT_EQ(AnlzLnk, 1);
  }
  // The channels started so far run.
  QByteArray status() {
    if (formA()) {
      fakes::StatusA s;
      s.model = kQVMA8;
      s.clock = ++clock;
      s.chState.fill(kIdle);
      for (int ch : running) s.chState[static_cast<size_t>(ch)] = kRunning;
      return s.encode();
    }
    fakes::StatusB s;
    s.model = kQVMB12;
    s.clock = ++clock;
    s.chState.fill(kIdle);
    for (int ch : running) s.chState[static_cast<size_t>(ch)] = kRunning;
    return s.encode();
  }
  // Sends one frame and waits for its answer.
  void exchange(const QByteArray& frame) {
    const int before = analyzer->answerCount();
    ASSERT_TRUE(analyzer->send(frame));
    ASSERT_TRUE(waitUntil([&] { return analyzer->answerCount() >= before + 1; }));
  }

  void chooseResultFile(int ch) {
    MF->Tasks.RadioBCh[static_cast<size_t>(ch)]->setCheckedState(true);
    ASSERT_EQ(ChSlct, ch);
    dialogs.fileAnswers.push_back(QDir::current().filePath(QStringLiteral("cell%1.txt").arg(ch + 1)));
    MF->Tasks.B_ChRstsFile->click();
  }
  // A test on channel ch, with a task that keeps a CLK file.
  void startChannel(int ch) {
    TasksPage& t = MF->Tasks;
    t.RadioBCh[static_cast<size_t>(ch)]->setCheckedState(true);
    typeChargeTask();
    chooseResultFile(ch);
    VldtChTsk();
    ASSERT_TRUE(t.BStart->enabled()) << ch;
    dialogs.answers.push_back(plat::MsgResult::Yes);
    t.BStart->click();
    ASSERT_EQ(PrgSndCnt[static_cast<size_t>(ch)], 50);
    // The device runs the channel: the start request ends.
    running.push_back(ch);
    exchange(status());
    ASSERT_EQ(PrgSndCnt[static_cast<size_t>(ch)], 0);
  }

  // Block `number` with record k of every channel, in the model's form.
  QByteArray block(uint16_t number, uint8_t copy, int k) const {
    const Played p{k};
    if (formA()) {
      std::vector<fakes::RecA> recs;
      for (int ch : GetParam().channels) {
        fakes::RecA r;
        r.ch = static_cast<uint8_t>(ch);
        r.cycle = p.cycle();
        r.step = p.step();
        r.mode = 1;
        r.timeMant = static_cast<uint16_t>(153 * p.inStep());
        r.esr = static_cast<uint16_t>(100 + k);
        r.u = static_cast<int16_t>(3000 + 10 * k + ch);
        r.iCount = static_cast<int16_t>(p.step() == 3 ? 2000 + k : -2000 - k);
        r.iMult = 1;
        r.iRange = 2;
        recs.push_back(r);
      }
      return fakes::recordBlockA(copy, number, recs);
    }
    std::vector<fakes::RecB> recs;
    for (int ch : GetParam().channels) {
      fakes::RecB r;
      r.ch = static_cast<uint8_t>(ch);
      r.cycle = p.cycle();
      r.step = p.step();
      r.mode = 1;
      r.time = 100u * static_cast<uint32_t>(p.inStep());
      r.u = 3600000 + 1000 * k + ch;
      r.i = p.step() == 3 ? 1000000 + 1000 * k : -1000000 - 1000 * k;
      r.t = static_cast<int16_t>(2500 + k);
      r.esr = static_cast<uint16_t>(100 + k);
      recs.push_back(r);
    }
    return fakes::recordBlockB(kQVMB12, copy, number, recs);
  }
  // The device sends block k until it is acknowledged (the PC takes a block
  // at its second copy; one that comes while a channel's file is still being
  // read back at start is left to the device, which sends it again).
  void play(int k) {
    const auto number = static_cast<uint16_t>(k + 1);
    QElapsedTimer sending;
    sending.start();
    for (int copy = 1; AnlzKpPktNm != number && sending.elapsed() < 10000; ++copy) {
      if (copy > 2) QTest::qWait(5);  // the device's own pace between copies
      exchange(block(number, static_cast<uint8_t>(1 + (copy - 1) % 255), k));
      if (HasFatalFailure()) return;
    }
    ASSERT_EQ(AnlzKpPktNm, number) << "block " << number << " never acknowledged";
  }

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
    analyzer = std::make_unique<fakes::FakeAnalyzer>(QString::fromLatin1(GetParam().address));
    ASSERT_TRUE(analyzer->isListening());
    connections = 0;
    running.clear();
    startWindow();
    if (HasFatalFailure()) return;
    for (int ch : GetParam().channels) {
      startChannel(ch);
      if (HasFatalFailure()) return;
    }
    if (GetParam().blockInStartupMessage) chooseResultFile(kIdleChannel);
    for (int k = 0; k < kRecords; ++k) {
      if (restarting && k == kRestartAt)
        restart();
      else
        play(k);
      if (HasFatalFailure()) return;
    }
    form->close();
    form.reset();
    analyzer.reset();
  }

  // The result files of every channel, by name, as lines; the CLK header's
  // line with the start time is left out (two runs start at other times).
  std::map<QString, QStringList> resultFiles() const {
    std::map<QString, QStringList> files;
    for (const QString& name : QDir::current().entryList({QStringLiteral("cell*")}, QDir::Files)) {
      QStringList lines;
      EXPECT_TRUE(plat::loadLines(name, lines, kRawFileMaxBytes)) << name.toStdString();
      lines.removeIf([](const QString& line) { return line.startsWith(MsgTxt[312]); });
      files[name] = lines;
    }
    return files;
  }

  std::unique_ptr<fakes::FakeAnalyzer> analyzer;
  int connections = 0;
  uint64_t clock = 100;
  std::vector<int> running;  // channels the device runs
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
  ASSERT_EQ(straight.size(), 4 * GetParam().channels.size());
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
                         ::testing::Values(Case{"QVMB12", 5, kQVMB12, {0, 1, 2, 11}, "127.0.0.191", false},
                                           Case{"QVMB12MessageAtStart", 5, kQVMB12, {0, 1, 2, 11}, "127.0.0.192", true},
                                           Case{"QVMA8", 2, kQVMA8, {0, 1, 2, 7}, "127.0.0.193", false},
                                           Case{"QVMA8MessageAtStart", 2, kQVMA8, {0, 1, 2, 7}, "127.0.0.194", true}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
